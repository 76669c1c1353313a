#include "document/image_files.h"

#include "document/file_access.h"
#include "document/jpeg_codec.h"
#include "document/picture_metadata.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

namespace velumbra {

namespace {

//! 300 dots per inch in pixels per metre, as PNG and QImage count.
constexpr int kDotsPerMeter300 = 11811;

QString LowerSuffix(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

QString TooLargeMessage(QSize size)
{
    return QStringLiteral("the picture is %1 × %2 pixels; pictures of up to %3 megapixels can be opened")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxPicturePixels / (1024 * 1024));
}

bool TooLarge(QSize size) { return size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels; }

//! Writes the bytes in one go through a temporary file that replaces the
//! target only when everything was written.
bool WriteWholeFile(const QString& fileName, const QByteArray& bytes, QString* error)
{
    const Status written = WriteFileAtomically(fileName, bytes);
    if (!written && error)
        *error = written.error();
    return written.ok();
}

quint32 BigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

int BigEndian16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (int(u[0]) << 8) | int(u[1]);
}

constexpr std::array<quint32, 256> MakeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();

} // namespace

// ---------------------------------------------------------------------------
// Reading

Image ToStandardImage(QImage picture)
{
    if (picture.isNull())
        return {};
    // Pictures with an embedded profile are shown in sRGB, like every other.
    const QColorSpace cs = picture.colorSpace();
    if (cs.isValid() && cs != QColorSpace(QColorSpace::SRgb)) {
        if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32
            && picture.format() != QImage::Format_ARGB32_Premultiplied)
            picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        picture.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    return Image::FromQImage(picture);
}

QString NotAPictureReason() { return QStringLiteral("not a picture it can decode"); }

QByteArray PictureFormatOfContent(const QByteArray& head)
{
    auto starts = [&](const char* magic, qsizetype length, qsizetype at = 0) {
        return head.size() >= at + length && QByteArrayView(head.constData() + at, length) == QByteArrayView(magic, length);
    };
    if (starts("\xFF\xD8\xFF", 3))
        return "jpeg";
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return "png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "gif";
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return "tiff";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return "webp";
    // "BM", then a header size the format defines (core, info and its versions).
    if (starts("BM", 2) && head.size() >= 18) {
        const auto* u = reinterpret_cast<const uchar*>(head.constData());
        const quint32 headerSize = quint32(u[14]) | quint32(u[15]) << 8 | quint32(u[16]) << 16 | quint32(u[17]) << 24;
        if (headerSize == 12 || headerSize == 16 || headerSize == 40 || headerSize == 52 || headerSize == 56
            || headerSize == 64 || headerSize == 108 || headerSize == 124)
            return "bmp";
    }
    return {};
}

namespace {

quint32 LittleEndian32(const uchar* u) { return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24; }
int LittleEndian16(const uchar* u) { return int(u[0]) | int(u[1]) << 8; }

Status Damaged(const QString& what) { return Status::failure(QStringLiteral("the file is damaged: ") + what); }
Status Cut() { return Damaged(QStringLiteral("it ends before the picture is complete")); }

Status CheckJpeg(const uchar* p, qsizetype n)
{
    qsizetype pos = 2;
    for (;;) {
        // Markers may be preceded by any number of fill bytes.
        if (pos >= n)
            return Cut();
        if (p[pos] != 0xFF)
            return Damaged(QStringLiteral("a JPEG segment is out of place"));
        while (pos < n && p[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            return Cut();
        const uchar marker = p[pos++];
        if (marker == 0xD9)
            return {};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (n - pos < 2)
            return Cut();
        const int length = int(p[pos]) << 8 | p[pos + 1];
        if (length < 2)
            return Damaged(QStringLiteral("a JPEG segment has an impossible length"));
        if (n - pos < length)
            return Cut();
        pos += length;
        if (marker != 0xDA)
            continue;
        // Compressed data runs to the next marker that is not a stuffed 0xFF
        // or a restart marker.
        for (;;) {
            const uchar* ff = static_cast<const uchar*>(std::memchr(p + pos, 0xFF, size_t(n - pos)));
            if (!ff || ff + 1 >= p + n)
                return Cut();
            pos = ff - p;
            const uchar next = ff[1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
                continue;
            }
            if (next == 0xFF) {
                ++pos;
                continue;
            }
            break;
        }
    }
}

Status CheckPng(const uchar* p, qsizetype n)
{
    qsizetype pos = 8;
    while (n - pos >= 12) {
        const quint32 length = quint32(p[pos]) << 24 | quint32(p[pos + 1]) << 16 | quint32(p[pos + 2]) << 8 | p[pos + 3];
        if (length > 0x7FFFFFFFu)
            return Damaged(QStringLiteral("a PNG chunk has an impossible length"));
        if (qint64(length) > n - pos - 12)
            return Cut();
        // A critical chunk (upper-case first letter) must be intact; libpng
        // would stop on it with a message of its own.
        const char* type = reinterpret_cast<const char*>(p + pos + 4);
        if (type[0] >= 'A' && type[0] <= 'Z'
            && Crc32(type, 4 + qsizetype(length)) != BigEndian32(reinterpret_cast<const char*>(p + pos + 8 + length)))
            return Damaged(QStringLiteral("the %1 chunk of the PNG is corrupt").arg(QLatin1String(type, 4)));
        if (QByteArrayView(type, 4) == QByteArrayView("IEND"))
            return {};
        pos += 12 + qsizetype(length);
    }
    return Cut();
}

//! GIF: the data may end after the last picture without the trailer, which
//! every viewer forgives; ending inside a block is damage.
Status CheckGif(const uchar* p, qsizetype n)
{
    if (n < 13)
        return Cut();
    qsizetype pos = 13;
    if (p[10] & 0x80)
        pos += 3 * (qsizetype(1) << ((p[10] & 0x07) + 1));
    auto skipSubBlocks = [&]() -> bool {
        for (;;) {
            if (pos >= n)
                return false;
            const int size = p[pos++];
            if (size == 0)
                return true;
            pos += size;
        }
    };
    bool sawPicture = false;
    for (;;) {
        if (pos >= n)
            return sawPicture ? Status() : Cut();
        const uchar block = p[pos++];
        if (block == 0x3B)
            return {};
        if (block == 0x21) {
            ++pos;  // the extension's label
            if (!skipSubBlocks())
                return Cut();
        } else if (block == 0x2C) {
            if (n - pos < 9)
                return Cut();
            const uchar flags = p[pos + 8];
            pos += 9;
            if (flags & 0x80)
                pos += 3 * (qsizetype(1) << ((flags & 0x07) + 1));
            ++pos;  // the LZW code size
            if (!skipSubBlocks())
                return Cut();
            sawPicture = true;
        } else {
            // Bytes after the pictures that are not a block: nothing is missing.
            return sawPicture ? Status() : Damaged(QStringLiteral("the GIF holds no picture"));
        }
    }
}

Status CheckBmp(const uchar* p, qsizetype n)
{
    if (n < 26)
        return Cut();
    const quint32 offset = LittleEndian32(p + 10);
    const quint32 headerSize = LittleEndian32(p + 14);
    qint64 width, height;
    int bits, compression = 0;
    if (headerSize == 12) {
        width = LittleEndian16(p + 18);
        height = LittleEndian16(p + 20);
        bits = LittleEndian16(p + 24);
    } else {
        if (n < 34)
            return Cut();
        width = qint32(LittleEndian32(p + 18));
        height = qint32(LittleEndian32(p + 22));
        bits = LittleEndian16(p + 28);
        compression = int(LittleEndian32(p + 30));
    }
    height = std::abs(height);
    if (width <= 0 || height <= 0)
        return Damaged(QStringLiteral("the BMP header gives no size"));
    if (offset > quint64(n))
        return Cut();
    const qsizetype dataSize = n - qsizetype(offset);
    if (compression == 0 || compression == 3 || compression == 6) {
        const qint64 row = (width * bits + 31) / 32 * 4;
        if (row > 0 && height > dataSize / row)  // height × row > dataSize, without overflow
            return Cut();
        return {};
    }
    if (compression != 1 && compression != 2)
        return {};  // embedded JPEG or PNG: their decoders judge
    // Run-length data: every row must be reached, or the end-of-picture code.
    const uchar* d = p + offset;
    qsizetype pos = 0;
    qint64 rows = 0;
    while (dataSize - pos >= 2) {
        const int count = d[pos], code = d[pos + 1];
        pos += 2;
        if (count > 0)
            continue;
        if (code == 0) {
            if (++rows >= height)
                return {};
        } else if (code == 1) {
            return {};
        } else if (code == 2) {
            if (dataSize - pos < 2)
                return Cut();
            rows += d[pos + 1];
            pos += 2;
            if (rows >= height)
                return {};
        } else {
            const qsizetype bytes = compression == 1 ? code : (code + 1) / 2;
            pos += bytes + (bytes & 1);
        }
    }
    return Cut();
}

//! TIFF keeps its directory anywhere in the file, often at the end: a file
//! cut before it holds no picture at all. Cut strips are reported by libtiff.
Status CheckTiff(const uchar* p, qsizetype n)
{
    if (n < 8)
        return Cut();
    const bool little = p[0] == 'I';
    const quint32 directory = little ? LittleEndian32(p + 4)
                                     : quint32(p[4]) << 24 | quint32(p[5]) << 16 | quint32(p[6]) << 8 | p[7];
    return quint64(directory) + 2 > quint64(n) ? Cut() : Status();
}

Status CheckWebp(const uchar* p, qsizetype n)
{
    if (n < 12)
        return Cut();
    const quint64 size = quint64(LittleEndian32(p + 4)) + 8;
    return quint64(n) < size ? Cut() : Status();
}

//! Decoder messages that mean pixels are missing or made up. Stray bytes
//! between JPEG segments are common in cameras' files and harmless.
bool IsDamageReport(const QString& message)
{
    if (message.contains(QLatin1String("extraneous bytes")))
        return false;
    static const char* const kinds[] = {"Premature end", "premature end", "Corrupt JPEG data", "Read error", "read error",
                                        "Truncated", "truncated", "Not enough data", "CRC error"};
    for (const char* kind : kinds)
        if (message.contains(QLatin1String(kind)))
            return true;
    return false;
}

//! A JPEG decoded straight into the program's pixels, judged exactly as the
//! toolkit's reader below judges it: size from the header first, then the
//! structure, then the decoder's reports. Nothing when the file is better left
//! to the toolkit: a header the library cannot read (the toolkit says why in
//! its own words), a colour model other than RGB or grey, or a colour profile
//! to convert.
std::optional<Result<DecodedPicture>> ReadJpegDirectly(const QByteArray& bytes)
{
    // The toolkit's complaints about an embedded profile are weighed too,
    // after the decoder's, as when the toolkit read the whole file.
    QStringList profileReports;
    const DecoderMessageCapture capture(&profileReports);
    JpegReader reader(bytes);
    if (!reader.readHeader() || !reader.handlesColours())
        return std::nullopt;
    const QSize announced = reader.size();
    if (TooLarge(announced))
        return Result<DecodedPicture>::failure(TooLargeMessage(announced));
    if (const Status complete = CheckPictureComplete("jpeg", bytes); !complete)
        return Result<DecodedPicture>(complete);
    DecodedPicture picture;
    picture.image = reader.decode();
    for (const QString& report : reader.messages() + profileReports)
        if (IsDamageReport(report))
            return Result<DecodedPicture>(Damaged(report.trimmed()));
    if (picture.image.isNull())
        return Result<DecodedPicture>::failure(reader.messages().isEmpty() ? QStringLiteral("not enough memory")
                                                                           : NotAPictureReason());
    picture.exif = ExifOfPicture(bytes, "jpeg");
    return picture;
}

} // namespace

Status CheckPictureComplete(const QByteArray& format, QByteArrayView data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    const qsizetype n = data.size();
    if (format == "jpeg")
        return n < 4 ? Cut() : CheckJpeg(p, n);
    if (format == "png")
        return CheckPng(p, n);
    if (format == "gif")
        return CheckGif(p, n);
    if (format == "bmp")
        return CheckBmp(p, n);
    if (format == "webp")
        return CheckWebp(p, n);
    if (format == "tiff")
        return CheckTiff(p, n);
    return {};
}

Result<DecodedPicture> ReadPictureFile(const QString& fileName)
{
    try {
        QFile file;
        if (const Status opened = OpenForReading(file, fileName); !opened)
            return opened;
        const qint64 size = file.size();
        if (size <= 0)
            return Result<DecodedPicture>::failure(NotAPictureReason());
        // The whole file, mapped: the structure check reads it all, the decoder most of it.
        QByteArray bytes;
        if (uchar* mapped = file.map(0, size))
            bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size));
        else
            bytes = file.readAll();
        if (bytes.size() != size)
            return Result<DecodedPicture>::failure(file.errorString());

        const QByteArray format = PictureFormatOfContent(bytes.left(32));
        if (format.isEmpty())
            return Result<DecodedPicture>::failure(NotAPictureReason());

        if (format == "jpeg" && !JpegViaToolkit())
            if (std::optional<Result<DecodedPicture>> direct = ReadJpegDirectly(bytes))
                return std::move(*direct);

        // Everything the decoders say about this file is weighed here: damage
        // fails the read, the rest is no concern of the user's.
        QStringList reports;
        const DecoderMessageCapture capture(&reports);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        RaiseDecoderAllocationLimit();
        QImageReader reader(&buffer, format);
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(true);  // photographs stand the way they were taken
        const QSize announced = reader.size();
        if (TooLarge(announced))
            return Result<DecodedPicture>::failure(TooLargeMessage(announced));
        if (const Status complete = CheckPictureComplete(format, bytes); !complete)
            return complete;

        QImage decoded;
        const bool read = reader.read(&decoded) && !decoded.isNull();
        for (const QString& report : reports)
            if (IsDamageReport(report))
                return Damaged(report.trimmed());
        if (!read)
            return Result<DecodedPicture>::failure(NotAPictureReason());
        if (TooLarge(decoded.size()))
            return Result<DecodedPicture>::failure(TooLargeMessage(decoded.size()));
        DecodedPicture picture;
        picture.image = ToStandardImage(std::move(decoded));
        if (picture.image.isNull())
            return Result<DecodedPicture>::failure(QStringLiteral("not enough memory"));
        picture.exif = ExifOfPicture(bytes, format);
        return picture;
    } catch (const std::bad_alloc&) {
        return Result<DecodedPicture>::failure(QStringLiteral("not enough memory"));
    } catch (const std::exception& e) {
        return Result<DecodedPicture>::failure(QString::fromLocal8Bit(e.what()));
    }
}

QByteArray CameraRecordOfFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    QFile file;
    if (!OpenForReading(file, fileName))
        return {};
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size))
                                    : file.readAll();
    return ExifOfPicture(bytes, PictureFormatOfContent(bytes.left(32)));
}

LoadedPicture LoadPictureFile(const QString& fileName)
{
    LoadedPicture loaded;
    Result<DecodedPicture> read = ReadPictureFile(fileName);
    if (!read) {
        loaded.error = read.error() == NotAPictureReason() ? QStringLiteral("Failed to load image: ") + fileName
                                                           : QStringLiteral("Error loading image: ") + read.error();
        return loaded;
    }
    loaded.image = read->image;
    loaded.exif = read->exif;
    return loaded;
}

bool IsAcceptedDropExtension(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString ext = name.mid(dot).toLower();
    return ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".bmp" || ext == u".gif"
        || ext == u".tiff";
}

QString FirstAcceptedDroppedFile(const QStringList& fileNames)
{
    for (const QString& name : fileNames)
        if (IsAcceptedDropExtension(name) && QFileInfo(name).isFile())
            return name;
    return {};
}

// ---------------------------------------------------------------------------
// Clipboard

bool MimeDataHasImage(const QMimeData* data) { return data && data->hasImage(); }

Image ImageFromMimeData(const QMimeData* data)
{
    if (!MimeDataHasImage(data))
        return {};
    return ToStandardImage(qvariant_cast<QImage>(data->imageData()));
}

PastedImages PastedImagesFromMimeData(const QMimeData* data)
{
    PastedImages pasted;
    pasted.source = ImageFromMimeData(data);
    if (!pasted.source.isNull())
        pasted.display = pasted.source.makeRasterCopy();
    if (pasted.display.isNull())
        pasted.source = Image();
    return pasted;
}

QImage ImageToClipboardBitmap(const Image& img)
{
    if (img.isNull())
        return {};
    Surface bitmap(img.width(), img.height());  // transparent
    bitmap.drawImage(img);
    QImage out = std::move(bitmap.qimage());
    return out;
}

QMimeData* MakeImageMimeData(const Image& img)
{
    const QImage bitmap = ImageToClipboardBitmap(img);
    if (bitmap.isNull())
        return nullptr;
    auto* data = new QMimeData;
    data->setImageData(bitmap);
    return data;
}

// ---------------------------------------------------------------------------
// Writing

QByteArray JpegResolutionSegment()
{
    static const unsigned char bytes[76] = {
        0xFF, 0xE1, 0x00, 0x4A,                          // APP1, length 74
        'E',  'x',  'i',  'f',  0x00, 0x00,              // Exif identifier
        0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // "II", 42, first directory at 8
        0x03, 0x00,                                      // 3 entries
        0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,  // X resolution at 50
        0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3A, 0x00, 0x00, 0x00,  // Y resolution at 58
        0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // unit: inches
        0x00, 0x00, 0x00, 0x00,                          // no next directory
        0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 300 / 1
        0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 300 / 1
    };
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

quint32 Crc32(const char* data, qsizetype length)
{
    quint32 c = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < length; ++i)
        c = kCrcTable[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray PngResolutionChunk()
{
    static const unsigned char body[17] = {
        0x00, 0x00, 0x00, 0x09,  // length of the data
        'p',  'H',  'Y',  's',
        0x00, 0x00, 0x2E, 0x23,  // 11811 pixels per metre across
        0x00, 0x00, 0x2E, 0x23,  // and down
        0x01,                    // unit: metre
    };
    QByteArray chunk(reinterpret_cast<const char*>(body), sizeof body);
    const quint32 crc = Crc32(chunk.constData() + 4, 13);
    for (int shift : {24, 16, 8, 0})
        chunk.append(char((crc >> shift) & 0xFFu));
    return chunk;
}

QByteArray MarkJpegAt300Dpi(const QByteArray& in)
{
    const qsizetype n = in.size();
    const char* p = in.constData();
    if (n < 2 || uchar(p[0]) != 0xFF || uchar(p[1]) != 0xD8)
        return in;

    const QByteArray segment = JpegResolutionSegment();
    QByteArray out;
    out.reserve(n + segment.size());
    out.append(p, 2);
    qsizetype pos = 2;
    bool written = false;
    auto copy = [&](qsizetype count) {
        count = std::clamp<qsizetype>(count, 0, n - pos);
        out.append(p + pos, count);
        pos += count;
    };
    // Length of the segment at pos including its marker; the rest of the
    // input when the length field itself is cut off.
    auto segmentSize = [&]() -> qsizetype {
        if (n - pos < 4)
            return n - pos;
        return 2 + std::max(2, BigEndian16(p + pos + 2));
    };

    while (n - pos >= 2) {
        const uchar b0 = uchar(p[pos]), b1 = uchar(p[pos + 1]);
        if (b0 != 0xFF) {
            copy(2);
            continue;
        }
        if (b1 == 0xE1) {
            const qsizetype size = segmentSize();
            // An Exif identifier needs 6 bytes after the length (length ≥ 8).
            const bool exif = size >= 10 && n - pos >= 10 && QByteArrayView(p + pos + 4, 6) == QByteArrayView("Exif\0\0", 6);
            if (exif)
                pos = std::min(n, pos + size);  // an older resolution or camera record: replaced
            else
                copy(size);
        } else if (b1 == 0xE0) {
            copy(segmentSize());
            if (!written) {
                out.append(segment);
                written = true;
            }
        } else {
            if (!written) {
                out.append(segment);
                written = true;
            }
            copy(n - pos);
        }
    }
    copy(n - pos);  // a lone trailing byte
    return out;
}

QByteArray MarkPngAt300Dpi(const QByteArray& in)
{
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    const qsizetype n = in.size();
    const char* p = in.constData();
    if (n < 8 + 12 || QByteArrayView(p, 8) != QByteArrayView(signature, 8))
        return in;
    const quint32 firstLength = BigEndian32(p + 8);
    if (QByteArrayView(p + 12, 4) != QByteArrayView("IHDR") || firstLength > quint32(n - 8 - 12))
        return in;

    QByteArray out;
    out.reserve(n + 21);
    const qsizetype afterFirst = 8 + 12 + qsizetype(firstLength);
    out.append(p, afterFirst);
    out.append(PngResolutionChunk());
    // Copy the remaining chunks, leaving out any other pHYs: a PNG holds at
    // most one, and the encoder may already have written its own.
    qsizetype pos = afterFirst;
    while (n - pos >= 12) {
        const quint32 length = BigEndian32(p + pos);
        if (length > quint32(n - pos - 12))
            break;  // damaged: copy the rest as it is
        const qsizetype size = 12 + qsizetype(length);
        if (QByteArrayView(p + pos + 4, 4) != QByteArrayView("pHYs"))
            out.append(p + pos, size);
        pos += size;
    }
    out.append(p + pos, n - pos);
    return out;
}

namespace {

bool MarkFileInPlace(const QString& fileName, QByteArray (*mark)(const QByteArray&), QString* error)
{
    QFile file(fileName);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray original = file.readAll();
    file.close();
    const QByteArray marked = mark(original);
    if (marked == original)
        return false;
    return WriteWholeFile(fileName, marked, error);
}

} // namespace

bool SetJPEGDPITo300(const QString& fileName, QString* error)
{
    return MarkFileInPlace(fileName, &MarkJpegAt300Dpi, error);
}

bool InsertPngDPI300(const QString& fileName, QString* error)
{
    return MarkFileInPlace(fileName, &MarkPngAt300Dpi, error);
}

Status WritePictureFile(const Image& img, const QString& fileName, const QByteArray& exif)
{
    if (img.isNull())
        return Status::failure(QStringLiteral("there is no picture to save"));
    const QString suffix = LowerSuffix(fileName);
    QByteArray format;
    if (suffix == u"jpg" || suffix == u"jpeg")
        format = "jpeg";
    else if (suffix == u"png" || suffix == u"webp")
        format = suffix.toLatin1();
    else if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        format = suffix.toLatin1();
    else
        return Status::failure(QStringLiteral("unknown picture type \"%1\": use .jpg, .jpeg, .png or .webp")
                                   .arg(suffix.isEmpty() ? QString() : u'.' + suffix));
    // Limits of the formats themselves, which their encoders report only as "Unknown error".
    constexpr int kMaxWebpSide = 16383, kMaxJpegSide = 65500;
    if (format == "webp" && (img.width() > kMaxWebpSide || img.height() > kMaxWebpSide))
        return Status::failure(QStringLiteral("a WebP picture is at most %1 × %1 pixels; this one is %2 × %3")
                                   .arg(kMaxWebpSide).arg(img.width()).arg(img.height()));
    if (format == "jpeg" && (img.width() > kMaxJpegSide || img.height() > kMaxJpegSide))
        return Status::failure(QStringLiteral("a JPEG picture is at most %1 × %1 pixels; this one is %2 × %3")
                                   .arg(kMaxJpegSide).arg(img.width()).arg(img.height()));
    // Nothing is encoded for a place that cannot take the file.
    if (const Status writable = CheckWritableFile(fileName); !writable)
        return writable;

    try {
        // The encoders' own density fields agree with the marking below. The
        // direct JPEG encoder takes the density as it is; the toolkit's
        // writers read it from the picture, which then needs its own copy.
        QByteArray encoded;
        if (format == "jpeg" && !JpegViaToolkit())
            encoded = EncodeJpeg(img.qimage(), kSaveQuality, 300);
        if (encoded.isEmpty()) {
            QImage picture = img.qimage();
            picture.setDotsPerMeterX(kDotsPerMeter300);
            picture.setDotsPerMeterY(kDotsPerMeter300);
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, format);
            writer.setQuality(kSaveQuality);
            if (!writer.write(picture))
                return Status::failure(writer.error() == QImageWriter::UnknownError
                                           ? QStringLiteral("the %1 encoder could not write the picture")
                                                 .arg(QString::fromLatin1(format).toUpper())
                                           : writer.errorString());
        }
        // The camera's record, turned upright and at 300 dpi, takes the place
        // of the JPEG resolution segment (both are the Exif segment).
        const QByteArray record = exif.isEmpty() ? QByteArray() : ExifForOutput(exif, img.size());
        if (suffix == u"jpg" && record.isEmpty())
            encoded = MarkJpegAt300Dpi(encoded);
        else if (suffix == u"png")
            encoded = MarkPngAt300Dpi(encoded);
        encoded = EmbedExif(encoded, format, record);

        return WriteFileAtomically(fileName, encoded);
    } catch (const std::bad_alloc&) {
        return Status::failure(QStringLiteral("not enough memory"));
    } catch (const std::exception& e) {
        return Status::failure(QString::fromLocal8Bit(e.what()));
    }
}

QString WriteImageFile(const Image& img, const QString& fileName, const QByteArray& exif)
{
    const Status written = WritePictureFile(img, fileName, exif);
    return written ? QString() : QStringLiteral("Error saving image: ") + written.error();
}

} // namespace velumbra

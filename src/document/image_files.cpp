#include "document/image_files.h"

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
#include <exception>

namespace velumbra {

namespace {

//! Qt's readers refuse to allocate more than 128 MB by default, which stops
//! at about 32 megapixels. The largest picture we open, in the widest format a
//! reader may produce (8 bytes per pixel), fits in 1 GiB.
constexpr int kReaderAllocationLimitMiB = int(kMaxPicturePixels * 8 / (1024 * 1024));

//! 300 dots per inch in pixels per metre, as PNG and QImage count.
constexpr int kDotsPerMeter300 = 11811;

void RaiseReaderAllocationLimit()
{
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kReaderAllocationLimitMiB)
        QImageReader::setAllocationLimit(kReaderAllocationLimitMiB);
}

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
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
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

LoadedPicture LoadPictureFile(const QString& fileName)
{
    LoadedPicture result;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("Error loading image: ") + file.errorString();
            return result;
        }
        RaiseReaderAllocationLimit();
        QImageReader reader(&file);
        reader.setAutoTransform(true);  // photographs stand the way they were taken
        const QSize announced = reader.size();
        if (TooLarge(announced)) {
            result.error = QStringLiteral("Error loading image: ") + TooLargeMessage(announced);
            return result;
        }
        QImage decoded;
        if (!reader.read(&decoded) || decoded.isNull()) {
            result.error = QStringLiteral("Failed to load image: ") + fileName;
            return result;
        }
        if (TooLarge(decoded.size())) {
            result.error = QStringLiteral("Error loading image: ") + TooLargeMessage(decoded.size());
            return result;
        }
        result.image = ToStandardImage(std::move(decoded));
        if (result.image.isNull())
            result.error = QStringLiteral("Error loading image: ") + QStringLiteral("not enough memory");
    } catch (const std::exception& e) {
        result.image = Image();
        result.error = QStringLiteral("Error loading image: ") + QString::fromLocal8Bit(e.what());
    }
    return result;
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

QString WriteImageFile(const Image& img, const QString& fileName)
{
    const QString prefix = QStringLiteral("Error saving image: ");
    if (img.isNull())
        return prefix + QStringLiteral("there is no picture to save");
    const QString suffix = LowerSuffix(fileName);
    QByteArray format;
    if (suffix == u"jpg" || suffix == u"jpeg")
        format = "jpeg";
    else if (suffix == u"png" || suffix == u"webp")
        format = suffix.toLatin1();
    else if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        format = suffix.toLatin1();
    else
        return prefix + QStringLiteral("unknown picture type \"%1\": use .jpg, .jpeg, .png or .webp")
                            .arg(suffix.isEmpty() ? QString() : u'.' + suffix);

    try {
        QImage picture = img.qimage();
        // The encoders' own density fields agree with the marking below.
        picture.setDotsPerMeterX(kDotsPerMeter300);
        picture.setDotsPerMeterY(kDotsPerMeter300);

        QByteArray encoded;
        {
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, format);
            writer.setQuality(kSaveQuality);
            if (!writer.write(picture))
                return prefix + writer.errorString();
        }
        if (suffix == u"jpg")
            encoded = MarkJpegAt300Dpi(encoded);
        else if (suffix == u"png")
            encoded = MarkPngAt300Dpi(encoded);

        QString why;
        if (!WriteWholeFile(fileName, encoded, &why))
            return prefix + why;
    } catch (const std::exception& e) {
        return prefix + QString::fromLocal8Bit(e.what());
    }
    return {};
}

} // namespace velumbra

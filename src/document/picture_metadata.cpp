/*
 * Reads a picture's EXIF block through Exiv2, prepares it for a written picture and splices it
 * into encoded output. ExifOfPicture extracts the block without its thumbnail. ExifForOutput
 * rewrites orientation, resolution and pixel size, and EmbedExif inserts the result: by hand for
 * JPEG and PNG, through Exiv2 for WebP. DecoderMessageCapture installs one process-wide Qt message
 * handler, which also receives libtiff's messages. A thread_local pointer decides which list, if
 * any, collects each thread's non-debug messages.
 */
#include "document/picture_metadata.h"

#include <QLoggingCategory>
#include <cstdarg>
#include <exiv2/exiv2.hpp>
#include <tiffio.h>
#include <cstdio>
#include <mutex>

namespace velumbra {

namespace {

//! An APP1 segment holds at most 65533 bytes of payload, "Exif\0\0" included.
constexpr qsizetype kMaxJpegExifBytes = 65533 - 6;

// Most significant byte first, so 13 becomes 00 00 00 0D, the byte order PNG chunk lengths use.
void AppendBigEndian32(QByteArray& out, quint32 v)
{
    for (int shift : {24, 16, 8, 0})
        out.append(char((v >> shift) & 0xFFu));
}

// Reads four bytes with no bounds check. EmbedInPng calls it at offset 8 only after checking that
// the file holds at least 33 bytes.
quint32 BigEndian32At(const QByteArray& b, qsizetype at)
{
    const auto* u = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

// The length counts the data only, and the CRC covers type and data but not the length, which is
// why the position of the type is noted.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    AppendBigEndian32(chunk, quint32(data.size()));
    const qsizetype typeAt = chunk.size();
    chunk.append(type, 4);
    chunk.append(data);
    // CRC-32 of type and data, as PNG defines it.
    quint32 c = 0xFFFFFFFFu;
    // Bitwise CRC-32 with the reflected polynomial, one byte per outer round and no lookup table.
    for (qsizetype i = typeAt; i < chunk.size(); ++i) {
        c ^= uchar(chunk[i]);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    AppendBigEndian32(chunk, c ^ 0xFFFFFFFFu);
    return chunk;
}

QByteArray EmbedInJpeg(const QByteArray& jpeg, const QByteArray& exif)
{
    // Leaves the bytes unchanged when the block cannot fit in one APP1 segment or the data does
    // not begin with the FF D8 start marker.
    if (exif.size() > kMaxJpegExifBytes || jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return jpeg;
    QByteArray segment("\xFF\xE1", 2);
    // The length field counts its own two bytes and the six of "Exif\0\0": a 1000-byte block gives
    // 1008, stored as 03 F0.
    const int length = int(exif.size()) + 8;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append("Exif\0\0", 6).append(exif);
    // After the JFIF header when there is one, else right after the start.
    qsizetype at = 2;
    // The APP0 length in bytes 4–5 includes its own two bytes, so a 16-byte JFIF header ends at
    // offset 20. The min keeps an oversized length from pointing past the end.
    if (jpeg.size() >= 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
        at = std::min<qsizetype>(jpeg.size(), 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5])));
    return jpeg.left(at) + segment + jpeg.mid(at);
}

QByteArray EmbedInPng(const QByteArray& png, const QByteArray& exif)
{
    if (png.size() < 33 || !png.startsWith("\x89PNG\r\n\x1A\n") || png.mid(12, 4) != "IHDR")
        return png;
    // Signature 8 plus IHDR's length, type and CRC 12 plus its data length. The usual 13-byte IHDR
    // gives 33, the minimum size checked above.
    const qsizetype afterHeader = 8 + 12 + qsizetype(BigEndian32At(png, 8));
    if (afterHeader > png.size())
        return png;
    return png.left(afterHeader) + PngChunk("eXIf", exif) + png.mid(afterHeader);
}

// Replaces any EXIF already in the file, then reads back the whole rewritten in-memory image from
// its start. EmbedExif catches any exception it throws.
QByteArray EmbedWithExiv2(const QByteArray& encoded, const QByteArray& exif)
{
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(exif.constData()), uint32_t(exif.size()));
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
    if (!image.get())
        return encoded;
    image->readMetadata();
    image->setExifData(data);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf all = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(all.pData_), qsizetype(all.size_));
}

// --- Decoder messages ----------------------------------------------------------

thread_local QStringList* tCapture = nullptr;
// The handler that was active before CapturingHandler. Every message that is not captured goes to
// it.
QtMessageHandler gNextHandler = nullptr;

void CapturingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug messages always pass through. With no previous handler, the rest are formatted and
    // written to stderr.
    if (tCapture && type != QtDebugMsg) {
        tCapture->append(message);
        return;
    }
    if (gNextHandler)
        gNextHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

//! libtiff writes its complaints straight to the terminal unless told
//! otherwise: they join the toolkit's messages, where they can be captured.
void RouteTiffMessage(QtMsgType type, const char* module, const char* format, va_list args)
{
    char text[512];
    // Text longer than 511 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    const QString message = module && *module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module),
                                                                          QString::fromLocal8Bit(text))
                                              : QString::fromLocal8Bit(text);
    // An empty context, since libtiff gives no file or line.
    const QMessageLogContext context;
    CapturingHandler(type, context, message);
}

void TiffError(const char* module, const char* format, va_list args) { RouteTiffMessage(QtCriticalMsg, module, format, args); }
void TiffWarning(const char* module, const char* format, va_list args) { RouteTiffMessage(QtWarningMsg, module, format, args); }

} // namespace

static void QuietExiv2()
{
    // Its reasons are not the user's concern: a record it cannot read is dropped.
    static std::once_flag once;
    // Exiv2's log level is global, so it is set once, even when several threads call this at the
    // same time.
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

QByteArray ExifOfPicture(const QByteArray& file, const QByteArray& format)
{
    // The format is only checked for emptiness here; Exiv2 detects the actual type from the bytes.
    if (file.isEmpty() || format.isEmpty())
        return {};
    QuietExiv2();
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        if (data.empty())
            return {};
        Exiv2::ExifThumb(data).erase();
        Exiv2::Blob blob;
        // A big-endian file keeps its order; every other order is encoded little-endian.
        Exiv2::ExifParser::encode(blob, image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian,
                                  data);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (...) {
        // A record that cannot be read is left behind, like the thumbnail.
        return {};
    }
}

QByteArray ExifForOutput(const QByteArray& exif, QSize size)
{
    if (exif.isEmpty())
        return {};
    QuietExiv2();
    try {
        Exiv2::ExifData data;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
            data, reinterpret_cast<const Exiv2::byte*>(exif.constData()), uint32_t(exif.size()));
        if (data.empty())
            return {};
        Exiv2::ExifThumb(data).erase();
        data["Exif.Image.Orientation"] = uint16_t(1);
        data["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
        data["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
        data["Exif.Image.ResolutionUnit"] = uint16_t(2);
        // The dimensions are written only when the block already carries PixelXDimension, and then
        // both are set from `size`.
        if (data.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != data.end()) {
            data["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
            data["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        }
        Exiv2::Blob blob;
        // When decode reports no valid byte order, little-endian is used.
        Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, data);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (...) {
        return {};
    }
}

QByteArray EmbedExif(const QByteArray& encoded, const QByteArray& format, const QByteArray& exif)
{
    if (exif.isEmpty())
        return encoded;
    // Format names must match exactly, so any other name, such as "tiff", returns the bytes
    // unchanged.
    if (format == "jpeg")
        return EmbedInJpeg(encoded, exif);
    if (format == "png")
        return EmbedInPng(encoded, exif);
    if (format == "webp") {
        try {
            return EmbedWithExiv2(encoded, exif);
        } catch (...) {
            return encoded;
        }
    }
    return encoded;
}

// previous_ saves this thread's current list, so captures can nest. They must end in reverse order
// of creation, or an outer list is restored too early.
DecoderMessageCapture::DecoderMessageCapture(QStringList* into) : previous_(tCapture)
{
    // Installed once, in front of whatever handler the program set up before
    // its first picture (the command line and the window install theirs at start).
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The Qt handler and libtiff's handlers are process-wide and are installed only once.
        // Per-thread selection comes from tCapture alone.
        gNextHandler = qInstallMessageHandler(CapturingHandler);
        TIFFSetErrorHandler(TiffError);
        TIFFSetWarningHandler(TiffWarning);
    });
    tCapture = into;
}

DecoderMessageCapture::~DecoderMessageCapture() { tCapture = previous_; }

} // namespace velumbra

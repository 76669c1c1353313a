// Pictures in and out: decoding (orientation, colour profiles, size limits,
// damaged files), the drop rule, clipboard conversions, and writing JPEG, PNG
// and WebP with the 300-dpi marking, byte for byte, through a temporary file.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

#include <exiv2/exiv2.hpp>

#include "document/image_files.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeScene;
using velumbra::test::PixelAt;

namespace {

// Builds byte strings from hex text; the tests compare file bytes exactly, so fixed bytes are
// written out in hex.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The resolution segment as the file format defines it, written out here
// independently of the code under test.
const QByteArray kSegment = Hex(
    "FFE1004A" "457869660000" "49492A00" "08000000" "0300"
    "1A0105000100000032000000" "1B010500010000003A000000" "280103000100000002000000"
    "00000000" "2C01000001000000" "2C01000001000000");
// The PNG chunk is 21 bytes: a 4-byte length, 4-byte type, 9 data bytes and a 4-byte CRC.
const QByteArray kPhys = Hex("00000009" "70485973" "00002E23" "00002E23" "01" "78A53F76");

// Building blocks of small synthetic JPEG streams; kRest stands for everything after the APP
// segments, so each case can check where the segment lands.
const QByteArray kSoi = Hex("FFD8");
const QByteArray kApp0 = Hex("FFE00010" "4A46494600" "0101" "01" "00480048" "0000");
const QByteArray kApp0Jfxx = Hex("FFE00008" "4A46585800" "10");
const QByteArray kExifOld = Hex("FFE10016" "457869660000" "4D4D002A00000008" "00000000" "0000");
const QByteArray kXmp = Hex("FFE1000C" "687474703A2F2F6E7300");  // "http://ns\0"
// The length field counts its own two bytes plus the five bytes of payload.
const QByteArray kShortApp1 = Hex("FFE10007" "4142434445");          // 5 bytes of payload
const QByteArray kRest = Hex("FFDB00040001" "FFDA000400AA" "1234FFD9");

// Encodes in memory with Qt's own writer; a failed write is reported by EXPECT, and the test goes
// on with whatever bytes came out.
QByteArray EncodeWithQt(const QImage& img, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(img));
    return bytes;
}

QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    // An unreadable file yields empty bytes, which no expected content equals.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    // The ASSERT only returns from this helper, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Chunk types of a PNG stream, in order.
QStringList PngChunkTypes(const QByteArray& png)
{
    QStringList types;
    // Skips the 8-byte PNG signature. Each chunk occupies 12 + length bytes (length, type, data,
    // CRC), and the loop stops once fewer than 12 bytes remain, so a tail that is cut short is
    // ignored.
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        // The length is stored big-endian, most significant byte first.
        const quint32 len = (quint32(uchar(png[pos])) << 24) | (quint32(uchar(png[pos + 1])) << 16)
                          | (quint32(uchar(png[pos + 2])) << 8) | quint32(uchar(png[pos + 3]));
        types << QString::fromLatin1(png.mid(pos + 4, 4));
        pos += 12 + len;
    }
    return types;
}

QByteArray WithoutPngChunk(const QByteArray& png, const char* type)
{
    // Keeps the signature, then copies every chunk whose type differs from the one named, framing
    // and CRC included.
    QByteArray out = png.left(8);
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        const quint32 len = (quint32(uchar(png[pos])) << 24) | (quint32(uchar(png[pos + 1])) << 16)
                          | (quint32(uchar(png[pos + 2])) << 8) | quint32(uchar(png[pos + 3]));
        if (png.mid(pos + 4, 4) != type)
            out += png.mid(pos, 12 + len);
        pos += 12 + len;
    }
    return out;
}

// Runs ImageMagick's reader when it is installed; empty otherwise.
QString IdentifyDensity(const QString& file)
{
    // The check runs only where ImageMagick is installed; an empty result makes callers skip it.
    const QString identify = QStandardPaths::findExecutable("identify");
    if (identify.isEmpty())
        return {};
    QProcess p;
    p.start(identify, {"-units", "PixelsPerInch", "-format", "%x %y", file});
    // A run that takes longer than 20 seconds counts as no answer.
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Splits the "x y" output; a missing field gives an empty string, which converts to 0.
double DensityOf(const QString& text, int i) { return text.split(' ').value(i).toDouble(); }

} // namespace

// ---------------------------------------------------------------------------
// The JPEG resolution segment

TEST(JpegResolution, SegmentAndChunkAreTheFixedBytes)
{
    // The size checks catch a slip in the hex strings themselves.
    EXPECT_EQ(JpegResolutionSegment(), kSegment);
    EXPECT_EQ(kSegment.size(), 76);
    EXPECT_EQ(PngResolutionChunk(), kPhys);
    EXPECT_EQ(kPhys.size(), 21);
}

TEST(JpegResolution, SegmentGoesAfterApp0AndReplacesOlderExif)
{
    struct Case {
        const char* what;
        QByteArray in, out;
    };
    // The rules: the segment goes after the first APP0 only, or right after SOI if there is none;
    // an earlier Exif APP1 is replaced, other APP1 segments are kept, marking twice leaves one
    // segment, and input that is not a JPEG or is cut inside a length comes back unchanged. In the
    // last case APP0 claims more bytes than remain, so the segment is appended at the end.
    const std::vector<Case> cases = {
        {"after APP0", kSoi + kApp0 + kRest, kSoi + kApp0 + kSegment + kRest},
        {"existing Exif after APP0 removed", kSoi + kApp0 + kExifOld + kRest, kSoi + kApp0 + kSegment + kRest},
        {"no APP0, existing Exif", kSoi + kExifOld + kRest, kSoi + kSegment + kRest},
        {"no APP0 at all", kSoi + kRest, kSoi + kSegment + kRest},
        {"only after the first APP0", kSoi + kApp0 + kApp0Jfxx + kRest, kSoi + kApp0 + kSegment + kApp0Jfxx + kRest},
        {"other APP1 kept", kSoi + kApp0 + kXmp + kRest, kSoi + kApp0 + kSegment + kXmp + kRest},
        {"short APP1 kept whole", kSoi + kShortApp1 + kRest, kSoi + kShortApp1 + kSegment + kRest},
        {"marked twice is marked once", kSoi + kApp0 + kSegment + kRest, kSoi + kApp0 + kSegment + kRest},
        {"ends inside the APP segments", kSoi + kApp0, kSoi + kApp0 + kSegment},
        {"not a JPEG", Hex("89504E470D0A1A0A"), Hex("89504E470D0A1A0A")},
        {"one byte", Hex("FF"), Hex("FF")},
        {"empty", QByteArray(), QByteArray()},
        {"cut inside a length", kSoi + Hex("FFE1"), kSoi + Hex("FFE1")},
        {"length past the end", kSoi + Hex("FFE000FF4A46"), kSoi + Hex("FFE000FF4A46") + kSegment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hex with spaces gives a readable diff when a case fails.
        EXPECT_EQ(MarkJpegAt300Dpi(c.in).toHex(' '), c.out.toHex(' '));
    }
}

// A real encoder's file: the segment lands right after the encoder's APP0,
// nothing else changes, and other readers see 300 dpi.
TEST(JpegResolution, EncodedFileIsMarkedAndStillReadable)
{
    QImage picture = MakeScene(64, 40).qimage().convertToFormat(QImage::Format_RGB32);
    // 2835 dots per metre is the 72 dpi the encoder writes into its own APP0; the Exif segment
    // must win over it.
    picture.setDotsPerMeterX(2835);  // 72 dpi in the encoder's own APP0
    picture.setDotsPerMeterY(2835);
    const QByteArray encoded = EncodeWithQt(picture, "jpeg");
    ASSERT_EQ(encoded.mid(2, 2), Hex("FFE0"));
    // The APP0 segment ends at 2 (SOI) + 2 (marker) + its length field, which counts its own two
    // bytes; that is where the segment must go.
    const int app0 = 4 + ((uchar(encoded[4]) << 8) | uchar(encoded[5]));
    const QByteArray marked = MarkJpegAt300Dpi(encoded);
    // Nothing but the segment may be added: the bytes before and after it are the encoder's own.
    EXPECT_EQ(marked, encoded.left(app0) + kSegment + encoded.mid(app0));

    QTemporaryDir dir;
    const QString file = dir.filePath("marked.jpg");
    WriteFile(file, marked);
    EXPECT_EQ(QImage(file).size(), QSize(64, 40));
    const QString density = IdentifyDensity(file);  // reads the Exif record over the APP0 one
    if (!density.isEmpty()) {
        EXPECT_NEAR(DensityOf(density, 0), 300, 0.01) << density.toStdString();
        EXPECT_NEAR(DensityOf(density, 1), 300, 0.01);
    }
}

TEST(JpegResolution, FileRoutinesLeaveOtherFilesAlone)
{
    QTemporaryDir dir;
    const QString jpg = dir.filePath("a.jpg"), png = dir.filePath("b.png");
    WriteFile(jpg, kSoi + kApp0 + kRest);
    WriteFile(png, "\x89PNG but not really");
    // The file routine rewrites a JPEG in place and reports success.
    EXPECT_TRUE(SetJPEGDPITo300(jpg));
    EXPECT_EQ(ReadFile(jpg), kSoi + kApp0 + kSegment + kRest);
    // A file with a PNG-like start that is not a real PNG is refused by both routines and left
    // byte for byte as it was.
    EXPECT_FALSE(SetJPEGDPITo300(png));
    EXPECT_FALSE(InsertPngDPI300(png));
    EXPECT_EQ(ReadFile(png), QByteArray("\x89PNG but not really"));
    EXPECT_FALSE(SetJPEGDPITo300(dir.filePath("missing.jpg")));
    // A missing file gives false and is not created.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.jpg")));
}

// ---------------------------------------------------------------------------
// The PNG resolution chunk

TEST(PngResolution, Crc32MatchesTheStandardCheckValues)
{
    // The standard CRC-32 check value of "123456789"; an empty input gives 0.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    // The CRC covers the chunk's type and data, 13 bytes after the 4-byte length, and must equal
    // the chunk's last four bytes.
    EXPECT_EQ(Crc32(kPhys.constData() + 4, 13), 0x78A53F76u);
    const QByteArray iend = Hex("49454E44");
    EXPECT_EQ(Crc32(iend.constData(), 4), 0xAE426082u);
}

TEST(PngResolution, ChunkGoesRightAfterIhdr)
{
    const QByteArray qtPng = EncodeWithQt(MakeScene(30, 20).qimage(), "png");
    // Qt's own pHYs is removed first, so marking this stream is a pure insertion.
    const QByteArray plain = WithoutPngChunk(qtPng, "pHYs");
    ASSERT_EQ(PngChunkTypes(plain).first(), "IHDR");
    ASSERT_FALSE(PngChunkTypes(plain).contains("pHYs"));

    // Without a pHYs of its own: exactly 21 bytes inserted after IHDR.
    const QByteArray marked = MarkPngAt300Dpi(plain);
    // 33 = the 8-byte signature + 12 bytes of IHDR framing + 13 bytes of IHDR data, so the new
    // chunk lands right after IHDR.
    EXPECT_EQ(marked, plain.left(33) + kPhys + plain.mid(33));
    // With the encoder's own pHYs: that one goes, so the file keeps one.
    const QByteArray markedQt = MarkPngAt300Dpi(qtPng);
    // With Qt's pHYs present, the old chunk is dropped wherever it was, and the result equals
    // marking the stripped stream.
    EXPECT_EQ(markedQt.mid(33, 21), kPhys);
    EXPECT_EQ(PngChunkTypes(markedQt).count("pHYs"), 1);
    EXPECT_EQ(markedQt, marked);

    // Not PNGs, or too short to hold an IHDR: unchanged.
    for (const QByteArray& other : {QByteArray(), qtPng.left(20), kSoi + kApp0 + kRest, QByteArray("\x89PNG\r\n\x1A\n", 8)})
        EXPECT_EQ(MarkPngAt300Dpi(other), other);

    QTemporaryDir dir;
    const QString file = dir.filePath("marked.png");
    WriteFile(file, plain);
    ASSERT_TRUE(InsertPngDPI300(file));
    EXPECT_EQ(ReadFile(file), marked);
    QImageReader reader(file);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    // 11811 dots per metre is 300 dpi rounded (300 / 0.0254 ≈ 11811.02).
    EXPECT_EQ(back.dotsPerMeterX(), 11811);
    EXPECT_EQ(back.dotsPerMeterY(), 11811);
    const QString density = IdentifyDensity(file);
    if (!density.isEmpty()) {
        EXPECT_NEAR(DensityOf(density, 0), 300, 0.01) << density.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Writing picture files

TEST(WriteImageFile, FormatAndMarkingFollowTheExtension)
{
    QTemporaryDir dir;
    const Image picture = MakeScene(48, 32);
    struct Case {
        const char* name;
        QByteArray magic;
        bool exifSegment;
        int phys;
    };
    // Only ".jpg", in any case, gets the Exif segment; ".jpeg" carries 300 dpi only through the
    // encoder's APP0, as the density check below shows. PNG gets exactly one pHYs chunk, and WebP
    // gets no marking.
    const std::vector<Case> cases = {
        {"out.jpg", Hex("FFD8FFE0"), true, 0},
        {"OUT.JPG", Hex("FFD8FFE0"), true, 0},
        {"out.jpeg", Hex("FFD8FFE0"), false, 0},
        {"out.png", Hex("89504E47"), false, 1},
        {"out.webp", QByteArray("RIFF"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        ASSERT_EQ(WriteImageFile(picture, file), QString());
        const QByteArray bytes = ReadFile(file);
        EXPECT_TRUE(bytes.startsWith(c.magic));
        EXPECT_EQ(bytes.contains(kSegment), c.exifSegment);
        if (c.exifSegment) {
            // The segment must start right where the encoder's APP0 ends.
            EXPECT_EQ(bytes.indexOf(kSegment), 2 + 2 + ((uchar(bytes[4]) << 8) | uchar(bytes[5])));
        }
        if (c.phys) {
            EXPECT_EQ(bytes.mid(33, 21), kPhys);
            EXPECT_EQ(PngChunkTypes(bytes).count("pHYs"), 1);
        }
        const QImage back(file);
        ASSERT_EQ(back.size(), QSize(48, 32));
        if (QByteArray(c.name).toLower().endsWith("png")) {
            // PNG is lossless, so one pixel is checked for exact equality.
            EXPECT_EQ(back.pixel(10, 10), picture.qimage().pixel(10, 10));  // lossless
        }
        // WebP carries no density marking, so no 300 dpi check is made for it.
        if (!QByteArray(c.name).endsWith("webp")) {
            EXPECT_EQ(back.dotsPerMeterX(), 11811);
            const QString density = IdentifyDensity(file);
            if (!density.isEmpty()) {
                EXPECT_NEAR(DensityOf(density, 0), 300, 0.01) << density.toStdString();
            }
        }
    }
    // Unknown or missing extensions and a null image fail with the same prefix and leave no file
    // behind.
    EXPECT_TRUE(WriteImageFile(picture, dir.filePath("out.xyz")).startsWith("Error saving image: "));
    EXPECT_TRUE(WriteImageFile(picture, dir.filePath("noextension")).startsWith("Error saving image: "));
    EXPECT_TRUE(WriteImageFile(Image(), dir.filePath("none.png")).startsWith("Error saving image: "));
    EXPECT_FALSE(QFile::exists(dir.filePath("out.xyz")));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.png")));
}

TEST(WriteImageFile, QualityIsEighty)
{
    QTemporaryDir dir;
    const Image picture = MakeScene(200, 150);
    ASSERT_EQ(WriteImageFile(picture, dir.filePath("a.jpeg")), QString());
    const QImage rgb = picture.qimage().convertToFormat(QImage::Format_RGB32);
    QImage dense = rgb;
    dense.setDotsPerMeterX(11811);
    dense.setDotsPerMeterY(11811);
    // The .jpeg output is byte for byte Qt's encoder at quality 80, on an RGB32 copy carrying 300
    // dpi, so nothing else is added on that path.
    EXPECT_EQ(ReadFile(dir.filePath("a.jpeg")), EncodeWithQt(dense, "jpeg", 80));
}

// Writes go through a temporary file: a write that fails part-way leaves the
// previous file as it was and no stray files. The test runs as root, so the
// failure comes from a file-size limit (which binds root too) and from a
// folder that is really a file.
TEST(WriteImageFile, FailedWriteLeavesTheOriginalIntact)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("picture.png");
    ASSERT_EQ(WriteImageFile(MakeScene(16, 16), file), QString());
    const QByteArray original = ReadFile(file);
    // Keeps the original below the 4096-byte limit, so only the noisy picture exceeds it.
    ASSERT_LT(original.size(), 4000);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ lets an oversized write fail with an error instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QImage noise(400, 400, QImage::Format_ARGB32);
    // Neighbouring pixels differ widely, so the PNG cannot compress below the limit and the write
    // must fail part-way.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            noise.setPixel(x, y, 0xFF000000u | ((x * 7919u + y * 104729u) * 2654435761u >> 8));
    const QString message = WriteImageFile(Image::FromQImage(noise), file);
    // Restored before the checks, so the remaining writes are not bound by the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(message.startsWith("Error saving image: ")) << message.toStdString();
    EXPECT_EQ(ReadFile(file), original);
    // The failed write left no temporary file beside the original.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.png"});

    // A path whose folder is really a file must fail without touching that file.
    const QString underAFile = file + "/inside.png";
    EXPECT_TRUE(WriteImageFile(MakeScene(16, 16), underAFile).startsWith("Error saving image: "));
    EXPECT_EQ(ReadFile(file), original);
}

// ---------------------------------------------------------------------------
// Reading picture files

TEST(LoadPictureFile, ReadsEveryFormatAsAStandardImage)
{
    QTemporaryDir dir;
    const QImage scene = MakeScene(40, 30).qimage();
    for (const char* format : {"jpeg", "png", "bmp", "tiff", "webp"}) {
        SCOPED_TRACE(format);
        const QString file = dir.filePath(QString("scene.") + format);
        WriteFile(file, EncodeWithQt(scene, format, 95));
        const LoadedPicture loaded = LoadPictureFile(file);
        ASSERT_EQ(loaded.error, QString());
        ASSERT_EQ(loaded.image.size(), QSize(40, 30));
        // Every format comes back as premultiplied ARGB32, and opaque sources stay opaque.
        EXPECT_EQ(loaded.image.qimage().format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(loaded.image.isOpaque());
        // Lossy formats are allowed to drift by up to 8 levels of red.
        EXPECT_NEAR(qRed(PixelAt(loaded.image, 30, 20)), qRed(scene.pixel(30, 20)), 8);
    }
    // Qt writes no GIF: a one-pixel red GIF by hand.
    WriteFile(dir.filePath("red.gif"), Hex("474946383961" "01000100" "800000" "FF0000" "000000"
                                           "2C0000000001000100" "00" "02024401" "00" "3B"));
    const LoadedPicture gif = LoadPictureFile(dir.filePath("red.gif"));
    ASSERT_EQ(gif.error, QString());
    ASSERT_EQ(gif.image.size(), QSize(1, 1));
    // The one GIF pixel must read as opaque pure red.
    EXPECT_EQ(PixelAt(gif.image, 0, 0), 0xFFFF0000u);

    // A transparent PNG keeps its alpha, premultiplied.
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(0x80FF0000u);
    WriteFile(dir.filePath("clear.png"), EncodeWithQt(clear, "png"));
    const LoadedPicture loaded = LoadPictureFile(dir.filePath("clear.png"));
    ASSERT_FALSE(loaded.image.isNull());
    // 0x80FF0000 premultiplied: red 0xFF × 0x80 / 0xFF = 0x80, giving 0x80800000.
    EXPECT_EQ(PixelAt(loaded.image, 3, 3), 0x80800000u);
}

// A camera's portrait photograph is stored lying on its side with an Exif
// orientation of 6 ("turn clockwise to show"): it opens standing up.
TEST(LoadPictureFile, AppliesTheExifOrientation)
{
    QImage sideways(32, 16, QImage::Format_RGB32);
    sideways.fill(0xFF0000FFu);                                  // blue right half
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            sideways.setPixel(x, y, 0xFFFF0000u);               // red left half
    const QByteArray jpeg = EncodeWithQt(sideways, "jpeg", 95);
    // The Exif segment is spliced in right after the encoder's APP0.
    const int app0 = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    // Exif, big-endian, one entry: Orientation (0x0112), SHORT, 1, value 6.
    const QByteArray exif = Hex("FFE10022"
                                "457869660000" "4D4D002A00000008" "0001" "011200030000000100060000" "00000000");
    const QByteArray oriented = jpeg.left(app0) + exif + jpeg.mid(app0);

    QTemporaryDir dir;
    WriteFile(dir.filePath("portrait.jpg"), oriented);
    const LoadedPicture loaded = LoadPictureFile(dir.filePath("portrait.jpg"));
    ASSERT_EQ(loaded.error, QString());
    // 32 × 16 turned a quarter turn becomes 16 × 32; the red left half becomes the top and the
    // blue right half the bottom.
    ASSERT_EQ(loaded.image.size(), QSize(16, 32));
    const quint32 top = PixelAt(loaded.image, 8, 4), bottom = PixelAt(loaded.image, 8, 27);
    EXPECT_GT(qRed(top), 200);
    EXPECT_LT(qBlue(top), 60);
    EXPECT_GT(qBlue(bottom), 200);
    EXPECT_LT(qRed(bottom), 60);
}

TEST(LoadPictureFile, ConvertsAnEmbeddedProfileToSrgb)
{
    QImage srgb(8, 8, QImage::Format_RGB32);
    srgb.fill(qRgb(200, 100, 50));
    srgb.setColorSpace(QColorSpace::SRgb);
    const QImage wide = srgb.convertedToColorSpace(QColorSpace::ProPhotoRgb);
    const QRgb stored = wide.pixel(0, 0);
    // Guards the test: if ProPhoto storage barely changed the values, matching them later would
    // prove nothing.
    ASSERT_GT(std::abs(qRed(stored) - 200) + std::abs(qGreen(stored) - 100) + std::abs(qBlue(stored) - 50), 30)
        << "the profile would not make a visible difference";

    QTemporaryDir dir;
    WriteFile(dir.filePath("wide.png"), EncodeWithQt(wide, "png"));
    const LoadedPicture loaded = LoadPictureFile(dir.filePath("wide.png"));
    ASSERT_FALSE(loaded.image.isNull());
    const quint32 c = PixelAt(loaded.image, 4, 4);
    // After conversion back to sRGB the colour must return to (200, 100, 50) within 2 levels.
    EXPECT_NEAR(qRed(c), 200, 2);
    EXPECT_NEAR(qGreen(c), 100, 2);
    EXPECT_NEAR(qBlue(c), 50, 2);
}

TEST(LoadPictureFile, RefusesDamagedMissingAndHugeFiles)
{
    QTemporaryDir dir;
    const QByteArray jpeg = EncodeWithQt(MakeScene(64, 64).qimage(), "jpeg");
    // A PNG that announces its size, with no pixel data.
    auto ihdr = [](quint32 w, quint32 h) {
        QByteArray chunk = Hex("49484452");
        for (quint32 v : {w, h})
            for (int s : {24, 16, 8, 0})
                chunk += char((v >> s) & 0xFF);
        chunk += Hex("0806000000");
        const quint32 crc = Crc32(chunk.constData(), chunk.size());
        QByteArray out = Hex("0000000D") + chunk;
        for (int s : {24, 16, 8, 0})
            out += char((crc >> s) & 0xFF);
        return Hex("89504E470D0A1A0A") + out + Hex("0000000049444154" "35AF061E") + Hex("0000000049454E44AE426082");
    };
    // The JPEG with its frame header claiming 60000 × 60000 pixels.
    QByteArray hugeJpeg = jpeg;
    const qsizetype sof = hugeJpeg.indexOf(Hex("FFC0"));
    ASSERT_GT(sof, 0);
    // Offset +5 skips the marker, the length and the precision byte to reach the frame's height
    // and width.
    hugeJpeg.replace(sof + 5, 4, Hex("EA60EA60"));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;  // empty: the file may open (partly) but must not crash
    };
    // "*" means any error with no picture; a "Failed" message must be exactly the prefix plus the
    // path; an empty message would accept either a picture or an error, but not both or neither.
    const std::vector<Case> cases = {
        {"garbage.jpg", QByteArray("this is not a picture at all"), "Failed to load image: "},
        {"empty.png", QByteArray(), "Failed to load image: "},
        {"header-only.png", ihdr(64, 64), "Failed to load image: "},
        {"huge.png", ihdr(20000, 20000), "Error loading image: the picture is 20000 × 20000 pixels"},
        {"huge.jpg", hugeJpeg, "Error loading image: the picture is 60000 × 60000 pixels"},
        {"wide.png", ihdr(2000000, 100), "*"},
        {"cut.jpg", jpeg.left(jpeg.size() / 2), "Error loading image: the file is damaged"},
        {"scrambled.jpg", jpeg.left(200) + QByteArray(jpeg.size() - 200, '\x5A'), "Error loading image: the file is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        WriteFile(file, c.bytes);
        const LoadedPicture loaded = LoadPictureFile(file);
        if (*c.message == '*') {
            EXPECT_TRUE(loaded.image.isNull());
            EXPECT_FALSE(loaded.error.isEmpty());
        } else if (*c.message) {
            EXPECT_TRUE(loaded.image.isNull());
            EXPECT_TRUE(loaded.error.startsWith(QString::fromUtf8(c.message))) << loaded.error.toStdString();
            if (QByteArray(c.message).startsWith("Failed")) {
                EXPECT_EQ(loaded.error, "Failed to load image: " + file);
            }
        } else {
            EXPECT_NE(loaded.image.isNull(), loaded.error.isEmpty());
        }
    }
    const LoadedPicture missing = LoadPictureFile(dir.filePath("missing.jpg"));
    EXPECT_TRUE(missing.image.isNull());
    EXPECT_TRUE(missing.error.startsWith("Error loading image: "));
}

namespace {

//! A GIF of the picture's grey levels, interlaced or not, LZW-coded without
//! compression (a clear code every 254 codes keeps the codes 9 bits wide).
QByteArray EncodeGif(const QImage& picture, bool interlaced)
{
    const int w = picture.width(), h = picture.height();
    // The global table holds 256 greys, each entry three equal bytes, so a pixel's code is simply
    // its grey level.
    QByteArray out("GIF89a");
    auto le16 = [&](int v) { out += char(v & 0xFF); out += char(v >> 8); };
    le16(w);
    le16(h);
    out += char(0xF7);  // a global table of 256 greys
    out += '\0';
    out += '\0';
    for (int i = 0; i < 256; ++i)
        out += QByteArray(3, char(i));
    out += ',';
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    // 0x40 marks the frame interlaced; the 8 that follows is the LZW minimum code size, which
    // makes 256 the clear code and 257 the end code.
    out += char(interlaced ? 0x40 : 0x00);
    out += char(8);
    std::vector<int> rows;
    if (interlaced) {
        // Interlaced passes store rows 0, 8, 16, …, then 4, 12, …, then 2, 6, …, then 1, 3, 5, ….
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < h; y += step)
                rows.push_back(y);
    } else {
        for (int y = 0; y < h; ++y)
            rows.push_back(y);
    }
    QByteArray bits;
    quint32 acc = 0;
    int count = 0, sinceClear = 0;
    // Packs 9-bit codes least significant bit first, emitting each byte as soon as 8 bits are
    // ready.
    auto put = [&](int code) {
        acc |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            bits += char(acc & 0xFF);
            acc >>= 8;
            count -= 8;
        }
    };
    put(256);
    for (int y : rows)
        for (int x = 0; x < w; ++x) {
            // A clear code is emitted before every 254th pixel code, so the decoder's table never
            // grows enough to widen the codes.
            if (++sinceClear == 254) {
                put(256);
                sinceClear = 0;
            }
            put(qGray(picture.pixel(x, y)));
        }
    put(257);
    // Leftover bits fill a final byte padded with zeros.
    if (count > 0)
        bits += char(acc & 0xFF);
    // Data goes out in sub-blocks of at most 255 bytes, each preceded by its size; a zero-size
    // block and the trailer end the file.
    for (qsizetype pos = 0; pos < bits.size(); pos += 255) {
        const QByteArray block = bits.mid(pos, 255);
        out += char(block.size());
        out += block;
    }
    out += '\0';
    out += ';';
    return out;
}

QImage GreyRamp(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For example x = 95, y = 63 gives (475 + 189) % 256 = 152.
            const int g = (x * 5 + y * 3) % 256;
            img.setPixel(x, y, qRgb(g, g, g));
        }
    return img;
}

} // namespace

// A file cut short, or one whose header promises far more pixels than it
// holds, never opens as a picture with made-up parts: it is reported damaged,
// cheaply, before its pixels are decoded. Files are recognised by their
// contents, whatever their names.
TEST(ReadPictureFile, CutFilesAreDamagedAndFormatsAreKnownByContent)
{
    QTemporaryDir dir;
    const QImage ramp = GreyRamp(96, 64);
    const QByteArray gif = EncodeGif(ramp, true);
    // A BMP header announcing 11000 × 11000 pixels of 24 bits and holding 100 bytes.
    QByteArray bomb = Hex("424D" "9A000000" "00000000" "36000000" "28000000" "F82A0000" "F82A0000" "0100" "1800"
                          "00000000" "00000000" "130B0000" "130B0000" "00000000" "00000000");
    // The header claims 11000 × 11000 × 3 = 363,000,000 bytes of pixels, yet the file holds 54
    // header bytes plus 100, 154 in all.
    bomb += QByteArray(100, '\0');
    ASSERT_EQ(bomb.size(), 154);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;  // empty: opens as a 96 × 64 picture
    };
    // Names and contents disagree on purpose: content decides the format. Trailing bytes after a
    // complete JPEG still open, while any cut, even just the end marker, counts as damage.
    const std::vector<Case> cases = {
        {"whole.gif", gif, ""},
        {"whole.bmp", EncodeWithQt(ramp, "bmp"), ""},
        {"png-named.jpg", EncodeWithQt(ramp, "png"), ""},
        {"jpeg-named.png", EncodeWithQt(ramp, "jpeg"), ""},
        {"with-trailing-bytes.jpg", EncodeWithQt(ramp, "jpeg") + "camera maker's extra", ""},
        {"cut.jpg", EncodeWithQt(ramp, "jpeg").chopped(EncodeWithQt(ramp, "jpeg").size() / 2), "the file is damaged"},
        {"no-end-marker.jpg", EncodeWithQt(ramp, "jpeg").chopped(2), "the file is damaged"},
        {"cut.png", EncodeWithQt(ramp, "png").chopped(40), "the file is damaged"},
        {"cut-interlaced.gif", gif.left(gif.size() / 2), "the file is damaged"},
        {"cut.bmp", EncodeWithQt(ramp, "bmp").chopped(500), "the file is damaged"},
        {"bomb.bmp", bomb, "the file is damaged"},
        {"cut.webp", EncodeWithQt(ramp, "webp").chopped(30), "the file is damaged"},
        {"cut.tiff", EncodeWithQt(ramp, "tiff").left(EncodeWithQt(ramp, "tiff").size() / 2), "the file is damaged"},
        {"random.jpg", Hex("3A1F00D2C4B5E6F708192A3B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5D6E7F80"), "not a picture"},
        {"wbmp-like.jpg", QByteArray(2, '\0') + Hex("1010") + QByteArray(32, '\x55'), "not a picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        WriteFile(file, c.bytes);
        const Result<DecodedPicture> read = ReadPictureFile(file);
        if (*c.error == '\0') {
            ASSERT_TRUE(read.ok()) << read.error().toStdString();
            EXPECT_EQ(read->image.size(), QSize(96, 64));
        } else {
            EXPECT_FALSE(read.ok());
            EXPECT_TRUE(read.error().startsWith(QLatin1String(c.error))) << read.error().toStdString();
        }
    }
    // The interlaced GIF decodes to the very pixels it was made from.
    const Result<DecodedPicture> whole = ReadPictureFile(dir.filePath("whole.gif"));
    ASSERT_TRUE(whole.ok());
    for (auto [x, y] : {std::pair{0, 0}, {95, 63}, {40, 7}, {13, 50}})
        EXPECT_EQ(PixelAt(whole->image, x, y) & 0xFFu, quint32(qGray(ramp.pixel(x, y))));

    // The window's wording: damage is an error loading the file, not a
    // file it cannot decode.
    EXPECT_TRUE(LoadPictureFile(dir.filePath("cut.png")).error.startsWith("Error loading image: the file is damaged"));
    // Bytes recognised as no format at all give the "Failed to load" wording with the path.
    EXPECT_EQ(LoadPictureFile(dir.filePath("random.jpg")).error, "Failed to load image: " + dir.filePath("random.jpg"));
}

// The camera's record goes from the photograph into every JPEG, PNG and WebP
// written from it, upright and at 300 dpi; pictures without one are written
// exactly as before.
TEST(WritePictureFile, KeepsTheCameraRecord)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.jpg");
    {
        QImage lying = GreyRamp(64, 32);
        WriteFile(source, EncodeWithQt(lying, "jpeg"));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        data["Exif.Image.Make"] = "Velumbra Test Camera";
        data["Exif.Image.Orientation"] = uint16_t(6);
        data["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
        data["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        image->writeMetadata();
    }
    const Result<DecodedPicture> read = ReadPictureFile(source);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    // Orientation 6 turns the stored 64 × 32 into 32 × 64.
    EXPECT_EQ(read->image.size(), QSize(32, 64));  // turned upright
    ASSERT_FALSE(read->exif.isEmpty());
    // The record is the same whether it is taken alone or through either loader.
    EXPECT_EQ(CameraRecordOfFile(source), read->exif);
    EXPECT_EQ(LoadPictureFile(source).exif, read->exif);

    for (const char* name : {"out.jpg", "out.jpeg", "out.png", "out.webp"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(name);
        const Status written = WritePictureFile(read->image, file, read->exif);
        ASSERT_TRUE(written.ok()) << written.error().toStdString();
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        auto text = [&](const char* key) {
            const auto it = data.findKey(Exiv2::ExifKey(key));
            return it == data.end() ? std::string("<none>") : it->toString();
        };
        EXPECT_EQ(text("Exif.Image.Make"), "Velumbra Test Camera");
        EXPECT_EQ(text("Exif.Photo.DateTimeOriginal"), "2024:05:01 10:20:30");
        EXPECT_EQ(text("Exif.Photo.ExposureTime"), "1/250");
        // The pixels are already upright, so the written orientation becomes 1 and a reader does
        // not turn the picture a second time.
        EXPECT_EQ(text("Exif.Image.Orientation"), "1");
        EXPECT_EQ(text("Exif.Image.XResolution"), "300/1");
        EXPECT_EQ(text("Exif.Image.ResolutionUnit"), "2");
        // Read back, the picture stands as written.
        const Result<DecodedPicture> back = ReadPictureFile(file);
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        // Reading the written file back must not turn it again.
        EXPECT_EQ(back->image.size(), QSize(32, 64));
    }

    // No record: the same bytes as a picture written without one.
    const Image plain = MakeScene(16, 16);
    for (const char* name : {"a.jpg", "a.png", "a.webp"}) {
        SCOPED_TRACE(name);
        // An empty record must change nothing: the bytes equal WriteImageFile's output.
        ASSERT_TRUE(WritePictureFile(plain, dir.filePath(QString("with-") + name), QByteArray()).ok());
        ASSERT_EQ(WriteImageFile(plain, dir.filePath(QString("without-") + name)), QString());
        EXPECT_EQ(ReadFile(dir.filePath(QString("with-") + name)), ReadFile(dir.filePath(QString("without-") + name)));
    }
    const Result<DecodedPicture> noRecord = ReadPictureFile(dir.filePath("with-a.png"));
    ASSERT_TRUE(noRecord.ok());
    EXPECT_TRUE(noRecord->exif.isEmpty());
}

TEST(WritePictureFile, FormatLimitsAreExplained)
{
    QTemporaryDir dir;
    // A WebP picture is at most 16383 pixels wide, so 16384 is refused with the limit named and no
    // file written.
    const Status wide = WritePictureFile(Image::FromQImage(QImage(16384, 2, QImage::Format_ARGB32_Premultiplied)),
                                         dir.filePath("wide.webp"));
    EXPECT_FALSE(wide.ok());
    EXPECT_TRUE(wide.error().contains("16383")) << wide.error().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("wide.webp")));
}

// Qt refuses pictures above 128 MB by default (about 32 megapixels); camera
// photographs of up to 100 megapixels and more must open.
TEST(LoadPictureFile, OpensAHundredMegapixelPhotograph)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("big.jpg");
    {
        // 10240 × 10240 is about 105 million pixels, about 400 MB as RGB32, well above Qt's
        // default limit; the scope frees it before loading.
        QImage big(10240, 10240, QImage::Format_RGB32);
        ASSERT_FALSE(big.isNull());
        big.fill(qRgb(90, 120, 150));
        WriteFile(file, EncodeWithQt(big, "jpeg", 50));
    }
    const LoadedPicture loaded = LoadPictureFile(file);
    ASSERT_EQ(loaded.error, QString());
    EXPECT_EQ(loaded.image.size(), QSize(10240, 10240));
}

// ---------------------------------------------------------------------------
// Dropping and the clipboard

TEST(DroppedFiles, ExtensionsAreComparedInLowerCase)
{
    // .tiff is accepted but .tif and .webp are not; only the extension of the final name counts,
    // in any case.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"a.jpg", true},   {"a.jpeg", true},  {"a.png", true},   {"a.bmp", true},  {"a.gif", true},
        {"a.tiff", true},  {"A.PNG", true},   {"b.JpEg", true},  {"a.tif", false}, {"a.webp", false},
        {"a", false},      {"a.jpg.txt", false}, {"dir.png/a", false}, {"/x/y.z/photo.GIF", true},
    };
    for (const auto& [name, accepted] : cases)
        EXPECT_EQ(IsAcceptedDropExtension(name), accepted) << name;

    QTemporaryDir dir;
    for (const char* n : {"one.webp", "two.PNG", "three.jpg"})
        WriteFile(dir.filePath(n), "x");
    const QStringList dropped = {dir.filePath("missing.jpg"), dir.filePath("one.webp"), dir.filePath("two.PNG"),
                                 dir.filePath("three.jpg")};
    // Missing files and unaccepted extensions are skipped; the first existing accepted file wins.
    EXPECT_EQ(FirstAcceptedDroppedFile(dropped), dir.filePath("two.PNG"));
    // With no acceptable file the result is an empty name.
    EXPECT_EQ(FirstAcceptedDroppedFile({dir.filePath("one.webp")}), QString());
}

TEST(Clipboard, PicturesGoOutAndComeBackUnchanged)
{
    QImage translucent(12, 10, QImage::Format_ARGB32);
    translucent.fill(0x8040A0F0u);
    translucent.setPixel(3, 4, 0xFFFF0000u);
    const Image picture = Image::FromQImage(translucent);

    const QImage bitmap = ImageToClipboardBitmap(picture);
    ASSERT_EQ(bitmap.size(), QSize(12, 10));
    EXPECT_EQ(bitmap.pixel(3, 4), 0xFFFF0000u);
    EXPECT_EQ(bitmap.pixel(0, 0), PixelAt(picture, 0, 0));
    EXPECT_TRUE(ImageToClipboardBitmap(Image()).isNull());
    // A null picture gives a null bitmap and no mime data.
    EXPECT_EQ(MakeImageMimeData(Image()), nullptr);

    // The caller owns the returned mime data; unique_ptr deletes it.
    std::unique_ptr<QMimeData> data(MakeImageMimeData(picture));
    ASSERT_TRUE(MimeDataHasImage(data.get()));
    const PastedImages pasted = PastedImagesFromMimeData(data.get());
    ASSERT_EQ(pasted.source.size(), QSize(12, 10));
    ASSERT_EQ(pasted.display.size(), QSize(12, 10));
    // Source and display are separate objects holding the same pixels.
    EXPECT_FALSE(pasted.source.sameObject(pasted.display));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            ASSERT_EQ(PixelAt(pasted.source, x, y), PixelAt(picture, x, y));
            ASSERT_EQ(PixelAt(pasted.display, x, y), PixelAt(picture, x, y));
        }

    QMimeData text;
    text.setText("no picture here");
    EXPECT_FALSE(MimeDataHasImage(&text));
    // Text alone yields no picture, and null mime data gives a null image.
    EXPECT_TRUE(PastedImagesFromMimeData(&text).source.isNull());
    EXPECT_TRUE(ImageFromMimeData(nullptr).isNull());
}

// ---------------------------------------------------------------------------
// Quarter turns

TEST(RotateDocument, TurnsBothImagesAndComesBackAfterFourTurns)
{
    const Image scene = MakeScene(64, 48);
    Image display = scene, source = velumbra::test::MakeRamp(64, 48);
    const Image ramp = source;

    // Clockwise, a pixel at (x, y) goes to (h − 1 − y, x); with h = 48, (0, 0) → (47, 0), (0, 47)
    // → (0, 0) and (5, 0) → (47, 5).
    ASSERT_TRUE(RotateDocumentImages(display, source, true));
    EXPECT_EQ(display.size(), QSize(48, 64));
    EXPECT_EQ(source.size(), QSize(48, 64));
    // Clockwise: the top-left pixel goes to the top-right corner.
    EXPECT_EQ(PixelAt(display, 47, 0), PixelAt(scene, 0, 0));
    EXPECT_EQ(PixelAt(display, 0, 0), PixelAt(scene, 0, 47));
    EXPECT_EQ(PixelAt(source, 47, 5), PixelAt(ramp, 5, 0));

    // Right then left is no turn; four turns the same way are no turn either.
    Image d = display, s = source;
    // The copies turn back left, while display and source turn right three more times, four in
    // all.
    ASSERT_TRUE(RotateDocumentImages(d, s, false));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(RotateDocumentImages(display, source, true));
    for (const Image* img : {&d, &display}) {
        ASSERT_EQ(img->size(), scene.size());
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(PixelAt(*img, x, y), PixelAt(scene, x, y)) << x << "," << y;
    }
    ASSERT_EQ(source.size(), ramp.size());
    EXPECT_EQ(PixelAt(source, 10, 10), PixelAt(ramp, 10, 10));

    // Nothing happens unless both images exist.
    Image none, kept = scene;
    // With one image null, nothing turns, false comes back and the other image keeps the same
    // object.
    EXPECT_FALSE(RotateDocumentImages(kept, none, true));
    EXPECT_TRUE(kept.sameObject(scene));
    EXPECT_TRUE(none.isNull());
}

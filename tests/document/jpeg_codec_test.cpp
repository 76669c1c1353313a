// JPEG straight through libjpeg-turbo against the toolkit's plugin, which the
// program used before and still uses for what the direct path leaves alone:
// every kind of file opens to the same pixels, the same messages and the same
// camera record, and saved files are the same bytes.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include <exiv2/exiv2.hpp>

extern "C" {
#include <jpeglib.h>
}

#include "document/image_files.h"
#include "document/jpeg_codec.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeScene;
using velumbra::test::PixelAt;
using velumbra::test::SamePixels;

namespace {

void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

//! The picture written by the toolkit's own JPEG writer at `quality`.
QByteArray EncodeWithToolkit(const QImage& img, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(img));
    return bytes;
}

//! Runs `f` with JPEG going through the toolkit's plugin, as before.
template <typename F>
auto ViaToolkit(F f)
{
    qputenv("VELUMBRA_JPEG_VIA_QT", "1");
    auto result = f();
    qunsetenv("VELUMBRA_JPEG_VIA_QT");
    return result;
}

//! The kinds of JPEG files cameras, editors and converters write.
struct Kind {
    const char* name;
    int h = 2, v = 2;  // luma sampling factors: 2 × 2 is 4:2:0, 1 × 1 is 4:4:4
    bool grey = false;
    bool progressive = false;
    bool arithmetic = false;
    bool rgb = false;   // stored as RGB, without the YCbCr transform
    bool cmyk = false;  // Adobe's inverted CMYK, as Photoshop writes it
    int restart = 0;    // restart marker every so many rows of blocks
    int dpiX = 0, dpiY = 0;  // JFIF density in dots per inch; 0: none recorded
};

//! Encodes the picture with libjpeg as `kind` says (independently of the code
//! under test: the library's own calls, written out here).
QByteArray EncodeKind(const QImage& picture, const Kind& kind, int quality = 90)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);  // a fixture the library refuses ends the test program
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = kind.cmyk ? 4 : 3;
    info.in_color_space = kind.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind.grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    else if (kind.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    else if (kind.cmyk)
        jpeg_set_colorspace(&info, JCS_YCCK);
    if (!kind.grey) {
        info.comp_info[0].h_samp_factor = kind.h;
        info.comp_info[0].v_samp_factor = kind.v;
    }
    if (kind.dpiX > 0) {
        info.density_unit = 1;
        info.X_density = UINT16(kind.dpiX);
        info.Y_density = UINT16(kind.dpiY);
    }
    info.arith_code = kind.arithmetic;
    info.restart_in_rows = kind.restart;
    if (kind.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uchar> row(size_t(rgb.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const uchar* in = rgb.constScanLine(int(info.next_scanline));
        if (kind.cmyk) {
            for (int x = 0; x < rgb.width(); ++x) {  // inverted: 255 is no ink
                const int r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
                const int k = std::max({r, g, b});
                row[4 * x] = uchar(k ? 255 * r / k : 0);
                row[4 * x + 1] = uchar(k ? 255 * g / k : 0);
                row[4 * x + 2] = uchar(k ? 255 * b / k : 0);
                row[4 * x + 3] = uchar(k);
            }
        } else {
            std::copy(in, in + 3 * rgb.width(), row.begin());
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

//! `jpeg` with an Exif segment holding one Orientation entry, after its JFIF header.
QByteArray WithOrientation(const QByteArray& jpeg, int orientation, bool littleEndian)
{
    const QByteArray exif = littleEndian
        ? QByteArray::fromHex("FFE10022" "457869660000" "49492A0008000000" "0100" "120103000100000000000000"
                              "00000000")
        : QByteArray::fromHex("FFE10022" "457869660000" "4D4D002A00000008" "0001" "011200030000000100000000"
                              "00000000");
    QByteArray segment = exif;
    segment[littleEndian ? 28 : 29] = char(orientation);
    const int app0 = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(app0) + segment + jpeg.mid(app0);
}

int LargestDifference(const Image& a, const Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const quint32 p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            for (int shift : {0, 8, 16, 24})
                largest = std::max(largest, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return largest;
}

//! Reads the file both ways and expects the same outcome: the same message,
//! or the same size, pixels (within `tolerance` levels), texts and record.
void ExpectSameAsToolkit(const QString& file, int tolerance = 0)
{
    const Result<DecodedPicture> direct = ReadPictureFile(file);
    const Result<DecodedPicture> toolkit = ViaToolkit([&] { return ReadPictureFile(file); });
    ASSERT_EQ(direct.ok(), toolkit.ok()) << direct.error().toStdString() << " / " << toolkit.error().toStdString();
    if (!direct.ok()) {
        EXPECT_EQ(direct.error(), toolkit.error());
        return;
    }
    ASSERT_EQ(direct->image.size(), toolkit->image.size());
    EXPECT_EQ(direct->image.qimage().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_LE(LargestDifference(direct->image, toolkit->image), tolerance);
    EXPECT_EQ(direct->exif, toolkit->exif);
    const QImage& d = direct->image.qimage();
    const QImage& t = toolkit->image.qimage();
    EXPECT_EQ(d.dotsPerMeterX(), t.dotsPerMeterX());
    EXPECT_EQ(d.dotsPerMeterY(), t.dotsPerMeterY());
    EXPECT_EQ(d.textKeys(), t.textKeys());
    for (const QString& key : d.textKeys())
        EXPECT_EQ(d.text(key), t.text(key));
}

} // namespace

// The direct decoder uses the plugin's settings (accurate integer DCT, smooth
// chroma upsampling) in the same library, so the pixels agree exactly; files
// it leaves to the plugin (CMYK) agree trivially and are listed to show that
// they still open.
TEST(JpegCodec, DecodesEveryKindAsTheToolkitDoes)
{
    const QImage scene = MakeScene(61, 43).qimage();  // odd sizes: partial blocks at the edges
    const Kind kinds[] = {
        {.name = "baseline 4:2:0"},
        {.name = "baseline 4:4:4", .h = 1, .v = 1},
        {.name = "baseline 4:2:2", .h = 2, .v = 1},
        {.name = "baseline 4:4:0", .h = 1, .v = 2},
        {.name = "greyscale", .grey = true},
        {.name = "progressive 4:2:0", .progressive = true},
        {.name = "progressive 4:4:4", .h = 1, .v = 1, .progressive = true},
        {.name = "progressive greyscale", .grey = true, .progressive = true},
        {.name = "arithmetic", .arithmetic = true},
        {.name = "progressive arithmetic", .progressive = true, .arithmetic = true},
        {.name = "RGB without transform", .h = 1, .v = 1, .rgb = true},
        {.name = "CMYK", .cmyk = true},
        {.name = "restart markers", .restart = 1},
    };
    QTemporaryDir dir;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString file = dir.filePath("kind.jpg");
        WriteFile(file, EncodeKind(scene, kind));
        ExpectSameAsToolkit(file);
        const Result<DecodedPicture> read = ReadPictureFile(file);
        ASSERT_TRUE(read.ok()) << read.error().toStdString();
        EXPECT_TRUE(read->image.isOpaque());
        const QRgb expected = scene.pixel(40, 30);
        EXPECT_NEAR(qGreen(PixelAt(read->image, 40, 30)), kind.grey ? qGray(expected) : qGreen(expected), 12);
    }
}

// Every Exif orientation, in both byte orders, on a picture whose size is not
// a multiple of the blocks and whose density differs across and down: the
// same upright picture as the toolkit's.
TEST(JpegCodec, AppliesEveryOrientationAsTheToolkitDoes)
{
    const QByteArray jpeg =
        EncodeKind(MakeScene(37, 22).qimage(), Kind{.name = "baseline 4:2:0", .dpiX = 300, .dpiY = 150});
    QTemporaryDir dir;
    for (bool little : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (little ? " II" : " MM"));
            const QString file = dir.filePath("oriented.jpg");
            WriteFile(file, WithOrientation(jpeg, orientation, little));
            ExpectSameAsToolkit(file);
            const Result<DecodedPicture> read = ReadPictureFile(file);
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read->image.size(), orientation >= 5 ? QSize(22, 37) : QSize(37, 22));
        }
    // Entries the toolkit does not trust leave the picture as stored.
    const QByteArray wrongType = QByteArray::fromHex("FFE10022" "457869660000" "4D4D002A00000008" "0001"
                                                     "011200040000000100000006" "00000000");
    const QByteArray outOfRange = QByteArray::fromHex("FFE10022" "457869660000" "4D4D002A00000008" "0001"
                                                      "011200030000000100090000" "00000000");
    for (const QByteArray& segment : {wrongType, outOfRange}) {
        const int app0 = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
        const QString file = dir.filePath("untrusted.jpg");
        WriteFile(file, jpeg.left(app0) + segment + jpeg.mid(app0));
        ExpectSameAsToolkit(file);
        EXPECT_EQ(ReadPictureFile(file)->image.size(), QSize(37, 22));
    }
}

// A wide-gamut profile is converted to sRGB as before; an sRGB profile, or
// one that cannot be read, changes nothing. Comments come along as texts.
TEST(JpegCodec, ProfilesAndCommentsAsTheToolkitDoes)
{
    QImage srgb(24, 16, QImage::Format_RGB32);
    srgb.fill(qRgb(200, 100, 50));
    srgb.setColorSpace(QColorSpace::SRgb);
    QTemporaryDir dir;
    auto encode = [](const QImage& img) { return EncodeWithToolkit(img, 95); };
    const QString wide = dir.filePath("wide.jpg");
    WriteFile(wide, encode(srgb.convertedToColorSpace(QColorSpace::ProPhotoRgb)));
    ExpectSameAsToolkit(wide);
    const quint32 c = PixelAt(ReadPictureFile(wide)->image, 12, 8);
    EXPECT_NEAR(qRed(c), 200, 3);
    EXPECT_NEAR(qGreen(c), 100, 3);
    EXPECT_NEAR(qBlue(c), 50, 3);

    const QString tagged = dir.filePath("srgb.jpg");
    WriteFile(tagged, encode(srgb));
    ExpectSameAsToolkit(tagged);

    // A profile segment of nonsense: the toolkit ignores it, and so does the direct path.
    const QByteArray plain = encode(MakeScene(20, 20).qimage());
    QByteArray nonsense("ICC_PROFILE\0\x01\x01", 14);
    nonsense += QByteArray(300, '\x11');
    const int app0 = 4 + ((uchar(plain[4]) << 8) | uchar(plain[5]));
    const int length = int(nonsense.size()) + 2;
    const QByteArray app2 = QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) + nonsense;
    const QString broken = dir.filePath("broken-profile.jpg");
    WriteFile(broken, plain.left(app0) + app2 + plain.mid(app0));
    ExpectSameAsToolkit(broken);
    EXPECT_TRUE(ReadPictureFile(broken).ok());

    QImage commented = MakeScene(20, 20).qimage();
    commented.setText("Author", "Someone");
    commented.setText("Description", "A test picture");
    const QString withText = dir.filePath("text.jpg");
    WriteFile(withText, encode(commented));
    ExpectSameAsToolkit(withText);
    EXPECT_EQ(ReadPictureFile(withText)->image.qimage().text("Author"), "Someone");
}

// Damaged files fail with the same message as before, harmless oddities open
// the same picture, and the size limit is checked from the header.
TEST(JpegCodec, DamagedFilesAreJudgedAsBefore)
{
    const QByteArray jpeg = EncodeKind(MakeScene(64, 48).qimage(), Kind{.name = "baseline 4:2:0"});
    const QByteArray progressive = EncodeKind(MakeScene(64, 48).qimage(), Kind{.name = "progressive", .progressive = true});
    const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("FFDA"));
    const qsizetype sof = jpeg.indexOf(QByteArray::fromHex("FFC0"));
    ASSERT_GT(scan, 0);
    ASSERT_GT(sof, 0);
    QByteArray hugeHeader = jpeg;
    hugeHeader.replace(sof + 5, 4, QByteArray::fromHex("EA60EA60"));
    QByteArray badHuffman = jpeg;  // entropy-coded data overwritten with codes no table holds
    for (qsizetype i = scan + 20; i < scan + 60; ++i)
        badHuffman[i] = char(0xFE);
    QByteArray badTable = jpeg;  // the quantisation table's length made impossible
    const qsizetype dqt = jpeg.indexOf(QByteArray::fromHex("FFDB"));
    badTable[dqt + 2] = char(0x00);
    badTable[dqt + 3] = char(0x05);
    const struct {
        const char* name;
        QByteArray bytes;
        bool opens;
    } cases[] = {
        {"intact", jpeg, true},
        {"cut in the scan", jpeg.left(jpeg.size() * 2 / 3), false},
        {"cut progressive", progressive.left(progressive.size() * 2 / 3), false},
        {"bad Huffman codes", badHuffman, false},
        {"bad table", badTable, false},
        {"header only", jpeg.left(scan) + QByteArray::fromHex("FFD9"), false},
        {"huge frame", hugeHeader, false},
        {"stray bytes before the end", jpeg.left(jpeg.size() - 2) + QByteArray("junk") + jpeg.right(2), true},
        {"data after the end", jpeg + QByteArray(100, 'x'), true},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath("case.jpg");
        WriteFile(file, c.bytes);
        ExpectSameAsToolkit(file);
        const Result<DecodedPicture> read = ReadPictureFile(file);
        EXPECT_EQ(read.ok(), c.opens) << read.error().toStdString();
    }
    WriteFile(dir.filePath("huge.jpg"), hugeHeader);
    EXPECT_TRUE(ReadPictureFile(dir.filePath("huge.jpg")).error().startsWith("the picture is 60000 × 60000 pixels"));
    WriteFile(dir.filePath("bad.jpg"), badHuffman);
    EXPECT_TRUE(ReadPictureFile(dir.filePath("bad.jpg")).error().startsWith("the file is damaged: "))
        << ReadPictureFile(dir.filePath("bad.jpg")).error().toStdString();
}

// Saving writes the bytes the toolkit's writer wrote, with the 300-dpi JFIF
// density, the Exif segment or the camera record, and the picture's texts.
TEST(JpegCodec, SavesTheSameBytesAsTheToolkit)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("camera.jpg");
    WriteFile(source, WithOrientation(EncodeKind(MakeScene(90, 60).qimage(), Kind{.name = "camera"}), 6, false));
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "Velumbra Test Camera";
        image->writeMetadata();
    }
    const Result<DecodedPicture> photo = ReadPictureFile(source);
    ASSERT_TRUE(photo.ok());
    ASSERT_FALSE(photo->exif.isEmpty());

    QImage texted = MakeScene(33, 17).qimage();
    texted.setText("Title", "Evening");
    struct Case {
        const char* name;
        Image image;
        QByteArray exif;
    };
    const Case cases[] = {
        {"plain.jpg", MakeScene(123, 77), {}},
        {"record.jpg", photo->image, photo->exif},
        {"record.jpeg", photo->image, photo->exif},
        {"texts.jpg", Image::FromQImage(texted), {}},
        {"translucent.jpg", velumbra::test::MakeNoise(40, 30, 7, true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString direct = dir.filePath(QString("direct-") + c.name);
        const QString toolkit = dir.filePath(QString("toolkit-") + c.name);
        ASSERT_TRUE(WritePictureFile(c.image, direct, c.exif).ok());
        ASSERT_TRUE(ViaToolkit([&] { return WritePictureFile(c.image, toolkit, c.exif); }).ok());
        const QByteArray bytes = ReadFile(direct);
        EXPECT_EQ(bytes, ReadFile(toolkit));
        // JFIF density: units 1 (dots per inch), 300 × 300.
        ASSERT_GE(bytes.size(), 18);
        EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
        EXPECT_EQ(bytes.mid(13, 5).toHex(), "01012c012c");
        const Result<DecodedPicture> back = ReadPictureFile(direct);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->image.size(), c.image.size());
        if (!c.exif.isEmpty()) {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(direct).toStdString());
            image->readMetadata();
            EXPECT_EQ(image->exifData()["Exif.Image.Make"].toString(), "Velumbra Test Camera");
            EXPECT_EQ(image->exifData()["Exif.Image.XResolution"].toString(), "300/1");
        }
    }
}

// Noise at quality 100 takes more room than the encoder first sets aside, so
// its buffer grows on the way; a picture the format cannot hold gives nothing
// (the caller then lets the toolkit's writer report it), and leaks nothing.
TEST(JpegCodec, EncoderGrowsItsBufferAndGivesUpCleanly)
{
    const QImage noise = velumbra::test::MakeNoise(384, 256, 3, false).qimage();
    const QByteArray encoded = EncodeJpeg(noise, 100, 300);
    ASSERT_GT(encoded.size(), 1 << 16);  // past the first buffer, whatever its size
    QImage dense = noise;
    dense.setDotsPerMeterX(11811);
    dense.setDotsPerMeterY(11811);
    const QByteArray viaQt = EncodeWithToolkit(dense, 100);
    ASSERT_FALSE(viaQt.isEmpty());
    EXPECT_EQ(encoded, viaQt);

    EXPECT_TRUE(EncodeJpeg(QImage(65501, 1, QImage::Format_ARGB32_Premultiplied), 80, 300).isEmpty());
    EXPECT_TRUE(EncodeJpeg(QImage(8, 8, QImage::Format_RGB888), 80, 300).isEmpty());
}

TEST(JpegCodec, ExifOrientationIsReadLikeTheToolkit)
{
    const struct {
        const char* name;
        QByteArray app1;
        int orientation;
    } cases[] = {
        {"none", QByteArray(), 1},
        {"not Exif", QByteArray("http://ns.adobe.com/xap/1.0/\0", 29), 1},
        {"big-endian 8", QByteArray::fromHex("457869660000" "4D4D002A00000008" "0001" "011200030000000100080000"
                                             "00000000"), 8},
        {"little-endian 3", QByteArray::fromHex("457869660000" "49492A0008000000" "0100" "120103000100000003000000"
                                                "00000000"), 3},
        {"second directory", QByteArray::fromHex("457869660000" "4D4D002A00000008" "0001" "010F00020000000100000000"
                                                 "0000001A" "0001" "011200030000000100050000" "00000000"), 5},
        {"directory before the header", QByteArray::fromHex("457869660000" "4D4D002A00000002" "0001"), 1},
        {"directory past the end", QByteArray::fromHex("457869660000" "4D4D002A000000FF"), 1},
        {"cut entry", QByteArray::fromHex("457869660000" "4D4D002A00000008" "0001" "01120003"), 1},
        {"bad byte order", QByteArray::fromHex("457869660000" "4A4A002A00000008" "0001" "011200030000000100060000"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegExifOrientation(c.app1), c.orientation);
    }
}

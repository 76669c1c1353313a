// The brush and texture repository: custom brush sheets from PNG files and ZIP
// archives, the limits against hostile files, cutting sheets into tips, tip
// orientation and the sheet each brush effect gets.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <zip.h>

#include "effects/effect_table.h"
#include "effects/painting/brush_repository.h"
#include "engine/headless_host.h"
#include "engine/runner.h"
#include "support/fixtures.h"

using namespace velumbra;

namespace {

class BrushRepositoryTest : public ::testing::Test {
protected:
    // The repository's sheet, custom flag and brush count are reached through free functions and
    // outlive a single test, so both SetUp and TearDown reset them.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ResetRepositoryForTesting();
    }
    void TearDown() override { ResetRepositoryForTesting(); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    //! A w × h picture: opaque black rectangle r on transparent.
    static QImage Picture(int w, int h, QRect r = {})
    {
        // With the default null r, the whole picture is black; otherwise only r is black and the
        // rest stays fully transparent.
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.fillRect(r.isNull() ? img.rect() : r, Qt::black);
        return img;
    }
    static QByteArray PngBytes(const QImage& img)
    {
        // Encodes into memory so the same bytes can go to a loose file or to an archive entry;
        // EXPECT_TRUE is used because ASSERT macros cannot be used in a function that returns a
        // value.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(img.save(&buffer, "PNG"));
        return bytes;
    }
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        // Returns the full path, which is the form the loaders take.
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString WritePng(const QString& name, const QImage& img) const { return WriteFile(name, PngBytes(img)); }

    //! A ZIP archive holding the given entries, written with libzip.
    QString WriteZip(const QString& name, const std::vector<std::pair<QString, QByteArray>>& entries) const
    {
        // ZIP_TRUNCATE replaces an archive left by an earlier call under the same name, which the
        // loops below rely on.
        const QString file = path(name);
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (const auto& [entryName, data] : entries) {
            // libzip reads the buffer when the archive is closed: give it its own copy.
            void* copy = malloc(size_t(std::max<qsizetype>(1, data.size())));
            memcpy(copy, data.constData(), size_t(data.size()));
            zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
            // ZIP_FL_OVERWRITE replaces an entry already added under the same name.
            EXPECT_GE(zip_file_add(z, entryName.toUtf8().constData(), src, ZIP_FL_OVERWRITE), 0);
        }
        // zip_close writes the archive, so failures in the added sources show up here.
        EXPECT_EQ(zip_close(z), 0);
        return file;
    }

    QTemporaryDir dir_;
};

// AlphaOf takes the alpha of pixel (x, y), read row by row through constRow.
int Alpha(const Image& img, int x, int y) { return AlphaOf(img.constRow(y)[x]); }

bool CellEmpty(const Image& sheet, int i)
{
    // Sheets are grids of 256 × 256 cells, eight to a row: cell i sits at column i % 8 and row i /
    // 8, so cell 9 covers x 256 … 511 and y 256 … 511.
    const int ox = 256 * (i % 8), oy = 256 * (i / 8);
    for (int y = oy; y < oy + 256; ++y)
        for (int x = ox; x < ox + 256; ++x)
            if (sheet.constRow(y)[x] != 0)
                return false;
    return true;
}

//! PNG chunk checksum (ISO 3309 CRC-32).
quint32 Crc32(const char* data, int n)
{
    // Processes one bit at a time with the reflected polynomial 0xEDB88320; 0u − (c & 1u) is all
    // ones when the low bit is set and 0 otherwise, so the XOR needs no branch.
    quint32 c = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        c ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

//! A valid small PNG whose header claims w × h pixels.
QByteArray PngClaiming(const QByteArray& png, quint32 w, quint32 h)
{
    // The copy keeps the real 4 × 4 pixel data, so only the header's width and height and its
    // checksum change.
    QByteArray b = png;
    // Signature (8), chunk length (4), "IHDR" (4), then width and height.
    auto put = [&](int at, quint32 v) {
        // Writes v big-endian, as PNG stores it: k = 0 takes bits 24 … 31.
        for (int k = 0; k < 4; ++k)
            b[at + k] = char((v >> (24 - 8 * k)) & 0xFF);
    };
    put(16, w);
    put(20, h);
    // The IHDR checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and
    // is stored right after them at 12 + 17 = 29; without it the file would not be a valid PNG.
    put(29, Crc32(b.constData() + 12, 17));
    return b;
}

} // namespace

// --- Custom sheets ---------------------------------------------------------------

TEST_F(BrushRepositoryTest, NinePicturesMakeTwoRowsWithTheNinthAloneInTheSecond)
{
    // Nine tips need two rows of eight, so the sheet is 2048 × 512 and cells 9 … 15 stay empty.
    QStringList files;
    for (int i = 0; i < 9; ++i)
        files << WritePng(QStringLiteral("b%1.png").arg(i), Picture(100, 100));
    const Image before = Brushes();

    EXPECT_EQ(LoadCustomBrushes(files), QString());
    EXPECT_EQ(GlobalBrushCount(), 9);
    EXPECT_TRUE(CustomBrushesOn());
    const Image sheet = Brushes();
    // The load installs a new sheet object rather than drawing into the old one.
    ASSERT_FALSE(sheet.sameObject(before));
    EXPECT_EQ(sheet.size(), QSize(2048, 512));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(CellEmpty(sheet, i), i >= 9) << "cell " << i;
    // A 100 × 100 square is enlarged to fill its whole cell.
    EXPECT_EQ(Alpha(sheet, 0, 256), 255);
    // (0, 256) and (255, 511) are the top-left and bottom-right corners of cell 8, the ninth tip;
    // the value 0xFF000000 in that cell is opaque black, so the colour is kept as well.
    EXPECT_EQ(Alpha(sheet, 255, 511), 255);
    EXPECT_EQ(sheet.constRow(300)[10], 0xFF000000u);
}

TEST_F(BrushRepositoryTest, ArchiveYieldsOnlyItsPngEntriesWhateverTheirCase)
{
    // Entries are picked by a .png ending in any case and in any folder; readme.txt is ignored and
    // fake.png does not decode, which leaves 2 tips on one row of 2048 × 256.
    const QString zip = WriteZip("brushes.zip", {{"a.png", PngBytes(Picture(32, 32))},
                                                 {"readme.txt", "not a picture"},
                                                 {"dir/B.PNG", PngBytes(Picture(16, 64))},
                                                 {"fake.png", "not a png either"}});
    EXPECT_EQ(LoadBrushesToRepository({zip}), 2);
    const Image sheet = Brushes();
    EXPECT_EQ(sheet.size(), QSize(2048, 256));
    EXPECT_FALSE(CellEmpty(sheet, 0));
    EXPECT_FALSE(CellEmpty(sheet, 1));
    EXPECT_TRUE(CellEmpty(sheet, 2));
}

TEST_F(BrushRepositoryTest, TallPictureKeepsItsAspectAndIsCentred)
{
    // 64 × 512 is scaled by 1/2 to 32 × 256, at x = 112 … 143 of its cell.
    EXPECT_EQ(LoadBrushesToRepository({WritePng("tall.png", Picture(64, 512))}), 1);
    // The margin is (256 − 32) / 2 = 112, so columns 112 and 143 are opaque and columns 111 and
    // 144 are transparent on the top, middle and bottom rows.
    const Image sheet = Brushes();
    for (int y : {0, 128, 255}) {
        EXPECT_EQ(Alpha(sheet, 111, y), 0) << y;
        EXPECT_EQ(Alpha(sheet, 112, y), 255) << y;
        EXPECT_EQ(Alpha(sheet, 143, y), 255) << y;
        EXPECT_EQ(Alpha(sheet, 144, y), 0) << y;
    }
}

TEST_F(BrushRepositoryTest, FilesInOrderAcrossPngsAndArchives)
{
    // A marker in a different corner tells the pictures apart.
    const QString first = WritePng("1.png", Picture(64, 64, {0, 0, 8, 8}));
    const QString zip = WriteZip("2.zip", {{"2.png", PngBytes(Picture(64, 64, {56, 0, 8, 8}))}});
    const QString third = WritePng("3.png", Picture(64, 64, {0, 56, 8, 8}));
    // x.jpg is passed over without taking a cell, and the archive's entry lands between the two
    // loose files in argument order.
    ASSERT_EQ(LoadBrushesToRepository({first, WriteFile("x.jpg", "ignored"), zip, third}), 3);
    const Image sheet = Brushes();
    // Each 64-pixel picture is enlarged four times: the 8 × 8 marker at 0 becomes 0 … 31 and the
    // one at 56 becomes 224 … 255, so (5, 5) lies in cell 0, (506, 5) at the right edge of cell 1
    // and (517, 250) at the bottom of cell 2.
    EXPECT_EQ(Alpha(sheet, 5, 5), 255);
    EXPECT_EQ(Alpha(sheet, 256 + 250, 5), 255);
    EXPECT_EQ(Alpha(sheet, 512 + 5, 250), 255);
}

TEST_F(BrushRepositoryTest, NothingLoadableLeavesEverythingAsItWas)
{
    // A custom sheet of three tips is in use; failed loads must keep it usable.
    QStringList three;
    for (int i = 0; i < 3; ++i)
        three << WritePng(QStringLiteral("t%1.png").arg(i), Picture(10, 10));
    ASSERT_EQ(LoadCustomBrushes(three), QString());
    const Image before = Brushes();
    // An empty list, files of other types, a PNG that does not decode and an archive without
    // pictures each leave nothing to place.
    const QStringList cases[] = {
        {},
        {WriteFile("notes.txt", "hello"), WriteFile("photo.jpg", "jpeg?")},
        {WriteFile("broken.png", "\x89PNG\r\n\x1a\n garbage")},
        {WriteZip("empty.zip", {{"readme.txt", "no pictures"}})},
    };
    for (const QStringList& files : cases) {
        EXPECT_EQ(LoadCustomBrushes(files), QStringLiteral("Error loading custom brushes")) << files.join(',').toStdString();
        // The sheet object, the custom flag, the count of 3 and the three counted tips must all be
        // as they were before the call.
        EXPECT_TRUE(Brushes().sameObject(before));
        EXPECT_TRUE(CustomBrushesOn());
        EXPECT_EQ(GlobalBrushCount(), 3);
        EXPECT_EQ(CutBrushTips(Brushes(), BrushCutMode::Counted).size(), 3u);
    }
}

TEST_F(BrushRepositoryTest, UndecodablePictureIsSkippedAndTheRestLoad)
{
    const QStringList files = {WriteFile("bad.png", "\x89PNG\r\n\x1a\n truncated"), WritePng("good.png", Picture(10, 10))};
    // A picture that does not decode is skipped quietly; the call still succeeds with the one good
    // tip.
    EXPECT_EQ(LoadCustomBrushes(files), QString());
    EXPECT_EQ(GlobalBrushCount(), 1);
}

TEST_F(BrushRepositoryTest, ArchiveThatCannotBeOpenedIsAnErrorThatChangesNothing)
{
    // A good picture earlier in the list must not be applied either.
    SetCustomBrushesOn(false);
    // No load here would produce this count, so any partial change shows.
    SetGlobalBrushCount(40);
    const Image before = Brushes();
    const QStringList files = {WritePng("good.png", Picture(10, 10)), WriteFile("broken.zip", "PK\x03\x04 not really")};
    // good.png comes first and decodes, yet the whole load fails and applies nothing.
    EXPECT_THROW(LoadBrushesToRepository(files), BrushLoadError);
    const QString message = LoadCustomBrushes(files);
    // The message names the file that could not be opened.
    EXPECT_TRUE(message.contains(QStringLiteral("broken.zip"))) << message.toStdString();
    EXPECT_TRUE(Brushes().sameObject(before));
    EXPECT_FALSE(CustomBrushesOn());
    EXPECT_EQ(GlobalBrushCount(), 40);
    // A missing archive is the same kind of error.
    EXPECT_THROW(LoadBrushesToRepository({path("missing.zip")}), BrushLoadError);
}

// --- Limits against hostile files -------------------------------------------------

TEST_F(BrushRepositoryTest, PicturesOverTheSideLimitAreSkipped)
{
    // Each case goes through both a loose file and an archive entry and must give the same count;
    // the claimed sizes exist only in the header, and the 16384 × 16384 claim is within the side
    // limit yet is still refused.
    const QByteArray small = PngBytes(Picture(4, 4));
    struct Case {
        const char* what;
        QByteArray png;
        int expected;
    } cases[] = {
        {"real 16384 wide", PngBytes(Picture(MaxBrushPictureSide, 1)), 1},
        {"real 16385 wide", PngBytes(Picture(MaxBrushPictureSide + 1, 1)), 0},
        {"declares 100000 × 100000", PngClaiming(small, 100000, 100000), 0},
        {"declares 16384 × 16384 (1 GiB decoded)", PngClaiming(small, 16384, 16384), 0},
        {"declares 16 × 2000000000", PngClaiming(small, 16, 2000000000u), 0},
    };
    for (const Case& c : cases) {
        const QString png = WriteFile("big.png", c.png);
        const QString zip = WriteZip("big.zip", {{"big.png", c.png}});
        EXPECT_EQ(LoadBrushesToRepository({png}), c.expected) << c.what;
        EXPECT_EQ(LoadBrushesToRepository({zip}), c.expected) << c.what << " in an archive";
    }
}

TEST_F(BrushRepositoryTest, OversizedEntriesAndFilesAreSkipped)
{
    // 65 MiB of zeros deflate to a small archive: a classic bomb entry.
    QByteArray bomb(MaxBrushEntryBytes + 1024 * 1024, '\0');
    // Only the first 8 bytes carry the PNG signature; the rest stays zeros, which deflate to under
    // 1 MiB inside the archive.
    bomb.replace(0, 8, "\x89PNG\r\n\x1a\n");
    const QString zip = WriteZip("bomb.zip", {{"bomb.png", bomb}, {"ok.png", PngBytes(Picture(8, 8))}});
    EXPECT_LT(QFile(zip).size(), 1024 * 1024);
    // The entry over MaxBrushEntryBytes is skipped while ok.png still loads; the same bytes as a
    // loose file are skipped too.
    EXPECT_EQ(LoadBrushesToRepository({zip}), 1);
    EXPECT_EQ(LoadBrushesToRepository({WriteFile("bomb.png", bomb)}), 0);
}

TEST_F(BrushRepositoryTest, AtMost256BrushesArePlaced)
{
    // 301 pictures, 300 in the archive and one loose file, ask for more than MaxCustomBrushes
    // cells; the sheet holds MaxCustomBrushes / 8 full rows of 256 pixels.
    const QByteArray png = PngBytes(Picture(4, 4));
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back({QStringLiteral("%1.png").arg(i), png});
    const QString zip = WriteZip("many.zip", entries);
    EXPECT_EQ(LoadBrushesToRepository({zip, WritePng("more.png", Picture(4, 4))}), MaxCustomBrushes);
    EXPECT_EQ(Brushes().size(), QSize(2048, 256 * MaxCustomBrushes / 8));
}

// --- Tips ------------------------------------------------------------------------------

TEST_F(BrushRepositoryTest, FilteredCutDropsEmptyCellsAndTipsAwayFromTheCentreColumn)
{
    QStringList files;
    // The filtered cut keeps only tips with opaque pixels in the centre column x = 128 and drops
    // empty cells, so of the three pictures and five empty cells in the row, two tips remain, with
    // one angle per tip.
    files << WritePng("centre.png", Picture(256, 256, {100, 100, 56, 56}));
    files << WritePng("corner.png", Picture(256, 256, {0, 0, 40, 40}));   // nothing near x = 128
    files << WritePng("high.png", Picture(256, 256, {120, 60, 16, 8}));   // touches only (128, 64)
    ASSERT_EQ(LoadBrushesToRepository(files), 3);
    std::vector<float> angles;
    const auto tips = CutBrushTips(Brushes(), BrushCutMode::Filtered, &angles);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(angles.size(), 2u);
    EXPECT_EQ(tips[0].size(), QSize(256, 256));
    EXPECT_EQ(Alpha(tips[0], 128, 128), 255);
    EXPECT_EQ(Alpha(tips[1], 128, 64), 255);
}

TEST_F(BrushRepositoryTest, CountedCutKeepsEveryTipAndStopsAtTheSheetsEnd)
{
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << WritePng(QStringLiteral("%1.png").arg(i), Picture(20, 200));
    ASSERT_EQ(LoadCustomBrushes(files), QString());
    std::vector<float> angles;
    // The 20 × 200 pictures are scaled to full height and stand upright, so the first angle is
    // π/2.
    EXPECT_EQ(CutBrushTips(Brushes(), BrushCutMode::Counted, &angles).size(), 3u);
    ASSERT_EQ(angles.size(), 3u);
    EXPECT_NEAR(angles[0], M_PI / 2, 1e-3);
    // Empty cells are kept in counted mode; a one-row sheet ends the cut at 8.
    EXPECT_EQ(CutBrushTips(Brushes(), BrushCutMode::Counted, 5, nullptr).size(), 5u);
    // Asking for 20 tips on a one-row sheet stops at its 8 cells.
    EXPECT_EQ(CutBrushTips(Brushes(), BrushCutMode::Counted, 20, nullptr).size(), 8u);
    // A null sheet gives no tips.
    EXPECT_TRUE(CutBrushTips(Image(), BrushCutMode::Filtered).empty());
}

TEST(BrushTipAngleTest, LongAxisOfSimpleShapes)
{
    // Draws r on a 256 × 256 transparent tip, turned by rotateDeg about the centre (128, 128).
    auto tip = [](QRect r, double rotateDeg = 0) {
        QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.translate(128, 128);
        p.rotate(rotateDeg);
        p.translate(-128, -128);
        p.fillRect(r, Qt::black);
        return Image::FromQImage(img);
    };
    struct Case {
        const char* what;
        Image img;
        double angle;
    } cases[] = {
        {"transparent", tip({}), 0},
        {"null", Image(), 0},
        {"horizontal bar", tip({28, 118, 200, 20}), 0},
        {"vertical bar", tip({118, 28, 20, 200}), M_PI / 2},
        {"bar turned 30° clockwise (y down)", tip({28, 118, 200, 20}, 30), M_PI / 6},
        {"bar turned 45° anticlockwise", tip({28, 118, 200, 20}, -45), -M_PI / 4},
    };
    // Angles are in radians with y pointing down, so a bar turned clockwise on screen gives a
    // positive angle; the 200 × 20 bar spans x 28 … 227 around the centre, and transparent and
    // null tips give 0.
    for (const Case& c : cases)
        EXPECT_NEAR(BrushTipAngle(c.img), c.angle, 0.01) << c.what;
}

// --- Sheet selection before an effect ----------------------------------------------------

TEST_F(BrushRepositoryTest, EachBrushEffectGetsItsSheetUnlessCustomBrushesAreOn)
{
    // Each effect is tried with custom brushes off and on; with them on, neither the sheet nor the
    // count changes.
    struct Case {
        int effect;
        Image sheet;      // expected Brushes after selection (null: unchanged)
        int brushCount;   // expected GlobalBrushCount
    } cases[] = {
        {301, PastelBrushes(), 7},     {302, WatercolorBrushes(), 7}, {303, DefaultBrushes(), 40},
        {305, DefaultBrushes(), 7},    {300, Image(), 7},             {304, Image(), 7},
        {101, Image(), 7},
    };
    // A 2048 × 256 black marker sheet, compared by object identity, shows whether the selection
    // replaced Brushes.
    const Image marker = Image::FromQImage(Picture(2048, 256));
    for (const Case& c : cases) {
        for (bool custom : {false, true}) {
            SetBrushes(marker);
            SetGlobalBrushCount(7);
            SetCustomBrushesOn(custom);
            SelectBrushSheet(FindEffectInfo(c.effect)->brushSheet);  // as the runner prepares the effect
            // Only effects with a sheet in the table replace it, and only while custom brushes are
            // off; 303 also sets the count to 40, while the others keep 7.
            const bool replaced = !custom && !c.sheet.isNull();
            EXPECT_TRUE(Brushes().sameObject(replaced ? c.sheet : marker)) << c.effect << " custom " << custom;
            EXPECT_EQ(GlobalBrushCount(), custom ? 7 : c.brushCount) << c.effect << " custom " << custom;
        }
    }
}

namespace {
Image gSheetSeenByEffect;
// Used as the effect procedure; it stores the sheet handed to it so the test can check which
// object the effect saw.
void RecordSheet(const EffectInput& input, Surface&) { gSheetSeenByEffect = input.brushSheet; }
} // namespace

TEST_F(BrushRepositoryTest, FullAndPreviewRunsSelectTheSheetOnTheUserInterfaceThread)
{
    // Effect 301's procedure is swapped for RecordSheet, and the runner state is reset around the
    // host so that no job or setting from another test carries over.
    SetEffectProcForTesting(301, RecordSheet);
    ResetRunnerStateForTesting();
    {
        HeadlessEffectHost host;
        host.setDocument(test::MakeScene(64, 64));
        for (bool preview : {false, true}) {
            // Clearing Brushes before each run means that only the selection made for the run can
            // hand the pastel sheet to the effect.
            SetBrushes(Image());
            gSheetSeenByEffect = Image();
            ProcessEffect(301, {0, 0, 0, 0, 0}, preview);
            // The effect runs as a job; waiting here makes the recorded sheet final before it is
            // checked.
            ASSERT_TRUE(WaitForEffectJobs(10000));
            EXPECT_TRUE(gSheetSeenByEffect.sameObject(PastelBrushes())) << "preview " << preview;
        }
    }
    // The host is gone by this point; restoring the procedure and clearing the global keep later
    // tests unaffected.
    ResetRunnerStateForTesting();
    SetEffectProcForTesting(301, nullptr);
    gSheetSeenByEffect = Image();
}

TEST_F(BrushRepositoryTest, RunnerSelectsTheSheetBeforeTheEffectAndResetBringsItBack)
{
    SetEffectProcForTesting(302, RecordSheet);
    const Image src = test::MakeScene(16, 16);
    Surface dest(16, 16);
    // ProcessEffectOnSurface selects the sheet itself before calling the effect.
    ProcessEffectOnSurface(302, EffectInput::FullRun(src, {0, 0, 0, 0, 0}), dest);
    EXPECT_TRUE(gSheetSeenByEffect.sameObject(WatercolorBrushes()));

    ASSERT_EQ(LoadCustomBrushes({WritePng("c.png", Picture(8, 8))}), QString());
    const Image custom = Brushes();
    // With custom brushes loaded, the runner keeps the custom sheet.
    ProcessEffectOnSurface(302, EffectInput::FullRun(src, {0, 0, 0, 0, 0}), dest);
    EXPECT_TRUE(gSheetSeenByEffect.sameObject(custom));

    // ResetCustomBrushes leaves Brushes as it is; the watercolour sheet comes back only when the
    // next brush effect runs.
    ResetCustomBrushes();
    EXPECT_TRUE(Brushes().sameObject(custom));  // until the next brush effect runs
    ProcessEffectOnSurface(302, EffectInput::FullRun(src, {0, 0, 0, 0, 0}), dest);
    EXPECT_TRUE(gSheetSeenByEffect.sameObject(WatercolorBrushes()));
    SetEffectProcForTesting(302, nullptr);
    gSheetSeenByEffect = Image();
}

// One load decodes at most MaxBrushLoadPixels in all: an archive of many
// large tips is refused with the reason, before the pixels past the budget are
// decoded, and changes nothing.
TEST_F(BrushRepositoryTest, OneLoadHasOneBudgetOfPixels)
{
    // 64 MP declared each, and cut short: counted, never decoded.
    const QByteArray claimsLarge = PngClaiming(PngBytes(Picture(4, 4)), 8000, 8000).chopped(12);
    // claimsLarge declares 8000 × 8000 = 64 000 000 pixels and loses its last 12 bytes, the size
    // of the closing IEND chunk, so it cannot decode; the withinBudget + 1 entries declare one
    // picture more than the budget holds.
    const int withinBudget = int(MaxBrushLoadPixels / (8000LL * 8000));
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i <= withinBudget; ++i)
        entries.push_back({QStringLiteral("tip%1.png").arg(i), claimsLarge});
    const Image before = Brushes();
    const QString zip = WriteZip("many.zip", entries);
    EXPECT_THROW(LoadBrushesToRepository({zip}), BrushLoadError);
    const QString message = LoadCustomBrushes({zip});
    // The refusal names the megapixel budget, and the sheet and the custom flag stay as they were.
    EXPECT_TRUE(message.contains(QStringLiteral("megapixels"))) << message.toStdString();
    EXPECT_TRUE(Brushes().sameObject(before));
    EXPECT_FALSE(CustomBrushesOn());

    // Within the budget, nothing is refused for it (these pictures are cut,
    // so none is placed either).
    entries.pop_back();
    // One entry fewer keeps the total within MaxBrushLoadPixels, so no error is thrown.
    EXPECT_NO_THROW(LoadBrushesToRepository({WriteZip("fewer.zip", entries)}));
}

// A tip larger than the decoders' default allocation (about 32 megapixels)
// loads: brush loading raises the limit like every other reader.
TEST_F(BrushRepositoryTest, TipsAboveTheDecodersDefaultLimitLoad)
{
    // The allocation limit is in megabytes, and 128 cannot hold 6000 × 6000 × 4 = 144 000 000
    // bytes, so the load succeeds only if it raises the limit itself.
    QImageReader::setAllocationLimit(128);
    QImage big(6000, 6000, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    QPainter(&big).fillRect(2000, 0, 2000, 6000, Qt::black);
    EXPECT_EQ(LoadBrushesToRepository({WritePng("big.png", big)}), 1);
}

// The pictures embedded in the program: present, of the right size and layout,
// and usable for what the effects and tools do with them.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <algorithm>
#include <cmath>

#include "effects/painting/brush_repository.h"
#include "support/fixtures.h"

using namespace velumbra;

namespace {

double Grey(Argb c) { return (RedOf(c) + GreenOf(c) + BlueOf(c)) / 3.0; }

bool CellEmpty(const Image& sheet, int i)
{
    // The sheet is eight cells of 256 pixels across, and cell i sits at column i % 8 and row i /
    // 8. For example, i = 10 gives ox = 512 and oy = 256. The cell counts as empty only when every
    // one of its alpha bytes is zero.
    const int ox = 256 * (i % 8), oy = 256 * (i / 8);
    for (int y = oy; y < oy + 256; ++y)
        for (int x = ox; x < ox + 256; ++x)
            if (AlphaOf(sheet.constRow(y)[x]) != 0)
                return false;
    return true;
}

//! Mean absolute grey step between neighbouring columns x and x + 1 (wrapping).
double ColumnStep(const Image& img, int x)
{
    double sum = 0;
    // The neighbour index wraps, so x = width - 1 compares the last column with column 0, which is
    // the tiling seam.
    for (int y = 0; y < img.height(); ++y)
        sum += std::abs(Grey(img.constRow(y)[x]) - Grey(img.constRow(y)[(x + 1) % img.width()]));
    return sum / img.height();
}
// Mean absolute grey step between rows y and y + 1, wrapping, so y = height - 1 measures the seam
// between the bottom row and the top row.
double RowStep(const Image& img, int y)
{
    double sum = 0;
    for (int x = 0; x < img.width(); ++x)
        sum += std::abs(Grey(img.constRow(y)[x]) - Grey(img.constRow((y + 1) % img.height())[x]));
    return sum / img.width();
}

} // namespace

TEST(EmbeddedPicturesTest, BrushSheetsHoldTheirTipsInAlphaOnly)
{
    // The filtered cut keeps the tips that have paint on their cell's centre
    // column where it looks (from a quarter to three quarters down the cell).
    struct Case {
        const char* name;
        Image sheet;
        int rows, tips;
        std::vector<int> dropped;  // the tips the filtered cut leaves out
    } cases[] = {
        {"DefaultBrushes", DefaultBrushes(), 6, 40, {}},
        // The tide-mark ring (tip 14) is hollow in the middle.
        {"WatercolorBrushes", WatercolorBrushes(), 3, 21, {14}},
        // Tip 9 lies wholly beside the centre column.
        {"PastelBrushes", PastelBrushes(), 2, 13, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.sheet.isNull());
        // The width of 2048 holds eight cells. With c.rows * 8 cells, only the first c.tips may
        // hold paint. For DefaultBrushes that is 48 cells, with cells 40 to 47 empty.
        EXPECT_EQ(c.sheet.size(), QSize(2048, 256 * c.rows));
        // The repository must hand back the same picture object, under the case's name, as the
        // direct accessor returns.
        EXPECT_TRUE(c.sheet.sameObject(RepositoryPicture(QString::fromLatin1(c.name))));
        for (int i = 0; i < c.rows * 8; ++i)
            EXPECT_EQ(CellEmpty(c.sheet, i), i >= c.tips) << "cell " << i;
        // Black tips: every premultiplied colour byte is 0.
        bool black = true;
        for (int y = 0; y < c.sheet.height() && black; ++y)
            for (int x = 0; x < c.sheet.width() && black; ++x)
                black = (c.sheet.constRow(y)[x] & 0x00FFFFFFu) == 0;
        EXPECT_TRUE(black);
        const auto counted = CutBrushTips(c.sheet, BrushCutMode::Counted, c.tips, nullptr);
        std::vector<Image> kept;
        // The expected filtered list is the counted list with the dropped indexes removed, in
        // their original order. For WatercolorBrushes that leaves 21 - 1 = 20 tips.
        for (int i = 0; i < c.tips; ++i)
            if (std::find(c.dropped.begin(), c.dropped.end(), i) == c.dropped.end())
                kept.push_back(counted[size_t(i)]);
        const auto filtered = CutBrushTips(c.sheet, BrushCutMode::Filtered);
        ASSERT_EQ(filtered.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(test::SamePixels(filtered[i], kept[i])) << "filtered tip " << i;
    }
}

TEST(EmbeddedPicturesTest, TipsAreElongatedVariedAndNeverSolidBlocks)
{
    for (const Image& sheet : {DefaultBrushes(), WatercolorBrushes(), PastelBrushes()}) {
        // A tip count of 40 is asked of every sheet. Cells with no alpha are skipped by the m == 0
        // check below.
        const auto tips = CutBrushTips(sheet, BrushCutMode::Counted, 40, nullptr);
        int horizontal = 0, steep = 0;
        for (size_t i = 0; i < tips.size(); ++i) {
            const Image& tip = tips[i];
            // Second moments: ratio of the axes' spreads.
            double m = 0, mx = 0, my = 0;
            int opaque = 0, covered = 0, partial = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const int a = AlphaOf(tip.constRow(y)[x]);
                    m += a, mx += a * x, my += a * y;
                    covered += a > 0;
                    opaque += a == 255;
                    partial += a > 0 && a < 255;
                }
            if (m == 0)
                continue;  // unused cell
            // The centroid is weighted by alpha, so faint pixels pull on it less than opaque ones.
            const double cx = mx / m, cy = my / m;
            double u20 = 0, u02 = 0, u11 = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const int a = AlphaOf(tip.constRow(y)[x]);
                    u20 += a * (x - cx) * (x - cx), u02 += a * (y - cy) * (y - cy), u11 += a * (x - cx) * (y - cy);
                }
            // The major and minor values are twice the eigenvalues of the alpha covariance, and
            // the factor cancels in their ratio. For example, u20 = 4, u02 = 1 and u11 = 0 give
            // common = 3, major = 8 and minor = 2, a ratio of 4.
            const double common = std::sqrt((u20 - u02) * (u20 - u02) + 4 * u11 * u11);
            const double major = u20 + u02 + common, minor = u20 + u02 - common;
            // The watercolour tide-mark ring is the one round tip.
            const bool ring = sheet.sameObject(WatercolorBrushes()) && i == 14;
            if (!ring) {
                // The max with 1.0 keeps a one-pixel-thin tip, whose minor may be 0, from dividing
                // by zero.
                EXPECT_GT(major / std::max(1.0, minor), 1.8) << "tip " << i << " is not elongated";
            }
            // Fewer than half of the covered pixels may be fully opaque, and more than a third
            // must be partial. Integer division floors both limits.
            EXPECT_LT(opaque, covered / 2) << "tip " << i << " is a solid block";
            EXPECT_GT(partial, covered / 3) << "tip " << i << " has no density variation";
            const double angle = std::abs(BrushTipAngle(tip));
            // Horizontal means |angle| < 22.5° and steep means |angle| > 67.5°. Each sheet needs
            // at least one tip of each kind.
            horizontal += angle < M_PI / 8;
            steep += angle > 3 * M_PI / 8;
        }
        EXPECT_GT(horizontal, 0);
        EXPECT_GT(steep, 0);
    }
}

TEST(EmbeddedPicturesTest, TemplateStrokesFillThirtyEightAreasOnWhite)
{
    const Image atlas = TemplateMatchingBrushes();
    // The atlas is 1250 x 2000, which gives 5 columns by 8 rows of 250-pixel areas, 40 in all.
    ASSERT_EQ(atlas.size(), QSize(1250, 2000));
    EXPECT_TRUE(atlas.isOpaque());
    for (int i = 0; i < 40; ++i) {
        const int ox = 250 * (i % 5), oy = 250 * (i / 5);
        int dark = 0;
        double minGrey = 255;
        for (int y = oy; y < oy + 250; ++y)
            for (int x = ox; x < ox + 250; ++x) {
                const double g = Grey(atlas.constRow(y)[x]);
                dark += g < 128;
                minGrey = std::min(minGrey, g);
            }
        if (i < 38) {
            // A drawn area needs over 2000 pixels darker than 128 and at least one pixel below 60.
            // The last two areas must be pure white, with a minimum of 255.
            EXPECT_GT(dark, 2000) << "area " << i;
            EXPECT_LT(minGrey, 60) << "area " << i;
        } else {
            EXPECT_EQ(minGrey, 255) << "area " << i << " should be blank";
        }
    }
}

TEST(EmbeddedPicturesTest, PencilTextureRisesFromDarkToLight)
{
    const Image tex = PencilTexture();
    ASSERT_EQ(tex.size(), QSize(512, 166));
    EXPECT_TRUE(tex.isOpaque());
    // Averages grey over columns [x0, x1) across every row.
    auto columnMean = [&](int x0, int x1) {
        double s = 0;
        for (int y = 0; y < tex.height(); ++y)
            for (int x = x0; x < x1; ++x)
                s += Grey(tex.constRow(y)[x]);
        return s / (tex.height() * (x1 - x0));
    };
    EXPECT_NEAR(columnMean(0, 4), 38, 6);
    EXPECT_NEAR(columnMean(508, 512), 251, 4);
    // There are sixteen bands of 32 columns, and each band's mean must exceed the one before. The
    // first band is compared against 0.
    double previous = 0;
    for (int x = 0; x < 512; x += 32) {
        const double m = columnMean(x, x + 32);
        EXPECT_GT(m, previous);
        previous = m;
    }
    // Rows differ only by grain: each row's mean over a band is near the band's.
    for (int y = 0; y < tex.height(); y += 15) {
        double s = 0;
        for (int x = 192; x < 320; ++x)
            s += Grey(tex.constRow(y)[x]);
        EXPECT_NEAR(s / 128, columnMean(192, 320), 12) << "row " << y;
    }
}

TEST(EmbeddedPicturesTest, TexturesAreSquareGreyOrColouredAndTileWithoutSeams)
{
    std::vector<NamedPicture> textures = TextureList();
    const QStringList names = {"Canvas", "Paper", "Impasto", "watercolor", "cardboard", "fabric"};
    ASSERT_EQ(int(textures.size()), names.size());
    // The watercolour texture is appended as a seventh entry. It is checked for size, opacity and
    // seams, but not by name.
    textures.push_back({QStringLiteral("WatercolorTexture"), WatercolorTexture()});
    for (size_t i = 0; i < textures.size(); ++i) {
        const auto& t = textures[i];
        SCOPED_TRACE(t.Name.toStdString());
        if (i < 6) {
            EXPECT_EQ(t.Name, names[int(i)]);
        }
        ASSERT_EQ(t.Picture.size(), QSize(1024, 1024));
        EXPECT_TRUE(t.Picture.isOpaque());
        // The step across the wrap-around edge is like the steps inside at the
        // same phase of any weave or pattern period dividing 128.
        double insideX = 0, insideY = 0;
        // For j = 1..7 this measures columns and rows 895, 767, ..., 127. Each has the same phase
        // modulo 128 as the seam at 1023. The seam step may be at most 1.5 times their mean plus 1
        // grey level, which gives slack to nearly flat textures.
        for (int j = 1; j <= 7; ++j) {
            insideX += ColumnStep(t.Picture, 1023 - 128 * j) / 7;
            insideY += RowStep(t.Picture, 1023 - 128 * j) / 7;
        }
        EXPECT_LT(ColumnStep(t.Picture, 1023), insideX * 1.5 + 1);
        EXPECT_LT(RowStep(t.Picture, 1023), insideY * 1.5 + 1);
    }
}

TEST(EmbeddedPicturesTest, WatercolorTexturePixelsAreTheLuminanceGrid)
{
    // The grid is read only after LoadTextures has run.
    LoadTextures();
    const auto grid = WatercolorTexturePixels();
    ASSERT_EQ(grid->size(), 1024u);
    ASSERT_EQ((*grid)[0].size(), 1024u);
    const Image tex = WatercolorTexture();
    // Samples both corners and one interior point. The grid is indexed row first, [y][x].
    for (auto [x, y] : {std::pair{0, 0}, {1023, 1023}, {500, 17}}) {
        // The pixel is unpremultiplied before the weighted luminance with 0.299, 0.587 and 0.114
        // is rounded, so the grid holds straight-colour luminance.
        const Argb c = Unpremultiply(tex.constRow(y)[x]);
        EXPECT_EQ((*grid)[y][x], Round(0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c)));
    }
}

TEST(EmbeddedPicturesTest, FramesHaveAnOpaqueBorderAndATransparentOpening)
{
    std::vector<NamedPicture> frames = FrameList();
    const QStringList names = {"Frame1", "Frame2", "Frame3", "Frame 4", "Frame 5", "Frame 6"};
    ASSERT_EQ(int(frames.size()), names.size());
    ASSERT_EQ(Frame().size(), QSize(2244, 2424));
    frames.push_back({QStringLiteral("Frame"), Frame()});
    for (size_t i = 0; i < frames.size(); ++i) {
        const Image& f = frames[i].Picture;
        SCOPED_TRACE(frames[i].Name.toStdString());
        if (i < 6) {
            EXPECT_EQ(frames[i].Name, names[int(i)]);
        }
        ASSERT_FALSE(f.isNull());
        const int w = f.width(), h = f.height();
        // The centre must be fully transparent, and the pixels two in from the top-left and
        // bottom-right corners must be fully opaque.
        EXPECT_EQ(AlphaOf(f.constRow(h / 2)[w / 2]), 0);
        EXPECT_EQ(AlphaOf(f.constRow(2)[2]), 255);
        EXPECT_EQ(AlphaOf(f.constRow(h - 3)[w - 3]), 255);
        // The opening found along the middle row and column leaves a border on each side.
        int left = w / 2;
        // Walks left from the centre while alpha is below 251, stopping at the first nearly opaque
        // pixel. For a width of 2244, left must lie between 40 and 561 exclusive. The same walk
        // runs upward for top.
        while (left > 0 && AlphaOf(f.constRow(h / 2)[left]) < 251)
            --left;
        int top = h / 2;
        while (top > 0 && AlphaOf(f.constRow(top)[w / 2]) < 251)
            --top;
        EXPECT_GT(left, 40);
        EXPECT_LT(left, w / 4);
        EXPECT_GT(top, 40);
        EXPECT_LT(top, h / 4);
    }
}

TEST(EmbeddedPicturesTest, SamplePhotographAndFont)
{
    const Image photo = DefaultImage();
    ASSERT_EQ(photo.size(), QSize(960, 1440));
    EXPECT_TRUE(photo.isOpaque());
    // A colour photograph, not a grey or flat picture.
    double chroma = 0;
    // Sampling every 40 pixels gives 36 rows by 24 columns, 864 samples. The mean spread between
    // the largest and smallest channel must exceed 20.
    for (int y = 0; y < 1440; y += 40)
        for (int x = 0; x < 960; x += 40) {
            const Argb c = photo.constRow(y)[x];
            chroma += std::max({RedOf(c), GreenOf(c), BlueOf(c)}) - std::min({RedOf(c), GreenOf(c), BlueOf(c)});
        }
    EXPECT_GT(chroma / (36 * 24), 20);

    QFile font(InterfaceFontResource());
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    // A negative id means the font data was rejected. The font is removed afterwards, so the
    // application font database ends as it began.
    const int id = QFontDatabase::addApplicationFontFromData(font.readAll());
    ASSERT_GE(id, 0);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Inter")));
    QFontDatabase::removeApplicationFont(id);
}

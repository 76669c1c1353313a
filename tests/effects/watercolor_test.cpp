// Watercolor (300) and its finishing filters.

#include <gtest/gtest.h>

#include <QPainter>
#include <random>

#include "effects/painting/painting_effects.h"
#include "effects/painting/watercolor_filters.h"
#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

//! Random opaque noise with a few fully transparent pixels.
Image MakeNoise(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned base = (x < w / 2) ? 60 : 170;  // two regions far apart in colour
            img.setPixel(x, y, qRgba(int(base + rng() % 30), int(base + rng() % 30), int(base + rng() % 30), 255));
        }
    img.setPixel(3, 3, 0);
    return Image::FromQImage(img);
}

//! The colour-gated smoothing computed directly, one pass, for pixel (x, y).
Argb ReferenceSmooth(const Image& in, int x, int y, int R, int t, double sigma)
{
    const Argb o = in.constRow(y)[x];
    if ((o >> 24) == 0)
        return o;
    double sw = 0, sr = 0, sg = 0, sb = 0;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= in.width() || ny >= in.height())
                continue;
            const Argb a = in.constRow(ny)[nx];
            const int dR = int(RedOf(a)) - int(RedOf(o)), dG = int(GreenOf(a)) - int(GreenOf(o)),
                      dB = int(BlueOf(a)) - int(BlueOf(o));
            if (dR * dR + dG * dG + dB * dB > t * t || AlphaOf(a) == 0)
                continue;
            const double w = std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma));
            sw += w;
            sr += w * RedOf(a);
            sg += w * GreenOf(a);
            sb += w * BlueOf(a);
        }
    return MakeColor(AlphaOf(o), unsigned(std::lround(sr / sw)), unsigned(std::lround(sg / sw)),
                     unsigned(std::lround(sb / sw)));
}

} // namespace

TEST(SimilaritySmooth, MatchesDirectComputationAndKeepsRegionsApart)
{
    const Image src = MakeNoise(64, 48, 1);
    Surface s(64, 48);
    s.drawImage(src);
    int calls = 0;
    SimilaritySmoothSurface_MT(s, nullptr, 5, 30, 1, false, 1.2, 5, 0, [&](double f) {
        ++calls;
        EXPECT_DOUBLE_EQ(f, 1.0);
    });
    EXPECT_EQ(calls, 1);
    const Image out = s.snapshot();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const Argb want = ReferenceSmooth(src, x, y, 5, 30, 2.0);  // sigma raised to R / 2.5
            const Argb got = out.constRow(y)[x];
            ASSERT_EQ(AlphaOf(got), AlphaOf(want));
            ASSERT_NEAR(int(RedOf(got)), int(RedOf(want)), 1) << x << "," << y;
            ASSERT_NEAR(int(BlueOf(got)), int(BlueOf(want)), 1);
            // The two regions differ by far more than the threshold: nothing crosses.
            ASSERT_TRUE(x < 32 ? RedOf(got) < 100 : RedOf(got) > 150) << x << "," << y;
        }
    EXPECT_EQ(out.constRow(3)[3], 0u);

    // Three passes report three fractions and equal three single passes.
    Surface three(64, 48), ones(64, 48);
    three.drawImage(src);
    ones.drawImage(src);
    std::vector<double> fractions;
    SimilaritySmoothSurface_MT(three, nullptr, 5, 30, 3, false, 1.2, 5, 0, [&](double f) { fractions.push_back(f); });
    for (int i = 0; i < 3; ++i)
        SimilaritySmoothSurface_MT(ones, nullptr, 5, 30, 1, false, 1.2, 5, 0);
    EXPECT_EQ(fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
    EXPECT_TRUE(SamePixels(three.snapshot(), ones.snapshot()));
}

TEST(VibrancePop, NeutralSettingsKeepThePicture)
{
    // No mix, or a mix with no vibrance, saturation or contrast, is the identity.
    const Image src = MakeScene(40, 30);
    for (auto args : {std::array<int, 5>{8, 5, 2, 40, 0}, std::array<int, 5>{0, 0, 0, 40, 100}}) {
        Surface dest(40, 30);
        VibrancePop(src, dest, args[0], args[1], args[2], args[3], args[4]);
        EXPECT_TRUE(SamePixels(dest.snapshot(), src)) << args[4];
    }
    // The effect's own values lift saturation: a muted colour moves away from grey.
    const Image muted = MakeSolid(4, 4, 0xFF6080A0u);
    Surface dest(4, 4);
    VibrancePop(muted, dest, 8, 5, 2, 40, 70);
    const Argb p = dest.row(0)[0];
    EXPECT_GT(int(BlueOf(p)) - int(RedOf(p)), 0xA0 - 0x60);
}

TEST(EdgeStrokeLayer, DarkensAlongEdgesOnly)
{
    // A vertical edge between two greys; a flat picture gets nothing.
    QImage img(60, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(qRgb(200, 200, 200));
    QPainter(&img).fillRect(QRect(30, 0, 30, 40), qRgb(80, 80, 80));
    const Image edge = Image::FromQImage(img);
    Surface dest(60, 40);
    dest.clear(0xFFFFFFFFu);
    EdgeStrokeLayer(edge, dest, 5, 230, 10, EdgeBlend::Multiply, 100);
    EXPECT_LT(RedOf(dest.row(20)[30]), 255u);
    EXPECT_EQ(dest.row(20)[5], 0xFFFFFFFFu);
    EXPECT_EQ(dest.row(20)[55], 0xFFFFFFFFu);

    Surface flat(60, 40);
    flat.clear(0xFFFFFFFFu);
    EdgeStrokeLayer(MakeSolid(60, 40, 0xFF808080u), flat, 5, 230, 10, EdgeBlend::Multiply, 100);
    EXPECT_EQ(FractionOf(flat.snapshot(), 0xFFFFFFFFu), 1.0);

    Surface none(60, 40);
    none.clear(0xFFFFFFFFu);
    EdgeStrokeLayer(edge, none, 5, 230, 10, EdgeBlend::Multiply, 0);
    EXPECT_EQ(FractionOf(none.snapshot(), 0xFFFFFFFFu), 1.0);
}

class WatercolorTest : public PaintingRunnerTest {};

TEST_F(WatercolorTest, SameSeedSamePixelsAndPaintsTowardThePhotograph)
{
    const Image src = MakeScene(120, 90);
    const std::array<int, 5> p{4, 40, 20, 100, 20};
    ExpectRepeatableAndTowardPhotograph(300, src, p);
}

TEST_F(WatercolorTest, WithoutPaintOnlyThePaperRemains)
{
    // Opacity 0 and no edge layer: white paper grained by the grey texture
    // (R = G = B); the background follows the 0.1 % transparency rule.
    struct Case {
        int transparentPixels;
        unsigned alpha;
    };
    for (const Case c : {Case{0, 255}, Case{4, 255}, Case{200, 0}}) {
        QImage img = MakeScene(100, 80).qimage().copy();
        for (int i = 0; i < c.transparentPixels; ++i)
            img.setPixel(99 - i % 100, 79 - i / 100, 0);
        const Image out = Run(300, Image::FromQImage(img), {4, 40, 20, 0, 0}, 9);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                const Argb px = out.constRow(y)[x];
                ASSERT_EQ(AlphaOf(px), c.alpha) << c.transparentPixels << " at " << x << "," << y;
                ASSERT_EQ(RedOf(px), GreenOf(px));
                ASSERT_EQ(GreenOf(px), BlueOf(px));
            }
    }
}

TEST_F(WatercolorTest, TransparentSurroundingsStayTransparent)
{
    // Blots never start or grow on transparent source pixels; edge strokes reach
    // at most about a dozen pixels past the picture's border.
    const Image src = MakeHalfTransparentScene(200, 80, 80);
    const Image out = Run(300, src, {4, 40, 20, 100, 20}, 3);
    for (int y = 0; y < 80; ++y)
        for (int x = 110; x < 200; ++x)
            ASSERT_EQ(AlphaOf(out.constRow(y)[x]), 0u) << x << "," << y;
    EXPECT_EQ(AlphaOf(out.constRow(40)[40]), 255u);
}

TEST_F(WatercolorTest, PreviewPublishesAndCancelledRunKeepsIntermediate)
{
    ExpectPreviewPublished(300);
    ExpectCancelStopsPromptlyAndKeepsIntermediate(300, MakeScene(1200, 900));
}

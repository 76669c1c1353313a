// Photo-lab effects: Dream glow (400), Adjustments (401) and the film look (402).
// Neutral settings reproduce the picture exactly, the substitutes and special
// slider values behave as documented, transparent pixels are left alone, and
// splitting rows over the cores changes no pixel.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <tbb/global_control.h>
#include <vector>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"
#include "effects/effect_table.h"
#include "engine/raster.h"
#include "engine/runner.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeScene;
using velumbra::test::MakeSolid;
using velumbra::test::PixelAt;

namespace {

struct Params5 {
    int p1, p2, p3, p4, p5;
};

Image RunEffect(EffectProc proc, const Image& src, Params5 p)
{
    Surface dest(src.width(), src.height());
    proc(EffectInput::FullRun(src, {p.p1, p.p2, p.p3, p.p4, p.p5}), dest);
    return dest.snapshot();
}

//! Straight (unpremultiplied) pixels, one per element, 0xAARRGGBB.
Image FromStraight(int w, int h, const std::vector<quint32>& argb)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, argb[size_t(y * w + x)]);
    return Image::FromQImage(img);
}

//! A scene with a band of translucent pixels across its middle rows and a
//! few nearly transparent ones, so alpha handling is exercised too.
Image MakeSceneWithAlpha(int w, int h)
{
    QImage img = MakeScene(w, h).qimage().convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < w; ++x) {
        QRgb c = img.pixel(x, h / 2);
        img.setPixel(x, h / 2, qRgba(qRed(c), qGreen(c), qBlue(c), 6 + (x * 249) / std::max(1, w - 1)));
        if (h / 2 + 1 < h)
            img.setPixel(x, h / 2 + 1, qRgba(qRed(c), qGreen(c), qBlue(c), x % 6));
    }
    return Image::FromQImage(img);
}

//! Number of pixels that differ.
int CountDifferent(const Image& a, const Image& b)
{
    EXPECT_EQ(a.size(), b.size());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += PixelAt(a, x, y) != PixelAt(b, x, y);
    return n;
}

//! Largest channel difference over all pixels.
int MaxChannelDifference(const Image& a, const Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int s = 0; s < 32; s += 8)
                worst = std::max(worst, std::abs(int((PixelAt(a, x, y) >> s) & 0xFF) -
                                                 int((PixelAt(b, x, y) >> s) & 0xFF)));
    return worst;
}

void ExpectRgbNear(quint32 px, int r, int g, int b, int tol, const char* what)
{
    EXPECT_NEAR(int(RedOf(px)), r, tol) << what;
    EXPECT_NEAR(int(GreenOf(px)), g, tol) << what;
    EXPECT_NEAR(int(BlueOf(px)), b, tol) << what;
}

//! An opaque colour, the settings, and the colour they should give it.
struct KnownColour {
    quint32 colour;
    Params5 p;
    int r, g, b;
    const char* what;
};

//! Each case on a flat opaque picture: the centre pixel has the expected
//! colour (within tol) and stays opaque.
template <size_t N>
void ExpectKnownColours(EffectProc proc, const KnownColour (&cases)[N], int tol)
{
    for (const KnownColour& c : cases) {
        const quint32 px = PixelAt(RunEffect(proc, MakeSolid(9, 7, c.colour), c.p), 4, 3);
        ExpectRgbNear(px, c.r, c.g, c.b, tol, c.what);
        EXPECT_EQ(AlphaOf(px), 255u) << c.what;
    }
}

} // namespace

// --- shared helpers -----------------------------------------------------------

TEST(PhotolabSupport, RoundFloatInLoopMatchesRoundHalfEvenOverTheRangeEffectsUse)
{
    // Every quarter step up to 70 000 hits the ties and both sides of them.
    for (int i = -4000; i <= 4 * 70000; ++i) {
        const float v = float(i) / 4.0f;
        ASSERT_EQ(RoundFloatInLoop(v), Round(double(v))) << v;
    }
    for (float v : {0.49999997f, 0.50000006f, 76.5f, 76.500008f, 127.49999f, 254.5f, 65024.5f})
        EXPECT_EQ(RoundFloatInLoop(v), Round(double(v))) << v;
}

// --- 400 Dream glow -----------------------------------------------------------

TEST(DreamGlow, NeutralStrengthLeavesThePictureExactly)
{
    // Strength 0, no darkening/lightening and no vibrance: the source, whatever
    // the glow radius and the exposure.
    const Image src = MakeSceneWithAlpha(61, 47);
    for (Params5 p : {Params5{40, 25, 0, 0, 50}, Params5{0, 0, 0, 0, 50}, Params5{100, 100, 0, 0, 50}})
        EXPECT_EQ(CountDifferent(RunEffect(DreamGlow, src, p), src), 0) << p.p1 << " " << p.p2;
}

TEST(DreamGlow, KnownColours)
{
    // Flat pictures: the blurred glow equals the picture, so each pixel follows
    // the formulas on its own colour.
    const KnownColour cases[] = {
        // P5 = 100 lightens the pixel by 100 but not the glow: screen of
        // (150, 200, 255) with (50, 100, 200), in full.
        {0xFF3264C8, {10, 0, 100, 0, 100}, 171, 222, 255, "lighten only the pixel"},
        // Exposure 100 brightens the glow by half: 100 → 150; screen 192, half strength 146.
        {0xFF646464, {0, 100, 50, 0, 50}, 146, 146, 146, "exposure and strength"},
        // P5 = 25 darkens by 0.5 with rounding half to even: 101 → 50, 103 → 52.
        {0xFF656700, {5, 0, 0, 0, 25}, 50, 52, 0, "darken rounds half to even"},
        // Vibrance 100 doubles the distance from the luma 124.
        {0xFFC86432, {5, 0, 0, 100, 50}, 255, 76, 0, "vibrance"},
    };
    ExpectKnownColours(DreamGlow, cases, 0);
}

TEST(DreamGlow, FullDarkeningTurnsEveryVisiblePixelBlackButSparesNearlyTransparentOnes)
{
    const Image src = MakeSceneWithAlpha(40, 30);
    for (int vibrance : {0, 50, 100}) {
        const Image out = RunEffect(DreamGlow, src, {40, 100, 100, vibrance, 0});
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                const quint32 s = PixelAt(src, x, y), o = PixelAt(out, x, y);
                if (AlphaOf(s) <= 5)
                    ASSERT_EQ(o, s) << x << "," << y;  // alpha ≤ 5 keeps its source value
                else
                    ASSERT_EQ(o, s & 0xFF000000u) << x << "," << y;  // black, alpha kept
            }
    }
}

TEST(DreamGlow, GlowSpreadsFromABrightSpotAsTheGaussianBlur)
{
    // A white spot on black, full strength and no exposure: away from the spot
    // the screen of black with the glow is the glow itself.
    QImage img(41, 41, QImage::Format_ARGB32_Premultiplied);
    img.fill(0xFF000000u);
    for (int y = 18; y < 23; ++y)
        for (int x = 18; x < 23; ++x)
            img.setPixel(x, y, 0xFFFFFFFFu);
    const Image src = Image::FromQImage(img);
    const Image out = RunEffect(DreamGlow, src, {4, 0, 100, 0, 50});
    const Image blur = GaussianBlur(src, 4, 4, TileMode::Clamp);
    EXPECT_EQ(PixelAt(out, 20, 20), 0xFFFFFFFFu);
    EXPECT_GT(RedOf(PixelAt(out, 20, 27)), 0u);  // the glow reaches beyond the spot
    for (int x = 0; x < 18; ++x)
        ASSERT_EQ(PixelAt(out, x, 20), PixelAt(blur, x, 20)) << x;
}

// --- 401 Adjustments ----------------------------------------------------------

namespace {

//! The structure step written plainly: box windows summed afresh at every pixel.
Image ReferenceStructure(const Image& src, int P4)
{
    const int w = src.width(), h = src.height();
    const int r = P4 / 10 + 5, n = 2 * r + 1;
    const float a = std::min(float(P4) / 100.0f, 1.0f), k = float(P4) / 50.0f + 1.0f;
    auto luma = [&](int x, int y) {
        const quint32 c = PixelAt(src, Clamp(x, 0, w - 1), Clamp(y, 0, h - 1));
        return int((77 * RedOf(c) + 150 * GreenOf(c) + 29 * BlueOf(c)) >> 8);
    };
    auto rowAverage = [&](int x, int y) {
        int s = 0;
        for (int i = -r; i <= r; ++i)
            s += luma(x + i, y);
        return s / n;
    };
    Surface out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int s = 0;
            for (int j = -r; j <= r; ++j)
                s += rowAverage(x, Clamp(y + j, 0, h - 1));
            const int M = s / n, L = luma(x, y);
            const float l = float(L) / 255.0f, d = float(L - M) / 255.0f;
            const float dk = d > 0 ? d * k * 0.5f : d * k;
            const float o = std::clamp(dk + 0.5f, 0.0f, 1.0f);
            const float v = l < 0.5f ? 2 * l * o : 1 - 2 * (1 - l) * (1 - o);
            const int t = Round(v * 255.0f);
            const int Lp = L + Round(float(t - L) * a);
            const float ratio = L < 1 ? 1.0f : float(Lp) / float(L);
            const quint32 c = PixelAt(src, x, y);
            auto ch = [&](unsigned v8) { return unsigned(Clamp(Round(float(v8) * ratio), 0, 255)); };
            out.row(y)[x] = MakeColor(AlphaOf(c), ch(RedOf(c)), ch(GreenOf(c)), ch(BlueOf(c)));
        }
    return out.snapshot();
}

} // namespace

TEST(Adjustments, AllSlidersAtFiftyWithoutStructureLeaveThePictureExactly)
{
    const Image src = MakeSceneWithAlpha(53, 37);
    EXPECT_EQ(CountDifferent(RunEffect(Adjustments, src, {50, 50, 50, 0, 50}), src), 0);
}

TEST(Adjustments, StructureMatchesAPlainBoxWindowReference)
{
    // Other sliders neutral, so the output is the structure step alone. Sizes
    // below and above the box window exercise the clamped borders; the tall
    // one spans many bands of rows, each starting its own running sums.
    for (QSize size : {QSize(7, 5), QSize(5, 1), QSize(90, 64), QSize(600, 20), QSize(40, 300)}) {
        const Image src = MakeScene(size.width(), size.height());
        for (int p4 : {1, 15, 37, 100}) {
            const Image out = RunEffect(Adjustments, src, {50, 50, 50, p4, 50});
            EXPECT_EQ(CountDifferent(out, ReferenceStructure(src, p4)), 0) << size.width() << " P4=" << p4;
        }
    }
    // And it does something: local contrast rises.
    const Image src = MakeScene(90, 64);
    EXPECT_GT(CountDifferent(RunEffect(Adjustments, src, {50, 50, 50, 60, 50}), src), 500);
}

TEST(Adjustments, StructureKeepsTheColourOfPixelsWithZeroLuminance)
{
    // Dark pixels whose luminance rounds down to 0 (ratio 1) among bright ones.
    const quint32 dark[] = {0xFF000008u, 0xFF030000u, 0xFF010100u, 0xFF000000u};
    std::vector<quint32> px(20 * 20);
    for (int i = 0; i < 400; ++i)
        px[size_t(i)] = (i / 20 + i % 20) % 2 ? 0xFFE0D0C0u : dark[size_t(i % 4)];
    const Image src = FromStraight(20, 20, px);
    const Image out = RunEffect(Adjustments, src, {50, 50, 50, 100, 50});
    int bright = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            if ((x + y) % 2 == 0)
                ASSERT_EQ(PixelAt(out, x, y), PixelAt(src, x, y)) << x << "," << y;
            else
                bright += PixelAt(out, x, y) != PixelAt(src, x, y);
        }
    EXPECT_GT(bright, 0);
}

TEST(Adjustments, ZeroContrastGivesMidGreyWhateverTheSaturation)
{
    const Image src = MakeScene(30, 20);
    for (int p3 : {0, 50, 100}) {
        const Image out = RunEffect(Adjustments, src, {50, 0, p3, 0, 50});
        const quint32 first = PixelAt(out, 0, 0);
        EXPECT_EQ(AlphaOf(first), 255u);
        EXPECT_TRUE(RedOf(first) == 127 || RedOf(first) == 128) << RedOf(first);
        EXPECT_EQ(RedOf(first), GreenOf(first));
        EXPECT_EQ(RedOf(first), BlueOf(first));
        EXPECT_EQ(CountDifferent(out, MakeSolid(30, 20, first)), 0) << "P3=" << p3;
    }
}

TEST(Adjustments, ColourSlidersOnKnownColours)
{
    const KnownColour cases[] = {
        {0xFF646464, {100, 50, 50, 0, 50}, 164, 164, 164, "brightness +0.25"},
        {0xFF646464, {0, 50, 50, 0, 50}, 36, 36, 36, "brightness -0.25"},
        {0xFF646464, {50, 100, 50, 0, 50}, 73, 73, 73, "contrast 2 around mid-grey"},
        {0xFFC86432, {50, 50, 0, 0, 50}, 118, 118, 118, "saturation 0: luminance grey"},
        // Contrast and brightness first, then saturation: (0.976, 0.388, 0.094)
        // saturated by 2 gives (1.46, 0.284, −0.30).
        {0xFFC86432, {60, 75, 100, 0, 50}, 255, 72, 0, "contrast, brightness, then saturation"},
    };
    ExpectKnownColours(Adjustments, cases, 1);
}

TEST(Adjustments, BlurBelowFiftyAndSharpenAbove)
{
    // A vertical step from dark to light grey.
    std::vector<quint32> px(40 * 40);
    for (int i = 0; i < 1600; ++i)
        px[size_t(i)] = i % 40 < 20 ? 0xFF404040u : 0xFFC0C0C0u;
    const Image src = FromStraight(40, 40, px);

    // P5 = 0: Gaussian blur of sigma 10 with transparent outside: the step
    // softens and the corners lose opacity.
    const Image blurred = RunEffect(Adjustments, src, {50, 50, 50, 0, 0});
    EXPECT_GT(RedOf(PixelAt(blurred, 19, 20)), 0x48u);
    EXPECT_LT(AlphaOf(PixelAt(blurred, 0, 0)), 200u);
    EXPECT_EQ(MaxChannelDifference(blurred, GaussianBlur(src, 10, 10, TileMode::Decal)), 0);

    // P5 = 100: sharpening kernel with centre 4 × 5/3 + 1; edges repeat, so
    // the border stays opaque and only the step overshoots.
    const Image sharp = RunEffect(Adjustments, src, {50, 50, 50, 0, 100});
    EXPECT_EQ(PixelAt(sharp, 0, 0), PixelAt(src, 0, 0));
    EXPECT_EQ(PixelAt(sharp, 10, 10), PixelAt(src, 10, 10));
    const int q = 0x40 - Round(5.0 / 3.0 * (0xC0 - 0x40));  // below the dark side
    EXPECT_NEAR(int(RedOf(PixelAt(sharp, 19, 20))), std::max(q, 0), 1);
    EXPECT_EQ(RedOf(PixelAt(sharp, 20, 20)), 255u);
}

TEST(Adjustments, SharpeningIsTheConvolutionOfTheAdjustedPicture)
{
    // Rows are adjusted and sharpened in one pass, a band at a time; the result
    // must be the 3 × 3 convolution of the whole adjusted picture, edge rows
    // repeated. Heights of one to three rows have no inner rows at all.
    const Params5 settings[] = {{52, 52, 55, 15, 52}, {50, 50, 50, 0, 100}, {30, 70, 20, 100, 80}, {50, 50, 50, 40, 51}};
    for (QSize size : {QSize(9, 1), QSize(9, 2), QSize(1, 3), QSize(61, 150)}) {
        const Image src = MakeSceneWithAlpha(size.width(), size.height());
        for (const Params5& p : settings) {
            const float q = float(p.p5 - 50) / 30.0f;
            const Image adjusted = RunEffect(Adjustments, src, {p.p1, p.p2, p.p3, p.p4, 50});
            const Image expected = Convolve3x3(adjusted, {0, -q, 0, -q, 4 * q + 1, -q, 0, -q, 0});
            EXPECT_EQ(CountDifferent(RunEffect(Adjustments, src, p), expected), 0)
                << size.width() << "x" << size.height() << " P4=" << p.p4 << " P5=" << p.p5;
        }
    }
}

// --- 402 film look ------------------------------------------------------------

TEST(ColorPaletteTransfer, PresetsOnKnownColoursAtTheCentre)
{
    // At the centre there is no vignette; grain 1 and fade 1 are the smallest
    // settings (a grain of at most 0.4 of a level, a lift of 0.002).
    struct Case {
        int preset;
        quint32 colour;
        int r, g, b;
        const char* what;
    };
    const Case cases[] = {
        {0, 0xFFFFFFFF, 255, 255, 239, "sepia on white"},
        {1, 0xFF808080, 160, 161, 141, "warm on grey"},
        {2, 0xFFFF0000, 237, 34, 39, "cool on red"},
        {3, 0xFF0000FF, 51, 51, 255, "soft on blue"},
        {4, 0xFF00FF00, 34, 255, 26, "vivid on green"},
        {7, 0xFF00FF00, 34, 255, 26, "preset numbers above 4 are vivid"},
    };
    for (const Case& c : cases) {
        const Image out = RunEffect(ColorPaletteTransfer, MakeSolid(8, 8, c.colour), {c.preset, 1, 1, 1, 100});
        ExpectRgbNear(PixelAt(out, 4, 4), c.r, c.g, c.b, 1, c.what);
    }
}

TEST(ColorPaletteTransfer, MidToneGrainIsFixedPerPosition)
{
    // Grey 60 under the soft preset at full grain, next to the centre of a
    // 64 × 64 picture: values worked out from the grain hash by hand.
    const Image src = MakeSolid(64, 64, 0xFF3C3C3Cu);
    const Image out = RunEffect(ColorPaletteTransfer, src, {3, 100, 1, 1, 100});
    const int expected[] = {109, 84, 108, 100, 72, 82, 77};
    for (int i = 0; i < 7; ++i)
        ExpectRgbNear(PixelAt(out, 32 + i, 32), expected[i], expected[i], expected[i], 0, "grain");
    EXPECT_EQ(CountDifferent(out, RunEffect(ColorPaletteTransfer, src, {3, 100, 1, 1, 100})), 0);
}

TEST(ColorPaletteTransfer, ZeroSelectsTheSubstituteValues)
{
    const Image src = MakeScene(48, 32);
    const Params5 pairs[][2] = {
        {{10, 55, 60, 0, 100}, {10, 55, 60, 25, 100}},  // fade 25
        {{10, 55, 60, 25, 0}, {10, 55, 60, 25, 100}},   // full strength
        {{10, 0, 60, 25, 100}, {10, 20, 60, 25, 100}},  // grain 20
        {{10, 55, 0, 25, 100}, {10, 55, 30, 25, 100}},  // vignette 30
    };
    for (const auto& pair : pairs)
        EXPECT_EQ(CountDifferent(RunEffect(ColorPaletteTransfer, src, pair[0]), RunEffect(ColorPaletteTransfer, src, pair[1])), 0);
    // Half strength lies between the picture and the full grade.
    const Image half = RunEffect(ColorPaletteTransfer, src, {0, 55, 60, 25, 50});
    const Image full = RunEffect(ColorPaletteTransfer, src, {0, 55, 60, 25, 100});
    const quint32 s = PixelAt(src, 24, 16), h = PixelAt(half, 24, 16), f = PixelAt(full, 24, 16);
    EXPECT_NEAR(int(BlueOf(h)), (int(BlueOf(s)) + int(BlueOf(f))) / 2, 1);
}

TEST(ColorPaletteTransfer, CornersDarkenToThreeTenthsWhateverTheVignette)
{
    // White under the soft preset stays white (no grain at full luminance);
    // the corner pixel lies at the corner distance, where k = 0.3.
    const Image src = MakeSolid(30, 20, 0xFFFFFFFFu);
    for (int v : {1, 50, 100}) {
        const Image out = RunEffect(ColorPaletteTransfer, src, {3, 55, v, 1, 100});
        ExpectRgbNear(PixelAt(out, 0, 0), 77, 77, 77, 1, "corner");
        EXPECT_EQ(PixelAt(out, 15, 10), 0xFFFFFFFFu) << "centre, V=" << v;
    }
    // A stronger vignette starts closer to the centre.
    const Image weak = RunEffect(ColorPaletteTransfer, src, {3, 55, 1, 1, 100});
    const Image strong = RunEffect(ColorPaletteTransfer, src, {3, 55, 100, 1, 100});
    EXPECT_EQ(PixelAt(weak, 2, 10), 0xFFFFFFFFu);
    EXPECT_LT(RedOf(PixelAt(strong, 2, 10)), 255u);
}

TEST(ColorPaletteTransfer, TranslucentPixelsAreGradedOnTheirStraightColour)
{
    // The same straight colours opaque and at alpha 128: after the grade the
    // translucent pixel, unpremultiplied, is the opaque result (up to the
    // truncation of premultiplying). Alpha 4 or less is copied untouched.
    const Image opaque = MakeScene(32, 24);
    QImage t = opaque.qimage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = t.pixel(x, y);
            t.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), y == 0 ? x % 8 : 128));
        }
    const Image translucent = Image::FromQImage(t);
    const Image a = RunEffect(ColorPaletteTransfer, opaque, {10, 55, 60, 0, 100});
    const Image b = RunEffect(ColorPaletteTransfer, translucent, {10, 55, 60, 0, 100});
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const quint32 pb = PixelAt(b, x, y);
            if (y == 0 && x % 8 <= 4) {
                ASSERT_EQ(pb, PixelAt(translucent, x, y)) << x;
                continue;
            }
            ASSERT_EQ(AlphaOf(pb), AlphaOf(PixelAt(translucent, x, y)));
            if (y == 0)
                continue;
            const quint32 pa = PixelAt(a, x, y);
            for (int s : {0, 8, 16}) {
                const int straight = int(((pb >> s) & 0xFF) * 255 / 128);
                ASSERT_NEAR(straight, int((pa >> s) & 0xFF), 4) << x << "," << y;
            }
        }
}

// --- all three ------------------------------------------------------------------

TEST(PhotolabEffects, RowSplitGivesTheSamePixelsAsOneThread)
{
    const Image src = MakeSceneWithAlpha(257, 131);
    for (int number : {400, 401, 402}) {
        const EffectInfo* info = FindEffectInfo(number);
        ASSERT_NE(info, nullptr);
        const EffectProc proc = FindEffectProc(number);
        ASSERT_NE(proc, nullptr) << number;
        const Params5 defaults{info->defaults[0], info->defaults[1], info->defaults[2], info->defaults[3],
                               info->defaults[4]};
        Image single;
        {
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            single = RunEffect(proc, src, defaults);
        }
        EXPECT_EQ(CountDifferent(RunEffect(proc, src, defaults), single), 0) << number;
        EXPECT_GT(CountDifferent(single, src), 1000) << number;  // the defaults change the picture
    }
}

TEST(PhotolabEffects, TranslucentPixelsStayValidPremultipliedColours)
{
    // Lightening, screening and boosting can push a stored channel above the
    // pixel's alpha; such a pixel would not be a colour at all. Settings that
    // push hardest, on translucent pixels of every alpha.
    const Image src = MakeSceneWithAlpha(120, 80);
    const struct {
        int number;
        Params5 p;
    } runs[] = {
        {400, {40, 100, 100, 100, 100}}, {400, {0, 100, 100, 0, 50}},   {401, {100, 50, 100, 100, 100}},
        {401, {50, 100, 50, 100, 50}},   {402, {1, 100, 100, 100, 50}}, {402, {4, 55, 60, 0, 100}},
    };
    for (const auto& run : runs) {
        const Image out = RunEffect(FindEffectProc(run.number), src, run.p);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const quint32 c = PixelAt(out, x, y);
                ASSERT_LE(std::max({RedOf(c), GreenOf(c), BlueOf(c)}), AlphaOf(c))
                    << run.number << " at " << x << "," << y;
            }
    }
}

TEST(PhotolabEffects, RunThroughTheRunnerOnASurface)
{
    // The table knows all three; a one-pixel picture does not trip any of them.
    const Image one = MakeSolid(1, 1, 0xFF808080u);
    for (int number : {400, 401, 402}) {
        Surface dest(1, 1);
        ProcessEffectOnSurface(number, EffectInput::FullRun(one, {40, 50, 50, 50, 50}), dest);
        EXPECT_EQ(AlphaOf(dest.row(0)[0]), 255u) << number;
    }
}

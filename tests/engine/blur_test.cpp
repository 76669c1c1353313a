// Gaussian blur, 3 × 3 convolution and the colour matrix, checked against slow
// obvious references and hand-computed values.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/raster.h"
#include "engine/raster_blend.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeNoise;
using velumbra::test::PixelAt;

namespace {

//! Exact separable convolution with the sampled Gaussian (radius 6σ), in double.
std::vector<double> ReferenceBlur(const Image& img, double sx, double sy, TileMode tile)
{
    const int w = img.width(), h = img.height();
    std::vector<double> a(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                a[(size_t(y) * w + x) * 4 + c] = (PixelAt(img, x, y) >> (8 * c)) & 255;
    // Each pass blurs one axis and replaces a with its result. A sigma of zero or less skips that
    // axis and leaves a as it was, which is how the 3.5 × 0 and 0 × 4 cases blur only one way.
    auto pass = [&](double sigma, bool horizontal) {
        if (sigma <= 0)
            return;
        // The kernel reaches 6σ each way, rounded up. For example σ = 1.5 gives r = 9 and 19 taps.
        // Weights stay unnormalised in k and are divided by their full sum at each tap.
        const int r = int(std::ceil(6 * sigma));
        std::vector<double> k(size_t(2 * r + 1));
        double sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += k[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
        // b starts at zero because every tap adds into it.
        std::vector<double> b(a.size(), 0.0);
        const int n = horizontal ? w : h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Decal: taps outside contribute nothing, so only visit those inside.
                const int at = horizontal ? x : y;
                // Under Decal the tap range is trimmed to positions inside the picture, and the
                // weights are not renormalised. The share of the kernel that falls outside is
                // simply lost from every channel, alpha included, so edges fade. For example, at =
                // 0 with r = 9 gives first = 0.
                const int first = tile == TileMode::Decal ? std::max(-r, -at) : -r;
                const int last = tile == TileMode::Decal ? std::min(r, n - 1 - at) : r;
                for (int i = first; i <= last; ++i) {
                    int p = at + i;
                    if (p < 0 || p >= n) {
                        if (tile == TileMode::Decal)
                            continue;
                        // Clamp keeps the full range and reads the nearest edge pixel for every
                        // outside tap.
                        p = p < 0 ? 0 : n - 1;
                    }
                    // The horizontal pass walks along row y, and the vertical pass walks down
                    // column x.
                    const size_t from = horizontal ? size_t(y) * w + p : size_t(p) * w + x;
                    for (int c = 0; c < 4; ++c)
                        b[(size_t(y) * w + x) * 4 + c] += k[size_t(i + r)] / sum * a[from * 4 + c];
                }
            }
        // After the swap, the vertical pass reads the horizontal result.
        a.swap(b);
    };
    pass(sx, true);
    pass(sy, false);
    return a;
}

//! Largest difference in grey levels between the blur and the reference.
int MaxBlurError(const Image& img, double sx, double sy, TileMode tile)
{
    // Each of the four bytes of every pixel is compared against the reference rounded to the
    // nearest level. The tests require the worst difference to be at most 1.
    const Image out = GaussianBlur(img, sx, sy, tile);
    const std::vector<double> ref = ReferenceBlur(img, sx, sy, tile);
    int worst = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                const int got = (PixelAt(out, x, y) >> (8 * c)) & 255;
                const int want = int(std::lround(ref[(size_t(y) * img.width() + x) * 4 + c]));
                worst = std::max(worst, std::abs(got - want));
            }
    return worst;
}

} // namespace

// Each channel of the result is 255 times the product of the two one-dimensional kernels. For σ =
// 5 the 30-tap radius passes the 20 pixels to each border, so Clamp and Decal really differ here.
TEST(GaussianBlur, ImpulseMatchesTheExactGaussianWithinOneLevel)
{
    // One white pixel on black: the result is the kernel itself.
    for (double sigma : {0.6, 1.5, 2.0, 3.0, 5.0}) {
        Surface s(41, 41);
        s.clear(0xFF000000u);
        s.row(20)[20] = 0xFFFFFFFFu;
        for (TileMode tile : {TileMode::Clamp, TileMode::Decal})
            EXPECT_LE(MaxBlurError(s.snapshot(), sigma, sigma, tile), 1) << "sigma " << sigma;
    }
}

TEST(GaussianBlur, PicturesMatchTheExactGaussianWithinOneLevel)
{
    struct Case {
        double sx, sy;
        TileMode tile;
        bool alpha;
    };
    // The cases include a zero sigma on one axis, and sigmas far larger than the 70 × 50 noise
    // (150 × 300).
    const Case cases[] = {
        {0.5, 0.5, TileMode::Clamp, false}, {1.2, 1.9, TileMode::Decal, true}, {2.0, 2.0, TileMode::Clamp, true},
        {3.5, 0.0, TileMode::Clamp, false}, {0.0, 4.0, TileMode::Decal, false}, {5.0, 5.0, TileMode::Decal, true},
        {12.0, 7.0, TileMode::Clamp, true}, {40.0, 40.0, TileMode::Clamp, false},
        {150.0, 300.0, TileMode::Decal, true}, {100.0, 2.5, TileMode::Clamp, true},
    };
    // The case's alpha flag chooses between these two noise pictures, built from different seeds
    // and differing in the last argument.
    const Image noise = MakeNoise(70, 50, 7, true), opaqueNoise = MakeNoise(70, 50, 8, false);
    const Image scene = velumbra::test::MakeScene(90, 60);
    // Both with the widest vectors the processor has and with the baseline ones.
    for (bool avx2 : {true, false}) {
        // Each case runs once with the AVX2 loops allowed and once without, and both runs must
        // meet the same one-level bound.
        detail::AllowAvx2(avx2);
        for (const Case& c : cases) {
            const Image& img = c.alpha ? noise : opaqueNoise;
            EXPECT_LE(MaxBlurError(img, c.sx, c.sy, c.tile), 1) << c.sx << " × " << c.sy << " avx2 " << avx2;
            EXPECT_LE(MaxBlurError(scene, c.sx, c.sy, c.tile), 1) << c.sx << " × " << c.sy << " avx2 " << avx2;
        }
    }
    // Puts the flag back to true so tests run later in the process are not left on the baseline
    // loops.
    detail::AllowAvx2(true);
}

TEST(GaussianBlur, EdgesClampOrFadeToTransparent)
{
    const Image solid = velumbra::test::MakeSolid(60, 40, 0xFF3080C0u);
    for (double sigma : {1.0, 6.0, 30.0}) {
        // Every Clamp tap on a solid picture sees the same colour, so the blur must return it
        // unchanged everywhere.
        const Image clamped = GaussianBlur(solid, sigma, sigma, TileMode::Clamp);
        const Image decal = GaussianBlur(solid, sigma, sigma, TileMode::Decal);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(PixelAt(clamped, x, y), 0xFF3080C0u) << x << "," << y;
        // Outside counts as transparent: a pixel on an edge keeps the share of
        // the kernel that falls inside, a corner that share squared.
        double inside = 0, total = 0;
        // The share of the one-dimensional kernel lying at or beyond the edge pixel, summed to
        // ±200. For σ = 1 the total is about 2.507 and the share about 0.70. That puts an edge
        // pixel near alpha 178 and a corner near 125.
        for (int i = -200; i <= 200; ++i) {
            const double g = std::exp(-i * i / (2 * sigma * sigma));
            total += g;
            inside += i >= 0 ? g : 0;
        }
        const double share = inside / total;
        // Of the three sigmas only σ = 1 passes this test. At 6 and 30 the kernel also runs into
        // the far borders of the 60 × 40 picture, so the one-sided share no longer applies and
        // only the ordering below is checked.
        if (sigma < 5) {
            EXPECT_NEAR(AlphaOf(PixelAt(decal, 0, 0)), 255 * share * share, 1) << sigma;
            EXPECT_NEAR(AlphaOf(PixelAt(decal, 30, 0)), 255 * share, 1) << sigma;
            // With σ = 1, pixel (30, 20) is 20 pixels from every border, so none of its taps fall
            // outside.
            EXPECT_EQ(PixelAt(decal, 30, 20), 0xFF3080C0u);
        }
        // Corner loses on two axes and an edge pixel on one, so alpha must rise from corner to
        // edge to interior for every sigma.
        EXPECT_LT(AlphaOf(PixelAt(decal, 0, 0)), AlphaOf(PixelAt(decal, 30, 0)));
        EXPECT_LT(AlphaOf(PixelAt(decal, 30, 0)), AlphaOf(PixelAt(decal, 30, 20)));
    }
}

TEST(GaussianBlur, InPlaceMatchesTheReturnedImageAndKeepsPremultipliedPixelsValid)
{
    const Image img = MakeNoise(123, 77, 3, true);
    for (double sigma : {0.0, 1.0, 9.0}) {
        // The vertical sigma is half the horizontal one, so the two axes take different kernels.
        const Image out = GaussianBlur(img, sigma, sigma * 0.5, TileMode::Decal);
        Surface s(img.width(), img.height());
        s.drawImage(img);
        GaussianBlurInPlace(s, sigma, sigma * 0.5, TileMode::Decal);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const Argb p = PixelAt(out, x, y);
                ASSERT_EQ(s.row(y)[x], p);
                // Premultiplied pixels must never have a colour byte above their alpha.
                ASSERT_LE(RedOf(p), AlphaOf(p));
                ASSERT_LE(GreenOf(p), AlphaOf(p));
                ASSERT_LE(BlueOf(p), AlphaOf(p));
            }
        // With both sigmas zero, both passes are skipped and the bytes must come back exactly.
        if (sigma == 0) {
            EXPECT_EQ(out.readAll(), img.readAll());
        }
    }
}

TEST(GaussianBlur, TinyAndNullPictures)
{
    // A null picture gives a null result.
    EXPECT_TRUE(GaussianBlur(Image(), 3, 3).isNull());
    const Image one = velumbra::test::MakeSolid(1, 1, 0x80402010u);
    // Under Clamp every tap of a 1 × 1 picture reads its only pixel, so the value must not change.
    EXPECT_EQ(PixelAt(GaussianBlur(one, 5, 5, TileMode::Clamp), 0, 0), PixelAt(one, 0, 0));
    // A single column: the horizontal pass has one pixel per row, and the vertical pass crosses
    // both borders.
    const Image line = MakeNoise(1, 37, 5, true);
    EXPECT_LE(MaxBlurError(line, 2.5, 2.5, TileMode::Decal), 1);
}

// ---------------------------------------------------------------------------

TEST(Convolve3x3, MatchesHandComputedSums)
{
    // Opaque greys 10 … 90 in a 3 × 3 picture.
    PixelBuffer buf(9);
    // The buffer is row-major, so row 0 holds 10, 20 and 30, and the centre (1, 1) holds 50.
    for (int i = 0; i < 9; ++i)
        buf[size_t(i)] = MakeColor(255, unsigned(10 * (i + 1)), unsigned(10 * (i + 1)), unsigned(10 * (i + 1)));
    // The stride is 12 bytes, three 4-byte pixels per row.
    const Image img = Image::CopyFromBuffer(buf.data(), 3, 3, 12);
    const std::array<float, 9> box = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::array<float, 9> shiftLeft = {0, 0, 0, 0, 0, 1, 0, 0, 0};  // each pixel takes its right neighbour
    const std::array<float, 9> laplace = {0, -1, 0, -1, 4, -1, 0, -1, 0};
    struct Case {
        const std::array<float, 9>* k;
        float gain, bias;
        TileMode tile;
        int x, y;
        unsigned grey, alpha;
    };
    // The shiftLeft cases read the right neighbour. At (0, 2) that is 80. At (2, 2) it lies
    // outside, so Clamp repeats 90 and Decal gives a fully transparent zero.
    const Case cases[] = {
        {&box, 1.0f / 9, 0, TileMode::Clamp, 1, 1, 50, 255},
        // corner (0,0) with clamped edges: rows 10,10,20 / 10,10,20 / 40,40,50
        {&box, 1.0f / 9, 0, TileMode::Clamp, 0, 0, 23, 255},
        // decal: only 10, 20, 40, 50 inside, alpha 4 × 255 / 9
        {&box, 1.0f / 9, 0, TileMode::Decal, 0, 0, 13, 113},
        {&shiftLeft, 1, 0, TileMode::Clamp, 0, 2, 80, 255},
        {&shiftLeft, 1, 0, TileMode::Clamp, 2, 2, 90, 255},
        {&shiftLeft, 1, 0, TileMode::Decal, 2, 2, 0, 0},
        // 4·50 − 20 − 40 − 60 − 80 = 0 (alpha too), plus a bias of 0.2 → 51
        {&laplace, 1, 0.2f, TileMode::Clamp, 1, 1, 51, 51},
        // corner, clamped: 4·10 − 10 − 10 − 20 − 40 < 0 → 0, and alpha 4·255 − 4·255 = 0
        {&laplace, 2, 0, TileMode::Clamp, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // With the last argument true, all four stored channels are convolved, alpha included.
        const Image out = Convolve3x3(img, *c.k, c.gain, c.bias, c.tile, true);
        const Argb p = PixelAt(out, c.x, c.y);
        EXPECT_EQ(AlphaOf(p), c.alpha) << c.x << "," << c.y;
        EXPECT_EQ(RedOf(p), c.grey) << c.x << "," << c.y;
        EXPECT_EQ(BlueOf(p), c.grey);
    }
}

TEST(Convolve3x3, WithoutAlphaFiltersStraightColourAndKeepsAlpha)
{
    // Half-transparent pixels of straight colour 200 next to opaque 100.
    PixelBuffer buf = {Premultiply(MakeColor(128, 200, 200, 200)), MakeColor(255, 100, 100, 100),
                       Premultiply(MakeColor(128, 200, 200, 200))};
    const Image img = Image::CopyFromBuffer(buf.data(), 3, 1, 12);
    const std::array<float, 9> horizontal = {0, 0, 0, 0.25f, 0.5f, 0.25f, 0, 0, 0};
    // With the last argument false, colour is filtered unpremultiplied. Each pixel keeps its own
    // alpha and is premultiplied again, as ReferenceConvolve does below.
    const Image out = Convolve3x3(img, horizontal, 1, 0, TileMode::Clamp, false);
    // Middle: straight 0.25·200 + 0.5·100 + 0.25·200 = 150, alpha stays 255.
    EXPECT_EQ(PixelAt(out, 1, 0), MakeColor(255, 150, 150, 150));
    // Left: 0.75·200 + 0.25·100 = 175 straight, premultiplied by 128 → 88.
    EXPECT_EQ(PixelAt(out, 0, 0), MakeColor(128, 88, 88, 88));
}

TEST(ColorMatrix, ActsOnStraightColourAndPremultipliesTheResult)
{
    // Four rows of five, giving red, green, blue and alpha. Each row holds weights for straight r,
    // g, b, a on a 0 … 1 scale, then an offset on the same scale.
    const ColorMatrix identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    // Each colour becomes 1 minus itself, and the alpha row passes alpha through.
    const ColorMatrix invert = {-1, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0};
    const ColorMatrix grey = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                              0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
    // Adds 0.2 to red and halves alpha. Green then becomes 100 × 127.5 / 255 = 50 premultiplied,
    // and blue 25.
    const ColorMatrix halfAlphaPlusRed = {1, 0, 0, 0, 0.2f, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0};
    struct Case {
        const ColorMatrix* m;
        Argb straightIn, want;  // want is premultiplied
    };
    const Case cases[] = {
        {&identity, 0x80C86432u, Premultiply(0x80C86432u)},
        // straight (200, 100, 50) at alpha 128 inverted → (55, 155, 205) × 128/255
        {&invert, 0x80C86432u, MakeColor(128, 28, 78, 103)},
        {&invert, 0xFF000000u, 0xFFFFFFFFu},
        // 0.3·200 + 0.59·100 + 0.11·50 = 124.5
        {&grey, 0xFFC86432u, MakeColor(255, 125, 125, 125)},
        // red 200/255 + 0.2 → 251 straight; alpha 255 → 128
        {&halfAlphaPlusRed, 0xFFC86432u, MakeColor(128, 126, 50, 25)},
        // transparent stays transparent under identity-like colour rows
        {&identity, 0x00000000u, 0x00000000u},
    };
    for (const Case& c : cases) {
        const Image img = velumbra::test::MakeSolid(2, 2, c.straightIn);
        const Image out = ApplyColorMatrix(img, *c.m);
        const Argb got = PixelAt(out, 1, 1);
        // Each of the four bytes of the result may differ from the expected value by one level.
        for (int sh = 0; sh < 32; sh += 8)
            EXPECT_NEAR(int((got >> sh) & 255), int((c.want >> sh) & 255), 1)
                << std::hex << c.straightIn << " got " << got << " want " << c.want;
        Surface s(2, 2);
        s.drawImage(img);
        ApplyColorMatrixInPlace(s, *c.m);
        // The in-place form must give exactly the bytes of the returned image.
        EXPECT_EQ(s.row(1)[1], got);
    }
}

TEST(ColorMatrix, OutOfRangeAndNonNumbersAreClamped)
{
    const Image img = velumbra::test::MakeSolid(3, 2, 0xC0804020u);
    // The alpha row adds an infinite offset, which clamps to full opacity. Green's only weight is
    // NaN.
    ColorMatrix wild = {5, 0, 0, 0, -1, 0, NAN, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1, INFINITY};
    const Argb p = PixelAt(ApplyColorMatrix(img, wild), 1, 1);
    EXPECT_EQ(AlphaOf(p), 255u);
    EXPECT_EQ(RedOf(p), 255u);   // 5·r − 1 > 1
    EXPECT_EQ(GreenOf(p), 0u);   // NaN
    EXPECT_EQ(BlueOf(p), 0u);    // −b < 0
    const std::array<float, 9> nan = {NAN, 0, 0, 0, 1, 0, 0, 0, 0};
    // A single NaN tap poisons every sum, and every pixel must come out as zero rather than
    // garbage. The picture keeps its size.
    const Image out = Convolve3x3(img, nan);
    EXPECT_EQ(out.size(), img.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(out, x, y), 0u);
}

// ---------------------------------------------------------------------------
// The pixel loops against the formulas in double on noise with every alpha,
// over sizes that cut the rows into several parallel chunks and include
// single rows and columns.

namespace {

//! Rounds to the nearest level within 0 … hi (NaN and negatives give 0).
int LevelOf(double v, int hi) { return !(v > 0) ? 0 : (v >= hi ? hi : int(std::floor(v + 0.5))); }

Argb ReferenceConvolve(const Image& img, const std::array<float, 9>& k, float gain, float bias,
                              TileMode tile, bool convolveAlpha, int x, int y)
{
    // The bias is on the 0 … 1 scale, so it starts each sum at bias × 255 levels. Index 0 is blue
    // and 3 is alpha, matching the byte order below.
    double acc[4] = {bias * 255.0, bias * 255.0, bias * 255.0, bias * 255.0};
    for (int ky = 0; ky < 3; ++ky)
        for (int kx = 0; kx < 3; ++kx) {
            int sx = x + kx - 1, sy = y + ky - 1;
            if (sx < 0 || sy < 0 || sx >= img.width() || sy >= img.height()) {
                if (tile == TileMode::Decal)
                    continue;
                sx = Clamp(sx, 0, img.width() - 1);
                sy = Clamp(sy, 0, img.height() - 1);
            }
            const Argb p = PixelAt(img, sx, sy);
            const unsigned a = AlphaOf(p);
            // In straight form, colour is unpremultiplied by 255 / alpha, and a fully transparent
            // pixel contributes no colour.
            const double f = convolveAlpha ? 1.0 : (a ? 255.0 / a : 0.0);
            const double c[4] = {BlueOf(p) * f, GreenOf(p) * f, RedOf(p) * f, double(a)};
            for (int ch = 0; ch < 4; ++ch)
                acc[ch] += double(k[size_t(ky * 3 + kx)]) * gain * c[ch];
        }
    if (convolveAlpha) {
        // In premultiplied form the colour levels are capped at the computed alpha, so the
        // reference is always a valid premultiplied pixel.
        const int a = LevelOf(acc[3], 255);
        return MakeColor(unsigned(a), unsigned(LevelOf(acc[2], a)), unsigned(LevelOf(acc[1], a)),
                         unsigned(LevelOf(acc[0], a)));
    }
    // In straight form, alpha is the source pixel's own. Colour is clamped to 0 … 255 and then
    // premultiplied by it. For example, 175 at alpha 128 gives 87.8, which becomes 88.
    const unsigned a = AlphaOf(PixelAt(img, x, y));
    auto pm = [&](double v) { return unsigned(LevelOf(Clamp(v, 0.0, 255.0) * a / 255.0, int(a))); };
    return MakeColor(a, pm(acc[2]), pm(acc[1]), pm(acc[0]));
}

Argb ReferenceColorMatrix(const ColorMatrix& m, Argb p)
{
    const unsigned a8 = AlphaOf(p);
    // Dividing a premultiplied byte by its alpha byte gives straight colour on 0 … 1. A
    // transparent pixel feeds zero colour into the matrix.
    const double k = a8 ? 1.0 / a8 : 0.0;
    const double in[4] = {RedOf(p) * k, GreenOf(p) * k, BlueOf(p) * k, a8 / 255.0};
    double out[4];
    for (int i = 0; i < 4; ++i) {
        double v = m[size_t(i) * 5 + 4];
        for (int j = 0; j < 4; ++j)
            v += double(m[size_t(i) * 5 + size_t(j)]) * in[j];
        out[i] = Clamp(v, 0.0, 1.0);
    }
    // Output colour is multiplied by the unrounded alpha and then capped at the rounded one.
    const double a = out[3] * 255.0;
    const int ai = LevelOf(a, 255);
    return MakeColor(unsigned(ai), unsigned(LevelOf(out[0] * a, ai)), unsigned(LevelOf(out[1] * a, ai)),
                     unsigned(LevelOf(out[2] * a, ai)));
}

// These are fatal assertions inside a helper, so on failure they leave only this helper. The test
// goes on to the next pixel.
void ExpectWithinOneLevel(Argb got, Argb want, const char* what, int x, int y)
{
    for (int sh = 0; sh < 32; sh += 8)
        ASSERT_NEAR(int((got >> sh) & 255), int((want >> sh) & 255), 1)
            << what << " at " << x << "," << y << std::hex << " got " << got << " want " << want;
    // Besides closeness, the result must be a valid premultiplied pixel.
    ASSERT_LE(std::max({RedOf(got), GreenOf(got), BlueOf(got)}), AlphaOf(got)) << what;
}

} // namespace

TEST(Convolve3x3, MatchesTheFormulaOnNoiseOfEveryShape)
{
    const std::array<float, 9> sharpen = {0, -0.5f, 0, -0.5f, 3, -0.5f, 0, -0.5f, 0};
    const std::array<float, 9> skewed = {0.1f, 0.3f, -0.2f, 0.05f, 0.5f, 0.15f, -0.1f, 0.2f, 0.4f};
    // The sizes include a single pixel, a single column and a single row, besides pictures tall
    // enough to split into several row chunks.
    const QSize sizes[] = {{1, 1}, {1, 45}, {37, 1}, {23, 70}, {64, 33}};
    unsigned seed = 11;
    for (const QSize& size : sizes)
        for (const auto* k : {&sharpen, &skewed})
            for (TileMode tile : {TileMode::Clamp, TileMode::Decal})
                for (bool convolveAlpha : {true, false}) {
                    // Each combination of size, kernel, edge mode and form gets fresh noise from
                    // its own seed.
                    const Image img = MakeNoise(size.width(), size.height(), ++seed, true);
                    const float gain = k == &sharpen ? 1.0f : 0.9f, bias = k == &sharpen ? 0.0f : 0.05f;
                    // The AVX2 loops and the baseline ones give the same bytes.
                    detail::AllowAvx2(false);
                    const Image baseline = Convolve3x3(img, *k, gain, bias, tile, convolveAlpha);
                    detail::AllowAvx2(true);
                    const Image out = Convolve3x3(img, *k, gain, bias, tile, convolveAlpha);
                    // The two loop widths must agree byte for byte. Only the double reference is
                    // allowed one level of difference.
                    ASSERT_EQ(out.readAll(), baseline.readAll());
                    for (int y = 0; y < size.height(); ++y)
                        for (int x = 0; x < size.width(); ++x)
                            ExpectWithinOneLevel(PixelAt(out, x, y),
                                                 ReferenceConvolve(img, *k, gain, bias, tile, convolveAlpha, x, y),
                                                 convolveAlpha ? "premultiplied" : "straight", x, y);
                }
}

TEST(ColorMatrix, MatchesTheFormulaOnNoiseInBothForms)
{
    const ColorMatrix mixing = {0.9f, 0.2f, -0.1f, 0.05f, 0.02f, 0.1f, 0.8f, 0.3f, -0.2f, 0.0f,
                                -0.2f, 0.1f, 1.2f, 0.1f, 0.03f, 0.05f, 0.1f, 0.0f, 0.8f, 0.1f};
    const ColorMatrix adjust = {1.1f, 0.05f, 0, 0, 0.01f, 0, 1.1f, 0, 0, 0.01f, 0, 0, 1.1f, 0, 0.01f, 0, 0, 0, 1, 0};
    unsigned seed = 40;
    for (const ColorMatrix* m : {&mixing, &adjust})
        for (const QSize& size : {QSize(1, 1), QSize(29, 53), QSize(100, 3)}) {
            // Every combination of matrix and size gets its own seed.
            const Image img = MakeNoise(size.width(), size.height(), ++seed, true);
            // The AVX2 loop and the baseline one give the same bytes.
            detail::AllowAvx2(false);
            const Image baseline = ApplyColorMatrix(img, *m);
            detail::AllowAvx2(true);
            const Image out = ApplyColorMatrix(img, *m);
            ASSERT_EQ(out.readAll(), baseline.readAll());
            Surface s(size.width(), size.height());
            s.drawImage(img);
            ApplyColorMatrixInPlace(s, *m);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    ExpectWithinOneLevel(PixelAt(out, x, y), ReferenceColorMatrix(*m, PixelAt(img, x, y)), "matrix",
                                         x, y);
                    // The in-place form must match the returned image exactly, not just within a
                    // level.
                    ASSERT_EQ(s.row(y)[x], PixelAt(out, x, y));
                }
        }
}

// Large blurs run on a picture of half the size; they must stay within one level
// of the exact blur on the pictures that stress that most: sharp edges and thin
// lines, noise, and stripes near the finest period (which the reduction could
// fold into a coarse pattern), at odd and even sizes and both edge modes.
TEST(GaussianBlur, LargeSigmasStayWithinOneLevelOnHardPictures)
{
    // Builds a picture from a colour function, row by row, with a stride of four bytes per pixel.
    auto picture = [](int w, int h, auto colourAt) {
        PixelBuffer buf(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                buf[size_t(y) * size_t(w) + size_t(x)] = colourAt(x, y);
        return Image::CopyFromBuffer(buf.data(), w, h, qsizetype(w) * 4);
    };
    // Blocks, a one-pixel white line and a transparent corner, touching the edges.
    const Image edges = picture(91, 64, [](int x, int y) -> Argb {
        // A white column at x = 45 and a white top row, one pixel thick.
        if (x == 45 || y == 0)
            return 0xFFFFFFFFu;
        // A fully transparent block in the lower right corner.
        if (x > 70 && y > 40)
            return 0x00000000u;
        // Black and yellow blocks 9 wide and 7 tall, in a checkerboard.
        return ((x / 9 + y / 7) & 1) ? 0xFF000000u : 0xFFF0C020u;
    });
    // Alternating columns and rows: the finest stripes there are.
    const Image stripes = picture(80, 57, [](int x, int y) -> Argb {
        // A one-pixel checkerboard: the highest frequency a picture can hold.
        return ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    });
    // Stripes of period 2.2 pixels, whose reduction beats slowly.
    const Image beat = picture(96, 40, [](int x, int) -> Argb {
        // The stripe period is 2.2 pixels, so the white and black runs differ in length along the
        // row. The red and blue channels take opposite values.
        const unsigned v = std::sin(x * 2 * M_PI / 2.2) > 0 ? 255u : 0u;
        return MakeColor(255, v, v, 255 - v);
    });
    const Image noise = MakeNoise(67, 75, 21, true);
    for (bool avx2 : {true, false}) {
        detail::AllowAvx2(avx2);
        // Vertical sigma is 1.3 times horizontal, so the axes differ. At 90 it becomes 117, beyond
        // every one of these pictures.
        for (double sigma : {16.0, 21.7, 40.0, 90.0})
            for (TileMode tile : {TileMode::Clamp, TileMode::Decal})
                for (const Image* img : {&edges, &stripes, &beat, &noise})
                    EXPECT_LE(MaxBlurError(*img, sigma, sigma * 1.3, tile), 1)
                        << "sigma " << sigma << " picture " << img->width() << " × " << img->height() << " decal "
                        << (tile == TileMode::Decal) << " avx2 " << avx2;
    }
    // Leaves the flag set to true for any tests that follow.
    detail::AllowAvx2(true);
}

// Gaussian blur, 3 × 3 convolution and the colour matrix, checked against slow
// obvious references and hand-computed values.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/raster.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::PixelAt;

namespace {

Image MakeNoise(int w, int h, unsigned seed, bool withAlpha)
{
    std::mt19937 gen(seed);
    PixelBuffer buf(size_t(w) * size_t(h));
    for (auto& p : buf) {
        const unsigned a = withAlpha ? gen() % 256 : 255;
        p = Premultiply(MakeColor(a, gen() % 256, gen() % 256, gen() % 256));
    }
    return Image::CopyFromBuffer(buf.data(), w, h, qsizetype(w) * 4);
}

//! Exact separable convolution with the sampled Gaussian (radius 6σ), in double.
std::vector<double> ReferenceBlur(const Image& img, double sx, double sy, TileMode tile)
{
    const int w = img.width(), h = img.height();
    std::vector<double> a(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                a[(size_t(y) * w + x) * 4 + c] = (PixelAt(img, x, y) >> (8 * c)) & 255;
    auto pass = [&](double sigma, bool horizontal) {
        if (sigma <= 0)
            return;
        const int r = int(std::ceil(6 * sigma));
        std::vector<double> k(size_t(2 * r + 1));
        double sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += k[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
        std::vector<double> b(a.size(), 0.0);
        const int n = horizontal ? w : h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int i = -r; i <= r; ++i) {
                    int p = (horizontal ? x : y) + i;
                    if (p < 0 || p >= n) {
                        if (tile == TileMode::Decal)
                            continue;
                        p = p < 0 ? 0 : n - 1;
                    }
                    const size_t from = horizontal ? size_t(y) * w + p : size_t(p) * w + x;
                    for (int c = 0; c < 4; ++c)
                        b[(size_t(y) * w + x) * 4 + c] += k[size_t(i + r)] / sum * a[from * 4 + c];
                }
        a.swap(b);
    };
    pass(sx, true);
    pass(sy, false);
    return a;
}

//! Largest difference in grey levels between the blur and the reference.
int MaxBlurError(const Image& img, double sx, double sy, TileMode tile)
{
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
    const Case cases[] = {
        {0.5, 0.5, TileMode::Clamp, false}, {1.2, 1.9, TileMode::Decal, true}, {2.0, 2.0, TileMode::Clamp, true},
        {3.5, 0.0, TileMode::Clamp, false}, {0.0, 4.0, TileMode::Decal, false}, {5.0, 5.0, TileMode::Decal, true},
        {12.0, 7.0, TileMode::Clamp, true}, {40.0, 40.0, TileMode::Clamp, false},
    };
    const Image noise = MakeNoise(70, 50, 7, true), opaqueNoise = MakeNoise(70, 50, 8, false);
    const Image scene = velumbra::test::MakeScene(90, 60);
    for (const Case& c : cases) {
        const Image& img = c.alpha ? noise : opaqueNoise;
        EXPECT_LE(MaxBlurError(img, c.sx, c.sy, c.tile), 1) << c.sx << " × " << c.sy;
        EXPECT_LE(MaxBlurError(scene, c.sx, c.sy, c.tile), 1) << c.sx << " × " << c.sy;
    }
}

TEST(GaussianBlur, EdgesClampOrFadeToTransparent)
{
    const Image solid = velumbra::test::MakeSolid(60, 40, 0xFF3080C0u);
    for (double sigma : {1.0, 6.0, 30.0}) {
        const Image clamped = GaussianBlur(solid, sigma, sigma, TileMode::Clamp);
        const Image decal = GaussianBlur(solid, sigma, sigma, TileMode::Decal);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(PixelAt(clamped, x, y), 0xFF3080C0u) << x << "," << y;
        // Outside counts as transparent: a pixel on an edge keeps the share of
        // the kernel that falls inside, a corner that share squared.
        double inside = 0, total = 0;
        for (int i = -200; i <= 200; ++i) {
            const double g = std::exp(-i * i / (2 * sigma * sigma));
            total += g;
            inside += i >= 0 ? g : 0;
        }
        const double share = inside / total;
        if (sigma < 5) {
            EXPECT_NEAR(AlphaOf(PixelAt(decal, 0, 0)), 255 * share * share, 1) << sigma;
            EXPECT_NEAR(AlphaOf(PixelAt(decal, 30, 0)), 255 * share, 1) << sigma;
            EXPECT_EQ(PixelAt(decal, 30, 20), 0xFF3080C0u);
        }
        EXPECT_LT(AlphaOf(PixelAt(decal, 0, 0)), AlphaOf(PixelAt(decal, 30, 0)));
        EXPECT_LT(AlphaOf(PixelAt(decal, 30, 0)), AlphaOf(PixelAt(decal, 30, 20)));
    }
}

TEST(GaussianBlur, InPlaceMatchesTheReturnedImageAndKeepsPremultipliedPixelsValid)
{
    const Image img = MakeNoise(123, 77, 3, true);
    for (double sigma : {0.0, 1.0, 9.0}) {
        const Image out = GaussianBlur(img, sigma, sigma * 0.5, TileMode::Decal);
        Surface s(img.width(), img.height());
        s.drawImage(img);
        GaussianBlurInPlace(s, sigma, sigma * 0.5, TileMode::Decal);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const TAlphaColor p = PixelAt(out, x, y);
                ASSERT_EQ(s.row(y)[x], p);
                ASSERT_LE(RedOf(p), AlphaOf(p));
                ASSERT_LE(GreenOf(p), AlphaOf(p));
                ASSERT_LE(BlueOf(p), AlphaOf(p));
            }
        if (sigma == 0) {
            EXPECT_EQ(out.readAll(), img.readAll());
        }
    }
}

TEST(GaussianBlur, TinyAndNullPictures)
{
    EXPECT_TRUE(GaussianBlur(Image(), 3, 3).isNull());
    const Image one = velumbra::test::MakeSolid(1, 1, 0x80402010u);
    EXPECT_EQ(PixelAt(GaussianBlur(one, 5, 5, TileMode::Clamp), 0, 0), PixelAt(one, 0, 0));
    const Image line = MakeNoise(1, 37, 5, true);
    EXPECT_LE(MaxBlurError(line, 2.5, 2.5, TileMode::Decal), 1);
}

// ---------------------------------------------------------------------------

TEST(Convolve3x3, MatchesHandComputedSums)
{
    // Opaque greys 10 … 90 in a 3 × 3 picture.
    PixelBuffer buf(9);
    for (int i = 0; i < 9; ++i)
        buf[size_t(i)] = MakeColor(255, unsigned(10 * (i + 1)), unsigned(10 * (i + 1)), unsigned(10 * (i + 1)));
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
        const Image out = Convolve3x3(img, *c.k, c.gain, c.bias, c.tile, true);
        const TAlphaColor p = PixelAt(out, c.x, c.y);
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
    const Image out = Convolve3x3(img, horizontal, 1, 0, TileMode::Clamp, false);
    // Middle: straight 0.25·200 + 0.5·100 + 0.25·200 = 150, alpha stays 255.
    EXPECT_EQ(PixelAt(out, 1, 0), MakeColor(255, 150, 150, 150));
    // Left: 0.75·200 + 0.25·100 = 175 straight, premultiplied by 128 → 88.
    EXPECT_EQ(PixelAt(out, 0, 0), MakeColor(128, 88, 88, 88));
}

TEST(ColorMatrix, ActsOnStraightColourAndPremultipliesTheResult)
{
    const ColorMatrix identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const ColorMatrix invert = {-1, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0};
    const ColorMatrix grey = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                              0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
    const ColorMatrix halfAlphaPlusRed = {1, 0, 0, 0, 0.2f, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0};
    struct Case {
        const ColorMatrix* m;
        TAlphaColor straightIn, want;  // want is premultiplied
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
        const TAlphaColor got = PixelAt(out, 1, 1);
        for (int sh = 0; sh < 32; sh += 8)
            EXPECT_NEAR(int((got >> sh) & 255), int((c.want >> sh) & 255), 1)
                << std::hex << c.straightIn << " got " << got << " want " << c.want;
        Surface s(2, 2);
        s.drawImage(img);
        ApplyColorMatrixInPlace(s, *c.m);
        EXPECT_EQ(s.row(1)[1], got);
    }
}

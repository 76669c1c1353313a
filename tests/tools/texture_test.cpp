// Texture overlay: the luminance table and the modulation of a picture's
// brightness by the tiled texture, against a slow reference of the formula.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/random.h"
#include "support/fixtures.h"
#include "tools/texture.h"

using namespace velumbra;
using velumbra::test::PixelAt;

namespace {

// Builds an image from straight ARGB values listed in row order and premultiplies each one, so the
// list must hold at least w × h entries.
Image FromPixels(int w, int h, std::initializer_list<Argb> straight)
{
    Surface s(w, h);
    auto it = straight.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.row(y)[x] = Premultiply(*it++);
    return std::move(s).intoImage();
}

// Runs ModulateByTexture with an explicit phase on a copy of the picture. Tests can then fix the
// offset that ApplyTextureOverlay otherwise takes from the random generator.
Image Modulated(const Image& picture, const TextureLuminance& lum, double strength, double scale, int phase)
{
    Surface s(picture.width(), picture.height());
    s.drawImage(picture);
    ModulateByTexture(s, lum, strength, scale, phase);
    return std::move(s).intoImage();
}

//! The formula for an opaque pixel, step by step in single precision.
Argb Reference(Argb p, int x, int y, const TextureLuminance& t, double strength, float scale, int phase)
{
    // Tile size on screen, rounded and never below 1, so the modulo below never divides by zero. A
    // 23 × 17 texture at scale 0.37 gives nearbyint(8.51) = 9 by nearbyint(6.29) = 6.
    const int sw = std::max(1, int(std::nearbyint(t.width * double(scale))));
    const int sh = std::max(1, int(std::nearbyint(t.height * double(scale))));
    // Texture coordinates: the phase shifts both axes by the same amount before wrapping to the
    // scaled tile.
    const float u = float((x + phase) % sw) / scale, v = float((y + phase) % sh) / scale;
    // Bilinear neighbours, with the right and lower neighbour wrapping to column or row 0 at the
    // texture's edge.
    const int x0 = int(u) % t.width, x1 = (x0 + 1) % t.width, y0 = int(v) % t.height, y1 = (y0 + 1) % t.height;
    const float fx = u - float(int(u)), fy = v - float(int(v));
    const float top = float(t.at(x0, y0)) * (1 - fx) + float(t.at(x1, y0)) * fx;
    const float bottom = float(t.at(x0, y1)) * (1 - fx) + float(t.at(x1, y1)) * fx;
    // The interpolated luminance is rounded to a whole level before it is compared with the mean.
    const int lum = int(std::nearbyint(top * (1 - fy) + bottom * fy));
    // A texel brighter than the mean darkens the pixel and a darker one brightens it. With
    // strength 50, mean 120 and luminance 140, d = 0.5 × −20 = −10.
    const float d = float(strength / 100.0) * float(t.mean - lum);
    auto channel = [&](unsigned c) { return unsigned(std::clamp(int(std::nearbyint(float(c) + d)), 0, 255)); };
    // The result is always opaque, so this formula only describes opaque input pixels.
    return MakeColor(255, channel(RedOf(p)), channel(GreenOf(p)), channel(BlueOf(p)));
}

} // namespace

TEST(TextureLuminance, TableAndMean)
{
    // 0.299 × 255 = 76.245, 0.587 × 255 = 149.685, 0.114 × 255 = 29.07; a
    // translucent pixel counts by its straight colour.
    const Image texture = FromPixels(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu});
    // The fourth pixel is half-transparent white, yet its straight colour counts in full, so its
    // entry is 255.
    const TextureLuminance lum = BuildTextureLuminance(texture);
    ASSERT_EQ(lum.width, 2);
    ASSERT_EQ(lum.height, 2);
    EXPECT_EQ(lum.at(0, 0), 76);
    EXPECT_EQ(lum.at(1, 0), 150);
    EXPECT_EQ(lum.at(0, 1), 29);
    EXPECT_EQ(lum.at(1, 1), 255);
    // Integer mean: 510 / 4 = 127.
    EXPECT_EQ(lum.mean, (76 + 150 + 29 + 255) / 4);

    // An empty texture gives an empty table whose mean is the neutral 128.
    const TextureLuminance none = BuildTextureLuminance(Image());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.mean, 128);
}

TEST(TextureOverlay, MatchesTheFormulaAtEveryPixel)
{
    const Image picture = test::MakeScene(97, 61);
    const TextureLuminance lum = BuildTextureLuminance(test::MakeNoise(23, 17, 5, false));
    struct Case {
        double strength;
        float scale;
        int phase;
    };
    // Scales reach from the 0.1 floor to the 10 ceiling, and the phases vary, so wrapping and
    // interpolation are both exercised.
    const Case cases[] = {{100, 1.0f, 0}, {50, 1.0f, 7}, {35, 0.1f, 3}, {80, 0.37f, 16}, {60, 2.5f, 11}, {100, 10.0f, 0}};
    for (const Case& c : cases) {
        const Image out = Modulated(picture, lum, c.strength, c.scale, c.phase);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ASSERT_EQ(PixelAt(out, x, y), Reference(PixelAt(picture, x, y), x, y, lum, c.strength, c.scale, c.phase))
                    << "strength " << c.strength << " scale " << c.scale << " at " << x << "," << y;
    }
}

TEST(TextureOverlay, NeutralCasesChangeNothing)
{
    const Image picture = test::MakeNoise(64, 48, 9, true);  // opaque, translucent and transparent pixels
    const TextureLuminance noise = BuildTextureLuminance(test::MakeNoise(31, 29, 2, false));
    // A solid texture makes every luminance equal the mean, so the offset is 0 at any strength.
    const TextureLuminance uniform = BuildTextureLuminance(test::MakeSolid(31, 29, 0xFF6A8C2Eu));
    for (double scale : {0.1, 1.0, 3.3, 10.0}) {
        EXPECT_TRUE(test::SamePixels(Modulated(picture, noise, 0, scale, 5), picture)) << "strength 0, scale " << scale;
        for (double strength : {40.0, 100.0})
            EXPECT_TRUE(test::SamePixels(Modulated(picture, uniform, strength, scale, 5), picture))
                << "uniform texture, strength " << strength << ", scale " << scale;
    }
    // Without a texture the picture comes back as it was.
    const Image same = ApplyTextureOverlay(picture, Image(), 100, 1.0);
    // Without a texture the same shared image comes back, not just equal pixels.
    EXPECT_TRUE(same.sameObject(picture));
}

TEST(TextureOverlay, TransparencyIsRespected)
{
    const Image picture = test::MakeNoise(80, 60, 4, true);
    const TextureLuminance lum = BuildTextureLuminance(test::MakeNoise(16, 16, 8, false));
    const Image out = Modulated(picture, lum, 100, 0.5, 2);
    int changedTranslucent = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Argb before = PixelAt(picture, x, y), after = PixelAt(out, x, y);
            // Alpha is never touched, and fully transparent pixels must come back bit for bit.
            ASSERT_EQ(AlphaOf(after), AlphaOf(before));
            if (AlphaOf(before) == 0) {
                ASSERT_EQ(after, before) << "transparent pixel changed at " << x << "," << y;
            }
            // Still a valid premultiplied pixel.
            ASSERT_LE(RedOf(after), AlphaOf(after));
            ASSERT_LE(GreenOf(after), AlphaOf(after));
            ASSERT_LE(BlueOf(after), AlphaOf(after));
            if (AlphaOf(before) > 0 && AlphaOf(before) < 255 && after != before)
                ++changedTranslucent;
        }
    // Translucent pixels must really be modulated, not skipped together with the transparent ones.
    EXPECT_GT(changedTranslucent, 0);
}

TEST(TextureOverlay, TileRepeatsAtTheScaledSize)
{
    // A 1024-pixel texture at scale 0.1 repeats every 102 pixels.
    const Image picture = test::MakeSolid(400, 4, 0xFF808080u);
    // 1024 × 0.1 = 102.4 rounds to a 102-pixel tile.
    const TextureLuminance lum = BuildTextureLuminance(test::MakeNoise(1024, 8, 3, false));
    const Image out = Modulated(picture, lum, 100, 0.1, 0);
    for (int x = 0; x + 102 < 400; ++x)
        ASSERT_EQ(PixelAt(out, x, 1), PixelAt(out, x + 102, 1)) << x;
    // Checks that the picture changes within one period, so the equality above is not just a flat
    // result repeating.
    bool varies = false;
    for (int x = 1; x < 102; ++x)
        varies = varies || PixelAt(out, x, 1) != PixelAt(out, 0, 1);
    EXPECT_TRUE(varies);
}

TEST(TextureOverlay, ScaleOutsideTheRangeIsClamped)
{
    const Image picture = test::MakeScene(50, 40);
    const TextureLuminance lum = BuildTextureLuminance(test::MakeNoise(20, 20, 1, false));
    // Scales of 0 and below act as the 0.1 floor, huge ones as the 10 ceiling, and NaN as 1.0.
    EXPECT_TRUE(test::SamePixels(Modulated(picture, lum, 70, 0.0, 0), Modulated(picture, lum, 70, 0.1, 0)));
    EXPECT_TRUE(test::SamePixels(Modulated(picture, lum, 70, -3.0, 0), Modulated(picture, lum, 70, 0.1, 0)));
    EXPECT_TRUE(test::SamePixels(Modulated(picture, lum, 70, 1e9, 0), Modulated(picture, lum, 70, 10.0, 0)));
    EXPECT_TRUE(test::SamePixels(Modulated(picture, lum, 70, std::nan(""), 0), Modulated(picture, lum, 70, 1.0, 0)));
}

TEST(TextureOverlay, ApplyDrawsItsPhaseFromTheGenerator)
{
    const Image picture = test::MakeScene(60, 50);
    const Image texture = test::MakeNoise(32, 32, 6, false);
    // Reseeding with the same value gives identical output. The phase used equals the first
    // Random(32) drawn after seeding 42.
    RandSeed(42);
    const Image a = ApplyTextureOverlay(picture, texture, 80, 1.0);
    RandSeed(42);
    const Image b = ApplyTextureOverlay(picture, texture, 80, 1.0);
    EXPECT_TRUE(test::SamePixels(a, b));
    RandSeed(42);
    const int phase = Random(32);
    EXPECT_TRUE(test::SamePixels(a, Modulated(picture, BuildTextureLuminance(texture), 80, 1.0, phase)));
    EXPECT_FALSE(test::SamePixels(a, picture));
}

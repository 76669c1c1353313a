// Combining pictures: each mode's formula on known colours, the amount, and
// blend pictures of another size.

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "tools/combine.h"

using namespace velumbra;
using velumbra::test::MakeNoise;
using velumbra::test::MakeSolid;
using velumbra::test::PixelAt;
using velumbra::test::SamePixels;

namespace {

// Takes the largest absolute difference over all four 8-bit channels, alpha included. The
// known-colour cases allow a difference of 1 for rounding.
int MaxChannelDiff(Argb a, Argb b)
{
    int d = 0;
    for (int s = 0; s < 32; s += 8)
        d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

} // namespace

TEST(Combine, EachModeOnKnownColours)
{
    struct Case {
        CombineMode mode;
        double amount;
        Argb base, blend, expected;
    };
    // Worked Multiply by grey 0x80: 200 × 128 / 255 ≈ 100 (0x64), 100 → 50 (0x32), and 50 → 25
    // (0x19). Black at amount 0.5 lands on the same values, half-way from the base to black. White
    // at alpha 0x80 over black gives 0x80 in each channel.
    const Case cases[] = {
        // Normal at 50 % over an opaque base: the average.
        {CombineMode::Normal, 0.5, 0xFFC86400u, 0xFF0064C8u, 0xFF646464u},
        {CombineMode::Normal, 1.0, 0xFFC86400u, 0xFF0064C8u, 0xFF0064C8u},
        // Multiply: white leaves the base, grey scales it, at 50 % half-way.
        {CombineMode::Multiply, 1.0, 0xFFC86432u, 0xFFFFFFFFu, 0xFFC86432u},
        {CombineMode::Multiply, 1.0, 0xFFC86432u, 0xFF808080u, 0xFF643219u},
        {CombineMode::Multiply, 0.5, 0xFFC86432u, 0xFF000000u, 0xFF643219u},
        // Darken and Lighten: per-channel minimum and maximum.
        {CombineMode::Darken, 1.0, 0xFFC83296u, 0xFF64C832u, 0xFF643232u},
        {CombineMode::Lighten, 1.0, 0xFFC83296u, 0xFF64C832u, 0xFFC8C896u},
        {CombineMode::Lighten, 0.5, 0xFF000000u, 0xFFC8C8C8u, 0xFF646464u},
        // A half-transparent blend picture at full amount: Normal is source-over.
        {CombineMode::Normal, 1.0, 0xFF000000u, 0x80FFFFFFu, 0xFF808080u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CombineModeOf(c.mode).label << " at " << c.amount << std::hex << " base "
                                        << c.base << " blend " << c.blend);
        // Both pictures are solid colours, so every output pixel is the same, and the single
        // sample at (2, 1) stands for the whole result.
        const Image out = CombineImages(MakeSolid(4, 3, c.base), MakeSolid(4, 3, c.blend), c.mode, c.amount);
        ASSERT_EQ(out.size(), QSize(4, 3));
        EXPECT_LE(MaxChannelDiff(PixelAt(out, 2, 1), c.expected), 1) << std::hex << PixelAt(out, 2, 1);
    }
}

TEST(Combine, AmountZeroLeavesTheBaseInEveryMode)
{
    const Image base = MakeNoise(37, 23, 1, true);
    const Image blend = MakeNoise(37, 23, 2, true);
    for (const CombineModeInfo& m : CombineModes()) {
        SCOPED_TRACE(m.label);
        // The negative amount must behave like 0, so it too must return the base pixels unchanged.
        EXPECT_TRUE(SamePixels(CombineImages(base, blend, m.mode, 0.0), base));
        EXPECT_TRUE(SamePixels(CombineImages(base, blend, m.mode, -3.0), base)) << "amount is clamped";
    }
    // An empty blend must hand back the base object itself, which is why sameObject is checked
    // here and not the pixels. An empty base must give an empty result.
    EXPECT_TRUE(CombineImages(base, Image(), CombineMode::Normal, 1.0).sameObject(base));
    EXPECT_TRUE(CombineImages(Image(), blend, CombineMode::Normal, 1.0).isNull());
}

TEST(Combine, BlendPicturesOfAnotherSizeAreAnchoredTopLeft)
{
    const Argb red = 0xFFFF0000u, blue = 0xFF0000FFu;
    // Smaller: only the top-left part changes.
    const Image small = CombineImages(MakeSolid(10, 8, red), MakeSolid(4, 3, blue), CombineMode::Normal, 1.0);
    ASSERT_EQ(small.size(), QSize(10, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(PixelAt(small, x, y), x < 4 && y < 3 ? blue : red) << x << "," << y;
    // Larger: cut at the base's right and bottom edges.
    const Image large = CombineImages(MakeSolid(5, 4, red), MakeSolid(30, 20, blue), CombineMode::Normal, 1.0);
    ASSERT_EQ(large.size(), QSize(5, 4));
    // A blend larger than the base must cover the whole 5 × 4 base and never grow it.
    EXPECT_TRUE(SamePixels(large, MakeSolid(5, 4, blue)));
}

TEST(Combine, ModesByName)
{
    // These names differ in case and in surrounding spaces, so the lookup must ignore both.
    const std::pair<const char*, CombineMode> names[] = {
        {"normal", CombineMode::Normal}, {"Multiply", CombineMode::Multiply},
        {" DARKEN ", CombineMode::Darken}, {"lighten", CombineMode::Lighten}};
    for (const auto& [name, mode] : names) {
        // found is set to Normal first, so the expected mode is written by the lookup and not left
        // over from before.
        CombineMode found = CombineMode::Normal;
        EXPECT_TRUE(CombineModeFromName(QString::fromLatin1(name), &found)) << name;
        EXPECT_EQ(found, mode) << name;
    }
    // nullptr is passed as the output only where the lookup is expected to fail. An unknown name
    // and an empty string must both fail.
    EXPECT_FALSE(CombineModeFromName(QStringLiteral("screen"), nullptr));
    EXPECT_FALSE(CombineModeFromName(QString(), nullptr));
}

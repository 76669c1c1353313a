// Impasto brushstrokes (303), Smooth painting (304) and Stochastic painting
// (305): repeatable with a fixed seed (303 for a fixed band count), paint
// toward the photograph, leave too small pictures alone, keep transparent
// surroundings, and follow the runner's preview and cancellation protocol.

#include <gtest/gtest.h>

#include "effects/painting/painting_effects.h"
#include "effects/painting/impasto_brushstrokes.h"
#include "engine/simd.h"
#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

struct EffectCase {
    int effect;
    std::array<int, 5> params;
    int bands;  // 303 only
};

//! Defaults of the catalogue, and cheaper settings where the defaults are slow.
const EffectCase kCases[] = {
    {303, {10, 50, 50, 50, 100}, 2},
    {303, {10, 50, 50, 50, 100}, 3},
    {303, {2, 20, 90, 0, 60}, 1},
    {304, {35, 0, 0, 0, 0}, 0},
    {304, {10, 40, 0, 0, 0}, 0},
    {305, {10, 50, 20, 50, 90}, 0},
    {305, {40, 5, 70, 90, 0}, 0},
};

class Painting2Test : public PaintingRunnerTest {
protected:
    void TearDown() override
    {
        SetImpastoBandCount(0);
        PaintingRunnerTest::TearDown();
    }
};

} // namespace

TEST_F(Painting2Test, SameSeedSamePixelsAndPaintsTowardThePhotograph)
{
    const Image src = MakeScene(180, 140);
    for (const EffectCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << " bands " << c.bands);
        SetImpastoBandCount(c.bands);
        const Image a = ExpectRepeatableAndTowardPhotograph(c.effect, src, c.params, 0.6);
        EXPECT_LT(FractionOf(a, 0xFFFFFFFFu), 0.3);
    }
}

TEST_F(Painting2Test, ImpastoResultDependsOnTheSeed)
{
    // The band workers draw from sequences seeded by the process-wide generator.
    const Image src = MakeScene(150, 120);
    SetImpastoBandCount(2);
    EXPECT_FALSE(SamePixels(Run(303, src, {10, 50, 50, 50, 100}, 1), Run(303, src, {10, 50, 50, 50, 100}, 2)));
}

TEST_F(Painting2Test, TooSmallPicturesAreLeftOnTheirCanvas)
{
    struct Case {
        int effect;
        QSize size;
        bool paints;
    };
    // 303 paints only when both sides exceed 49; 305 lays W·H div 400 · U
    // strokes, none under 400 pixels.
    const Case cases[] = {
        {303, {49, 200}, false}, {303, {200, 49}, false}, {303, {50, 50}, true},
        {305, {19, 20}, false},  {305, {20, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect << " " << c.size.width() << "x" << c.size.height());
        const EffectInfo* info = FindEffectInfo(c.effect);
        ASSERT_NE(info, nullptr);
        const Image out = Run(c.effect, MakeScene(c.size.width(), c.size.height()),
                              {info->defaults[0], info->defaults[1], info->defaults[2], info->defaults[3],
                               info->defaults[4]},
                              5);
        // With "Erase background" on, an opaque picture gets white paper.
        if (c.paints)
            EXPECT_LT(FractionOf(out, 0xFFFFFFFFu), 0.9);
        else
            EXPECT_EQ(FractionOf(out, 0xFFFFFFFFu), 1.0);
    }
}

TEST_F(Painting2Test, TransparentSurroundingsGetNoPaint)
{
    // Opaque left 100 columns of 300.
    const Image src = MakeHalfTransparentScene(300, 120, 100);
    struct Case {
        int effect;
        std::array<int, 5> params;
        int reach;  // how far a stroke centred on the opaque part can spill
    };
    const Case cases[] = {
        {303, {10, 20, 50, 50, 100}, 80},  // strokes of at most 102 pixels
        {304, {35, 0, 0, 0, 0}, 10},       // 18-pixel strokes
        {305, {10, 30, 20, 50, 90}, 45},   // strokes of at most 60 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const Image out = Run(c.effect, src, c.params, 3);
        for (int y = 0; y < 120; ++y)
            for (int x = 100 + c.reach; x < 300; ++x)
                ASSERT_EQ(out.constRow(y)[x], 0u) << x << "," << y;
        EXPECT_LT(FractionOf(out.subset(QRect(0, 0, 100, 120)), 0x00000000u), 0.1);
    }
}

TEST_F(Painting2Test, ImpastoUsesOnlyTheCountedTipsOfALoadedSheet)
{
    // A loaded sheet's tip count decides which cells are cut: with a count of
    // one, a second (solid) cell never shows.
    const Image src = MakeScene(160, 120);
    SetImpastoBandCount(2);
    const std::array<int, 5> p{2, 10, 50, 50, 100};
    auto line = [](QPainter& g) { g.fillRect(QRect(126, 40, 4, 176), QColor(0, 0, 0, 255)); };
    const Image lineAndSquare = MakeSheet(2, [&](QPainter& g, int i) {
        if (i == 0)
            line(g);
        else
            g.fillRect(QRect(0, 0, 256, 256), QColor(0, 0, 0, 255));
    });
    const Image lineOnly = MakeSheet(1, [&](QPainter& g, int) { line(g); });
    UseCustomBrushes(lineOnly);
    SetGlobalBrushCount(1);
    const Image a = Run(303, src, p, 9);
    UseCustomBrushes(lineAndSquare);
    SetGlobalBrushCount(1);
    const Image b = Run(303, src, p, 9);
    SetGlobalBrushCount(2);
    const Image c = Run(303, src, p, 9);
    EXPECT_TRUE(SamePixels(a, b));
    EXPECT_FALSE(SamePixels(a, c));
}

TEST_F(Painting2Test, PreviewsPublish)
{
    for (int effect : {303, 304, 305}) {
        SCOPED_TRACE(effect);
        host.reset();
        host = std::make_unique<HeadlessEffectHost>();
        ExpectPreviewPublished(effect);
    }
}

TEST_F(Painting2Test, CancelStopsPromptlyAndKeepsTheLastPicture)
{
    SetImpastoBandCount(3);
    // Pictures large enough for a run of a second or more, so that the first
    // picture in progress (after 200 ms) comes well before half of it.
    const std::pair<int, QSize> cases[] = {{303, {1000, 750}}, {304, {800, 600}}, {305, {1600, 1200}}};
    for (const auto& [effect, size] : cases) {
        SCOPED_TRACE(effect);
        ExpectCancelStopsPromptlyAndKeepsIntermediate(effect, MakeScene(size.width(), size.height()));
    }
}

// Smooth painting's matching and drawing run four pixels at a time; these
// hashes were taken from the plain one-pixel-at-a-time loops, so any change
// in what the vector code computes (the padding of footprint runs, the last
// row, a tinted stroke pixel's rounding) shows here. The scene is opaque on
// the left and transparent on the right, so both kinds of edge are crossed.
TEST_F(Painting2Test, SmoothPaintingGivesThePixelsOfThePlainLoops)
{
    struct Pinned {
        std::array<int, 5> params;
        int width, height;
        std::uint64_t hash;
    };
    const Pinned cases[] = {
        {{35, 0, 0, 0, 0}, 181, 139, 0x41551817b7ef13b0ull},
        {{10, 40, 0, 0, 0}, 96, 77, 0x8f3e52928b74b452ull},
        {{100, 0, 0, 0, 0}, 150, 120, 0xe8c6133fefd0f66full},
    };
    for (const bool avx2 : {true, false}) {
        for (const Pinned& c : cases) {
            SCOPED_TRACE(testing::Message() << "P1 " << c.params[0] << " P2 " << c.params[1] << " AVX2 " << avx2);
            detail::AllowAvx2(avx2);
            const Image src = MakeHalfTransparentScene(c.width, c.height, c.width * 3 / 4);
            const Image out = RunWithSeed(304, src, c.params, 7);
            detail::AllowAvx2(true);
            std::uint64_t h = 1469598103934665603ull;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    h ^= out.constRow(y)[x];
                    h *= 1099511628211ull;
                }
            EXPECT_EQ(h, c.hash) << "0x" << std::hex << h;
        }
    }
}

// Stochastic painting scores a stroke eight samples at a time; it must lay
// exactly the strokes the plain loop lays. The half-transparent scene skips
// samples over transparent source; quality 0 and 100 score every tenth and
// every pixel; opacity 0 and 90 mix the stroke's colour in partly or fully.
TEST_F(Painting2Test, StochasticPaintingScoresAsThePlainLoopDoes)
{
    const Image scenes[] = {MakeScene(230, 170), MakeHalfTransparentScene(230, 170, 150)};
    const std::array<int, 5> settings[] = {{10, 50, 20, 50, 90}, {40, 5, 70, 0, 0}, {20, 30, 40, 100, 50}};
    for (const Image& src : scenes)
        for (const auto& p : settings) {
            SCOPED_TRACE(testing::Message() << "opaque " << src.isOpaque() << " P4 " << p[3] << " P5 " << p[4]);
            Image out[2];
            for (const bool avx2 : {false, true}) {
                detail::AllowAvx2(avx2);
                out[avx2] = Run(305, src, p, 9);
            }
            detail::AllowAvx2(true);
            EXPECT_TRUE(SamePixels(out[0], out[1]));
        }
}

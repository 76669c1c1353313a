// Watercolor splashes (302): repeatable with a fixed seed, paints toward the
// photograph, uses the loaded brushes, size-0 strokes lay nothing, keeps
// transparent surroundings, and follows the runner's protocol.

#include <gtest/gtest.h>

#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {
constexpr std::array<int, 5> kSmall{2, 10, 50, 50, 80};
}

class WatercolorSplashesTest : public PaintingRunnerTest {};

TEST_F(WatercolorSplashesTest, SameSeedSamePixelsAndPaintsTowardThePhotograph)
{
    UseCustomBrushes(MakeBlobSheet());
    const Image src = MakeScene(160, 120);
    ExpectRepeatableAndTowardPhotograph(302, src, kSmall);
}

TEST_F(WatercolorSplashesTest, LoadedBrushesAreTheOnesPainted)
{
    // Different custom sheets give different pictures from one seed.
    const Image src = MakeScene(160, 120);
    UseCustomBrushes(MakeThinSheet());
    const Image thin = Run(302, src, kSmall, 7);
    UseCustomBrushes(MakeSolidSheet());
    const Image solid = Run(302, src, kSmall, 7);
    EXPECT_FALSE(SamePixels(thin, solid));
    // A sheet whose only tip misses the centre column: the built-in tips
    // paint instead of leaving the paper blank, and the user is told.
    const Image corner = MakeCornerSheet();
    UseCustomBrushes(corner);
    EXPECT_LT(FractionOf(Run(302, src, kSmall, 7), 0xFFFFFFFFu), 0.5);
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_EQ(host->messages().front(), NoUsableCustomTipsMessage());
    EXPECT_TRUE(Brushes().sameObject(corner));  // the run did not put the built-in sheet back
}

TEST_F(WatercolorSplashesTest, SizeZeroLaysNothing)
{
    // P1 = P2 = 0: smin 3, smax 0, so every level paints at size 0.
    UseCustomBrushes(MakeBlobSheet());
    const Image out = Run(302, MakeScene(60, 40), {0, 0, 50, 50, 80}, 1);
    EXPECT_EQ(FractionOf(out, 0xFFFFFFFFu), 1.0);
}

TEST_F(WatercolorSplashesTest, TransparentSurroundingsStayTransparent)
{
    UseCustomBrushes(MakeBlobSheet());
    // Size 51 everywhere (P1 = P2 = 10): a stroke reaches at most 0.7 × 51 + 2 from its place.
    const Image src = MakeHalfTransparentScene(300, 100, 100);
    const Image out = Run(302, src, {10, 10, 50, 50, 80}, 3);
    for (int y = 0; y < 100; ++y)
        for (int x = 140; x < 300; ++x)
            ASSERT_EQ(out.constRow(y)[x], 0u) << x << "," << y;
    EXPECT_GT(AlphaOf(out.constRow(50)[50]), 0u);
}

TEST_F(WatercolorSplashesTest, PreviewPublishesAndCancelledRunKeepsIntermediate)
{
    UseCustomBrushes(MakeBlobSheet());
    ExpectPreviewPublished(302);
    ExpectCancelStopsPromptlyAndKeepsIntermediate(302, MakeScene(900, 700));
}

TEST_F(WatercolorSplashesTest, ShowsEveryLevelThenTheResult)
{
    UseCustomBrushes(MakeBlobSheet());
    host->setDocument(MakeScene(120, 90));
    ProcessEffect(302, {2, 10, 50, 0, 80}, false);  // P4 = 0: levels 0 … 10
    ASSERT_TRUE(WaitForEffectJobs(60000));
    ASSERT_EQ(host->lastOutcome(), JobOutcome::Published);
    // The effect publishes the prepared canvas and each of the 11 levels (the
    // workspace may skip pictures that come faster than it redraws, never the
    // progress); the runner then publishes the result and hides the bar.
    EXPECT_GE(host->intermediateCount(), 2);
    const std::vector<int>& progress = host->progressValues();
    ASSERT_GE(progress.size(), 13u);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    EXPECT_LT(progress.back(), 0);
}

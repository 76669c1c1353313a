// Oil pastel (301): repeatable with a fixed seed (for a fixed band count, on
// any number of threads), paints toward the photograph, uses the loaded
// brushes, keeps transparent surroundings, and follows the runner's preview
// and cancellation protocol.

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include "effects/painting/oil_pastel.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/simd.h"
#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {
constexpr std::array<int, 5> kDefaults{10, 70, 30, 30, 100};
constexpr std::array<int, 5> kQuick{10, 30, 4, 10, 100};
}

class OilPastelTest : public PaintingRunnerTest {
protected:
    void TearDown() override
    {
        SetOilPastelBandCount(0);
        PaintingRunnerTest::TearDown();
    }
};

TEST_F(OilPastelTest, SameSeedSamePixelsAndPaintsTowardThePhotograph)
{
    UseCustomBrushes(MakeBlobSheet());
    const Image src = MakeScene(160, 120);
    const Image a = ExpectRepeatableAndTowardPhotograph(301, src, kQuick);
    EXPECT_LT(FractionOf(a, 0xFFFFFFFFu), 0.3);
}

TEST_F(OilPastelTest, BandsGiveTheSamePixelsOnAnyNumberOfThreadsAndLeaveNoPaperAtTheirBorders)
{
    // Strokes up to 43 pixels: a 320-row picture holds up to five bands.
    constexpr std::array<int, 5> kSmallStrokes{0, 10, 4, 10, 100};
    UseCustomBrushes(MakeBlobSheet());
    const Image src = MakeScene(240, 320);
    SetOilPastelBandCount(1);
    const double oneBandPaper = FractionOf(Run(301, src, kSmallStrokes, 42), 0xFFFFFFFFu);
    for (int bands : {2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        SetOilPastelBandCount(bands);
        const Image parallel = ExpectRepeatableAndTowardPhotograph(301, src, kSmallStrokes);
        Image oneThread;
        {
            const tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
            oneThread = Run(301, src, kSmallStrokes, 42);
        }
        EXPECT_TRUE(SamePixels(parallel, oneThread));
        // The places near the borders between bands are painted too.
        EXPECT_LE(FractionOf(parallel, 0xFFFFFFFFu), oneBandPaper + 0.01);
    }
}

TEST_F(OilPastelTest, LoadedBrushesShapeTheStrokes)
{
    // A thin line tip leaves far more paper showing than a solid square one.
    const Image src = MakeScene(160, 120);
    UseCustomBrushes(MakeThinSheet());
    const Image thin = Run(301, src, kQuick, 7);
    EXPECT_TRUE(CustomBrushesOn());
    UseCustomBrushes(MakeSolidSheet());
    const Image solid = Run(301, src, kQuick, 7);
    EXPECT_GT(FractionOf(thin, 0xFFFFFFFFu), FractionOf(solid, 0xFFFFFFFFu) + 0.2);
    // A sheet whose only tip misses the centre column: the built-in tips
    // paint instead of leaving the paper blank, and the user is told.
    const Image corner = MakeCornerSheet();
    UseCustomBrushes(corner);
    EXPECT_LT(FractionOf(Run(301, src, kQuick, 7), 0xFFFFFFFFu), 0.3);
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_EQ(host->messages().front(), NoUsableCustomTipsMessage());
    EXPECT_TRUE(Brushes().sameObject(corner));  // the custom sheet stays the user's choice
}

TEST_F(OilPastelTest, TransparentSurroundingsStayTransparentAndSmallSourcesAreLeftAlone)
{
    UseCustomBrushes(MakeBlobSheet());
    // Opaque left 100 columns; strokes are capped at min(W, H) / 2 = 60, so
    // none reaches beyond column 99 + 49.
    const Image src = MakeHalfTransparentScene(400, 120, 100);
    const Image out = Run(301, src, kDefaults, 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 150; x < 400; ++x)
            ASSERT_EQ(out.constRow(y)[x], 0u) << x << "," << y;
    EXPECT_GT(AlphaOf(out.constRow(60)[50]), 0u);

    // 99 pixels or less in either dimension: nothing painted, the picture
    // comes back as it was (not blank).
    const Image smallSource = MakeScene(99, 300);
    const Image small = Run(301, smallSource, kDefaults, 3);
    EXPECT_TRUE(SamePixels(small, smallSource));
}

TEST_F(OilPastelTest, PreviewPublishesAndCancelledRunKeepsIntermediate)
{
    UseCustomBrushes(MakeBlobSheet());
    ExpectPreviewPublished(301);
    // Tall enough for two bands of the default strokes.
    SetOilPastelBandCount(2);
    ExpectCancelStopsPromptlyAndKeepsIntermediate(301, MakeScene(800, 900));
}

TEST_F(OilPastelTest, PaintsOverTheShownPictureWhenEraseIsOff)
{
    UseCustomBrushes(MakeBlobSheet());
    const Image shown = MakeSolid(200, 150, 0xFF0000FFu);
    host->setDocument(MakeScene(200, 150));
    host->setDisplayImage(shown);
    host->setEraseBackground(false);
    SetSeedLocked(true);
    RandSeed(5);
    ProcessEffect(301, {10, 30, 4, 10, 100}, false);
    ASSERT_TRUE(WaitForEffectJobs(60000));
    ASSERT_EQ(host->lastOutcome(), JobOutcome::Published);
    const Image out = host->displayImage();
    // Painted over blue, not over white paper: no white left, some blue kept or covered.
    EXPECT_EQ(FractionOf(out, 0xFFFFFFFFu), 0.0);
    EXPECT_LT(MeanDistance(MakeScene(200, 150), out), MeanDistance(MakeScene(200, 150), shown));
}

// Scoring a candidate and laying a stroke run eight pixels at a time; they
// must give exactly what the plain loops give. Strokes from 3 to 123 pixels
// score every pixel, every second and every fourth; opacity 37 gives
// partly covering paint; painting over a picture takes the penalty for
// pixels that already match.
TEST_F(OilPastelTest, VectorLoopsGiveThePixelsOfThePlainLoops)
{
    UseCustomBrushes(MakeBlobSheet());
    SetOilPastelBandCount(2);
    const Image src = MakeScene(300, 260);
    const Image over = MakeSolid(300, 260, 0xFF2050A0u);
    for (const int opacity : {100, 37})
        for (const bool paintOver : {false, true}) {
            SCOPED_TRACE(testing::Message() << "opacity " << opacity << (paintOver ? " over a picture" : " on paper"));
            EffectInput input = EffectInput::FullRun(src, {0, 30, 4, 10, opacity});
            if (paintOver) {
                input.eraseBackground = false;
                input.paintOver = over;
            }
            Image out[2];
            for (const bool avx2 : {false, true}) {
                detail::AllowAvx2(avx2);
                SetSeedLocked(true);
                RandSeed(11);
                Surface dest(src.width(), src.height());
                ProcessEffectOnSurface(301, input, dest);
                SetSeedLocked(false);
                out[avx2] = dest.snapshot();
            }
            detail::AllowAvx2(true);
            EXPECT_TRUE(SamePixels(out[0], out[1]));
            EXPECT_LT(MeanDistance(src, out[1]), MeanDistance(src, paintOver ? over : MakeSolid(300, 260, 0xFFFFFFFFu)));
        }
}

// The brushstrokes frame through the effect runner, as the window and the
// command line start it: both pictures replaced as one history step, and a
// cancelled run that changes nothing. (Also run under ThreadSanitizer.)

#include <gtest/gtest.h>

#include "effects/painting/brushstrokes_frame.h"
#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/runner.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::PixelAt;

namespace {

constexpr Argb Border = 0xFF2040C0u;  // its top bit set: it travels as a negative parameter

//! A large picture made without the toolkit's painter or conversions, whose
//! own worker threads the race detector cannot follow.
Image Gradient(int w, int h)
{
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.row(y)[x] = MakeColor(255, unsigned(x * 255 / w), unsigned(y * 255 / h), 128);
    return std::move(s).intoImage();
}

class BrushstrokesFrameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRunnerStateForTesting();
        host = std::make_unique<HeadlessEffectHost>();
    }
    void TearDown() override
    {
        SetCancel(true);
        EXPECT_TRUE(WaitForEffectJobs(30000));
        host.reset();
        ResetRunnerStateForTesting();
    }
    std::unique_ptr<HeadlessEffectHost> host;
};

} // namespace

TEST_F(BrushstrokesFrameRun, ReplacesBothPicturesAsOneHistoryStep)
{
    const Image source = test::MakeRamp(90, 70);
    const Image shown = test::MakeScene(90, 70);  // an effect's result over that source
    host->setDocument(source);
    host->setDisplayImage(shown);
    StartBrushstrokesFrame({25, BrushstrokesFrameBrushSize, Border});
    EXPECT_EQ(CurrentEffectNumber(), BrushstrokesFrameEffectNumber);
    ASSERT_TRUE(WaitForEffectJobs(30000));
    EXPECT_EQ(host->lastOutcome(), JobOutcome::Published);
    EXPECT_FALSE(IsEffectRunning());
    EXPECT_EQ(host->displayImage().size(), QSize(140, 120));
    EXPECT_EQ(host->sourceImage().size(), QSize(140, 120));
    // The display frames what was shown, the source the source.
    EXPECT_TRUE(test::SamePixels(host->displayImage().subset(QRect(60, 60, 20, 10)), shown.subset(QRect(35, 35, 20, 10))));
    EXPECT_TRUE(test::SamePixels(host->sourceImage().subset(QRect(26, 26, 88, 68)), source.subset(QRect(1, 1, 88, 68))));
    EXPECT_EQ(PixelAt(host->sourceImage(), 0, 0), Border);
    ASSERT_EQ(host->history().size(), 1u);
    EXPECT_TRUE(host->history()[0].display.sameObject(host->displayImage()));
    EXPECT_TRUE(host->history()[0].source.sameObject(host->sourceImage()));
    EXPECT_FALSE(host->progressValues().empty());
}

TEST_F(BrushstrokesFrameRun, CancelledRunChangesNothing)
{
    const Image picture = Gradient(1600, 1200);  // long enough to be caught mid-way
    host->setDocument(picture);
    const Image source = host->sourceImage();
    StartBrushstrokesFrame({100, BrushstrokesFrameBrushSize, Border});
    // Wait for a picture in progress, then cancel.
    ASSERT_TRUE(test::PumpUntil([&] { return host->displayImage().width() == 1800 || ActiveEffectJobs() == 0; }));
    SetCancel(true);
    ASSERT_TRUE(WaitForEffectJobs(30000));
    EXPECT_EQ(host->lastOutcome(), JobOutcome::Cancelled);
    EXPECT_TRUE(host->displayImage().sameObject(picture));
    EXPECT_TRUE(host->sourceImage().sameObject(source));
    EXPECT_TRUE(host->history().empty());
    EXPECT_FALSE(IsEffectRunning());
}

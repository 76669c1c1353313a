// A preview and a full run of the effects that paint in parallel at the same time:
// both finish and publish, sharing the parallel loop without deadlock; and a
// preview's work inside the parallel loop answers to the preview's staleness,
// not to the full run's cancel flag.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "effects/painting/painting_effects.h"
#include "effects/painting/impasto_brushstrokes.h"
#include "effects/painting/oil_pastel.h"
#include "engine/parallel.h"
#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

constexpr int kParallelLoop = 9101;  // loops inside ParallelFor tasks until cancelled
std::atomic<int> gTasksStarted{0};

void ParallelLoopEffect(const EffectInput&, Surface& dest)
{
    ParallelFor(0, 4, [&](int) {
        gTasksStarted.fetch_add(1);
        while (!IsEffectCancelled())
            std::this_thread::yield();
    });
    CheckCancellation();
    dest.clear(0xFF00FF00u);
}

class PaintingConcurrencyTest : public PaintingRunnerTest {
protected:
    void TearDown() override
    {
        SetEffectProcForTesting(kParallelLoop, nullptr);
        SetImpastoBandCount(0);
        SetOilPastelBandCount(0);
        PaintingRunnerTest::TearDown();
    }
};

} // namespace

namespace {
//! A scene drawn pixel by pixel (sky gradient, a dark disc, a red block):
//! QPainter would fill it on Qt's own thread pool, whose synchronisation the
//! race detector cannot see.
Image MakePixelScene(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int t = y * 255 / std::max(1, h - 1);
            QRgb c = qRgb(120 + t / 2, 170 - t / 3, 230 - t * 2 / 3);
            const double dx = x - w * 0.3, dy = y - h * 0.6;
            if (dx * dx / (w * w * 0.0225) + dy * dy / (h * h * 0.04) < 1.0)
                c = qRgb(40, 30, 35);
            else if (x > w * 0.55 && x < w * 0.8 && y > h * 0.55 && y < h * 0.85)
                c = qRgb(180, 40, 40);
            row[x] = c;
        }
    }
    return Image::FromQImage(img);
}
} // namespace

TEST_F(PaintingConcurrencyTest, ConcurrentPreviewAndFullRunBothFinish)
{
    SetImpastoBandCount(3);
    SetOilPastelBandCount(3);
    struct Case {
        int effect;
        std::array<int, 5> params;  // empty: the effect's defaults
    };
    // The painting effects that paint bands in parallel, and the drawing
    // effects that do (Pencil Sketch 1 colours one band over its turned
    // picture while it classifies the next from the same surface). Oil
    // pastel's default strokes leave this picture one band until they have
    // shrunk; with smaller strokes it has three from the start, and strokes
    // from the first and the third reach into the second at once.
    const Case cases[] = {{303, {}}, {304, {}}, {305, {}}, {202, {}}, {100, {}}, {101, {}},
                          {102, {}}, {301, {}}, {301, {0, 10, 4, 10, 100}}};
    for (const Case& c : cases) {
        const int effect = c.effect;
        SCOPED_TRACE(effect);
        const Image picture = MakePixelScene(420, 320);
        RestartWithDocument(picture);
        host->setPreviewState({1.0, QSize(200, 200), 60, 40});
        const EffectInfo* info = FindEffectInfo(effect);
        ASSERT_NE(info, nullptr);
        const std::array<int, 5> p = c.params == std::array<int, 5>{} ? info->defaults : c.params;
        int fullEnded = 0, previewsEnded = 0;
        JobOutcome fullOutcome = JobOutcome::NotRun;
        host->onJobEnded = [&](int, bool preview, JobOutcome outcome) {
            if (preview) {
                ++previewsEnded;
            } else {
                ++fullEnded;
                fullOutcome = outcome;
            }
        };
        ProcessEffect(effect, p, false);
        ProcessEffect(effect, p, true);
        ASSERT_TRUE(WaitForEffectJobs(120000));
        EXPECT_EQ(fullEnded, 1);
        EXPECT_EQ(previewsEnded, 1);
        EXPECT_EQ(fullOutcome, JobOutcome::Published);
        EXPECT_EQ(host->previewsPublished(), 1);
        EXPECT_EQ(host->lastPreview().size(), QSize(200, 200));
        EXPECT_LT(FractionOf(host->lastPreview(), 0x00000000u), 0.5);
        ASSERT_EQ(host->history().size(), 1u);
        const Image result = host->displayImage();
        EXPECT_EQ(result.size(), picture.size());
        if (effect / 100 == 3) {  // a painting, not a drawing on paper
            const Image white = MakeSolid(420, 320, 0xFFFFFFFFu);
            EXPECT_LT(MeanDistance(picture, result), 0.6 * MeanDistance(picture, white));
        }
        EXPECT_FALSE(IsEffectRunning());
    }
}

TEST_F(PaintingConcurrencyTest, StalePreviewStopsInsideParallelTasks)
{
    SetEffectProcForTesting(kParallelLoop, ParallelLoopEffect);
    host->setDocument(MakePixelScene(120, 90));
    host->setPreviewState({1.0, QSize(200, 200), 0, 0});
    gTasksStarted.store(0);
    ProcessEffect(kParallelLoop, {0, 0, 0, 0, 0}, true);
    ASSERT_TRUE(PumpUntil([] { return gTasksStarted.load() >= 1; }));
    // The full run's cancel flag is not the preview's business.
    SetCancel(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    EXPECT_EQ(ActiveEffectJobs(), 1);
    SetCancel(false);
    BumpPreviewGeneration();
    EXPECT_TRUE(WaitForEffectJobs(10000));
    EXPECT_EQ(host->previewsPublished(), 0);
}

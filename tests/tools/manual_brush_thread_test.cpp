// The manual brush's worker: a stroke applied on its own thread reports back
// on the main thread, and not at all once the panel that asked is gone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>

#include "effects/effect_table.h"
#include "engine/runner.h"
#include "support/fixtures.h"
#include "tools/manual_brush.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

// The effect number is registered through `SetEffectProcForTesting` for this test and unregistered
// at the end.
constexpr int kTestEffect = 9702;

// Inverts the colour channels and keeps alpha, so an applied stroke visibly differs from the noise
// picture.
void InvertEffect(const EffectInput& input, Surface& dest)
{
    const Image& src = input.source;
    for (int y = 0; y < src.height(); ++y) {
        const Argb* s = src.constRow(y);
        Argb* d = dest.row(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = (s[x] & 0xFF000000u) | (~s[x] & 0x00FFFFFFu);
    }
}

// One dab of size 20 at softness 0.5 on a 400×300 view canvas. Zoom, pan and opacity keep the
// `BrushStroke` defaults.
BrushStroke Dab(const Image& picture, QPointF p)
{
    BrushMask mask(QSize(400, 300), 20, 0.5);
    mask.beginStroke(p);
    mask.commitStroke();
    BrushStroke s;
    s.source = picture;
    s.base = picture;
    s.mask = mask.frozenMask();
    s.effectNumber = kTestEffect;
    return s;
}

} // namespace

TEST(BrushStrokeThread, ResultArrivesOnTheMainThreadOnlyWhileTheReceiverLives)
{
    SetEffectProcForTesting(kTestEffect, InvertEffect);
    SetCancel(false);
    const Image picture = MakeNoise(300, 200, 5, false);
    auto receiver = std::make_unique<QObject>();
    BrushResult got;
    bool called = false;
    Qt::HANDLE thread = nullptr;
    ApplyBrushStrokeAsync(Dab(picture, {60, 60}), receiver.get(), [&](const BrushResult& r) {
        got = r;
        called = true;
        // Records the thread that ran the callback, to check delivery on the main thread.
        thread = QThread::currentThreadId();
    });
    // The result is delivered through the event loop, so events must be pumped until the callback
    // has run.
    ASSERT_TRUE(PumpUntil([&] { return called; }));
    EXPECT_EQ(thread, QThread::currentThreadId());
    EXPECT_EQ(got.status, BrushResult::Status::Applied);
    EXPECT_FALSE(SamePixels(got.image, picture));

    // Several strokes at once, the receiver deleted before they end.
    bool lateCall = false;
    for (int i = 0; i < 4; ++i)
        ApplyBrushStrokeAsync(Dab(picture, {60.0 + 30 * i, 60}), receiver.get(),
                              [&](const BrushResult&) { lateCall = true; });
    // The receiver is destroyed while the four jobs may still be running; callbacks tied to it
    // must not run afterwards.
    receiver.reset();
    // Waits until every job has finished, so a late callback would have had its chance to run
    // before `lateCall` is checked.
    ASSERT_TRUE(PumpUntil([] { return ActiveBrushJobs() == 0; }));
    EXPECT_FALSE(lateCall);
    SetEffectProcForTesting(kTestEffect, nullptr);
}

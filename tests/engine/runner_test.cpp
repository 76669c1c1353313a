// The effect runner: admission, staleness, cancellation, throttling and the
// preview region, driven through a headless host on the test's main thread.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/runner.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::PumpUntil;

namespace {

constexpr int kFill = 9001;      // fills Dest with a colour from P1
constexpr int kLoop = 9002;      // publishes pictures until cancelled
constexpr int kThrow = 9003;     // raises an ordinary error
constexpr int kCount = 9004;     // counts its calls
constexpr int kGate = 9005;      // waits for the test, then works until cancelled

std::atomic<int> gLoopStarted{0};
std::atomic<int> gLoopPublished{0};
std::atomic<int> gCountCalls{0};
std::atomic<bool> gGateReached{false};
std::atomic<bool> gGateOpen{false};

void FillEffect(const EffectInput& input, Surface& dest)
{
    CheckCancellation();
    dest.clear(MakeColor(255, unsigned(input.p(1)), 0, 0));
    SafeUpdateProgress(100);
}

void LoopEffect(const EffectInput& input, Surface& dest)
{
    const bool preview = input.preview;
    gLoopStarted.fetch_add(1);
    for (int i = 0;; ++i) {
        CheckCancellation();
        dest.clear(MakeColor(255, 0, unsigned(i % 256), 0));
        if (!preview) {
            PublishIntermediate(dest, 10);
            gLoopPublished.fetch_add(1);
        }
        SafeUpdatePreview(&dest);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ThrowEffect(const EffectInput&, Surface&) { throw std::runtime_error("boom"); }

void CountEffect(const EffectInput&, Surface& dest)
{
    gCountCalls.fetch_add(1);
    dest.clear(0xFF0000FFu);
}

//! Waits at its gate without looking at Cancel; once the gate opens it works
//! for about two seconds, checking for cancellation all along, and then
//! paints its result (blue).
void GateEffect(const EffectInput&, Surface& dest)
{
    gGateReached = true;
    while (!gGateOpen.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 1000; ++i) {
        CheckCancellation();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    dest.clear(0xFF0000FFu);
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRunnerStateForTesting();
        SetEffectProcForTesting(kFill, FillEffect);
        SetEffectProcForTesting(kLoop, LoopEffect);
        SetEffectProcForTesting(kThrow, ThrowEffect);
        SetEffectProcForTesting(kCount, CountEffect);
        SetEffectProcForTesting(kGate, GateEffect);
        gLoopStarted = 0;
        gLoopPublished = 0;
        gCountCalls = 0;
        gGateReached = false;
        gGateOpen = false;
        host = std::make_unique<HeadlessEffectHost>();
    }
    void TearDown() override
    {
        gGateOpen = true;
        SetCancel(true);
        BumpPreviewGeneration();
        EXPECT_TRUE(WaitForEffectJobs(10000));
        host.reset();
        ResetRunnerStateForTesting();
    }
    std::unique_ptr<HeadlessEffectHost> host;
};

} // namespace

TEST_F(RunnerTest, NoImageShowsMessageAndStartsNothing)
{
    ProcessEffect(kFill, {10, 0, 0, 0, 0}, false);
    ProcessEffect(kFill, {10, 0, 0, 0, 0}, true);
    EXPECT_EQ(ActiveEffectJobs(), 0);
    ASSERT_EQ(host->messages().size(), 2u);
    EXPECT_EQ(host->messages()[0], "No image loaded");
    EXPECT_FALSE(IsEffectRunning());
}

TEST_F(RunnerTest, FullRunPublishesResultAndRecordsHistory)
{
    host->setDocument(test::MakeRamp(40, 30));
    ProcessEffect(kFill, {77, 0, 0, 0, 0}, false);
    EXPECT_EQ(CurrentEffectNumber(), kFill);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_FALSE(IsEffectRunning());
    EXPECT_EQ(host->lastOutcome(), JobOutcome::Published);
    ASSERT_EQ(host->history().size(), 1u);
    EXPECT_TRUE(host->history()[0].display.sameObject(host->displayImage()));
    EXPECT_EQ(test::PixelAt(host->displayImage(), 5, 5), MakeColor(255, 77, 0, 0));
    EXPECT_EQ(host->displayImage().size(), QSize(40, 30));
}

TEST_F(RunnerTest, SecondFullRunIsRefusedWhilePreviewsStillRun)
{
    host->setDocument(test::MakeRamp(64, 64));
    ProcessEffect(kLoop, {0, 0, 0, 0, 0}, false);
    ASSERT_TRUE(PumpUntil([] { return gLoopStarted.load() > 0; }));
    ProcessEffect(kFill, {1, 0, 0, 0, 0}, false);
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_EQ(host->messages()[0], QString("Please wait for \"%1\" to finish processing.").arg(GetEffectName(kLoop)));

    ProcessEffect(kFill, {5, 0, 0, 0, 0}, true);
    ASSERT_TRUE(PumpUntil([&] { return host->previewsPublished() == 1; }));
    EXPECT_EQ(CurrentEffectNumber(), kLoop);  // the preview's end did not free the full run's admission
}

TEST_F(RunnerTest, CancelledFullRunKeepsLastIntermediatePictureInHistory)
{
    host->setDocument(test::MakeRamp(32, 32));
    ProcessEffect(kLoop, {0, 0, 0, 0, 0}, false);
    ASSERT_TRUE(PumpUntil([] { return gLoopPublished.load() >= 3; }));
    ASSERT_TRUE(PumpUntil([&] { return host->intermediateCount() >= 1; }));
    SetCancel(true);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_EQ(host->lastOutcome(), JobOutcome::Cancelled);
    EXPECT_FALSE(IsEffectRunning());
    ASSERT_FALSE(host->history().empty());
    const Image shown = host->displayImage();
    EXPECT_TRUE(host->history().back().display.sameObject(shown));
    EXPECT_EQ(AlphaOf(test::PixelAt(shown, 0, 0)), 255);
    EXPECT_EQ(RedOf(test::PixelAt(shown, 0, 0)), 0);  // an intermediate picture, not the source ramp
}

// A host that shows no pictures in progress (the command line) gets none,
// and so no copies are made for it, but the progress they carry still arrives.
TEST_F(RunnerTest, HostShowingNoPicturesInProgressStillGetsTheirProgress)
{
    host.reset();
    host = std::make_unique<HeadlessEffectHost>(false);
    host->setDocument(test::MakeRamp(32, 32));
    ProcessEffect(kLoop, {0, 0, 0, 0, 0}, false);
    ASSERT_TRUE(PumpUntil([] { return gLoopPublished.load() >= 3; }));
    ASSERT_TRUE(PumpUntil([&] { return !host->progressValues().empty(); }));
    SetCancel(true);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_EQ(host->intermediateCount(), 0);
    EXPECT_NE(std::find(host->progressValues().begin(), host->progressValues().end(), 10),
              host->progressValues().end());
}

// Escape must stop a full run whatever else starts meanwhile: neither the
// run's own worker nor a preview starting beside it may clear the request.
TEST_F(RunnerTest, EscapeDuringAFullRunIsNeverSwallowed)
{
    struct Case {
        const char* name;
        bool cancelBeforeTheWorkerStarts;
        bool previewMeanwhile;
    };
    const Case cases[] = {
        {"Escape right after the request", true, false},
        {"a preview starts while the run is being cancelled", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gGateReached = false;
        gGateOpen = false;
        host.reset();
        host = std::make_unique<HeadlessEffectHost>();
        const Image picture = test::MakeRamp(64, 64);
        host->setDocument(picture);
        ProcessEffect(kGate, {0, 0, 0, 0, 0}, false);
        // Without processing events, the worker still waits to start.
        if (!c.cancelBeforeTheWorkerStarts)
            ASSERT_TRUE(PumpUntil([] { return gGateReached.load(); }));
        SetCancel(true);
        if (c.previewMeanwhile) {
            ProcessEffect(kFill, {5, 0, 0, 0, 0}, true);
            ASSERT_TRUE(PumpUntil([&] { return host->jobsEnded() >= 1; }));  // the preview is over
            EXPECT_TRUE(CancelRequested());
        }
        gGateOpen = true;
        ASSERT_TRUE(WaitForEffectJobs(5000));
        EXPECT_NE(host->lastOutcome(), JobOutcome::Published);
        EXPECT_FALSE(IsEffectRunning());
        EXPECT_TRUE(host->displayImage().sameObject(picture));
        ResetRunnerStateForTesting();
    }
}

// With no full run admitted, a preview clears a leftover request (the
// preview debounce sets Cancel before it starts one) and publishes.
TEST_F(RunnerTest, PreviewClearsALeftoverCancelWhenNoFullRunIsAdmitted)
{
    host->setDocument(test::MakeRamp(40, 40));
    SetCancel(true);
    ProcessEffect(kFill, {9, 0, 0, 0, 0}, true);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_FALSE(CancelRequested());
    EXPECT_EQ(host->previewsPublished(), 1);
    EXPECT_EQ(host->lastOutcome(), JobOutcome::Published);
}

TEST_F(RunnerTest, OnlyTheNewestOfTwoQuickPreviewsPublishes)
{
    host->setDocument(test::MakeRamp(300, 300));
    ProcessEffect(kLoop, {0, 0, 0, 0, 0}, true);
    ASSERT_TRUE(PumpUntil([] { return gLoopStarted.load() == 1; }));
    ProcessEffect(kFill, {33, 0, 0, 0, 0}, true);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_EQ(host->previewsPublished(), 1);
    EXPECT_EQ(test::PixelAt(host->lastPreview(), 0, 0), MakeColor(255, 33, 0, 0));
}

TEST_F(RunnerTest, PreviewRegionFollowsPaneAndZoom)
{
    struct Case {
        QSize source;
        double zoom;
        int startX, startY;
        QSize expected;
        QPoint expectedStart;
    };
    const Case cases[] = {
        {{100, 80}, 1.0, 0, 0, {100, 80}, {0, 0}},      // smaller than the pane: whole source
        {{400, 400}, 2.0, 0, 0, {100, 100}, {0, 0}},    // 200 / 2
        {{400, 300}, 1.0, 350, 290, {200, 200}, {200, 100}},  // start pulled back inside
        {{400, 300}, 0.5, 0, 0, {400, 300}, {0, 0}},    // zoomed out beyond the source
    };
    for (const Case& c : cases) {
        host->setDocument(test::MakeRamp(c.source.width(), c.source.height()));
        host->setPreviewState({c.zoom, QSize(200, 200), c.startX, c.startY});
        const int before = host->previewsPublished();
        ProcessEffect(kFill, {1, 0, 0, 0, 0}, true);
        ASSERT_TRUE(WaitForEffectJobs(5000));
        ASSERT_EQ(host->previewsPublished(), before + 1);
        EXPECT_EQ(host->lastPreview().size(), c.expected) << c.source.width() << "x" << c.source.height() << " zoom " << c.zoom;
        EXPECT_EQ(host->lastPreviewDisplaySize(), QSize(200, 200));
        EXPECT_EQ(host->previewState().startX, c.expectedStart.x());
        EXPECT_EQ(host->previewState().startY, c.expectedStart.y());
    }
    EXPECT_TRUE(host->history().empty());  // previews never touch the history
}

// The runner gathers what an effect works from when the run starts: the
// source (a preview's region of it), the switch, the picture shown (cut to
// the same region) and the whole picture's size and opacity.
TEST_F(RunnerTest, EffectsReceiveTheirInputsGatheredFromTheDocument)
{
    static EffectInput seen;
    static std::atomic<int> calls{0};
    calls = 0;
    SetEffectProcForTesting(kCount, [](const EffectInput& input, Surface& dest) {
        seen = input;
        calls.fetch_add(1);
        dest.clear(0xFF0000FFu);
    });
    QImage withHole = test::MakeRamp(400, 300).qimage().copy();
    withHole.setPixel(399, 299, 0u);
    const Image loaded = Image::FromQImage(withHole);
    const Image shown = test::MakeScene(400, 300);
    host->setDocument(loaded);
    host->setDisplayImage(shown);
    host->setEraseBackground(false);
    host->setPreviewState({1.0, QSize(200, 200), 120, 50});

    ProcessEffect(kCount, {1, 2, 3, 4, 5}, true);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    ASSERT_EQ(calls.load(), 1);
    EXPECT_TRUE(seen.preview);
    EXPECT_EQ(seen.params, (EffectParams{1, 2, 3, 4, 5}));
    EXPECT_FALSE(seen.eraseBackground);
    EXPECT_EQ(seen.origin, QPoint(120, 50));
    EXPECT_EQ(seen.source.size(), QSize(200, 200));
    EXPECT_EQ(test::PixelAt(seen.source, 0, 0), test::PixelAt(loaded, 120, 50));
    ASSERT_EQ(seen.paintOver.size(), QSize(200, 200));
    EXPECT_EQ(test::PixelAt(seen.paintOver, 7, 9), test::PixelAt(shown, 127, 59));
    EXPECT_EQ(seen.wholeSize, QSize(400, 300));
    EXPECT_FALSE(seen.wholeIsOpaque);  // the hole lies outside the region

    host->setEraseBackground(true);
    ProcessEffect(kCount, {9, 0, 0, 0, 0}, false);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    ASSERT_EQ(calls.load(), 2);
    EXPECT_FALSE(seen.preview);
    EXPECT_TRUE(seen.eraseBackground);
    EXPECT_EQ(seen.origin, QPoint(0, 0));
    EXPECT_TRUE(seen.source.sameObject(loaded));
    EXPECT_TRUE(seen.paintOver.sameObject(shown));
    // The runner ended the run: bar hidden, admission free.
    EXPECT_LT(host->progressValues().back(), 0);
    EXPECT_FALSE(IsEffectRunning());
    seen = {};
}

TEST_F(RunnerTest, UnknownOrFailingEffectsFreeTheAdmission)
{
    host->setDocument(test::MakeRamp(16, 16));
    const Image before = host->displayImage();
    for (int n : {999, kThrow}) {
        ProcessEffect(n, {0, 0, 0, 0, 0}, false);
        ASSERT_TRUE(WaitForEffectJobs(5000));
        EXPECT_FALSE(IsEffectRunning()) << n;
        EXPECT_TRUE(host->displayImage().sameObject(before)) << n;
    }
    EXPECT_EQ(host->lastOutcome(), JobOutcome::Failed);
    EXPECT_TRUE(host->history().empty());
}

TEST_F(RunnerTest, StoppedEffectsAreNotCalledAndLeaveTheHistoryAlone)
{
    host->setDocument(test::MakeRamp(16, 16));
    // Hold the user-interface thread so that StopAllEffects lands after the
    // job started but before it reaches its effect.
    ProcessEffect(kCount, {0, 0, 0, 0, 0}, false);
    StopAllEffects();
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_EQ(gCountCalls.load(), 0);
    EXPECT_FALSE(IsEffectRunning());
    // Nothing was shown, so there is no new state to record.
    EXPECT_TRUE(host->history().empty());
    // The next request clears the stop.
    ProcessEffect(kCount, {0, 0, 0, 0, 0}, false);
    ASSERT_TRUE(WaitForEffectJobs(5000));
    EXPECT_EQ(gCountCalls.load(), 1);
}

namespace {
std::atomic<std::uint32_t> gFakeTick{100000};
std::uint32_t FakeTick() { return gFakeTick.load(); }
} // namespace

TEST_F(RunnerTest, ProgressAndPreviewMessagesShareTheFiftyMillisecondThrottle)
{
    SetTickSourceForTesting(FakeTick);
    // Progress calls 10 ms apart over 200 ms: at most one message per 50 ms.
    for (int i = 0; i <= 20; ++i) {
        gFakeTick = 100000 + std::uint32_t(i) * 10;
        SafeUpdateProgress(i);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(host->progressValues(), (std::vector<int>{0, 6, 12, 18}));

    // A preview snapshot 20 ms after a progress message is dropped.
    gFakeTick = 200000;
    SafeUpdateProgress(50);
    gFakeTick = 200020;
    Surface s(4, 4);
    SafeUpdatePreview(&s);
    gFakeTick = 200080;
    SafeUpdatePreview(&s);
    QCoreApplication::processEvents();
    EXPECT_EQ(host->previewSnapshotCount(), 1);

    // Tick wrap-around is an unsigned difference.
    gFakeTick = 0xFFFFFFF0u;
    SafeUpdateProgress(60);
    gFakeTick = 0x30u;
    SafeUpdateProgress(61);
    QCoreApplication::processEvents();
    EXPECT_EQ(host->progressValues().back(), 61);
    SetTickSourceForTesting(nullptr);
}

TEST_F(RunnerTest, CancellationChecksRaiseTheAbort)
{
    SetCancel(false);
    EXPECT_NO_THROW(CheckCancellation());
    SetCancel(true);
    EXPECT_THROW(CheckCancellation(), EffectCancelled);
    EXPECT_THROW(SafeUpdateProgress(5), EffectCancelled);
    EXPECT_THROW(SafeUpdatePreview(nullptr), EffectCancelled);
    SetCancel(false);
}

TEST_F(RunnerTest, ProcessEffectOnSurfaceRunsSynchronouslyAsFullRun)
{
    Surface dest(8, 8);
    ProcessEffectOnSurface(kFill, EffectInput::FullRun(test::MakeRamp(8, 8), {200, 0, 0, 0, 0}), dest);
    EXPECT_EQ(dest.row(3)[3], MakeColor(255, 200, 0, 0));
    Surface untouched(8, 8);
    ProcessEffectOnSurface(12345, EffectInput::FullRun(test::MakeRamp(8, 8), {0, 0, 0, 0, 0}), untouched);
    EXPECT_EQ(untouched.row(0)[0], 0u);
    EXPECT_EQ(ActiveEffectJobs(), 0);
    EXPECT_TRUE(host->history().empty());
}

namespace {

//! Counts every call the runner makes into it, including calls after it was
//! detached (which must never come).
class CountingHost : public HeadlessEffectHost {
public:
    int calls = 0;  // the runner calls its host on the user-interface thread only

    Image sourceImage() override { return ++calls, HeadlessEffectHost::sourceImage(); }
    Image displayImage() override { return ++calls, HeadlessEffectHost::displayImage(); }
    void setDisplayImage(const Image& image) override { ++calls, HeadlessEffectHost::setDisplayImage(image); }
    void recordHistory(const Image& d, const Image& s) override { ++calls, HeadlessEffectHost::recordHistory(d, s); }
    void redrawWorkspace() override { ++calls; }
    void showMessage(const QString& text) override { ++calls, HeadlessEffectHost::showMessage(text); }
    void setProgressBar(int value) override { ++calls, HeadlessEffectHost::setProgressBar(value); }
    bool eraseBackground() override { return ++calls, HeadlessEffectHost::eraseBackground(); }
    PreviewState previewState() override { return ++calls, HeadlessEffectHost::previewState(); }
    void setPreviewStart(int x, int y) override { ++calls, HeadlessEffectHost::setPreviewStart(x, y); }
    void publishPreview(const Image& r, int w, int h) override { ++calls, HeadlessEffectHost::publishPreview(r, w, h); }
    void showPreviewSnapshot(const Image& s) override { ++calls, HeadlessEffectHost::showPreviewSnapshot(s); }
    void effectJobEnded(int n, bool p, JobOutcome o) override { ++calls, HeadlessEffectHost::effectJobEnded(n, p, o); }
};

} // namespace

// A host detaches itself when it is destroyed; the counting host detaches the
// same way but stays alive, so any later call is seen instead of landing in
// freed memory.
TEST_F(RunnerTest, WorkerOutlivingItsHostNeverTouchesIt)
{
    host.reset();
    CountingHost counting;
    counting.setDocument(test::MakeRamp(32, 32));
    ProcessEffect(kLoop, {0, 0, 0, 0, 0}, false);
    ProcessEffect(kLoop, {0, 0, 0, 0, 0}, true);
    ASSERT_TRUE(PumpUntil([&] { return gLoopPublished.load() >= 2 && counting.previewSnapshotCount() >= 1; }));
    ASSERT_GT(counting.intermediateCount(), 0);
    SetEffectHost(nullptr);  // what the host's destructor does
    const int callsWhenDetached = counting.calls;
    // The full run keeps publishing pictures and progress, the preview keeps
    // sending snapshots; whatever was queued before is delivered now.
    const int published = gLoopPublished.load();
    ASSERT_TRUE(PumpUntil([&] { return gLoopPublished.load() >= published + 5; }));
    SetCancel(true);
    BumpPreviewGeneration();
    EXPECT_TRUE(WaitForEffectJobs(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(counting.calls, callsWhenDetached);
}

#include "engine/runner.h"
#include "engine/host_message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace velumbra {

namespace {

// ---------------------------------------------------------------------------
// Shared state of the runner.

std::mutex EffectLock;            // admission of full runs and EffectsStopped
bool EffectsStopped = false;      // guarded by EffectLock
std::atomic<std::uint32_t> LastUiUpdateTick{0};
thread_local bool ThreadIsPreview = false;
thread_local int ThreadGeneration = 0;
// What a run that replaces both document pictures publishes.
struct DocumentResult {
    bool declared = false;
    Image display, source;
};
thread_local DocumentResult ThreadDocumentResult;

std::atomic<int> gCurrentEffectNumber{-1};
std::atomic<bool> gCancel{false};
std::atomic<int> gPreviewGeneration{0};
std::atomic<bool> gManualBrushOpen{false};
std::atomic<TickSource> gTickSource{nullptr};

std::mutex gFailureLock;
QString gLastFailure;

//! Keeps why a job failed for whoever reports it.
void RecordEffectFailure(int effectNumber, const char* what)
{
    const QString reason = std::strcmp(what, "std::bad_alloc") == 0 ? QStringLiteral("not enough memory")
                                                                   : QString::fromLocal8Bit(what);
    {
        const std::lock_guard lock(gFailureLock);
        gLastFailure = QStringLiteral("effect %1: %2").arg(effectNumber).arg(reason);
    }
}

// The intermediate picture waiting to be shown.
struct PendingIntermediate {
    std::mutex lock;
    Image picture;        // guarded by lock
    bool queued = false;  // a call to show it is queued; guarded by lock
};
PendingIntermediate gIntermediate;

//! Forgets a waiting picture (a new full run starts; a queued call may have
//! been dropped with a host that went away).
void ForgetPendingIntermediate()
{
    const std::lock_guard lock(gIntermediate.lock);
    gIntermediate.picture = {};
    gIntermediate.queued = false;
}

// The buffers of full runs' intermediate pictures.
SnapshotPool& IntermediatePictures()
{
    static SnapshotPool pool;
    return pool;
}

QString gRunningEffectName;  // the admitted full run's name; guarded by EffectLock

std::mutex gJobsMutex;
int gActiveJobs = 0;  // guarded by gJobsMutex

// ---------------------------------------------------------------------------
// The link to the host. Workers hold the link (not the host) while they wait
// for the user-interface thread; the host pointer itself is only read on that
// thread, where it is also cleared, so a worker can never reach a host that
// has been destroyed.

struct HostLink {
    QObject* context = nullptr;  // lives on the user-interface thread
    EffectHost* host = nullptr;  // read and written on the user-interface thread only
    QThread* uiThread = nullptr;
    bool showsPicturesInProgress = true;  // the host's answer when it attached
    ~HostLink()
    {
        if (context)
            context->deleteLater();
    }
};

std::mutex gLinkMutex;
std::shared_ptr<HostLink> gLink;  // guarded by gLinkMutex
// Held while a call is queued to the user-interface thread, and taken there
// before the call runs: it orders the hand-over for race detectors, which
// cannot see the synchronisation inside Qt's event queue.
std::mutex gHandoffMutex;

std::shared_ptr<HostLink> CurrentLink()
{
    std::lock_guard lock(gLinkMutex);
    return gLink;
}

//! The host, on the user-interface thread; nullptr when none is attached.
EffectHost* HostOnUi()
{
    auto link = CurrentLink();
    return link && QThread::currentThread() == link->uiThread ? link->host : nullptr;
}

//! Runs f(host) on the user-interface thread and waits; nothing without a host.
template <typename F>
void WithHost(F&& f)
{
    RunOnUiThread([&] {
        if (EffectHost* h = HostOnUi())
            f(*h);
    });
}

//! Queues f(host) to the user-interface thread.
template <typename F>
void QueueWithHost(F f)
{
    QueueOnUiThread([f = std::move(f)]() mutable {
        if (EffectHost* h = HostOnUi())
            f(*h);
    });
}

// ---------------------------------------------------------------------------

struct EffectJob {
    RunnableEffect Effect;
    bool Preview = false;
    int MyGeneration = 0;
    EffectInput Input;  //!< params and preview set at the start, the rest on the worker
    double ZoomFactor = 1.0;
    int DisplayWidth = 0, DisplayHeight = 0;
    Image ResultImage;
    Image ShownAtStart;  //!< the displayed picture when a full run began
};

bool JobIsValid(const EffectJob& job)
{
    if (job.Preview)
        return job.MyGeneration == gPreviewGeneration.load(std::memory_order_relaxed) && !IsEffectCancelled();
    return !IsEffectCancelled();
}

//! What the host's progress bar takes as "hidden" (any value outside 0 … 100).
constexpr int ProgressBarHidden = -1;

std::uint32_t SteadyTick()
{
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

//! Records what the workspace shows and frees the admission (cancelled or
//! stopped full runs). A run that never changed the shown picture leaves the
//! history as it was.
void RecordCurrentAndFree(EffectHost& h, const Image& shownAtStart)
{
    if (!h.displayImage().sameObject(shownAtStart))
        h.recordHistory(h.displayImage(), h.sourceImage());
    gCurrentEffectNumber.store(-1);
    h.redrawWorkspace();
}

//! A cancelled full run: records what the workspace shows, or, for a run that
//! replaces both pictures, shows again the picture it started from (also when
//! such a run fails).
void EndCancelledRun(EffectHost& h, const EffectJob& job, bool replacesDocument)
{
    if (!replacesDocument) {
        RecordCurrentAndFree(h, job.ShownAtStart);
        return;
    }
    h.setDisplayImage(job.ShownAtStart);
    gCurrentEffectNumber.store(-1);
    h.redrawWorkspace();
}

//! Cuts the region the preview pane shows out of the job's source (kept
//! inside the source) and makes its destination; false when there is nothing
//! to preview or the preview went stale meanwhile.
bool CutPreviewRegion(EffectJob& job, Surface& dest)
{
    const int sw = job.Input.source.width(), sh = job.Input.source.height();
    int startX = 0, startY = 0;
    bool haveHost = false;
    WithHost([&](EffectHost& h) {
        haveHost = true;
        const PreviewState ps = h.previewState();
        job.ZoomFactor = ps.zoomFactor > 0 ? ps.zoomFactor : 1.0;
        job.DisplayWidth = ps.paneSize.width();
        job.DisplayHeight = ps.paneSize.height();
        startX = ps.startX;
        startY = ps.startY;
        const int mw = sw - Round(job.DisplayWidth / job.ZoomFactor);
        if (mw < startX)
            startX = std::max(mw, 0);
        const int mh = sh - Round(job.DisplayHeight / job.ZoomFactor);
        if (mh < startY)
            startY = std::max(mh, 0);
        startX = std::max(startX, 0);
        startY = std::max(startY, 0);
        h.setPreviewStart(startX, startY);
    });
    if (!haveHost || job.MyGeneration != gPreviewGeneration.load())
        return false;

    // The pane's extent in source pixels, clipped to the source.
    int w = std::min(Round(job.DisplayWidth / job.ZoomFactor), sw - startX);
    int h = std::min(Round(job.DisplayHeight / job.ZoomFactor), sh - startY);
    if (w < 1)
        w = std::min(job.DisplayWidth, sw);
    if (h < 1)
        h = std::min(job.DisplayHeight, sh);
    if (startX + w > sw)
        w = sw - startX;
    if (startY + h > sh)
        h = sh - startY;
    if (w < 1 || h < 1)
        return false;
    const QRect region(startX, startY, w, h);
    job.Input.origin = region.topLeft();
    job.Input.source = job.Input.source.subset(region);
    if (!job.Input.paintOver.isNull())
        job.Input.paintOver = job.Input.paintOver.subset(region);
    if (job.Input.source.isNull() || !JobIsValid(job))
        return false;
    dest = Surface(w, h);
    return true;
}

//! Gathers the effect's input from the document and makes the destination:
//! the whole source for a full run, the pane's region for a preview. False
//! when there is nothing to run on or the run is no longer wanted.
bool PrepareSourceAndDestination(EffectJob& job, Surface& dest)
{
    // A full run cleared Cancel when it was admitted; a preview clears a
    // leftover request only while no full run is admitted, so that it never
    // swallows the cancellation of a full run.
    if (job.Preview)
        RunOnUiThread([] {
            if (gCurrentEffectNumber.load() == -1)
                gCancel.store(false);
        });
    EffectInput& in = job.Input;
    WithHost([&](EffectHost& h) {
        in.source = h.sourceImage();
        job.ShownAtStart = h.displayImage();
        in.eraseBackground = h.eraseBackground();
        in.paintOver = job.ShownAtStart;
    });
    if (in.source.isNull() || !JobIsValid(job))
        return false;
    in.wholeSize = in.source.size();
    in.wholeIsOpaque = in.source.isOpaque();
    if (job.Preview) {
        if (!CutPreviewRegion(job, dest))
            return false;
    } else {
        dest = Surface(in.source.width(), in.source.height());
    }
    return !dest.isNull() && JobIsValid(job);
}

//! False when StopAllEffects refused the job before its effect started; a
//! refused full run records what the workspace shows and frees the admission.
bool StillAdmitted(const EffectJob& job)
{
    bool stopped;
    {
        std::lock_guard lock(EffectLock);
        stopped = EffectsStopped;
    }
    if (stopped && !job.Preview)
        WithHost([&](EffectHost& h) { RecordCurrentAndFree(h, job.ShownAtStart); });
    return !stopped;
}

//! Shows a finished preview unless a newer one was requested meanwhile.
JobOutcome PublishPreview(EffectJob& job, const Surface& dest)
{
    if (!JobIsValid(job))
        return JobOutcome::Stale;
    job.ResultImage = dest.snapshot();
    JobOutcome outcome = JobOutcome::Stale;
    if (!job.ResultImage.isNull() && JobIsValid(job)) {
        WithHost([&](EffectHost& h) {
            // Only the newest request shows.
            if (job.MyGeneration == gPreviewGeneration.load() && !IsEffectCancelled()) {
                h.publishPreview(job.ResultImage, job.DisplayWidth, job.DisplayHeight);
                outcome = JobOutcome::Published;
            }
        });
    }
    return outcome;
}

//! Makes a finished full run the displayed image and a history step, unless
//! it was cancelled; a cancelled one records what the workspace shows. The
//! destination becomes the result without a copy; the job is done with it.
JobOutcome PublishFullRun(EffectJob& job, Surface& dest)
{
    // This thread's, read before the host's thread takes over.
    const DocumentResult document = ThreadDocumentResult;
    if (gCancel.load()) {
        WithHost([&](EffectHost& h) { EndCancelledRun(h, job, document.declared); });
        return JobOutcome::Cancelled;
    }
    job.ResultImage = document.declared ? document.display : std::move(dest).intoImage();
    if (document.declared && (job.ResultImage.isNull() || document.source.isNull()))
        throw std::runtime_error("the effect published no pictures");
    JobOutcome outcome = JobOutcome::Cancelled;
    WithHost([&](EffectHost& h) {
        if (!IsEffectCancelled()) {
            if (document.declared)
                h.setSourceImage(document.source);
            h.setDisplayImage(job.ResultImage);
            h.recordHistory(job.ResultImage, h.sourceImage());
            h.redrawWorkspace();
            gCurrentEffectNumber.store(-1);
            outcome = JobOutcome::Published;
        }
    });
    return outcome;
}

//! Tells the host the job is over; a full run's admission is freed first.
void ReportJobEnded(const EffectJob& job, JobOutcome outcome)
{
    if (!job.Preview) {
        WithHost([&](EffectHost& h) {
            int expected = job.Effect.number;
            gCurrentEffectNumber.compare_exchange_strong(expected, -1);
            h.setProgressBar(ProgressBarHidden);
            h.effectJobEnded(job.Effect.number, false, outcome);
        });
        IntermediatePictures().trim();
    } else {
        // A preview ending beside a full run leaves that run's bar alone.
        QueueWithHost([n = job.Effect.number, outcome](EffectHost& h) {
            if (gCurrentEffectNumber.load() == -1)
                h.setProgressBar(ProgressBarHidden);
            h.effectJobEnded(n, true, outcome);
        });
    }
}

//! A full run that failed: one that replaces the document shows the pictures
//! it started from again; any other frees its admission.
void EndFailedRun(EffectJob& job)
{
    if (job.Preview)
        return;
    if (ThreadDocumentResult.declared)
        WithHost([&](EffectHost& h) { EndCancelledRun(h, job, true); });
    else
        RunOnUiThread([] { gCurrentEffectNumber.store(-1); });
}

//! The effect's preparation on the user-interface thread (it selects the
//! brush sheet and puts it into the input).
void PrepareEffect(const RunnableEffect& effect, EffectInput& input)
{
    if (effect.prepare)
        RunOnUiThread([&] { effect.prepare(input); });
}

//! A job from start to end, on its worker thread: source and destination,
//! the effect's preparation, the effect, publishing, and the report to the host.
void RunJob(EffectJob& job)
{
    ThreadIsPreview = job.Preview;
    ThreadGeneration = job.MyGeneration;
    ThreadDocumentResult = {};
    JobOutcome outcome = JobOutcome::NotRun;
    try {
        Surface dest;
        if (PrepareSourceAndDestination(job, dest) && job.Effect.procedure) {
            PrepareEffect(job.Effect, job.Input);
            if (StillAdmitted(job)) {
                job.Effect.procedure(job.Input, dest);
                outcome = job.Preview ? PublishPreview(job, dest) : PublishFullRun(job, dest);
            }
        }
    } catch (const EffectCancelled&) {
        outcome = job.Preview ? JobOutcome::Stale : JobOutcome::Cancelled;
        const bool replaces = ThreadDocumentResult.declared;
        if (!job.Preview)
            WithHost([&](EffectHost& h) { EndCancelledRun(h, job, replaces); });
    } catch (const std::exception& e) {
        outcome = JobOutcome::Failed;
        RecordEffectFailure(job.Effect.number, e.what());
        EndFailedRun(job);
    } catch (...) {
        outcome = JobOutcome::Failed;
        RecordEffectFailure(job.Effect.number, "an unexpected error");
        EndFailedRun(job);
    }
    ReportJobEnded(job, outcome);
    job.Input = {};
    job.ResultImage = {};
    job.ShownAtStart = {};
    ThreadDocumentResult = {};
}

} // namespace

// ---------------------------------------------------------------------------
// Host and thread services.

void SetEffectHost(EffectHost* host)
{
    std::shared_ptr<HostLink> old;
    {
        std::lock_guard lock(gLinkMutex);
        old = std::move(gLink);
        if (old)
            old->host = nullptr;  // workers waiting on the old link see no host
        if (host) {
            auto link = std::make_shared<HostLink>();
            link->context = new QObject;
            link->host = host;
            link->uiThread = QThread::currentThread();
            link->showsPicturesInProgress = host->showsPicturesInProgress();
            gLink = std::move(link);
        }
    }
}

bool IsUiThread()
{
    auto link = CurrentLink();
    return !link || QThread::currentThread() == link->uiThread;
}

void RunOnUiThread(const std::function<void()>& fn)
{
    auto link = CurrentLink();
    if (!link || QThread::currentThread() == link->uiThread) {
        fn();
        return;
    }
    // Waits with standard primitives (not Qt's blocking connection), so the
    // hand-over is visible to race detectors. The notifier lives only in the
    // queued call: it signals when the call has run, and also when Qt drops
    // the call unrun, so the worker is never left waiting for nothing.
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    struct Notifier {
        explicit Notifier(std::shared_ptr<Waiter> waiter) : w(std::move(waiter)) {}
        Notifier(const Notifier&) = delete;
        Notifier& operator=(const Notifier&) = delete;
        std::shared_ptr<Waiter> w;
        ~Notifier()
        {
            std::lock_guard lock(w->m);
            w->done = true;
            w->cv.notify_all();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    auto notifier = std::make_shared<Notifier>(waiter);
    std::unique_lock handoff(gHandoffMutex);
    QMetaObject::invokeMethod(
        link->context,
        [notifier = std::move(notifier), &fn]() mutable {
            {
                std::lock_guard handoff(gHandoffMutex);
            }
            fn();
            notifier.reset();
        },
        Qt::QueuedConnection);
    handoff.unlock();
    std::unique_lock lock(waiter->m);
    waiter->cv.wait(lock, [&] { return waiter->done; });
}

void QueueOnUiThread(std::function<void()> fn)
{
    auto link = CurrentLink();
    if (!link)
        return;
    std::lock_guard handoff(gHandoffMutex);
    QMetaObject::invokeMethod(
        link->context,
        [fn = std::move(fn)] {
            {
                std::lock_guard handoff(gHandoffMutex);
            }
            fn();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Starting runs.

void StartEffect(const RunnableEffect& effect, const EffectParams& params, bool preview)
{
    EffectHost* host = HostOnUi();
    if (!host)
        return;
    auto job = std::make_shared<EffectJob>();
    job->Effect = effect;
    job->Preview = preview;
    job->Input.params = params;
    job->Input.preview = preview;

    if (host->displayImage().isNull()) {
        host->showMessage(QStringLiteral("No image loaded"));
        return;
    }
    if (!preview) {
        std::unique_lock lock(EffectLock);
        const int running = gCurrentEffectNumber.load();
        if (running != -1) {
            host->showMessage(QStringLiteral("Please wait for \"%1\" to finish processing.").arg(gRunningEffectName));
            return;
        }
        gCurrentEffectNumber.store(effect.number);
        gRunningEffectName = effect.name;
        // Cleared here, not when the worker starts: an Escape pressed right
        // after the request already counts.
        gCancel.store(false);
        ForgetPendingIntermediate();
    }
    job->MyGeneration = preview ? BumpPreviewGeneration() : 0;
    {
        std::lock_guard lock(EffectLock);
        EffectsStopped = false;
    }
    {
        std::lock_guard lock(gJobsMutex);
        ++gActiveJobs;
    }
    std::thread([job] {
        RunJob(*job);
        std::lock_guard lock(gJobsMutex);
        --gActiveJobs;
    }).detach();
}

void RunEffectOnSurface(const RunnableEffect& effect, EffectInput input, Surface& dest)
{
    ThreadIsPreview = false;
    if (!effect.procedure)
        return;
    input.preview = false;
    if (input.wholeSize.isEmpty()) {
        input.wholeSize = input.source.size();
        input.wholeIsOpaque = input.source.isNull() || input.source.isOpaque();
    }
    PrepareEffect(effect, input);
    effect.procedure(input, dest);
}

void EffectInput::drawPaintOver(Surface& dest) const
{
    if (paintOver.isNull())
        return;
    dest.clear(0);
    dest.drawImage(paintOver);
}

EffectInput EffectInput::FullRun(const Image& picture, const EffectParams& params)
{
    EffectInput in;
    in.source = picture;
    in.params = params;
    in.wholeSize = picture.size();
    in.wholeIsOpaque = picture.isNull() || picture.isOpaque();
    return in;
}

void StopAllEffects()
{
    std::lock_guard lock(EffectLock);
    EffectsStopped = true;
}

// ---------------------------------------------------------------------------
// The protocol.

RunContext CurrentRunContext()
{
    return {ThreadIsPreview, ThreadGeneration};
}

void SetCurrentRunContext(const RunContext& context)
{
    ThreadIsPreview = context.Preview;
    ThreadGeneration = context.Generation;
}

bool IsEffectCancelled()
{
    if (ThreadIsPreview)
        return ThreadGeneration != gPreviewGeneration.load(std::memory_order_relaxed);
    return gCancel.load(std::memory_order_relaxed);
}

void CheckCancellation()
{
    if (IsEffectCancelled())
        throw EffectCancelled{};
}

void SafeUpdateProgress(int Value)
{
    const std::uint32_t now = TickCount();
    if (gManualBrushOpen.load(std::memory_order_relaxed)) {
        if (std::uint32_t(now - LastUiUpdateTick.load(std::memory_order_relaxed)) > 150) {
            LastUiUpdateTick.store(now, std::memory_order_relaxed);
            RunOnUiThread([Value] { UpdateProgressBar(Value); });
        }
        return;
    }
    if (IsEffectCancelled())
        throw EffectCancelled{};
    if (std::uint32_t(now - LastUiUpdateTick.load(std::memory_order_relaxed)) > 50) {
        LastUiUpdateTick.store(now, std::memory_order_relaxed);
        UpdateProgressBar(Value);
    }
}

void SafeUpdatePreview(const Surface* surface)
{
    if (gManualBrushOpen.load(std::memory_order_relaxed))
        return;
    if (ThreadIsPreview && ThreadGeneration != gPreviewGeneration.load(std::memory_order_relaxed))
        return;
    if (IsEffectCancelled())
        throw EffectCancelled{};
    const std::uint32_t now = TickCount();
    if (std::uint32_t(now - LastUiUpdateTick.load(std::memory_order_relaxed)) > 50) {
        LastUiUpdateTick.store(now, std::memory_order_relaxed);
        if (surface && !surface->isNull()) {
            Image snap = surface->snapshot();
            QueueWithHost([snap](EffectHost& h) { h.showPreviewSnapshot(snap); });
        }
    }
}

void ShowIntermediateResult(const Image& image, int Progress)
{
    EffectHost* h = HostOnUi();
    if (h && !gManualBrushOpen.load()) {
        h->setDisplayImage(image);
        h->redrawWorkspace();
    }
    if (Progress >= 0)
        UpdateProgressBar(Progress);
}

namespace {
void SetHostProgressBar(int value)
{
    auto apply = [value] {
        if (EffectHost* h = HostOnUi())
            h->setProgressBar(value);
    };
    if (IsUiThread())
        apply();
    else
        QueueOnUiThread(apply);
}
} // namespace

void UpdateProgressBar(int Value) { SetHostProgressBar(std::clamp(Value, 0, 100)); }

void HideProgressBar() { SetHostProgressBar(ProgressBarHidden); }

namespace {
bool HostShowsPicturesInProgress()
{
    const auto link = CurrentLink();
    return link && link->showsPicturesInProgress;
}
} // namespace

bool PicturesInProgressShown()
{
    return !ThreadIsPreview && !gManualBrushOpen.load(std::memory_order_relaxed) && HostShowsPicturesInProgress();
}

void PublishIntermediate(const Surface& picture, int progress)
{
    if (picture.isNull() || gManualBrushOpen.load(std::memory_order_relaxed))
        return;
    // Only a picture somebody will see is copied; the progress goes either way.
    PublishIntermediate(PicturesInProgressShown() ? IntermediatePictures().snapshot(picture) : Image(), progress);
}

void PublishIntermediate(const Image& picture, int progress)
{
    if (ThreadIsPreview || !HasEffectHost())
        return;
    if (progress >= 0)
        UpdateProgressBar(progress);
    if (picture.isNull() || !HostShowsPicturesInProgress())
        return;
    // The newest picture waits in one slot, and one call to show it is queued
    // at a time: a slow redraw makes the workspace skip pictures rather than
    // let full-size copies pile up in the event queue.
    if (IsUiThread()) {  // a run on the user-interface thread itself
        ShowIntermediateResult(picture, -1);
        return;
    }
    bool queue = false;
    {
        const std::lock_guard lock(gIntermediate.lock);
        gIntermediate.picture = picture;
        queue = !std::exchange(gIntermediate.queued, true);
    }
    if (!queue)
        return;
    QueueOnUiThread([] {
        Image shown;
        {
            const std::lock_guard lock(gIntermediate.lock);
            shown = std::move(gIntermediate.picture);
            gIntermediate.picture = {};
            gIntermediate.queued = false;
        }
        // Pictures still waiting when the run is cancelled stay off the
        // workspace: the cancelled run records what it showed until then.
        if (!shown.isNull() && !CancelRequested())
            ShowIntermediateResult(shown, -1);
    });
}

// ---------------------------------------------------------------------------
// State.

bool IsEffectRunning() { return gCurrentEffectNumber.load() != -1; }
int CurrentEffectNumber() { return gCurrentEffectNumber.load(); }
void SetCancel(bool cancel) { gCancel.store(cancel); }
bool CancelRequested() { return gCancel.load(); }
int PreviewGeneration() { return gPreviewGeneration.load(); }
int BumpPreviewGeneration() { return gPreviewGeneration.fetch_add(1) + 1; }

bool HasEffectHost() { return CurrentLink() != nullptr; }

void ShowHostMessage(const QString& text)
{
    WithHost([&](EffectHost& h) { h.showMessage(text); });
}

void ShowPreviewPicture(const Image& picture)
{
    if (picture.isNull())
        return;
    WithHost([&](EffectHost& h) { h.showPreviewSnapshot(picture); });
}

void DeclareDocumentReplacingRun() { ThreadDocumentResult.declared = true; }

void SetRunResultPictures(const Image& display, const Image& source)
{
    ThreadDocumentResult.display = display;
    ThreadDocumentResult.source = source;
}

void SetManualBrushPanelOpen(bool open) { gManualBrushOpen.store(open); }
bool IsManualBrushPanelOpen() { return gManualBrushOpen.load(); }

int ActiveEffectJobs()
{
    std::lock_guard lock(gJobsMutex);
    return gActiveJobs;
}

bool WaitForEffectJobs(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const bool pump = QCoreApplication::instance() && IsUiThread();
    while (ActiveEffectJobs() > 0) {
        if (timer.elapsed() > timeoutMs)
            return false;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (pump)
        QCoreApplication::processEvents();  // deliver what the last jobs queued
    return true;
}

std::uint32_t TickCount()
{
    TickSource s = gTickSource.load(std::memory_order_relaxed);
    return s ? s() : SteadyTick();
}

void SetTickSourceForTesting(TickSource source) { gTickSource.store(source); }

void ResetRunnerStateForTesting()
{
    LastUiUpdateTick.store(0);
    gCurrentEffectNumber.store(-1);
    gCancel.store(false);
    gManualBrushOpen.store(false);
    ForgetPendingIntermediate();
    std::lock_guard lock(EffectLock);
    EffectsStopped = false;
}

QString LastEffectFailure()
{
    const std::lock_guard lock(gFailureLock);
    return gLastFailure;
}

} // namespace velumbra

#pragma once
// The effect runner: runs effects on worker threads (full runs on the whole
// source, previews of the region the preview pane shows), and the protocol
// every effect procedure follows to report progress, publish intermediate
// pictures and notice that it must stop.
//
// Adding an effect: write a procedure with the EffectProc signature in its
// own file under src/effects, add its row to the effect table
// (effects/effect_table.cpp: number, names, labels, defaults, procedure, brush
// sheet, capabilities) and a test. The runner gets everything it needs from
// the row through RunnableEffect; nothing here lists effects.
//
// The procedure receives all its inputs in one EffectInput and paints into
// its destination. Inside it: call CheckCancellation() or
// SafeUpdateProgress(0 … 100) often (both throw EffectCancelled when the run
// is cancelled or, for a preview, superseded: let it unwind),
// SafeUpdatePreview() to show a preview's progress, and PublishIntermediate()
// to show a full run's. The runner ends every run: it publishes the
// destination when the procedure returns, hides the progress bar and frees
// the admission of full runs, whichever way the procedure ended.

#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "engine/effect_host.h"
#include "engine/image.h"

namespace velumbra {

//! The five slider values of an effect, 0 … 100 each.
using EffectParams = std::array<int, 5>;

//! Everything an effect works from, gathered by the runner when the run starts.
struct EffectInput {
    //! The picture to work on: the whole loaded picture in a full run, the
    //! region the preview pane shows in a preview.
    Image source;
    EffectParams params{};
    bool preview = false;
    //! The "Erase background" switch: true paints on a blank canvas, false
    //! over `paintOver`.
    bool eraseBackground = true;
    //! The picture the run paints over, aligned with `source`: what the
    //! workspace shows (or its region in a preview; the part of the result
    //! under the manual brush). Strokes are laid on it when the background is
    //! kept. May be null: the canvas then starts blank.
    Image paintOver;
    //! Where `source` lies in the whole picture ((0, 0) in full runs).
    QPoint origin;
    //! The whole loaded picture's size, and whether it is opaque (a blank
    //! canvas is white for an opaque picture, transparent otherwise).
    QSize wholeSize;
    bool wholeIsOpaque = true;
    //! The brush sheet selected for the run (effects that paint with one).
    Image brushSheet;
    int brushCount = 0;  //!< tips the run cuts from the sheet

    int p(int i) const { return params[size_t(i - 1)]; }  //!< i = 1 … 5

    //! The start of a canvas painted over: when there is a picture to paint
    //! over, clears dest to transparent and draws it; otherwise leaves dest alone.
    void drawPaintOver(Surface& dest) const;

    //! An input for a full run on `picture` with the given sliders: the whole
    //! picture, background erased.
    static EffectInput FullRun(const Image& picture, const EffectParams& params);
};

//! The common signature of every effect: dest is a standard surface of the
//! source's size, all transparent on entry.
using EffectProc = void (*)(const EffectInput& input, Surface& dest);

//! The cancellation abort: raised by CheckCancellation and friends, unwinds the
//! effect, and is handled by the runner.
struct EffectCancelled {};

//! An effect as the runner sees it. The effect table (effects/effect_table.h)
//! makes these from its rows; the runner knows nothing else about effects.
struct RunnableEffect {
    int number = -1;
    QString name;                    //!< for messages ("Please wait for …")
    EffectProc procedure = nullptr;  //!< nullptr: the run ends without running anything
    //! Called on the user-interface thread before the procedure runs: selects
    //! the brush sheet and puts it into the input. May be empty.
    std::function<void(EffectInput&)> prepare;
};

// --- Connecting a host ------------------------------------------------------

//! Attaches the host; call on the host's thread, which becomes the
//! user-interface thread. Pass nullptr (on that thread) before the host dies:
//! workers still running then never touch it.
void SetEffectHost(EffectHost* host);
//! True on the user-interface thread (or anywhere while no host is attached).
bool IsUiThread();
//! Runs fn on the user-interface thread and waits. Inline when already there
//! or when no host is attached.
void RunOnUiThread(const std::function<void()>& fn);
//! Queues fn to the user-interface thread without waiting (dropped when no host).
void QueueOnUiThread(std::function<void()> fn);

// --- Starting runs (user-interface thread) ---------------------------------

//! Starts a full run (admitted one at a time) or a preview of the effect on
//! a worker thread. ProcessEffect (effects/effect_table.h) starts one by number.
void StartEffect(const RunnableEffect& effect, const EffectParams& params, bool preview);
//! Runs the effect synchronously on the calling thread onto dest, as a full
//! run (nothing when it has no procedure). The preparation fills in the brush sheet.
void RunEffectOnSurface(const RunnableEffect& effect, EffectInput input, Surface& dest);
//! Refuses every job that has not yet started its effect (main window destruction).
void StopAllEffects();
//! Why the last job that ended with JobOutcome::Failed failed (its exception's
//! message, or "not enough memory"), as "effect N: reason".
QString LastEffectFailure();

// --- The protocol for effect procedures (any thread) -----------------------

void CheckCancellation();
//! The run the calling thread works for: preview or full run, and the preview
//! generation it was started with. The parallel loops carry it into their
//! tasks so that cancellation checks there answer for the right run.
struct RunContext {
    bool Preview = false;
    int Generation = 0;
};
RunContext CurrentRunContext();
void SetCurrentRunContext(const RunContext& context);
void SafeUpdateProgress(int Value);
void SafeUpdatePreview(const Surface* surface);
//! Any thread: shows a full run's intermediate picture on the workspace
//! (unless the manual brush is open) and sets the progress bar when
//! progress ≥ 0. The surface's content is copied into a buffer of the
//! runner's that is reused once the workspace has let go of it.
//! A null picture, or one for a host that shows none, sets only the progress.
void PublishIntermediate(const Surface& picture, int progress = -1);
void PublishIntermediate(const Image& picture, int progress = -1);
//! Any thread: whether a picture published now would be shown (a full run,
//! the manual brush closed, a host that shows pictures in progress). An
//! effect that must build its picture before publishing it asks first.
bool PicturesInProgressShown();
//! User-interface thread: what PublishIntermediate queues there.
void ShowIntermediateResult(const Image& image, int Progress);
bool IsEffectCancelled();
//! Any thread: shows progress 0 … 100 (clamped).
void UpdateProgressBar(int Value);
//! Any thread: hides the progress bar.
void HideProgressBar();

// --- Runner state -----------------------------------------------------------

//! True while a full run is admitted.
bool IsEffectRunning();
int CurrentEffectNumber();  //!< -1 when none
void SetCancel(bool cancel);           //!< the Cancel flag of full runs
bool CancelRequested();
int PreviewGeneration();
int BumpPreviewGeneration();           //!< increments it and returns the new value
//! True while a host is attached.
bool HasEffectHost();
//! Shows a picture unscaled in the preview pane, on the user-interface thread,
//! and waits (effects that publish their own preview states).
void ShowPreviewPicture(const Image& picture);

//! Effects whose result replaces the source picture too, at a size of its own
//! (the brushstrokes frame adds its border to both), call this at their start
//! on the run's thread. Their full run then publishes the two pictures handed
//! to SetRunResultPictures instead of Dest, as one history step, and when it
//! is cancelled it shows again the picture it started from and records
//! nothing: a half-finished result over the old source is no state to keep.
void DeclareDocumentReplacingRun();
//! The pictures such a run publishes (on the run's thread, before returning).
void SetRunResultPictures(const Image& display, const Image& source);

//! Number of jobs whose threads have not ended yet.
int ActiveEffectJobs();
//! Waits (pumping the user-interface thread's events when called there) until
//! no job is active or timeoutMs passes; true when all ended.
bool WaitForEffectJobs(int timeoutMs);

//! The 32-bit millisecond tick used by the throttles. Tests may replace it.
std::uint32_t TickCount();
using TickSource = std::uint32_t (*)();
void SetTickSourceForTesting(TickSource source);  //!< nullptr restores the clock
//! Forgets throttling and per-run state (tests).
void ResetRunnerStateForTesting();

//! The manual brush panel is open: throttles slow to 150 ms, intermediate
//! pictures stay off the workspace. Set by the host.
void SetManualBrushPanelOpen(bool open);
bool IsManualBrushPanelOpen();

} // namespace velumbra

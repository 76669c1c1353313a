#pragma once
// The effect runner: runs effects on worker threads (full runs on the whole
// source, previews of the region the preview pane shows), and the protocol
// every effect procedure follows to report progress, publish intermediate
// pictures and notice that it must stop.

#include <QString>
#include <cstdint>
#include <functional>

#include "engine/effect_host.h"
#include "engine/image.h"

namespace velumbra {

//! The common signature of every effect: Dest is a standard surface of the
//! source's size, all transparent on entry; P1 … P5 are 0 … 100.
using EffectProc = void (*)(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5,
                             bool Preview);

//! The cancellation abort: raised by CheckCancellation and friends, unwinds the
//! effect, and is handled by the runner.
struct EffectCancelled {};

//! The effect table: the procedure of effect n, or nullptr. Defined next to
//! the table of effects.
EffectProc FindEffectProc(int effectNumber);
//! Tests run their own procedures under a number: overrides the table for n
//! (nullptr removes the override).
void SetEffectProcForTesting(int effectNumber, EffectProc proc);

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

void ProcessEffect(int EffectNumber, int P1, int P2, int P3, int P4, int P5, bool Preview);
//! Runs the effect synchronously on the calling thread onto Dest, as a full run.
void ProcessEffectOnSurface(const Image& Source, Surface& Dest, int EffectNumber, int P1, int P2, int P3,
                            int P4, int P5);
//! Refuses every job that has not yet started its effect (main window destruction).
void StopAllEffects();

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
//! User-interface thread: makes image the displayed image (unless the manual
//! brush is open), redraws, and sets the progress bar when progress ≥ 0.
void ShowIntermediateResult(const Image& image, int Progress);
bool IsEffectCancelled();
//! Any thread: 0 … 100 shows progress; other values hide the bar and free the
//! admission of full runs.
void UpdateProgressBar(int Value);

// --- Runner state -----------------------------------------------------------

//! True while a full run is admitted.
bool IsEffectRunning();
int CurrentEffectNumber();  //!< -1 when none
void SetCancel(bool cancel);           //!< the Cancel flag of full runs
bool CancelRequested();
int PreviewGeneration();
int BumpPreviewGeneration();           //!< increments it and returns the new value
//! The part of the current result the manual brush's effect paints over.
Image BaseImageOverride();
void SetBaseImageOverride(const Image& image);
//! The "Erase background" switch, read through the host (true without host).
bool EraseBackgroundEnabled();
//! Job thread: where the region a preview works on starts in the picture
//! ((0, 0) in full runs). A preview with the background kept lays its strokes
//! on this part of the shown picture, as the full run does on all of it.
QPoint PreviewOrigin();
//! True while a host is attached.
bool HasEffectHost();
//! The document's loaded picture (sourceImage_) and displayed picture
//! (resultImage_), read on the user-interface thread; null without a host.
Image HostSourceImage();
Image HostDisplayImage();
//! Shows a picture unscaled in the preview pane, on the user-interface thread,
//! and waits (effects that publish their own preview states).
void ShowPreviewPicture(const Image& picture);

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

//! Selects the brush sheet of effects 301, 302, 303 and 305 (user-interface
//! thread); defined next to the effect table.
void PrepareBrushSheet(int effectNumber);

//! The manual brush panel is open: throttles slow to 150 ms, intermediate
//! pictures stay off the workspace. Set by the host.
void SetManualBrushPanelOpen(bool open);
bool IsManualBrushPanelOpen();

} // namespace velumbra

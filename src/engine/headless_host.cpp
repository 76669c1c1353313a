/*
 * Stands in for the main window: it keeps the source and displayed images, stores every history
 * step, message and progress value, and counts previews and finished jobs for callers to inspect.
 * It attaches itself to the runner for its lifetime.
 */
#include "engine/headless_host.h"

#include "engine/runner.h"

namespace velumbra {

HeadlessEffectHost::HeadlessEffectHost(bool showsPicturesInProgress)
    : showsPicturesInProgress_(showsPicturesInProgress)
{
    SetEffectHost(this);
}
HeadlessEffectHost::~HeadlessEffectHost() { SetEffectHost(nullptr); }

void HeadlessEffectHost::setDocument(const Image& image)
{
    source_ = image;
    display_ = image;
}

void HeadlessEffectHost::setDisplayImage(const Image& image)
{
    // Setting the image that is already displayed again does not count as an intermediate.
    if (!display_.sameObject(image))
        ++intermediates_;
    display_ = image;
}

void HeadlessEffectHost::recordHistory(const Image& display, const Image& source)
{
    history_.push_back({display, source});
}

void HeadlessEffectHost::showMessage(const QString& text) { messages_.push_back(text); }

void HeadlessEffectHost::setProgressBar(int value)
{
    // Recorded before the callback, so progressValues() already includes the value when onProgress
    // runs.
    progress_.push_back(value);
    if (onProgress)
        onProgress(value);
}

void HeadlessEffectHost::setPreviewStart(int x, int y)
{
    preview_.startX = x;
    preview_.startY = y;
}

void HeadlessEffectHost::publishPreview(const Image& result, int displayW, int displayH)
{
    lastPreview_ = result;
    lastPreviewDisplay_ = QSize(displayW, displayH);
    ++previewsPublished_;
}

void HeadlessEffectHost::showPreviewSnapshot(const Image&) { ++previewSnapshots_; }

void HeadlessEffectHost::effectJobEnded(int effectNumber, bool preview, JobOutcome outcome)
{
    // Counted and stored before the optional callback, which sees the updated state.
    ++jobsEnded_;
    lastOutcome_ = outcome;
    if (onJobEnded)
        onJobEnded(effectNumber, preview, outcome);
}

} // namespace velumbra

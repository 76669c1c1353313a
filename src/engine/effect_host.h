#pragma once
// What the effect runner needs from the program around it. The main window
// implements it; HeadlessEffectHost serves the command line, tests and
// benchmarks. Every method except the thread services is called on the host's
// own (user-interface) thread only.

#include <QPoint>
#include <QSize>
#include <QString>

#include "engine/image.h"

namespace velumbra {

//! How a job ended, reported to the host when the job is over.
enum class JobOutcome {
    Published,  //!< the result became the displayed image (full) or was shown (preview)
    Cancelled,  //!< cancelled; a full run recorded what the workspace showed
    Failed,     //!< the effect raised an error
    Stale,      //!< a preview superseded by a newer one
    NotRun,     //!< nothing ran (no source, unknown effect, effects stopped)
};

//! The preview pane and the part of the source it shows.
struct PreviewState {
    double zoomFactor = 1.0;
    QSize paneSize{200, 200};  //!< the preview pane in pixels
    int startX = 0;            //!< the region's top left in source pixels
    int startY = 0;
};

class EffectHost {
public:
    virtual ~EffectHost() = default;

    // The document.
    virtual Image sourceImage() = 0;   //!< the loaded picture
    virtual Image displayImage() = 0;  //!< the picture the workspace shows
    virtual void setDisplayImage(const Image& image) = 0;
    //! Replaces the source picture (runs whose result replaces both pictures).
    virtual void setSourceImage(const Image& image) = 0;
    //! Records a history step of the two pictures.
    virtual void recordHistory(const Image& display, const Image& source) = 0;
    //! Redraws the workspace view.
    virtual void redrawWorkspace() = 0;

    //! A modal message ("No image loaded", "Please wait for …").
    virtual void showMessage(const QString& text) = 0;

    //! The progress bar: 0 … 100 shows the value, anything else hides the bar.
    virtual void setProgressBar(int value) = 0;

    //! The "Erase background" switch.
    virtual bool eraseBackground() = 0;

    virtual PreviewState previewState() = 0;
    virtual void setPreviewStart(int x, int y) = 0;
    //! Shows a finished preview: the result scaled into displayW × displayH.
    virtual void publishPreview(const Image& result, int displayW, int displayH) = 0;
    //! Shows an intermediate picture of a running effect in the preview pane, unscaled.
    virtual void showPreviewSnapshot(const Image& snapshot) = 0;

    //! Whether pictures in progress are shown at all. Asked once, when the
    //! host attaches: a host that shows none (the command line) spares every
    //! full run its copies of the picture in progress; progress still arrives.
    virtual bool showsPicturesInProgress() const { return true; }
    //! Called when a job is over (after everything it published).
    virtual void effectJobEnded(int effectNumber, bool preview, JobOutcome outcome) {}
};

} // namespace velumbra

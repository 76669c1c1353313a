#pragma once
// A host for the effect runner without any window: it keeps the document's two
// images, records history states in memory and remembers what the runner
// showed. The command line, tests and benchmarks use it; it lives on the
// thread that creates it, which must run a Qt event loop (or WaitForEffectJobs).

#include <QString>
#include <functional>
#include <vector>

#include "engine/effect_host.h"

namespace velumbra {

class HeadlessEffectHost : public EffectHost {
public:
    //! Attaches itself to the runner. A host that does not show pictures in
    //! progress (the command line) spares full runs their copies.
    explicit HeadlessEffectHost(bool showsPicturesInProgress = true);
    ~HeadlessEffectHost() override;  //!< detaches

    //! Loads a picture as both source and displayed image.
    void setDocument(const Image& image);
    void setEraseBackground(bool erase) { erase_ = erase; }
    void setPreviewState(const PreviewState& s) { preview_ = s; }

    // Observed behaviour.
    struct HistoryEntry {
        Image display, source;
    };
    const std::vector<HistoryEntry>& history() const { return history_; }
    const std::vector<QString>& messages() const { return messages_; }
    const std::vector<int>& progressValues() const { return progress_; }
    int intermediateCount() const { return intermediates_; }
    int previewSnapshotCount() const { return previewSnapshots_; }
    const Image& lastPreview() const { return lastPreview_; }
    int previewsPublished() const { return previewsPublished_; }
    QSize lastPreviewDisplaySize() const { return lastPreviewDisplay_; }
    int jobsEnded() const { return jobsEnded_; }
    JobOutcome lastOutcome() const { return lastOutcome_; }

    //! Called on every progress value (command-line progress bar).
    std::function<void(int)> onProgress;
    //! Called when a job has ended.
    std::function<void(int effectNumber, bool preview, JobOutcome)> onJobEnded;

    // EffectHost
    bool showsPicturesInProgress() const override { return showsPicturesInProgress_; }
    Image sourceImage() override { return source_; }
    Image displayImage() override { return display_; }
    void setDisplayImage(const Image& image) override;
    void setSourceImage(const Image& image) override { source_ = image; }
    void recordHistory(const Image& display, const Image& source) override;
    void redrawWorkspace() override {}
    void showMessage(const QString& text) override;
    void setProgressBar(int value) override;
    bool eraseBackground() override { return erase_; }
    PreviewState previewState() override { return preview_; }
    void setPreviewStart(int x, int y) override;
    void publishPreview(const Image& result, int displayW, int displayH) override;
    void showPreviewSnapshot(const Image& snapshot) override;
    void effectJobEnded(int effectNumber, bool preview, JobOutcome outcome) override;

private:
    Image source_, display_;
    bool erase_ = true;
    PreviewState preview_;
    std::vector<HistoryEntry> history_;
    std::vector<QString> messages_;
    std::vector<int> progress_;
    int intermediates_ = 0;
    int previewSnapshots_ = 0;
    Image lastPreview_;
    QSize lastPreviewDisplay_;
    int previewsPublished_ = 0;
    int jobsEnded_ = 0;
    JobOutcome lastOutcome_ = JobOutcome::NotRun;
    bool showsPicturesInProgress_ = true;
};

} // namespace velumbra

#pragma once
// The effect panel (the right panel): the selected effect, the parameter
// table and its five sliders, "Apply effect", the "Erase background" switch,
// the preview pane with its zoom and region, the parameter files and the
// custom brushes. It schedules the previews and is the effect runner's host.

#include <QElapsedTimer>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>

#include "effects/effect_table.h"
#include "engine/effect_host.h"

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QGraphicsOpacityEffect;

namespace velumbra {

class ClickLabel;
class Dialogs;
class PictureDocument;
class PreviewPane;
class ProgressStrip;
class ToggleSwitch;
class WorkspaceView;

class EffectPanel : public QWidget, public EffectHost {
    Q_OBJECT
public:
    EffectPanel(PictureDocument& document, Dialogs& dialogs, WorkspaceView* view, ProgressStrip* progress,
                QWidget* parent = nullptr);
    ~EffectPanel() override;

    //! The effect number of `row` in the list of `family` (1 … 4), from the
    //! effect table (rows past the list's items reach the family's effects no
    //! list shows); -1 when there is none. And back: family 0 / row -1 for an
    //! unknown number.
    static int effectNumberAt(int family, int row);
    static int familyOf(int effectNumber);
    static int rowOf(int effectNumber);

    // --- Selection and parameters ------------------------------------------------
    int selectedEffect() const { return selectedEffect_; }
    //! Selects the effect at `row` of `family`: captions and values follow, a preview is scheduled.
    void selectEffect(int family, int row);
    //! Shows the selected effect's captions and stored values, updates the
    //! controls that depend on it and schedules a preview.
    void showSelectedEffect();
    std::array<int, 5> sliderValues() const;
    ParameterTable& parameterTable() { return params_; }
    bool eraseBackgroundOn() const { return eraseBackground_; }
    void resetParameters();  //!< double-click on "PARAMETERS"
    void loadParameterFile();
    void saveParameterFile();
    void loadCustomBrushes();
    void resetBrushes();

    // --- Running ---------------------------------------------------------------------
    void applyEffect();       //!< "Apply effect"
    void updatePreviewNow();  //!< "Update preview"
    //! The preview timer fired: store the slider values and start a preview.
    void runScheduledPreview();
    //! The pan of the preview region settled: supersede the running preview and start a new one.
    void restartPreviewAfterPan();
    void schedulePreview();
    //! Housekeeping every 2 s: a progress bar left over, the fade of the parameter-file icons.
    void cleanUp();

    // --- Preview region --------------------------------------------------------------
    double previewZoomFactor() const { return previewZoom_; }
    void setPreviewZoomFactor(double zoom) { previewZoom_ = zoom; }
    QPoint previewStart() const { return {previewStartX_, previewStartY_}; }
    //! A new picture: the region is centred on it at 100 %, offset by `inset`.
    void resetPreviewRegion(int inset);
    //! Shows the current region of the source picture in the pane.
    void drawZoomedPreview();
    void previewZoomIn();
    void previewZoomOut();
    void previewZoomReset();
    void pressPreview(QPointF pos);
    void dragPreview(QPointF pos);
    void releasePreview();
    void wheelPreview(int delta);

    // --- Parts (tests reach them) ----------------------------------------------------
    QSlider* trackBar(int i) const { return sliders_[size_t(i - 1)]; }
    QLabel* paramLabel(int i) const { return paramLabels_[size_t(i - 1)]; }
    QLabel* valueLabel(int i) const { return valueLabels_[size_t(i - 1)]; }
    ClickLabel* paramsLabel() const { return paramsLabel_; }
    PreviewPane* previewPane() const { return previewPane_; }
    QLabel* previewZoomLabel() const { return previewZoomLabel_; }
    ToggleSwitch* eraseSwitch() const { return eraseSwitch_; }
    QLabel* eraseLabel() const { return eraseLabel_; }
    QWidget* brushBox() const { return brushBox_; }
    QPushButton* applyButton() const { return applyButton_; }
    QTimer* updatePreviewTimer() { return &updatePreviewTimer_; }
    QTimer* previewDebounceTimer() { return &previewDebounceTimer_; }
    //! Stops the timers (the window is closing).
    void stopTimers();

    // --- EffectHost ------------------------------------------------------------------
    Image sourceImage() override;
    Image displayImage() override;
    void setDisplayImage(const Image& image) override;
    void setSourceImage(const Image& image) override;
    void recordHistory(const Image& display, const Image& source) override;
    void redrawWorkspace() override;
    void showMessage(const QString& text) override;
    void setProgressBar(int value) override;
    bool eraseBackground() override { return eraseBackground_; }
    PreviewState previewState() override;
    void setPreviewStart(int x, int y) override;
    void publishPreview(const Image& result, int displayW, int displayH) override;
    void showPreviewSnapshot(const Image& snapshot) override;
    void effectJobEnded(int effectNumber, bool preview, JobOutcome outcome) override;

Q_SIGNALS:
    void effectSelected(int family, int row);
    void jobEnded(int effectNumber, bool preview, int outcome);
    void previewPublished();

private:
    void buildPreviewPane(QVBoxLayout* col);
    void updateEffectDependentControls();
    void storeSliderValues();
    void showSliderValues();
    void runEffect(bool preview);
    void showParamFileIcons();
    void hideParamFileIcons();
    void setPreviewZoom(double zoom);
    static void restart(QTimer& t)
    {
        t.stop();
        t.start();
    }

    PictureDocument& doc_;
    Image shownSource_;  //!< the source picture the pane's region was drawn from
    Dialogs& dialogs_;
    WorkspaceView* view_;
    ProgressStrip* progress_;

    ParameterTable params_;
    int selectedEffect_ = 300;
    bool eraseBackground_ = true;
    double previewZoom_ = 1.0;
    int previewStartX_ = 0, previewStartY_ = 0;
    QPointF previewLastPos_;
    quint32 lastPanTime_ = 0;
    QTimer updatePreviewTimer_, previewDebounceTimer_, cleanUpTimer_;

    ClickLabel* paramsLabel_ = nullptr;
    std::array<QToolButton*, 2> paramFileIcons_{};
    std::array<QPropertyAnimation*, 2> paramIconFades_{};
    int paramIconTicks_ = -1;
    std::array<QSlider*, 5> sliders_{};
    std::array<QLabel*, 5> paramLabels_{};
    std::array<QLabel*, 5> valueLabels_{};
    QPushButton* applyButton_ = nullptr;
    ToggleSwitch* eraseSwitch_ = nullptr;
    QLabel* eraseLabel_ = nullptr;
    PreviewPane* previewPane_ = nullptr;
    QGraphicsOpacityEffect* previewZoomOpacity_ = nullptr;
    QLabel* previewZoomLabel_ = nullptr;
    QWidget* brushBox_ = nullptr;
};

} // namespace velumbra

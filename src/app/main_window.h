#pragma once
// The main window: holds the document (source and displayed image), the
// parameter table and the selected effect, hosts the effect runner, and
// offers every command through the toolbar, the panels, the menu panel and
// the keyboard.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "app/scaled_drawing.h"
#include "app/workspace_view.h"
#include "engine/catalogue.h"
#include "engine/effect_host.h"
#include "history/image_history.h"

class QKeyEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QGraphicsOpacityEffect;

namespace velumbra {

class ClickLabel;
class DropZone;
class PreviewPane;
class ProgressStrip;
class ToggleSwitch;

class MainWindow : public QWidget, public EffectHost, public WorkspaceDocument {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "  Velumbra v4.0";

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- The document and its parameters ------------------------------------
    Image resultImage_;
    Image sourceImage_;
    ParameterTable Params;
    int SelectedEffectNumber = 300;
    bool eraseBackgroundChecked_ = true;
    double previewZoomFactor_ = 1.0;
    int PreviewStartX = 0, PreviewStartY = 0;
    QPointF PreviewLastPos;
    quint32 lastPanTime_ = 0;

    // --- Commands --------------------------------------------------------------
    void LoadImageFile();                            //!< open dialog, then LoadLargeImage
    bool LoadLargeImage(const QString& fileName);    //!< true when the file became the document
    void LoadLargeImageFromTImage();                 //!< the demonstration image
    void DefaultImageButtonClick();
    void PasteFromClipboard();
    void CopyToClipboard();
    void SaveImageFile();
    void RotateLeft();
    void RotateRight();
    void Undo();
    void Redo();
    void ApplyEffect();                              //!< "Apply effect"
    void UpdatePreviewNow();                         //!< "Update preview"
    void ToggleSplitView();
    void SwapSourceAndResult();
    void ResetParameters();                          //!< double-click on "PARAMETERS"
    void ListBoxItemClick(int family, int index);    //!< family 1 … 4
    void UpdateListboxes(QListWidget* list, int itemIndex);
    void ToggleMenu();
    void ShowCoffeeDialog();
    void ShowLanguageMessage();
    void ShowAboutBox();
    void OpenHelpPage();
    void OpenAboutPage();
    void LoadParameterFile();
    void SaveParameterFile();
    void TestBrushButtonClick();     //!< "Load custom brushes"
    void ResetBrushesButtonClick();  //!< "Reset brushes"
    void OpenFullScreenViewer();
    //! Opens the first command-line argument when it names an existing file
    //! and does not begin with "-psn".
    bool OpenFromCommandLine(const QStringList& arguments);
    //! The window's key handler; true when the key was handled.
    bool FormKeyDown(QKeyEvent* event);
    //! The late initialisation (runs 10 ms after the window is shown).
    void InitializationTimerTimer();
    bool isInitialized() const { return initialized_; }

    // Preview pane.
    void DrawZoomedPreview();
    void PreviewPress(QPointF pos);
    void PreviewDrag(QPointF pos);
    void PreviewRelease();
    void PreviewWheel(int delta);
    void PreviewZoomIn();
    void PreviewZoomOut();
    void PreviewZoomReset();
    void PreviewDebounceTimerTimer();
    void UpdatePreviewTimerTimer();

    // --- Parts of the window (tests and tools reach them) ---------------------
    QSlider* trackBar(int i) const { return trackBars_[size_t(i - 1)]; }
    QLabel* paramLabel(int i) const { return paramLabels_[size_t(i - 1)]; }
    QLabel* valueLabel(int i) const { return valueLabels_[size_t(i - 1)]; }
    QListWidget* listBox(int family) const { return lists_[size_t(family - 1)]; }
    QPushButton* expander(int family) const { return expanders_[size_t(family - 1)]; }
    ClickLabel* paramsLabel() const { return paramsLabel_; }
    WorkspaceView* workspace() const { return view_; }
    PreviewPane* previewPane() const { return previewPane_; }
    QLabel* previewZoomLabel() const { return previewZoomLabel_; }
    QLabel* zoomLabel() const { return zoomLabel_; }
    ToggleSwitch* eraseSwitch() const { return eraseSwitch_; }
    QLabel* eraseLabel() const { return eraseLabel_; }
    QWidget* brushBox() const { return brushBox_; }
    DropZone* dropZone() const { return dropZone_; }
    ProgressStrip* progressBar() const { return progress_; }
    QWidget* menuPanel() const { return menuPanel_; }
    QWidget* coffeeDialog() const { return coffee_; }
    QPushButton* applyButton() const { return applyButton_; }
    QTimer* updatePreviewTimer() { return &UpdatePreviewTimer; }
    QTimer* previewDebounceTimer() { return &PreviewDebounceTimer; }
    ImageHistory* history() const { return history_.get(); }

    // --- EffectHost ---------------------------------------------------------------
    Image sourceImage() override { return sourceImage_; }
    Image displayImage() override { return resultImage_; }
    void setDisplayImage(const Image& image) override;
    void setSourceImage(const Image& image) override { sourceImage_ = image; }
    void recordHistory(const Image& display, const Image& source) override;
    void redrawWorkspace() override;
    void showMessage(const QString& text) override { presentMessage(text); }
    void setProgressBar(int value) override;
    bool eraseBackground() override { return eraseBackgroundChecked_; }
    PreviewState previewState() override;
    void setPreviewStart(int x, int y) override;
    void publishPreview(const Image& result, int displayW, int displayH) override;
    void showPreviewSnapshot(const Image& snapshot) override;
    void effectJobEnded(int effectNumber, bool preview, JobOutcome outcome) override;

    // --- WorkspaceDocument ----------------------------------------------------------
    Image viewDisplayImage() override { return resultImage_; }
    Image viewSourceImage() override { return sourceImage_; }

Q_SIGNALS:
    void jobEnded(int effectNumber, bool preview, int outcome);
    void previewPublished();
    //! The title logo was clicked: the splash window shows itself as the about box.
    void aboutBoxRequested();

protected:
    //! Every user-facing message goes through here (a modal box).
    virtual void presentMessage(const QString& text);
    //! The file dialogs and the web browser; tests replace them.
    virtual QString chooseOpenFile(const QString& title, const QString& filter);
    virtual QStringList chooseOpenFiles(const QString& title, const QString& filter);
    virtual QString chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix);
    virtual void openWebPage(const QUrl& url);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;

private:
    QWidget* buildTitleStrip();
    QWidget* buildToolbar();
    QWidget* buildLeftPanel();
    QWidget* buildRightPanel();
    QWidget* buildWorkspace();
    void buildMenuPanel();
    void buildCoffeeDialog();
    void toggleExpander(int family);
    void layoutExpanders();
    void updateEffectDependentControls();
    void newDocument(const Image& image);  //!< both images, view reset
    void updateZoomLabel(double zoom);
    void layoutWorkspaceOverlays();
    void startTimer(QTimer& t) { t.stop(); t.start(); }
    void showParamFileIcons();
    void CleanUpTimerTimer();
    void ownMaximize();
    //! The window edges under the pointer (the 5-pixel strips that resize it).
    Qt::Edges edgesAt(QPoint pos) const;

    std::unique_ptr<ImageHistory> history_;
    bool initialized_ = false;
    bool closing_ = false;

    QTimer InitializationTimer, ZoomInTimer, ZoomOutTimer, UpdatePreviewTimer, PreviewDebounceTimer, CleanUpTimer;
    QElapsedTimer tick_;

    // Widgets.
    WorkspaceView* view_ = nullptr;
    QWidget* workspaceRect_ = nullptr;
    DropZone* dropZone_ = nullptr;
    ProgressStrip* progress_ = nullptr;
    PreviewPane* previewPane_ = nullptr;
    QWidget* previewZoomPanel_ = nullptr;
    QGraphicsOpacityEffect* previewZoomOpacity_ = nullptr;
    QLabel* previewZoomLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    ClickLabel* paramsLabel_ = nullptr;
    QToolButton* loadParamsIcon_ = nullptr;
    QToolButton* saveParamsIcon_ = nullptr;
    int paramIconTicks_ = -1;
    std::array<QSlider*, 5> trackBars_{};
    std::array<QLabel*, 5> paramLabels_{};
    std::array<QLabel*, 5> valueLabels_{};
    std::array<QListWidget*, 4> lists_{};
    std::array<QPushButton*, 4> expanders_{};
    QPushButton* applyButton_ = nullptr;
    ToggleSwitch* eraseSwitch_ = nullptr;
    QLabel* eraseLabel_ = nullptr;
    QWidget* brushBox_ = nullptr;
    QWidget* menuPanel_ = nullptr;
    QWidget* coffee_ = nullptr;
    QToolButton* splitButton_ = nullptr;
    QWidget* splitIndicator_ = nullptr;
};

} // namespace velumbra

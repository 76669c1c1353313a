#pragma once
// The main window: assembles the document, the window chrome, the toolbar,
// the left panel, the workspace, the effect panel and the tool presenter,
// and routes the keyboard, the menu and the toolbar to their commands.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/dialogs.h"
#include "engine/image.h"
#include "tools/panels/tool_panel.h"

class QKeyEvent;
class QLabel;
class QToolButton;

namespace velumbra {

class CoffeeDialog;
class DropZone;
class EffectPanel;
class GalleryStrip;
class LeftPanel;
class MenuPanel;
class PictureDocument;
class ToolPresenter;
class WindowChrome;
class WorkspaceArea;
class WorkspaceView;

class MainWindow : public QWidget, public Dialogs {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "  Velumbra v4.0";

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- Commands ----------------------------------------------------------------------
    void openImageFile();                      //!< open dialog, then loadImage
    bool loadImage(const QString& fileName);   //!< true when the file became the document
    void openDefaultImage();                   //!< "Default Image"
    //! Opens `picture` as the document (recorded as a history step).
    void openPicture(const Image& picture);
    void pasteFromClipboard();
    void copyToClipboard();
    void saveImageFile();
    void rotate(bool clockwise);
    void undo();
    void redo();
    void toggleSplitView();
    void swapSourceAndResult();
    void showCoffeeDialog();
    void showLanguageMessage();
    void showAboutBox();
    void openHelpPage();
    void openAboutPage();
    void openFullScreenViewer();
    //! Opens a tool's panel, or says that this build has none.
    void openTool(ToolKind kind, const Image& argument = Image());
    //! A picture dragged from the gallery and dropped on the workspace.
    void dropPicture(const Image& picture);
    //! A gallery thumbnail was double-clicked: its picture becomes the result
    //! (and the source when the sizes differ); no history step.
    void restoreGalleryPicture(int index);
    //! Opens the first command-line argument when it names an existing file
    //! and does not begin with "-psn".
    bool openFromCommandLine(const QStringList& arguments);
    //! The window's key handler; true when the key was handled.
    bool handleKey(QKeyEvent* event);
    //! The late initialisation (runs 10 ms after the window is shown).
    void finishStartup();
    bool isInitialized() const { return initialized_; }

    // --- Parts of the window ---------------------------------------------------------------
    PictureDocument* document() const { return document_; }
    EffectPanel* effects() const { return effects_; }
    LeftPanel* leftPanel() const { return leftPanel_; }
    WindowChrome* chrome() const { return chrome_; }
    ToolPresenter* tools() const { return tools_; }
    WorkspaceArea* workspaceArea() const { return area_; }
    GalleryStrip* gallery() const;
    WorkspaceView* workspace() const;
    DropZone* dropZone() const;
    QLabel* zoomLabel() const { return zoomLabel_; }
    QWidget* menuPanel() const;
    QWidget* coffeeDialog() const;

Q_SIGNALS:
    //! The title logo was clicked: the splash window shows itself as the about box.
    void aboutBoxRequested();

protected:
    // Dialogs: the program's own; tests replace them.
    void presentMessage(const QString& text) override;
    QString chooseOpenFile(const QString& title, const QString& filter) override;
    QStringList chooseOpenFiles(const QString& title, const QString& filter) override;
    QString chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix) override;
    void openWebPage(const QUrl& url) override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QWidget* buildToolbar();
    void buildMenuPanel();
    void placeFloatingPanels();
    void resetView();
    void updateZoomLabel(double zoom);

    PictureDocument* document_ = nullptr;
    WindowChrome* chrome_ = nullptr;
    LeftPanel* leftPanel_ = nullptr;
    WorkspaceArea* area_ = nullptr;
    EffectPanel* effects_ = nullptr;
    ToolPresenter* tools_ = nullptr;
    QPointer<GalleryStrip> gallery_;
    MenuPanel* menu_ = nullptr;
    CoffeeDialog* coffee_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QToolButton* splitButton_ = nullptr;
    QWidget* splitIndicator_ = nullptr;
    QTimer startupTimer_, zoomInTimer_, zoomOutTimer_;
    bool initialized_ = false;
};

} // namespace velumbra

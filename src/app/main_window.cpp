/*
 * Assembles the main window and passes user commands to the picture document, the workspace view,
 * the effect panel and the tool presenter. The constructor creates the document first and then the
 * parts that take references to it, in dependency order, and then wires the signals. Left-panel
 * choices go to the effect panel or the tools, history snapshots feed the gallery, and drops and
 * gallery restores replace pictures. Most document commands refuse to act while an effect runs;
 * they change the document, reset the view's cache, zoom and divider, record history and schedule
 * a preview. Key presses reach handleKey through an application-wide event filter, but only after
 * an open tool has seen them.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/effect_panel.h"
#include "app/full_screen_viewer.h"
#include "app/gallery_strip.h"
#include "app/left_panel.h"
#include "app/menu_panel.h"
#include "app/picture_document.h"
#include "app/tool_presenter.h"
#include "app/ui_style.h"
#include "app/widgets.h"
#include "app/window_chrome.h"
#include "app/workspace_area.h"
#include "app/workspace_view.h"
#include "document/image_files.h"
#include "effects/painting/brush_repository.h"
#include "engine/runner.h"

namespace velumbra {

using ui::ColorOf;

namespace {
const QString kHelpUrl = QStringLiteral("https://velumbra.app/help");
const QString kAboutUrl = QStringLiteral("https://velumbra.app/about");
const QString kCoffeeUrl = QStringLiteral("https://velumbra.app/coffee");
} // namespace

// ===========================================================================
// Construction

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    // The window has no system frame and a translucent background, so paintEvent's rounded
    // rectangle is the visible body and the corners outside it stay transparent.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromLatin1(kCaption));
    setMinimumSize(1024, 768);
    setStyleSheet(ui::SharedStyleSheet());

    // The document comes first because the workspace area, the effect panel and the tool presenter
    // all take it. The effect panel also needs area_'s view and progress strip, so area_ must
    // already exist.
    document_ = new PictureDocument(this);
    chrome_ = new WindowChrome(this, QString::fromLatin1(kCaption));
    leftPanel_ = new LeftPanel;
    area_ = new WorkspaceArea(document_);
    effects_ = new EffectPanel(*document_, *this, area_->view(), area_->progressStrip());
    tools_ = new ToolPresenter(this, *document_, *effects_, *area_, *this);

    auto* outer = new QVBoxLayout(this);
    // The margins are kEdgeWidth on the sides and the bottom, and zero at the top where the chrome
    // strip sits.
    outer->setContentsMargins(WindowChrome::kEdgeWidth, 0, WindowChrome::kEdgeWidth, WindowChrome::kEdgeWidth);
    outer->setSpacing(0);
    outer->addWidget(chrome_);
    outer->addWidget(buildToolbar());
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    body->addWidget(leftPanel_);
    body->addWidget(area_, 1);
    body->addWidget(effects_);
    outer->addLayout(body, 1);
    // The menu panel and the coffee dialog are children of the window but are not in the layout.
    // They are placed by hand: buildMenuPanel moves the menu, and placeFloatingPanels moves the
    // dialog.
    buildMenuPanel();
    coffee_ = new CoffeeDialog(this);
    connect(coffee_, &CoffeeDialog::buyClicked, this, [this] {
        openWebPage(QUrl(kCoffeeUrl));
        coffee_->hide();
    });

    WorkspaceView* view = area_->view();
    // Any picture change repaints the view, and it hides the drop zone as soon as the document
    // holds a picture.
    connect(document_, &PictureDocument::picturesChanged, this, [this, view] {
        if (!document_->isEmpty())
            area_->dropZone()->hide();
        view->update();
    });
    connect(view, &WorkspaceView::zoomChanged, this, &MainWindow::updateZoomLabel);
    connect(view, &WorkspaceView::fullScreenRequested, this, &MainWindow::openFullScreenViewer);
    connect(view, &WorkspaceView::splitViewChanged, this, [this](bool on) {
        splitButton_->setToolTip(on ? "Split view off" : "Split view on");
        splitIndicator_->setVisible(on);
    });
    connect(area_, &WorkspaceArea::resized, this, [this, view] {
        placeFloatingPanels();
        if (!document_->isEmpty())
            view->CalculateBestFitAndCenter();  // each resize returns to best fit
    });
    connect(area_, &WorkspaceArea::fileDropped, this, [this](const QString& file) { loadImage(file); });
    connect(area_, &WorkspaceArea::pictureDropped, this, &MainWindow::dropPicture);
    // The gallery: every recorded state adds its picture.
    gallery_ = new GalleryStrip;
    area_->setBottomStrip(gallery_);
    // The QPointer makes a snapshot that arrives after the gallery is gone do nothing. Using the
    // gallery as the invokeMethod context runs addSnapshot on the gallery's thread.
    document_->history().SetOnImageSaved([gallery = QPointer<GalleryStrip>(gallery_)](
                                             const Image& display, const Image& source, bool sourceChange) {
        // Direct on the window's thread, queued from any other.
        QMetaObject::invokeMethod(gallery, [=] { if (gallery) gallery->addSnapshot(display, source, sourceChange); },
                                  Qt::AutoConnection);
    });
    connect(gallery_, &GalleryStrip::restoreRequested, this, &MainWindow::restoreGalleryPicture);
    connect(gallery_, &GalleryStrip::messageRequested, this, &MainWindow::presentMessage);
    // The manual brush wants the room: the gallery closes; cropping hides it.
    connect(tools_, &ToolPresenter::panelOpened, gallery_, [this] {
        if (tools_->kind() == ToolKind::ManualBrush)
            gallery_->setExpanded(false);
        gallery_->setVisible(tools_->kind() != ToolKind::Crop);
    });
    connect(tools_, &ToolPresenter::panelClosed, gallery_, &QWidget::show);
    connect(area_->dropZone(), &DropZone::browseClicked, this, &MainWindow::openImageFile);

    connect(leftPanel_, &LeftPanel::toolChosen, this, [this](ToolKind kind) { openTool(kind); });
    connect(leftPanel_, &LeftPanel::rotateChosen, this, &MainWindow::rotate);
    connect(leftPanel_, &LeftPanel::effectChosen, effects_, &EffectPanel::selectEffect);
    connect(leftPanel_, &LeftPanel::defaultImageChosen, this, &MainWindow::openDefaultImage);
    connect(effects_, &EffectPanel::effectSelected, leftPanel_, &LeftPanel::markSelected);

    // This single-shot 10 ms timer runs finishStartup once the constructor has returned and the
    // event loop is running. A direct call to finishStartup stops the timer, so the work is done
    // only once.
    startupTimer_.setInterval(10);
    startupTimer_.setSingleShot(true);
    connect(&startupTimer_, &QTimer::timeout, this, &MainWindow::finishStartup);
    // Holding a zoom button repeats the zoom step every 50 ms. The button's pressed signal starts
    // this timer and released stops it.
    zoomInTimer_.setInterval(50);
    connect(&zoomInTimer_, &QTimer::timeout, view, &WorkspaceView::ZoomIn);
    zoomOutTimer_.setInterval(50);
    connect(&zoomOutTimer_, &QTimer::timeout, view, &WorkspaceView::ZoomOut);

    // Window size: 98 % of the screen, centred in the work area.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        const QSize want(std::max(1024, int(std::lround(s->geometry().width() * 0.98))),
                         std::max(768, int(std::lround(s->geometry().height() * 0.98))));
        resize(want.boundedTo(work.size()).expandedTo(minimumSize()));
        move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
    }

    // Clears the cancel flag before any effect runs; closeEvent, Escape and the destructor set it
    // again.
    SetCancel(false);
    // Starts with family 3 open and its first effect selected. finishStartup selects the same
    // effect again after it has loaded the parameters.
    leftPanel_->toggleExpander(3);
    effects_->selectEffect(3, 0);
    updateZoomLabel(1.0);

    // An application-wide filter lets keys typed into any child widget reach eventFilter. The
    // destructor removes it first, so no key reaches a window that is being torn down.
    qApp->installEventFilter(this);
    SetEffectHost(effects_);
    startupTimer_.start();
}

MainWindow::~MainWindow()
{
    // The order matters. Effects are stopped and cancelled, and pending events are processed so
    // that workers can see the cancel. The timers are stopped so that no timeout fires into the
    // parts being deleted. The effect host is then detached, and tools_ is nulled so that
    // eventFilter's tools_ check skips it.
    qApp->removeEventFilter(this);
    StopAllEffects();
    SetCancel(true);
    QCoreApplication::processEvents();
    // Give workers a moment to notice; any still running after this never
    // reach the window again once it is detached below.
    WaitForEffectJobs(250);
    for (QTimer* t : {&zoomOutTimer_, &zoomInTimer_, &startupTimer_})
        t->stop();
    effects_->stopTimers();
    area_->view()->zoomDebounceTimer()->stop();
    SetEffectHost(nullptr);
    delete tools_;
    tools_ = nullptr;
    document_->clear();
}

QWidget* MainWindow::buildToolbar()
{
    auto* bar = new QWidget;
    bar->setObjectName("toolbar");
    bar->setFixedHeight(ui::kToolbarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 16, 4);
    row->setSpacing(4);
    // Each toolbar button is a 40×40 icon button connected to the given slot with the window as
    // context. The helper returns the button so that callers can keep it or connect more signals
    // to it.
    auto button = [&](const char* icon, const QString& hint, auto slot) {
        auto* b = new QToolButton;
        b->setObjectName("toolbarButton");
        b->setIcon(ui::LineIcon(icon));
        b->setIconSize(QSize(22, 22));
        b->setFixedSize(40, 40);
        b->setToolTip(hint);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this, slot);
        row->addWidget(b);
        return b;
    };
    // menu_ is only built later by buildMenuPanel. The lambda reads menu_ only on a click, which
    // comes after construction.
    button("menu", "Menu", [this] { menu_->toggle(); });
    auto* logo = new ClickLabel("Velumbra");
    logo->setToolTip("Velumbra v4.0");
    logo->setStyleSheet("font-size: 17px; font-weight: 700; color: white; padding: 0 14px 0 6px;");
    logo->setCursor(Qt::PointingHandCursor);
    connect(logo, &ClickLabel::clicked, this, [this](Qt::MouseButton) { showAboutBox(); });
    row->addWidget(logo);
    button("open", "Open image", [this] {
        if (!IsEffectRunning())
            openImageFile();
    });
    button("save", "Save image", [this] { saveImageFile(); });
    button("copy", "Copy to clipboard", [this] { copyToClipboard(); });
    button("paste", "Paste from clipboard", [this] { pasteFromClipboard(); });
    button("undo", "Undo", [this] { undo(); });
    button("redo", "Redo", [this] { redo(); });
    button("print", "Print", [this] { openTool(ToolKind::Print); });
    splitButton_ = button("split", "Split view on", [this] { toggleSplitView(); });
    // The indicator is a 16×3 bar drawn inside the split button near its bottom edge. It is shown
    // only while split view is on, through the splitViewChanged connection.
    splitIndicator_ = new QWidget(splitButton_);
    splitIndicator_->setGeometry(12, 35, 16, 3);
    splitIndicator_->setStyleSheet("background: #3B82F6; border-radius: 1px;");
    splitIndicator_->hide();
    button("help", "Help", [this] { openHelpPage(); });
    button("coffee", "A cup of coffee?", [this] { showCoffeeDialog(); });
    button("close", "Close Velumbra", [] { QApplication::quit(); });
    row->addStretch();
    zoomLabel_ = new QLabel("100%");
    zoomLabel_->setFixedWidth(60);
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zoomLabel_->setStyleSheet("color: #CBD5E1; font-weight: 600; padding-right: 10px;");
    row->addWidget(zoomLabel_);
    WorkspaceView* view = area_->view();
    // The click slot is empty. Zooming happens on pressed: one step at once, then repeated by the
    // timer until the button is released.
    auto* zoomOut = button("zoomout", "Zoom out", [] {});
    connect(zoomOut, &QToolButton::pressed, this, [this, view] {
        view->ZoomOut();
        zoomOutTimer_.start();
    });
    connect(zoomOut, &QToolButton::released, this, [this] { zoomOutTimer_.stop(); });
    // A left click shows the picture at 100 %, and the context-menu click switches to best fit.
    auto* full = button("zoom100", "100% zoom", [view] { view->FullSizeAndCenter(); });
    full->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(full, &QToolButton::customContextMenuRequested, this, [view] { view->CalculateBestFitAndCenter(); });
    auto* zoomIn = button("zoomin", "Zoom in", [] {});
    connect(zoomIn, &QToolButton::pressed, this, [this, view] {
        view->ZoomIn();
        zoomInTimer_.start();
    });
    connect(zoomIn, &QToolButton::released, this, [this] { zoomInTimer_.stop(); });
    return bar;
}

void MainWindow::buildMenuPanel()
{
    // Each entry gives a section, a label, the shortcut text to display and the action to run. The
    // keys themselves are handled by handleKey, not by this table.
    const std::vector<MenuItem> items = {
        {"FILE", "Open", "CTRL+O", [this] { if (!IsEffectRunning()) openImageFile(); }},
        {"FILE", "Save", "CTRL+S", [this] { saveImageFile(); }},
        {"FILE", "Print", "CTRL+P", [this] { openTool(ToolKind::Print); }},
        {"FILE", "Quit", "CTRL+Q", [] { QApplication::quit(); }},
        {"EDIT", "Undo", "CTRL+Z", [this] { undo(); }},
        {"EDIT", "Redo", "CTRL+SHIFT+Z", [this] { redo(); }},
        {"EDIT", "Copy to clipboard", "CTRL+C", [this] { copyToClipboard(); }},
        {"EDIT", "Paste from clipboard", "CTRL+V", [this] { pasteFromClipboard(); }},
        {"EDIT", "View source image", "S", [this] { toggleSplitView(); }},
        {"EDIT", "Swap Source/Result", "F12", [this] { swapSourceAndResult(); }},
        {"HELP", "Online help", "F1", [this] { openHelpPage(); }},
        {"HELP", "Language", "CTRL+L", [this] { showLanguageMessage(); }},
        {"HELP", "About Velumbra", "F2", [this] { openAboutPage(); }},
        {"HELP", "How about a coffee?", "C", [this] { showCoffeeDialog(); }},
    };
    menu_ = new MenuPanel(items, this);
    // Places the menu at x 10, just below the title strip and the toolbar.
    menu_->move(10, ui::kTitleStripHeight + ui::kToolbarHeight);
}

WorkspaceView* MainWindow::workspace() const { return area_->view(); }
DropZone* MainWindow::dropZone() const { return area_->dropZone(); }
QWidget* MainWindow::menuPanel() const { return menu_; }
QWidget* MainWindow::coffeeDialog() const { return coffee_; }

void MainWindow::placeFloatingPanels()
{
    // Resize signals can arrive before the coffee dialog or the area exist, so the method returns
    // without placing anything.
    if (!coffee_ || !area_)
        return;
    const QSize s = area_->size();
    // Centres the dialog over the workspace area, in window coordinates. For example, an 800×600
    // area and a 400×300 dialog give (200, 150) inside the area.
    coffee_->move(area_->mapTo(this, QPoint((s.width() - coffee_->width()) / 2, (s.height() - coffee_->height()) / 2)));
}

// ===========================================================================
// Start-up

void MainWindow::finishStartup()
{
    startupTimer_.stop();
    InitializeParameters(effects_->parameterTable());
    effects_->selectEffect(3, 0);
    SetGlobalBrushCount(DefaultBrushCount);
    // Maximises only on the first call, only when the window is shown, and never on the offscreen
    // platform.
    if (!initialized_ && isVisible() && QGuiApplication::platformName() != "offscreen")
        chrome_->maximize();
    initialized_ = true;
}

bool MainWindow::openFromCommandLine(const QStringList& arguments)
{
    // Only the first argument is used. An argument starting with "-psn", or anything that is not
    // an existing file, returns false, and the caller may then fall back to the default image.
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    if (first.startsWith("-psn") || !QFileInfo(first).isFile())
        return false;
    return loadImage(first);
}

// ===========================================================================
// Document commands

void MainWindow::resetView()
{
    // Drops the cached rendering and resets zoom to 1 and pan to 0 before centring at full size.
    // It then resizes the paint box to match.
    WorkspaceView* view = area_->view();
    view->invalidateCache();
    view->setZoomAndPan(1.0, QPointF(0, 0));
    view->FullSizeAndCenter();
    view->UpdatePaintBoxSize();
    view->update();
}

void MainWindow::openImageFile()
{
    const QString file = chooseOpenFile("Select image file", "Image Files|*.jpg;*.jpeg;*.png;*.bmp|All Files|*.*");
    if (file.isEmpty())
        return;
    try {
        loadImage(file);
    } catch (const std::exception& e) {
        presentMessage(QString("Error loading image: ") + QString::fromLocal8Bit(e.what()));
    }
}

bool MainWindow::loadImage(const QString& fileName)
{
    // Split view is switched off before loading. On failure the wait cursor is restored before the
    // message box, the document is left as it was, and the result is false.
    area_->view()->setSplitView(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LoadedPicture loaded = LoadPictureFile(fileName);
    if (loaded.image.isNull()) {
        QApplication::restoreOverrideCursor();
        presentMessage(loaded.error);
        return false;
    }
    document_->open(loaded.image, fileName);
    resetView();
    effects_->resetPreviewRegion(100);
    effects_->drawZoomedPreview();
    // Lets pending paints run without taking user input, so the new picture appears before
    // recording and a click cannot start another command in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Recording comes after the document and the view are set, so the history snapshot, which also
    // feeds the gallery, holds the new picture.
    document_->record();
    QApplication::restoreOverrideCursor();
    effects_->schedulePreview();
    return true;
}

void MainWindow::openDefaultImage()
{
    if (IsEffectRunning())
        return;
    WorkspaceView* view = area_->view();
    view->setSplitView(false);
    const Image img = DefaultImage();
    if (img.isNull()) {
        presentMessage("The default image could not be converted into an image.");
        return;
    }
    document_->open(img);
    resetView();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    effects_->resetPreviewRegion(110);
    effects_->drawZoomedPreview();
    document_->record();
    effects_->schedulePreview();
    view->CalculateBestFitAndCenter();
    // Puts the divider at the middle of the picture on screen. For example, pan x 100, width 1200
    // and zoom 0.5 give 100 + 300 = 400.
    view->setDividerX(view->panOffset().x() + img.width() * view->zoomFactor() / 2);
}

// Does not check for a running effect itself; dropPicture, the only caller shown, checks before
// calling. Unlike loadImage, it fits the picture to the view rather than showing it at full size.
void MainWindow::openPicture(const Image& picture)
{
    if (picture.isNull())
        return;
    document_->open(picture);
    WorkspaceView* view = area_->view();
    view->invalidateCache();
    view->CalculateBestFitAndCenter();
    view->update();
    document_->record();
    effects_->resetPreviewRegion(100);
    effects_->drawZoomedPreview();
    effects_->schedulePreview();
}

void MainWindow::pasteFromClipboard()
{
    if (IsEffectRunning())
        return;
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb)
        return;
    const PastedImages pasted = PastedImagesFromMimeData(cb->mimeData());
    // Needs both a source and a display image; otherwise the paste silently does nothing.
    if (pasted.source.isNull() || pasted.display.isNull())
        return;
    document_->open(pasted.source);
    document_->setResult(pasted.display);  // equal pixels, a distinct image
    WorkspaceView* view = area_->view();
    view->invalidateCache();
    view->setZoomAndPan(1.0, QPointF(0, 0));
    view->CalculateBestFitAndCenter();
    view->FullSizeAndCenter();
    view->UpdatePaintBoxSize();
    if (view->splitView()) {
        view->setDividerX(view->panOffset().x() + pasted.display.width() * view->zoomFactor() / 2);
        view->UpdateDivider();
    }
    view->update();
    document_->record();
    effects_->schedulePreview();
}

void MainWindow::copyToClipboard()
{
    if (document_->isEmpty())
        return;
    // Copies the result picture. Nothing happens while the document is empty or when no clipboard
    // or mime data is available.
    if (QClipboard* cb = QGuiApplication::clipboard())
        if (QMimeData* data = MakeImageMimeData(document_->result()))
            cb->setMimeData(data);
}

void MainWindow::saveImageFile()
{
    if (document_->isEmpty())
        return;
    const QString file = chooseSaveFile("Select Image File",
                                        "JPEG Image|*.jpg;*.jpeg|PNG Image|*.png|WebP Image|*.webp|All Files|*.*", "jpg");
    if (file.isEmpty())
        return;
    // Writes the result with the camera record read from the document's original file. A non-empty
    // return is an error text, and it is shown to the user.
    const QString problem = WriteImageFile(document_->result(), file, CameraRecordOfFile(document_->fileName()));
    if (!problem.isEmpty())
        presentMessage(problem);
}

void MainWindow::rotate(bool clockwise)
{
    // When the document reports that it did not rotate, the view is left untouched.
    if (!document_->rotate(clockwise))
        return;
    WorkspaceView* view = area_->view();
    view->invalidateCache();
    view->update();
    view->CenterImageInPaintBox();
}

void MainWindow::undo()
{
    // Refused while an effect runs. When there is nothing to undo, the view is not touched.
    if (IsEffectRunning() || !document_->undo())
        return;
    WorkspaceView* view = area_->view();
    view->CenterImageInPaintBox();
    view->UpdateDivider();
    view->update();
}

void MainWindow::redo()
{
    if (IsEffectRunning() || !document_->redo())
        return;
    WorkspaceView* view = area_->view();
    view->CenterImageInPaintBox();
    view->UpdateDivider();
    view->update();
}

void MainWindow::toggleSplitView() { area_->view()->ToggleSplitView(); }

void MainWindow::swapSourceAndResult() { document_->swap(); }

void MainWindow::openFullScreenViewer()
{
    if (document_->isEmpty())
        return;
    // A modal viewer showing the result, sized to the window's whole screen; exec returns when it
    // closes.
    FullScreenViewer viewer(document_->result(), this);
    if (QScreen* s = screen())
        viewer.setGeometry(s->geometry());
    viewer.exec();
}

void MainWindow::openTool(ToolKind kind, const Image& argument)
{
    // Crop, text and print act as switches: the same command again closes them.
    if (tools_->isOpen() && tools_->kind() == kind &&
        (kind == ToolKind::Crop || kind == ToolKind::Text || kind == ToolKind::Print)) {
        tools_->close();
        return;
    }
    if (IsEffectRunning() || document_->isEmpty())
        return;
    // The manual brush needs a selected effect; -1 means that none is selected.
    if (kind == ToolKind::ManualBrush && effects_->selectedEffect() == -1)
        return;
    tools_->open(kind, argument);
}

GalleryStrip* MainWindow::gallery() const { return gallery_; }

void MainWindow::restoreGalleryPicture(int index)
{
    // A stale index or a missing gallery gives a null picture, and the request is then ignored.
    const Image picture = gallery_ ? gallery_->picture(index) : Image();
    if (picture.isNull() || IsEffectRunning())
        return;
    // The source stays when it fits, so that effects still start from the photograph.
    const Image source = document_->source();
    document_->setPictures(picture, source.isNull() || source.size() != picture.size() ? picture : Image());
    WorkspaceView* view = area_->view();
    view->invalidateCache();
    view->CalculateBestFitAndCenter();
    if (view->splitView())
        view->setDividerX(view->panOffset().x() + picture.width() * view->zoomFactor() / 2);
    view->update();
}

void MainWindow::dropPicture(const Image& picture)
{
    if (picture.isNull() || IsEffectRunning())
        return;
    // A drop onto an empty workspace opens the picture. Otherwise it opens the Combine tool with
    // the dropped picture as its argument.
    if (document_->isEmpty())
        openPicture(picture);
    else
        openTool(ToolKind::Combine, picture);
}

// --- Periphery -------------------------------------------------------------------------------

void MainWindow::showCoffeeDialog()
{
    // The coffee dialog is not shown while the manual brush panel is open.
    if (IsManualBrushPanelOpen())
        return;
    placeFloatingPanels();
    coffee_->show();
    coffee_->raise();
}

void MainWindow::showLanguageMessage()
{
    presentMessage("Velumbra 4.0 is only available in English for now. More languages to come soon.");
}

void MainWindow::showAboutBox() { Q_EMIT aboutBoxRequested(); }
void MainWindow::openHelpPage() { openWebPage(QUrl(kHelpUrl)); }
void MainWindow::openAboutPage() { openWebPage(QUrl(kAboutUrl)); }

// For example, a zoom of 1.0 shows "100%".
void MainWindow::updateZoomLabel(double zoom) { zoomLabel_->setText(QString::number(Round(zoom * 100)) + "%"); }

// --- Dialogs ----------------------------------------------------------------------------------

void MainWindow::presentMessage(const QString& text) { ShowMessageBox(this, text); }

QString MainWindow::chooseOpenFile(const QString& title, const QString& filter)
{
    return ShowOpenFileDialog(this, title, filter);
}

QStringList MainWindow::chooseOpenFiles(const QString& title, const QString& filter)
{
    return ShowOpenFilesDialog(this, title, filter);
}

QString MainWindow::chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix)
{
    return ShowSaveFileDialog(this, title, filter, defaultSuffix);
}

void MainWindow::openWebPage(const QUrl& url) { QDesktopServices::openUrl(url); }

// ===========================================================================
// Keyboard

bool MainWindow::handleKey(QKeyEvent* event)
{
    // Returns true when the key was consumed, so eventFilter stops the event there.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const QString text = event->text();
    // Only a single-character text counts as a character. Other texts leave ch null, so the letter
    // shortcuts below are skipped.
    const QChar ch = text.size() == 1 ? text.at(0) : QChar();
    WorkspaceView* view = area_->view();

    // Character part. With Ctrl held, the character may be a control code:
    // look at the key too.
    const int key = event->key();
    // Ctrl with "+" or "=" zooms in, so the unshifted key also works. Ctrl with "-" or "_" zooms
    // out.
    if (ctrl && (ch == '+' || ch == '=' || key == Qt::Key_Plus || key == Qt::Key_Equal)) {
        view->ZoomIn();
        return true;
    }
    if (ctrl && (ch == '-' || ch == '_' || key == Qt::Key_Minus || key == Qt::Key_Underscore)) {
        view->ZoomOut();
        return true;
    }
    // Plain letters need no Ctrl and no Alt. Lower-casing lets Shift+C or Caps Lock reach the same
    // command.
    if (!ctrl && !(mods & Qt::AltModifier) && !ch.isNull()) {
        switch (ch.toLower().unicode()) {
        case 'c': showCoffeeDialog(); return true;
        case 'l': rotate(false); return true;
        case 'r': rotate(true); return true;
        case 's': toggleSplitView(); return true;
        default: break;
        }
    }

    // Key-code part.
    switch (key) {
    // Enter acts as the coffee dialog's buy button only while the dialog is shown. Otherwise the
    // key is not consumed.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (coffee_->isVisible()) {
            openWebPage(QUrl(kCoffeeUrl));
            coffee_->hide();
            return true;
        }
        return false;
    // Escape is always consumed: it cancels a running effect and hides both the coffee dialog and
    // the menu.
    case Qt::Key_Escape:
        SetCancel(true);
        coffee_->hide();
        menu_->hide();
        return true;
    case Qt::Key_F1: openHelpPage(); return true;
    case Qt::Key_F2: openAboutPage(); return true;
    case Qt::Key_F10: menu_->toggle(); return true;
    case Qt::Key_F12: swapSourceAndResult(); return true;
    default: break;
    }
    // The remaining shortcuts need Ctrl. Shift does not block them, so Ctrl+Shift+S also saves,
    // and Shift only separates redo from undo.
    if (!ctrl)
        return false;
    switch (key) {
    case Qt::Key_0: view->FullSizeAndCenter(); return true;
    case Qt::Key_C: copyToClipboard(); return true;
    case Qt::Key_F: view->CalculateBestFitAndCenter(); return true;
    case Qt::Key_L: showLanguageMessage(); return true;
    case Qt::Key_O: openImageFile(); return true;
    case Qt::Key_P: openTool(ToolKind::Print); return true;
    case Qt::Key_Q: QApplication::quit(); return true;
    case Qt::Key_R: openTool(ToolKind::Resize); return true;
    case Qt::Key_S: saveImageFile(); return true;
    case Qt::Key_V: pasteFromClipboard(); return true;
    case Qt::Key_Z:
        if (shift)
            redo();
        else
            undo();
        return true;
    default: return false;
    }
}

// ===========================================================================
// Events

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are handled; every other event passes through untouched.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    // Only keys aimed at widgets in this window are handled, and only while the window is active.
    // The offscreen platform skips the active-window check.
    if (!w || w->window() != this || (!isActiveWindow() && QGuiApplication::platformName() != "offscreen"))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // An open tool sees the keys first; under a modal panel the window takes none.
    if (tools_ && tools_->isOpen()) {
        // An open tool gets the key first. Under a veiled, modal panel the window's shortcuts are
        // skipped, but Escape still sets the cancel flag and the event continues to its widget.
        if (tools_->keyPress(key))
            return true;
        if (tools_->veil()) {
            if (key->key() == Qt::Key_Escape)
                SetCancel(true);
            return QWidget::eventFilter(watched, event);
        }
    }
    // Text fields keep their typing.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return QWidget::eventFilter(watched, event);
    if (handleKey(key))
        return true;
    return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The fill changes while the window's dynamic "moving" property is true.
    p.setBrush(ColorOf(property("moving").toBool() ? ui::kWindowFillMoving : ui::kWindowFill));
    p.drawRoundedRect(QRectF(rect()), ui::kCornerRadius, ui::kCornerRadius);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Closing sets the cancel flag so that running effects stop.
    SetCancel(true);
    QWidget::closeEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeFloatingPanels();
}

void MainWindow::changeEvent(QEvent* e)
{
    // Losing activation ends any pan in progress, so a mouse release that arrives elsewhere cannot
    // leave the view panning.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        area_->view()->endPan();
    QWidget::changeEvent(e);
}

} // namespace velumbra

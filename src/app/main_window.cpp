#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "app/full_screen_viewer.h"
#include "app/ui_style.h"
#include "app/widgets.h"
#include "document/image_files.h"
#include "document/parameter_files.h"
#include "effects/painting/brush_repository.h"
#include "engine/raster.h"
#include "engine/runner.h"

namespace velumbra {

using ui::ColorOf;

namespace {

const char* const kFamilyTitles[4] = {"Sketch && Drawing", "Pen && Ink", "Painting", "Photo lab"};
const char* const kFamilyIcons[4] = {"sketch", "ink", "paint", "lab"};
const QChar kMarker(0x2023);          // ‣
const QChar kSelectedMarker(0x25B6);  // ▶

const QString kHelpUrl = QStringLiteral("https://velumbra.app/help");
const QString kAboutUrl = QStringLiteral("https://velumbra.app/about");
const QString kCoffeeUrl = QStringLiteral("https://velumbra.app/coffee");

//! The catalogue's effects of one family in list order.
std::vector<const EffectInfo*> FamilyEffects(int family)
{
    std::vector<const EffectInfo*> out;
    for (const auto& e : EffectCatalogue())
        if (e.number / 100 == family && e.listItem)
            out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto a, auto b) { return a->number < b->number; });
    return out;
}

QLabel* SectionLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet("color: #9CA3AF; font-size: 11px; font-weight: 700; letter-spacing: 1px;");
    return l;
}

//! A file-dialog filter "A|*.x;*.y|B|*.z" in Qt's form "A (*.x *.y);;B (*.z)".
QString QtFilter(const QString& pipeFilter)
{
    const QStringList parts = pipeFilter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        if (!name.contains('('))
            name += " (" + pattern + ")";
        out << name;
    }
    return out.join(";;");
}

} // namespace

// ===========================================================================
// Construction

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    tick_.start();
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromLatin1(kCaption));
    setMinimumSize(1024, 768);
    setStyleSheet(ui::SharedStyleSheet());
    setAcceptDrops(true);
    setMouseTracking(true);  // cursor shapes over the resizing edges

    history_ = std::make_unique<ImageHistory>();
    InitializeParameters(Params);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 0, 5, 5);
    outer->setSpacing(0);
    outer->addWidget(buildTitleStrip());
    outer->addWidget(buildToolbar());
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    body->addWidget(buildLeftPanel());
    body->addWidget(buildWorkspace(), 1);
    body->addWidget(buildRightPanel());
    outer->addLayout(body, 1);
    buildMenuPanel();
    buildCoffeeDialog();

    // Timers.
    InitializationTimer.setInterval(10);
    InitializationTimer.setSingleShot(true);
    connect(&InitializationTimer, &QTimer::timeout, this, &MainWindow::InitializationTimerTimer);
    ZoomInTimer.setInterval(50);
    connect(&ZoomInTimer, &QTimer::timeout, view_, &WorkspaceView::ZoomIn);
    ZoomOutTimer.setInterval(50);
    connect(&ZoomOutTimer, &QTimer::timeout, view_, &WorkspaceView::ZoomOut);
    UpdatePreviewTimer.setInterval(500);
    connect(&UpdatePreviewTimer, &QTimer::timeout, this, &MainWindow::UpdatePreviewTimerTimer);
    PreviewDebounceTimer.setInterval(1000);
    connect(&PreviewDebounceTimer, &QTimer::timeout, this, &MainWindow::PreviewDebounceTimerTimer);
    CleanUpTimer.setInterval(2000);
    connect(&CleanUpTimer, &QTimer::timeout, this, &MainWindow::CleanUpTimerTimer);
    CleanUpTimer.start();

    // Window size: 98 % of the screen, centred in the work area.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        const QSize want(std::max(1024, int(std::lround(s->geometry().width() * 0.98))),
                         std::max(768, int(std::lround(s->geometry().height() * 0.98))));
        resize(want.boundedTo(work.size()).expandedTo(minimumSize()));
        move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
    }

    SetCancel(false);
    SelectedEffectNumber = 300;
    toggleExpander(3);
    UpdateListboxes(lists_[2], 0);
    updateZoomLabel(1.0);

    qApp->installEventFilter(this);
    SetEffectHost(this);
    InitializationTimer.start();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    StopAllEffects();
    SetCancel(true);
    QCoreApplication::processEvents();
    // Give workers a moment to notice; any still running after this never
    // reach the window again once it is detached below.
    WaitForEffectJobs(250);
    for (QTimer* t : {&ZoomOutTimer, &ZoomInTimer, &UpdatePreviewTimer, &InitializationTimer, &PreviewDebounceTimer,
                      &CleanUpTimer})
        t->stop();
    view_->zoomDebounceTimer()->stop();
    SetEffectHost(nullptr);
    history_.reset();
    resultImage_ = {};
    sourceImage_ = {};
}

// --- Title strip and toolbar ----------------------------------------------------------

QWidget* MainWindow::buildTitleStrip()
{
    auto* strip = new QWidget;
    strip->setObjectName("ProgramBarRect");
    strip->setFixedHeight(ui::kTitleStripHeight);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(0);
    auto* caption = new QLabel(QString::fromLatin1(kCaption));
    caption->setStyleSheet("color: #CBD5E1; font-size: 11px;");
    row->addWidget(caption);
    row->addStretch();
    auto caption_button = [&](const char* icon, const char* tip, auto slot) {
        auto* b = new QToolButton;
        b->setObjectName("toolbarButton");
        b->setIcon(ui::LineIcon(icon));
        b->setIconSize(QSize(14, 14));
        b->setFixedSize(36, 22);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, slot);
        row->addWidget(b);
    };
    caption_button("minimize", "Minimize", [this] { showMinimized(); });
    caption_button("maximize", "Maximize", [this] {
        if (isMaximized() || geometry() == screen()->availableGeometry())
            showNormal();
        else
            ownMaximize();
    });
    caption_button("close", "Close", [this] { close(); });
    strip->installEventFilter(this);  // dragging the strip moves the window
    return strip;
}

QWidget* MainWindow::buildToolbar()
{
    auto* bar = new QWidget;
    bar->setObjectName("MainBarRect");
    bar->setFixedHeight(ui::kToolbarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 16, 4);
    row->setSpacing(4);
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
    button("menu", "Menu", [this] { ToggleMenu(); });
    auto* logo = new ClickLabel("Velumbra");
    logo->setToolTip("Velumbra v4.0");
    logo->setStyleSheet("font-size: 17px; font-weight: 700; color: white; padding: 0 14px 0 6px;");
    logo->setCursor(Qt::PointingHandCursor);
    connect(logo, &ClickLabel::clicked, this, [this](Qt::MouseButton) { ShowAboutBox(); });
    row->addWidget(logo);
    button("open", "Open image", [this] {
        if (!IsEffectRunning())
            LoadImageFile();
    });
    button("save", "Save image", [this] { SaveImageFile(); });
    button("copy", "Copy to clipboard", [this] { CopyToClipboard(); });
    button("paste", "Paste from clipboard", [this] { PasteFromClipboard(); });
    button("undo", "Undo", [this] { Undo(); });
    button("redo", "Redo", [this] { Redo(); });
    button("print", "Print", [] {});
    splitButton_ = button("split", "Split view on", [this] { ToggleSplitView(); });
    splitIndicator_ = new QWidget(splitButton_);
    splitIndicator_->setGeometry(12, 35, 16, 3);
    splitIndicator_->setStyleSheet("background: #3B82F6; border-radius: 1px;");
    splitIndicator_->hide();
    button("help", "Help", [this] { OpenHelpPage(); });
    button("coffee", "A cup of coffee?", [this] { ShowCoffeeDialog(); });
    button("close", "Close Velumbra", [] { QApplication::quit(); });
    row->addStretch();
    zoomLabel_ = new QLabel("100%");
    zoomLabel_->setFixedWidth(60);
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zoomLabel_->setStyleSheet("color: #CBD5E1; font-weight: 600; padding-right: 10px;");
    row->addWidget(zoomLabel_);
    auto* zoomOut = button("zoomout", "Zoom out", [] {});
    connect(zoomOut, &QToolButton::pressed, this, [this] {
        view_->ZoomOut();
        ZoomOutTimer.start();
    });
    connect(zoomOut, &QToolButton::released, this, [this] { ZoomOutTimer.stop(); });
    auto* full = button("zoom100", "100% zoom", [] {});
    connect(full, &QToolButton::clicked, this, [this] { view_->FullSizeAndCenter(); });
    full->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(full, &QToolButton::customContextMenuRequested, this, [this] { view_->CalculateBestFitAndCenter(); });
    auto* zoomIn = button("zoomin", "Zoom in", [] {});
    connect(zoomIn, &QToolButton::pressed, this, [this] {
        view_->ZoomIn();
        ZoomInTimer.start();
    });
    connect(zoomIn, &QToolButton::released, this, [this] { ZoomInTimer.stop(); });
    return bar;
}

// --- Left panel -----------------------------------------------------------------------

QWidget* MainWindow::buildLeftPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("LeftPanelRect");
    panel->setFixedWidth(ui::kSidePanelWidth);
    panel->setStyleSheet("#LeftPanelRect { background: #111827; border-radius: 15px; }");
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(12, 14, 12, 15);
    col->setSpacing(4);

    col->addWidget(SectionLabel("TOOLS"));
    auto toolRow = [&](const char* icon, const QString& text, auto slot) {
        auto* b = new QPushButton(ui::LineIcon(icon, ColorOf(0xFFCBD5E1)), "  " + text);
        b->setObjectName("toolRow");
        b->setIconSize(QSize(18, 18));
        b->setFixedHeight(32);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet("QPushButton#toolRow { background: #1F2937; border: none; border-radius: 8px; "
                         "text-align: left; padding-left: 10px; color: #E5E7EB; }"
                         "QPushButton#toolRow:hover { background: #374151; }");
        connect(b, &QPushButton::clicked, this, slot);
        col->addWidget(b);
    };
    // Crop, resize, text, texture and frame arrive with their tools.
    toolRow("crop", "Crop", [] {});
    toolRow("resize", "Resize", [] {});
    toolRow("rotleft", "Rotate left", [this] { RotateLeft(); });
    toolRow("rotright", "Rotate right", [this] { RotateRight(); });
    toolRow("text", "Add text", [] {});
    toolRow("texture", "Add texture", [] {});
    toolRow("frame", "Add a frame", [] {});

    col->addSpacing(10);
    col->addWidget(SectionLabel("ARTISTIC FILTERS"));
    for (int f = 1; f <= 4; ++f) {
        auto* header = new QPushButton(ui::LineIcon(kFamilyIcons[f - 1], ColorOf(0xFF93C5FD)),
                                       QString("  ") + kFamilyTitles[f - 1]);
        header->setObjectName("expanderHeader");
        header->setCheckable(true);
        header->setIconSize(QSize(18, 18));
        header->setFixedHeight(ui::kExpanderHeaderHeight + 5);
        header->setCursor(Qt::PointingHandCursor);
        connect(header, &QPushButton::clicked, this, [this, f] { toggleExpander(f); });
        expanders_[size_t(f - 1)] = header;
        col->addWidget(header);

        auto* list = new QListWidget;
        list->setObjectName(QString("ListBox%1").arg(f));
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setMouseTracking(true);
        list->setFocusPolicy(Qt::NoFocus);
        for (const EffectInfo* e : FamilyEffects(f)) {
            auto* item = new QListWidgetItem(QString(kMarker) + " " + QString::fromUtf8(e->listItem));
            item->setSizeHint(QSize(0, ui::kListItemHeight));
            list->addItem(item);
        }
        list->setFixedHeight(list->count() * ui::kListItemHeight);
        connect(list, &QListWidget::itemClicked, this,
                [this, f, list](QListWidgetItem* it) { ListBoxItemClick(f, list->row(it)); });
        list->hide();
        lists_[size_t(f - 1)] = list;
        col->addWidget(list);
    }
    col->addStretch(1);

    auto* manual = new QPushButton(ui::LineIcon("brush"), "  Manual brush");
    manual->setObjectName("secondaryButton");
    manual->setCursor(Qt::PointingHandCursor);
    col->addWidget(manual);  // the manual brush panel arrives with its tool
    col->addSpacing(10);
    auto* defaultImage = new QPushButton(ui::LineIcon("image"), "  Default Image");
    defaultImage->setObjectName("secondaryButton");
    defaultImage->setCursor(Qt::PointingHandCursor);
    connect(defaultImage, &QPushButton::clicked, this, &MainWindow::DefaultImageButtonClick);
    col->addWidget(defaultImage);
    return panel;
}

void MainWindow::toggleExpander(int family)
{
    for (int f = 1; f <= 4; ++f) {
        const bool open = f == family ? lists_[size_t(f - 1)]->isHidden() : false;
        lists_[size_t(f - 1)]->setVisible(open);
        expanders_[size_t(f - 1)]->setChecked(open);
    }
}

// --- Right panel ----------------------------------------------------------------------

QWidget* MainWindow::buildRightPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("RightPanelRect");
    panel->setFixedWidth(ui::kSidePanelWidth);
    panel->setStyleSheet("#RightPanelRect { background: #111827; border-radius: 15px; }");
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName("ParametersContent");
    content->setStyleSheet("#ParametersContent { background: transparent; }");
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(15, 14, 15, 14);
    col->setSpacing(4);

    // Heading with the parameter-file icons.
    auto* headRow = new QHBoxLayout;
    paramsLabel_ = new ClickLabel("PARAMETERS");
    paramsLabel_->setToolTip("Double-click to reset all parameters");
    paramsLabel_->setStyleSheet("color: #9CA3AF; font-size: 11px; font-weight: 700; letter-spacing: 1px;");
    connect(paramsLabel_, &ClickLabel::doubleClicked, this, &MainWindow::ResetParameters);
    connect(paramsLabel_, &ClickLabel::hovered, this, &MainWindow::showParamFileIcons);
    headRow->addWidget(paramsLabel_);
    headRow->addStretch();
    auto icon = [&](const char* name, const QString& tip, auto slot) {
        auto* b = new QToolButton;
        b->setObjectName("toolbarButton");
        b->setIcon(ui::LineIcon(name));
        b->setIconSize(QSize(16, 16));
        b->setFixedSize(24, 24);
        b->setToolTip(tip);
        auto* fx = new QGraphicsOpacityEffect(b);
        fx->setOpacity(0.0);
        b->setGraphicsEffect(fx);
        b->hide();
        connect(b, &QToolButton::clicked, this, slot);
        headRow->addWidget(b);
        return b;
    };
    loadParamsIcon_ = icon("loadparams", "Load parameter file", [this] { LoadParameterFile(); });
    saveParamsIcon_ = icon("saveparams", "Save parameter file", [this] { SaveParameterFile(); });
    col->addLayout(headRow);
    col->addSpacing(6);

    for (int i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout;
        paramLabels_[size_t(i)] = new QLabel;
        paramLabels_[size_t(i)]->setStyleSheet("color: #D1D5DB;");
        valueLabels_[size_t(i)] = new QLabel("0");
        valueLabels_[size_t(i)]->setStyleSheet("color: #93C5FD; font-weight: 600;");
        valueLabels_[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(paramLabels_[size_t(i)]);
        row->addStretch();
        row->addWidget(valueLabels_[size_t(i)]);
        col->addLayout(row);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QString("TrackBar%1").arg(i + 1));
        slider->setRange(0, 100);
        slider->setFixedHeight(20);
        slider->setFocusPolicy(Qt::NoFocus);
        trackBars_[size_t(i)] = slider;
        connect(slider, &QSlider::valueChanged, this, [this, i](int v) {
            valueLabels_[size_t(i)]->setText(QString::number(v));
        });
        // Moving a slider by hand starts the preview timer.
        connect(slider, &QSlider::actionTriggered, this, [this](int) { startTimer(UpdatePreviewTimer); });
        col->addWidget(slider);
        col->addSpacing(2);
    }

    col->addSpacing(6);
    applyButton_ = new QPushButton("Apply effect");
    applyButton_->setObjectName("panelButton");
    applyButton_->setCursor(Qt::PointingHandCursor);
    applyButton_->setFixedHeight(38);
    connect(applyButton_, &QPushButton::clicked, this, &MainWindow::ApplyEffect);
    col->addWidget(applyButton_);

    auto* eraseRow = new QHBoxLayout;
    eraseLabel_ = new QLabel("Erase background");
    eraseLabel_->setStyleSheet("QLabel { color: #D1D5DB; } QLabel:disabled { color: #6B7280; }");
    eraseSwitch_ = new ToggleSwitch;
    eraseSwitch_->setChecked(true, false);
    connect(eraseSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { eraseBackgroundChecked_ = on; });
    eraseRow->addWidget(eraseLabel_);
    eraseRow->addStretch();
    eraseRow->addWidget(eraseSwitch_);
    col->addSpacing(4);
    col->addLayout(eraseRow);
    col->addSpacing(4);

    auto* update = new QPushButton("Update preview");
    update->setObjectName("secondaryButton");
    update->setCursor(Qt::PointingHandCursor);
    connect(update, &QPushButton::clicked, this, &MainWindow::UpdatePreviewNow);
    col->addWidget(update);
    col->addSpacing(6);

    previewPane_ = new PreviewPane;
    connect(previewPane_, &PreviewPane::pressed, this, &MainWindow::PreviewPress);
    connect(previewPane_, &PreviewPane::dragged, this, &MainWindow::PreviewDrag);
    connect(previewPane_, &PreviewPane::released, this, &MainWindow::PreviewRelease);
    connect(previewPane_, &PreviewPane::wheeled, this, &MainWindow::PreviewWheel);
    col->addWidget(previewPane_, 0, Qt::AlignHCenter);

    // Preview zoom panel over the bottom of the pane: transparent until hovered.
    previewZoomPanel_ = new QWidget(previewPane_);
    previewZoomPanel_->setGeometry(45, 162, 110, 30);
    previewZoomPanel_->setStyleSheet("background: rgba(17,24,39,200); border-radius: 10px;");
    auto* zr = new QHBoxLayout(previewZoomPanel_);
    zr->setContentsMargins(4, 0, 4, 0);
    zr->setSpacing(0);
    auto* zo = new QToolButton;
    zo->setObjectName("toolbarButton");
    zo->setIcon(ui::LineIcon("zoomout"));
    zo->setIconSize(QSize(16, 16));
    connect(zo, &QToolButton::clicked, this, &MainWindow::PreviewZoomOut);
    previewZoomLabel_ = new ClickLabel("100%");
    previewZoomLabel_->setAlignment(Qt::AlignCenter);
    previewZoomLabel_->setStyleSheet("color: white; background: transparent; font-size: 11px;");
    connect(static_cast<ClickLabel*>(previewZoomLabel_), &ClickLabel::clicked, this,
            [this](Qt::MouseButton) { PreviewZoomReset(); });
    auto* zi = new QToolButton;
    zi->setObjectName("toolbarButton");
    zi->setIcon(ui::LineIcon("zoomin"));
    zi->setIconSize(QSize(16, 16));
    connect(zi, &QToolButton::clicked, this, &MainWindow::PreviewZoomIn);
    zr->addWidget(zo);
    zr->addWidget(previewZoomLabel_, 1);
    zr->addWidget(zi);
    previewZoomOpacity_ = new QGraphicsOpacityEffect(previewZoomPanel_);
    previewZoomOpacity_->setOpacity(0.0);
    previewZoomPanel_->setGraphicsEffect(previewZoomOpacity_);
    connect(previewPane_, &PreviewPane::hoverChanged, this,
            [this](bool inside) { previewZoomOpacity_->setOpacity(inside ? 0.8 : 0.0); });

    // The brush box of the brush-sheet effects.
    brushBox_ = new QWidget;
    auto* bb = new QVBoxLayout(brushBox_);
    bb->setContentsMargins(0, 8, 0, 0);
    bb->setSpacing(6);
    auto* loadBrushes = new QPushButton("Load custom brushes");
    loadBrushes->setObjectName("secondaryButton");
    connect(loadBrushes, &QPushButton::clicked, this, &MainWindow::TestBrushButtonClick);
    auto* resetBrushes = new QPushButton("Reset brushes");
    resetBrushes->setObjectName("secondaryButton");
    connect(resetBrushes, &QPushButton::clicked, this, &MainWindow::ResetBrushesButtonClick);
    bb->addWidget(loadBrushes);
    bb->addWidget(resetBrushes);
    col->addWidget(brushBox_);
    col->addStretch(1);
    return panel;
}

// --- Workspace ----------------------------------------------------------------------------

QWidget* MainWindow::buildWorkspace()
{
    workspaceRect_ = new QWidget;
    workspaceRect_->setObjectName("WorskpaceRect");
    workspaceRect_->setStyleSheet("#WorskpaceRect { background: #1A2332; border-radius: 15px; }");
    auto* lay = new QVBoxLayout(workspaceRect_);
    lay->setContentsMargins(0, 0, 0, 0);
    view_ = new WorkspaceView(this, workspaceRect_);
    lay->addWidget(view_);
    connect(view_, &WorkspaceView::zoomChanged, this, &MainWindow::updateZoomLabel);
    connect(view_, &WorkspaceView::fullScreenRequested, this, &MainWindow::OpenFullScreenViewer);
    connect(view_, &WorkspaceView::splitViewChanged, this, [this](bool on) {
        splitButton_->setToolTip(on ? "Split view off" : "Split view on");
        splitIndicator_->setVisible(on);
    });
    dropZone_ = new DropZone(workspaceRect_);
    connect(dropZone_, &DropZone::browseClicked, this, &MainWindow::LoadImageFile);
    progress_ = new ProgressStrip(workspaceRect_);
    workspaceRect_->installEventFilter(this);
    return workspaceRect_;
}

void MainWindow::layoutWorkspaceOverlays()
{
    if (!workspaceRect_)
        return;
    const QSize s = workspaceRect_->size();
    dropZone_->move((s.width() - dropZone_->width()) / 2, (s.height() - dropZone_->height()) / 2);
    progress_->move(70, s.height() - 18);
    if (coffee_)
        coffee_->move(workspaceRect_->mapTo(this, QPoint((s.width() - coffee_->width()) / 2,
                                                         (s.height() - coffee_->height()) / 2)));
}

// --- Menu panel and donation dialog ---------------------------------------------------------

void MainWindow::buildMenuPanel()
{
    menuPanel_ = new QWidget(this);
    menuPanel_->setObjectName("MenuContainer");
    menuPanel_->setFixedSize(353, 600);
    menuPanel_->setAttribute(Qt::WA_StyledBackground);
    menuPanel_->setStyleSheet("#MenuContainer { background: #111827; border: 1px solid #374151; border-radius: 15px; }"
                              "QLabel[menuItem=\"true\"]:hover { color: white; background: rgba(255,255,255,20); }");
    auto* col = new QVBoxLayout(menuPanel_);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(2);
    struct Item {
        const char* section;
        const char* text;
        const char* shortcut;
        std::function<void()> run;
    };
    const std::vector<Item> items = {
        {"FILE", "Open", "CTRL+O", [this] { if (!IsEffectRunning()) LoadImageFile(); }},
        {"FILE", "Save", "CTRL+S", [this] { SaveImageFile(); }},
        {"FILE", "Print", "CTRL+P", [] {}},
        {"FILE", "Quit", "CTRL+Q", [] { QApplication::quit(); }},
        {"EDIT", "Undo", "CTRL+Z", [this] { Undo(); }},
        {"EDIT", "Redo", "CTRL+SHIFT+Z", [this] { Redo(); }},
        {"EDIT", "Copy to clipboard", "CTRL+C", [this] { CopyToClipboard(); }},
        {"EDIT", "Paste from clipboard", "CTRL+V", [this] { PasteFromClipboard(); }},
        {"EDIT", "View source image", "S", [this] { ToggleSplitView(); }},
        {"EDIT", "Swap Source/Result", "F12", [this] { SwapSourceAndResult(); }},
        {"HELP", "Online help", "F1", [this] { OpenHelpPage(); }},
        {"HELP", "Language", "CTRL+L", [this] { ShowLanguageMessage(); }},
        {"HELP", "About Velumbra", "F2", [this] { OpenAboutPage(); }},
        {"HELP", "How about a coffee?", "C", [this] { ShowCoffeeDialog(); }},
    };
    QString section;
    for (const auto& it : items) {
        if (section != it.section) {
            section = it.section;
            if (col->count() > 0)
                col->addSpacing(12);
            col->addWidget(SectionLabel(section));
            col->addSpacing(4);
        }
        auto* row = new QHBoxLayout;
        auto* text = new ClickLabel(it.text);
        auto* shortcut = new ClickLabel(it.shortcut);
        for (ClickLabel* l : {text, shortcut}) {
            l->setProperty("menuItem", true);
            l->setCursor(Qt::PointingHandCursor);
            l->setFixedHeight(28);
            connect(l, &ClickLabel::clicked, this, [this, run = it.run](Qt::MouseButton b) {
                if (b != Qt::LeftButton)
                    return;
                menuPanel_->hide();
                run();
            });
        }
        text->setStyleSheet("color: #E5E7EB; font-size: 13px; padding-left: 6px; border-radius: 6px;");
        shortcut->setStyleSheet("color: #6B7280; font-size: 11px; padding-right: 6px; border-radius: 6px;");
        row->addWidget(text, 1);
        row->addWidget(shortcut);
        col->addLayout(row);
    }
    col->addStretch();
    menuPanel_->move(10, ui::kTitleStripHeight + ui::kToolbarHeight);
    menuPanel_->installEventFilter(this);  // hides itself when the pointer leaves
    menuPanel_->hide();
}

void MainWindow::buildCoffeeDialog()
{
    coffee_ = new QWidget(this);
    coffee_->setObjectName("CoffeeRectangle");
    coffee_->setAttribute(Qt::WA_StyledBackground);
    coffee_->setFixedSize(380, 200);
    coffee_->setStyleSheet("#CoffeeRectangle { background: #111827; border: 1px solid #4B5563; border-radius: 15px; }");
    auto* col = new QVBoxLayout(coffee_);
    col->setContentsMargins(22, 18, 22, 18);
    auto* text = new QLabel("Velumbra is free to use. If it brings you joy, a small donation helps keep it "
                            "growing. Thank you!");
    text->setWordWrap(true);
    text->setStyleSheet("color: #E5E7EB; font-size: 13px;");
    col->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    auto* buy = new QPushButton(ui::LineIcon("coffee", Qt::white), "         Buy me a coffee");
    buy->setObjectName("panelButton");
    buy->setObjectName("BuyCoffeeButton");
    buy->setStyleSheet("QPushButton { background: #2563EB; color: white; border: none; border-radius: 10px; "
                       "padding: 8px 12px; text-align: left; } QPushButton:hover { background: #3B82F6; }");
    connect(buy, &QPushButton::clicked, this, [this] {
        openWebPage(QUrl(kCoffeeUrl));
        coffee_->hide();
    });
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("secondaryButton");
    connect(cancel, &QPushButton::clicked, coffee_, &QWidget::hide);
    row->addWidget(buy, 1);
    row->addWidget(cancel);
    col->addLayout(row);
    coffee_->hide();
}

// ===========================================================================
// Start-up

void MainWindow::InitializationTimerTimer()
{
    InitializationTimer.stop();
    InitializeParameters(Params);
    SelectedEffectNumber = 300;
    UpdateListboxes(lists_[2], 0);
    SetGlobalBrushCount(DefaultBrushCount);
    if (!initialized_ && isVisible() && QGuiApplication::platformName() != "offscreen")
        ownMaximize();
    initialized_ = true;
}

void MainWindow::ownMaximize()
{
    if (QScreen* s = screen())
        setGeometry(s->availableGeometry());
}

bool MainWindow::OpenFromCommandLine(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    if (first.startsWith("-psn") || !QFileInfo(first).isFile())
        return false;
    return LoadLargeImage(first);
}

// ===========================================================================
// Effect selection and parameters

void MainWindow::ListBoxItemClick(int family, int index)
{
    if (family < 1 || family > 4 || index < 0 || index >= lists_[size_t(family - 1)]->count())
        return;
    SelectedEffectNumber = 100 * family + index;
    UpdateListboxes(lists_[size_t(family - 1)], index);
}

void MainWindow::UpdateListboxes(QListWidget* list, int itemIndex)
{
    const EffectParameters* e = ParamsEntry(Params, SelectedEffectNumber);
    if (e) {
        for (int i = 1; i <= 5; ++i) {
            paramLabels_[size_t(i - 1)]->setText(e->name(i));
            trackBars_[size_t(i - 1)]->setValue(e->value(i));
        }
    }
    auto setMarker = [](QListWidgetItem* item, QChar marker) {
        QString t = item->text();
        if (t.isEmpty())
            return;
        t[0] = marker;
        item->setText(t);
    };
    for (QListWidget* l : lists_)
        for (int r = 0; r < l->count(); ++r)
            setMarker(l->item(r), kMarker);
    if (list) {
        for (int r = 0; r < list->count(); ++r)
            setMarker(list->item(r), r == itemIndex ? kSelectedMarker : kMarker);
        for (QListWidget* l : lists_)
            if (l != list)
                l->clearSelection();
        if (itemIndex >= 0 && itemIndex < list->count())
            list->setCurrentRow(itemIndex);
    }
    updateEffectDependentControls();
    startTimer(UpdatePreviewTimer);
}

void MainWindow::updateEffectDependentControls()
{
    const int n = SelectedEffectNumber;
    brushBox_->setVisible(n == 301 || n == 302 || n == 303);
    const bool erase = HonoursEraseBackground(n);
    eraseSwitch_->setEnabled(erase);
    eraseLabel_->setEnabled(erase);
}

void MainWindow::ResetParameters()
{
    InitializeParameters(Params);
    if (const EffectParameters* e = ParamsEntry(Params, SelectedEffectNumber))
        for (int i = 1; i <= 5; ++i)
            trackBars_[size_t(i - 1)]->setValue(e->value(i));
}

// ===========================================================================
// Running effects

void MainWindow::ApplyEffect()
{
    ProcessEffect(SelectedEffectNumber, trackBars_[0]->value(), trackBars_[1]->value(), trackBars_[2]->value(),
                  trackBars_[3]->value(), trackBars_[4]->value(), false);
}

void MainWindow::UpdatePreviewNow()
{
    if (sourceImage_.isNull() || SelectedEffectNumber < 0)
        return;
    UpdatePreviewTimer.stop();
    if (EffectParameters* e = ParamsEntry(Params, SelectedEffectNumber))
        for (int i = 1; i <= 5; ++i)
            e->setValue(i, trackBars_[size_t(i - 1)]->value());
    ProcessEffect(SelectedEffectNumber, trackBars_[0]->value(), trackBars_[1]->value(), trackBars_[2]->value(),
                  trackBars_[3]->value(), trackBars_[4]->value(), true);
}

void MainWindow::UpdatePreviewTimerTimer()
{
    if (sourceImage_.isNull() || IsManualBrushPanelOpen()) {
        UpdatePreviewTimer.stop();
        return;
    }
    for (QSlider* s : trackBars_)
        if (s->isSliderDown())
            return;  // fires again when the slider is let go
    UpdatePreviewTimer.stop();
    if (EffectParameters* e = ParamsEntry(Params, SelectedEffectNumber))
        for (int i = 1; i <= 5; ++i)
            e->setValue(i, trackBars_[size_t(i - 1)]->value());
    if (SelectedEffectNumber >= 0)
        ProcessEffect(SelectedEffectNumber, trackBars_[0]->value(), trackBars_[1]->value(), trackBars_[2]->value(),
                      trackBars_[3]->value(), trackBars_[4]->value(), true);
}

void MainWindow::PreviewDebounceTimerTimer()
{
    PreviewDebounceTimer.stop();
    if (IsManualBrushPanelOpen() || resultImage_.isNull() || SelectedEffectNumber == -1)
        return;
    BumpPreviewGeneration();
    SetCancel(true);
    UpdatePreviewTimer.start();
}

void MainWindow::CleanUpTimerTimer()
{
    if (CurrentEffectNumber() == -1 && !IsManualBrushPanelOpen() && progress_->isVisible())
        UpdateProgressBar(101);
    // The parameter-file icons fade out two ticks after the pointer left the heading.
    if (paramIconTicks_ >= 0 && ++paramIconTicks_ >= 2) {
        paramIconTicks_ = -1;
        for (QToolButton* b : {loadParamsIcon_, saveParamsIcon_}) {
            auto* fx = static_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
            auto* anim = new QPropertyAnimation(fx, "opacity", b);
            anim->setStartValue(1.0);
            anim->setKeyValueAt(0.5, 1.0);  // 3 s delay, then 3 s fade
            anim->setEndValue(0.0);
            anim->setDuration(6000);
            connect(anim, &QPropertyAnimation::finished, b, &QWidget::hide);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
            b->setProperty("fade", QVariant::fromValue<QObject*>(anim));
        }
    }
}

void MainWindow::showParamFileIcons()
{
    for (QToolButton* b : {loadParamsIcon_, saveParamsIcon_}) {
        if (auto* anim = qobject_cast<QPropertyAnimation*>(b->property("fade").value<QObject*>()))
            anim->stop();
        static_cast<QGraphicsOpacityEffect*>(b->graphicsEffect())->setOpacity(1.0);
        b->show();
    }
    paramIconTicks_ = 0;
}

// --- EffectHost -----------------------------------------------------------------------------

void MainWindow::setDisplayImage(const Image& image)
{
    const bool resized = image && resultImage_ && image.size() != resultImage_.size();
    resultImage_ = image;
    if (image)
        dropZone_->hide();
    if (resized)
        view_->CalculateBestFitAndCenter();
}

void MainWindow::recordHistory(const Image& display, const Image& source) { history_->Save(display, source); }

void MainWindow::redrawWorkspace() { view_->update(); }

void MainWindow::setProgressBar(int value) { progress_->UpdateProgressBar(value); }

PreviewState MainWindow::previewState()
{
    PreviewState s;
    s.zoomFactor = previewZoomFactor_;
    s.paneSize = previewPane_->size();
    s.startX = PreviewStartX;
    s.startY = PreviewStartY;
    return s;
}

void MainWindow::setPreviewStart(int x, int y)
{
    PreviewStartX = x;
    PreviewStartY = y;
}

void MainWindow::publishPreview(const Image& result, int displayW, int displayH)
{
    QImage bmp(std::max(1, displayW), std::max(1, displayH), QImage::Format_ARGB32_Premultiplied);
    bmp.fill(Qt::white);
    DrawScaledImage(bmp, result, QRectF(result.rect()), QRectF(0, 0, displayW, displayH), true);
    previewPane_->setBitmap(bmp);
    Q_EMIT previewPublished();
}

void MainWindow::showPreviewSnapshot(const Image& snapshot)
{
    QImage bmp(snapshot.size(), QImage::Format_ARGB32_Premultiplied);
    bmp.fill(Qt::white);
    QPainter(&bmp).drawImage(0, 0, snapshot.qimage());
    previewPane_->setBitmap(bmp);
}

void MainWindow::effectJobEnded(int effectNumber, bool preview, JobOutcome outcome)
{
    Q_EMIT jobEnded(effectNumber, preview, int(outcome));
}

// --- Preview pane ------------------------------------------------------------------------------

void MainWindow::DrawZoomedPreview()
{
    if (resultImage_.isNull())
        return;
    const double pw = previewPane_->width(), ph = previewPane_->height();
    const double z = previewZoomFactor_;
    const int W = resultImage_.width(), H = resultImage_.height();
    const double cw = pw / z, ch = ph / z;
    PreviewStartX = std::max(PreviewStartX, 0);
    PreviewStartY = std::max(PreviewStartY, 0);
    if (PreviewStartX >= W)
        PreviewStartX = std::max(0, W - Round(cw));
    if (PreviewStartY >= H)
        PreviewStartY = std::max(0, H - Round(ch));
    if (PreviewStartX + cw > W)
        PreviewStartX = std::max(0, Round(W - cw));
    if (PreviewStartY + ch > H)
        PreviewStartY = std::max(0, Round(H - ch));
    QImage bmp(Round(pw), Round(ph), QImage::Format_ARGB32_Premultiplied);
    bmp.fill(Qt::white);
    const Image& src = sourceImage_ ? sourceImage_ : resultImage_;
    const QRectF srcRect = QRectF(PreviewStartX, PreviewStartY, cw, ch) & QRectF(src.rect());
    DrawScaledImage(bmp, src, srcRect, QRectF(0, 0, srcRect.width() * z, srcRect.height() * z), true);
    previewPane_->setBitmap(bmp);
}

void MainWindow::PreviewPress(QPointF pos)
{
    SetCancel(true);
    UpdatePreviewTimer.stop();
    PreviewLastPos = pos;
}

void MainWindow::PreviewDrag(QPointF pos)
{
    if (resultImage_.isNull())
        return;
    const double z = previewZoomFactor_;
    const double cw = previewPane_->width() / z, ch = previewPane_->height() / z;
    const double dx = (pos.x() - PreviewLastPos.x()) / z, dy = (pos.y() - PreviewLastPos.y()) / z;
    PreviewStartX = Round(std::clamp(PreviewStartX - dx, 0.0, std::max(0.0, resultImage_.width() - cw)));
    PreviewStartY = Round(std::clamp(PreviewStartY - dy, 0.0, std::max(0.0, resultImage_.height() - ch)));
    PreviewLastPos = pos;
    DrawZoomedPreview();
    const quint32 now = TickCount();
    if (quint32(now - lastPanTime_) >= 201) {
        lastPanTime_ = now;
        SetCancel(true);
        startTimer(PreviewDebounceTimer);
    }
}

void MainWindow::PreviewRelease()
{
    if (!PreviewDebounceTimer.isActive())
        UpdatePreviewTimer.start();
}

void MainWindow::PreviewWheel(int delta)
{
    if (resultImage_.isNull())
        return;
    float z = float(previewZoomFactor_);
    z = delta > 0 ? z * 1.1f : z * 0.9090909f;
    previewZoomFactor_ = std::clamp(double(z), 0.25, 5.0);
    DrawZoomedPreview();
    startTimer(PreviewDebounceTimer);
    previewZoomLabel_->setText(QString::number(Round(previewZoomFactor_ * 100)) + "%");
}

void MainWindow::PreviewZoomIn()
{
    previewZoomFactor_ = std::min(previewZoomFactor_ * 1.2, 5.0);
    DrawZoomedPreview();
    startTimer(PreviewDebounceTimer);
    previewZoomLabel_->setText(QString::number(Round(previewZoomFactor_ * 100)) + "%");
}

void MainWindow::PreviewZoomOut()
{
    previewZoomFactor_ = std::max(previewZoomFactor_ / 1.2, 0.25);
    DrawZoomedPreview();
    startTimer(PreviewDebounceTimer);
    previewZoomLabel_->setText(QString::number(Round(previewZoomFactor_ * 100)) + "%");
}

void MainWindow::PreviewZoomReset()
{
    previewZoomFactor_ = 1.0;
    DrawZoomedPreview();
    startTimer(PreviewDebounceTimer);
    previewZoomLabel_->setText("100%");
}

// ===========================================================================
// Document commands

void MainWindow::newDocument(const Image& image)
{
    dropZone_->hide();
    sourceImage_ = image;
    resultImage_ = image;
    view_->invalidateCache();
    view_->setZoomAndPan(1.0, QPointF(0, 0));
    view_->FullSizeAndCenter();
    view_->UpdatePaintBoxSize();
    view_->update();
}

void MainWindow::LoadImageFile()
{
    const QString file = chooseOpenFile("Select image file", "Image Files|*.jpg;*.jpeg;*.png;*.bmp|All Files|*.*");
    if (file.isEmpty())
        return;
    try {
        LoadLargeImage(file);
    } catch (const std::exception& e) {
        presentMessage(QString("Error loading image: ") + QString::fromLocal8Bit(e.what()));
    }
}

bool MainWindow::LoadLargeImage(const QString& fileName)
{
    view_->setSplitView(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LoadedPicture loaded = LoadPictureFile(fileName);
    const Image decoded = loaded.image;
    if (decoded.isNull()) {
        QApplication::restoreOverrideCursor();
        presentMessage(loaded.error);
        return false;
    }
    // The document always holds plain premultiplied raster images.
    newDocument(decoded);
    PreviewStartX = decoded.width() / 2 - 100;
    PreviewStartY = decoded.height() / 2 - 100;
    previewZoomFactor_ = 1.0;
    previewZoomLabel_->setText("100%");
    DrawZoomedPreview();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    history_->Save(resultImage_, sourceImage_);
    QApplication::restoreOverrideCursor();
    startTimer(UpdatePreviewTimer);
    return true;
}

void MainWindow::LoadLargeImageFromTImage()
{
    view_->setSplitView(false);
    Image img = DefaultImage();
    if (img.isNull()) {
        presentMessage("The default image could not be converted into an image.");
        return;
    }
    newDocument(img);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    PreviewStartX = img.width() / 2 - 110;
    PreviewStartY = img.height() / 2 - 110;
    previewZoomFactor_ = 1.0;
    previewZoomLabel_->setText("100%");
    DrawZoomedPreview();
    history_->Save(resultImage_, sourceImage_);
    startTimer(UpdatePreviewTimer);
}

void MainWindow::DefaultImageButtonClick()
{
    if (IsEffectRunning())
        return;
    LoadLargeImageFromTImage();
    view_->CalculateBestFitAndCenter();
    view_->setDividerX(view_->panOffset().x() + resultImage_.width() * view_->zoomFactor() / 2);
}

void MainWindow::PasteFromClipboard()
{
    if (IsEffectRunning())
        return;
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb)
        return;
    const PastedImages pasted = PastedImagesFromMimeData(cb->mimeData());
    if (pasted.source.isNull() || pasted.display.isNull())
        return;
    dropZone_->hide();
    sourceImage_ = pasted.source;
    resultImage_ = pasted.display;  // equal pixels, a distinct image
    view_->invalidateCache();
    view_->setZoomAndPan(1.0, QPointF(0, 0));
    view_->CalculateBestFitAndCenter();
    view_->FullSizeAndCenter();
    view_->UpdatePaintBoxSize();
    if (view_->splitView()) {
        view_->setDividerX(view_->panOffset().x() + resultImage_.width() * view_->zoomFactor() / 2);
        view_->UpdateDivider();
    }
    view_->update();
    history_->Save(resultImage_, sourceImage_);
    startTimer(UpdatePreviewTimer);
}

void MainWindow::CopyToClipboard()
{
    if (resultImage_.isNull())
        return;
    if (QClipboard* cb = QGuiApplication::clipboard())
        if (QMimeData* data = MakeImageMimeData(resultImage_))
            cb->setMimeData(data);
}

void MainWindow::SaveImageFile()
{
    if (resultImage_.isNull())
        return;
    const QString file = chooseSaveFile("Select Image File",
                                        "JPEG Image|*.jpg;*.jpeg|PNG Image|*.png|WebP Image|*.webp|All Files|*.*", "jpg");
    if (file.isEmpty())
        return;
    const QString problem = WriteImageFile(resultImage_, file);
    if (!problem.isEmpty())
        presentMessage(problem);
}

void MainWindow::RotateLeft()
{
    if (!RotateDocumentImages(resultImage_, sourceImage_, false))
        return;
    view_->invalidateCache();
    view_->update();
    view_->CenterImageInPaintBox();
    history_->Save(resultImage_, sourceImage_);
}

void MainWindow::RotateRight()
{
    if (!RotateDocumentImages(resultImage_, sourceImage_, true))
        return;
    view_->invalidateCache();
    view_->update();
    view_->CenterImageInPaintBox();
    history_->Save(resultImage_, sourceImage_);
}

void MainWindow::Undo()
{
    if (IsEffectRunning())
        return;
    Image display, source;
    if (history_->Undo(display, source)) {
        resultImage_ = display;
        sourceImage_ = source;
        view_->CenterImageInPaintBox();
        view_->UpdateDivider();
        view_->update();
    }
}

void MainWindow::Redo()
{
    if (IsEffectRunning())
        return;
    Image display, source;
    if (history_->Redo(display, source)) {
        resultImage_ = display;
        sourceImage_ = source;
        view_->CenterImageInPaintBox();
        view_->UpdateDivider();
        view_->update();
    }
}

void MainWindow::ToggleSplitView() { view_->ToggleSplitView(); }

void MainWindow::SwapSourceAndResult()
{
    if (resultImage_.isNull() || sourceImage_.isNull())
        return;
    std::swap(resultImage_, sourceImage_);
    view_->update();
}

void MainWindow::OpenFullScreenViewer()
{
    if (resultImage_.isNull())
        return;
    FullScreenViewer viewer(resultImage_, this);
    if (QScreen* s = screen())
        viewer.setGeometry(s->geometry());
    viewer.exec();
}

// --- Parameter files and brushes --------------------------------------------------------------

void MainWindow::LoadParameterFile()
{
    loadParamsIcon_->hide();
    saveParamsIcon_->hide();
    const QString file =
        chooseOpenFile("Load Parameters", "Velumbra Parameters (*.vlb)|*.vlb|All Files (*.*)|*.*");
    if (file.isEmpty())
        return;
    const QString problem = LoadParameters(file, Params);
    if (!problem.isEmpty()) {
        presentMessage(problem);
        return;
    }
    // The sliders follow; their captions change with the next selection.
    if (const EffectParameters* e = ParamsEntry(Params, SelectedEffectNumber))
        for (int i = 1; i <= 5; ++i)
            trackBars_[size_t(i - 1)]->setValue(e->value(i));
}

void MainWindow::SaveParameterFile()
{
    loadParamsIcon_->hide();
    saveParamsIcon_->hide();
    const QString file =
        chooseSaveFile("Save Parameters", "Velumbra Parameters (*.vlb)|*.vlb|All Files (*.*)|*.*", "vlb");
    if (file.isEmpty())
        return;
    const QString problem = SaveParameters(file, Params);
    presentMessage(problem.isEmpty() ? QStringLiteral("Parameters saved successfully!") : problem);
}

void MainWindow::TestBrushButtonClick()
{
    const QStringList files = chooseOpenFiles(
        "Select brush files", "PNG and ZIP Files|*.png;*.zip|PNG Images|*.png|ZIP Archives|*.zip|All Files|*.*");
    if (files.isEmpty())
        return;
    const QString problem = LoadCustomBrushes(files);
    if (!problem.isEmpty()) {
        presentMessage(problem);
        return;
    }
    startTimer(UpdatePreviewTimer);
}

void MainWindow::ResetBrushesButtonClick()
{
    ResetCustomBrushes();
    startTimer(UpdatePreviewTimer);
}

// --- Periphery ---------------------------------------------------------------------------------

void MainWindow::ToggleMenu()
{
    if (menuPanel_->isVisible()) {
        menuPanel_->hide();
    } else {
        menuPanel_->show();
        menuPanel_->raise();
    }
}

void MainWindow::ShowCoffeeDialog()
{
    if (IsManualBrushPanelOpen())
        return;
    layoutWorkspaceOverlays();
    coffee_->show();
    coffee_->raise();
}

void MainWindow::ShowLanguageMessage()
{
    presentMessage("Velumbra 4.0 is only available in English for now. More languages to come soon.");
}

void MainWindow::ShowAboutBox() { Q_EMIT aboutBoxRequested(); }
void MainWindow::OpenHelpPage() { openWebPage(QUrl(kHelpUrl)); }
void MainWindow::OpenAboutPage() { openWebPage(QUrl(kAboutUrl)); }

void MainWindow::updateZoomLabel(double zoom) { zoomLabel_->setText(QString::number(Round(zoom * 100)) + "%"); }

// --- Overridable interaction -------------------------------------------------------------------

void MainWindow::presentMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, "Velumbra", text, QMessageBox::Ok, this);
    box.exec();
}

QString MainWindow::chooseOpenFile(const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileName(this, title, QString(), QtFilter(filter));
}

QStringList MainWindow::chooseOpenFiles(const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileNames(this, title, QString(), QtFilter(filter));
}

QString MainWindow::chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix)
{
    QFileDialog dlg(this, title, QString(), QtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(defaultSuffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

void MainWindow::openWebPage(const QUrl& url) { QDesktopServices::openUrl(url); }

// ===========================================================================
// Keyboard

bool MainWindow::FormKeyDown(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const QString text = event->text();
    const QChar ch = text.size() == 1 ? text.at(0) : QChar();

    // Character part. With Ctrl held, the character may be a control code:
    // look at the key too.
    const int key = event->key();
    if (ctrl && (ch == '+' || ch == '=' || key == Qt::Key_Plus || key == Qt::Key_Equal)) {
        view_->ZoomIn();
        return true;
    }
    if (ctrl && (ch == '-' || ch == '_' || key == Qt::Key_Minus || key == Qt::Key_Underscore)) {
        view_->ZoomOut();
        return true;
    }
    if (!ctrl && !(mods & Qt::AltModifier) && !ch.isNull()) {
        const QChar c = ch.toLower();
        if (c == 'c') {
            ShowCoffeeDialog();
            return true;
        }
        if (c == 'l') {
            RotateLeft();
            return true;
        }
        if (c == 'r') {
            RotateRight();
            return true;
        }
        if (c == 's') {
            ToggleSplitView();
            return true;
        }
    }

    // Key-code part.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (coffee_->isVisible()) {
            openWebPage(QUrl(kCoffeeUrl));
            coffee_->hide();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        SetCancel(true);
        if (coffee_->isVisible())
            coffee_->hide();
        if (menuPanel_->isVisible())
            menuPanel_->hide();
        return true;
    case Qt::Key_F1: OpenHelpPage(); return true;
    case Qt::Key_F2: OpenAboutPage(); return true;
    case Qt::Key_F10: ToggleMenu(); return true;
    case Qt::Key_F12: SwapSourceAndResult(); return true;
    default: break;
    }
    if (!ctrl)
        return false;
    switch (key) {
    case Qt::Key_0: view_->FullSizeAndCenter(); return true;
    case Qt::Key_C: CopyToClipboard(); return true;
    case Qt::Key_F: view_->CalculateBestFitAndCenter(); return true;
    case Qt::Key_L: ShowLanguageMessage(); return true;
    case Qt::Key_O: LoadImageFile(); return true;
    case Qt::Key_P: return true;  // printing arrives with its panel
    case Qt::Key_Q: QApplication::quit(); return true;
    case Qt::Key_R: return true;  // the resize panel arrives with its tool
    case Qt::Key_S: SaveImageFile(); return true;
    case Qt::Key_V: PasteFromClipboard(); return true;
    case Qt::Key_Z:
        if (shift)
            Redo();
        else
            Undo();
        return true;
    default: return false;
    }
}

// ===========================================================================
// Events

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != this || (!isActiveWindow() && QGuiApplication::platformName() != "offscreen"))
            break;
        // Text fields keep their typing.
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w))
            break;
        if (FormKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
        if (watched->objectName() == "ProgramBarRect" && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (windowHandle())
                windowHandle()->startSystemMove();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched->objectName() == "ProgramBarRect") {
            if (geometry() == screen()->availableGeometry())
                showNormal();
            else
                ownMaximize();
            return true;
        }
        break;
    case QEvent::Leave:
        if (watched == menuPanel_)
            menuPanel_->hide();
        break;
    case QEvent::Resize:
        if (watched == workspaceRect_) {
            layoutWorkspaceOverlays();
            if (resultImage_)
                view_->CalculateBestFitAndCenter();  // each resize returns to best fit
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ColorOf(ui::kWindowFill));
    p.drawRoundedRect(QRectF(rect()), ui::kCornerRadius, ui::kCornerRadius);
}

Qt::Edges MainWindow::edgesAt(QPoint pos) const
{
    constexpr int strip = 5;
    Qt::Edges edges;
    if (isMaximized() || (screen() && geometry() == screen()->availableGeometry()))
        return edges;
    if (pos.x() < strip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - strip)
        edges |= Qt::RightEdge;
    if (pos.y() < strip)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - strip)
        edges |= Qt::BottomEdge;
    return edges;
}

void MainWindow::mousePressEvent(QMouseEvent* e)
{
    const Qt::Edges edges = edgesAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return;
    }
    QWidget::mousePressEvent(e);
}

void MainWindow::mouseMoveEvent(QMouseEvent* e)
{
    const Qt::Edges edges = edgesAt(e->position().toPoint());
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    SetCancel(true);
    closing_ = true;
    QWidget::closeEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutWorkspaceOverlays();
}

void MainWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        view_->endPan();
    QWidget::changeEvent(e);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e)
{
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile() && IsAcceptedDropExtension(url.toLocalFile())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
            dropZone_->setHighlighted(true);
            return;
        }
    e->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e)
{
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent*) { dropZone_->setHighlighted(false); }

void MainWindow::dropEvent(QDropEvent* e)
{
    dropZone_->setHighlighted(false);
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    const QString first = FirstAcceptedDroppedFile(files);
    if (first.isEmpty())
        return;
    e->acceptProposedAction();
    LoadLargeImage(first);
}

} // namespace velumbra

/*
 * The right-hand panel where an effect is chosen, its five parameters are set on sliders, and the
 * effect is previewed or applied to the document's picture. Slider values live per effect in a
 * parameter table: they are read out when an effect is selected, reset or loaded, and written back
 * just before a preview runs. A slider move, the erase switch or a brush change schedules a
 * preview on a 500 ms timer. Panning or zooming the small pane cancels the running job and arms a
 * one-second debounce first. The panel is also the effect runner's host.
 */
#include "app/effect_panel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/picture_document.h"
#include "app/scaled_drawing.h"
#include "app/ui_style.h"
#include "app/widgets.h"
#include "app/workspace_view.h"
#include "document/parameter_files.h"
#include "effects/painting/brush_repository.h"
#include "engine/runner.h"

namespace velumbra {

namespace {
// Kept in the pipe form that QtFileFilter expects.
const char* const kParameterFilter = "Velumbra Parameters (*.vlb)|*.vlb|All Files (*.*)|*.*";
}

EffectPanel::EffectPanel(PictureDocument& document, Dialogs& dialogs, WorkspaceView* view, ProgressStrip* progress,
                         QWidget* parent)
    : QWidget(parent), doc_(document), dialogs_(dialogs), view_(view), progress_(progress)
{
    // The table is filled with defaults before any slider exists, because showSliderValues reads
    // its values from the table.
    InitializeParameters(params_);
    setObjectName("rightPanel");
    setFixedWidth(ui::kSidePanelWidth);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#rightPanel { background: #111827; border-radius: 15px; }");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName("parametersContent");
    content->setStyleSheet("#parametersContent { background: transparent; }");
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
    // A double-click resets every effect's parameters; hovering the heading brings up the load and
    // save icons.
    connect(paramsLabel_, &ClickLabel::doubleClicked, this, &EffectPanel::resetParameters);
    connect(paramsLabel_, &ClickLabel::hovered, this, &EffectPanel::showParamFileIcons);
    headRow->addWidget(paramsLabel_);
    headRow->addStretch();
    // Builds one hidden load or save icon. The index picks its slot in paramFileIcons_ and
    // paramIconFades_, which showParamFileIcons, hideParamFileIcons and cleanUp walk together.
    auto icon = [&](size_t index, const char* name, const QString& tip, auto slot) {
        auto* b = new QToolButton;
        b->setObjectName("toolbarButton");
        b->setIcon(ui::LineIcon(name));
        b->setIconSize(QSize(16, 16));
        b->setFixedSize(24, 24);
        b->setToolTip(tip);
        auto* fx = new QGraphicsOpacityEffect(b);
        // The icon starts fully transparent; showParamFileIcons sets its opacity to 1 before
        // showing it.
        fx->setOpacity(0.0);
        b->setGraphicsEffect(fx);
        // The heading keeps the icons' room while they are hidden, so the panel never jumps.
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
        b->hide();
        connect(b, &QToolButton::clicked, this, slot);
        headRow->addWidget(b);
        // One fade per icon, owned by it for the panel's life: 3 s delay, then 3 s fade.
        auto* fade = new QPropertyAnimation(fx, "opacity", b);
        fade->setStartValue(1.0);
        // Holding 1.0 at the halfway key keeps full opacity for the first 3 of the 6 seconds; the
        // opacity then falls linearly to 0.
        fade->setKeyValueAt(0.5, 1.0);
        fade->setEndValue(0.0);
        fade->setDuration(6000);
        // Hiding the button at the end of the fade stops a transparent icon from taking clicks.
        connect(fade, &QPropertyAnimation::finished, b, &QWidget::hide);
        paramFileIcons_[index] = b;
        paramIconFades_[index] = fade;
    };
    icon(0, "loadparams", "Load parameter file", [this] { loadParameterFile(); });
    icon(1, "saveparams", "Save parameter file", [this] { saveParameterFile(); });
    col->addLayout(headRow);
    col->addSpacing(6);

    // Slot i here holds parameter i + 1, since the table names its parameters 1 to 5.
    for (size_t i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout;
        paramLabels_[i] = new QLabel;
        paramLabels_[i]->setStyleSheet("color: #D1D5DB;");
        valueLabels_[i] = new QLabel("0");
        valueLabels_[i]->setStyleSheet("color: #93C5FD; font-weight: 600;");
        valueLabels_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(paramLabels_[i]);
        row->addStretch();
        row->addWidget(valueLabels_[i]);
        col->addLayout(row);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QString("parameterSlider%1").arg(i + 1));
        slider->setRange(0, 100);
        slider->setFixedHeight(20);
        slider->setFocusPolicy(Qt::NoFocus);
        sliders_[i] = slider;
        // valueChanged also fires on setValue, so the number follows loads and resets.
        // actionTriggered fires only on user actions, so those programmatic changes schedule no
        // preview.
        connect(slider, &QSlider::valueChanged, this, [this, i](int v) { valueLabels_[i]->setText(QString::number(v)); });
        // Moving a slider by hand schedules a preview.
        connect(slider, &QSlider::actionTriggered, this, [this](int) { schedulePreview(); });
        col->addWidget(slider);
        col->addSpacing(2);
    }

    col->addSpacing(6);
    applyButton_ = new QPushButton("Apply effect");
    applyButton_->setObjectName("panelButton");
    applyButton_->setCursor(Qt::PointingHandCursor);
    applyButton_->setFixedHeight(38);
    connect(applyButton_, &QPushButton::clicked, this, &EffectPanel::applyEffect);
    col->addWidget(applyButton_);

    auto* eraseRow = new QHBoxLayout;
    eraseLabel_ = new QLabel("Erase background");
    eraseLabel_->setStyleSheet("QLabel { color: #D1D5DB; } QLabel:disabled { color: #6B7280; }");
    eraseSwitch_ = new ToggleSwitch;
    eraseSwitch_->setChecked(true, false);
    connect(eraseSwitch_, &ToggleSwitch::toggled, this, [this](bool on) {
        eraseBackground_ = on;
        schedulePreview();  // the preview shows what the switch now does
    });
    eraseRow->addWidget(eraseLabel_);
    eraseRow->addStretch();
    eraseRow->addWidget(eraseSwitch_);
    col->addSpacing(4);
    col->addLayout(eraseRow);
    col->addSpacing(4);

    auto* update = new QPushButton("Update preview");
    update->setObjectName("secondaryButton");
    update->setCursor(Qt::PointingHandCursor);
    // Runs a preview at once instead of waiting for the timer.
    connect(update, &QPushButton::clicked, this, &EffectPanel::updatePreviewNow);
    col->addWidget(update);
    col->addSpacing(6);

    buildPreviewPane(col);

    // The brush box of the brush-sheet effects.
    brushBox_ = new QWidget;
    auto* bb = new QVBoxLayout(brushBox_);
    bb->setContentsMargins(0, 8, 0, 0);
    bb->setSpacing(6);
    auto* loadBrushes = new QPushButton("Load custom brushes");
    loadBrushes->setObjectName("secondaryButton");
    connect(loadBrushes, &QPushButton::clicked, this, &EffectPanel::loadCustomBrushes);
    auto* resetBrushes = new QPushButton("Reset brushes");
    resetBrushes->setObjectName("secondaryButton");
    connect(resetBrushes, &QPushButton::clicked, this, &EffectPanel::resetBrushes);
    bb->addWidget(loadBrushes);
    bb->addWidget(resetBrushes);
    col->addWidget(brushBox_);
    col->addStretch(1);

    // The preview timer repeats. runScheduledPreview stops it itself, or leaves it running so that
    // it fires again while a slider is held down.
    updatePreviewTimer_.setInterval(500);
    connect(&updatePreviewTimer_, &QTimer::timeout, this, &EffectPanel::runScheduledPreview);
    // restartPreviewAfterPan stops this timer and starts the preview timer. A new preview
    // therefore comes about 1.5 s after the debounce was last restarted.
    previewDebounceTimer_.setInterval(1000);
    connect(&previewDebounceTimer_, &QTimer::timeout, this, &EffectPanel::restartPreviewAfterPan);
    // A new or turned source picture: the pane shows its region at once and a fresh preview follows.
    connect(&doc_, &PictureDocument::picturesChanged, this, [this] {
        const Image source = doc_.source();
        // When the source is the same object as the one last shown, the signal came from another
        // change and the pane is left alone.
        if (source.sameObject(shownSource_))
            return;
        shownSource_ = source;
        if (source.isNull()) {
            previewPane_->setBitmap(QImage());
            return;
        }
        drawZoomedPreview();
        schedulePreview();
    });
    // Ticks every 2 s for the panel's life.
    cleanUpTimer_.setInterval(2000);
    connect(&cleanUpTimer_, &QTimer::timeout, this, &EffectPanel::cleanUp);
    cleanUpTimer_.start();
}

EffectPanel::~EffectPanel() = default;

void EffectPanel::buildPreviewPane(QVBoxLayout* col)
{
    previewPane_ = new PreviewPane;
    connect(previewPane_, &PreviewPane::pressed, this, &EffectPanel::pressPreview);
    connect(previewPane_, &PreviewPane::dragged, this, &EffectPanel::dragPreview);
    connect(previewPane_, &PreviewPane::released, this, &EffectPanel::releasePreview);
    connect(previewPane_, &PreviewPane::wheeled, this, &EffectPanel::wheelPreview);
    col->addWidget(previewPane_, 0, Qt::AlignHCenter);

    // Preview zoom panel over the bottom of the pane: transparent until hovered.
    auto* zoomPanel = new QWidget(previewPane_);
    zoomPanel->setGeometry(45, 162, 110, 30);
    zoomPanel->setStyleSheet("background: rgba(17,24,39,200); border-radius: 10px;");
    auto* zr = new QHBoxLayout(zoomPanel);
    zr->setContentsMargins(4, 0, 4, 0);
    zr->setSpacing(0);
    auto zoomButton = [&](const char* icon, void (EffectPanel::*slot)()) {
        auto* b = new QToolButton;
        b->setObjectName("toolbarButton");
        b->setIcon(ui::LineIcon(icon));
        b->setIconSize(QSize(16, 16));
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    auto* label = new ClickLabel("100%");
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: white; background: transparent; font-size: 11px;");
    connect(label, &ClickLabel::clicked, this, [this](Qt::MouseButton) { previewZoomReset(); });
    previewZoomLabel_ = label;
    zr->addWidget(zoomButton("zoomout", &EffectPanel::previewZoomOut));
    zr->addWidget(previewZoomLabel_, 1);
    zr->addWidget(zoomButton("zoomin", &EffectPanel::previewZoomIn));
    previewZoomOpacity_ = new QGraphicsOpacityEffect(zoomPanel);
    previewZoomOpacity_->setOpacity(0.0);
    zoomPanel->setGraphicsEffect(previewZoomOpacity_);
    connect(previewPane_, &PreviewPane::hoverChanged, this,
            [this](bool inside) { previewZoomOpacity_->setOpacity(inside ? 0.8 : 0.0); });
}

void EffectPanel::stopTimers()
{
    // Stops all three timers, so no scheduled preview, post-pan restart or clean-up fires
    // afterwards.
    for (QTimer* t : {&updatePreviewTimer_, &previewDebounceTimer_, &cleanUpTimer_})
        t->stop();
}

// --- Selection and parameters ------------------------------------------------------------

namespace {

//! The effect table's rows of one family in number order: the listed ones
//! first (as the family's list shows them), then any the list leaves out.
std::vector<const EffectInfo*> FamilyRows(int family)
{
    std::vector<const EffectInfo*> rows = EffectsOfFamily(family);
    for (const EffectInfo& e : EffectCatalogue())
        if (e.family() == family && !e.listItem)
            rows.push_back(&e);
    return rows;
}

} // namespace

int EffectPanel::effectNumberAt(int family, int row)
{
    const auto rows = FamilyRows(family);
    // A row outside the list gives -1, which selectEffect then refuses.
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)]->number : -1;
}

int EffectPanel::familyOf(int effectNumber)
{
    const EffectInfo* e = FindEffectInfo(effectNumber);
    // An unknown number falls into family 0.
    return e ? e->family() : 0;
}

int EffectPanel::rowOf(int effectNumber)
{
    const auto rows = FamilyRows(familyOf(effectNumber));
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->number == effectNumber)
            return int(i);
    return -1;
}

void EffectPanel::selectEffect(int family, int row)
{
    const int number = effectNumberAt(family, row);
    // Only families 1 to 4 are accepted. The number must have both a parameter entry and a table
    // row; otherwise the selection stays as it was.
    if (family < 1 || family > 4 || row < 0 || !ParamsEntry(params_, number) || !FindEffectInfo(number))
        return;
    selectedEffect_ = number;
    showSelectedEffect();
}

void EffectPanel::showSelectedEffect()
{
    // setValue does not trigger actionTriggered, so the only preview this causes is the one
    // scheduled at the end.
    showSliderValues();
    if (const EffectParameters* e = ParamsEntry(params_, selectedEffect_))
        for (int i = 1; i <= 5; ++i)
            paramLabels_[size_t(i - 1)]->setText(e->name(i));
    // Family and row are derived again from the number before they are sent to listeners.
    Q_EMIT effectSelected(familyOf(selectedEffect_), rowOf(selectedEffect_));
    updateEffectDependentControls();
    schedulePreview();
}

void EffectPanel::showSliderValues()
{
    if (const EffectParameters* e = ParamsEntry(params_, selectedEffect_))
        for (int i = 1; i <= 5; ++i)
            sliders_[size_t(i - 1)]->setValue(e->value(i));
}

void EffectPanel::storeSliderValues()
{
    // Called just before a preview runs, so the table holds the values the last preview used.
    if (EffectParameters* e = ParamsEntry(params_, selectedEffect_))
        for (int i = 1; i <= 5; ++i)
            e->setValue(i, sliders_[size_t(i - 1)]->value());
}

std::array<int, 5> EffectPanel::sliderValues() const
{
    // Index 0 holds parameter 1.
    std::array<int, 5> v{};
    for (size_t i = 0; i < 5; ++i)
        v[i] = sliders_[i]->value();
    return v;
}

void EffectPanel::updateEffectDependentControls()
{
    const int n = selectedEffect_;
    // The brush box shows only for effects that accept custom brushes. Where the erase switch does
    // not apply, it and its label are disabled, and the label's style sheet greys it.
    brushBox_->setVisible(AcceptsCustomBrushes(n));
    const bool erase = HonoursEraseBackground(n);
    eraseSwitch_->setEnabled(erase);
    eraseLabel_->setEnabled(erase);
}

void EffectPanel::resetParameters()
{
    // Every effect's entry goes back to its default, and the sliders follow. No preview is
    // scheduled here.
    InitializeParameters(params_);
    showSliderValues();
}

void EffectPanel::loadParameterFile()
{
    // The icons are hidden at once rather than left to fade behind the dialog.
    hideParamFileIcons();
    const QString file = dialogs_.chooseOpenFile("Load Parameters", kParameterFilter);
    if (file.isEmpty())
        return;
    // An empty string means the file was read; anything else is a message for the user.
    const QString problem = LoadParameters(file, params_);
    if (!problem.isEmpty()) {
        dialogs_.presentMessage(problem);
        return;
    }
    showSliderValues();  // the captions change with the next selection
}

void EffectPanel::saveParameterFile()
{
    hideParamFileIcons();
    const QString file = dialogs_.chooseSaveFile("Save Parameters", kParameterFilter, "vlb");
    if (file.isEmpty())
        return;
    const QString problem = SaveParameters(file, params_);
    // The user gets a message whether the save worked or not.
    dialogs_.presentMessage(problem.isEmpty() ? QStringLiteral("Parameters saved successfully!") : problem);
}

void EffectPanel::loadCustomBrushes()
{
    const QStringList files = dialogs_.chooseOpenFiles(
        "Select brush files", "PNG and ZIP Files|*.png;*.zip|PNG Images|*.png|ZIP Archives|*.zip|All Files|*.*");
    if (files.isEmpty())
        return;
    const QString problem = LoadCustomBrushes(files);
    if (!problem.isEmpty()) {
        dialogs_.presentMessage(problem);
        return;
    }
    // A preview is rescheduled only when brushes were actually loaded.
    schedulePreview();
}

void EffectPanel::resetBrushes()
{
    ResetCustomBrushes();
    schedulePreview();
}

void EffectPanel::showParamFileIcons()
{
    // Any fade in progress is stopped and full opacity restored, so hovering during a fade brings
    // the icons back whole.
    for (size_t i = 0; i < paramFileIcons_.size(); ++i) {
        paramIconFades_[i]->stop();
        static_cast<QGraphicsOpacityEffect*>(paramFileIcons_[i]->graphicsEffect())->setOpacity(1.0);
        paramFileIcons_[i]->show();
    }
    // Restarts cleanUp's countdown. The fade begins on the second clean-up tick, between 2 and 4 s
    // after the last hover.
    paramIconTicks_ = 0;
}

void EffectPanel::hideParamFileIcons()
{
    for (size_t i = 0; i < paramFileIcons_.size(); ++i) {
        paramIconFades_[i]->stop();
        paramFileIcons_[i]->hide();
    }
}

// --- Running -------------------------------------------------------------------------------

void EffectPanel::runEffect(bool preview)
{
    // Runs with the sliders as they are now. Only the preview paths store them in the table first.
    const std::array<int, 5> v = sliderValues();
    ProcessEffect(selectedEffect_, v, preview);
}

void EffectPanel::applyEffect() { runEffect(false); }

void EffectPanel::updatePreviewNow()
{
    // A manual preview needs a picture and a selected effect. The pending timer is stopped so the
    // same preview does not run twice.
    if (doc_.source().isNull() || selectedEffect_ < 0)
        return;
    updatePreviewTimer_.stop();
    storeSliderValues();
    runEffect(true);
}

void EffectPanel::schedulePreview() { restart(updatePreviewTimer_); }

void EffectPanel::runScheduledPreview()
{
    // While the manual brush panel is open, scheduled previews are dropped altogether rather than
    // deferred.
    if (doc_.source().isNull() || IsManualBrushPanelOpen()) {
        updatePreviewTimer_.stop();
        return;
    }
    for (QSlider* s : sliders_)
        if (s->isSliderDown())
            return;  // fires again when the slider is let go
    updatePreviewTimer_.stop();
    storeSliderValues();
    if (selectedEffect_ >= 0)
        runEffect(true);
}

void EffectPanel::restartPreviewAfterPan()
{
    previewDebounceTimer_.stop();
    // No preview follows a pan while the brush panel is open, the document is empty or no effect
    // is selected.
    if (IsManualBrushPanelOpen() || doc_.isEmpty() || selectedEffect_ == -1)
        return;
    // The running job is marked stale and cancelled, and the new preview follows 500 ms later.
    BumpPreviewGeneration();
    SetCancel(true);
    updatePreviewTimer_.start();
}

void EffectPanel::cleanUp()
{
    // The progress bar is hidden only when no effect is running and the brush panel is closed.
    if (CurrentEffectNumber() == -1 && !IsManualBrushPanelOpen() && progress_->isVisible())
        HideProgressBar();
    // The parameter-file icons fade out two ticks after the pointer left the heading.
    if (paramIconTicks_ >= 0 && ++paramIconTicks_ >= 2) {
        // -1 marks the countdown as idle, so the fades start once per hover.
        paramIconTicks_ = -1;
        for (QPropertyAnimation* fade : paramIconFades_)
            fade->start();
    }
}

// --- Preview region ------------------------------------------------------------------------

void EffectPanel::resetPreviewRegion(int inset)
{
    const Image img = doc_.result();
    // Centres the region on the result, less the inset. For example, a 4000-wide picture with
    // inset 100 gives x = 1900. The zoom goes back to 100%.
    previewStartX_ = img.width() / 2 - inset;
    previewStartY_ = img.height() / 2 - inset;
    previewZoom_ = 1.0;
    previewZoomLabel_->setText("100%");
}

void EffectPanel::drawZoomedPreview()
{
    const Image result = doc_.result();
    if (result.isNull())
        return;
    const double pw = previewPane_->width(), ph = previewPane_->height();
    const double z = previewZoom_;
    const int W = result.width(), H = result.height();
    // The area of the picture the pane covers: a 200-px pane at 2× shows 100 picture pixels.
    const double cw = pw / z, ch = ph / z;
    previewStartX_ = std::max(previewStartX_, 0);
    previewStartY_ = std::max(previewStartY_, 0);
    // Negative starts become 0, starts past the edge are pulled back by a pane's worth, and any
    // overhang at the right or bottom is removed. For example, with W 1000, cw 200 and start 900,
    // 900 + 200 > 1000 gives 800. A picture smaller than the pane ends at 0.
    if (previewStartX_ >= W)
        previewStartX_ = std::max(0, W - Round(cw));
    if (previewStartY_ >= H)
        previewStartY_ = std::max(0, H - Round(ch));
    if (previewStartX_ + cw > W)
        previewStartX_ = std::max(0, Round(W - cw));
    if (previewStartY_ + ch > H)
        previewStartY_ = std::max(0, Round(H - ch));
    QImage bmp(Round(pw), Round(ph), QImage::Format_ARGB32_Premultiplied);
    // White shows under transparency, and under any part the picture leaves uncovered.
    bmp.fill(Qt::white);
    const Image source = doc_.source();
    // The unprocessed source is drawn when there is one, otherwise the result. The clamping above
    // used the result's size.
    const Image& src = source ? source : result;
    // The intersection keeps the rectangle inside the drawn picture in case its size differs from
    // the result's.
    const QRectF srcRect = QRectF(previewStartX_, previewStartY_, cw, ch) & QRectF(src.rect());
    // The destination is scaled from the clipped rectangle, so a clipped region leaves white at
    // the right or bottom.
    DrawScaledImage(bmp, src, srcRect, QRectF(0, 0, srcRect.width() * z, srcRect.height() * z), true);
    previewPane_->setBitmap(bmp);
}

void EffectPanel::pressPreview(QPointF pos)
{
    // A press cancels the running job and any scheduled preview, so nothing overwrites the pane
    // during the drag.
    SetCancel(true);
    updatePreviewTimer_.stop();
    previewLastPos_ = pos;
}

void EffectPanel::dragPreview(QPointF pos)
{
    const Image result = doc_.result();
    if (result.isNull())
        return;
    const double z = previewZoom_;
    const double cw = previewPane_->width() / z, ch = previewPane_->height() / z;
    // Pointer movement is divided by the zoom: a 30 px drag at 2× moves the region 15 picture
    // pixels the other way.
    const double dx = (pos.x() - previewLastPos_.x()) / z, dy = (pos.y() - previewLastPos_.y()) / z;
    previewStartX_ = Round(std::clamp(previewStartX_ - dx, 0.0, std::max(0.0, result.width() - cw)));
    previewStartY_ = Round(std::clamp(previewStartY_ - dy, 0.0, std::max(0.0, result.height() - ch)));
    previewLastPos_ = pos;
    drawZoomedPreview();
    const quint32 now = TickCount();
    // The job is cancelled and the debounce restarted at most once per 201 ms of dragging. The
    // unsigned difference stays right when the tick count wraps.
    if (quint32(now - lastPanTime_) >= 201) {
        lastPanTime_ = now;
        SetCancel(true);
        restart(previewDebounceTimer_);
    }
}

void EffectPanel::releasePreview()
{
    // After a recent pan, the debounce timer brings the preview. Otherwise the preview timer
    // restarts what the press stopped.
    if (!previewDebounceTimer_.isActive())
        updatePreviewTimer_.start();
}

void EffectPanel::setPreviewZoom(double zoom)
{
    previewZoom_ = zoom;
    drawZoomedPreview();
    // The pane is redrawn at the new zoom at once; the full preview waits for the debounce.
    restart(previewDebounceTimer_);
    // The label is rounded to whole percent: a zoom of 1.44 shows "144%".
    previewZoomLabel_->setText(QString::number(Round(previewZoom_ * 100)) + "%");
}

void EffectPanel::wheelPreview(int delta)
{
    if (doc_.isEmpty())
        return;
    float z = float(previewZoom_);
    // The zoom-out factor is 1/1.1, so one step in and one step out come back near the start. The
    // result is clamped to 0.25 to 5.
    z = delta > 0 ? z * 1.1f : z * 0.9090909f;
    setPreviewZoom(std::clamp(double(z), 0.25, 5.0));
}

// The buttons step by 1.2: 100% becomes 120%, then 144%, capped at 500%.
void EffectPanel::previewZoomIn() { setPreviewZoom(std::min(previewZoom_ * 1.2, 5.0)); }
void EffectPanel::previewZoomOut() { setPreviewZoom(std::max(previewZoom_ / 1.2, 0.25)); }
void EffectPanel::previewZoomReset() { setPreviewZoom(1.0); }

// --- EffectHost ----------------------------------------------------------------------------

Image EffectPanel::sourceImage() { return doc_.source(); }
Image EffectPanel::displayImage() { return doc_.result(); }
void EffectPanel::setDisplayImage(const Image& image)
{
    // The old size decides whether the workspace must refit.
    const QSize before = doc_.result().size();
    doc_.setResult(image);
    // A picture of another size (the brushstrokes frame's) is shown whole.
    if (image && image.size() != before) {
        // Drops the view's cache, refits the picture and moves the divider for the new size.
        view_->invalidateCache();
        view_->CalculateBestFitAndCenter();
        view_->UpdateDivider();
    }
}

// Keeps the current result and replaces only the source.
void EffectPanel::setSourceImage(const Image& image) { doc_.setPictures(doc_.result(), image); }
void EffectPanel::recordHistory(const Image& display, const Image& source) { doc_.record(display, source); }
void EffectPanel::redrawWorkspace() { view_->update(); }
void EffectPanel::showMessage(const QString& text) { dialogs_.presentMessage(text); }
void EffectPanel::setProgressBar(int value) { progress_->UpdateProgressBar(value); }

PreviewState EffectPanel::previewState()
{
    // Gives the runner the zoom, pane size and region start that the pane uses.
    PreviewState s;
    s.zoomFactor = previewZoom_;
    s.paneSize = previewPane_->size();
    s.startX = previewStartX_;
    s.startY = previewStartY_;
    return s;
}

void EffectPanel::setPreviewStart(int x, int y)
{
    previewStartX_ = x;
    previewStartY_ = y;
}

void EffectPanel::publishPreview(const Image& result, int displayW, int displayH)
{
    // At least 1 × 1, so zero sizes still make a valid bitmap. The whole result is scaled into the
    // top-left displayW × displayH over white.
    QImage bmp(std::max(1, displayW), std::max(1, displayH), QImage::Format_ARGB32_Premultiplied);
    bmp.fill(Qt::white);
    DrawScaledImage(bmp, result, QRectF(result.rect()), QRectF(0, 0, displayW, displayH), true);
    previewPane_->setBitmap(bmp);
    Q_EMIT previewPublished();
}

void EffectPanel::showPreviewSnapshot(const Image& snapshot)
{
    QImage bmp(snapshot.size(), QImage::Format_ARGB32_Premultiplied);
    bmp.fill(Qt::white);
    // The snapshot is drawn unscaled over white; the temporary painter ends before the bitmap is
    // handed over.
    QPainter(&bmp).drawImage(0, 0, snapshot.qimage());
    previewPane_->setBitmap(bmp);
}

void EffectPanel::effectJobEnded(int effectNumber, bool preview, JobOutcome outcome)
{
    // The outcome is passed on as an int.
    Q_EMIT jobEnded(effectNumber, preview, int(outcome));
}

} // namespace velumbra

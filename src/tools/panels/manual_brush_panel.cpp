/*
 * Implements the manual brush: a floating, draggable control box over the workspace that records
 * strokes into a BrushMask and hands each finished stroke to ApplyBrushStrokeAsync. The host
 * forwards workspace mouse events here: a press begins the stroke, moves extend it, and a release
 * commits and applies it. Meanwhile paintWorkspaceOverlay draws the live stroke and a ring at the
 * pointer. The flag applying_ marks the one stroke in flight; while it is set, new strokes are
 * refused and canvas resets are skipped, until strokeApplied clears it and starts a fresh mask.
 * Slider values and the box position live in a file-level record, so the next panel starts from
 * them.
 */
#include "tools/panels/manual_brush_panel.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "engine/catalogue.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

// Used by setFixedSize and by showEvent's default position, so changing it moves the first
// placement too.
constexpr QSize kControlsSize(460, 190);

//! The brush settings and the box's place, kept from one opening to the next.
struct RememberedBrush {
    // Starting values for the sliders: size on 0..500, softness and opacity on 0..100 as
    // percentages.
    int size = 100;
    int softness = 50;
    int opacity = 100;
    QPoint position;  //!< (0, 0): not placed yet
};
// One record shared by every panel in the process. It is written by rememberSettings when a panel
// is destroyed, and also right after each drag of the box.
RememberedBrush gRemembered;

//! The magenta the stroke being drawn shows in.
constexpr QRgb kLiveStrokeColor = 0xC0FF00FF;

} // namespace

// The constructor takes over the workspace's mouse tracking and cursor and marks the brush as
// open; the destructor undoes all three.
ManualBrushPanel::ManualBrushPanel(ToolHost& host, QWidget* parent)
    : ToolPanel(host, parent), workspace_(host.workspace())
{
    setObjectName(QStringLiteral("manualBrushControls"));
    setFixedSize(kControlsSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SizeAllCursor);  // the box's background drags it
    // Kept at 0.8 while the pointer is elsewhere and raised to 1.0 by enterEvent.
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(0.8);
    setGraphicsEffect(fade_);
    setStyleSheet(QStringLiteral(
        "QLabel { color: #E5E7EB; }"
        "QPushButton { background: #111827; color: white; border: none; border-radius: 8px; padding: 6px 22px; }"
        "QPushButton:hover { background: #1F2937; }"));

    // Sliders start from the remembered values, so the value labels made in addRow show them at
    // once.
    auto makeSlider = [this](int maximum, int value) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setRange(0, maximum);
        s->setValue(value);
        s->setCursor(Qt::PointingHandCursor);
        return s;
    };
    size_ = makeSlider(500, gRemembered.size);
    softness_ = makeSlider(100, gRemembered.softness);
    opacity_ = makeSlider(100, gRemembered.opacity);
    size_->setObjectName(QStringLiteral("sizeSlider"));
    softness_->setObjectName(QStringLiteral("softnessSlider"));
    opacity_->setObjectName(QStringLiteral("opacitySlider"));
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    closeButton_->setCursor(Qt::PointingHandCursor);
    // Closing from the button's own click: the host deletes the panel later.
    connect(closeButton_, &QPushButton::clicked, this, &ManualBrushPanel::closeRequested);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    // Each row's value label follows its slider. Every slider change also rebuilds the brush
    // stamp, which repaints the workspace so the ring resizes immediately.
    auto addRow = [&](int row, const QString& label, QSlider* slider, QLabel*& value) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(slider, row, 1);
        value = new QLabel(QString::number(slider->value()), this);
        value->setMinimumWidth(32);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 2);
        connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setNum(v); });
        connect(slider, &QSlider::valueChanged, this, &ManualBrushPanel::rebuildStamp);
    };
    addRow(0, QStringLiteral("Size"), size_, sizeValue_);
    addRow(1, QStringLiteral("Softness"), softness_, softnessValue_);
    addRow(2, QStringLiteral("Opacity"), opacity_, opacityValue_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    // With no parent given, the box becomes a child of the workspace, so its pos() is already in
    // workspace coordinates.
    if (!parent && workspace_)
        setParent(workspace_);
    if (workspace_) {
        // The previous tracking state is saved so the destructor restores it rather than switching
        // tracking off.
        workspaceTracked_ = workspace_->hasMouseTracking();
        workspace_->setMouseTracking(true);  // the cursor ring follows the pointer
        workspace_->setCursor(Qt::CrossCursor);
    }
    SetManualBrushPanelOpen(true);
    // mask_ is created here, and the workspace handlers use it without a null check, so it must
    // exist before any event arrives.
    resetCanvas();
}

ManualBrushPanel::~ManualBrushPanel()
{
    // Closing while a stroke is applied: the effect stops and its result is
    // dropped (its completion finds no panel).
    if (applying_)
        SetCancel(true);
    // Saving happens on every close path, including Esc and the Close button, since all of them
    // end in destruction.
    rememberSettings();
    SetManualBrushPanelOpen(false);
    // The progress bar stays if another effect is still running.
    if (!IsEffectRunning())
        HideProgressBar();
    if (workspace_) {
        workspace_->setMouseTracking(workspaceTracked_);
        workspace_->unsetCursor();
        workspace_->update();
    }
}

void ManualBrushPanel::rememberSettings()
{
    gRemembered.size = size_->value();
    gRemembered.softness = softness_->value();
    gRemembered.opacity = opacity_->value();
    gRemembered.position = place_;
}

// Maps through global coordinates, so the result is right whatever widget the box is parented to.
// Without a workspace or parent, the raw pos() is returned.
QPoint ManualBrushPanel::controlsPosition() const
{
    if (!workspace_ || !parentWidget())
        return pos();
    return workspace_->mapFromGlobal(parentWidget()->mapToGlobal(pos()));
}

// place_ keeps the requested, unclamped spot, so a parent that is briefly too small does not lose
// it. std::max keeps clamp's upper bound at least 0: with a 400-px-wide parent and the 460-px box,
// room is -60, so x is pinned to 0.
void ManualBrushPanel::placeControls(QPoint workspacePos)
{
    if (!workspace_ || !parentWidget())
        return;
    place_ = workspacePos;
    QPoint at = parentWidget()->mapFromGlobal(workspace_->mapToGlobal(workspacePos));
    const QSize room = parentWidget()->size() - size();
    at.setX(std::clamp(at.x(), 0, std::max(0, room.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, room.height())));
    move(at);
    // Keeps the box above the other children of its parent.
    raise();
}

void ManualBrushPanel::showEvent(QShowEvent* event)
{
    ToolPanel::showEvent(event);
    if (!workspace_)
        return;
    // Any remembered point with neither coordinate above 0 counts as unplaced. Example default: a
    // workspace 800 high gives (20, 800 - 190 - 20) = (20, 590), near the bottom-left corner.
    const QPoint remembered = gRemembered.position;
    placeControls(remembered.x() > 0 || remembered.y() > 0
                      ? remembered
                      : QPoint(20, workspace_->height() - kControlsSize.height() - 20));
}

void ManualBrushPanel::resetCanvas()
{
    // The mask is as large as the workspace view in pixels; without a workspace it falls back to 1
    // × 1.
    const QSize canvas = workspace_ ? workspace_->size() : QSize(1, 1);
    // Softness percent becomes a fraction: 50 gives 0.5.
    mask_ = std::make_unique<BrushMask>(canvas, size_->value(), softness_->value() / 100.0);
}

void ManualBrushPanel::rebuildStamp()
{
    if (mask_)
        mask_->setBrush(size_->value(), softness_->value() / 100.0);
    host().updateWorkspace();
}

bool ManualBrushPanel::workspaceMousePress(QMouseEvent* event)
{
    // Presses from other buttons return false so the host can still act on them.
    if (event->button() != Qt::LeftButton)
        return false;  // the right button still shows the source picture
    // While a stroke is applied, presses are consumed so nothing else reacts to them, but no
    // stroke starts.
    if (applying_)
        return true;
    // Without a result picture, the press is consumed and nothing is drawn.
    if (host().resultImage().isNull())
        return true;
    if (host().isEffectRunning()) {
        host().showMessage(
            QStringLiteral("Please wait for \"%1\" to finish processing.").arg(GetEffectName(CurrentEffectNumber())));
        return true;
    }
    if (host().selectedEffect() < 0) {
        host().showMessage(tr("Select an effect to paint with."));
        return true;
    }
    // The press position seeds both the stroke and the ring.
    mouse_ = event->position();
    mask_->beginStroke(mouse_);
    host().updateWorkspace();
    return true;
}

// Every move repaints for the ring. It returns true only while drawing, so plain hovering stays
// available to the host.
bool ManualBrushPanel::workspaceMouseMove(QMouseEvent* event)
{
    mouse_ = event->position();
    mouseInCanvas_ = true;
    if (mask_->isDrawing())
        mask_->strokeTo(mouse_);
    host().updateWorkspace();
    return mask_->isDrawing();
}

bool ManualBrushPanel::workspaceMouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // A release with no stroke under way, such as after a refused press, is still consumed.
    if (!mask_->isDrawing() || applying_)
        return true;
    // The release point is added before committing, so the stroke ends exactly where the button
    // came up.
    mask_->strokeTo(event->position());
    mask_->commitStroke();
    host().updateWorkspace();
    applyStroke();
    return true;
}

// Leaving the canvas hides the ring.
void ManualBrushPanel::workspaceLeave()
{
    mouseInCanvas_ = false;
    // A stroke that leaves the canvas is kept and applied with the next one.
    if (mask_->isDrawing())
        mask_->commitStroke();
    host().updateWorkspace();
}

void ManualBrushPanel::applyStroke()
{
    const Image mask = mask_->frozenMask();
    // An empty result closes the panel instead of running the effect.
    if (mask.isNull() || mask_->frozenBounds().isEmpty()) {
        // Nothing visible was painted (a brush of size 0).
        Q_EMIT closeRequested();
        return;
    }
    // The stroke carries the view's horizontal scale and its translation along with the view-space
    // mask.
    const QTransform view = host().imageToView();
    BrushStroke stroke;
    stroke.source = host().sourceImage();
    stroke.base = host().resultImage();
    stroke.mask = mask;
    stroke.zoom = view.m11();
    stroke.pan = QPointF(view.dx(), view.dy());
    // Opacity percent becomes a fraction: 80 gives 0.8.
    stroke.opacity = opacity_->value() / 100.0;
    stroke.effectNumber = host().selectedEffect();
    stroke.parameters = host().effectParameters();
    stroke.eraseBackground = host().eraseBackground();
    // BrushWorkRect returns an empty rectangle when the stroke's bounds, mapped through zoom and
    // pan, miss the source picture.
    if (stroke.source.isNull() || stroke.base.isNull() ||
        BrushWorkRect(mask_->frozenBounds(), stroke.zoom, stroke.pan, stroke.source.size()).isEmpty()) {
        // Wholly outside the picture: dropped, and painting goes on.
        mask_->reset();
        host().updateWorkspace();
        Q_EMIT strokeFinished(int(BrushResult::Status::Discarded));
        return;
    }
    // Set before the async start so input arriving meanwhile is refused. SetCancel(false) clears a
    // cancel left over from an earlier stroke.
    applying_ = true;
    SetCancel(false);
    ApplyBrushStrokeAsync(std::move(stroke), this, [this](const BrushResult& r) { strokeApplied(r); });
}

// Completion of the stroke sent by applyStroke; applying_ is cleared first so later input is
// accepted again.
void ManualBrushPanel::strokeApplied(const BrushResult& result)
{
    applying_ = false;
    if (!IsEffectRunning())
        HideProgressBar();
    BrushResult::Status status = result.status;
    // A stroke that finishes as Applied after Esc asked for cancel is treated as Cancelled and is
    // not committed.
    if (status == BrushResult::Status::Applied && CancelRequested())
        status = BrushResult::Status::Cancelled;
    switch (status) {
    case BrushResult::Status::Applied:
        host().commitImages(result.image);
        break;
    case BrushResult::Status::Discarded:
    case BrushResult::Status::Cancelled:
        break;
    // On failure the message is shown and the panel closes, without resetting the canvas.
    case BrushResult::Status::Failed:
        host().showMessage(tr("The brush could not apply the effect: %1").arg(result.error));
        Q_EMIT strokeFinished(int(status));
        Q_EMIT closeRequested();
        return;
    }
    // The next stroke starts on a clear canvas matching the view as it is now.
    resetCanvas();
    host().updateWorkspace();
    Q_EMIT strokeFinished(int(status));
}

bool ManualBrushPanel::toolKeyPress(QKeyEvent* event)
{
    // Only Esc is handled; other keys return false for the host.
    if (event->key() != Qt::Key_Escape)
        return false;
    if (applying_)
        SetCancel(true);  // stops the stroke being applied; the panel stays
    else
        Q_EMIT closeRequested();
    return true;
}

void ManualBrushPanel::workspaceViewChanged()
{
    // The mask lives in view coordinates: a new zoom, pan or workspace size
    // starts a fresh canvas (unless a stroke is under way).
    if (!applying_ && !mask_->isDrawing())
        resetCanvas();
    // The window may have moved the box while laying itself out: put it back.
    if (isVisible())
        placeControls(place_);
}

// Drawn in view coordinates, the same space as the mask, so the image goes at (0, 0).
void ManualBrushPanel::paintWorkspaceOverlay(QPainter& p)
{
    p.save();
    if (mask_->isDrawing()) {
        // The stroke so far, in translucent magenta in the shape of the dabs.
        QImage tinted = mask_->liveStroke().qimage().copy();
        QPainter t(&tinted);
        // SourceIn keeps each dab's alpha and replaces only its colour, so soft edges stay soft in
        // the tint.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), QColor::fromRgba(kLiveStrokeColor));
        t.end();
        p.drawImage(QPoint(0, 0), tinted);
    }
    // The ring is hidden while the box is dragged or the pointer is over it, since enterEvent
    // clears mouseInCanvas_.
    if (mouseInCanvas_ && !dragging_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        // The ring's radius is half the brush size: size 100 gives a 50-px white ring, with a dark
        // ring 1.5 px outside it so it shows on light and dark pictures.
        const double r = size_->value() / 2.0;
        p.setPen(QPen(Qt::white, 1.5));
        p.drawEllipse(mouse_, r, r);
        p.setPen(QPen(QColor::fromRgba(0xCC000000), 1.0));
        p.drawEllipse(mouse_, r + 1.5, r + 1.5);
    }
    p.restore();
}

// --- The control box -----------------------------------------------------------

void ManualBrushPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Drag offsets are taken in global coordinates, because the box itself moves under the
    // pointer.
    dragging_ = true;
    dragStartPos_ = pos();
    dragStartMouse_ = event->globalPosition().toPoint();
    fade_->setOpacity(0.8);
}

void ManualBrushPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !parentWidget())
        return;
    // Example: a box at (100, 50) whose press was at global (600, 400), with the pointer now at
    // (640, 380), moves to (140, 30) before clamping.
    QPoint at = dragStartPos_ + (event->globalPosition().toPoint() - dragStartMouse_);
    const QSize room = parentWidget()->size() - size();
    at.setX(std::clamp(at.x(), 0, std::max(0, room.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, room.height())));
    move(at);
}

void ManualBrushPanel::mouseReleaseEvent(QMouseEvent*)
{
    if (!dragging_)
        return;
    dragging_ = false;
    // The new place is remembered at once, not only when the panel closes.
    place_ = controlsPosition();
    gRemembered.position = place_;
}

void ManualBrushPanel::enterEvent(QEnterEvent*)
{
    fade_->setOpacity(1.0);
    // A pointer over the box no longer counts as on the canvas, so the ring disappears.
    mouseInCanvas_ = false;
    host().updateWorkspace();
}

void ManualBrushPanel::leaveEvent(QEvent*) { fade_->setOpacity(0.8); }

// With a translucent background, this rounded fill is the box's whole visible shape.
void ManualBrushPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF314158));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
}

} // namespace velumbra

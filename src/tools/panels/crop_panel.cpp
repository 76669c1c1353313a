/*
 * Runs the crop tool: a selection rectangle kept in workspace coordinates that the user reshapes
 * by its handles, and a small translucent bar with cancel and confirm buttons that follows the
 * selection. The constructor fits the whole picture into view, starts the selection from it and
 * turns on the workspace's mouse tracking so hovering can change the cursor; the destructor
 * restores tracking and cursor. The host forwards workspace mouse events: a press records a
 * handle, and each move rebuilds the selection from the rectangle held at press time. Confirming
 * turns the selection into a picture rectangle through the host's image-to-view transform and
 * commits both cropped pictures together.
 */
#include "tools/panels/crop_panel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "engine/catalogue.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

// The bar's fixed size; the button positions are derived from its width, and placeBar passes it to
// CropBarPosition to place the bar relative to the selection.
constexpr QSize kBarSize(100, 36);
// Radius, in view pixels, of the round handle drawn at each corner of the selection.
constexpr int kCornerHandle = 5;

//! A round icon button that draws a cross or a tick.
class CropBarButton : public QToolButton {
public:
    // tick picks the glyph and its pen colour; the 28 × 28 size matches the offsets the
    // constructor uses to place both buttons inside the 100-pixel bar.
    CropBarButton(bool tick, QWidget* parent) : QToolButton(parent), tick_(tick)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A highlight disc appears only under the mouse, and it is stronger while the button is
        // held down.
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, isDown() ? 70 : 40));
            p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        }
        p.setPen(QPen(tick_ ? QColor(0x4A, 0xDE, 0x80) : QColor(0xF8, 0x71, 0x71), 2.5, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
        // The glyph is drawn in a square inset 8 pixels on each side, which is 12 × 12 for the
        // 28-pixel button.
        const QRectF r = QRectF(rect()).adjusted(8, 8, -8, -8);
        if (tick_) {
            QPainterPath path;
            // The tick runs from the middle of the left edge down to 40 % of the width at the
            // bottom, then up to the top right corner.
            path.moveTo(r.left(), r.center().y());
            path.lineTo(r.left() + r.width() * 0.4, r.bottom() - 1);
            path.lineTo(r.right(), r.top() + 1);
            p.drawPath(path);
        } else {
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        }
    }

private:
    bool tick_;
};

// Names the running effect so the user can tell which job is blocking the crop.
QString BusyMessage()
{
    return QStringLiteral("Please wait for \"%1\" to finish processing.").arg(GetEffectName(CurrentEffectNumber()));
}

} // namespace

CropPanel::CropPanel(ToolHost& host, QWidget* parent) : ToolPanel(host, parent), workspace_(host.workspace())
{
    setObjectName(QStringLiteral("cropBar"));
    setFixedSize(kBarSize);
    setAttribute(Qt::WA_TranslucentBackground);
    cancelButton_ = new CropBarButton(false, this);
    cancelButton_->setToolTip(tr("Cancel the crop"));
    cancelButton_->move(14, 4);
    confirmButton_ = new CropBarButton(true, this);
    confirmButton_->setToolTip(tr("Crop to the selection"));
    confirmButton_->move(kBarSize.width() - 14 - 28, 4);
    connect(cancelButton_, &QToolButton::clicked, this, &CropPanel::cancelCrop);
    connect(confirmButton_, &QToolButton::clicked, this, &CropPanel::confirmCrop);

    // Without a parent the bar becomes a child of the workspace; placeBar does nothing without a
    // parent widget.
    if (!parent && workspace_)
        setParent(workspace_);
    if (workspace_) {
        // Keeps the workspace's own tracking setting so that the destructor can put it back.
        workspaceTracked_ = workspace_->hasMouseTracking();
        workspace_->setMouseTracking(true);  // the cursor follows the handles
    }

    // Start on the whole picture, one view pixel inside it.
    host.showWholePicture();
    // This is read after showWholePicture, so the transform below describes the fitted view.
    const Image picture = host.resultImage();
    if (!picture.isNull()) {
        const QTransform t = host.imageToView();
        // Only the x scale and the translation are taken from the transform.
        QRectF initial = InitialCropSelection(picture.size(), t.m11(), QPointF(t.dx(), t.dy()));
        // Clipped to the workspace widget so that no handle starts outside it.
        if (workspace_)
            initial = initial.intersected(QRectF(workspace_->rect()));
        // With no picture the selection stays empty, and the overlay then draws nothing.
        selection_ = initial;
    }
    placeBar();
    host.updateWorkspace();
}

CropPanel::~CropPanel()
{
    if (workspace_) {
        workspace_->setMouseTracking(workspaceTracked_);
        workspace_->unsetCursor();
        workspace_->update();
    }
}

void CropPanel::setSelection(const QRectF& selection)
{
    // Taken as given, without normalising or clipping, and then the bar is moved to follow it.
    selection_ = selection;
    placeBar();
    host().updateWorkspace();
}

QRect CropPanel::cropRect() const
{
    const Image source = host().sourceImage();
    if (source.isNull())
        return {};
    const QTransform t = host().imageToView();
    // Measured against the source picture's size, and that same rectangle is later used to cut the
    // result.
    return CropRectFromSelection(selection_, t.m11(), QPointF(t.dx(), t.dy()), source.size());
}

void CropPanel::confirmCrop()
{
    const Image result = host().resultImage();
    const Image source = host().sourceImage();
    if (result.isNull() || source.isNull())
        return;
    // Refused while an effect runs; the panel stays open so the user can confirm afterwards.
    if (host().isEffectRunning()) {
        host().showMessage(BusyMessage());
        return;
    }
    const QRect rect = cropRect();
    const QString problem = CropRectProblem(rect, source.size());
    if (!problem.isEmpty()) {
        // A selection moved off the picture: nothing to keep. Say so and let
        // the user move it back.
        host().showMessage(tr("The selection does not cover the picture; move it over the part to keep."));
        return;
    }
    const Image croppedResult = CropPicture(result, rect);
    const Image croppedSource = CropPicture(source, rect);
    // A null crop is reported as lack of memory; nothing is committed and the panel stays open.
    if (croppedResult.isNull() || croppedSource.isNull()) {
        host().showMessage(tr("Not enough memory to crop the picture."));
        return;
    }
    // Both cut pictures go to the host in one call, and only after that does the panel ask to
    // close.
    host().commitImages(croppedResult, croppedSource);
    Q_EMIT closeRequested();
}

void CropPanel::cancelCrop() { Q_EMIT closeRequested(); }

bool CropPanel::workspaceMousePress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;  // the right button still shows the source picture
    // The press point and the selection at that moment are kept so that each move recomputes from
    // them rather than adding up small steps.
    dragHandle_ = SelectionHandleAt(selection_, event->position());
    pressPos_ = event->position();
    pressSelection_ = selection_;
    return true;  // the picture does not pan under the selection
}

bool CropPanel::workspaceMouseMove(QMouseEvent* event)
{
    // Not dragging: only the cursor follows the hover, but the move is still consumed while the
    // left button is held, so a press outside every handle does not pan the picture.
    if (dragHandle_ == SelectionHandle::None) {
        updateCursor(event->position());
        return (event->buttons() & Qt::LeftButton) != 0;
    }
    setSelection(DragSelection(pressSelection_, dragHandle_, pressPos_, event->position()));
    return true;
}

bool CropPanel::workspaceMouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // Ends the drag; the cursor is refreshed for whatever now lies under the pointer.
    dragHandle_ = SelectionHandle::None;
    updateCursor(event->position());
    return true;
}

void CropPanel::confirm() { confirmCrop(); }

void CropPanel::cancel() { cancelCrop(); }

void CropPanel::updateCursor(QPointF pos)
{
    if (!workspace_)
        return;
    // Opposite corners share a diagonal cursor, opposite edges share a straight one, and None
    // hands the cursor back to the workspace.
    switch (SelectionHandleAt(selection_, pos)) {
    case SelectionHandle::TopLeft:
    case SelectionHandle::BottomRight: workspace_->setCursor(Qt::SizeFDiagCursor); break;
    case SelectionHandle::TopRight:
    case SelectionHandle::BottomLeft: workspace_->setCursor(Qt::SizeBDiagCursor); break;
    case SelectionHandle::Top:
    case SelectionHandle::Bottom: workspace_->setCursor(Qt::SizeVerCursor); break;
    case SelectionHandle::Left:
    case SelectionHandle::Right: workspace_->setCursor(Qt::SizeHorCursor); break;
    case SelectionHandle::Move: workspace_->setCursor(Qt::SizeAllCursor); break;
    case SelectionHandle::None: workspace_->unsetCursor(); break;
    }
}

void CropPanel::paintWorkspaceOverlay(QPainter& p)
{
    if (selection_.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The kept area under a light veil, outlined.
    p.setPen(QPen(QColor::fromRgba(0x88000000), 1));
    p.setBrush(QColor::fromRgba(0x77E0E0E0));
    // Filled and outlined first, then outlined again in white with no brush, so the white edge
    // lies over the darker one.
    p.drawRect(selection_);
    // The frame, its corner handles and its edge grips.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(selection_);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor::fromRgba(0x88000000), 1));
    for (const QPointF& c : {selection_.topLeft(), selection_.topRight(), selection_.bottomLeft(),
                             selection_.bottomRight()})
        p.drawEllipse(c, kCornerHandle, kCornerHandle);
    // Each edge grip is a square of side kEdgeGripSize centred on the point EdgeGripCentre gives.
    const double g = kEdgeGripSize;
    for (SelectionHandle grip : {SelectionHandle::Top, SelectionHandle::Bottom, SelectionHandle::Left,
                                 SelectionHandle::Right}) {
        const QPointF c = EdgeGripCentre(selection_, grip);
        p.drawRect(QRectF(c.x() - g / 2, c.y() - g / 2, g, g));
    }
    p.restore();
}

void CropPanel::workspaceViewChanged() { placeBar(); }

void CropPanel::placeBar()
{
    if (!workspace_ || !parentWidget())
        return;
    // The position is in workspace coordinates; mapping through global coordinates makes it
    // correct whichever widget is the bar's parent.
    const QPointF at = CropBarPosition(selection_, QSizeF(kBarSize));
    const QPoint global = workspace_->mapToGlobal(at.toPoint());
    move(parentWidget()->mapFromGlobal(global));
    // Kept above sibling widgets so the workspace does not cover it.
    raise();
}

void CropPanel::showEvent(QShowEvent* event)
{
    ToolPanel::showEvent(event);
    // Placed again once it is visible, because placeBar may have run before the panel had its
    // final parent.
    placeBar();
}

void CropPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xF0314158));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
}

} // namespace velumbra

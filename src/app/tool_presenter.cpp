/*
 * Hosts one tool panel at a time. open() asks the factory for a panel, and present() parents it
 * either to a blurred veil over the whole window or to the workspace area, places it and emits
 * panelOpened. An event filter on the window, the area and the view keeps the panel placed on
 * resize and, for non-modal panels, gives it the view's pointer events first. close() hides the
 * panel and veil and defers their deletion, while the ToolHost methods let panels read and commit
 * the document's pictures and steer the view.
 */
#include "app/tool_presenter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include "app/dialogs.h"
#include "app/effect_panel.h"
#include "app/picture_document.h"
#include "app/workspace_area.h"
#include "app/workspace_view.h"
#include "engine/raster.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! The blurred, darkened snapshot of the window under a modal tool panel; it
//! covers the whole window and swallows the pointer.
class ToolVeil : public QWidget {
public:
    // Parented to the window and sized to its rect, the veil covers everything; placePanel() sets
    // its geometry again whenever the window resizes.
    ToolVeil(const QImage& snapshot, QWidget* window) : QWidget(window), snapshot_(snapshot)
    {
        setObjectName("toolVeil");
        setGeometry(window->rect());
        // Together with the accepting handlers below, keeps presses on the veil from reaching the
        // window beneath it.
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The snapshot is in device pixels with a ratio of 1, so drawing it into rect() scales it
        // smoothly to logical size.
        p.drawImage(rect(), snapshot_);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

private:
    QImage snapshot_;
};

//! The window as it looks now, blurred (sigma 10), under a veil of black at
//! alpha 100, clipped to the window's rounded outline (radius 15).
QImage BlurredSnapshot(QWidget* window)
{
    const qreal scale = window->devicePixelRatioF();
    // Sized in device pixels so the blur works at screen resolution; the ratio set on the image
    // lets render() paint in logical coordinates.
    QImage shot(window->size() * scale, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(scale);
    shot.fill(Qt::transparent);
    window->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Reset to 1 so the blur and the painter below treat the image as plain device pixels; the
    // blur's sigma of 10 is in those pixels.
    shot.setDevicePixelRatio(1.0);
    const Image blurred = GaussianBlur(Image::FromQImage(shot), 10.0, 10.0);
    QImage out(shot.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(out.rect()), 15 * scale, 15 * scale);
    p.setClipPath(outline);
    // When the blur yields a null image, the sharp shot is drawn instead; either way the clip
    // gives it the rounded outline.
    p.drawImage(0, 0, blurred ? blurred.qimage() : shot);
    // The darkening covers the whole rect, but the clip still applies, so the corners outside the
    // outline stay transparent.
    p.fillRect(out.rect(), QColor(0, 0, 0, 0x64));
    return out;
}

} // namespace

ToolPresenter::ToolPresenter(QWidget* window, PictureDocument& document, EffectPanel& effects,
                             WorkspaceArea& workspace, Dialogs& dialogs)
    : QObject(window), window_(window), doc_(document), effects_(effects), area_(workspace), dialogs_(dialogs)
{
    // The window and area are watched for resizes, and the view also for the pointer events that
    // go to an open panel.
    window_->installEventFilter(this);
    area_.installEventFilter(this);
    area_.view()->installEventFilter(this);
    // The overlay is drawn only while a panel is open; panel_ is a QPointer, so a deleted panel
    // reads as null.
    area_.view()->setOverlayPainter([this](QPainter& p) {
        if (panel_)
            panel_->paintWorkspaceOverlay(p);
    });
    connect(area_.view(), &WorkspaceView::zoomChanged, this, [this] {
        if (panel_)
            panel_->workspaceViewChanged();
    });
}

ToolPresenter::~ToolPresenter()
{
    // Clears the view's overlay callback, which captures this, so the view cannot call into a
    // destroyed presenter.
    area_.view()->setOverlayPainter(nullptr);
}

QString ToolPresenter::toolName(ToolKind kind)
{
    switch (kind) {
    case ToolKind::Crop: return "Crop";
    case ToolKind::Resize: return "Resize";
    case ToolKind::ManualBrush: return "Manual brush";
    case ToolKind::Combine: return "Combine images";
    case ToolKind::Frame: return "Add a frame";
    case ToolKind::Texture: return "Add texture";
    case ToolKind::Text: return "Add text";
    case ToolKind::Print: return "Print";
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return {};
}

bool ToolPresenter::open(ToolKind kind, const Image& argument)
{
    // Closing before the factory runs means the old panel is closed even when no new one can be
    // made.
    close();
    ToolPanel* panel = CreateToolPanel(kind, *this, argument);
    if (!panel)
        return false;  // the factory has told the user why
    present(kind, panel);
    return true;
}

void ToolPresenter::present(ToolKind kind, ToolPanel* panel)
{
    // present() is public, so it closes any open panel itself.
    close();
    panel_ = panel;
    kind_ = kind;
    // The close is posted to the event loop so the panel is not deleted while it is still emitting
    // its own signal. The check skips a request from a panel that has since been replaced.
    connect(panel, &ToolPanel::closeRequested, this, [this, panel] {
        QTimer::singleShot(0, this, [this, panel] {
            if (panel_ == panel)
                close();
        });
    });
    // A Modal panel becomes a child of the veil that covers the window; any other panel floats in
    // the workspace area and the view stays usable.
    if (panel->placement() == ToolPanel::Placement::Modal) {
        veil_ = new ToolVeil(BlurredSnapshot(window_), window_);
        veil_->show();
        veil_->raise();
        panel->setParent(veil_);
    } else {
        panel->setParent(&area_);
    }
    // The panel is sized to its hint before placing, because placePanel() fits whatever size the
    // panel has now.
    panel->adjustSize();
    placePanel();
    panel->show();
    panel->raise();
    panel->setFocus();
    // Repaints so the new panel's overlay appears at once.
    area_.view()->update();
    Q_EMIT panelOpened(panel);
}

void ToolPresenter::close()
{
    // With nothing open, returns without repainting or emitting panelClosed.
    if (!panel_ && !veil_)
        return;
    if (panel_) {
        panel_->hide();
        // Deletion is deferred, so a close started from the panel's own handlers leaves the panel
        // alive until control returns to the event loop.
        panel_->deleteLater();
        panel_ = nullptr;
    }
    if (veil_) {
        veil_->hide();
        veil_->deleteLater();
        veil_ = nullptr;
    }
    area_.view()->update();
    Q_EMIT panelClosed();
}

void ToolPresenter::placePanel()
{
    if (!panel_)
        return;
    if (veil_) {
        veil_->setGeometry(window_->rect());
        // A Modal panel is centred in the veil with its size clamped to it: a 400 × 300 panel in a
        // 1000 × 700 window goes to (300, 200).
        const QSize s = panel_->size().boundedTo(veil_->size());
        panel_->setGeometry(QRect(QPoint((veil_->width() - s.width()) / 2, (veil_->height() - s.height()) / 2), s));
    } else {
        constexpr int margin = 12;
        // Over the workspace, the panel sits at the top right with a 12-pixel margin, clamped to
        // the area less 24 each way: a 300 × 400 panel in an 800 × 600 area goes to (488, 12).
        const QSize s = panel_->size().boundedTo(area_.size() - QSize(2 * margin, 2 * margin));
        panel_->setGeometry(QRect(QPoint(area_.width() - s.width() - margin, margin), s));
    }
}

// Returns false when no panel is open, so the window handles the key itself.
bool ToolPresenter::keyPress(QKeyEvent* event) { return panel_ && panel_->toolKeyPress(event); }

bool ToolPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // With no panel, every event passes through untouched.
    if (!panel_)
        return QObject::eventFilter(watched, event);
    if ((watched == window_ || watched == &area_) && event->type() == QEvent::Resize) {
        placePanel();
        // Only the area's size changes the view, so only then is the panel told the view changed.
        if (watched == &area_)
            panel_->workspaceViewChanged();
    }
    // Pointer events reach the panel only when no veil is up. The panel's return value decides
    // whether the view still gets the event; Leave is only reported to the panel and never
    // consumed.
    if (watched == area_.view() && !veil_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return panel_->workspaceMousePress(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove: return panel_->workspaceMouseMove(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease: return panel_->workspaceMouseRelease(static_cast<QMouseEvent*>(event));
        case QEvent::Wheel: return panel_->workspaceWheel(static_cast<QWheelEvent*>(event));
        case QEvent::Leave: panel_->workspaceLeave(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- ToolHost ----------------------------------------------------------------------------------

Image ToolPresenter::resultImage() const { return doc_.result(); }
Image ToolPresenter::sourceImage() const { return doc_.source(); }

void ToolPresenter::commitImages(const Image& result, const Image& source)
{
    // A null result is ignored and the document stays unchanged.
    if (result.isNull())
        return;
    // The old size is read first so the code can tell afterwards whether the view must refit.
    const QSize before = doc_.result().size();
    doc_.setPictures(result, source);
    // record() is called after setPictures, so it works on the pictures just set.
    doc_.record();
    WorkspaceView* view = area_.view();
    // The view's cache is dropped on every commit, whatever the size.
    view->invalidateCache();
    // Only a change of size refits the view and moves the divider; a same-size edit keeps the zoom
    // and pan.
    if (result.size() != before) {
        view->CalculateBestFitAndCenter();
        view->UpdateDivider();
    }
    view->update();
}

bool ToolPresenter::isEffectRunning() const { return IsEffectRunning(); }
void ToolPresenter::showMessage(const QString& text) { dialogs_.presentMessage(text); }
QWidget* ToolPresenter::workspace() const { return area_.view(); }

QTransform ToolPresenter::imageToView() const
{
    const WorkspaceView* v = area_.view();
    // The scale applies before the translation: image point p maps to pan + zoom × p, so at zoom 2
    // and pan (10, 20) the point (5, 5) lands at (20, 30).
    return QTransform::fromTranslate(v->panOffset().x(), v->panOffset().y()).scale(v->zoomFactor(), v->zoomFactor());
}

void ToolPresenter::updateWorkspace() { area_.view()->update(); }

void ToolPresenter::showWholePicture()
{
    WorkspaceView* v = area_.view();
    // The picture's rectangle in view coordinates at the current zoom and pan.
    const QSizeF shown = QSizeF(doc_.result().size()) * v->zoomFactor();
    const QRectF picture(v->panOffset(), shown);
    v->setSplitView(false);
    // If the picture already fits inside the view at the current zoom, only its position changes;
    // otherwise the zoom is recomputed to fit.
    if (QRectF(v->rect()).contains(picture))
        v->CenterImageInPaintBox();
    else
        v->CalculateBestFitAndCenter();
}
// The effect choice, the five slider values and the erase flag are read live from the effect panel
// on each call.
int ToolPresenter::selectedEffect() const { return effects_.selectedEffect(); }
std::array<int, 5> ToolPresenter::effectParameters() const { return effects_.sliderValues(); }
bool ToolPresenter::eraseBackground() const { return effects_.eraseBackgroundOn(); }

} // namespace velumbra

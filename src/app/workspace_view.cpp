/*
 * Shows the document's display picture in a widget with zoom, pan, a split view that puts the
 * source picture left of a draggable divider, and a right-button peek at the source. Zoom commands
 * and wheel steps change zoomFactor_ and panOffset_, set zooming_ and restart a 150 ms timer.
 * While that gesture runs, pictures are drawn with nearest sampling, and the timer's handler ends
 * the gesture, resizes the content box and refits the divider. Otherwise drawImage scales a region
 * of the picture once into one of two cache slots, and later paints only blit from it; large
 * regions are scaled on a detached worker thread whose result is stored back through the
 * application's event loop. The divider state (dividerX_, dividerBar_, dividerVisible_) is
 * recomputed by UpdateDivider after pans, drags and split-view changes.
 */
#include "app/workspace_view.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <thread>

#include "app/scaled_drawing.h"

namespace velumbra {

namespace {
//! Scaled pictures up to this many pixels are cached whole; larger ones as
//! the visible region with a margin of half a view on every side.
constexpr double kWholeCacheLimit = 16e6;
// Half-width in pixels of the band around the divider in which a press grabs it and the cursor
// turns into a split arrow.
constexpr int kDividerGrip = 5;
//! Pictures whose covered source part has more pixels are scaled on a worker.
constexpr double kSynchronousScaleLimit = 4e6;
} // namespace

WorkspaceView::WorkspaceView(WorkspaceDocument* document, QWidget* parent) : QWidget(parent), doc_(document)
{
    // Mouse tracking delivers moves with no button held, which mouseMoveEvent needs to switch the
    // cursor when the pointer hovers over the divider.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Each zoom step restarts this timer, so the gesture ends 150 ms after the last step; the
    // timer repeats, but its handler stops it on the first timeout.
    zoomDebounceTimer_.setInterval(150);
    zoomDebounceTimer_.setSingleShot(false);
    connect(&zoomDebounceTimer_, &QTimer::timeout, this, &WorkspaceView::ZoomDebounceTimerTimer);
}

void WorkspaceView::invalidateCache()
{
    // Default slots have imageId 0 and null pixels, so drawImage finds no hit and scales afresh.
    for (auto& c : caches_)
        c = ScaledCache{};
}

void WorkspaceView::setZoomAndPan(double zoom, QPointF pan)
{
    // Only the zoom is clamped; the pan is taken as given, and neither the divider nor the content
    // box is updated here.
    zoomFactor_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    panOffset_ = pan;
    update();
    Q_EMIT zoomChanged(zoomFactor_);
}

// --- Zoom ---------------------------------------------------------------------

void WorkspaceView::zoomAround(double newZoom, QPointF centre)
{
    // Keeps the picture point under centre in place: that point is (centre − pan) / old in picture
    // pixels and must land on centre again at newZoom. Example: centre x 400, pan x 100, old 1 and
    // new 2 give picture x 300 and new pan x 400 − 600 = −200.
    const double old = zoomFactor_;
    zoomFactor_ = newZoom;
    panOffset_ = QPointF(centre.x() - ((centre.x() - panOffset_.x()) / old) * newZoom,
                         centre.y() - ((centre.y() - panOffset_.y()) / old) * newZoom);
}

void WorkspaceView::afterZoomStep()
{
    // The bar is recomputed over the whole scaled picture height without trimming to the widget;
    // UpdateDivider trims it when the gesture ends.
    Image img = doc_->viewDisplayImage();
    if (showOriginal_ && img) {
        dividerX_ = clampToImageX(dividerX_);
        dividerBar_ = QRectF(dividerX_ - 1, panOffset_.y(), 2, img.height() * zoomFactor_);
    }
    update();
    Q_EMIT zoomChanged(zoomFactor_);
}

void WorkspaceView::ZoomIn()
{
    // Zooming does nothing unless both the display and the source picture are present.
    if (doc_->viewDisplayImage().isNull() || doc_->viewSourceImage().isNull())
        return;
    zooming_ = true;
    zoomDebounceTimer_.start();
    // Multiplies by 1.1 per step (ZoomOut divides by it), clamped to the zoom range, around the
    // widget's centre.
    const float z = std::clamp(float(zoomFactor_) * 1.1f, float(kMinZoom), float(kMaxZoom));
    zoomAround(z, QPointF(width() / 2.0, height() / 2.0));
    afterZoomStep();
}

void WorkspaceView::ZoomOut()
{
    if (doc_->viewDisplayImage().isNull() || doc_->viewSourceImage().isNull())
        return;
    zooming_ = true;
    zoomDebounceTimer_.start();
    const float z = std::clamp(float(zoomFactor_) / 1.1f, float(kMinZoom), float(kMaxZoom));
    zoomAround(z, QPointF(width() / 2.0, height() / 2.0));
    afterZoomStep();
}

void WorkspaceView::WheelZoom(int delta, QPointF pos)
{
    if (doc_->viewDisplayImage().isNull() || doc_->viewSourceImage().isNull())
        return;
    zooming_ = true;
    zoomDebounceTimer_.start();
    const double old = zoomFactor_;
    // Step sizes grow with the zoom: 3 % below 0.5, 8 % below 1.5, 12 % from there up. A negative
    // delta zooms out, a positive one zooms in.
    const double step = old < 0.5 ? 1.03 : old < 1.5 ? 1.08 : 1.12;
    double z = delta < 1 ? old / step : old * step;
    z = std::clamp(z, kMinZoom, kMaxZoom);
    // Example: from 1.0, one step out gives 1 / 1.08 ≈ 0.9259, and one step back in gives 0.9259 ×
    // 1.08. That lands inside the band and is set to exactly 1.0, so drawImage takes its unscaled
    // path.
    if (z > 0.995 && z < 1.005)
        z = 1.0;  // wheel steps in and out come back to exactly 100 %
    zoomAround(z, pos);
    afterZoomStep();
}

void WorkspaceView::ZoomDebounceTimerTimer()
{
    // Stopping the repeating timer ends the gesture once; clearing zooming_ makes the next paint
    // use cached smooth scaling instead of nearest sampling.
    zoomDebounceTimer_.stop();
    zooming_ = false;
    UpdatePaintBoxSize();
    if (showOriginal_)
        UpdateDivider();
    update();
}

// --- Layout helpers -------------------------------------------------------------

void WorkspaceView::FullSizeAndCenter()
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull())
        return;
    zoomFactor_ = 1.0;
    // Example: a 1000 × 500 picture in an 800 × 600 widget gets pan (−100, 50), splitting the
    // overhang and the margin equally on each side.
    panOffset_ = QPointF((width() - img.width()) / 2.0, (height() - img.height()) / 2.0);
    UpdatePaintBoxSize();
    update();
    Q_EMIT zoomChanged(zoomFactor_);
}

void WorkspaceView::CalculateBestFitAndCenter()
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull())
        return;
    // The smaller of the two ratios fits both sides. Example: a 4000 × 2000 picture in 800 × 600
    // gives min(0.2, 0.3) = 0.2 and pan (0, 100).
    const double z = std::clamp(std::min(double(width()) / img.width(), double(height()) / img.height()),
                                kMinZoom, kMaxZoom);
    zoomFactor_ = z;
    panOffset_ = QPointF((width() - img.width() * z) / 2.0, (height() - img.height() * z) / 2.0);
    UpdatePaintBoxSize();
    update();
    Q_EMIT zoomChanged(zoomFactor_);
}

void WorkspaceView::CenterImageInPaintBox()
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull())
        return;
    // Before UpdatePaintBoxSize has run, contentSize_ is invalid and the widget size is used
    // instead.
    const QSize box = contentSize_.isValid() ? contentSize_ : size();
    panOffset_ = QPointF((box.width() - img.width() * zoomFactor_) * 0.5,
                         (box.height() - img.height() * zoomFactor_) * 0.5);
    update();
}

void WorkspaceView::UpdatePaintBoxSize()
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull()) {
        contentSize_ = size();
        return;
    }
    // The content box is the scaled picture rounded down, grown to the widget size where it is
    // smaller. Example: 1000 × 500 at zoom 0.5 in an 800 × 600 widget gives 800 × 600.
    contentSize_ = QSize(std::max(int(std::floor(img.width() * zoomFactor_)), width()),
                         std::max(int(std::floor(img.height() * zoomFactor_)), height()));
}

double WorkspaceView::clampToImageX(double x) const
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull())
        return x;
    // Limits x to the picture's current horizontal extent on screen, from its left edge at pan x
    // to its right edge.
    return std::clamp(x, panOffset_.x(), panOffset_.x() + img.width() * zoomFactor_);
}

void WorkspaceView::UpdateDivider()
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull() || !showOriginal_) {
        dividerVisible_ = false;
        update();
        return;
    }
    // The bar covers only the part of the picture that is visible vertically in the widget; when
    // no part is, the divider is hidden.
    const double bottomEdge = panOffset_.y() + img.height() * zoomFactor_;
    const double top = std::max(panOffset_.y(), 0.0);
    const double bottom = std::min(bottomEdge, double(height()));
    if (top >= bottom || bottomEdge < 0 || panOffset_.y() > height()) {
        dividerVisible_ = false;
        update();
        return;
    }
    dividerX_ = clampToImageX(dividerX_);
    dividerBar_ = QRectF(dividerX_ - 1, top, 2, bottom - top);
    dividerVisible_ = true;
    update();
}

void WorkspaceView::ToggleSplitView()
{
    Image img = doc_->viewDisplayImage();
    if (img.isNull())
        return;
    showOriginal_ = !showOriginal_;
    if (showOriginal_) {
        // Turning the split view on by this command puts the divider across the middle of the
        // picture as currently shown.
        dividerX_ = panOffset_.x() + img.width() * zoomFactor_ / 2;
        UpdateDivider();
    } else {
        dividerVisible_ = false;
    }
    update();
    Q_EMIT splitViewChanged(showOriginal_);
}

void WorkspaceView::setSplitView(bool on)
{
    if (showOriginal_ == on)
        return;
    showOriginal_ = on;
    // Unlike ToggleSplitView, this keeps the previous dividerX_, which UpdateDivider clamps onto
    // the picture.
    if (on)
        UpdateDivider();
    else
        dividerVisible_ = false;
    update();
    Q_EMIT splitViewChanged(showOriginal_);
}

void WorkspaceView::DragDividerTo(double x)
{
    dividerX_ = clampToImageX(x);
    UpdateDivider();
}

bool WorkspaceView::nearDivider(QPointF pos) const
{
    // True within kDividerGrip pixels left or right of the divider and between the bar's top and
    // bottom.
    return showOriginal_ && dividerVisible_ && std::abs(pos.x() - dividerX_) <= kDividerGrip &&
           pos.y() >= dividerBar_.top() && pos.y() <= dividerBar_.bottom();
}

// --- Drawing --------------------------------------------------------------------

void WorkspaceView::drawNearest(QPainter& p, const Image& img, const QRectF& dest)
{
    const double z = zoomFactor_;
    // Only the part of dest inside the widget is drawn, and the matching source rectangle is that
    // part mapped back by 1 / z. Example: dest left −200 at z 2 with visible left 0 gives source
    // left 100.
    const QRectF visible = dest & QRectF(rect());
    if (visible.isEmpty())
        return;
    const QRectF src((visible.left() - dest.left()) / z, (visible.top() - dest.top()) / z, visible.width() / z,
                     visible.height() / z);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(visible, img.qimage(), src);
}

void WorkspaceView::storeScaled(const ScaledCache& scaled)
{
    // The two slots are used in turn: each store overwrites the older slot and moves nextCache_
    // on, so the slot just written is (nextCache_ + 1) % 2.
    caches_[nextCache_] = scaled;
    nextCache_ = (nextCache_ + 1) % 2;
}

void WorkspaceView::drawImage(QPainter& p, const Image& img, const QRectF& dest)
{
    const double z = zoomFactor_;
    if (zooming_) {
        // Nearest sampling of the visible part only while a zoom gesture runs.
        drawNearest(p, img, dest);
        return;
    }
    // At zoom 1 the picture is drawn unscaled at a rounded position, without the cache.
    if (z == 1.0) {
        p.drawImage(QPointF(std::round(dest.left()), std::round(dest.top())), img.qimage());
        return;
    }
    const QRectF scaledFull(0, 0, img.width() * z, img.height() * z);
    // The widget's area in scaled-picture coordinates, cut to the scaled picture and widened to
    // whole pixels.
    const QRect visible =
        (QRectF(-dest.left(), -dest.top(), width(), height()) & scaledFull).toAlignedRect() &
        scaledFull.toAlignedRect();
    if (visible.isEmpty())
        return;
    const ScaledCache* hit = nullptr;
    // A slot is reused only for the same picture id and exactly the same zoom, and only when its
    // covered region holds the whole visible part, so panning inside that region only blits.
    for (const auto& c : caches_)
        if (c.imageId == img.uniqueId() && c.zoom == z && c.covered.contains(visible) && !c.pixels.isNull())
            hit = &c;
    if (!hit) {
        QRect covered = scaledFull.toAlignedRect();
        // Example: 5000 × 4000 at zoom 1.5 is 7500 × 6000 = 45e6 pixels, above the limit. Only the
        // visible part plus half a view on each side, cut to the picture, is scaled.
        if (scaledFull.width() * scaledFull.height() > kWholeCacheLimit)
            covered = visible.adjusted(-width() / 2, -height() / 2, width() / 2, height() / 2) & covered;
        // The covered region mapped back to source pixels and cut to the picture.
        const QRectF srcRect = QRectF(covered.left() / z, covered.top() / z, covered.width() / z,
                                      covered.height() / z) & QRectF(img.rect());
        // Captures the picture and the numbers by value, so the same lambda can run here or on the
        // worker thread.
        auto scale = [img, z, covered, srcRect] {
            ScaledCache c;
            c.imageId = img.uniqueId();
            c.zoom = z;
            c.covered = covered;
            c.pixels = QImage(covered.size(), QImage::Format_ARGB32_Premultiplied);
            c.pixels.fill(Qt::transparent);
            DrawScaledImage(c.pixels, img, srcRect, QRectF(0, 0, srcRect.width() * z, srcRect.height() * z), true);
            return c;
        };
        // Example: a covered 1920 × 1080 region at zoom 2 maps to 960 × 540 = 518400 source
        // pixels, below the limit, so it is scaled here.
        if (srcRect.width() * srcRect.height() <= kSynchronousScaleLimit) {
            storeScaled(scale());
            // storeScaled has already advanced nextCache_, so this is the slot just written.
            hit = &caches_[(nextCache_ + 1) % 2];
        } else {
            // Scale on a worker so the window stays responsive; show nearest meanwhile.
            // One worker at a time: pictures that change faster (a running
            // effect's intermediate pictures) are scaled when it is free again.
            if (!scaling_) {
                scaling_ = true;
                // Records which picture, zoom and region the worker is scaling.
                pending_ = {img.uniqueId(), z, covered};
                // The QPointer becomes null if the view is destroyed before the worker finishes,
                // and the result is then dropped.
                QPointer<WorkspaceView> self(this);
                std::thread([self, scale] {
                    ScaledCache c = scale();
                    // The application outlives the view; the view is looked at on its own thread only.
                    QMetaObject::invokeMethod(
                            qApp,
                            [self, c] {
                                if (!self)
                                    return;
                                // Clearing scaling_ lets a later paint start another worker;
                                // update() repaints so that the stored result is used if it
                                // matches.
                                self->scaling_ = false;
                                self->pending_ = {};
                                self->storeScaled(c);
                                self->update();
                            },
                            Qt::QueuedConnection);
                }).detach();
            }
            // Until the worker's result arrives, or while another worker is still busy, this frame
            // uses nearest sampling.
            drawNearest(p, img, dest);
            return;
        }
    }
    // The cached region sits at covered's offset from the scaled picture's origin, so it is placed
    // at dest's origin plus that offset, rounded to whole pixels.
    p.drawImage(QPointF(std::round(dest.left() + hit->covered.left()), std::round(dest.top() + hit->covered.top())),
                hit->pixels);
}

void WorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPicture(p);
    if (overlayPainter_) {
        // Clipping is turned off so the overlay can draw outside the rounded-corner clip set for
        // the picture.
        p.setClipping(false);
        overlayPainter_(p);
    }
}

void WorkspaceView::paintPicture(QPainter& p)
{
    Image display = doc_->viewDisplayImage();
    if (display.isNull())
        return;
    Image source = doc_->viewSourceImage();
    QPainterPath clip;
    // The corners of the view are clipped with a radius of 15.
    clip.addRoundedRect(QRectF(rect()), 15, 15);
    p.setClipPath(clip);
    const QRectF dest(panOffset_.x(), panOffset_.y(), display.width() * zoomFactor_,
                      display.height() * zoomFactor_);
    // The right-button peek shows the whole source picture and takes precedence over the split
    // view.
    if (rightPreview_ && source) {
        drawImage(p, source, QRectF(panOffset_, QSizeF(source.width() * zoomFactor_, source.height() * zoomFactor_)));
    } else if (!showOriginal_ || source.isNull()) {
        drawImage(p, display, dest);
    } else {
        p.save();
        // Left of the divider shows the source and right of it shows the display picture; save and
        // restore keep each clip from narrowing the other.
        p.setClipRect(QRectF(0, 0, dividerX_, height()), Qt::IntersectClip);
        drawImage(p, source, QRectF(panOffset_, QSizeF(source.width() * zoomFactor_, source.height() * zoomFactor_)));
        p.restore();
        p.save();
        p.setClipRect(QRectF(dividerX_, 0, width() - dividerX_, height()), Qt::IntersectClip);
        drawImage(p, display, dest);
        p.restore();
        if (dividerVisible_) {
            p.fillRect(dividerBar_, Qt::white);
            // The knob is a circle of radius 10 at the bar's vertical middle, with two short
            // vertical strokes inside it.
            const QPointF knob(dividerX_, dividerBar_.center().y());
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::white);
            p.setPen(QPen(QColor(0, 0, 0, 90), 1));
            p.drawEllipse(knob, 10, 10);
            p.setPen(QPen(QColor(55, 65, 81), 2));
            p.drawLine(knob + QPointF(-4, -4), knob + QPointF(-4, 4));
            p.drawLine(knob + QPointF(4, -4), knob + QPointF(4, 4));
        }
    }
}

// --- Pointer ----------------------------------------------------------------------

void WorkspaceView::mousePressEvent(QMouseEvent* e)
{
    const Image display = doc_->viewDisplayImage();
    if (e->button() == Qt::LeftButton) {
        // A press on the divider takes precedence over panning.
        if (nearDivider(e->position())) {
            dragging_ = true;
            setCursor(Qt::SplitHCursor);
            return;
        }
        if (display) {
            panning_ = true;
            // Panning works on differences between successive positions, starting from the press.
            lastMousePos_ = e->position();
            setCursor(Qt::SizeAllCursor);
        }
    } else if (e->button() == Qt::RightButton) {
        rightPreview_ = true;
        update();
    }
}

void WorkspaceView::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_) {
        DragDividerTo(e->position().x());
        return;
    }
    if (panning_) {
        const QPointF d = e->position() - lastMousePos_;
        lastMousePos_ = e->position();
        panOffset_ += d;
        // Moving the divider by the same amount keeps it over the same picture column.
        if (showOriginal_)
            dividerX_ += d.x();
        UpdateDivider();
        update();
        return;
    }
    // With no drag or pan under way, the cursor only shows whether the pointer is over the
    // divider.
    setCursor(nearDivider(e->position()) ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void WorkspaceView::mouseReleaseEvent(QMouseEvent* e)
{
    // A divider drag ends on the release of any button; panning and the peek end only on their own
    // button.
    if (dragging_) {
        dragging_ = false;
        unsetCursor();
    }
    if (e->button() == Qt::LeftButton && panning_) {
        panning_ = false;
        unsetCursor();
    }
    if (e->button() == Qt::RightButton && rightPreview_) {
        rightPreview_ = false;
        update();
    }
}

void WorkspaceView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && doc_->viewDisplayImage())
        Q_EMIT fullScreenRequested();
}

void WorkspaceView::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    // Events with no vertical component are left unaccepted and do nothing.
    if (delta == 0)
        return;
    WheelZoom(delta, e->position());
    e->accept();
}

} // namespace velumbra

#pragma once
// The workspace view: the displayed image with zoom and pan, the split view
// with its divider, the right-button peek at the source image and the
// double-click that opens the full-screen viewer.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "engine/image.h"

namespace velumbra {

//! Where the view reads the document from.
class WorkspaceDocument {
public:
    virtual ~WorkspaceDocument() = default;
    virtual Image viewDisplayImage() = 0;  //!< resultImage_
    virtual Image viewSourceImage() = 0;   //!< sourceImage_
};

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10.0;

    WorkspaceView(WorkspaceDocument* document, QWidget* parent = nullptr);

    double zoomFactor() const { return zoomFactor_; }
    QPointF panOffset() const { return panOffset_; }
    double dividerX() const { return dividerX_; }
    bool isZooming() const { return zooming_; }
    bool isPanning() const { return panning_; }
    bool rightPreview() const { return rightPreview_; }
    bool splitView() const { return showOriginal_; }
    bool dividerVisible() const { return dividerVisible_; }
    QRectF dividerBar() const { return dividerBar_; }
    QSize contentSize() const { return contentSize_; }

    void setZoomAndPan(double zoom, QPointF pan);
    void setDividerX(double x) { dividerX_ = x; }

    // Zoom commands.
    void ZoomIn();
    void ZoomOut();
    //! A wheel step of `delta` with the pointer at `pos`.
    void WheelZoom(int delta, QPointF pos);
    void FullSizeAndCenter();
    void CalculateBestFitAndCenter();
    void CenterImageInPaintBox();
    void UpdatePaintBoxSize();
    void UpdateDivider();
    //! "Show original image": turns the split view on or off (divider placed
    //! in the middle of the image when turned on by the command).
    void ToggleSplitView();
    void setSplitView(bool on);  //!< CheckBox1Change
    //! Moves the divider to x, kept on the image.
    void DragDividerTo(double x);
    void endPan() { panning_ = false; }
    //! Ends the zoom gesture now (what the debounce timer does).
    void ZoomDebounceTimerTimer();
    //! Drops the cached scaled pictures (document changed).
    void invalidateCache();

    QTimer* zoomDebounceTimer() { return &zoomDebounceTimer_; }

    //! Draws over the picture after it has been painted (an open tool's
    //! overlay), in view coordinates; null for none.
    void setOverlayPainter(std::function<void(QPainter&)> painter) { overlayPainter_ = std::move(painter); }

Q_SIGNALS:
    void zoomChanged(double zoom);
    void fullScreenRequested();
    void splitViewChanged(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void paintPicture(QPainter& p);
    void zoomAround(double newZoom, QPointF centre);
    void afterZoomStep();
    double clampToImageX(double x) const;
    void drawImage(QPainter& p, const Image& img, const QRectF& dest);
    bool nearDivider(QPointF pos) const;

    WorkspaceDocument* doc_;
    std::function<void(QPainter&)> overlayPainter_;
    double zoomFactor_ = 1.0;
    QPointF panOffset_{0, 0};
    bool zooming_ = false;
    bool panning_ = false;
    QPointF lastMousePos_;
    double dividerX_ = 0;
    bool dragging_ = false;
    bool rightPreview_ = false;
    bool showOriginal_ = false;
    bool dividerVisible_ = false;
    QRectF dividerBar_;
    QSize contentSize_;
    QTimer zoomDebounceTimer_;

    //! Scaled pictures for the current zoom: a region of the image scaled by
    //! the zoom, in scaled-image coordinates, so that panning only blits.
    struct ScaledCache {
        quint64 imageId = 0;
        double zoom = 0;
        QRect covered;
        QImage pixels;
    };
    ScaledCache caches_[2];
    int nextCache_ = 0;
    //! Large pictures are scaled on a worker; until it is done the view draws
    //! them with nearest sampling.
    struct PendingScale {
        quint64 imageId = 0;
        double zoom = 0;
        QRect covered;
    };
    PendingScale pending_;
    bool scaling_ = false;  //!< a worker is scaling
    void drawNearest(QPainter& p, const Image& img, const QRectF& dest);
    void storeScaled(const ScaledCache& scaled);
};

} // namespace velumbra

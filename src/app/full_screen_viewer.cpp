/*
 * Shows one image full screen in a modal, frameless dialog: the image is scaled to fit 50 pixels
 * inside each edge, centred on a white page, with a soft drop shadow beneath it. The scaled copy
 * and its shadow are kept in members and rebuilt only when the fitted size changes, so repaints at
 * the same size just draw the two cached images.
 */
#include "app/full_screen_viewer.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "app/scaled_drawing.h"
#include "engine/raster.h"

namespace velumbra {

FullScreenViewer::FullScreenViewer(const Image& image, QWidget* parent) : QDialog(parent), image_(image)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // Used only when the dialog has no screen yet; otherwise the dialog covers that screen's whole
    // geometry.
    QRect bounds(0, 0, 1024, 768);
    if (QScreen* s = screen())
        bounds = s->geometry();
    setGeometry(bounds);
    setFocusPolicy(Qt::StrongFocus);
}

void FullScreenViewer::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    setFocus();
    // With the mouse grabbed, a click anywhere reaches mousePressEvent, whose accept() closes the
    // dialog.
    grabMouse();
}

void FullScreenViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (image_.isNull() || image_.width() <= 0 || image_.height() <= 0)
        return;
    const QRectF inset = QRectF(rect()).adjusted(50, 50, -50, -50);
    // The smaller ratio keeps the proportions, e.g. a 2000×1000 image in a 1820×980 inset gives
    // min(0.91, 0.98) = 0.91, so 1820×910.
    const double f = std::min(inset.width() / image_.width(), inset.height() / image_.height());
    const QSizeF s(image_.width() * f, image_.height() * f);
    const QRectF dest(QPointF(width() / 2.0 - s.width() / 2, height() / 2.0 - s.height() / 2), s);
    constexpr int margin = 80;  // room for the shadow's blur and offset
    // Rebuilt on the first paint and after any size change.
    if (scaled_.size() != dest.size().toSize()) {
        scaled_ = QImage(dest.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        scaled_.fill(Qt::transparent);
        DrawScaledImage(scaled_, image_, QRectF(image_.rect()), QRectF(QPointF(0, 0), dest.size()), true);
        // The shadow: offset (0, 15), blur sigma 20, black at alpha 96.
        QImage shape(scaled_.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter(&shape).drawImage(margin, margin, scaled_);
        shadow_ = DropShadow(Image::FromQImage(shape), 0, 15, 20, 20, QColor(0, 0, 0, 96), true).qimage();
    }
    // The shadow image is margin pixels larger on every side, so drawing it that far up and left
    // lines it up with the picture.
    p.drawImage(dest.topLeft() - QPointF(margin, margin), shadow_);
    p.drawImage(dest.topLeft(), scaled_);
}

} // namespace velumbra

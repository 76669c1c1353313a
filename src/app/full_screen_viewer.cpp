#include "app/full_screen_viewer.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "app/scaled_drawing.h"

namespace velumbra {

FullScreenViewer::FullScreenViewer(const Image& image, QWidget* parent) : QDialog(parent), image_(image)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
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
    grabMouse();
}

void FullScreenViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (image_.isNull() || image_.width() <= 0 || image_.height() <= 0)
        return;
    const QRectF inset = QRectF(rect()).adjusted(50, 50, -50, -50);
    const double f = std::min(inset.width() / image_.width(), inset.height() / image_.height());
    const QSizeF s(image_.width() * f, image_.height() * f);
    const QRectF dest(QPointF(width() / 2.0 - s.width() / 2, height() / 2.0 - s.height() / 2), s);
    if (scaled_.size() != dest.size().toSize()) {
        scaled_ = QImage(dest.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        scaled_.fill(Qt::transparent);
        DrawScaledImage(scaled_, image_, QRectF(image_.rect()), QRectF(QPointF(0, 0), dest.size()), true);
    }
    // A soft shadow: offset (0, 15), black at alpha 96, fading out over ~40 px.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 20; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 96 / 20));
        p.drawRoundedRect(dest.translated(0, 15).adjusted(-i * 2, -i * 2, i * 2, i * 2), i * 2, i * 2);
    }
    p.drawImage(dest.topLeft(), scaled_);
}

} // namespace velumbra

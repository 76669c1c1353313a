/*
 * Supplies the window's demonstration picture and its scaled drawing of images. The picture is the
 * brush repository's default image when there is one; otherwise it is a 1600 × 1067 landscape
 * painted with QPainter. Scaled drawing passes only non-null images and non-empty rectangles on to
 * the raster engine, using Mitchell or nearest sampling.
 */
#include "app/document_ports.h"

#include "effects/painting/brush_repository.h"
#include "engine/raster.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace velumbra {

Image DemonstrationImage()
{
    // A non-null default image wins, and the painting below is skipped.
    if (Image sample = DefaultImage())
        return sample;
    // A painted landscape: sky, sun, hills, a lake and a tree.
    const int w = 1600, h = 1067;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(250, 200, 150));
    p.fillRect(img.rect(), sky);
    QRadialGradient sun(w * 0.7, h * 0.3, 90);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 210, 120, 0));
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.7, h * 0.3), 90, 90);
    // Each hill is a filled path that runs from the bottom-left corner along a ridge sampled every
    // 10 px, then to the bottom-right corner. The ridge height is the base minus a sine and a
    // second sine of 0.4 the amplitude and twice the phase.
    auto hill = [&](double base, double amp, double phase, QColor c) {
        QPainterPath path;
        path.moveTo(0, h);
        for (int x = 0; x <= w; x += 10)
            path.lineTo(x, base - amp * std::sin(x / 230.0 + phase) - amp * 0.4 * std::sin(x / 71.0 + phase * 2));
        path.lineTo(w, h);
        p.fillPath(path, c);
    };
    hill(h * 0.55, 60, 0.3, QColor(90, 110, 140));
    hill(h * 0.65, 45, 1.7, QColor(60, 110, 70));
    QLinearGradient lake(0, h * 0.72, 0, h);
    lake.setColorAt(0, QColor(80, 130, 180));
    lake.setColorAt(1, QColor(30, 60, 90));
    p.fillRect(QRectF(0, h * 0.75, w, h * 0.25), lake);
    // The trunk is 18 px wide; two overlapping ellipses make the crown, the second lighter and set
    // 30 px to the left.
    p.fillRect(QRectF(w * 0.22, h * 0.5, 18, h * 0.28), QColor(70, 45, 30));
    p.setBrush(QColor(40, 90, 45));
    p.drawEllipse(QPointF(w * 0.22 + 9, h * 0.45), 110, 130);
    p.setBrush(QColor(60, 120, 55));
    p.drawEllipse(QPointF(w * 0.22 - 30, h * 0.42), 60, 70);
    p.end();
    return Image::FromQImage(img);
}

void DrawScaledImage(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                     bool highQuality)
{
    // Null images or empty rectangles draw nothing, so the engine is never asked to scale to or
    // from zero size.
    if (src.isNull() || dst.isNull() || srcRect.isEmpty() || dstRect.isEmpty())
        return;
    DrawImageRect(dst, src, srcRect, dstRect, highQuality ? Sampling::Mitchell : Sampling::Nearest);
}

} // namespace velumbra


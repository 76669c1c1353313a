/*
 * Builds the synthetic test pictures and the pixel checks the tests share. Each maker draws into a
 * QImage or a PixelBuffer and turns it into an Image once, at the end. PixelAt, SamePixels and
 * PixelsOtherThan read Image row pointers directly, so callers must pass coordinates and areas
 * that lie inside the picture.
 */
#include "support/fixtures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <random>

#include "engine/pixel.h"

namespace velumbra::test {

Image MakeRamp(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Grey runs from 0 in the left column to 255 in the right. For example, w = 5 gives 0,
            // 63, 127, 191, 255. A one-pixel-wide picture gets 128 instead, so nothing is divided
            // by zero.
            const int g = w > 1 ? x * 255 / (w - 1) : 128;
            // The red diagonal covers only pixels where x equals y, so on a non-square picture it
            // ends at the shorter side.
            img.setPixel(x, y, (x == y) ? qRgb(200, 40, 30) : qRgb(g, g, g));
        }
    return Image::FromQImage(img);
}

Image MakeNoise(int w, int h, unsigned seed, bool withAlpha)
{
    std::mt19937 gen(seed);
    PixelBuffer buf(size_t(w) * size_t(h));
    for (auto& p : buf) {
        // With withAlpha false no alpha value is drawn from the generator, so the same seed gives
        // different colours than it does with alpha.
        const unsigned a = withAlpha ? gen() % 256 : 255;
        p = Premultiply(MakeColor(a, gen() % 256, gen() % 256, gen() % 256));
    }
    // The buffer is tightly packed 32-bit pixels, so each row is w * 4 bytes long.
    return Image::CopyFromBuffer(buf.data(), w, h, qsizetype(w) * 4);
}

bool SamePixels(const Image& a, const Image& b)
{
    // The sizes are compared first, so the row comparison never reads past the end of a shorter
    // row.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.constRow(y), a.constRow(y) + a.width(), b.constRow(y)))
            return false;
    return true;
}

Image MakeScene(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(120, 170, 230));
    sky.setColorAt(0.55, QColor(235, 225, 200));
    sky.setColorAt(1, QColor(70, 110, 50));
    p.fillRect(img.rect(), sky);
    // The radius never drops below 4 pixels. For example, w = 16 gives max(4, 2) = 4.
    QRadialGradient sun(w * 0.75, h * 0.25, std::max(4, w / 8));
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.fillRect(img.rect(), sun);
    p.setBrush(QColor(40, 30, 35));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.3, h * 0.6), w * 0.15, h * 0.2);
    p.setBrush(QColor(180, 40, 40));
    p.drawRect(QRectF(w * 0.55, h * 0.55, w * 0.25, h * 0.3));
    // The pen is at least 1 pixel wide, so the line shows on pictures narrower than 100.
    p.setPen(QPen(QColor(20, 20, 20), std::max(1, w / 100)));
    p.drawLine(QPointF(0, h * 0.7), QPointF(w, h * 0.5));
    // Painting is ended before the conversion, so the Image receives every drawn shape.
    p.end();
    return Image::FromQImage(img);
}

Image MakeSolid(int w, int h, quint32 argb)
{
    // argb is filled in as a straight, not premultiplied, colour. FromQImage decides how the
    // pixels are stored.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(argb);
    return Image::FromQImage(img);
}

quint32 PixelAt(const Image& img, int x, int y) { return img.constRow(y)[x]; }

int PixelsOtherThan(const Image& img, const QRect& area, quint32 argb)
{
    int count = 0;
    // Both bounds are inclusive because QRect's right() and bottom() name the last column and row.
    // A 3 × 2 area at (0, 0) visits 6 pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += PixelAt(img, x, y) != argb;
    return count;
}

} // namespace velumbra::test

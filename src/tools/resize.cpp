/*
 * Keeps the resize panel's width, height and percent fields tied to the picture's aspect ratio,
 * turns them into a whole-pixel size, checks that size, and scales the picture to it.
 * ResizeProportions builds a full set of ResizeFields from whichever field the user changed.
 * ResizeFields::size gives the pixel size, ResizeProblem vets it, and only then does ScalePicture
 * allocate a surface and draw the picture into it with Mitchell sampling.
 */
#include "tools/resize.h"

#include <cmath>

#include "document/image_files.h"
#include "engine/raster.h"

namespace velumbra {

QSize ResizeFields::size() const
{
    // Truncated to whole pixels, but a side that is whole up to rounding
    // error of the proportions (600 / (600 / 408) = 407.99999999999994) keeps
    // its pixel. Values beyond int stay out of range.
    auto side = [](double v) {
        if (v >= 2.0e9)
            return 2000000000;
        if (v <= -2.0e9)
            return -2000000000;
        return int(std::trunc(v + (v >= 0 ? 1e-6 : -1e-6)));
    };
    return {side(width), side(height)};
}

ResizeProportions::ResizeProportions(QSize original) : original_(original)
{
    // A height below 1 would divide by zero, so the ratio falls back to 1 and the two sides then
    // simply follow each other.
    aspect_ = original.height() < 1 ? 1.0 : double(original.width()) / original.height();
}

ResizeFields ResizeProportions::initial() const
{
    return {double(original_.width()), double(original_.height()), 100, 100};
}

ResizeFields ResizeProportions::fromWidth(double v) const
{
    ResizeFields f = initial();
    f.width = v;
    f.height = v / aspect_;
    // With an original width of 0 the percents stay at initial's 100 rather than dividing by zero;
    // e.g. an 800 × 600 original with v = 400 gives height 300 and both percents 50.
    if (original_.width() > 0) {
        f.widthPercent = v / original_.width() * 100;
        f.heightPercent = f.widthPercent;
    }
    return f;
}

ResizeFields ResizeProportions::fromHeight(double v) const
{
    ResizeFields f = initial();
    f.height = v;
    f.width = v * aspect_;
    if (original_.height() > 0) {
        f.heightPercent = v / original_.height() * 100;
        f.widthPercent = f.heightPercent;
    }
    return f;
}

ResizeFields ResizeProportions::fromWidthPercent(double v) const
{
    ResizeFields f;
    // The height is derived from the rounded width, not from the percent, so both sides carry the
    // same float rounding.
    f.width = float(original_.width() * float(v) / 100.0f);  // single precision, as the panel computes it
    f.height = f.width / aspect_;
    f.widthPercent = v;
    f.heightPercent = v;
    return f;
}

ResizeFields ResizeProportions::fromHeightPercent(double v) const
{
    ResizeFields f;
    f.height = float(original_.height() * float(v) / 100.0f);
    f.width = f.height * aspect_;
    f.widthPercent = v;
    f.heightPercent = v;
    return f;
}

ResizeFields ResizeProportions::fitInside(QSize maxSize) const
{
    // The width is tried first and kept when its truncated height fits; e.g. 800 × 600 into 400 ×
    // 400 gives 400 × 300, but into 400 × 200 the height 300 is too tall, so fromHeight(200) gives
    // about 266.67 × 200.
    const ResizeFields byWidth = fromWidth(maxSize.width());
    if (byWidth.size().height() <= maxSize.height())
        return byWidth;
    return fromHeight(maxSize.height());
}

QString ResizeProblem(QSize size)
{
    const int w = size.width(), h = size.height();
    if (w < 1 || h < 1)
        return QStringLiteral("the new size %1 × %2 is empty: both sides must be at least 1 pixel").arg(w).arg(h);
    if (w > kMaxResizeSide || h > kMaxResizeSide)
        return QStringLiteral("the new size %1 × %2 is too large: at most %3 pixels a side")
            .arg(w)
            .arg(h)
            .arg(kMaxResizeSide);
    if (qint64(w) * h > kMaxPicturePixels)
        return QStringLiteral("the new size %1 × %2 is too large: at most %3 megapixels")
            .arg(w)
            .arg(h)
            .arg(kMaxPicturePixels / (1024 * 1024));
    return {};
}

Image ScalePicture(const Image& picture, QSize size)
{
    // The size is checked before any surface is made, so an empty or oversized request never
    // allocates.
    if (picture.isNull() || !ResizeProblem(size).isEmpty())
        return {};
    Surface scaled(size.width(), size.height());
    // Allocation can still fail for a size that passed the checks; the result is then a null
    // Image.
    if (scaled.isNull())
        return {};
    DrawImageRect(scaled, picture, QRectF(picture.rect()), QRectF(0, 0, size.width(), size.height()),
                  Sampling::Mitchell);
    return std::move(scaled).intoImage();
}

} // namespace velumbra

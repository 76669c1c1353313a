/*
 * Skips null images and empty rectangles, then has the raster engine scale with Mitchell sampling
 * or nearest-pixel sampling.
 */
#include "app/scaled_drawing.h"

#include "engine/raster.h"

namespace velumbra {

void DrawScaledImage(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                     bool highQuality)
{
    if (src.isNull() || dst.isNull() || srcRect.isEmpty() || dstRect.isEmpty())
        return;
    DrawImageRect(dst, src, srcRect, dstRect, highQuality ? Sampling::Mitchell : Sampling::Nearest);
}

} // namespace velumbra

#pragma once
// Scaled drawing of document images into the window's bitmaps (workspace
// cache, preview pane, full-screen viewer).

#include <QImage>
#include <QRectF>

#include "engine/image.h"

namespace velumbra {

//! Draws srcRect of src scaled into dstRect of dst (premultiplied ARGB32):
//! high quality (Mitchell) or nearest.
void DrawScaledImage(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                     bool highQuality);

} // namespace velumbra

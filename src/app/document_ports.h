#pragma once
// The demonstration picture and scaled drawing of images for the window. Each is a small seam so the window does not depend on
// how they are done.

#include <QImage>
#include <QString>

#include "engine/image.h"

namespace velumbra {

//! The built-in demonstration photograph (the repository's sample picture;
//! a painted landscape while the repository holds none).
Image DemonstrationImage();

//! Draws srcRect of src scaled into dstRect of dst (premultiplied ARGB32):
//! high quality (Mitchell) or nearest.
void DrawScaledImage(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                     bool highQuality);

} // namespace velumbra


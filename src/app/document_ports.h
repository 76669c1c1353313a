#pragma once
// What the main window needs from the document layer: reading and writing
// picture files, the demonstration picture and scaled drawing of images. Each is a small seam so the window does not depend on
// how they are done.

#include <QImage>
#include <QString>

#include "engine/image.h"

namespace velumbra {

//! Decodes a picture file; null with a reason in *error when it cannot.
Image ReadPictureFile(const QString& fileName, QString* error);
//! Encodes the image (format from the extension, quality 80; JPEG and PNG
//! marked at 300 dpi) through a temporary file; false with a reason on failure.
bool WritePictureFile(const Image& image, const QString& fileName, QString* error);

//! The built-in demonstration photograph (the repository's sample picture;
//! a painted landscape while the repository holds none).
Image DemonstrationImage();

//! Draws srcRect of src scaled into dstRect of dst (premultiplied ARGB32):
//! high quality (Mitchell) or nearest.
void DrawScaledImage(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                     bool highQuality);

} // namespace velumbra


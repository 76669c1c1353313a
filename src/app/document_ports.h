#pragma once
// What the main window needs from the document layer: the history of states,
// reading and writing picture files, the demonstration picture and scaled
// drawing of images. Each is a small seam so the window does not depend on
// how they are done.

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

#include "engine/image.h"

namespace velumbra {

//! Undo and redo of document states (display and source image pairs).
class DocumentHistory {
public:
    virtual ~DocumentHistory() = default;
    virtual void Save(const Image& display, const Image& source) = 0;
    virtual bool Undo(Image& display, Image& source) = 0;
    virtual bool Redo(Image& display, Image& source) = 0;
    virtual int Count() const = 0;
    virtual qint64 MemoryUsedBytes() const = 0;
    //! Told about every recorded state (display, source, source changed).
    std::function<void(const Image&, const Image&, bool)> OnImageSaved;
};

std::unique_ptr<DocumentHistory> MakeDocumentHistory();

//! Decodes a picture file; null with a reason in *error when it cannot.
Image ReadPictureFile(const QString& fileName, QString* error);
//! Encodes the image (format from the extension, quality 80; JPEG and PNG
//! marked at 300 dpi) through a temporary file; false with a reason on failure.
bool WritePictureFile(const Image& image, const QString& fileName, QString* error);

//! The built-in demonstration photograph.
Image DemonstrationImage();

//! Draws srcRect of src scaled into dstRect of dst (premultiplied ARGB32):
//! high quality (Mitchell) or nearest.
void DrawScaledImage(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                     bool highQuality);

} // namespace velumbra

namespace velumbra {
//! The image turned by a quarter turn.
Image RotateQuarterTurn(const Image& image, bool clockwise);
} // namespace velumbra

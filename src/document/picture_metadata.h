#pragma once
// The camera's record (EXIF) of a photograph, carried from the file it was read
// from into the files the program writes, and the decoders' own messages.

#include <QByteArray>
#include <QSize>
#include <QStringList>

namespace velumbra {

//! The EXIF block of a picture file held in memory (TIFF header onwards),
//! without its thumbnail (it would show the photograph, not the result);
//! empty when the file has none or it cannot be read.
QByteArray ExifOfPicture(const QByteArray& file, const QByteArray& format);

//! The block prepared for a written picture of `size`: Orientation 1 (the
//! pixels already stand upright), 300 × 300 dots per inch, the pixel
//! dimensions of the result; empty when the block cannot be read.
QByteArray ExifForOutput(const QByteArray& exif, QSize size);

//! Encoded JPEG, PNG or WebP bytes with the prepared block embedded (an APP1
//! segment after APP0, an eXIf chunk after IHDR, an EXIF chunk); the bytes
//! unchanged when the block is empty or the format has no place for it.
QByteArray EmbedExif(const QByteArray& encoded, const QByteArray& format, const QByteArray& exif);

//! While it lives, the messages this thread's picture decoders write through
//! Qt (libjpeg, libpng, libtiff warnings and errors) are collected in `into`
//! instead of reaching the program's message handler.
class DecoderMessageCapture {
public:
    explicit DecoderMessageCapture(QStringList* into);
    ~DecoderMessageCapture();
    DecoderMessageCapture(const DecoderMessageCapture&) = delete;
    DecoderMessageCapture& operator=(const DecoderMessageCapture&) = delete;

private:
    QStringList* previous_;
};

} // namespace velumbra

#pragma once
// Pictures in and out of the document: decoding files into standard images,
// the drop rule, clipboard conversions, quarter turns, and writing JPEG, PNG
// and WebP files marked at 300 dots per inch.
//
// Nothing here touches a window: the main window shows the messages these
// routines return and puts the images into the document.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "engine/image.h"

class QMimeData;

namespace velumbra {

// ---------------------------------------------------------------------------
// Reading

//! The largest picture that can be opened, in pixels (128 megapixels: every
//! camera of 100 megapixels and a little more).
constexpr qint64 kMaxPicturePixels = qint64(128) * 1024 * 1024;

struct LoadedPicture {
    Image image;    //!< a standard image; null when loading failed
    QString error;  //!< the message to show when it failed, else empty
};

//! Decodes a JPEG, PNG, BMP, GIF, TIFF or WebP file: the EXIF orientation is
//! applied, an embedded colour profile is converted to sRGB, and the result is
//! a standard image. Failures: "Failed to load image: " + file name when the
//! file cannot be decoded, "Error loading image: " + reason when it cannot be
//! read or is too large.
LoadedPicture LoadPictureFile(const QString& fileName);

//! A picture of any format as a standard image (premultiplied BGRA, sRGB).
Image ToStandardImage(QImage picture);

//! True when a dropped file's extension, in lower case, is one the drop zone
//! accepts: .jpg, .jpeg, .png, .bmp, .gif, .tiff.
bool IsAcceptedDropExtension(const QString& fileName);
//! The first file, in the order given, with an accepted extension that exists;
//! empty when there is none.
QString FirstAcceptedDroppedFile(const QStringList& fileNames);

// ---------------------------------------------------------------------------
// Clipboard

//! True when the data holds a picture.
bool MimeDataHasImage(const QMimeData* data);
//! The picture in the data as a standard image; null when there is none.
Image ImageFromMimeData(const QMimeData* data);

//! What pasting puts into the document: two equal but distinct images.
struct PastedImages {
    Image source;
    Image display;
};
PastedImages PastedImagesFromMimeData(const QMimeData* data);

//! The picture as the toolkit's clipboard bitmap (transparent background,
//! premultiplied ARGB); null for a null image.
QImage ImageToClipboardBitmap(const Image& img);
//! New mime data holding the picture (the caller, or the clipboard, owns it);
//! nullptr for a null image.
QMimeData* MakeImageMimeData(const Image& img);

// ---------------------------------------------------------------------------
// Quarter turns

//! Turns both document images by a quarter turn (source first); false, and
//! nothing changes, unless both exist.
bool RotateDocumentImages(Image& display, Image& source, bool clockwise);

// ---------------------------------------------------------------------------
// Writing

constexpr int kSaveQuality = 80;

//! Encodes the picture by the file name's extension (.jpg and .jpeg: JPEG,
//! .png: PNG, .webp: WebP, any other format Qt writes by its extension),
//! quality 80; ".jpg" files get the 300-dpi Exif segment and ".png" files the
//! 300-dpi pHYs chunk. The file is written once, through a temporary file, so
//! a failure leaves the previous file untouched. Returns an empty string on
//! success, else "Error saving image: " + reason.
QString WriteImageFile(const Image& img, const QString& fileName);

//! The 76-byte APP1 segment that records 300 × 300 dots per inch.
QByteArray JpegResolutionSegment();
//! The 21-byte pHYs chunk that records 11811 pixels per metre (300 dpi).
QByteArray PngResolutionChunk();

//! A JPEG stream with the resolution segment after the first APP0 segment (or
//! before the first marker that is neither APP0 nor APP1) and any earlier Exif
//! segment removed; anything that is not a JPEG comes back unchanged.
QByteArray MarkJpegAt300Dpi(const QByteArray& jpeg);
//! A PNG stream with the pHYs chunk right after the first chunk (IHDR) and
//! any other pHYs chunk removed; anything that is not a PNG comes back unchanged.
QByteArray MarkPngAt300Dpi(const QByteArray& png);

//! Marks an existing JPEG file at 300 dpi in place (written through a
//! temporary file). False when the file is missing, not a JPEG, or cannot be
//! written; the file is then as it was.
bool SetJPEGDPITo300(const QString& fileName, QString* error = nullptr);
//! Same for a PNG file.
bool InsertPngDPI300(const QString& fileName, QString* error = nullptr);

//! CRC-32 as PNG uses it (reflected polynomial EDB88320, table-driven).
quint32 Crc32(const char* data, qsizetype length);

} // namespace velumbra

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
#include "engine/picture_limits.h"
#include "engine/result.h"

class QMimeData;

namespace velumbra {

// ---------------------------------------------------------------------------
// Reading

//! A decoded picture and the camera's record that came with it.
struct DecodedPicture {
    Image image;      //!< a standard image
    QByteArray exif;  //!< the file's EXIF block (TIFF header onwards); empty when it has none
};

//! The reason given for a file that is not a picture the program reads.
QString NotAPictureReason();

//! Decodes a JPEG, PNG, BMP, GIF, TIFF or WebP file, recognised by its
//! contents whatever its name: the EXIF orientation is applied, an embedded
//! colour profile is converted to sRGB, and the result is a standard image.
//! A file that ends before its picture does, or whose decoder reports damage,
//! fails ("the file is damaged: …"); so do pictures above kMaxPicturePixels,
//! refused before their pixels are decoded. NotAPictureReason() for anything
//! else it cannot decode.
Result<DecodedPicture> ReadPictureFile(const QString& fileName);

//! The camera's record of a picture file as ReadPictureFile gives it, read
//! alone; empty when the file is missing or has none.
QByteArray CameraRecordOfFile(const QString& fileName);

//! What the window shows: the picture, or its message.
struct LoadedPicture {
    Image image;      //!< a standard image; null when loading failed
    QString error;    //!< the message to show when it failed, else empty
    QByteArray exif;  //!< see DecodedPicture; pass it to WriteImageFile to keep it
};

//! ReadPictureFile with the window's messages: "Failed to load image: " + file
//! name when the file is not a picture, "Error loading image: " + reason when
//! it cannot be read, is damaged or is too large.
LoadedPicture LoadPictureFile(const QString& fileName);

//! The format a file's first bytes announce: "jpeg", "png", "bmp", "gif",
//! "tiff", "webp", or empty for anything else.
QByteArray PictureFormatOfContent(const QByteArray& head);
//! Whether the whole file of that format holds everything its structure
//! announces (JPEG up to its end marker, PNG up to IEND, GIF's blocks, BMP's
//! rows, WebP's RIFF size). Checked before decoding: a cut file fails with
//! the reason, cheaply, whatever size it claims.
Status CheckPictureComplete(const QByteArray& format, QByteArrayView data);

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
//! 300-dpi pHYs chunk. Given the source photograph's EXIF block, JPEG, PNG and
//! WebP files keep it (camera, lens, exposure, date, place), with Orientation
//! set to 1 (the pixels already stand upright) and 300 dpi; without one the
//! file is exactly as before. Only an ordinary file is written or replaced,
//! once, through a temporary file, so a failure leaves the previous file
//! untouched. The reason is the operating system's or the encoder's.
Status WritePictureFile(const Image& img, const QString& fileName, const QByteArray& exif = {});

//! WritePictureFile with the window's message: empty on success, else
//! "Error saving image: " + reason.
QString WriteImageFile(const Image& img, const QString& fileName, const QByteArray& exif = {});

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

#pragma once
// JPEG straight to and from the program's pixels, through libjpeg-turbo.
//
// The toolkit's JPEG plugin goes through packed RGB rows and then converts
// the whole picture again; here the library writes and reads BGRA rows in
// place. The settings are the plugin's own (accurate integer DCT, smooth
// chroma upsampling, the same quality and density fields), so the pixels and
// the encoded bytes are the same as before, only sooner. Files in a colour
// model or profile this path leaves alone are read by the toolkit as before.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <memory>

#include "engine/image.h"

namespace velumbra {

//! True when the diagnostic switch VELUMBRA_JPEG_VIA_QT is set: JPEG then goes
//! through the toolkit's plugin, as it did before this path existed (used to
//! compare the two, in benchmarks and tests).
bool JpegViaToolkit();

//! Reads one JPEG file held in memory, in steps, so that the caller can weigh
//! the size from the header before any pixel is allocated.
class JpegReader {
public:
    explicit JpegReader(QByteArrayView file);
    ~JpegReader();
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    //! Reads the headers up to the first scan; false when they cannot be read
    //! (messages() says why).
    bool readHeader();
    //! The stored size, before the orientation is applied.
    QSize size() const;
    //! Whether this reader gives the same picture as the toolkit would: false
    //! for CMYK and other colour models, and for an embedded colour profile
    //! other than sRGB, which the toolkit's path converts.
    bool handlesColours() const;
    //! The Exif orientation, 1 to 8, read the way the toolkit reads it (the
    //! first Orientation entry of the Exif segment; 1 when there is none or it
    //! cannot be trusted).
    int orientation() const { return orientation_; }

    //! Decodes the pixels, turned upright; a null image when the decoder
    //! stopped or memory ran out. Warnings do not stop it: they are in messages().
    Image decode();
    //! What the decoder said, in order: its first warning, and the error that
    //! stopped it.
    const QStringList& messages() const { return messages_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    QStringList messages_;
    int orientation_ = 1;
    QByteArray profile_;
    QList<std::pair<QString, QString>> texts_;
};

//! The picture encoded as a baseline JPEG at the given quality, recording
//! `dotsPerInch` in the JFIF header; the picture's texts become comment
//! segments. Empty when the picture is in a format this encoder does not take
//! (anything but the 32-bit RGB formats) or has a colour profile, or when the
//! encoder fails: the caller then uses the toolkit's writer.
QByteArray EncodeJpeg(const QImage& picture, int quality, int dotsPerInch);

//! The Exif orientation found in the concatenated payloads of a JPEG's APP1
//! segments ("Exif\0\0" first), read as the toolkit's plugin reads it; 1 when
//! there is none or it is malformed.
int JpegExifOrientation(QByteArrayView app1);

//! The picture turned the way an Exif orientation (1 to 8) says to show it.
Image TurnUpright(const Image& stored, int orientation);

} // namespace velumbra

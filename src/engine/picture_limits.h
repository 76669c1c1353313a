#pragma once
// How large a picture the program decodes, and the decoders' allocation limit
// that goes with it: every reader (photographs, brush tips, frames, textures)
// raises the limit the same way before it decodes.

#include <QImageReader>
#include <QtGlobal>

namespace velumbra {

//! The largest picture that can be opened, in pixels (128 megapixels: every
//! camera of 100 megapixels and a little more).
constexpr qint64 kMaxPicturePixels = qint64(128) * 1024 * 1024;

//! Qt's readers refuse to allocate more than 128 MB by default, which stops at
//! about 32 megapixels. The largest picture, in the widest format a reader may
//! produce (8 bytes per pixel), fits in 1 GiB.
constexpr int kDecoderAllocationLimitMiB = int(kMaxPicturePixels * 8 / (1024 * 1024));

inline void RaiseDecoderAllocationLimit()
{
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kDecoderAllocationLimitMiB)
        QImageReader::setAllocationLimit(kDecoderAllocationLimitMiB);
}

} // namespace velumbra

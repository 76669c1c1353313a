// The picture reader on arbitrary bytes: a picture within the size limit, or
// a reason; the structure check alone never claims more than the file holds.

#include <cstdint>
#include <cstdlib>

#include "document/image_files.h"
#include "fuzz_support.h"

using namespace velumbra;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray format = PictureFormatOfContent(bytes.left(32));
    (void)CheckPictureComplete(format, bytes);
    const Result<DecodedPicture> read = ReadPictureFile(fuzz::ScratchFile(data, size, ".pic"));
    if (read.ok()) {
        if (read->image.isNull() || qint64(read->image.width()) * read->image.height() > kMaxPicturePixels)
            std::abort();
    } else if (read.error().isEmpty()) {
        std::abort();
    }
    return 0;
}

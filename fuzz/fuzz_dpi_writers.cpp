// The 300-dpi JPEG and PNG marking, and the camera-record embedding, on
// arbitrary encoder output: never reads or writes outside the input, marks a
// stream only once however often it runs, and leaves what is not a JPEG or
// PNG as it was.

#include <cstdint>
#include <cstdlib>

#include "document/image_files.h"
#include "document/picture_metadata.h"

using namespace velumbra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray jpeg = MarkJpegAt300Dpi(bytes);
    if (MarkJpegAt300Dpi(jpeg) != jpeg || (!bytes.startsWith("\xFF\xD8") && jpeg != bytes))
        std::abort();
    const QByteArray png = MarkPngAt300Dpi(bytes);
    if (!bytes.startsWith("\x89PNG") && png != bytes)
        std::abort();
    (void)MarkPngAt300Dpi(png);
    // The same bytes as a camera record and as the stream that takes one.
    const QByteArray record = ExifForOutput(bytes, QSize(16, 16));
    (void)EmbedExif(bytes, "jpeg", record);
    (void)EmbedExif(bytes, "png", record);
    return 0;
}

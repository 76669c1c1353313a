// Quarter turns of the document (the "Rotate left" and "Rotate right" commands).

#include "document/image_files.h"
#include "engine/raster.h"

namespace velumbra {

bool RotateDocumentImages(Image& display, Image& source, bool clockwise)
{
    if (display.isNull() || source.isNull())
        return false;
    Image turnedSource = RotateImage90(source, clockwise);
    Image turnedDisplay = RotateImage90(display, clockwise);
    if (turnedSource.isNull() || turnedDisplay.isNull())
        return false;
    source = std::move(turnedSource);
    display = std::move(turnedDisplay);
    return true;
}

} // namespace velumbra

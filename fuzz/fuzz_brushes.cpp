// Custom brush loading on arbitrary bytes, as a PNG file and as a ZIP archive:
// it places tips, refuses the file with a reason, or skips it; never more
// than the tip limit.

#include <cstdint>
#include <cstdlib>

#include "effects/painting/brush_repository.h"
#include "fuzz_support.h"

using namespace velumbra;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* suffix : {".png", ".zip"}) {
        const QString file = fuzz::ScratchFile(data, size, suffix);
        try {
            const int placed = LoadBrushesToRepository({file});
            if (placed < 0 || placed > MaxCustomBrushes)
                std::abort();
        } catch (const BrushLoadError&) {
        }
    }
    return 0;
}

#pragma once
// Combining two pictures: a second picture laid over the current one with a
// blend mode and an amount. The combine panel and `velumbra-cli combine` both
// call CombineImages.

#include <QString>
#include <array>

#include "engine/image.h"
#include "engine/raster.h"

namespace velumbra {

enum class CombineMode { Normal, Multiply, Darken, Lighten };

struct CombineModeInfo {
    CombineMode mode;
    const char* label;    //!< as the panel's list shows it
    const char* name;     //!< as the command line takes it
    BlendMode blendMode;  //!< the raster module's mode
};
//! The four modes in the order of the panel's list.
const std::array<CombineModeInfo, 4>& CombineModes();
const CombineModeInfo& CombineModeOf(CombineMode mode);
//! The mode named `name` (command-line name or label, any case); false when none is.
bool CombineModeFromName(const QString& name, CombineMode* mode);

//! The base with `blend` drawn over it at (0, 0), unscaled, in the given mode
//! with opacity `amount` (0 … 1, clamped). The result has the base's size: a
//! larger blend picture is cut at the base's right and bottom edges, a smaller
//! one leaves the rest of the base as it was. Null when the base is null or no
//! surface can be made; the base itself when there is nothing to blend.
Image CombineImages(const Image& base, const Image& blend, CombineMode mode, double amount);

} // namespace velumbra

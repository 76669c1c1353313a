#pragma once
// Photo-lab effects (per-pixel grades). Each has the common effect signature
// (engine/runner.h) and lives in its own file.

#include "engine/image.h"
#include "engine/runner.h"

namespace velumbra {

void DreamGlow(const EffectInput& input, Surface& Dest);    // 400
void Adjustments(const EffectInput& input, Surface& Dest);  // 401
void ColorPaletteTransfer(const EffectInput& input, Surface& Dest);     // 402

} // namespace velumbra

#pragma once
// Photo-lab effects (per-pixel grades). Each has the common effect signature
// (engine/runner.h) and lives in its own file.

#include "engine/image.h"

namespace velumbra {

void DreamGlow(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);    // 400
void Adjustments(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);  // 401
void ColorPaletteTransfer(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);     // 402

} // namespace velumbra

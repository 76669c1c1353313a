#pragma once
// Painting effects (brush stroke effects and watercolour). Each has the common
// effect signature (engine/runner.h) and lives in its own file.

#include "engine/image.h"

namespace velumbra {

void Watercolor(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);        // 300
void OilPastel(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);  // 301
void WatercolorSplashes(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview); // 302
void ImpastoBrushstrokes(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);        // 303
void SmoothPainting(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);          // 304
void StochasticPainting(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);        // 305

} // namespace velumbra

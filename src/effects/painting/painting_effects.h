#pragma once
// Painting effects (brush stroke effects and watercolour). Each has the common
// effect signature (engine/runner.h) and lives in its own file.

#include "engine/image.h"
#include "engine/runner.h"

namespace velumbra {

void Watercolor(const EffectInput& input, Surface& Dest);        // 300
void OilPastel(const EffectInput& input, Surface& Dest);  // 301
void WatercolorSplashes(const EffectInput& input, Surface& Dest); // 302
void ImpastoBrushstrokes(const EffectInput& input, Surface& Dest);        // 303
void SmoothPainting(const EffectInput& input, Surface& Dest);          // 304
void StochasticPainting(const EffectInput& input, Surface& Dest);        // 305

} // namespace velumbra

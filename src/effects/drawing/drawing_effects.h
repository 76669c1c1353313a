#pragma once
// Drawing effects (pencil, ink, stippling, felt-tip). Each has the common
// effect signature (engine/runner.h) and lives in its own file.

#include "engine/image.h"
#include "engine/runner.h"

namespace velumbra {

void PencilSketch1(const EffectInput& input, Surface& Dest);          // 100
void PencilSketch2(const EffectInput& input, Surface& Dest);               // 101
void PencilSketch3(const EffectInput& input, Surface& Dest);         // 102
void BlackAndWhite(const EffectInput& input, Surface& Dest);      // 200
void Stippling(const EffectInput& input, Surface& Dest);             // 201
void FeltTipPen(const EffectInput& input, Surface& Dest); // 202

//! Pencil Sketch 1 drawing its grain from Texture instead of the repository's
//! pencil texture (null, or fewer than 4 rows: a flat grey 128 texture).
void PencilSketch1WithTexture(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5,
                             bool Preview, const Image& Texture);

} // namespace velumbra

#pragma once
// Drawing effects (pencil, ink, stippling, felt-tip). Each has the common
// effect signature (engine/runner.h) and lives in its own file.

#include "engine/image.h"

namespace velumbra {

void PencilSketch1(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);          // 100
void PencilSketch2(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);               // 101
void PencilSketch3(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);         // 102
void BlackAndWhite(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);      // 200
void Stippling(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview);             // 201
void FeltTipPen(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview); // 202

//! Pencil Sketch 1 drawing its grain from Texture instead of the repository's
//! pencil texture (null, or fewer than 4 rows: a flat grey 128 texture).
void PencilSketch1WithTexture(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5,
                             bool Preview, const Image& Texture);

} // namespace velumbra

#pragma once
// Per-pixel compositing of premultiplied BGRA pixels, shared by the drawing
// routines of the raster module. Internal to src/engine/raster*.cpp.

#include "engine/raster.h"
#include "engine/simd.h"

namespace velumbra::detail {

//! Each channel of x times a / 255, rounded to nearest (exactly Div255Round),
//! two channels per multiply.
inline Argb ByteMul(Argb x, unsigned a)
{
    Argb t = (x & 0xFF00FFu) * a + 0x800080u;
    t = ((t + ((t >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    x = ((x >> 8) & 0xFF00FFu) * a + 0x800080u;
    x = (x + ((x >> 8) & 0xFF00FFu)) & 0xFF00FF00u;
    return x | t;
}

//! Composites s onto d with the given mode (both premultiplied).
Argb BlendPixel(BlendMode mode, Argb s, Argb d);

//! Composites n source pixels onto n destination pixels; opacity is 0 … 255
//! and scales the source first.
void BlendSpan(Argb* d, const Argb* s, int n, BlendMode mode, unsigned opacity);

} // namespace velumbra::detail

#pragma once
// Small helpers shared by the photo-lab effects' per-pixel passes.

#include <algorithm>
#include <cstdint>

#include "engine/image.h"
#include "engine/parallel.h"
#include "engine/pixel.h"

namespace velumbra::photolab {

//! Round half to even for |v| < 2^22, without a library call: adding and
//! removing 1.5 × 2^23 leaves the float rounded to an integer in the default
//! rounding mode. Gives the same result as Round(v) over that range.
inline int RoundF(float v)
{
    // IEEE arithmetic (no -ffast-math) keeps the compiler from folding the pair away.
    constexpr float kMagic = 12582912.0f;
    return int((v + kMagic) - kMagic);
}

//! Rows per task: enough work per task that scheduling stays negligible.
constexpr int kRowGrain = 8;

//! Calls body(y0, y1) on disjoint bands of rows covering [0, height), spread
//! over the cores. Per-pixel passes give the same pixels however the rows are split.
template <typename Body>
void ForEachRowBand(int height, Body&& body)
{
    ParallelForRange(0, height, [&](int y0, int y1) { body(y0, y1); }, kRowGrain);
}

//! Copies the source's pixels into a surface of the same size (drawing an image
//! onto a transparent surface with source-over is this copy).
inline void CopyImageInto(const Image& src, Surface& dst)
{
    const int w = std::min(src.width(), dst.width());
    const int h = std::min(src.height(), dst.height());
    if (w < dst.width() || h < dst.height())
        dst.clear(0);
    ForEachRowBand(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::copy_n(src.constRow(y), w, dst.row(y));
    });
}

} // namespace velumbra::photolab

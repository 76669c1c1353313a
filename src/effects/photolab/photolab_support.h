#pragma once
// Small helpers shared by the photo-lab effects' per-pixel passes.

#include <algorithm>
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/image.h"
#include "engine/parallel.h"
#include "engine/pixel.h"
#include "engine/simd.h"

namespace velumbra::photolab {

// Four lanes of single-precision or 32-bit integer values (GCC/Clang vector
// extensions): each lane does exactly the arithmetic of the scalar formula.

inline Float4 Splat(float v) { return Float4{} + v; }
#if defined(__SSE__)
// minps / maxps: the same values as the comparisons below for numbers
// (they may differ only in the sign of a zero, which no stored byte shows).
inline Float4 Min4(Float4 a, Float4 b) { return Float4(_mm_min_ps(__m128(a), __m128(b))); }
inline Float4 Max4(Float4 a, Float4 b) { return Float4(_mm_max_ps(__m128(a), __m128(b))); }
#else
inline Float4 Min4(Float4 a, Float4 b) { return b < a ? b : a; }
inline Float4 Max4(Float4 a, Float4 b) { return a < b ? b : a; }
#endif
//! As std::clamp(v, lo, hi) in each lane.
inline Float4 Clamp4(Float4 v, Float4 lo, Float4 hi) { return Min4(Max4(v, lo), hi); }
inline Float4 Clamp4(Float4 v, float lo, float hi) { return Clamp4(v, Splat(lo), Splat(hi)); }
//! Lanes below 2^31 to float.
inline Float4 ToFloat(UInt4 v) { return __builtin_convertvector(Int4(v), Float4); }
//! RoundFloatInLoop in each lane (|v| < 2^22).
inline Float4 Round4(Float4 v)
{
    constexpr float kMagic = 12582912.0f;
    return (v + kMagic) - kMagic;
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

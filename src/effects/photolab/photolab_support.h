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

// Four lanes of single-precision or 32-bit integer values (GCC/Clang vector
// extensions): each lane does exactly the arithmetic of the scalar formula.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U4 = std::uint32_t __attribute__((vector_size(16)));

inline F4 Splat(float v) { return F4{} + v; }
#if defined(__SSE__)
// minps / maxps: the same values as the comparisons below for numbers
// (they may differ only in the sign of a zero, which no stored byte shows).
inline F4 Min4(F4 a, F4 b) { return F4(_mm_min_ps(__m128(a), __m128(b))); }
inline F4 Max4(F4 a, F4 b) { return F4(_mm_max_ps(__m128(a), __m128(b))); }
#else
inline F4 Min4(F4 a, F4 b) { return b < a ? b : a; }
inline F4 Max4(F4 a, F4 b) { return a < b ? b : a; }
#endif
//! As std::clamp(v, lo, hi) in each lane.
inline F4 Clamp4(F4 v, F4 lo, F4 hi) { return Min4(Max4(v, lo), hi); }
inline F4 Clamp4(F4 v, float lo, float hi) { return Clamp4(v, Splat(lo), Splat(hi)); }
//! Lanes below 2^31 to float.
inline F4 ToFloat(U4 v) { return __builtin_convertvector(I4(v), F4); }
//! RoundF in each lane (|v| < 2^22).
inline F4 Round4(F4 v)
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

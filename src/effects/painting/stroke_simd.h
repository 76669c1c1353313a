#pragma once
// Stroke pixel arithmetic eight pixels at a time, for the AVX2 variants of
// the brush effects' loops: the same results as SourceOver and
// ColourDistance one pixel at a time, and the loading of every step-th pixel.

#include "engine/simd.h"

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
#include <immintrin.h>

namespace velumbra {

VELUMBRA_AVX2_BEGIN
//! SourceOver of eight stroke pixels s onto eight canvas pixels c, for
//! stroke pixels with alpha above 0: each channel v·(255 − sA) ≤ 65025 and
//! its rounding in 16-bit lanes, as the plain version does in pairs.
inline __m256i SourceOver8(__m256i s, __m256i c)
{
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i t = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(s, 24));
    const __m256i t2 = _mm256_or_si256(t, _mm256_slli_epi32(t, 16));
    auto scale = [&](__m256i v) {
        v = _mm256_mullo_epi16(v, t2);
        return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 7)), 8);
    };
    const __m256i rb = scale(_mm256_and_si256(c, low));
    const __m256i ga = scale(_mm256_and_si256(_mm256_srli_epi32(c, 8), low));
    return _mm256_add_epi32(s, _mm256_or_si256(rb, _mm256_slli_epi32(ga, 8)));
}

//! ColourDistance of eight pixel pairs, in 32-bit lanes.
inline __m256i ColourDistance8(__m256i p, __m256i q)
{
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(p, q), _mm256_subs_epu8(q, p));
    // B, G and R count once, A twice; pairs add in 16 bits, then pixels in 32.
    const __m256i weights = _mm256_set1_epi32(0x02010101);
    return _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), _mm256_set1_epi16(1));
}

//! Eight pixels from `at` on, `step` apart: loaded at once when they are next
//! to each other, else gathered. `offsets` holds 0, step, … 7·step.
inline __m256i LoadEvery(const Argb* at, int step, __m256i offsets)
{
    return step == 1 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                     : _mm256_i32gather_epi32(reinterpret_cast<const int*>(at), offsets, 4);
}

//! 0, step, … 7·step: the offsets LoadEvery takes.
inline __m256i StepOffsets(int step)
{
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
}
VELUMBRA_AVX2_END

} // namespace velumbra

#endif

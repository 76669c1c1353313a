// Per-pixel filters: 3 × 3 convolution, the 4 × 5 colour matrix, drop shadow.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/parallel.h"
#include "engine/raster.h"
#include "engine/raster_blend.h"
#include "engine/simd.h"

namespace velumbra {

namespace {

constexpr int kRowGrain = 16;

//! 1 / a for a = 0 … 255 (0 for a = 0), to unpremultiply without dividing.
const float* Reciprocals()
{
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int a = 1; a < 256; ++a)
            t[size_t(a)] = 1.0f / float(a);
        return t;
    }();
    return table.data();
}

// Four channels of one pixel in memory order (B, G, R, A) as one vector; the
// pixel loops below do per pixel exactly the arithmetic of the scalar formula,
// in the same order, so the vector form gives the same bytes.

inline Float4 Channels(Argb p)
{
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    return Float4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), z), z)));
#else
    return Float4{float(p & 255), float((p >> 8) & 255), float((p >> 16) & 255), float(p >> 24)};
#endif
}

//! max(v, 0) with NaN giving 0, then min(·, hi).
inline Float4 ClampVector(Float4 v, float hi)
{
    const Float4 zero = Float4{} + 0.0f, top = Float4{} + hi;
    v = v > zero ? v : zero;
    return v < top ? v : top;
}

//! Rounds (adds ½ and truncates) values already in 0 … 255 and limits the colour
//! lanes to `limit` (the alpha); the lanes are B, G, R, A.
inline Argb PackRounded(Float4 v, std::int32_t limit)
{
    Int4 i = __builtin_convertvector(v + 0.5f, Int4);
    const Int4 lim = Int4{limit, limit, limit, 255};
    i = i < lim ? i : lim;
#if defined(__SSE2__)
    __m128i w = _mm_packs_epi32(__m128i(i), __m128i(i));
    return Argb(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
    return Argb(i[0]) | (Argb(i[1]) << 8) | (Argb(i[2]) << 16) | (Argb(i[3]) << 24);
#endif
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! Eight pixels at a time, one register per channel; the same arithmetic in the
//! same order as the pixel loop below (no fused multiply-adds), so the same bytes.
int ColorMatrixAvx2(const Argb* s, Argb* d, int w, const ColorMatrix& m)
{
    const __m256i low = _mm256_set1_epi32(255);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 level = _mm256_set1_ps(255.0f), inv255 = _mm256_set1_ps(1.0f / 255.0f);
    __m256 k[20];
    for (size_t i = 0; i < 20; ++i)
        k[i] = _mm256_set1_ps(m[i]);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i ai8 = _mm256_srli_epi32(p, 24);
        const __m256 a8 = _mm256_cvtepi32_ps(ai8);
        // 1 / alpha, and 0 where alpha is 0.
        const __m256 rcp = _mm256_and_ps(_mm256_div_ps(one, a8), _mm256_cmp_ps(a8, zero, _CMP_NEQ_OQ));
        const __m256 in[4] = {
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), low)), rcp),
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), low)), rcp),
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, low)), rcp),
            _mm256_mul_ps(a8, inv255),
        };
        __m256 out[4];
        for (int i = 0; i < 4; ++i) {
            const __m256* r = k + i * 5;
            __m256 v = _mm256_mul_ps(r[0], in[0]);
            v = _mm256_add_ps(v, _mm256_mul_ps(r[1], in[1]));
            v = _mm256_add_ps(v, _mm256_mul_ps(r[2], in[2]));
            v = _mm256_add_ps(v, _mm256_mul_ps(r[3], in[3]));
            v = _mm256_add_ps(v, r[4]);
            out[i] = _mm256_min_ps(_mm256_max_ps(v, zero), one);  // max gives 0 for NaN
        }
        const __m256 a = _mm256_mul_ps(out[3], level);
        const __m256i ai = _mm256_cvttps_epi32(_mm256_add_ps(a, half));
        auto channel = [&](__m256 c) {
            return _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, a), half)), ai);
        };
        __m256i q = _mm256_slli_epi32(ai, 24);
        q = _mm256_or_si256(q, _mm256_slli_epi32(channel(out[0]), 16));
        q = _mm256_or_si256(q, _mm256_slli_epi32(channel(out[1]), 8));
        q = _mm256_or_si256(q, channel(out[2]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), q);
    }
    return x;
}

//! Channel planes (B, G, R, A) of pixels s[0 … w) from planes[c][0] on; without
//! alpha convolution the colour is made straight. Returns how many were done.
int FillPlanesAvx2(const Argb* s, int w, float* const planes[4], bool straight)
{
    const __m256i low = _mm256_set1_epi32(255);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), level = _mm256_set1_ps(255.0f);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24));
        __m256 f = one;
        if (straight)  // (1 / a) · 255, and 0 where a is 0
            f = _mm256_mul_ps(_mm256_and_ps(_mm256_div_ps(one, a), _mm256_cmp_ps(a, zero, _CMP_NEQ_OQ)), level);
        _mm256_storeu_ps(planes[0] + x, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, low)), f));
        _mm256_storeu_ps(planes[1] + x,
                         _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), low)), f));
        _mm256_storeu_ps(planes[2] + x,
                         _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), low)), f));
        _mm256_storeu_ps(planes[3] + x, a);
    }
    return x;
}

//! Output pixels d[0 … w) of the 3 × 3 convolution from the planes of three
//! lines (each plane with one pixel of margin before index 0), summing the taps
//! listed (kernel indices in ascending order; zero weights are left out, which
//! changes no sum). Without alpha convolution the alpha comes from the middle
//! line. Returns how many were done.
int ConvolveRowAvx2(const float* const* const lines[3], const float* k, const int* taps, int tapCount,
                    float biasLevel, bool convolveAlpha, Argb* d, int w)
{
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 inv255 = _mm256_set1_ps(1.0f / 255.0f);
    __m256 kv[9];
    for (int i = 0; i < 9; ++i)
        kv[i] = _mm256_set1_ps(k[i]);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256 v[4];
        for (int c = 0; c < 4; ++c) {
            __m256 acc = _mm256_set1_ps(biasLevel);
            for (int t = 0; t < tapCount; ++t) {
                const int i = taps[t];
                acc = _mm256_add_ps(acc, _mm256_mul_ps(kv[i], _mm256_loadu_ps(lines[i / 3][c] + x + i % 3 - 1)));
            }
            v[c] = _mm256_min_ps(_mm256_max_ps(acc, zero), top);  // max gives 0 for NaN
        }
        __m256i alpha;
        if (convolveAlpha) {
            alpha = _mm256_cvttps_epi32(_mm256_add_ps(v[3], half));
        } else {
            alpha = _mm256_cvttps_epi32(_mm256_loadu_ps(lines[1][3] + x));
            const __m256 pa = _mm256_mul_ps(_mm256_cvtepi32_ps(alpha), inv255);
            for (int c = 0; c < 3; ++c)
                v[c] = _mm256_mul_ps(v[c], pa);
        }
        auto channel = [&](int c) { return _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(v[c], half)), alpha); };
        __m256i q = _mm256_slli_epi32(alpha, 24);
        q = _mm256_or_si256(q, _mm256_slli_epi32(channel(2), 16));
        q = _mm256_or_si256(q, _mm256_slli_epi32(channel(1), 8));
        q = _mm256_or_si256(q, channel(0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), q);
    }
    return x;
}
VELUMBRA_AVX2_END
#endif

void ColorMatrixRows(const Argb* src, qsizetype srcRowBytes, Argb* dst, qsizetype dstRowBytes, int w,
                     int h, const ColorMatrix& m)
{
    ParallelForRange(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* s = reinterpret_cast<const Argb*>(reinterpret_cast<const char*>(src) + y * srcRowBytes);
            auto* d = reinterpret_cast<Argb*>(reinterpret_cast<char*>(dst) + y * dstRowBytes);
            ApplyColorMatrixToRow(s, d, w, m);
        }
    }, kRowGrain);
}

} // namespace

void ApplyColorMatrixToRow(const Argb* s, Argb* d, int w, const ColorMatrix& m)
{
    int x = 0;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (detail::UseAvx2())
        x = ColorMatrixAvx2(s, d, w, m);
#endif
    if (x == w)
        return;
    const float* recip = Reciprocals();
    // Columns of the matrix with the outputs in memory order: colR holds what
    // straight red adds to the outputs B, G, R, A, and so on.
    auto column = [&](int j) { return Float4{m[10 + size_t(j)], m[5 + size_t(j)], m[size_t(j)], m[15 + size_t(j)]}; };
    const Float4 colR = column(0), colG = column(1), colB = column(2), colA = column(3), bias = column(4);
    for (; x < w; ++x) {
        const Argb p = s[x];
        const unsigned a8 = p >> 24;
        // Straight colour in 0 … 1.
        const float k = recip[a8];
        const Float4 in = Channels(p) * Float4{k, k, k, 1.0f / 255.0f};
        const Float4 sum = colR * in[2] + colG * in[1] + colB * in[0] + colA * in[3] + bias;
        const Float4 out = ClampVector(sum, 1.0f);
        const float a = out[3] * 255.0f;
        // a + ½ lies in ½ … 255.5, so truncation gives the rounded alpha.
        d[x] = PackRounded(out * Float4{a, a, a, 255.0f}, std::int32_t(a + 0.5f));
    }
}

Image ApplyColorMatrix(const Image& src, const ColorMatrix& m)
{
    if (src.isNull())
        return {};
    Surface out(src.width(), src.height());
    if (out.isNull())
        return {};
    qsizetype rb = 0;
    const Argb* p = src.peekPixels(&rb);
    ColorMatrixRows(p, rb, out.pixels(), out.rowBytes(), src.width(), src.height(), m);
    return std::move(out).intoImage();
}

void ApplyColorMatrixInPlace(Surface& surface, const ColorMatrix& m)
{
    if (surface.isNull())
        return;
    ColorMatrixRows(surface.pixels(), surface.rowBytes(), surface.pixels(), surface.rowBytes(), surface.width(),
                    surface.height(), m);
}

RowConvolver3x3::RowConvolver3x3(int width, const std::array<float, 9>& kernel, float gain, float bias,
                                 TileMode tile, bool convolveAlpha)
    : width_(std::max(width, 0)),
      biasLevel_(bias * 255.0f),
      decal_(tile == TileMode::Decal),
      convolveAlpha_(convolveAlpha),
      store_(12 * size_t(width_ + 2), 0.0f)
{
    for (size_t i = 0; i < 9; ++i) {
        k_[i] = kernel[i] * gain;
        if (k_[i] != 0.0f)  // NaN is kept (and then gives 0 through the clamp)
            taps_[size_t(tapCount_++)] = int(i);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            lines_[r][c] = store_.data() + size_t(r * 4 + c) * size_t(width_ + 2) + 1;  // index −1 is the margin
    for (int r = 0; r < 3; ++r)
        ring_[r] = lines_[r];
}

void RowConvolver3x3::Push(const Argb* s)
{
    std::swap(ring_[0], ring_[1]);
    std::swap(ring_[1], ring_[2]);
    float* const* line = ring_[2];
    const int w = width_;
    if (!s) {
        for (int c = 0; c < 4; ++c)
            std::fill(line[c] - 1, line[c] + w + 1, 0.0f);
        return;
    }
    const float* recip = Reciprocals();
    int x = 0;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (detail::UseAvx2())
        x = FillPlanesAvx2(s, w, line, !convolveAlpha_);
#endif
    for (; x < w; ++x) {
        // Without alpha convolution the colour is filtered straight and
        // premultiplied again with the pixel's own alpha.
        Float4 c = Channels(s[x]);
        if (!convolveAlpha_) {
            const float f = recip[s[x] >> 24] * 255.0f;
            c *= Float4{f, f, f, 1.0f};
        }
        for (int ch = 0; ch < 4; ++ch)
            line[ch][x] = c[ch];
    }
    for (int ch = 0; ch < 4; ++ch) {
        line[ch][-1] = decal_ ? 0.0f : line[ch][0];
        line[ch][w] = decal_ ? 0.0f : line[ch][w - 1];
    }
}

void RowConvolver3x3::Emit(Argb* d) const
{
    const int w = width_;
    int x = 0;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (detail::UseAvx2()) {
        const float* const* const lines[3] = {ring_[0], ring_[1], ring_[2]};
        x = ConvolveRowAvx2(lines, k_.data(), taps_.data(), tapCount_, biasLevel_, convolveAlpha_, d, w);
    }
#endif
    for (; x < w; ++x) {
        Float4 acc = Float4{} + biasLevel_;
        for (int t = 0; t < tapCount_; ++t) {
            const int i = taps_[size_t(t)];
            float* const* c = ring_[i / 3];
            const int at = x + i % 3 - 1;
            acc += k_[size_t(i)] * Float4{c[0][at], c[1][at], c[2][at], c[3][at]};
        }
        if (convolveAlpha_) {
            const Float4 v = ClampVector(acc, 255.0f);
            d[x] = PackRounded(v, std::int32_t(v[3] + 0.5f));
        } else {
            // The middle line's alpha plane holds the pixel's own alpha.
            const float alpha = ring_[1][3][x];
            Float4 v = ClampVector(acc, 255.0f) * (alpha * (1.0f / 255.0f));
            v[3] = alpha;
            d[x] = PackRounded(v, std::int32_t(alpha));
        }
    }
}

Image Convolve3x3(const Image& src, const std::array<float, 9>& kernel, float gain, float bias, TileMode tile,
                  bool convolveAlpha)
{
    if (src.isNull())
        return {};
    const int w = src.width(), h = src.height();
    Surface out(w, h);
    if (out.isNull())
        return {};
    const bool decal = tile == TileMode::Decal;
    ParallelForRange(0, h, [&](int y0, int y1) {
        // Each source row is converted once as the three lines roll down.
        RowConvolver3x3 rows(w, kernel, gain, bias, tile, convolveAlpha);
        auto push = [&](int sy) {
            rows.Push((sy < 0 || sy >= h) && decal ? nullptr : src.constRow(Clamp(sy, 0, h - 1)));
        };
        push(y0 - 1);
        push(y0);
        for (int y = y0; y < y1; ++y) {
            push(y + 1);
            rows.Emit(out.row(y));
        }
    }, kRowGrain);
    return std::move(out).intoImage();
}

} // namespace velumbra

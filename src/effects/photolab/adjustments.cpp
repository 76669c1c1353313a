// Effect 401, Adjustments: brightness, contrast, saturation, local contrast
// ("structure", a detail boost computed on luminance) and a combined
// blur/sharpen control, all neutral at 50. The structure step works on the
// pixels; the rest is one colour matrix followed by an optional Gaussian blur
// or 3 × 3 sharpening convolution.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

//! Luminance of a stored pixel, 0 … 255.
inline int Luma(TAlphaColor c) { return (77 * int(RedOf(c)) + 150 * int(GreenOf(c)) + 29 * int(BlueOf(c))) >> 8; }

//! Columns per task of the vertical box pass: each task keeps one running sum per column.
constexpr int kColumnGrain = 256;

//! Box average of a W × H plane of 0 … 255 values with radius r, the border
//! sample repeated outside: first along rows, then along columns of that
//! result; every output is the window sum div (2r + 1), kept as running sums
//! so the cost does not depend on r.
std::vector<std::uint8_t> BoxAverage(const std::vector<std::uint8_t>& L, int w, int h, int r)
{
    const int n = 2 * r + 1;
    std::vector<std::uint8_t> T(L.size()), M(L.size());
    photolab::ForEachRowBand(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* in = &L[size_t(y) * size_t(w)];
            std::uint8_t* out = &T[size_t(y) * size_t(w)];
            int sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += in[Clamp(i, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                out[x] = std::uint8_t(sum / n);
                sum += int(in[std::min(x + r + 1, w - 1)]) - int(in[std::max(x - r, 0)]);
            }
        }
    });
    ParallelForRange(0, w, [&](int x0, int x1) {
        const int cols = x1 - x0;
        std::vector<int> sum(size_t(cols), 0);
        auto rowAt = [&](int y) { return &T[size_t(Clamp(y, 0, h - 1)) * size_t(w) + size_t(x0)]; };
        for (int i = -r; i <= r; ++i) {
            const std::uint8_t* in = rowAt(i);
            for (int c = 0; c < cols; ++c)
                sum[size_t(c)] += in[c];
        }
        for (int y = 0; y < h; ++y) {
            std::uint8_t* out = &M[size_t(y) * size_t(w) + size_t(x0)];
            const std::uint8_t* add = rowAt(y + r + 1);
            const std::uint8_t* sub = rowAt(y - r);
            for (int c = 0; c < cols; ++c) {
                out[c] = std::uint8_t(sum[size_t(c)] / n);
                sum[size_t(c)] += int(add[c]) - int(sub[c]);
            }
        }
    }, kColumnGrain);
    return M;
}

//! The structure step: each pixel's luminance is pulled toward an overlay of
//! itself with its boosted local detail (L − local mean); the colour follows
//! the luminance ratio. `detailGain` k and `amount` a as in the slider table.
//! The result goes into `out`, a surface of the source's size.
void ApplyStructure(const Image& src, Surface& out, int radius, float detailGain, float amount)
{
    const int w = src.width(), h = src.height();
    std::vector<std::uint8_t> L(size_t(w) * size_t(h));
    photolab::ForEachRowBand(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TAlphaColor* in = src.constRow(y);
            std::uint8_t* l = &L[size_t(y) * size_t(w)];
            for (int x = 0; x < w; ++x)
                l[x] = std::uint8_t(Luma(in[x]));
        }
    });
    const std::vector<std::uint8_t> M = BoxAverage(L, w, h, radius);

    // The new luminance L′ depends only on (L, M): one table per run.
    std::vector<float> ratio(256 * 256);
    for (int l8 = 0; l8 < 256; ++l8)
        for (int m8 = 0; m8 < 256; ++m8) {
            const float l = float(l8) / 255.0f;
            const float d = float(l8 - m8) / 255.0f;
            // Brightening detail is boosted half as much as darkening detail.
            const float dk = d > 0 ? d * detailGain * 0.5f : d * detailGain;
            const float o = std::clamp(dk + 0.5f, 0.0f, 1.0f);
            const float v = l < 0.5f ? 2.0f * l * o : 1.0f - 2.0f * (1.0f - l) * (1.0f - o);
            const int t = photolab::RoundF(v * 255.0f);
            const int lNew = l8 + photolab::RoundF(float(t - l8) * amount);
            ratio[size_t(l8) * 256 + size_t(m8)] = l8 < 1 ? 1.0f : float(lNew) / float(l8);
        }

    photolab::ForEachRowBand(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TAlphaColor* in = src.constRow(y);
            TAlphaColor* o = out.row(y);
            const size_t base = size_t(y) * size_t(w);
            // Four pixels at a time: each channel times its pixel's ratio,
            // rounded, and kept within 0 … alpha (stored channels never exceed
            // the alpha; for opaque pixels that is the 0 … 255 clamp).
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                photolab::U4 px;
                std::memcpy(&px, in + x, sizeof px);
                const size_t i = base + size_t(x);
                const photolab::F4 k = {ratio[size_t(L[i]) * 256 + M[i]], ratio[size_t(L[i + 1]) * 256 + M[i + 1]],
                                        ratio[size_t(L[i + 2]) * 256 + M[i + 2]],
                                        ratio[size_t(L[i + 3]) * 256 + M[i + 3]]};
                const photolab::U4 alpha = px >> 24;
                const photolab::F4 a = photolab::ToFloat(alpha);
                photolab::U4 result = alpha << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    const photolab::F4 v = photolab::ToFloat((px >> shift) & 0xFFu) * k;
                    const photolab::F4 scaled = photolab::Clamp4(photolab::Round4(v), photolab::Splat(0.0f), a);
                    result |= photolab::U4(__builtin_convertvector(scaled, photolab::I4)) << shift;
                }
                std::memcpy(o + x, &result, sizeof result);
            }
            for (; x < w; ++x) {
                const TAlphaColor c = in[x];
                const float k = ratio[size_t(L[base + size_t(x)]) * 256 + size_t(M[base + size_t(x)])];
                const int a = int(AlphaOf(c));
                auto scale = [&](unsigned v) { return unsigned(Clamp(photolab::RoundF(float(v) * k), 0, a)); };
                o[x] = MakeColor(unsigned(a), scale(RedOf(c)), scale(GreenOf(c)), scale(BlueOf(c)));
            }
        }
    });
}

//! 4 × 5 matrices acting on (R, G, B, A, 1): a after b.
ColorMatrix Compose(const ColorMatrix& a, const ColorMatrix& b)
{
    ColorMatrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            float v = j == 4 ? a[size_t(i) * 5 + 4] : 0.0f;
            for (int k = 0; k < 4; ++k)
                v += a[size_t(i) * 5 + size_t(k)] * b[size_t(k) * 5 + size_t(j)];
            out[size_t(i) * 5 + size_t(j)] = v;
        }
    }
    return out;
}

constexpr ColorMatrix kIdentityMatrix{1, 0, 0, 0, 0,  //
                                      0, 1, 0, 0, 0,  //
                                      0, 0, 1, 0, 0,  //
                                      0, 0, 0, 1, 0};

//! Contrast c around mid-grey, brightness offset b, then saturation s (the
//! luminance-preserving saturate matrix with weights 0.213, 0.715, 0.072).
ColorMatrix MakeAdjustmentMatrix(float b, float c, float s)
{
    ColorMatrix m = kIdentityMatrix;
    if (std::fabs(c - 1.0f) > 0.001f) {
        for (int i = 0; i < 3; ++i) {
            m[size_t(i) * 5 + size_t(i)] = c;
            m[size_t(i) * 5 + 4] = (1.0f - c) * 0.5f;
        }
    }
    if (std::fabs(b) > 0.001f) {
        for (int i = 0; i < 3; ++i)
            m[size_t(i) * 5 + 4] += b;
    }
    if (std::fabs(s - 1.0f) > 0.001f) {
        const float lr = 0.213f * (1.0f - s), lg = 0.715f * (1.0f - s), lb = 0.072f * (1.0f - s);
        const ColorMatrix sat{lr + s, lg,     lb,     0, 0,  //
                              lr,     lg + s, lb,     0, 0,  //
                              lr,     lg,     lb + s, 0, 0,  //
                              0,      0,      0,      1, 0};
        m = Compose(sat, m);
    }
    return m;
}

} // namespace

void Adjustments(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview)
{
    // P1 luminosity, P2 contrast, P3 vibrance (saturation), P4 structure,
    // P5 blur (below 50) or sharpen (above 50).
    const float brightness = float(P1 - 50) / 200.0f;               // -0.25 … 0.25
    const float contrast = float(P2) / 50.0f;                       // 0 … 2
    const float saturation = float(P3) / 50.0f;                     // 0 … 2
    const float structureAmount = std::min(float(P4) / 100.0f, 1.0f);
    const int structureRadius = P4 / 10 + 5;
    const float detailGain = float(P4) / 50.0f + 1.0f;
    const float blurSigma = float(50 - P5) / 5.0f;                  // up to 10
    const float sharpen = float(P5 - 50) / 30.0f;                   // up to 5/3

    if (Source.isNull() || Dest.isNull())
        return;
    if (Dest.size() != Source.size()) {
        Surface sized(Source.width(), Source.height());
        Adjustments(Source, sized, P1, P2, P3, P4, P5, Preview);
        Dest.clear(0);
        Dest.drawImage(std::move(sized).intoImage());
        return;
    }

    // The destination is the working buffer: the base picture (the source, or
    // the structure step's result), then filtered in place.
    if (P4 >= 1)
        ApplyStructure(Source, Dest, structureRadius, detailGain, structureAmount);
    else
        photolab::CopyImageInto(Source, Dest);

    // An identity matrix changes no pixel: it is left out.
    const ColorMatrix matrix = MakeAdjustmentMatrix(brightness, contrast, saturation);
    if (matrix != kIdentityMatrix)
        ApplyColorMatrixInPlace(Dest, matrix);
    if (P5 < 50) {
        GaussianBlurInPlace(Dest, blurSigma, blurSigma, TileMode::Decal);
    } else if (P5 > 50) {
        const float q = sharpen;
        const Image sharpened = Convolve3x3(Dest.snapshot(), {0, -q, 0, -q, 4 * q + 1, -q, 0, -q, 0}, 1.0f, 0.0f,
                                            TileMode::Clamp, true);
        photolab::CopyImageInto(sharpened, Dest);
    }
}

} // namespace velumbra

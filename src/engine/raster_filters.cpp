// Per-pixel filters: 3 × 3 convolution, the 4 × 5 colour matrix, drop shadow.

#include <cmath>
#include <cstring>

#include "engine/parallel.h"
#include "engine/raster.h"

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

inline int RoundClamp(float v, int hi)
{
    const int i = int(v + 0.5f);  // v ≥ −0.5 here or clamped below
    return v < 0.0f ? 0 : (i > hi ? hi : i);
}

void ColorMatrixRows(const TAlphaColor* src, qsizetype srcRowBytes, TAlphaColor* dst, qsizetype dstRowBytes, int w,
                     int h, const ColorMatrix& m)
{
    const float* recip = Reciprocals();
    ParallelForRange(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* s = reinterpret_cast<const TAlphaColor*>(reinterpret_cast<const char*>(src) + y * srcRowBytes);
            auto* d = reinterpret_cast<TAlphaColor*>(reinterpret_cast<char*>(dst) + y * dstRowBytes);
            for (int x = 0; x < w; ++x) {
                const TAlphaColor p = s[x];
                const unsigned a8 = p >> 24;
                // Straight colour in 0 … 1.
                const float k = recip[a8];
                const float in[4] = {float((p >> 16) & 255) * k, float((p >> 8) & 255) * k, float(p & 255) * k,
                                     float(a8) * (1.0f / 255.0f)};
                float out[4];
                for (int i = 0; i < 4; ++i) {
                    const float* r = &m[size_t(i) * 5];
                    float v = r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4];
                    out[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                }
                const float a = out[3] * 255.0f;
                const int ai = RoundClamp(a, 255);
                d[x] = MakeColor(unsigned(ai), unsigned(RoundClamp(out[0] * a, ai)), unsigned(RoundClamp(out[1] * a, ai)),
                                 unsigned(RoundClamp(out[2] * a, ai)));
            }
        }
    }, kRowGrain);
}

} // namespace

Image ApplyColorMatrix(const Image& src, const ColorMatrix& m)
{
    if (src.isNull())
        return {};
    Surface out(src.width(), src.height());
    if (out.isNull())
        return {};
    qsizetype rb = 0;
    const TAlphaColor* p = src.peekPixels(&rb);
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

Image Convolve3x3(const Image& src, const std::array<float, 9>& kernel, float gain, float bias, TileMode tile,
                  bool convolveAlpha)
{
    if (src.isNull())
        return {};
    const int w = src.width(), h = src.height();
    Surface out(w, h);
    if (out.isNull())
        return {};
    std::array<float, 9> k;
    for (size_t i = 0; i < 9; ++i)
        k[i] = kernel[i] * gain;
    const float biasLevel = bias * 255.0f;
    const float* recip = Reciprocals();
    ParallelForRange(0, h, [&](int y0, int y1) {
        // Channel values of the three source rows, one pixel of margin each side.
        std::vector<float> rows(size_t(3) * size_t(w + 2) * 4);
        for (int y = y0; y < y1; ++y) {
            for (int r = 0; r < 3; ++r) {
                float* line = rows.data() + size_t(r) * size_t(w + 2) * 4;
                int sy = y + r - 1;
                const bool outside = sy < 0 || sy >= h;
                if (outside && tile == TileMode::Decal) {
                    std::fill(line, line + size_t(w + 2) * 4, 0.0f);
                    continue;
                }
                sy = Clamp(sy, 0, h - 1);
                const TAlphaColor* s = src.constRow(sy);
                for (int x = -1; x <= w; ++x) {
                    float* c = line + size_t(x + 1) * 4;
                    if ((x < 0 || x >= w) && tile == TileMode::Decal) {
                        c[0] = c[1] = c[2] = c[3] = 0.0f;
                        continue;
                    }
                    const TAlphaColor p = s[Clamp(x, 0, w - 1)];
                    // Without alpha convolution the colour is filtered straight and
                    // premultiplied again with the pixel's own alpha.
                    const float f = convolveAlpha ? 1.0f : recip[p >> 24] * 255.0f;
                    c[0] = float((p >> 16) & 255) * f;
                    c[1] = float((p >> 8) & 255) * f;
                    c[2] = float(p & 255) * f;
                    c[3] = float(p >> 24);
                }
            }
            TAlphaColor* d = out.row(y);
            const TAlphaColor* s = src.constRow(y);
            const size_t stride = size_t(w + 2) * 4;
            for (int x = 0; x < w; ++x) {
                float acc[4] = {biasLevel, biasLevel, biasLevel, biasLevel};
                for (int ky = 0; ky < 3; ++ky) {
                    const float* c = rows.data() + ky * stride + size_t(x) * 4;
                    for (int kx = 0; kx < 3; ++kx) {
                        const float kv = k[size_t(ky * 3 + kx)];
                        for (int ch = 0; ch < 4; ++ch)
                            acc[ch] += kv * c[kx * 4 + ch];
                    }
                }
                if (convolveAlpha) {
                    const int a = RoundClamp(acc[3], 255);
                    d[x] = MakeColor(unsigned(a), unsigned(RoundClamp(acc[0], a)), unsigned(RoundClamp(acc[1], a)),
                                     unsigned(RoundClamp(acc[2], a)));
                } else {
                    const unsigned a = s[x] >> 24;
                    const float pa = float(a) * (1.0f / 255.0f);
                    auto pm = [&](float v) { return unsigned(RoundClamp(Clamp(v, 0.0f, 255.0f) * pa, int(a))); };
                    d[x] = MakeColor(a, pm(acc[0]), pm(acc[1]), pm(acc[2]));
                }
            }
        }
    }, kRowGrain);
    return std::move(out).intoImage();
}

} // namespace velumbra

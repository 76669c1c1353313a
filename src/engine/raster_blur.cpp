// Gaussian blur.
//
// Each axis is filtered separately. Small sigmas use the sampled Gaussian
// directly (radius 4σ); from sigma 2 up, Deriche's fourth-order recursive
// approximation runs as two second-order sections forward and backward, so the
// cost per pixel does not depend on sigma and stays within a tenth of a grey
// level of the sampled Gaussian.
//
// The filters work on blocks of 64 float lanes (16 pixels × 4 channels): a
// block of 16 rows is transposed so that the horizontal pass walks down the
// same lane layout as the vertical pass walks a strip of 16 columns. Blocks
// are independent and are spread over the cores. Between the passes the
// picture is kept at 8 fractional bits so the two roundings do not add up.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/parallel.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

constexpr int kPixelsPerBlock = 16;
constexpr int kLanes = kPixelsPerBlock * 4;
constexpr int kGroups = kLanes / 4;  // vectors of 4 floats per lane row

typedef float V4 __attribute__((vector_size(16)));

V4 Splat(float v) { return V4{v, v, v, v}; }

//! One axis of the blur: either a sampled Gaussian or Deriche's recursion.
struct AxisFilter {
    bool recursive = false;
    bool decal = false;
    // Sampled Gaussian, taps[0 … 2·radius].
    int radius = 0;
    std::vector<float> taps;
    // Two second-order sections; causal y = n0·x + n1·x₋₁ − d1·y₋₁ − d2·y₋₂,
    // anticausal z = m1·x₊₁ + m2·x₊₂ − d1·z₊₁ − d2·z₊₂, already normalised.
    float n0[2], n1[2], m1[2], m2[2], d1[2], d2[2];
    // Response of each part to a constant input of 1 (clamped edges).
    float causalDc[2], antiDc[2];
};

AxisFilter MakeAxisFilter(double sigma, TileMode tile)
{
    AxisFilter f;
    f.decal = tile == TileMode::Decal;
    if (sigma < 2.0) {
        f.radius = std::max(1, int(std::ceil(4.0 * sigma)));
        f.taps.resize(size_t(2 * f.radius + 1));
        double sum = 0;
        for (int i = -f.radius; i <= f.radius; ++i)
            sum += f.taps[size_t(i + f.radius)] = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        for (float& t : f.taps)
            t = float(t / sum);
        return f;
    }
    f.recursive = true;
    // Deriche (1993): h(t) = Σ (a cos(ωt/σ) + b sin(ωt/σ)) e^(−λt/σ) for t ≥ 0.
    // Each term is Re(c·pⁿ) with c = a − ib and p = e^((−λ + iω)/σ), i.e. a
    // second-order section with poles p and its conjugate.
    const double a[2] = {1.680, -0.6803}, b[2] = {3.735, -0.2598};
    const double lambda[2] = {1.783, 1.723}, omega[2] = {0.6318, 1.997};
    double n0[2], n1[2], m1[2], m2[2], d1[2], d2[2], total = 0;
    for (int k = 0; k < 2; ++k) {
        const double r = std::exp(-lambda[k] / sigma), th = omega[k] / sigma;
        const double pr = r * std::cos(th), pi = r * std::sin(th);
        const double cpr = a[k] * pr - b[k] * pi;  // Re(c · conj(p)) with c = a − ib
        n0[k] = a[k];
        n1[k] = -cpr;
        d1[k] = -2.0 * pr;
        d2[k] = r * r;
        m1[k] = 2.0 * a[k] * pr - cpr;
        m2[k] = -a[k] * r * r;
        const double den = 1.0 + d1[k] + d2[k];
        total += (n0[k] + n1[k]) / den + (m1[k] + m2[k]) / den;
    }
    for (int k = 0; k < 2; ++k) {
        const double den = 1.0 + d1[k] + d2[k];
        f.n0[k] = float(n0[k] / total);
        f.n1[k] = float(n1[k] / total);
        f.m1[k] = float(m1[k] / total);
        f.m2[k] = float(m2[k] / total);
        f.d1[k] = float(d1[k]);
        f.d2[k] = float(d2[k]);
        f.causalDc[k] = float((n0[k] + n1[k]) / total / den);
        f.antiDc[k] = float((m1[k] + m2[k]) / total / den);
    }
    return f;
}

//! Filters n lane rows of `in` (n × kLanes floats) into `out` along the rows.
void FilterLanes(const AxisFilter& f, const float* __restrict in, float* __restrict out, int n)
{
    const V4* x = reinterpret_cast<const V4*>(in);
    V4* y = reinterpret_cast<V4*>(out);
    if (!f.recursive) {
        const int r = f.radius;
        const float* taps = f.taps.data();
        for (int i = 0; i < n; ++i) {
            V4 acc[kGroups] = {};
            const bool interior = i - r >= 0 && i + r < n;
            for (int t = -r; t <= r; ++t) {
                int j = i + t;
                if (!interior && (j < 0 || j >= n)) {
                    if (f.decal)
                        continue;
                    j = j < 0 ? 0 : n - 1;
                }
                const V4 w = Splat(taps[t + r]);
                const V4* row = x + size_t(j) * kGroups;
                for (int g = 0; g < kGroups; ++g)
                    acc[g] += w * row[g];
            }
            std::memcpy(y + size_t(i) * kGroups, acc, sizeof acc);
        }
        return;
    }
    const V4 n0a = Splat(f.n0[0]), n1a = Splat(f.n1[0]), d1a = Splat(f.d1[0]), d2a = Splat(f.d2[0]);
    const V4 n0b = Splat(f.n0[1]), n1b = Splat(f.n1[1]), d1b = Splat(f.d1[1]), d2b = Splat(f.d2[1]);
    const V4 m1a = Splat(f.m1[0]), m2a = Splat(f.m2[0]), m1b = Splat(f.m1[1]), m2b = Splat(f.m2[1]);
    const float edge = f.decal ? 0.0f : 1.0f;
    // Two lane groups per sweep: their recursions are independent, which hides
    // the latency of each one's feedback chain.
    for (int g = 0; g < kGroups; g += 2) {
        V4 xp[2], ya1[2], ya2[2], yb1[2], yb2[2];
        for (int h = 0; h < 2; ++h) {
            const V4 c = x[g + h] * edge;
            xp[h] = c;
            ya1[h] = ya2[h] = c * f.causalDc[0];
            yb1[h] = yb2[h] = c * f.causalDc[1];
        }
        for (int i = 0; i < n; ++i) {
            const V4* xi = x + size_t(i) * kGroups + g;
            V4* yi = y + size_t(i) * kGroups + g;
            for (int h = 0; h < 2; ++h) {
                const V4 v = xi[h];
                const V4 ya = n0a * v + n1a * xp[h] - d1a * ya1[h] - d2a * ya2[h];
                const V4 yb = n0b * v + n1b * xp[h] - d1b * yb1[h] - d2b * yb2[h];
                ya2[h] = ya1[h];
                ya1[h] = ya;
                yb2[h] = yb1[h];
                yb1[h] = yb;
                xp[h] = v;
                yi[h] = ya + yb;
            }
        }
        V4 x1[2], x2[2], za1[2], za2[2], zb1[2], zb2[2];
        for (int h = 0; h < 2; ++h) {
            const V4 c = x[size_t(n - 1) * kGroups + g + h] * edge;
            x1[h] = x2[h] = c;
            za1[h] = za2[h] = c * f.antiDc[0];
            zb1[h] = zb2[h] = c * f.antiDc[1];
        }
        for (int i = n - 1; i >= 0; --i) {
            const V4* xi = x + size_t(i) * kGroups + g;
            V4* yi = y + size_t(i) * kGroups + g;
            for (int h = 0; h < 2; ++h) {
                const V4 za = m1a * x1[h] + m2a * x2[h] - d1a * za1[h] - d2a * za2[h];
                const V4 zb = m1b * x1[h] + m2b * x2[h] - d1b * zb1[h] - d2b * zb2[h];
                za2[h] = za1[h];
                za1[h] = za;
                zb2[h] = zb1[h];
                zb1[h] = zb;
                x2[h] = x1[h];
                x1[h] = xi[h];
                yi[h] += za + zb;
            }
        }
    }
}

//! 8-bit premultiplied pixels.
struct Pixels8 {
    unsigned char* base;
    qsizetype stride;
    void load(int x, int y, float* f) const
    {
        const TAlphaColor p = reinterpret_cast<const TAlphaColor*>(base + y * stride)[x];
#if defined(__SSE2__)
        const __m128i z = _mm_setzero_si128();
        const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), z), z);
        _mm_storeu_ps(f, _mm_cvtepi32_ps(v));
#else
        f[0] = float(p & 255);
        f[1] = float((p >> 8) & 255);
        f[2] = float((p >> 16) & 255);
        f[3] = float(p >> 24);
#endif
    }
    void store(int x, int y, const float* f) const
    {
#if defined(__SSE2__)
        const __m128i i = _mm_cvtps_epi32(_mm_loadu_ps(f));
        const __m128i w = _mm_packs_epi32(i, i);
        TAlphaColor p = TAlphaColor(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
        auto q = [](float v) { return unsigned(Clamp(int(std::lround(v)), 0, 255)); };
        TAlphaColor p = q(f[0]) | (q(f[1]) << 8) | (q(f[2]) << 16) | (q(f[3]) << 24);
#endif
        const unsigned a = p >> 24;
        if (a != 255) {  // keep colour ≤ alpha, as premultiplied pixels must be
            const unsigned b = std::min(p & 255u, a), g = std::min((p >> 8) & 255u, a),
                           r = std::min((p >> 16) & 255u, a);
            p = b | (g << 8) | (r << 16) | (a << 24);
        }
        reinterpret_cast<TAlphaColor*>(base + y * stride)[x] = p;
    }
};

//! The picture between the passes: 4 channels of 16 bits, 8 of them fractional.
struct Pixels16 {
    std::uint16_t* base;
    qsizetype stride;  // in elements
    void load(int x, int y, float* f) const
    {
        const std::uint16_t* p = base + y * stride + x * 4;
#if defined(__SSE2__)
        const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
        _mm_storeu_ps(f, _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(1.0f / 256.0f)));
#else
        for (int c = 0; c < 4; ++c)
            f[c] = p[c] * (1.0f / 256.0f);
#endif
    }
    void store(int x, int y, const float* f) const
    {
        std::uint16_t* p = base + y * stride + x * 4;
        for (int c = 0; c < 4; ++c)
            p[c] = std::uint16_t(Clamp(int(f[c] * 256.0f + 0.5f), 0, 65535));
    }
};

struct Scratch {
    std::vector<float, std::allocator<float>> in, out;
    void reserve(int n)
    {
        const size_t need = size_t(n) * kLanes;
        if (in.size() < need) {
            in.resize(need);
            out.resize(need);
        }
    }
};

Scratch& ThreadScratch()
{
    thread_local Scratch s;
    return s;
}

//! Blurs along x: blocks of 16 rows, each transposed into lanes.
template <typename In, typename Out>
void HorizontalPass(const AxisFilter& f, const In& in, const Out& out, int w, int h)
{
    const int blocks = (h + kPixelsPerBlock - 1) / kPixelsPerBlock;
    ParallelForRange(0, blocks, [&](int b0, int b1) {
        Scratch& s = ThreadScratch();
        s.reserve(w);
        for (int b = b0; b < b1; ++b) {
            const int y0 = b * kPixelsPerBlock, rows = std::min(kPixelsPerBlock, h - y0);
            for (int x = 0; x < w; ++x) {
                float* lane = s.in.data() + size_t(x) * kLanes;
                for (int r = 0; r < rows; ++r)
                    in.load(x, y0 + r, lane + r * 4);
                std::fill(lane + rows * 4, lane + kLanes, 0.0f);
            }
            FilterLanes(f, s.in.data(), s.out.data(), w);
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < w; ++x)
                    out.store(x, y0 + r, s.out.data() + size_t(x) * kLanes + r * 4);
        }
    });
}

//! Blurs along y: strips of 16 columns.
template <typename In, typename Out>
void VerticalPass(const AxisFilter& f, const In& in, const Out& out, int w, int h)
{
    const int strips = (w + kPixelsPerBlock - 1) / kPixelsPerBlock;
    ParallelForRange(0, strips, [&](int s0, int s1) {
        Scratch& s = ThreadScratch();
        s.reserve(h);
        for (int st = s0; st < s1; ++st) {
            const int x0 = st * kPixelsPerBlock, cols = std::min(kPixelsPerBlock, w - x0);
            for (int y = 0; y < h; ++y) {
                float* lane = s.in.data() + size_t(y) * kLanes;
                for (int c = 0; c < cols; ++c)
                    in.load(x0 + c, y, lane + c * 4);
                std::fill(lane + cols * 4, lane + kLanes, 0.0f);
            }
            FilterLanes(f, s.in.data(), s.out.data(), h);
            for (int y = 0; y < h; ++y) {
                const float* lane = s.out.data() + size_t(y) * kLanes;
                for (int c = 0; c < cols; ++c)
                    out.store(x0 + c, y, lane + c * 4);
            }
        }
    });
}

//! Blurs the w × h pixels at src into dst (which may be src).
void Blur(const TAlphaColor* src, qsizetype srcRowBytes, TAlphaColor* dst, qsizetype dstRowBytes, int w, int h,
          double sigmaX, double sigmaY, TileMode tile)
{
    const bool bx = sigmaX > 0 && std::isfinite(sigmaX), by = sigmaY > 0 && std::isfinite(sigmaY);
    const Pixels8 in{reinterpret_cast<unsigned char*>(const_cast<TAlphaColor*>(src)), srcRowBytes};
    const Pixels8 out{reinterpret_cast<unsigned char*>(dst), dstRowBytes};
    if (bx && by) {
        std::unique_ptr<std::uint16_t[]> mid(new std::uint16_t[size_t(w) * size_t(h) * 4]);
        const Pixels16 m{mid.get(), qsizetype(w) * 4};
        HorizontalPass(MakeAxisFilter(sigmaX, tile), in, m, w, h);
        VerticalPass(MakeAxisFilter(sigmaY, tile), m, out, w, h);
    } else if (bx) {
        HorizontalPass(MakeAxisFilter(sigmaX, tile), in, out, w, h);
    } else if (by) {
        VerticalPass(MakeAxisFilter(sigmaY, tile), in, out, w, h);
    } else if (src != dst) {
        for (int y = 0; y < h; ++y)
            std::memcpy(reinterpret_cast<char*>(dst) + y * dstRowBytes,
                        reinterpret_cast<const char*>(src) + y * srcRowBytes, size_t(w) * 4);
    }
}

} // namespace

Image GaussianBlur(const Image& src, double sigmaX, double sigmaY, TileMode tile)
{
    if (src.isNull())
        return {};
    Surface out(src.width(), src.height());
    if (out.isNull())
        return {};
    qsizetype srcRowBytes = 0;
    const TAlphaColor* pixels = src.peekPixels(&srcRowBytes);
    Blur(pixels, srcRowBytes, out.pixels(), out.rowBytes(), src.width(), src.height(), sigmaX, sigmaY, tile);
    return std::move(out).intoImage();
}

void GaussianBlurInPlace(Surface& surface, double sigmaX, double sigmaY, TileMode tile)
{
    if (surface.isNull())
        return;
    Blur(surface.pixels(), surface.rowBytes(), surface.pixels(), surface.rowBytes(), surface.width(),
         surface.height(), sigmaX, sigmaY, tile);
}

} // namespace velumbra

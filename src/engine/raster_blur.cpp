// Gaussian blur.
//
// Each axis is filtered separately. Small sigmas use the sampled Gaussian
// directly (radius 4σ); from sigma 2 up, Deriche's fourth-order recursive
// approximation runs as two second-order sections forward and backward, so the
// cost per pixel does not depend on sigma and stays within a tenth of a grey
// level of the sampled Gaussian.
//
// Rows are blurred first: blocks of 8 rows are transposed into 32 float lanes
// (8 pixels × 4 channels) so the recursion runs over many independent lanes;
// a block's two scratch buffers (½ MB each for a 4000-pixel row) stay in the
// core's own cache.
// Columns are blurred next, in place, down bands of 128 columns a row at a
// time, keeping the recursion's state per column; only the causal half is
// stored between the downward and upward sweeps. Blocks and bands are
// independent and are spread over the cores. The picture between the passes is
// 8-bit: the rounding there (at most half a level) is averaged by the second
// pass, so the result stays within one level of the exact blur.
//
// From sigma 16 up on both axes the same passes run on a picture of half the
// size, kept in 16 bits, which is then interpolated back (see ReducedBlur): a
// quarter of the filtering, and one rounding to 8 bits at the end.

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/parallel.h"
#include "engine/raster_blend.h"
#include "engine/simd.h"

namespace velumbra {

namespace {

constexpr int kPixelsPerBlock = 8;
constexpr int kLanes = kPixelsPerBlock * 4;
constexpr int kGroups = kLanes / 4;  // vectors of 4 floats per lane row
constexpr int kStripPixels = 64;      // columns per strip of the vertical pass
constexpr int kStripLanes = kStripPixels * 4;
constexpr int kPrefetchRows = 6;

inline void PrefetchBytes(const void* p, size_t bytes)
{
    for (size_t o = 0; o < bytes; o += 64)
        __builtin_prefetch(static_cast<const char*>(p) + o);
}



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
template <typename V>
[[gnu::always_inline]] inline void FilterLanesT(const AxisFilter& f, const float* __restrict in, float* __restrict out, int n)
{
    constexpr int Groups = kLanes * int(sizeof(float)) / int(sizeof(V));
    const V* x = reinterpret_cast<const V*>(in);
    V* y = reinterpret_cast<V*>(out);
    if (!f.recursive) {
        const int r = f.radius;
        const float* taps = f.taps.data();
        for (int i = 0; i < n; ++i) {
            V acc[Groups];
            for (V& v : acc)
                v = V{};
            const bool interior = i - r >= 0 && i + r < n;
            for (int t = -r; t <= r; ++t) {
                int j = i + t;
                if (!interior && (j < 0 || j >= n)) {
                    if (f.decal)
                        continue;
                    j = j < 0 ? 0 : n - 1;
                }
                const V w = (V{} + taps[t + r]);
                const V* row = x + size_t(j) * Groups;
                for (int g = 0; g < Groups; ++g)
                    acc[g] += w * row[g];
            }
            std::memcpy(y + size_t(i) * Groups, acc, sizeof acc);
        }
        return;
    }
    const V n0a = (V{} + f.n0[0]), n1a = (V{} + f.n1[0]), d1a = (V{} + f.d1[0]), d2a = (V{} + f.d2[0]);
    const V n0b = (V{} + f.n0[1]), n1b = (V{} + f.n1[1]), d1b = (V{} + f.d1[1]), d2b = (V{} + f.d2[1]);
    const V m1a = (V{} + f.m1[0]), m2a = (V{} + f.m2[0]), m1b = (V{} + f.m1[1]), m2b = (V{} + f.m2[1]);
    const float edge = f.decal ? 0.0f : 1.0f;
    // Two lane groups per sweep: their recursions are independent, which hides
    // the latency of each one's feedback chain.
    for (int g = 0; g < Groups; g += 2) {
        V xp[2], ya1[2], ya2[2], yb1[2], yb2[2];
        for (int h = 0; h < 2; ++h) {
            const V c = x[g + h] * edge;
            xp[h] = c;
            ya1[h] = ya2[h] = c * f.causalDc[0];
            yb1[h] = yb2[h] = c * f.causalDc[1];
        }
        for (int i = 0; i < n; ++i) {
            const V* xi = x + size_t(i) * Groups + g;
            V* yi = y + size_t(i) * Groups + g;
            for (int h = 0; h < 2; ++h) {
                const V v = xi[h];
                const V ya = n0a * v + n1a * xp[h] - d1a * ya1[h] - d2a * ya2[h];
                const V yb = n0b * v + n1b * xp[h] - d1b * yb1[h] - d2b * yb2[h];
                ya2[h] = ya1[h];
                ya1[h] = ya;
                yb2[h] = yb1[h];
                yb1[h] = yb;
                xp[h] = v;
                yi[h] = ya + yb;
            }
        }
        V x1[2], x2[2], za1[2], za2[2], zb1[2], zb2[2];
        for (int h = 0; h < 2; ++h) {
            const V c = x[size_t(n - 1) * Groups + g + h] * edge;
            x1[h] = x2[h] = c;
            za1[h] = za2[h] = c * f.antiDc[0];
            zb1[h] = zb2[h] = c * f.antiDc[1];
        }
        for (int i = n - 1; i >= 0; --i) {
            const V* xi = x + size_t(i) * Groups + g;
            V* yi = y + size_t(i) * Groups + g;
            for (int h = 0; h < 2; ++h) {
                const V za = m1a * x1[h] + m2a * x2[h] - d1a * za1[h] - d2a * za2[h];
                const V zb = m1b * x1[h] + m2b * x2[h] - d1b * zb1[h] - d2b * zb2[h];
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

void FilterLanes(const AxisFilter& f, const float* in, float* out, int n);

//! 8-bit premultiplied pixels.
struct Pixels8 {
    unsigned char* base;
    qsizetype stride;
    void load(int x, int y, float* f) const
    {
        const Argb p = reinterpret_cast<const Argb*>(base + y * stride)[x];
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
    void prefetch(int x, int y, int n) const { PrefetchBytes(base + y * stride + x * 4, size_t(n) * 4); }
    void store(int x, int y, const float* f) const
    {
#if defined(__SSE2__)
        const __m128i i = _mm_cvtps_epi32(_mm_loadu_ps(f));
        const __m128i w = _mm_packs_epi32(i, i);
        Argb p = Argb(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
        auto q = [](float v) { return unsigned(Clamp(int(std::lround(v)), 0, 255)); };
        Argb p = q(f[0]) | (q(f[1]) << 8) | (q(f[2]) << 16) | (q(f[3]) << 24);
#endif
        const unsigned a = p >> 24;
        if (a != 255) {  // keep colour ≤ alpha, as premultiplied pixels must be
            const unsigned b = std::min(p & 255u, a), g = std::min((p >> 8) & 255u, a),
                           r = std::min((p >> 16) & 255u, a);
            p = b | (g << 8) | (r << 16) | (a << 24);
        }
        reinterpret_cast<Argb*>(base + y * stride)[x] = p;
    }
    //! Pixels x0 … x0 + n − 1 of row y as floats, pixel k at dst + k · step.
    void loadRow(int x0, int y, int n, float* dst, int step) const
    {
        const Argb* p = reinterpret_cast<const Argb*>(base + y * stride) + x0;
        int k = 0;
#if defined(__SSE2__)
        const __m128i z = _mm_setzero_si128();
        for (; k + 4 <= n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
            _mm_storeu_ps(dst + (k + 0) * step, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, z)));
            _mm_storeu_ps(dst + (k + 1) * step, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, z)));
            _mm_storeu_ps(dst + (k + 2) * step, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, z)));
            _mm_storeu_ps(dst + (k + 3) * step, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, z)));
        }
#endif
        for (; k < n; ++k)
            load(x0 + k, y, dst + k * step);
    }
    //! The reverse of loadRow: rounds, clamps and keeps colour ≤ alpha.
    void storeRow(int x0, int y, int n, const float* src, int step) const
    {
        int k = 0;
#if defined(__SSE2__)
        Argb* p = reinterpret_cast<Argb*>(base + y * stride) + x0;
        const __m128i z = _mm_setzero_si128(), top = _mm_set1_epi16(255);
        auto two = [&](int j) {
            const __m128i a = _mm_cvtps_epi32(_mm_loadu_ps(src + j * step));
            const __m128i b = _mm_cvtps_epi32(_mm_loadu_ps(src + (j + 1) * step));
            const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(a, b), z), top);
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
            return _mm_min_epi16(v, alpha);
        };
        for (; k + 4 <= n; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), _mm_packus_epi16(two(k), two(k + 2)));
#endif
        for (; k < n; ++k)
            store(x0 + k, y, src + k * step);
    }
};

//! Allocates on 64-byte boundaries, so any vector width may load aligned.
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    bool operator==(const AlignedAllocator&) const { return true; }
};

struct Scratch {
    std::vector<float, AlignedAllocator<float>> in, out;
    void reserve(size_t need)
    {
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

//! Blurs along x: blocks of 8 rows, each transposed into lanes.
template <typename In, typename Out>
void HorizontalPass(const AxisFilter& f, const In& in, const Out& out, int w, int h)
{
    const int blocks = (h + kPixelsPerBlock - 1) / kPixelsPerBlock;
    ParallelForRange(0, blocks, [&](int b0, int b1) {
        Scratch& s = ThreadScratch();
        s.reserve(size_t(w) * kLanes);
        for (int b = b0; b < b1; ++b) {
            const int y0 = b * kPixelsPerBlock, rows = std::min(kPixelsPerBlock, h - y0);
            for (int r = 0; r < kPixelsPerBlock; ++r) {
                if (r < rows) {
                    in.loadRow(0, y0 + r, w, s.in.data() + r * 4, kLanes);
                } else {
                    for (int x = 0; x < w; ++x)
                        std::fill_n(s.in.data() + size_t(x) * kLanes + r * 4, 4, 0.0f);
                }
            }
            FilterLanes(f, s.in.data(), s.out.data(), w);
            for (int r = 0; r < rows; ++r)
                out.storeRow(0, y0 + r, w, s.out.data() + r * 4, kLanes);
        }
    });
}

//! Filters n rows of a column strip (n × kStripLanes floats) down the rows
//! with the sampled Gaussian.
template <typename V>
[[gnu::always_inline]] inline void FilterRowsT(const AxisFilter& f, const float* __restrict in, float* __restrict out, int n)
{
    constexpr int G = kStripLanes * int(sizeof(float)) / int(sizeof(V));
    const V* x = reinterpret_cast<const V*>(in);
    V* y = reinterpret_cast<V*>(out);
    const int r = f.radius;
    for (int i = 0; i < n; ++i) {
        V* yi = y + size_t(i) * G;
        for (int g = 0; g < G; ++g)
            yi[g] = V{0, 0, 0, 0};
        for (int t = -r; t <= r; ++t) {
            int j = i + t;
            if (j < 0 || j >= n) {
                if (f.decal)
                    continue;
                j = j < 0 ? 0 : n - 1;
            }
            const V w = (V{} + f.taps[size_t(t + r)]);
            const V* xj = x + size_t(j) * G;
            for (int g = 0; g < G; ++g)
                yi[g] += w * xj[g];
        }
    }
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
// Eight float lanes (the scratch buffers are 64-byte aligned).
VELUMBRA_AVX2_BEGIN
void FilterLanesAvx2(const AxisFilter& f, const float* in, float* out, int n)
{
    FilterLanesT<Float8>(f, in, out, n);
}
void FilterRowsAvx2(const AxisFilter& f, const float* in, float* out, int n)
{
    FilterRowsT<Float8>(f, in, out, n);
}
VELUMBRA_AVX2_END
bool HasAvx2() { return detail::UseAvx2(); }
#endif

//! The filters with the widest vectors the processor has.
void FilterLanes(const AxisFilter& f, const float* in, float* out, int n)
{
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (HasAvx2())
        return FilterLanesAvx2(f, in, out, n);
#endif
    FilterLanesT<Float4>(f, in, out, n);
}
void FilterRows(const AxisFilter& f, const float* in, float* out, int n)
{
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (HasAvx2())
        return FilterRowsAvx2(f, in, out, n);
#endif
    FilterRowsT<Float4>(f, in, out, n);
}

// ---------------------------------------------------------------------------
// The recursive vertical pass goes down bands of columns a row at a time,
// keeping the recursion's state per column: rows are read whole (prefetcher
// friendly) and nothing but the causal half is stored between the sweeps.

//! One causal step for a row of lanes: y = the causal output at this row.
template <typename V>
[[gnu::always_inline]] inline void CausalRowT(const AxisFilter& f, const float* __restrict x, float* __restrict y,
                                              float* __restrict state, int lanes)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    const V n0a = V{} + f.n0[0], n1a = V{} + f.n1[0], d1a = V{} + f.d1[0], d2a = V{} + f.d2[0];
    const V n0b = V{} + f.n0[1], n1b = V{} + f.n1[1], d1b = V{} + f.d1[1], d2b = V{} + f.d2[1];
    V* s0 = reinterpret_cast<V*>(state);
    V* a1 = reinterpret_cast<V*>(state + lanes);
    V* a2 = reinterpret_cast<V*>(state + 2 * lanes);
    V* b1 = reinterpret_cast<V*>(state + 3 * lanes);
    V* b2 = reinterpret_cast<V*>(state + 4 * lanes);
    const V* xv = reinterpret_cast<const V*>(x);
    V* yv = reinterpret_cast<V*>(y);
    for (int g = 0; g < lanes / W; ++g) {
        const V v = xv[g];
        const V ya = n0a * v + n1a * s0[g] - d1a * a1[g] - d2a * a2[g];
        const V yb = n0b * v + n1b * s0[g] - d1b * b1[g] - d2b * b2[g];
        a2[g] = a1[g];
        a1[g] = ya;
        b2[g] = b1[g];
        b1[g] = yb;
        s0[g] = v;
        yv[g] = ya + yb;
    }
}

//! One anticausal step: y (holding the causal output) gets the anticausal
//! output added; x is this row's input, remembered for the next rows up.
template <typename V>
[[gnu::always_inline]] inline void AnticausalRowT(const AxisFilter& f, const float* __restrict x, float* __restrict y,
                                                  float* __restrict state, int lanes)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    const V m1a = V{} + f.m1[0], m2a = V{} + f.m2[0], d1a = V{} + f.d1[0], d2a = V{} + f.d2[0];
    const V m1b = V{} + f.m1[1], m2b = V{} + f.m2[1], d1b = V{} + f.d1[1], d2b = V{} + f.d2[1];
    V* x1 = reinterpret_cast<V*>(state);
    V* a1 = reinterpret_cast<V*>(state + lanes);
    V* a2 = reinterpret_cast<V*>(state + 2 * lanes);
    V* b1 = reinterpret_cast<V*>(state + 3 * lanes);
    V* b2 = reinterpret_cast<V*>(state + 4 * lanes);
    V* x2 = reinterpret_cast<V*>(state + 5 * lanes);
    const V* xv = reinterpret_cast<const V*>(x);
    V* yv = reinterpret_cast<V*>(y);
    for (int g = 0; g < lanes / W; ++g) {
        const V za = m1a * x1[g] + m2a * x2[g] - d1a * a1[g] - d2a * a2[g];
        const V zb = m1b * x1[g] + m2b * x2[g] - d1b * b1[g] - d2b * b2[g];
        a2[g] = a1[g];
        a1[g] = za;
        b2[g] = b1[g];
        b1[g] = zb;
        x2[g] = x1[g];
        x1[g] = xv[g];
        yv[g] += za + zb;
    }
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
void CausalRowAvx2(const AxisFilter& f, const float* x, float* y, float* state, int lanes)
{
    CausalRowT<Float8>(f, x, y, state, lanes);
}
void AnticausalRowAvx2(const AxisFilter& f, const float* x, float* y, float* state, int lanes)
{
    AnticausalRowT<Float8>(f, x, y, state, lanes);
}
VELUMBRA_AVX2_END
#endif

void CausalRow(const AxisFilter& f, const float* x, float* y, float* state, int lanes)
{
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (HasAvx2())
        return CausalRowAvx2(f, x, y, state, lanes);
#endif
    CausalRowT<Float4>(f, x, y, state, lanes);
}

void AnticausalRow(const AxisFilter& f, const float* x, float* y, float* state, int lanes)
{
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (HasAvx2())
        return AnticausalRowAvx2(f, x, y, state, lanes);
#endif
    AnticausalRowT<Float4>(f, x, y, state, lanes);
}

constexpr int kBandPixels = 128;
constexpr int kBandLanes = kBandPixels * 4;

//! The causal half between the sweeps: 16 bits with 7 fractional ones.
void PackHalf(const float* v, std::int16_t* out, int lanes)
{
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(128.0f);
    for (int i = 0; i < lanes; i += 8) {
        const __m128i lo = _mm_cvtps_epi32(_mm_mul_ps(_mm_load_ps(v + i), k));
        const __m128i hi = _mm_cvtps_epi32(_mm_mul_ps(_mm_load_ps(v + i + 4), k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
    }
#else
    for (int i = 0; i < lanes; ++i)
        out[i] = std::int16_t(Clamp(int(std::lround(v[i] * 128.0f)), -32768, 32767));
#endif
}

void UnpackHalf(const std::int16_t* in, float* v, int lanes)
{
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(1.0f / 128.0f);
    for (int i = 0; i < lanes; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16), hi = _mm_srai_epi32(_mm_unpackhi_epi16(p, p), 16);
        _mm_store_ps(v + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), k));
        _mm_store_ps(v + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), k));
    }
#else
    for (int i = 0; i < lanes; ++i)
        v[i] = in[i] * (1.0f / 128.0f);
#endif
}

struct BandScratch {
    std::vector<float, AlignedAllocator<float>> row, res, state;
    std::vector<std::int16_t, AlignedAllocator<std::int16_t>> half;
};

template <typename In, typename Out>
void VerticalPassRecursive(const AxisFilter& f, const In& in, const Out& out, int w, int h)
{
    const int bands = (w + kBandPixels - 1) / kBandPixels;
    const float edge = f.decal ? 0.0f : 1.0f;
    ParallelForRange(0, bands, [&](int band0, int band1) {
        thread_local BandScratch s;
        s.row.resize(kBandLanes);
        s.res.resize(kBandLanes);
        s.state.resize(6 * kBandLanes);
        if (s.half.size() < size_t(h) * kBandLanes)
            s.half.resize(size_t(h) * kBandLanes);
        for (int band = band0; band < band1; ++band) {
            const int x0 = band * kBandPixels, cols = std::min(kBandPixels, w - x0);
            const int lanes = (cols * 4 + 7) / 8 * 8;
            float* row = s.row.data();
            float* res = s.res.data();
            float* st = s.state.data();
            auto loadRow = [&](int y) {
                if (y + kPrefetchRows < h)
                    in.prefetch(x0, y + kPrefetchRows, cols);
                in.loadRow(x0, y, cols, row, 4);
                std::fill(row + cols * 4, row + lanes, 0.0f);
            };
            loadRow(0);
            for (int l = 0; l < lanes; ++l) {
                const float c = row[l] * edge;
                st[l] = c;
                st[lanes + l] = st[2 * lanes + l] = c * f.causalDc[0];
                st[3 * lanes + l] = st[4 * lanes + l] = c * f.causalDc[1];
            }
            for (int y = 0; y < h; ++y) {
                if (y > 0)
                    loadRow(y);
                CausalRow(f, row, res, st, lanes);
                PackHalf(res, s.half.data() + size_t(y) * lanes, lanes);
            }
            loadRow(h - 1);
            for (int l = 0; l < lanes; ++l) {
                const float c = row[l] * edge;
                st[l] = st[5 * lanes + l] = c;
                st[lanes + l] = st[2 * lanes + l] = c * f.antiDc[0];
                st[3 * lanes + l] = st[4 * lanes + l] = c * f.antiDc[1];
            }
            for (int y = h - 1; y >= 0; --y) {
                if (y < h - 1)
                    loadRow(y);  // read before this row is written: in place is safe
                UnpackHalf(s.half.data() + size_t(y) * lanes, res, lanes);
                AnticausalRow(f, row, res, st, lanes);
                if (y >= kPrefetchRows)
                    out.prefetch(x0, y - kPrefetchRows, cols);
                out.storeRow(x0, y, cols, res, 4);
            }
        }
    });
}

//! Blurs along y with the sampled Gaussian: strips of 64 columns.
template <typename In, typename Out>
void VerticalPass(const AxisFilter& f, const In& in, const Out& out, int w, int h)
{
    if (f.recursive)
        return VerticalPassRecursive(f, in, out, w, h);
    const int strips = (w + kStripPixels - 1) / kStripPixels;
    ParallelForRange(0, strips, [&](int s0, int s1) {
        Scratch& s = ThreadScratch();
        s.reserve(size_t(h) * kStripLanes);
        for (int st = s0; st < s1; ++st) {
            const int x0 = st * kStripPixels, cols = std::min(kStripPixels, w - x0);
            for (int y = 0; y < h; ++y) {
                // Each row of the strip sits on its own page, out of reach of the
                // hardware prefetcher: ask for a few rows ahead.
                if (y + kPrefetchRows < h)
                    in.prefetch(x0, y + kPrefetchRows, cols);
                float* lane = s.in.data() + size_t(y) * kStripLanes;
                in.loadRow(x0, y, cols, lane, 4);
                std::fill(lane + cols * 4, lane + kStripLanes, 0.0f);
            }
            FilterRows(f, s.in.data(), s.out.data(), h);
            for (int y = 0; y < h; ++y) {
                if (y + kPrefetchRows < h)
                    out.prefetch(x0, y + kPrefetchRows, cols);
                out.storeRow(x0, y, cols, s.out.data() + size_t(y) * kStripLanes, 4);
            }
        }
    });
}

// ---------------------------------------------------------------------------
// Large blurs on a picture of half the size. The picture is reduced with a
// [1 2 1] / 4 filter on every other pixel (placed so that the reduced edge
// pixels lie wholly in the edge extension, clamped or transparent), blurred
// there with sigma' = √(σ² − 1) / 2 (the reduction and the interpolation add a
// variance of about one pixel), and interpolated back linearly. From sigma 16
// up the three approximations stay far below a grey level: the [1 2 1] filter
// leaves less than 0.1 level of folded fine detail, the linear interpolation
// of so smooth a picture is off by less than 0.15, and the reduced picture is
// kept in 16 bits (7 fraction bits), so the only rounding to 8 bits is the last.

constexpr double kReduceFromSigma = 16.0;
constexpr int kReducePad = 2;  // full pixels of edge extension before reduced pixel 0

//! Four channels per pixel in 16 bits with 7 fractional ones.
struct PixelsQ7 {
    std::int16_t* base;
    size_t pitch;  // values per row
    void prefetch(int x, int y, int n) const { PrefetchBytes(base + size_t(y) * pitch + size_t(x) * 4, size_t(n) * 8); }
    void loadRow(int x0, int y, int n, float* dst, int step) const
    {
        const std::int16_t* p = base + size_t(y) * pitch + size_t(x0) * 4;
        for (int k = 0; k < n; ++k, p += 4) {
#if defined(__SSE2__)
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_ps(dst + k * step,
                          _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), _mm_set1_ps(1.0f / 128)));
#else
            for (int c = 0; c < 4; ++c)
                dst[k * step + c] = p[c] * (1.0f / 128);
#endif
        }
    }
    void storeRow(int x0, int y, int n, const float* src, int step) const
    {
        std::int16_t* p = base + size_t(y) * pitch + size_t(x0) * 4;
        for (int k = 0; k < n; ++k, p += 4) {
#if defined(__SSE2__)
            const __m128i i = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(src + k * step), _mm_set1_ps(128.0f)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
#else
            for (int c = 0; c < 4; ++c)
                p[c] = std::int16_t(Clamp(int(std::lround(src[k * step + c] * 128.0f)), -32768, 32767));
#endif
        }
    }
};

//! Pixel x of the edge-extended row (0 when outside and transparent).
inline Argb ExtendedPixel(const Argb* row, int x, int w, bool decal)
{
    if (x < 0 || x >= w)
        return decal ? 0u : row[x < 0 ? 0 : w - 1];
    return row[x];
}

//! False (and nothing done) when the reduced picture cannot be allocated.
bool ReducedBlur(const Pixels8& in, const Pixels8& out, int w, int h, double sigmaX, double sigmaY, TileMode tile)
{
    const bool decal = tile == TileMode::Decal;
    // Reduced pixel k is centred on full pixel 2k − pad; the last one lies past
    // the far edge by at least pad too.
    const int rw = (w - 1 + 2 * kReducePad) / 2 + 1, rh = (h - 1 + 2 * kReducePad) / 2 + 1;
    const size_t pitch = size_t(rw) * 4;
    std::unique_ptr<std::int16_t[]> reduced(new (std::nothrow) std::int16_t[pitch * size_t(rh)]);
    if (!reduced)
        return false;
    const PixelsQ7 q{reduced.get(), pitch};
    // Reduce: [1 2 1] down three full rows, then across, in integers: the sum of
    // the nine weighted pixels is 16 × the mean, so 8 × the sum is the mean
    // with 7 fraction bits, exactly.
    ParallelForRange(0, rh, [&](int r0, int r1) {
        const int extended = w + 2 * kReducePad + 2;  // entry i holds full pixel i − pad − 1
        std::vector<std::uint16_t> column(size_t(extended) * 4 + 8);
        for (int r = r0; r < r1; ++r) {
            const int cy = 2 * r - kReducePad;
            const Argb* rows[3];
            Argb zeros[1] = {0};
            for (int k = 0; k < 3; ++k) {
                const int sy = cy - 1 + k;
                rows[k] = reinterpret_cast<const Argb*>(in.base + Clamp(sy, 0, h - 1) * in.stride);
                if (decal && (sy < 0 || sy >= h))
                    rows[k] = nullptr;
            }
            auto at = [&](int k, int x) -> unsigned { return rows[k] ? ExtendedPixel(rows[k], x, w, decal) : zeros[0]; };
            auto put = [&](int i, Argb a, Argb b, Argb c) {
                for (int ch = 0; ch < 4; ++ch)
                    column[size_t(i) * 4 + size_t(ch)] = std::uint16_t(((a >> (8 * ch)) & 255) + 2 * ((b >> (8 * ch)) & 255)
                                                                       + ((c >> (8 * ch)) & 255));
            };
            const int first = kReducePad + 1;  // entry of full pixel 0
            for (int i = 0; i < first; ++i)
                put(i, at(0, i - first), at(1, i - first), at(2, i - first));
            for (int i = first + w; i < extended; ++i)
                put(i, at(0, i - first), at(1, i - first), at(2, i - first));
            int x = 0;
#if defined(__SSE2__)
            if (rows[0] && rows[1] && rows[2]) {
                const __m128i z = _mm_setzero_si128();
                for (; x + 4 <= w; x += 4) {
                    auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x)); };
                    const __m128i a = load(0), b = load(1), c = load(2);
                    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(c, z)),
                                                     _mm_slli_epi16(_mm_unpacklo_epi8(b, z), 1));
                    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(c, z)),
                                                     _mm_slli_epi16(_mm_unpackhi_epi8(b, z), 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(column.data() + size_t(first + x) * 4), lo);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(column.data() + size_t(first + x + 2) * 4), hi);
                }
            }
#endif
            for (; x < w; ++x)
                put(first + x, at(0, x), at(1, x), at(2, x));
            std::int16_t* dst = reduced.get() + size_t(r) * pitch;
            for (int k = 0; k < rw; ++k) {
                const std::uint16_t* c = column.data() + size_t(2 * k) * 4;  // full pixel 2k − pad − 1
                for (int ch = 0; ch < 4; ++ch)
                    dst[size_t(k) * 4 + size_t(ch)] = std::int16_t(8 * (c[ch] + 2 * c[4 + ch] + c[8 + ch]));
            }
        }
    }, 8);
    auto reducedSigma = [](double sigma) { return std::sqrt(sigma * sigma - 1.0) / 2.0; };
    HorizontalPass(MakeAxisFilter(reducedSigma(sigmaX), tile), q, q, rw, rh);
    VerticalPass(MakeAxisFilter(reducedSigma(sigmaY), tile), q, q, rw, rh);
    // Back to full size: full pixel x lies at reduced position (x + pad) / 2,
    // on a reduced pixel when even and halfway between two when odd.
    ParallelForRange(0, h, [&](int y0, int y1) {
        std::vector<Float4> a(static_cast<size_t>(rw)), b(static_cast<size_t>(rw)), row(static_cast<size_t>(w) + 2);
        for (int y = y0; y < y1; ++y) {
            const int r = (y + kReducePad) / 2;
            q.loadRow(0, r, rw, reinterpret_cast<float*>(a.data()), 4);
            if ((y + kReducePad) & 1) {
                q.loadRow(0, r + 1, rw, reinterpret_cast<float*>(b.data()), 4);
                for (int k = 0; k < rw; ++k)
                    a[size_t(k)] = 0.5f * (a[size_t(k)] + b[size_t(k)]);
            }
            // Reduced pixel k gives full pixel 2k − pad, and with k + 1 the one after.
            static_assert(kReducePad % 2 == 0);
            Float4* o = row.data();
            for (int k = kReducePad / 2; 2 * k - kReducePad < w; ++k) {
                const size_t x = size_t(2 * k - kReducePad);
                o[x] = a[size_t(k)];
                o[x + 1] = 0.5f * (a[size_t(k)] + a[size_t(k) + 1]);
            }
            out.storeRow(0, y, w, reinterpret_cast<const float*>(row.data()), 4);
        }
    }, 8);
    return true;
}

//! Blurs the w × h pixels at src into dst (which may be src).
void Blur(const Argb* src, qsizetype srcRowBytes, Argb* dst, qsizetype dstRowBytes, int w, int h,
          double sigmaX, double sigmaY, TileMode tile)
{
    const bool bx = sigmaX > 0 && std::isfinite(sigmaX), by = sigmaY > 0 && std::isfinite(sigmaY);
    const Pixels8 in{reinterpret_cast<unsigned char*>(const_cast<Argb*>(src)), srcRowBytes};
    const Pixels8 out{reinterpret_cast<unsigned char*>(dst), dstRowBytes};
    if (bx && by && sigmaX >= kReduceFromSigma && sigmaY >= kReduceFromSigma
        && ReducedBlur(in, out, w, h, sigmaX, sigmaY, tile)) {
        return;
    }
    if (bx && by) {
        // The rows are blurred into the destination, then its columns in place.
        // Rounding in between costs at most half a level before the second
        // pass averages it, so the result stays within one level.
        HorizontalPass(MakeAxisFilter(sigmaX, tile), in, out, w, h);
        VerticalPass(MakeAxisFilter(sigmaY, tile), out, out, w, h);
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
    const Argb* pixels = src.peekPixels(&srcRowBytes);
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

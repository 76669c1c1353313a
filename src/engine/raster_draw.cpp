// Drawing an image under an affine transform with nearest, bilinear or
// Mitchell cubic sampling.
//
// Each destination pixel centre is mapped back into the source; pixels whose
// centre falls outside the source are left alone, so a turned picture keeps the
// destination around it. Mitchell sampling reads a 4 × 4 neighbourhood through
// precomputed weight tables in fixed point. When the transform shrinks the
// picture, the filter is widened by the shrink factor along each source axis so
// every source pixel contributes (a filtered resample, not a point sample), and
// axis-aligned shrinking runs as two separable passes.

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
#include "engine/raster_blend.h"
#include "engine/simd.h"

namespace velumbra {

double MitchellWeight(double x)
{
    // Mitchell–Netravali with B = C = 1/3, written out.
    x = std::fabs(x);
    if (x < 1.0)
        return (7.0 * x * x * x - 12.0 * x * x + 16.0 / 3.0) / 6.0;
    if (x < 2.0)
        return (-7.0 / 3.0 * x * x * x + 12.0 * x * x - 20.0 * x + 32.0 / 3.0) / 6.0;
    return 0.0;
}

namespace {


inline int FloorInt(double v)
{
    const int i = int(v);
    return v < double(i) ? i - 1 : i;
}

struct SourceView {
    const unsigned char* base;
    qsizetype stride;
    int w, h;
    const Argb* row(int y) const { return reinterpret_cast<const Argb*>(base + y * stride); }
};

struct Target {
    unsigned char* base;
    qsizetype stride;
    int w, h;
    Argb* row(int y) const { return reinterpret_cast<Argb*>(base + y * stride); }
};

//! Four channel values (B, G, R, A order) in one vector.
inline Float4 ToFloat4(Argb p)
{
    return Float4{float(p & 255), float((p >> 8) & 255), float((p >> 16) & 255), float(p >> 24)};
}

//! Rounds four channel sums (B, G, R, A order) into a valid premultiplied pixel.
inline Argb PackPixel(const float* v)
{
    auto q = [](float f, int hi) { return !(f > 0.0f) ? 0u : (f >= float(hi) ? unsigned(hi) : unsigned(f + 0.5f)); };
    const unsigned a = q(v[3], 255);
    return MakeColor(a, q(v[2], int(a)), q(v[1], int(a)), q(v[0], int(a)));
}

// ---------------------------------------------------------------------------
// Mitchell weight tables: 1024 phases between two source pixels.

constexpr int kPhaseBits = 10;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kWeightOne = 1 << 14;

struct MitchellTables {
    // Horizontal taps as 16-bit pairs (w0 | w1 << 16, w2 | w3 << 16) for madd.
    std::int32_t pairs[kPhases + 1][2];
    std::int16_t taps[kPhases + 1][4];
    // Vertical taps as floats, already divided by the horizontal fixed-point one.
    float vertical[kPhases + 1][4];
    // Vertical taps in Q15 for the 16-bit path.
    std::int16_t verticalQ15[kPhases + 1][4];
};

const MitchellTables& Tables()
{
    static const MitchellTables* tables = [] {
        auto* t = new MitchellTables;
        for (int p = 0; p <= kPhases; ++p) {
            const double f = double(p) / kPhases;
            const double w[4] = {MitchellWeight(f + 1), MitchellWeight(f), MitchellWeight(1 - f), MitchellWeight(2 - f)};
            const double sum = w[0] + w[1] + w[2] + w[3];
            int iw[4], total = 0, largest = 0;
            for (int k = 0; k < 4; ++k) {
                iw[k] = int(std::lround(w[k] / sum * kWeightOne));
                total += iw[k];
                if (std::abs(iw[k]) > std::abs(iw[largest]))
                    largest = k;
                t->vertical[p][k] = float(w[k] / sum / kWeightOne);
                t->verticalQ15[p][k] = std::int16_t(std::lround(w[k] / sum * 32768.0));
            }
            iw[largest] += kWeightOne - total;
            for (int k = 0; k < 4; ++k)
                t->taps[p][k] = std::int16_t(iw[k]);
            t->pairs[p][0] = std::int32_t((std::uint32_t(std::uint16_t(iw[0]))) | (std::uint32_t(std::uint16_t(iw[1])) << 16));
            t->pairs[p][1] = std::int32_t((std::uint32_t(std::uint16_t(iw[2]))) | (std::uint32_t(std::uint16_t(iw[3])) << 16));
        }
        return t;
    }();
    return *tables;
}

inline int Phase(double frac) { return int(frac * kPhases + 0.5); }

//! Clamps colour to alpha, as premultiplied pixels must be.
inline Argb KeepPremultiplied(Argb p)
{
    const unsigned a = p >> 24;
    if (a == 255)
        return p;
    return MakeColor(a, std::min(RedOf(p) + 0u, a), std::min(GreenOf(p) + 0u, a), std::min(BlueOf(p) + 0u, a));
}

//! 4 × 4 Mitchell sample; p points at the top-left of the neighbourhood.
inline Argb Mitchell4x4(const unsigned char* p, qsizetype stride, int px, int py, const MitchellTables& t)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i w01 = _mm_set1_epi32(t.pairs[px][0]), w23 = _mm_set1_epi32(t.pairs[px][1]);
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * stride));
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        lo = _mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8));  // b0 b1 g0 g1 r0 r1 a0 a1
        hi = _mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(lo, w01), _mm_madd_epi16(hi, w23));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(t.vertical[py][j])));
    }
    __m128i v = _mm_cvtps_epi32(acc);
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    return KeepPremultiplied(Argb(_mm_cvtsi128_si32(v)));
#else
    float acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const auto* r = reinterpret_cast<const Argb*>(p + j * stride);
        int row[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c)
                row[c] += int((r[i] >> (8 * c)) & 255) * t.taps[px][i];
        for (int c = 0; c < 4; ++c)
            acc[c] += float(row[c]) * t.vertical[py][j];
    }
    return PackPixel(acc);
#endif
}

// ---------------------------------------------------------------------------

struct DrawJob {
    Target dst;
    SourceView src;
    QTransform inv;  // destination → source
    bool affine = true;
    Sampling sampling = Sampling::Mitchell;
    double widenX = 1, widenY = 1;  // Mitchell filter scale along source x and y
    unsigned opacity = 255;
    BlendMode mode = BlendMode::SourceOver;
    QRect area;  // destination pixels that may be touched
};

inline void MapCentre(const DrawJob& job, int x, int y, double& u, double& v)
{
    const double cx = x + 0.5, cy = y + 0.5;
    const QTransform& m = job.inv;
    u = m.m11() * cx + m.m21() * cy + m.m31();
    v = m.m12() * cx + m.m22() * cy + m.m32();
    if (!job.affine) {
        const double w = m.m13() * cx + m.m23() * cy + m.m33();
        if (w <= 0) {
            u = v = -1;
            return;
        }
        u /= w;
        v /= w;
    }
}

//! Where destination pixel (x, y)'s centre lands among the source's pixel
//! indices (source pixel i's centre at i), as the interpolating samplers want it.
inline void MapToSourceIndex(const DrawJob& job, int x, int y, double& u, double& v)
{
    MapCentre(job, x, y, u, v);
    u -= 0.5;
    v -= 0.5;
}

inline bool Inside(const DrawJob& job, int x, int y)
{
    double u, v;
    MapCentre(job, x, y, u, v);
    return u >= 0 && v >= 0 && u < job.src.w && v < job.src.h;
}

//! The destination pixels of row y whose centres map into the source: an
//! interval, since the source is convex and the map is projective.
bool CoveredSpan(const DrawJob& job, int y, int& xs, int& xe)
{
    int lo = job.area.left(), hi = job.area.right();
    if (job.affine) {
        // Solve 0 ≤ u0 + du·x < W and 0 ≤ v0 + dv·x < H for x, then trim exactly.
        double u0, v0;
        MapCentre(job, 0, y, u0, v0);
        const double du = job.inv.m11(), dv = job.inv.m12();
        double a = lo, b = hi;
        auto limit = [&](double p0, double dp, double size) {
            if (dp == 0) {
                if (p0 < 0 || p0 >= size)
                    b = a - 1;
                return;
            }
            double t0 = -p0 / dp, t1 = (size - p0) / dp;
            if (t0 > t1)
                std::swap(t0, t1);
            a = std::max(a, std::floor(t0) - 1);
            b = std::min(b, std::ceil(t1) + 1);
        };
        limit(u0, du, job.src.w);
        limit(v0, dv, job.src.h);
        if (b < a)
            return false;
        lo = int(a);
        hi = int(b);
    }
    while (lo <= hi && !Inside(job, lo, y))
        ++lo;
    while (hi >= lo && !Inside(job, hi, y))
        --hi;
    if (lo > hi)
        return false;
    xs = lo;
    xe = hi + 1;
    return true;
}

void SampleNearest(const DrawJob& job, int y, int xs, int xe, Argb* out)
{
    const int w = job.src.w, h = job.src.h;
    for (int x = xs; x < xe; ++x) {
        double u, v;
        MapCentre(job, x, y, u, v);
        const int i = Clamp(FloorInt(u), 0, w - 1), j = Clamp(FloorInt(v), 0, h - 1);
        out[x - xs] = job.src.row(j)[i];
    }
}

void SampleLinear(const DrawJob& job, int y, int xs, int xe, Argb* out)
{
    const int w = job.src.w, h = job.src.h;
    for (int x = xs; x < xe; ++x) {
        double u, v;
        MapToSourceIndex(job, x, y, u, v);
        const int i = FloorInt(u), j = FloorInt(v);
        const unsigned fx = unsigned((u - i) * 256.0 + 0.5), fy = unsigned((v - j) * 256.0 + 0.5);
        const int i0 = Clamp(i, 0, w - 1), i1 = Clamp(i + 1, 0, w - 1);
        const Argb* r0 = job.src.row(Clamp(j, 0, h - 1));
        const Argb* r1 = job.src.row(Clamp(j + 1, 0, h - 1));
        // Two channels per 32-bit lane; weights sum to 256.
        const unsigned w00 = (256 - fx) * (256 - fy) >> 8, w10 = fx * (256 - fy) >> 8, w01 = (256 - fx) * fy >> 8;
        const unsigned w11 = 256 - w00 - w10 - w01;
        const Argb p[4] = {r0[i0], r0[i1], r1[i0], r1[i1]};
        const unsigned wt[4] = {w00, w10, w01, w11};
        Argb rb = 0, ag = 0;
        for (int k = 0; k < 4; ++k) {
            rb += (p[k] & 0xFF00FFu) * wt[k];
            ag += ((p[k] >> 8) & 0xFF00FFu) * wt[k];
        }
        rb = ((rb + 0x800080u) >> 8) & 0xFF00FFu;
        ag = (ag + 0x800080u) & 0xFF00FF00u;
        out[x - xs] = rb | ag;
    }
}

//! Where an affine row starts in the source, in fixed point with 32
//! fractional bits; the offset of half a phase makes the phase index a
//! rounded one.
struct FixedStep {
    std::int64_t fu, fv, du, dv;
};
constexpr int kFixedShift = 32 - kPhaseBits;

FixedStep StartRow(const DrawJob& job, int y, int xs)
{
    constexpr double kOne = 4294967296.0;
    const double bias = -0.5 + 0.5 / kPhases;
    double u, v;
    MapCentre(job, xs, y, u, v);
    return {std::llround((u + bias) * kOne), std::llround((v + bias) * kOne), std::llround(job.inv.m11() * kOne),
            std::llround(job.inv.m12() * kOne)};
}

//! The 4 × 4 neighbourhood of (i, j) with clamped coordinates (near the border).
void GatherBorder(const DrawJob& job, int i, int j, Argb block[4][4])
{
    for (int k = 0; k < 4; ++k) {
        const Argb* r = job.src.row(Clamp(j - 1 + k, 0, job.src.h - 1));
        for (int m = 0; m < 4; ++m)
            block[k][m] = r[Clamp(i - 1 + m, 0, job.src.w - 1)];
    }
}

void SampleMitchellAffine(const DrawJob& job, int y, int xs, int xe, Argb* out)
{
    const MitchellTables& t = Tables();
    const int w = job.src.w, h = job.src.h;
    const qsizetype stride = job.src.stride;
    FixedStep f = StartRow(job, y, xs);
    for (int x = xs; x < xe; ++x, f.fu += f.du, f.fv += f.dv) {
        const int i = int(f.fu >> 32), j = int(f.fv >> 32);
        const int px = int((std::uint64_t(f.fu) >> kFixedShift) & (kPhases - 1));
        const int py = int((std::uint64_t(f.fv) >> kFixedShift) & (kPhases - 1));
        if (unsigned(i - 1) < unsigned(std::max(w - 3, 0)) && unsigned(j - 1) < unsigned(std::max(h - 3, 0))) {
            out[x - xs] = Mitchell4x4(job.src.base + (j - 1) * stride + (i - 1) * 4, stride, px, py, t);
        } else {
            Argb block[4][4];
            GatherBorder(job, i, j, block);
            out[x - xs] = Mitchell4x4(reinterpret_cast<const unsigned char*>(block), 16, px, py, t);
        }
    }
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! Horizontal sums of two adjacent rows of 4 pixels, as floats (row r in the
//! low half, row r + 1 in the high half).
inline __m256 MitchellTwoRowsAvx2(const unsigned char* r, qsizetype stride,
                                                                            __m256i w01, __m256i w23)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r))),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + stride)), 1);
    __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
    lo = _mm256_unpacklo_epi16(lo, _mm256_srli_si256(lo, 8));
    hi = _mm256_unpacklo_epi16(hi, _mm256_srli_si256(hi, 8));
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_madd_epi16(lo, w01), _mm256_madd_epi16(hi, w23)));
}

//! The same with two rows per 256-bit step.
inline Argb Mitchell4x4Avx2(const unsigned char* p, qsizetype stride, int px, int py, const MitchellTables& t)
{
    // Columns first in 16 bits (pixels scaled by 64, weights in Q15), then the
    // two pairs of pixels of the row are weighted with madd.
    const std::int16_t* wy = t.verticalQ15[py];
    auto row = [&](int j) {
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * stride)));
        return _mm256_mulhrs_epi16(_mm256_slli_epi16(v, 6), _mm256_set1_epi16(wy[j]));
    };
    __m256i v = _mm256_add_epi16(_mm256_add_epi16(row(0), row(1)), _mm256_add_epi16(row(2), row(3)));
    // b0 g0 r0 a0 b1 g1 r1 a1 | b2 … a3  →  b0 b1 g0 g1 r0 r1 a0 a1 | b2 b3 …
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    v = _mm256_shuffle_epi8(v, order);
    const __m256i wx = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(t.pairs[px][0])),
                                               _mm_set1_epi32(t.pairs[px][1]), 1);
    const __m256i sums = _mm256_madd_epi16(v, wx);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 19)), 20);  // 64 × 2^14
    sum = _mm_packs_epi32(sum, sum);
    sum = _mm_packus_epi16(sum, sum);
    return KeepPremultiplied(Argb(_mm_cvtsi128_si32(sum)));
}

//! SampleMitchellAffine with two rows per 256-bit step.
void SampleMitchellAffineAvx2(const DrawJob& job, int y, int xs, int xe, Argb* out)
{
    const MitchellTables& t = Tables();
    const int w = job.src.w, h = job.src.h;
    const qsizetype stride = job.src.stride;
    FixedStep f = StartRow(job, y, xs);
    // Under rotation the rows walk the source diagonally, which the hardware
    // prefetcher does not follow: ask for the neighbourhood a few pixels ahead.
    constexpr int kAhead = 16;
    const std::int64_t aheadU = f.du * kAhead, aheadV = f.dv * kAhead;
    for (int x = xs; x < xe; ++x, f.fu += f.du, f.fv += f.dv) {
        const int i = int(f.fu >> 32), j = int(f.fv >> 32);
        const int px = int((std::uint64_t(f.fu) >> kFixedShift) & (kPhases - 1));
        const int py = int((std::uint64_t(f.fv) >> kFixedShift) & (kPhases - 1));
        {
            const int ia = int((f.fu + aheadU) >> 32), ja = int((f.fv + aheadV) >> 32);
            if (unsigned(ia - 1) < unsigned(std::max(w - 3, 0)) && unsigned(ja - 1) < unsigned(std::max(h - 3, 0))) {
                const char* a = reinterpret_cast<const char*>(job.src.base + (ja - 1) * stride + (ia - 1) * 4);
                for (int r = 0; r < 4; ++r)
                    _mm_prefetch(a + r * stride, _MM_HINT_T0);
            }
        }
        if (unsigned(i - 1) < unsigned(std::max(w - 3, 0)) && unsigned(j - 1) < unsigned(std::max(h - 3, 0))) {
            out[x - xs] = Mitchell4x4Avx2(job.src.base + (j - 1) * stride + (i - 1) * 4, stride, px, py, t);
        } else {
            Argb block[4][4];
            GatherBorder(job, i, j, block);
            out[x - xs] = Mitchell4x4Avx2(reinterpret_cast<const unsigned char*>(block), 16, px, py, t);
        }
    }
}
VELUMBRA_AVX2_END
#endif

void SampleMitchell(const DrawJob& job, int y, int xs, int xe, Argb* out)
{
    if (!job.affine) {
        const MitchellTables& t = Tables();
        for (int x = xs; x < xe; ++x) {
            double u, v;
            MapToSourceIndex(job, x, y, u, v);
            const int i = FloorInt(u), j = FloorInt(v);
            Argb block[4][4];
            GatherBorder(job, i, j, block);
            out[x - xs] = Mitchell4x4(reinterpret_cast<const unsigned char*>(block), 16, Phase(u - i), Phase(v - j), t);
        }
        return;
    }
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (detail::UseAvx2())
        return SampleMitchellAffineAvx2(job, y, xs, xe, out);
#endif
    SampleMitchellAffine(job, y, xs, xe, out);
}

//! Mitchell weights of the taps around centre c (source pixel units), with the
//! filter stretched by `scale`; taps outside [0, n) fold onto the edge.
void WideTaps(double c, double scale, int n, std::vector<int>& idx, std::vector<float>& wt)
{
    idx.clear();
    wt.clear();
    const double radius = 2.0 * scale;
    const int first = FloorInt(c - radius) + 1, last = FloorInt(c + radius);
    double sum = 0;
    for (int k = first; k <= last; ++k) {
        const double wk = MitchellWeight((k - c) / scale);
        if (wk == 0)
            continue;
        idx.push_back(Clamp(k, 0, n - 1));
        wt.push_back(float(wk));
        sum += wk;
    }
    if (sum != 0)
        for (float& f : wt)
            f = float(f / sum);
}

void SampleMitchellWide(const DrawJob& job, int y, int xs, int xe, Argb* out)
{
    std::vector<int> ix, iy;
    std::vector<float> wx, wy;
    for (int x = xs; x < xe; ++x) {
        double u, v;
        MapCentre(job, x, y, u, v);
        WideTaps(u - 0.5, job.widenX, job.src.w, ix, wx);
        WideTaps(v - 0.5, job.widenY, job.src.h, iy, wy);
        Float4 acc = {0, 0, 0, 0};
        for (size_t b = 0; b < iy.size(); ++b) {
            const Argb* r = job.src.row(iy[b]);
            Float4 row = {0, 0, 0, 0};
            for (size_t a = 0; a < ix.size(); ++a)
                row += wx[a] * ToFloat4(r[ix[a]]);
            acc += wy[b] * row;
        }
        const float sums[4] = {acc[0], acc[1], acc[2], acc[3]};
        out[x - xs] = PackPixel(sums);
    }
}

//! Destination tiles: bands of rows cut into fixed columns, so the source
//! pixels a turned tile reads stay in cache while the tile is drawn.
constexpr int kTileRows = 16, kTileColumns = 128;

void DrawRows(const DrawJob& job)
{
    const bool wide = job.sampling == Sampling::Mitchell && (job.widenX > 1.0 || job.widenY > 1.0);
    const int top = job.area.top(), bands = (job.area.height() + kTileRows - 1) / kTileRows;
    ParallelForRange(0, bands, [&](int b0, int b1) {
        std::vector<Argb> span(static_cast<size_t>(kTileColumns));
        int starts[kTileRows], ends[kTileRows];
        for (int band = b0; band < b1; ++band) {
            const int y0 = top + band * kTileRows, y1 = std::min(y0 + kTileRows, job.area.bottom() + 1);
            int lo = job.area.right() + 1, hi = job.area.left();
            for (int y = y0; y < y1; ++y) {
                int& xs = starts[y - y0];
                int& xe = ends[y - y0];
                if (!CoveredSpan(job, y, xs, xe))
                    xs = xe = 0;
                if (xe > xs) {
                    lo = std::min(lo, xs);
                    hi = std::max(hi, xe);
                }
            }
            // Columns are cut at fixed places, so how the rows are shared out
            // between threads never changes a pixel.
            const int firstTile = (lo - job.area.left()) / kTileColumns;
            for (int cx = job.area.left() + firstTile * kTileColumns; cx < hi; cx += kTileColumns) {
                for (int y = y0; y < y1; ++y) {
                    const int xs = std::max(starts[y - y0], cx), xe = std::min(ends[y - y0], cx + kTileColumns);
                    if (xe <= xs)
                        continue;
                    switch (job.sampling) {
                    case Sampling::Nearest:
                        SampleNearest(job, y, xs, xe, span.data());
                        break;
                    case Sampling::Linear:
                        SampleLinear(job, y, xs, xe, span.data());
                        break;
                    case Sampling::Mitchell:
                        if (wide)
                            SampleMitchellWide(job, y, xs, xe, span.data());
                        else
                            SampleMitchell(job, y, xs, xe, span.data());
                        break;
                    }
                    detail::BlendSpan(job.dst.row(y) + xs, span.data(), xe - xs, job.mode, job.opacity);
                }
            }
        }
    });
}

//! Axis-aligned shrinking with Mitchell: one horizontal pass over the source
//! rows that are needed, then one vertical pass. False when it does not apply.
bool DrawSeparable(const DrawJob& job)
{
    const QTransform& m = job.inv;
    if (!job.affine || m.m12() != 0 || m.m21() != 0)
        return false;
    // Destination columns and rows whose centres map into the source.
    auto range = [](double scale, double offset, int size, int lo, int hi, int& a, int& b) {
        a = hi + 1;
        b = lo - 1;
        for (int k = lo; k <= hi; ++k) {  // cheap: one multiply per column or row
            const double p = scale * (k + 0.5) + offset;
            if (p >= 0 && p < size) {
                a = std::min(a, k);
                b = std::max(b, k);
            }
        }
        return a <= b;
    };
    int xa, xb, ya, yb;
    if (!range(m.m11(), m.m31(), job.src.w, job.area.left(), job.area.right(), xa, xb)
        || !range(m.m22(), m.m32(), job.src.h, job.area.top(), job.area.bottom(), ya, yb))
        return true;
    const int cols = xb - xa + 1, rows = yb - ya + 1;
    std::vector<std::vector<int>> colIdx(static_cast<size_t>(cols)), rowIdx(static_cast<size_t>(rows));
    std::vector<std::vector<float>> colW(static_cast<size_t>(cols)), rowW(static_cast<size_t>(rows));
    int firstRow = job.src.h, lastRow = -1;
    for (int c = 0; c < cols; ++c)
        WideTaps(m.m11() * (xa + c + 0.5) + m.m31() - 0.5, job.widenX, job.src.w, colIdx[size_t(c)], colW[size_t(c)]);
    for (int r = 0; r < rows; ++r) {
        WideTaps(m.m22() * (ya + r + 0.5) + m.m32() - 0.5, job.widenY, job.src.h, rowIdx[size_t(r)], rowW[size_t(r)]);
        for (int k : rowIdx[size_t(r)]) {
            firstRow = std::min(firstRow, k);
            lastRow = std::max(lastRow, k);
        }
    }
    if (lastRow < firstRow)
        return true;
    const size_t midRows = size_t(lastRow - firstRow + 1);
    if (midRows * size_t(cols) * 4 > (size_t(1) << 27))
        return false;  // too much scratch: let the per-pixel path do it
    std::vector<Float4> mid(midRows * size_t(cols));
    ParallelForRange(firstRow, lastRow + 1, [&](int r0, int r1) {
        std::vector<Float4> line(static_cast<size_t>(job.src.w));
        for (int r = r0; r < r1; ++r) {
            const Argb* s = job.src.row(r);
            for (int x = 0; x < job.src.w; ++x)
                line[size_t(x)] = ToFloat4(s[x]);
            Float4* o = mid.data() + size_t(r - firstRow) * cols;
            for (int c = 0; c < cols; ++c) {
                const std::vector<int>& idx = colIdx[size_t(c)];
                const std::vector<float>& wt = colW[size_t(c)];
                Float4 acc = {0, 0, 0, 0};
                for (size_t k = 0; k < idx.size(); ++k)
                    acc += wt[k] * line[size_t(idx[k])];
                o[c] = acc;
            }
        }
    }, 4);
    ParallelForRange(0, rows, [&](int r0, int r1) {
        std::vector<Argb> span(static_cast<size_t>(cols));
        for (int r = r0; r < r1; ++r) {
            const std::vector<int>& idx = rowIdx[size_t(r)];
            const std::vector<float>& wt = rowW[size_t(r)];
            for (int c = 0; c < cols; ++c) {
                Float4 acc = {0, 0, 0, 0};
                for (size_t k = 0; k < idx.size(); ++k)
                    acc += wt[k] * mid[size_t(idx[k] - firstRow) * cols + c];
                float v[4] = {acc[0], acc[1], acc[2], acc[3]};
                span[size_t(c)] = PackPixel(v);
            }
            detail::BlendSpan(job.dst.row(ya + r) + xa, span.data(), cols, job.mode, job.opacity);
        }
    }, 4);
    return true;
}

void Draw(const Target& dst, const Image& src, const QTransform& transform, Sampling sampling, double opacity,
          BlendMode mode, const QRect& clip)
{
    if (src.isNull() || dst.w <= 0 || dst.h <= 0 || !transform.isInvertible())
        return;
    DrawJob job;
    job.dst = dst;
    qsizetype rb = 0;
    job.src = SourceView{reinterpret_cast<const unsigned char*>(src.peekPixels(&rb)), rb, src.width(), src.height()};
    job.inv = transform.inverted();
    job.affine = transform.isAffine();
    // A whole-pixel shift maps pixel centres onto pixel centres: copy the pixels
    // rather than filter them (Mitchell with B = 1/3 would soften them slightly).
    const bool wholePixelShift = job.affine && transform.m11() == 1 && transform.m22() == 1 && transform.m12() == 0
                                 && transform.m21() == 0 && transform.dx() == std::floor(transform.dx())
                                 && transform.dy() == std::floor(transform.dy());
    job.sampling = wholePixelShift ? Sampling::Nearest : sampling;
    job.opacity = unsigned(Clamp(Round(opacity * 255.0), 0, 255));
    job.mode = mode;
    if (job.opacity == 0 && mode != BlendMode::SourceIn && mode != BlendMode::DestinationIn)
        return;
    const QRectF bounds = transform.mapRect(QRectF(0, 0, src.width(), src.height()));
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.right()) || !std::isfinite(bounds.top())
        || !std::isfinite(bounds.bottom()))
        return;
    const QRectF limited = bounds.intersected(QRectF(clip.intersected(QRect(0, 0, dst.w, dst.h))));
    if (limited.isEmpty())
        return;
    job.area = limited.toAlignedRect().intersected(QRect(0, 0, dst.w, dst.h)).intersected(clip);
    if (job.area.isEmpty())
        return;
    if (job.affine) {
        // How many source pixels one destination pixel spans along each source axis.
        job.widenX = std::max(1.0, std::hypot(job.inv.m11(), job.inv.m21()));
        job.widenY = std::max(1.0, std::hypot(job.inv.m12(), job.inv.m22()));
    }
    if (sampling == Sampling::Mitchell && (job.widenX > 1.0 || job.widenY > 1.0) && DrawSeparable(job))
        return;
    DrawRows(job);
}

//! Destination pixels whose centres lie in r.
QRect CentresIn(const QRectF& r)
{
    const int x0 = int(std::ceil(r.left() - 0.5)), x1 = int(std::ceil(r.right() - 0.5));
    const int y0 = int(std::ceil(r.top() - 0.5)), y1 = int(std::ceil(r.bottom() - 0.5));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

void DrawRect(const Target& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect, Sampling sampling,
              double opacity, BlendMode mode)
{
    if (src.isNull() || srcRect.isEmpty() || dstRect.isEmpty())
        return;
    // Only the pixels of srcRect may contribute: sample a subset when it is smaller.
    const QRect aligned = srcRect.toAlignedRect().intersected(src.rect());
    if (aligned.isEmpty())
        return;
    const Image part = aligned == src.rect() ? src : src.subset(aligned);
    const QRectF local = srcRect.translated(-aligned.topLeft());
    const QTransform t = QTransform::fromTranslate(-local.left(), -local.top())
                         * QTransform::fromScale(dstRect.width() / local.width(), dstRect.height() / local.height())
                         * QTransform::fromTranslate(dstRect.left(), dstRect.top());
    Draw(dst, part, t, sampling, opacity, mode, CentresIn(dstRect));
}

} // namespace

void DrawImageTransformed(Surface& dst, const Image& src, const QTransform& transform, Sampling sampling,
                          double opacity, BlendMode mode)
{
    if (dst.isNull())
        return;
    Draw(Target{reinterpret_cast<unsigned char*>(dst.pixels()), dst.rowBytes(), dst.width(), dst.height()}, src,
         transform, sampling, opacity, mode, QRect(0, 0, dst.width(), dst.height()));
}

void DrawImageRect(Surface& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect, Sampling sampling,
                   double opacity, BlendMode mode)
{
    if (dst.isNull())
        return;
    DrawRect(Target{reinterpret_cast<unsigned char*>(dst.pixels()), dst.rowBytes(), dst.width(), dst.height()}, src,
             srcRect, dstRect, sampling, opacity, mode);
}

void DrawImageRect(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect, Sampling sampling,
                   double opacity, BlendMode mode)
{
    if (dst.isNull())
        return;
    if (dst.format() != QImage::Format_ARGB32_Premultiplied) {
        const QImage::Format original = dst.format();
        QImage work = dst.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        DrawImageRect(work, src, srcRect, dstRect, sampling, opacity, mode);
        dst = work.convertToFormat(original);
        return;
    }
    DrawRect(Target{dst.bits(), dst.bytesPerLine(), dst.width(), dst.height()}, src, srcRect, dstRect, sampling,
             opacity, mode);
}

} // namespace velumbra

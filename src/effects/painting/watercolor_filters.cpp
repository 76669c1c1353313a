/*
 * Implements four watercolour-style filters over 32-bit ARGB surfaces whose colour bytes never
 * exceed alpha: a colour-gated smoothing pass, a colour lift, an edge-stroke layer and a 3 × 3
 * sharpen. The smoothing alternates between two full-image buffers, one per pass. Row bands are
 * spread over the parallel pool; each band converts the rows it needs to planar floats and writes
 * only its own output rows. Its inner loops sit in the anonymous namespace as one inlined body,
 * each built as a baseline and an AVX2 variant, and a dispatcher picks between them on every call.
 * The colour lift and the edge strokes each build a separate image and then draw it onto the
 * destination.
 */
#include "effects/painting/watercolor_filters.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gradient.h"
#include "engine/parallel.h"
#include "engine/raster.h"
#include "engine/simd.h"

namespace velumbra {

namespace {

// The hot loops below are vectorised fully only at GCC's -O3 (its -O2 does
// not), so they carry that level; each has an AVX2 variant (engine/simd.h)
// built from the same always-inlined body.
#if defined(__GNUC__) && !defined(__clang__)
#define VECTORISED __attribute__((optimize("O3", "no-trapping-math")))
#else
#define VECTORISED
#endif
// Forcing inlining gives each wrapper below its own copy of the loop, compiled with that wrapper's
// target and optimisation settings.
#define LOOP_BODY VECTORISED __attribute__((always_inline)) inline

//! Gated accumulation for one output row and one window offset: every pixel
//! x adds neighbour x + dx when both are close in colour and the neighbour is
//! not transparent. Planar float rows keep the loop free of branches so it
//! vectorises; AVX2 is used where the processor has it.
#define OFFSET_PARAMS                                                                                          \
    const float* __restrict cR, const float* __restrict cG, const float* __restrict cB, const float* __restrict nR, \
        const float* __restrict nG, const float* __restrict nB, const float* __restrict nA, int xs, int xe,         \
        float weight, float t2, float* __restrict sW, float* __restrict sR, float* __restrict sG,                   \
        float* __restrict sB
// Forwards the parameters unchanged, so the loop body, both variants and the dispatcher share one
// signature.
#define OFFSET_ARGS cR, cG, cB, nR, nG, nB, nA, xs, xe, weight, t2, sW, sR, sG, sB

LOOP_BODY void AccumulateOffsetLoop(OFFSET_PARAMS)
{
    // Neighbour pointers arrive already shifted by dx, so nR[x] is pixel x + dx; the caller
    // chooses [xs, xe) so that this index stays inside the row.
    for (int x = xs; x < xe; ++x) {
        const float r = nR[x], g = nG[x], b = nB[x];
        const float dr = r - cR[x], dg = g - cG[x], db = b - cB[x];
        const float d2 = dr * dr + dg * dg + db * db;
        // A select rather than an early continue keeps the body branch-free. The gate is
        // inclusive, so threshold 0 still admits exact colour matches, and any neighbour with zero
        // alpha adds nothing.
        const float w = (d2 <= t2 && nA[x] != 0.0f) ? weight : 0.0f;
        // Adds to whatever the sums already hold, so the caller zeroes them for each output row
        // first.
        sW[x] += w;
        sR[x] += w * r;
        sG[x] += w * g;
        sB[x] += w * b;
    }
}

//! The same gated sums for whole blocks of 8 pixels whose window lies inside
//! the row: the 8 sums stay in registers over all (2R + 1)² offsets, taken in
//! the same order as AccumulateOffset, so the results are bit-identical.
//! Rows outside the image have null plane pointers.
// 8-lane vectors: the block sums stay in registers (the AVX2 variant holds
// them in one register each, the baseline in two).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

//! Loads 8 floats into a vector (no function returns a vector: that would
//! change the calling convention between the AVX2 variant and the baseline).
#define LOAD8(dst, src) std::memcpy(&(dst), (src), sizeof(Float8))

// Here nR to nA are arrays of K row pointers indexed by dy + R, all null together for a row
// outside the image. The kernel is K × K, row-major.
#define BLOCKS_PARAMS                                                                                        \
    const float* __restrict cR, const float* __restrict cG, const float* __restrict cB, const float* const* nR, \
        const float* const* nG, const float* const* nB, const float* const* nA, const float* __restrict kernel, \
        int R, float t2, int xb0, int xb1, float* __restrict sW, float* __restrict sR, float* __restrict sG,    \
        float* __restrict sB
#define BLOCKS_ARGS cR, cG, cB, nR, nG, nB, nA, kernel, R, t2, xb0, xb1, sW, sR, sG, sB

LOOP_BODY void AccumulateBlocksLoop(BLOCKS_PARAMS)
{
    const int K = 2 * R + 1;
    // Adding a scalar to a zero vector broadcasts t2 into all 8 lanes.
    const Float8 limit = Float8{} + t2;
    const Float8 zero = Float8{};
    // Needs xb1 − xb0 to be a multiple of 8 and R ≤ xb0, with xb1 + R ≤ W. Then the loads at xb +
    // ix − R stay in the row. With W = 20 and R = 2 the blocks start at 2 and 10, and the last one
    // reads columns 8 to 19.
    for (int xb = xb0; xb < xb1; xb += 8) {
        // The block sums start at zero and are stored over sW to sB rather than added, so this
        // path must run before anything else accumulates into these columns.
        Float8 aw = zero, ar = zero, ag = zero, ab = zero;
        Float8 oR, oG, oB;
        LOAD8(oR, cR + xb);
        LOAD8(oG, cG + xb);
        LOAD8(oB, cB + xb);
        for (int iy = 0; iy < K; ++iy) {
            // Testing only nR is enough because the caller nulls all four planes of a row
            // together. Skipping the row is the same as giving each of its offsets zero weight.
            if (!nR[iy])
                continue;
            for (int ix = 0; ix < K; ++ix) {
                const int off = xb + ix - R;
                Float8 r, g, b, a;
                LOAD8(r, nR[iy] + off);
                LOAD8(g, nG[iy] + off);
                LOAD8(b, nB[iy] + off);
                LOAD8(a, nA[iy] + off);
                const Float8 dr = r - oR, dg = g - oG, db = b - oB;
                const Float8 d2 = dr * dr + dg * dg + db * db;
                // Each comparison yields a lane mask of all ones or all zeros. The AND keeps the
                // lanes whose colour is close and whose alpha is non-zero.
                const Int8 pass = (d2 <= limit) & (a != zero);
                // Masks the bit pattern of the broadcast kernel weight, so failing lanes become
                // +0.0 and passing lanes keep the exact weight, a branch-free select.
                const Float8 w = (Float8)((Int8)(zero + kernel[iy * K + ix]) & pass);
                aw += w;
                ar += w * r;
                ag += w * g;
                ab += w * b;
            }
        }
        // The stores go through memcpy, so the float arrays need no vector alignment.
        std::memcpy(sW + xb, &aw, sizeof aw);
        std::memcpy(sR + xb, &ar, sizeof ar);
        std::memcpy(sG + xb, &ag, sizeof ag);
        std::memcpy(sB + xb, &ab, sizeof ab);
    }
}

#undef LOAD8

// The baseline pair is built for the default target.
VECTORISED void AccumulateOffsetBaseline(OFFSET_PARAMS) { AccumulateOffsetLoop(OFFSET_ARGS); }
VECTORISED void AccumulateBlocksBaseline(BLOCKS_PARAMS) { AccumulateBlocksLoop(BLOCKS_ARGS); }
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
// The pair between these macros is the AVX2 build of the same bodies.
VELUMBRA_AVX2_BEGIN
VECTORISED void AccumulateOffsetAvx2(OFFSET_PARAMS) { AccumulateOffsetLoop(OFFSET_ARGS); }
VECTORISED void AccumulateBlocksAvx2(BLOCKS_PARAMS) { AccumulateBlocksLoop(BLOCKS_ARGS); }
VELUMBRA_AVX2_END
#endif
#pragma GCC diagnostic pop

void AccumulateOffset(OFFSET_PARAMS)
{
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    // Checked on every call, so one binary runs on processors with or without AVX2.
    if (detail::UseAvx2())
        return AccumulateOffsetAvx2(OFFSET_ARGS);
#endif
    AccumulateOffsetBaseline(OFFSET_ARGS);
}

void AccumulateBlocks(BLOCKS_PARAMS)
{
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (detail::UseAvx2())
        return AccumulateBlocksAvx2(BLOCKS_ARGS);
#endif
    AccumulateBlocksBaseline(BLOCKS_ARGS);
}

#undef OFFSET_PARAMS
#undef OFFSET_ARGS
#undef BLOCKS_PARAMS
#undef BLOCKS_ARGS
#undef LOOP_BODY
#undef VECTORISED

// Keeps VibrancePop's channel values inside [0, 1].
inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

// --- Colour-gated smoothing -----------------------------------------------------

void SimilaritySmoothSurface_MT(Surface& surface, const Image* guide, int radius, int threshold, int passes,
                                bool rangeWeighting, double spatialSigma, double rangeSigma, int threads,
                                const std::function<void(double)>& progress)
{
    const int W = surface.width(), H = surface.height();
    // Null or empty surfaces and passes ≤ 0 leave the surface untouched.
    if (surface.isNull() || W <= 0 || H <= 0 || passes <= 0)
        return;
    // A negative radius becomes 0, which gives a 1 × 1 kernel: each pixel's only candidate is
    // itself.
    const int R = std::max(0, radius);
    // A guide of the wrong size is dropped, and the input's own colours then drive the gate.
    if (guide && (guide->isNull() || guide->width() != W || guide->height() != H))
        guide = nullptr;

    // Two full copies of the surface: each pass reads one and writes the other.
    PixelBuffer bufA(size_t(W) * size_t(H)), bufB(size_t(W) * size_t(H));
    for (int y = 0; y < H; ++y)
        std::copy_n(surface.row(y), W, bufA.data() + size_t(y) * W);

    // Raises sigma to at least R / 2.5, and never below 0.5. With R = 5, any sigma under 2 becomes
    // 2.
    if (spatialSigma < R / 2.5)
        spatialSigma = std::max(0.5, R / 2.5);
    const int K = 2 * R + 1;
    std::vector<float> kernel(size_t(K) * K);
    // A Gaussian whose centre weight is 1. With sigma 1, the offset (1, 0) gets exp(−0.5) ≈ 0.607.
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            kernel[size_t((dy + R) * K + dx + R)] =
                float(std::exp(-0.5 * (dx * dx + dy * dy) / (spatialSigma * spatialSigma)));
    // The gate compares the squared RGB distance. Threshold 30 gives t2 = 900, a Euclidean
    // distance of at most 30 in byte units.
    const float t2 = float(threshold) * float(threshold);
    (void)threads;  // the shared pool serves every parallel loop

    for (int pass = 1; pass <= passes; ++pass) {
        // Progress is reported before the pass runs, so the value 1.0 arrives as the last pass
        // starts.
        if (progress)
            progress(double(pass) / passes);
        std::array<float, 256> range;
        // The range sigma grows by 20 % per pass: pass 1 uses rangeSigma, pass 3 uses 1.4 ×
        // rangeSigma. The table is indexed by the largest channel difference, and without range
        // weighting every entry is 1.
        const double sr = rangeSigma * ((pass - 1) * 0.2 + 1);
        for (int i = 0; i < 256; ++i)
            range[size_t(i)] = rangeWeighting ? float(std::exp(-double(i) * i / (2 * sr * sr))) : 1.0f;
        // Odd passes read A and write B, even passes the reverse.
        const PixelBuffer& in = (pass % 2 == 1) ? bufA : bufB;
        PixelBuffer& out = (pass % 2 == 1) ? bufB : bufA;

        // Bands of rows; each band converts the rows it reads to planar floats
        // once, then every output row is written by exactly one band.
        ParallelForRange(0, H, [&](int y0, int y1) {
            // A band needs R rows above and below its own rows, clipped to the image. Neighbouring
            // bands convert these overlap rows separately, which is fine because `in` is only read
            // during a pass.
            const int r0 = std::max(0, y0 - R), r1 = std::min(H, y1 + R);
            const int rows = r1 - r0;
            const size_t plane = size_t(W);
            // Planes per row: R, G, B, A of the input, then R, G, B of the guide.
            const int planes = guide ? 7 : 4;
            // For each source row: `planes` consecutive blocks of W floats.
            std::vector<float> pl(size_t(rows) * planes * plane);
            for (int y = r0; y < r1; ++y) {
                float* base = pl.data() + size_t(y - r0) * planes * plane;
                const Argb* s = in.data() + size_t(y) * W;
                for (int x = 0; x < W; ++x) {
                    const Argb p = s[x];
                    // The bytes are unpacked as stored: bits 16–23 red, 8–15 green, 0–7 blue,
                    // 24–31 alpha.
                    base[x] = float((p >> 16) & 0xFF);
                    base[plane + x] = float((p >> 8) & 0xFF);
                    base[2 * plane + x] = float(p & 0xFF);
                    base[3 * plane + x] = float(p >> 24);
                }
                if (guide) {
                    const Argb* gr = guide->constRow(y);
                    for (int x = 0; x < W; ++x) {
                        base[4 * plane + x] = float((gr[x] >> 16) & 0xFF);
                        base[5 * plane + x] = float((gr[x] >> 8) & 0xFF);
                        base[6 * plane + x] = float(gr[x] & 0xFF);
                    }
                }
            }
            // Valid only for r0 ≤ y < r1.
            auto planeOf = [&](int y, int p) { return pl.data() + (size_t(y - r0) * planes + size_t(p)) * plane; };
            // Chooses where the gate colours come from: guide planes 4–6 or the input's own planes
            // 0–2.
            const int gOff = guide ? 4 : 0;
            std::vector<float> acc(4 * plane);
            float* sW = acc.data();
            float* sR = sW + plane;
            float* sG = sR + plane;
            float* sB = sG + plane;
            // Interior blocks of 8 (window inside the row) take the fast path.
            const bool blocks = !guide && !rangeWeighting;
            // bEnd − bStart is the largest multiple of 8 in W − 2R. With W = 20 and R = 2 that is
            // columns 2 to 17. When W − 2R < 8, bEnd equals bStart and there are no blocks.
            const int bStart = R, bEnd = blocks ? R + std::max(0, W - 2 * R) / 8 * 8 : R;
            std::vector<const float*> rowR(static_cast<size_t>(K)), rowG(static_cast<size_t>(K)), rowB(static_cast<size_t>(K)),
                rowA(static_cast<size_t>(K));
            for (int y = y0; y < y1; ++y) {
                // Required before each row because the offset path accumulates into the sums.
                std::fill(acc.begin(), acc.end(), 0.0f);
                const float* cR = planeOf(y, gOff);
                const float* cG = planeOf(y, gOff + 1);
                const float* cB = planeOf(y, gOff + 2);
                if (bEnd > bStart) {
                    for (int dy = -R; dy <= R; ++dy) {
                        const int ny = y + dy;
                        const bool inside = ny >= 0 && ny < H;
                        rowR[size_t(dy + R)] = inside ? planeOf(ny, 0) : nullptr;
                        rowG[size_t(dy + R)] = inside ? planeOf(ny, 1) : nullptr;
                        rowB[size_t(dy + R)] = inside ? planeOf(ny, 2) : nullptr;
                        rowA[size_t(dy + R)] = inside ? planeOf(ny, 3) : nullptr;
                    }
                    AccumulateBlocks(cR, cG, cB, rowR.data(), rowG.data(), rowB.data(), rowA.data(), kernel.data(), R,
                                     t2, bStart, bEnd, sW, sR, sG, sB);
                }
                // Visits every window offset. In block mode it handles only the columns the blocks
                // did not cover.
                for (int dy = -R; dy <= R; ++dy) {
                    const int ny = y + dy;
                    if (ny < 0 || ny >= H)
                        continue;
                    // The gate compares guide colours; the sums take the input's.
                    const float* gR = planeOf(ny, gOff);
                    const float* gG = planeOf(ny, gOff + 1);
                    const float* gB = planeOf(ny, gOff + 2);
                    const float* nR = planeOf(ny, 0);
                    const float* nG = planeOf(ny, 1);
                    const float* nB = planeOf(ny, 2);
                    const float* nA = planeOf(ny, 3);
                    for (int dx = -R; dx <= R; ++dx) {
                        const float k = kernel[size_t((dy + R) * K + dx + R)];
                        // Keeps x + dx inside the row. With W = 10, dx = −2 gives x from 2 to 9,
                        // and dx = 3 gives x from 0 to 6.
                        const int xs = std::max(0, -dx), xe = std::min(W, W - dx);
                        if (blocks) {
                            // Shift the neighbour planes so index x reads x + dx; the
                            // columns outside the interior blocks only.
                            AccumulateOffset(cR, cG, cB, nR + dx, nG + dx, nB + dx, nA + dx, xs, std::min(xe, bStart),
                                             k, t2, sW, sR, sG, sB);
                            AccumulateOffset(cR, cG, cB, nR + dx, nG + dx, nB + dx, nA + dx, std::max(xs, bEnd), xe,
                                             k, t2, sW, sR, sG, sB);
                        } else {
                            // The scalar path serves when there is a guide or range weighting.
                            for (int x = xs; x < xe; ++x) {
                                const float dr = gR[x + dx] - cR[x], dg = gG[x + dx] - cG[x], db = gB[x + dx] - cB[x];
                                if (dr * dr + dg * dg + db * db > t2 || nA[x + dx] == 0.0f)
                                    continue;
                                // The largest absolute channel difference, truncated, which stays
                                // within 0–255. Differences of 12, −40 and 3 give m = 40 and the
                                // weight k × range[40].
                                const int m = int(std::max({std::fabs(dr), std::fabs(dg), std::fabs(db)}));
                                const float w = k * range[size_t(m)];
                                sW[x] += w;
                                sR[x] += w * nR[x + dx];
                                sG[x] += w * nG[x + dx];
                                sB[x] += w * nB[x + dx];
                            }
                        }
                    }
                }
                // Each output row is written by exactly one band.
                const Argb* s = in.data() + size_t(y) * W;
                Argb* o = out.data() + size_t(y) * W;
                for (int x = 0; x < W; ++x) {
                    const Argb g = s[x];
                    const unsigned a = g >> 24;
                    if (a == 0 || !(sW[x] > 0.001f)) {
                        // Transparent pixels stay; a pixel whose own colour passes its
                        // gate always has weight, so the plain 3 × 3 mean is never needed
                        // without a guide. With a guide it stands in.
                        if (a != 0 && guide) {
                            // A mean over the 3 × 3 neighbourhood, clipped at the borders and
                            // counting only non-transparent pixels, the centre included. Integer
                            // division truncates: a sum of 100 over 3 pixels gives 33.
                            unsigned sr = 0, sg = 0, sb = 0, n = 0;
                            for (int yy = std::max(0, y - 1); yy <= std::min(H - 1, y + 1); ++yy)
                                for (int xx = std::max(0, x - 1); xx <= std::min(W - 1, x + 1); ++xx) {
                                    const Argb q = in[size_t(yy) * W + xx];
                                    if ((q >> 24) == 0)
                                        continue;
                                    sr += (q >> 16) & 0xFF;
                                    sg += (q >> 8) & 0xFF;
                                    sb += q & 0xFF;
                                    ++n;
                                }
                            o[x] = n ? MakeColor(a, std::min(a, sr / n), std::min(a, sg / n), std::min(a, sb / n)) : g;
                        } else {
                            o[x] = g;
                        }
                        continue;
                    }
                    // Each channel is the weighted mean: its sum divided by the total weight.
                    const float inv = 1.0f / sW[x];
                    // Kept premultiplied-valid: no channel above the pixel's alpha.
                    const unsigned r = std::min(a, unsigned(std::nearbyint(sR[x] * inv)));
                    const unsigned gg = std::min(a, unsigned(std::nearbyint(sG[x] * inv)));
                    const unsigned b = std::min(a, unsigned(std::nearbyint(sB[x] * inv)));
                    o[x] = MakeColor(a, r, gg, b);
                }
            }
        }, 8);
    }
    // The buffer the last pass wrote: B after an odd number of passes, A after an even number.
    const PixelBuffer& last = (passes % 2 == 1) ? bufB : bufA;
    for (int y = 0; y < H; ++y)
        std::copy_n(last.data() + size_t(y) * W, W, surface.row(y));
}

// --- Colour lift ---------------------------------------------------------------------

void VibrancePop(const Image& image, Surface& dest, int a, int b, int c, int d, int e, bool flag)
{
    (void)flag;
    // A null source or destination makes this a no-op.
    if (image.isNull() || dest.isNull())
        return;
    // The first three settings map from [−100, 100] to [−1, 1], the last two from [0, 100] to [0,
    // 1].
    const float v = Clamp(a, -100, 100) / 100.0f;
    const float s = Clamp(b, -100, 100) / 100.0f;
    const float k = Clamp(c, -100, 100) / 100.0f;
    const float p = Clamp(d, 0, 100) / 100.0f;
    const float m = Clamp(e, 0, 100) / 100.0f;
    // The saturation term (1 − sat)^1.5 for sat = i / 255.
    std::array<float, 256> satPow;
    for (int i = 0; i < 256; ++i)
        satPow[size_t(i)] = float(std::pow(std::max(0.0, 1.0 - i / 255.0), 1.5));

    const int W = image.width(), H = image.height();
    // Drawn onto dest at the origin once every row is done.
    Surface out(W, H);
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* src = image.constRow(y);
            Argb* o = out.row(y);
            for (int x = 0; x < W; ++x) {
                const Argb px = src[x];
                const unsigned al = px >> 24;
                int ri = int((px >> 16) & 0xFF), gi = int((px >> 8) & 0xFF), bi = int(px & 0xFF);
                float r, g, bl;
                // Colours are divided by alpha, each capped at 1. Alpha 0 becomes transparent
                // black straight away.
                if (al < 255) {
                    if (al == 0) {
                        o[x] = 0;
                        continue;
                    }
                    r = std::min(1.0f, ri / float(al));
                    g = std::min(1.0f, gi / float(al));
                    bl = std::min(1.0f, bi / float(al));
                } else {
                    r = ri / 255.0f;
                    g = gi / 255.0f;
                    bl = bi / 255.0f;
                }
                // Luma with the 0.299 / 0.587 / 0.114 weights.
                const float Y = 0.299f * r + 0.587f * g + 0.114f * bl;
                const float mx = std::max({r, g, bl}), mn = std::min({r, g, bl});
                const float sat = mx - mn;
                // The chroma gain is G = (2v(1 − sat)^1.5 + 1)(s + 1). With v = 0.5 and s = 0,
                // grey gets G = 2 and full saturation G = 1.
                float G = (v * 2.0f * satPow[size_t(std::lround(sat * 255.0f))] + 1.0f) * (s + 1.0f);
                if (sat > 0.0f) {
                    float h;
                    if (mx == r)
                        h = 60.0f * (g - bl) / sat;
                    else if (mx == g)
                        h = 60.0f * ((bl - r) / sat + 2.0f);
                    else
                        h = 60.0f * ((r - g) / sat + 4.0f);
                    if (h < 0.0f)
                        h += 360.0f;
                    // Hue distance from 35°, wrapped round the circle: hue 350 gives 315, which
                    // becomes 45.
                    float dh = std::fabs(h - 35.0f);
                    if (dh > 180.0f)
                        dh = 360.0f - dh;
                    const float w0 = std::max(0.0f, 1.0f - dh / 30.0f);
                    // Within 30° of hue 35 the extra gain G − 1 is cut by up to 70 % × p, with a
                    // squared triangular weight. At hue 50 with p = 1, w0 = 0.5 and the extra gain
                    // is scaled by 0.825.
                    G = (G - 1.0f) * (1.0f - p * 0.7f * w0 * w0) + 1.0f;
                }
                // Contrast pivots luma around 0.5. k = 1 gives a slope of 1.8, and k = −1 a slope
                // of 0.2.
                const float Yc = (Y - 0.5f) * (k * 0.8f + 1.0f) + 0.5f;
                auto channel = [&](float ch) {
                    // The new colour is the adjusted luma plus the gained offset from luma. m
                    // blends it with the original, so m = 0 returns the unpremultiplied input.
                    const float n = Clamp01(Yc + G * (ch - Y));
                    return Clamp01((1.0f - m) * ch + m * n);
                };
                const float ro = channel(r), go = channel(g), bo = channel(bl);
                // Premultiplies again by the pixel's alpha.
                if (al < 255) {
                    o[x] = MakeColor(al, unsigned(std::lround(ro * al)), unsigned(std::lround(go * al)),
                                     unsigned(std::lround(bo * al)));
                } else {
                    o[x] = MakeColor(255, unsigned(std::lround(ro * 255.0f)), unsigned(std::lround(go * 255.0f)),
                                     unsigned(std::lround(bo * 255.0f)));
                }
            }
        }
    }, 16);
    dest.drawImage(std::move(out).intoImage(), 0, 0);
}

// --- Edge strokes -----------------------------------------------------------------------

//! The direction of the strokes where the gradient has no horizontal part, as
//! the filter has always drawn them (close to, not exactly, π).
constexpr double VerticalStroke = 3.14159;

void EdgeStrokeLayer(const Image& source, Surface& dest, int threshold, int darkness, int length, EdgeBlend blend,
                     int opacityPercent)
{
    if (source.isNull() || dest.isNull())
        return;
    const int W = source.width(), H = source.height();
    // With two or fewer rows or columns there is no interior pixel for the 3 × 3 gradient.
    if (W <= 2 || H <= 2)
        return;
    if (threshold < 1)
        threshold = 24;
    darkness = Clamp(darkness, 0, 255);
    if (length < 1)
        length = 60;
    // With a non-opaque source the layer starts transparent, and only stroked pixels become
    // visible; otherwise it starts opaque white.
    const bool transparent = !source.isOpaque();

    Surface layer(W, H);
    layer.clear(transparent ? 0x00000000u : 0xFFFFFFFFu);
    std::vector<Argb*> out(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        out[size_t(y)] = layer.row(y);

    // Luminance of every pixel, (30 R + 59 G + 11 B) div 100 of the stored bytes.
    std::vector<int> lum(size_t(W) * size_t(H));
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* s = source.constRow(y);
            int* l = lum.data() + size_t(y) * W;
            for (int x = 0; x < W; ++x)
                l[x] = int(30 * ((s[x] >> 16) & 0xFF) + 59 * ((s[x] >> 8) & 0xFF) + 11 * (s[x] & 0xFF)) / 100;
        }
    }, 32);

    // Subtracted from every stroke step. Darkness 150 gives 0, darkness 0 gives 37, and darkness
    // 255 gives −26 (truncated division), which lengthens and deepens the strokes.
    const int lift = (150 - darkness) / 4;
    // Channels floor at 0. Strokes that cross darken the same pixel again. In transparent mode a
    // pixel is first set to opaque white.
    auto darken = [&](int px, int py, int amount) {
        Argb& q = out[size_t(py)][px];
        if (transparent && (q >> 24) == 0)
            q = 0xFFFFFFFFu;
        const int r = std::max(0, int((q >> 16) & 0xFF) - amount);
        const int g = std::max(0, int((q >> 8) & 0xFF) - amount);
        const int b = std::max(0, int(q & 0xFF) - amount);
        q = MakeColor(transparent ? 255u : (q >> 24), unsigned(r), unsigned(g), unsigned(b));
    };
    auto lumAt = [&](int x, int y) { return lum[size_t(y) * W + size_t(x)]; };
    // Runs on one thread because strokes from different pixels write overlapping pixels.
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < W - 1; ++x) {
            // Sobel, pointing from bright to dark, a quarter of it.
            const Gradient g = GradientAt(lumAt, x, y);
            int gx = -g.gx / 4;
            int gy = -g.gy / 4;
            gx = Clamp(gx, -255, 255);
            gy = Clamp(gy, -255, 255);
            // The mean of |gx| and |gy|. Weak edges are skipped, as are near-diagonal ones where
            // the two differ by at most 1.
            const int mag = (std::abs(gx) + std::abs(gy)) >> 1;
            if (mag < threshold || std::abs(std::abs(gx) - std::abs(gy)) <= 1)
                continue;
            // atan folds opposite directions together, and the stroke is drawn both ways from the
            // pixel.
            const double angle = gx != 0 ? std::atan(double(gy) / gx) + AlongEdgeTurn : VerticalStroke;
            const double ca = std::cos(angle), sa = std::sin(angle);
            // With mag = 40 and length 60 this gives count = 12, and step j darkens by 24 − j −
            // lift. With lift 37 the loop stops at once; with lift 0 the amounts run from 24 down
            // to 12.
            const int count = (mag >> 2) * length / 50;
            for (int j = 0; j <= count; ++j) {
                const int amount = (mag >> 1) * length / 50 - j - lift;
                if (amount < 1)
                    break;
                // At j = 0 both calls hit (x, y), so the centre pixel is darkened twice.
                const int dx = int(std::floor(j * ca)), dy = int(std::floor(j * sa));
                if (x - dx >= 0 && x - dx < W && y - dy >= 0 && y - dy < H)
                    darken(x - dx, y - dy, amount);
                if (x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H)
                    darken(x + dx, y + dy, amount);
            }
        }
    }

    QPainter painter(&dest.qimage());
    // Darken and Overlay map to Qt's modes of the same name; any other value multiplies.
    painter.setCompositionMode(blend == EdgeBlend::Darken    ? QPainter::CompositionMode_Darken
                               : blend == EdgeBlend::Overlay ? QPainter::CompositionMode_Overlay
                                                             : QPainter::CompositionMode_Multiply);
    painter.setOpacity(Clamp(opacityPercent, 0, 100) / 100.0);
    painter.drawImage(0, 0, layer.qimage());
}

// --- Sharpening ----------------------------------------------------------------------------

void SharpenSurface(Surface& surface, int strength)
{
    if (surface.isNull())
        return;
    // k runs from 0 to 1. The cross kernel sums to 1, so flat areas keep their value; k = 0.5
    // gives a centre of 3 and arms of −0.5.
    const float k = Clamp(strength, 0, 100) / 100.0f;
    const Image snap = surface.snapshot();
    const Image sharp = Convolve3x3(snap, {0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0}, 1.0f, 0.0f, TileMode::Clamp, false);
    // Clearing first stops the sharpened image from being blended over the old pixels.
    surface.clear(0);
    surface.drawImage(sharp, 0, 0);
}

} // namespace velumbra

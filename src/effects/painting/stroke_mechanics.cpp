#include "effects/painting/stroke_mechanics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "effects/painting/stroke_simd.h"
#include "engine/runner.h"
#include "engine/simd.h"

namespace velumbra {

// --- Canvas -----------------------------------------------------------------

bool PrepareCanvas(Surface& Dest, const EffectInput& input)
{
    if (input.eraseBackground) {
        Dest.clear(input.wholeIsOpaque ? 0xFFFFFFFFu : 0x00000000u);
        return true;
    }
    input.drawPaintOver(Dest);
    return false;
}

std::vector<Argb*> SurfaceRows(Surface& surface)
{
    std::vector<Argb*> rows(size_t(std::max(0, surface.height())));
    for (int y = 0; y < surface.height(); ++y)
        rows[size_t(y)] = surface.row(y);
    return rows;
}

std::vector<const Argb*> ImageRows(const Image& image)
{
    std::vector<const Argb*> rows(size_t(image.isNull() ? 0 : image.height()));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = image.constRow(int(y));
    return rows;
}

// --- Brush tips ---------------------------------------------------------------

namespace {

constexpr size_t kLevelPadding = 4;

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! StampTip's inner loop, eight columns at a time: columns k0 … k1 of a row,
//! column k at out[gx0 + k·gridStep], tip coordinates (uf, vf) at k0 stepping
//! by (duStep, dvStep). All coordinates of the row must fit in 32 bits.
//! Returns the first column it did not draw. A column outside the tip or
//! without paint gets tint[0] (transparent), which the cleared scratch holds
//! already, so the result is the scalar loop's.
int StampRowAvx2(Argb* out, int gx0, int gridStep, int k0, int k1, std::int32_t uf, std::int32_t vf,
                 std::int32_t duStep, std::int32_t dvStep, std::int32_t lo, std::int32_t hi, const std::uint8_t* alpha,
                 int side, unsigned op, const Argb* tint)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i vdu = _mm256_set1_epi32(duStep), vdv = _mm256_set1_epi32(dvStep);
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(uf), _mm256_mullo_epi32(lane, vdu));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(vf), _mm256_mullo_epi32(lane, vdv));
    const __m256i du8 = _mm256_slli_epi32(vdu, 3), dv8 = _mm256_slli_epi32(vdv, 3);
    const __m256i loM1 = _mm256_set1_epi32(lo - 1), vhi = _mm256_set1_epi32(hi);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), c255 = _mm256_set1_epi32(0xFF);
    const __m256i c256 = _mm256_set1_epi32(256), c32768 = _mm256_set1_epi32(32768), c128 = _mm256_set1_epi32(128);
    const __m256i vside = _mm256_set1_epi32(side), vop = _mm256_set1_epi32(int(op));
    const __m128i sideShift = _mm_cvtsi32_si128(__builtin_ctz(unsigned(side)));
    // Byte 0 of a lane into its low half and byte 1 into its high half; or byte 0 into both.
    const __m256i bothBytes = _mm256_setr_epi32(int(0x80018000u), int(0x80058004u), int(0x80098008u), int(0x800D800Cu),
                                                int(0x80018000u), int(0x80058004u), int(0x80098008u), int(0x800D800Cu));
    const __m256i leftTwice = _mm256_setr_epi32(int(0x80008000u), int(0x80048004u), int(0x80088008u), int(0x800C800Cu),
                                                int(0x80008000u), int(0x80048004u), int(0x80088008u), int(0x800C800Cu));
    const int* alpha32 = reinterpret_cast<const int*>(alpha);
    const int* tint32 = reinterpret_cast<const int*>(tint);
    int k = k0;
    for (; k + 7 <= k1; k += 8, u = _mm256_add_epi32(u, du8), v = _mm256_add_epi32(v, dv8)) {
        __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(u, loM1), _mm256_cmpgt_epi32(v, loM1));
        in = _mm256_and_si256(in, _mm256_and_si256(_mm256_cmpgt_epi32(vhi, u), _mm256_cmpgt_epi32(vhi, v)));
        if (_mm256_testz_si256(in, in))
            continue;  // the whole group lies outside the tip
        const __m256i uc = _mm256_max_epi32(u, zero), vc = _mm256_max_epi32(v, zero);
        const __m256i ix = _mm256_srli_epi32(uc, 16), iy = _mm256_srli_epi32(vc, 16);
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(uc, 8), c255);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(vc, 8), c255);
        // The last column and row of the tip repeat past its edge.
        const __m256i hasX1 = _mm256_cmpgt_epi32(vside, _mm256_add_epi32(ix, one));
        const __m256i hasY1 = _mm256_cmpgt_epi32(vside, _mm256_add_epi32(iy, one));
        // The side is a power of two: a row starts at iy shifted left by its log.
        const __m256i at0 = _mm256_add_epi32(_mm256_sll_epi32(iy, sideShift), ix);
        const __m256i at1 = _mm256_add_epi32(at0, _mm256_and_si256(hasY1, vside));
        // Lanes outside the tip read its first pixel, and draw nothing.
        const __m256i g0 = _mm256_i32gather_epi32(alpha32, _mm256_and_si256(at0, in), 1);
        const __m256i g1 = _mm256_i32gather_epi32(alpha32, _mm256_and_si256(at1, in), 1);
        // Each lane's two neighbours in a row as 16-bit halves (the left one
        // twice at the tip's last column), weighted 256 − fx and fx: one
        // multiply-add gives a row's value.
        const __m256i wfx = _mm256_or_si256(_mm256_sub_epi32(c256, fx), _mm256_slli_epi32(fx, 16));
        const __m256i top = _mm256_madd_epi16(
            _mm256_blendv_epi8(_mm256_shuffle_epi8(g0, leftTwice), _mm256_shuffle_epi8(g0, bothBytes), hasX1), wfx);
        const __m256i bot = _mm256_madd_epi16(
            _mm256_blendv_epi8(_mm256_shuffle_epi8(g1, leftTwice), _mm256_shuffle_epi8(g1, bothBytes), hasX1), wfx);
        const __m256i wy = _mm256_sub_epi32(c256, fy);
        const __m256i a = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, wy), _mm256_mullo_epi32(bot, fy)), c32768), 16);
        // a·op ≤ 255·256 and + 128 stay inside the lane's low 16 bits.
        const __m256i ao = _mm256_and_si256(
            _mm256_srli_epi32(_mm256_add_epi16(_mm256_mullo_epi16(a, vop), c128), 8), in);
        const __m256i px = _mm256_i32gather_epi32(tint32, ao, 4);
        if (gridStep == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + gx0 + k), px);
        } else {
            alignas(32) Argb lanes[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), px);
            for (int j = 0; j < 8; ++j)
                out[gx0 + (k + j) * gridStep] = lanes[j];
        }
    }
    return k;
}
VELUMBRA_AVX2_END
#endif

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! n / d truncated toward zero, exactly: |n| < 2²⁴ converts to float
//! exactly, the division rounds correctly, and a quotient that is not a whole
//! number stays at least 1/d away from one, far more than the rounding.
inline __m256i DivideTruncated(__m256i n, __m256 d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), d));
}

//! The alphas of eight pixels from `at` on.
inline __m256i AlphasAt(const Argb* at)
{
    return _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 24);
}

//! Relief's inner loop, eight columns at a time, for columns xs … xe of row
//! `row` (with the rows above and below it) at |y − centre| = ry. Returns the
//! first column it did not do. Gives the scalar loop's pixels for any pixel
//! values, valid premultiplied or not.
int RelieveRowAvx2(Argb* row, const Argb* up, const Argb* down, int xs, int xe, int centre, int ry, const int* falloff,
                   int strength)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i c40 = _mm256_set1_epi32(40), cm40 = _mm256_set1_epi32(-40);
    const __m256i c50 = _mm256_set1_epi32(50), cm50 = _mm256_set1_epi32(-50);
    const __m256i c5 = _mm256_set1_epi32(5), c255 = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    const __m256i c511 = _mm256_set1_epi32(511), alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i vstrength = _mm256_set1_epi32(strength), vcentre = _mm256_set1_epi32(centre);
    const __m256i vry = _mm256_set1_epi32(ry);
    const __m256 ten = _mm256_set1_ps(10.0f), f255 = _mm256_set1_ps(255.0f);
    int x = xs;
    for (; x + 7 <= xe; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i a = _mm256_srli_epi32(p, 24);
        const __m256i painted = _mm256_cmpgt_epi32(a, c5);
        if (_mm256_testz_si256(painted, painted))
            continue;
        const __m256i hx = _mm256_max_epi32(
            cm40, _mm256_min_epi32(c40, _mm256_sub_epi32(AlphasAt(row + x + 1), AlphasAt(row + x - 1))));
        const __m256i hy
            = _mm256_max_epi32(cm40, _mm256_min_epi32(c40, _mm256_sub_epi32(AlphasAt(down + x), AlphasAt(up + x))));
        const __m256i cx = _mm256_add_epi32(_mm256_set1_epi32(x), lane);
        const __m256i r = _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(cx, vcentre)), vry);
        const __m256i f = _mm256_i32gather_epi32(falloff, r, 4);
        const __m256i wa = DivideTruncated(_mm256_mullo_epi32(a, a), f255);
        __m256i w = DivideTruncated(_mm256_mullo_epi32(_mm256_sub_epi32(hx, hy), vstrength), ten);
        w = DivideTruncated(_mm256_mullo_epi32(w, wa), f255);
        w = DivideTruncated(_mm256_mullo_epi32(w, f), f255);
        w = _mm256_max_epi32(cm50, _mm256_min_epi32(c50, w));
        const __m256i change = _mm256_andnot_si256(_mm256_cmpeq_epi32(w, zero), painted);
        if (_mm256_testz_si256(change, change))
            continue;
        // Darkening: k = 255 − (−w) div 2, each channel (v·k) shr 8.
        const __m256i darken = _mm256_cmpgt_epi32(zero, w);
        const __m256i k = _mm256_sub_epi32(c255, _mm256_srli_epi32(_mm256_abs_epi32(w), 1));
        __m256i out = _mm256_and_si256(p, alphaMask);
        for (int shift = 0; shift <= 16; shift += 8) {
            const __m256i v = _mm256_and_si256(_mm256_srli_epi32(p, shift), c255);
            const __m256i dark = _mm256_srli_epi32(_mm256_mullo_epi32(v, k), 8);
            // Lightening: v + w·(a − v) div 512, toward zero, within 0 … 255.
            const __m256i n = _mm256_mullo_epi32(w, _mm256_sub_epi32(a, v));
            const __m256i q
                = _mm256_srai_epi32(_mm256_add_epi32(n, _mm256_and_si256(_mm256_srai_epi32(n, 31), c511)), 9);
            const __m256i light = _mm256_max_epi32(zero, _mm256_min_epi32(c255, _mm256_add_epi32(v, q)));
            out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_blendv_epi8(light, dark, darken), shift));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_blendv_epi8(p, out, change));
    }
    return x;
}

//! LayStroke's inner loop, eight pixels at a time: columns xs … xe of a row.
//! Returns the first column it did not lay.
int LayRowAvx2(const Argb* stroke, Argb* canvas, int xs, int xe)
{
    const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(int(0xFF000000u));
    int x = xs;
    for (; x + 7 <= xe; x += 8) {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stroke + x));
        if (_mm256_testz_si256(sp, alpha))
            continue;
        const __m256i have = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(canvas + x));
        const __m256i transparent = _mm256_cmpeq_epi32(_mm256_and_si256(sp, alpha), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(canvas + x),
                            _mm256_blendv_epi8(SourceOver8(sp, have), have, transparent));
    }
    return x;
}
VELUMBRA_AVX2_END
#endif

} // namespace

TipAlpha::TipAlpha(const Image& tip)
{
    if (tip.isNull())
        return;
    // Level 0: the tip's alpha on a 256 × 256 grid (smaller tips sit at the
    // top left, the rest stays transparent).
    // Each level keeps kLevelPadding bytes after its pixels, so that a
    // four-byte read at its last pixel stays inside (the AVX2 stamp does that).
    std::vector<std::uint8_t> base(256 * 256 + kLevelPadding, 0);
    const int w = std::min(256, tip.width()), h = std::min(256, tip.height());
    for (int y = 0; y < h; ++y) {
        const Argb* row = tip.constRow(y);
        std::uint8_t* out = base.data() + y * 256;
        for (int x = 0; x < w; ++x)
            out[x] = std::uint8_t(row[x] >> 24);
    }
    levels_.push_back(std::move(base));
    // Each further level averages 2 × 2 pixels of the one before.
    for (int side = 128; side >= 1; side /= 2) {
        const std::vector<std::uint8_t>& prev = levels_.back();
        const int ps = side * 2;
        std::vector<std::uint8_t> next(size_t(side) * size_t(side) + kLevelPadding, 0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const std::uint8_t* p = prev.data() + (2 * y) * ps + 2 * x;
                next[size_t(y * side + x)] = std::uint8_t((p[0] + p[1] + p[ps] + p[ps + 1] + 2) >> 2);
            }
        levels_.push_back(std::move(next));
    }
}

StrokeScratch::StrokeScratch(int side) : side_(side), surface_(side, side)
{
    rows_.resize(size_t(side));
    for (int y = 0; y < side; ++y)
        rows_[size_t(y)] = surface_.row(y);
}

int PaintingBandCount(int fixed)
{
    return fixed > 0 ? fixed : std::max(2, int(std::thread::hardware_concurrency()));
}

void StrokeScratch::clear()
{
    if (dirtyX1_ < dirtyX0_ || dirtyY1_ < dirtyY0_)
        return;
    const size_t bytes = size_t(dirtyX1_ - dirtyX0_ + 1) * sizeof(Argb);
    for (int y = dirtyY0_; y <= dirtyY1_; y += dirtyRowStep_)
        std::memset(rows_[size_t(y)] + dirtyX0_, 0, bytes);
    dirtyX0_ = dirtyY0_ = 0;
    dirtyX1_ = dirtyY1_ = -1;
    dirtyRowStep_ = 1;
}

StampRows::StampRows(StrokeScratch& scratch, const TipAlpha& tip, Argb colour, double opacity, double angle,
                     double size, int gridStep, int gridOrigin)
    : gridStep_(std::max(1, gridStep))
{
    if (tip.isNull() || !(size > 0.0) || !(opacity > 0.0))
        return;

    // Derived values: mip level nearest to the scale, tip pixels per scratch
    // pixel, the rotated square's bounding box.
    const int S = scratch.side_;
    C_ = double(S / 2);
    half_ = size / 2.0;
    int level = 0;
    if (size < 256.0)
        level = std::clamp(int(std::lround(std::log2(256.0 / size))), 0, tip.levelCount() - 1);
    side_ = tip.levelSide(level);
    alpha_ = tip.level(level);
    toTip_ = side_ / size;
    cs_ = std::cos(angle);
    sn_ = std::sin(angle);
    const double ext = half_ * (std::fabs(cs_) + std::fabs(sn_)) + 1.0;
    x0_ = std::max(0, int(std::floor(C_ - ext)));
    x1_ = std::min(S - 1, int(std::ceil(C_ + ext)));
    y0_ = std::max(0, int(std::floor(C_ - ext)));
    y1_ = std::min(S - 1, int(std::ceil(C_ + ext)));
    if (x1_ < x0_ || y1_ < y0_)
        return;
    empty_ = false;

    op_ = unsigned(std::lround(std::clamp(opacity, 0.0, 1.0) * 256.0));  // 0 … 256
    if (!scratch.tintValid_ || scratch.tintColour_ != colour) {
        const unsigned cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF, ca = colour >> 24;
        for (unsigned a = 0; a < 256; ++a)
            scratch.tint_[a] = (Argb(Div255Round(ca * a)) << 24) | (Argb(Div255Round(cr * a)) << 16)
                               | (Argb(Div255Round(cg * a)) << 8) | Argb(Div255Round(cb * a));
        scratch.tintColour_ = colour;
        scratch.tintValid_ = true;
    }
    tint_ = scratch.tint_.data();

    // Tip coordinates in 16.16 fixed point; the tip square spans [−0.5, side − 0.5).
    lo_ = -32768;
    hi_ = std::int64_t(side_) * 65536 - 32768;
    // Inverse rotation: scratch offset d → tip-local (lx, ly) = (d.x·cos + d.y·sin, −d.x·sin + d.y·cos).
    du_ = cs_ * toTip_;
    dv_ = -sn_ * toTip_;
    // Per pixel step in fixed point; a pixel's coordinates are the row's value
    // at x = 0 plus x steps, so a grid stamp computes exactly the full stamp's values.
    duF_ = std::llround(du_ * kOne);
    dvF_ = std::llround(dv_ * kOne);
    auto firstOnGrid = [&](int v) { return v + ((gridOrigin - v) % gridStep_ + gridStep_) % gridStep_; };
    gx0_ = firstOnGrid(x0_);
    gy0_ = firstOnGrid(y0_);
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    // The AVX2 rows work in 32-bit coordinates: a stamp whose coordinates all
    // stay well inside them (any of the program's) may use them.
    avx2_ = detail::UseAvx2() && S < 4096 && size < 16384.0 && std::fabs(du_) * S < 16384.0
            && std::fabs(dv_) * S < 16384.0;
#endif
}

bool StampRows::drawRow(int y, Argb* out, int outStep, int& k0, int& k1) const
{
    const int gridStep = gridStep_, side = side_;
    const double C = C_, cs = cs_, sn = sn_, half = half_, toTip = toTip_;
    const double dy = y + 0.5 - C;
    const double dx0 = gx0_ + 0.5 - C;
    const double u0 = (dx0 * cs + dy * sn + half) * toTip - 0.5;
    const double v0 = (-dx0 * sn + dy * cs + half) * toTip - 0.5;
    // Columns (in grid steps from gx0) where both coordinates lie inside the tip.
    double kLo = 0.0, kHi = double(x1_ - gx0_) / gridStep;
    auto narrow = [&](double start, double step) {
        if (step == 0.0) {
            if (start < -0.5 || start >= side - 0.5)
                kHi = -1.0;
            return;
        }
        double a = (-0.5 - start) / (step * gridStep), b = (side - 0.5 - start) / (step * gridStep);
        if (a > b)
            std::swap(a, b);
        kLo = std::max(kLo, a);
        kHi = std::min(kHi, b);
    };
    narrow(u0, du_);
    narrow(v0, dv_);
    if (kHi < kLo)
        return false;
    k0 = std::max(0, int(std::floor(kLo)) - 1);
    k1 = std::min((x1_ - gx0_) / gridStep, int(std::ceil(kHi)) + 1);
    const double rowU = ((0.5 - C) * cs + dy * sn + half) * toTip - 0.5;
    const double rowV = (-(0.5 - C) * sn + dy * cs + half) * toTip - 0.5;
    const std::int64_t xFirst = gx0_ + std::int64_t(k0) * gridStep;
    std::int64_t uf = std::llround(rowU * kOne) + xFirst * duF_;
    std::int64_t vf = std::llround(rowV * kOne) + xFirst * dvF_;
    const std::int64_t duStep = duF_ * gridStep, dvStep = dvF_ * gridStep;
    const std::int64_t lo = lo_, hi = hi_;
    const std::uint8_t* alpha = alpha_;
    const unsigned op = op_;
    const Argb* tint = tint_;
    int k = k0;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (avx2_ && k1 - k0 >= 7 && std::llabs(uf) < (std::int64_t(1) << 29) && std::llabs(vf) < (std::int64_t(1) << 29)) {
        k = StampRowAvx2(out, 0, outStep, k0, k1, std::int32_t(uf), std::int32_t(vf), std::int32_t(duStep),
                         std::int32_t(dvStep), std::int32_t(lo), std::int32_t(hi), alpha, side, op, tint);
        uf += (k - k0) * duStep;
        vf += (k - k0) * dvStep;
    }
#endif
    for (; k <= k1; ++k, uf += duStep, vf += dvStep) {
        if (uf < lo || vf < lo || uf >= hi || vf >= hi)
            continue;
        // Bilinear with clamped edges, weights in 1/256.
        const int uc = uf < 0 ? 0 : int(uf), vc = vf < 0 ? 0 : int(vf);
        const int ix = uc >> 16, iy = vc >> 16;
        const unsigned fx = unsigned(uc >> 8) & 0xFF, fy = unsigned(vc >> 8) & 0xFF;
        const int ix1 = ix + 1 < side ? ix + 1 : ix, iy1 = iy + 1 < side ? iy + 1 : iy;
        const std::uint8_t* r0 = alpha + iy * side;
        const std::uint8_t* r1 = alpha + iy1 * side;
        const unsigned top = r0[ix] * (256 - fx) + r0[ix1] * fx;
        const unsigned bot = r1[ix] * (256 - fx) + r1[ix1] * fx;
        if ((top | bot) == 0)
            continue;
        const unsigned a = (top * (256 - fy) + bot * fy + 32768) >> 16;  // tip alpha, 0 … 255
        const unsigned ao = (a * op + 128) >> 8;                          // × opacity
        if (ao != 0)
            out[k * outStep] = tint[ao];
    }
    return true;
}

void StampTip(StrokeScratch& scratch, const TipAlpha& tip, Argb colour, double opacity, double angle,
              double size, int gridStep, int gridOrigin)
{
    scratch.clear();
    const StampRows stamp(scratch, tip, colour, opacity, angle, size, gridStep, gridOrigin);
    if (stamp.isEmpty())
        return;
    scratch.dirtyX0_ = stamp.x0();
    scratch.dirtyX1_ = stamp.x1();
    scratch.dirtyY1_ = stamp.y1();
    // Only the grid's rows get paint: the next clear needs to visit only them
    // (Relief, the only other writer, changes painted pixels only).
    scratch.dirtyY0_ = stamp.firstRow();
    scratch.dirtyRowStep_ = stamp.gridStep();
    for (int y = stamp.firstRow(); y <= stamp.y1(); y += stamp.gridStep()) {
        int k0, k1;
        stamp.drawRow(y, scratch.rows_[size_t(y)] + stamp.firstColumn(), stamp.gridStep(), k0, k1);
    }
}

// --- Relief and laying ---------------------------------------------------------

void Relief(Argb* const* rows, int centre, int strokeSize, int a0, int a1, int strength)
{
    const int d = std::max(1, strokeSize / 2 + strokeSize / 4);
    // The falloff by distance r < d from the centre, (f·f) div 255 with
    // f = 255 − r·255 div d, once per distance rather than per pixel.
    thread_local std::vector<int> falloff;
    falloff.resize(size_t(d));
    for (int r = 0; r < d; ++r) {
        const int f = 255 - r * 255 / d;
        falloff[size_t(r)] = f * f / 255;
    }
    for (int y = a0; y <= a1; ++y) {
        const int ry = std::abs(y - centre);
        if (ry >= d)
            continue;
        // Only columns with |x − C| + |y − C| < d can change.
        const int reach = d - ry - 1;
        const int xs = std::max(a0, centre - reach), xe = std::min(a1, centre + reach);
        Argb* row = rows[y];
        const Argb* up = rows[y - 1];
        const Argb* down = rows[y + 1];
        int x = xs;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
        // A pixel's new value depends only on alphas, which the row keeps:
        // eight at a time give the same pixels as one by one.
        if (detail::UseAvx2())
            x = RelieveRowAvx2(row, up, down, xs, xe, centre, ry, falloff.data(), strength);
#endif
        for (; x <= xe; ++x) {
            const Argb p = row[x];
            const int a = int(p >> 24);
            if (a <= 5)
                continue;
            const int hx = std::clamp(int(row[x + 1] >> 24) - int(row[x - 1] >> 24), -40, 40);
            const int hy = std::clamp(int(down[x] >> 24) - int(up[x] >> 24), -40, 40);
            const int r = std::abs(x - centre) + ry;
            const int wa = a * a / 255;
            int w = (hx - hy) * strength / 10;
            w = w * wa / 255;
            w = w * falloff[size_t(r)] / 255;
            w = std::clamp(w, -50, 50);
            if (w == 0)
                continue;
            int R = int((p >> 16) & 0xFF), G = int((p >> 8) & 0xFF), B = int(p & 0xFF);
            if (w < 0) {
                const int k = 255 - (-w) / 2;
                R = (R * k) >> 8;
                G = (G * k) >> 8;
                B = (B * k) >> 8;
            } else {
                R = std::clamp(R + w * (a - R) / 512, 0, 255);
                G = std::clamp(G + w * (a - G) / 512, 0, 255);
                B = std::clamp(B + w * (a - B) / 512, 0, 255);
            }
            row[x] = (p & 0xFF000000u) | (Argb(R) << 16) | (Argb(G) << 8) | Argb(B);
        }
    }
}

void LayStroke(Argb* const* scratchRows, int centre, int a0, int a1, Argb* const* canvasRows,
               int canvasW, int canvasH, int px, int py)
{
    LayStroke(scratchRows, centre, a0, a0, a1, a1, canvasRows, canvasW, canvasH, px, py);
}

void LayStroke(Argb* const* scratchRows, int centre, int x0, int y0, int x1, int y1, Argb* const* canvasRows,
               int canvasW, int canvasH, int px, int py)
{
    // Scratch (sx, sy) lands on canvas (px − C + sx, py − C + sy).
    const int ox = px - centre, oy = py - centre;
    const int ys = std::max(y0, -oy), ye = std::min(y1, canvasH - 1 - oy);
    const int xs = std::max(x0, -ox), xe = std::min(x1, canvasW - 1 - ox);
    for (int sy = ys; sy <= ye; ++sy) {
        const Argb* s = scratchRows[sy];
        Argb* c = canvasRows[sy + oy] + ox;
        int sx = xs;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
        if (detail::UseAvx2())
            sx = LayRowAvx2(s, c, xs, xe);
#endif
        for (; sx <= xe; ++sx) {
            const Argb sp = s[sx];
            if ((sp >> 24) != 0)
                c[sx] = SourceOver(sp, c[sx]);
        }
    }
}

QString NoUsableCustomTipsMessage()
{
    return QStringLiteral("None of the custom brushes has paint at the middle of its picture, where brush tips "
                          "are sampled; the effect painted with its built-in brushes instead.");
}

PixelBuffer ScaleLinearNearestMip(const Image& source, int gw, int gh)
{
    int w = source.width(), h = source.height();
    PixelBuffer level = source.readAll();
    const double reduction = std::max(double(w) / gw, double(h) / gh);
    const int levels = reduction > 1.0 ? int(std::lround(std::log2(reduction))) : 0;
    for (int l = 0; l < levels && (w > 1 || h > 1); ++l) {
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        PixelBuffer next(size_t(nw) * size_t(nh));
        for (int y = 0; y < nh; ++y) {
            const Argb* r0 = level.data() + size_t(std::min(2 * y, h - 1)) * size_t(w);
            const Argb* r1 = level.data() + size_t(std::min(2 * y + 1, h - 1)) * size_t(w);
            for (int x = 0; x < nw; ++x) {
                const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                Argb out = 0;
                for (int sh = 0; sh < 32; sh += 8) {
                    const unsigned sum = ((r0[x0] >> sh) & 0xFF) + ((r0[x1] >> sh) & 0xFF) + ((r1[x0] >> sh) & 0xFF)
                                         + ((r1[x1] >> sh) & 0xFF);
                    out |= Argb((sum + 2) >> 2) << sh;
                }
                next[size_t(y) * size_t(nw) + size_t(x)] = out;
            }
        }
        level.swap(next);
        w = nw;
        h = nh;
    }
    PixelBuffer out(size_t(gw) * size_t(gh));
    const double sx = double(w) / gw, sy = double(h) / gh;
    for (int y = 0; y < gh; ++y) {
        const double v = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(h - 1));
        const int y0 = int(v), y1 = std::min(y0 + 1, h - 1);
        const double fy = v - y0;
        for (int x = 0; x < gw; ++x) {
            const double u = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(w - 1));
            const int x0 = int(u), x1 = std::min(x0 + 1, w - 1);
            const double fx = u - x0;
            const Argb p00 = level[size_t(y0) * w + x0], p01 = level[size_t(y0) * w + x1];
            const Argb p10 = level[size_t(y1) * w + x0], p11 = level[size_t(y1) * w + x1];
            Argb px = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                const double top = ((p00 >> sh) & 0xFF) * (1 - fx) + ((p01 >> sh) & 0xFF) * fx;
                const double bot = ((p10 >> sh) & 0xFF) * (1 - fx) + ((p11 >> sh) & 0xFF) * fx;
                px |= Argb(std::lround(top * (1 - fy) + bot * fy)) << sh;
            }
            out[size_t(y) * gw + x] = px;
        }
    }
    return out;
}

} // namespace velumbra

// Effect 305, Stochastic Painting: many single strokes dropped at random
// places, large first and small later, each in the photograph's colour at its
// centre and turned along the local edge. A stroke is laid only when it brings
// the canvas closer to the photograph; when the first tip and angle do not, a
// few others are tried. The tips are the 38 strokes of the template sheet,
// turned into white shapes whose alpha carries the paint.

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/gradient.h"
#include "engine/random.h"
#include "engine/raster.h"
#include "engine/runner.h"
#include "effects/painting/stroke_simd.h"
#include "engine/simd.h"

namespace velumbra {

namespace {

constexpr int TipCount = 38;
constexpr int TipSide = 250;
constexpr double TwoPi = 2 * std::numbers::pi;

//! A stroke of the template sheet as a white shape: its alpha at 250 × 250
//! for scoring, the same shape at 256 × 256 for stamping, its orientation.
struct StochasticTip {
    std::vector<std::uint8_t> alpha;  // TipSide × TipSide, and 4 bytes more for four-byte reads at its end
    TipAlpha stamp;
    float orientation = 0.0f;
};

inline int Diff3(Argb p, Argb q)
{
    const int dr = int((p >> 16) & 0xFF) - int((q >> 16) & 0xFF);
    const int dg = int((p >> 8) & 0xFF) - int((q >> 8) & 0xFF);
    const int db = int(p & 0xFF) - int(q & 0xFF);
    return (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
}

//! Canvas of a full run, or of a preview that keeps the background.
void PrepareStochasticCanvas(Surface& Dest, bool HasTransparency, const EffectInput& input)
{
    if (input.eraseBackground) {
        const Image& loaded = input.source;
        if (HasTransparency && !loaded.isNull()) {
            Surface paper(loaded.width(), loaded.height());
            bool ok = true;
            for (int y = 0; y < loaded.height() && ok; ++y) {
                const Argb* in = loaded.constRow(y);
                if (!in) {
                    ok = false;
                    break;
                }
                Argb* out = paper.row(y);
                for (int x = 0; x < loaded.width(); ++x)
                    out[x] = (in[x] >> 24) != 0 ? 0xFFFFFFFFu : 0u;
            }
            if (ok) {
                Dest.clear(0);
                Dest.drawImage(paper.snapshot(), 0, 0);
            } else {
                Dest.clear(0xFFFFFFFFu);
            }
        } else {
            Dest.clear(0xFFFFFFFFu);
        }
    } else {
        input.drawPaintOver(Dest);
    }
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! x div 255, exactly for 0 ≤ x ≤ 65025, in 32-bit lanes.
inline __m256i Divide255(__m256i x)
{
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1)), _mm256_srli_epi32(x, 8)), 8);
}

//! StrokeGain's inner loop, eight samples at a time, for the samples of one
//! row at px, px + step, … up to xe (dx = px − x). Adds their gain to `gain`
//! and returns the first sample it did not score. The tip coordinates are
//! worked out as the plain loop does, in doubles rounded to even.
int StrokeGainRowAvx2(const std::uint8_t* alpha, const Argb* srow, const Argb* crow, int px, int xe, int step, int x,
                      double uxs, double u0, double vxs, double v0, Argb c, int omega, bool hasTransparency,
                      qint64& gain)
{
    const __m256i zero = _mm256_setzero_si256(), side = _mm256_set1_epi32(TipSide), ten = _mm256_set1_epi32(10);
    const __m256i nine = _mm256_set1_epi32(9), c255 = _mm256_set1_epi32(255), vomega = _mm256_set1_epi32(omega);
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i offsets = StepOffsets(step);
    const __m256d vuxs = _mm256_set1_pd(uxs), vu0 = _mm256_set1_pd(u0), vvxs = _mm256_set1_pd(vxs),
                  vv0 = _mm256_set1_pd(v0);
    const __m256d stepLanes = _mm256_setr_pd(0.0, step, 2.0 * step, 3.0 * step), eight = _mm256_set1_pd(8.0 * step);
    __m256d dxLo = _mm256_add_pd(_mm256_set1_pd(double(px - x)), stepLanes);
    __m256d dxHi = _mm256_add_pd(dxLo, _mm256_set1_pd(4.0 * step));
    const int* alpha32 = reinterpret_cast<const int*>(alpha);
    // The colour's channels, each in the low half of a lane.
    const __m256i cb = _mm256_set1_epi32(int(c & 0xFF)), cg = _mm256_set1_epi32(int((c >> 8) & 0xFF)),
                  cr = _mm256_set1_epi32(int((c >> 16) & 0xFF));
    __m256i sum = zero;
    for (; px + 7 * step <= xe; px += 8 * step, dxLo = _mm256_add_pd(dxLo, eight), dxHi = _mm256_add_pd(dxHi, eight)) {
        const __m256i tu = _mm256_set_m128i(_mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(dxHi, vuxs), vu0)),
                                            _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(dxLo, vuxs), vu0)));
        const __m256i tv = _mm256_set_m128i(_mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(dxHi, vvxs), vv0)),
                                            _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(dxLo, vvxs), vv0)));
        // Inside the tip: both coordinates at least 0 (neither sign bit set) and below its side.
        const __m256i in = _mm256_andnot_si256(
            _mm256_cmpgt_epi32(zero, _mm256_or_si256(tu, tv)),
            _mm256_and_si256(_mm256_cmpgt_epi32(side, tu), _mm256_cmpgt_epi32(side, tv)));
        if (_mm256_testz_si256(in, in))
            continue;
        const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(tv, side), tu), in);
        const __m256i a = _mm256_and_si256(_mm256_i32gather_epi32(alpha32, at, 1), c255);
        __m256i valid = _mm256_and_si256(in, _mm256_cmpgt_epi32(a, ten));
        if (_mm256_testz_si256(valid, valid))
            continue;
        const __m256i sp = LoadEvery(srow + px, step, offsets), have = LoadEvery(crow + px, step, offsets);
        if (hasTransparency)
            valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(_mm256_srli_epi32(sp, 24), nine));
        // K = a·ω div 255; each channel (colour·K + canvas·(255 − K)) div 255,
        // which is the colour at K = 255 and the canvas at K = 0.
        const __m256i K = Divide255(_mm256_mullo_epi16(a, vomega));
        const __m256i weights = _mm256_or_si256(K, _mm256_slli_epi32(_mm256_sub_epi32(c255, K), 16));
        auto mix = [&](__m256i colour, int shift) {
            const __m256i h = _mm256_and_si256(_mm256_srli_epi32(have, shift), c255);
            return _mm256_slli_epi32(Divide255(_mm256_madd_epi16(_mm256_or_si256(colour, _mm256_slli_epi32(h, 16)),
                                                                  weights)),
                                     shift);
        };
        const __m256i laid = _mm256_or_si256(_mm256_or_si256(mix(cb, 0), mix(cg, 8)), mix(cr, 16));
        // Diff3 of the valid samples, summed: byte differences without alpha, eight bytes at a time.
        const __m256i keep = _mm256_and_si256(valid, rgb);
        auto diff = [&](__m256i p, __m256i q) {
            return _mm256_sad_epu8(
                _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(p, q), _mm256_subs_epu8(q, p)), keep), zero);
        };
        sum = _mm256_add_epi64(sum, _mm256_sub_epi64(diff(sp, have), diff(sp, laid)));
    }
    alignas(32) std::int64_t parts[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(parts), sum);
    gain += parts[0] + parts[1] + parts[2] + parts[3];
    return px;
}
VELUMBRA_AVX2_END
#endif

//! Gain of laying colour c through tip `tip` turned by phi, centred at (x, y):
//! colour distance to the source before minus after, on every step-th row and
//! column of the footprint, with the tip read at the nearest pixel.
qint64 StrokeGain(const StochasticTip& tip, double phi, int x, int y, int xs, int xe, int ys, int ye, int step, double lambda,
                  Argb c, int omega, bool HasTransparency, const std::vector<const Argb*>& src,
                  const std::vector<Argb*>& canvas)
{
    const double cs = std::cos(phi), sn = std::sin(phi);
    // Tip coordinates of a pixel offset (dx, dy): the offset turned by −φ.
    const double uxs = cs * lambda, uys = sn * lambda;    // tu per unit dx, dy
    const double vxs = -sn * lambda, vys = cs * lambda;   // tv per unit dx, dy
    const int cr = int((c >> 16) & 0xFF), cg = int((c >> 8) & 0xFF), cb = int(c & 0xFF);
    const Argb full = c | 0xFF000000u;
    const std::uint8_t* alpha = tip.alpha.data();
    const int x0 = ((xs + step - 1) / step) * step;
    qint64 g = 0;
    for (int py = ((ys + step - 1) / step) * step; py <= ye; py += step) {
        const int dy = py - y;
        const Argb* srow = src[size_t(py)];
        const Argb* crow = canvas[size_t(py)];
        const double u0 = dy * uys + 125.0, v0 = dy * vys + 125.0;
        int rowGain = 0;
        int px = x0;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
        if (detail::UseAvx2())
            px = StrokeGainRowAvx2(alpha, srow, crow, px, xe, step, x, uxs, u0, vxs, v0, c, omega, HasTransparency, g);
#endif
        for (; px <= xe; px += step) {
            const int dx = px - x;
            const int tu = RoundEven(dx * uxs + u0);
            const int tv = RoundEven(dx * vxs + v0);
            if (unsigned(tu) >= unsigned(TipSide) || unsigned(tv) >= unsigned(TipSide))
                continue;
            const int a = alpha[tv * TipSide + tu];
            if (a <= 10)
                continue;
            const Argb s = srow[px];
            if (HasTransparency && (s >> 24) <= 9)
                continue;
            const Argb have = crow[px];
            const int K = a * omega / 255;
            Argb n;
            if (K >= 255) {
                n = full;
            } else if (K > 0) {
                const int k1 = 255 - K;
                const int r = (cr * K + int((have >> 16) & 0xFF) * k1) / 255;
                const int gg = (cg * K + int((have >> 8) & 0xFF) * k1) / 255;
                const int b = (cb * K + int(have & 0xFF) * k1) / 255;
                n = 0xFF000000u | (Argb(r) << 16) | (Argb(gg) << 8) | Argb(b);
            } else {
                n = have;
            }
            rowGain += Diff3(s, have) - Diff3(s, n);
        }
        g += rowGain;
    }
    return g;
}

} // namespace

void StochasticPainting(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    if (Source.isNull() || Dest.isNull())
        return;
    CheckCancellation();

    // Derived values.
    const int a = std::clamp(2 * P1, 5, 250), b = std::clamp(2 * P2, 10, 250);
    const int smin = std::min(a, b), smax = std::max(a, b);
    const int Q = std::clamp(P4, 1, 100);
    const int omega = std::clamp(Round(2.55 * P5), 20, 255);
    const int W = Source.width(), H = Source.height();
    double U = P3 / 100.0 * 150 + 5;
    if (Q > 80)
        U *= 0.75;
    const int N = Round(double((qint64(W) * H) / 400) * U);
    int sigma = std::max(1, 10 - Q / 10);
    if (P3 > 60)
        sigma = std::max(sigma, 2);
    if (P3 > 85)
        sigma = std::max(sigma, 3);
    int T = Q / 10 + 1;
    if (P3 > 50)
        T = std::min(T, 5);
    if (P3 > 80)
        T = std::min(T, 2);

    const Image source = Source.makeRasterCopy();
    if (source.isNull())
        return;
    const std::vector<const Argb*> src = ImageRows(source);
    bool HasTransparency = false;
    for (int y = 0; y < H && !HasTransparency; ++y)
        for (int x = 0; x < W; ++x)
            if ((src[size_t(y)][x] >> 24) != 255) {
                HasTransparency = true;
                break;
            }

    // Canvas.
    // A preview keeps the background as the full run does: its region of the shown picture.
    if (Preview && input.eraseBackground)
        Dest.clear(0xFFFFFFFFu);
    else
        PrepareStochasticCanvas(Dest, HasTransparency, input);
    const std::vector<Argb*> canvas = SurfaceRows(Dest);

    // Gradient map on the red channel of a copy at most 256 wide.
    CheckCancellation();
    const int GW = std::min(W, 256), GH = std::max(1, Round(double(H) * GW / W));
    std::vector<GradientInfo> grad;
    {
        // From a reduction of 2 on, the map is taken from the mipmap level
        // nearest to it: bilinear samples alone would skip most of the
        // picture's pixels, and the strokes would follow aliased directions.
        PixelBuffer small;
        if (W >= 2 * GW) {
            small = ScaleLinearNearestMip(source, GW, GH);
        } else {
            Surface direct(GW, GH);
            DrawImageRect(direct, source, QRectF(source.rect()), QRectF(0, 0, GW, GH), Sampling::Linear);
            small = direct.snapshot().readAll();
        }
        auto r = [&](int x, int y) { return int((small[size_t(y) * size_t(GW) + size_t(x)] >> 16) & 0xFF); };
        grad = GradientMap(GW, GH, r, TwoPi / 4);  // strokes run along the edges
    }

    // Tips from the template sheet.
    CheckCancellation();
    Image BrushSheet;
    BrushSheet = TemplateMatchingBrushes();
    if (BrushSheet.isNull() || BrushSheet.width() < 5 * TipSide || BrushSheet.height() < 8 * TipSide)
        return;
    std::vector<StochasticTip> tips(TipCount);
    {
        // White shape, alpha = the paint's darkness.
        const ColorMatrix whiteShape = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.299f, -0.587f, -0.114f, 0, 1};
        for (int i = 0; i < TipCount; ++i) {
            Surface cell(TipSide, TipSide);
            const QRectF from((i % 5) * TipSide, (i / 5) * TipSide, TipSide, TipSide);
            DrawImageRect(cell, BrushSheet, from, QRectF(0, 0, TipSide, TipSide), Sampling::Mitchell);
            ApplyColorMatrixInPlace(cell, whiteShape);
            const Image tip = cell.snapshot();
            StochasticTip& t = tips[size_t(i)];
            t.orientation = BrushTipAngle(tip);
            t.alpha.assign(size_t(TipSide) * TipSide + 4, 0);
            for (int y = 0; y < TipSide; ++y)
                for (int x = 0; x < TipSide; ++x)
                    t.alpha[size_t(y) * TipSide + x] = std::uint8_t(tip.constRow(y)[x] >> 24);
            Surface big(256, 256);
            DrawImageRect(big, tip, QRectF(0, 0, TipSide, TipSide), QRectF(0, 0, 256, 256), Sampling::Linear);
            t.stamp = TipAlpha(big.snapshot());
        }
    }
    BrushSheet = Image();

    // Scratch large enough for the largest stroke at any turn.
    const int S = 2 * (Ceil(smax * 0.7072) + 4);
    StrokeScratch scratch(S);
    const int C = scratch.centre();
    const double opacity = omega / 255.0;

    const int kappa = std::max(N / 100, 100);
    std::uint32_t last = TickCount();
    for (int i = 0; i < N; ++i) {
        if (i % 500 == 0)
            CheckCancellation();
        const float t = 1.0f - float(i) / float(N);
        const float s = float(smin) + float(smax - smin) * t * t * t;

        const int x = Random(W), y = Random(H);
        const Argb c = src[size_t(y)][x];
        if (HasTransparency && (c >> 24) <= 9)
            continue;
        const GradientInfo& cell =
            grad[size_t(std::clamp(y * GH / H, 0, GH - 1)) * GW + size_t(std::clamp(x * GW / W, 0, GW - 1))];
        const double theta = cell.Magnitude < 16 ? RandomReal() * TwoPi : double(cell.Angle);

        int k = Random(TipCount);
        double phi = theta - tips[size_t(k)].orientation + (RandomReal() - 0.5) * 0.2;

        const int B = Ceil(s * 0.5 * 1.414);
        const int ys = std::max(y - B, 0), ye = std::min(y + B, H - 1);
        const int xs = std::max(x - B, 0), xe = std::min(x + B, W - 1);
        const double lambda = TipSide / double(s);
        const int step = s > 20 ? sigma : 1;

        qint64 gain = 0;
        for (int tr = 1; tr <= T; ++tr) {
            if (tr > 1) {
                k = Random(TipCount);
                phi = theta - tips[size_t(k)].orientation + (RandomReal() - 0.5) * 0.3;
            }
            gain = StrokeGain(tips[size_t(k)], phi, x, y, xs, xe, ys, ye, step, lambda, c, omega, HasTransparency,
                              src, canvas);
            if (gain > 0)
                break;
        }
        if (gain > 0) {
            StampTip(scratch, tips[size_t(k)].stamp, c, opacity, phi, s);
            LayStroke(scratch.rows(), C, std::max(0, C - B - 2), std::min(S - 1, C + B + 2), canvas.data(), W, H, x,
                      y);
        }

        if (i % kappa == 0) {
            const std::uint32_t now = TickCount();
            if (!Preview) {
                if (now - last > 200) {
                    last = now;
                    PublishIntermediate(Dest, Round(double(i) / N * 100));
                }
            } else if (now - last > 100) {
                last = now;
                SafeUpdatePreview(&Dest);
            }
        }
    }

    if (Preview)
        SafeUpdatePreview(&Dest);
}

} // namespace velumbra

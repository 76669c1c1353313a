// Effect 301, Oil Pastel (random strokes, best of N): randomly turned pastel-tip stamps in 1001 steps from
// large to small, more of them per step on pictures over a megapixel. Each step looks for places where the canvas still differs
// most from the photograph, tries a few tips and angles there, and lays the
// candidate that brings the canvas closest to the photograph when it improves
// it enough. Large strokes get an embossed relief.
//
// Each step is shared out over horizontal bands of rows, each band with its
// own scratch surface and its own random sequence, and with the step's
// attempts in proportion to its rows. A band looks for places among its own
// rows; the stroke at a place (the area it is scored on and laid over) may
// reach into the bands next to it. The bands are at least as tall as a
// stroke's area, so the even bands can be worked in parallel (each stroke
// reaches at most into the odd band beside it, never as far as the next even
// band's strokes), then the odd bands. So no two workers ever touch the same
// pixels, and a run is repeatable for a given seed and band count.

#include "effects/painting/oil_pastel.h"

#include <QTime>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/host_message.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/runner.h"
#include "effects/painting/stroke_simd.h"
#include "engine/simd.h"

namespace velumbra {

namespace {

std::atomic<int> BandCountOverride{0};

//! The area, in pixels, that the steps cover completely at their base count.
constexpr double kCoveredArea = 1000000.0;

//! Fewest rows a band gets: thinner ones are not worth a task.
constexpr int kMinBandRows = 64;

//! Bands per worker thread: half of them are worked at a time, and a worker
//! that is done with its bands takes over another's.
constexpr int kBandsPerWorker = 4;

//! A distance map entry's mark for a pixel that cannot be a place: its
//! source alpha is 9 or less. The other bits hold the distance (0 … 1275).
constexpr std::uint16_t kNoPlace = 0x8000;
constexpr std::uint16_t kDistanceBits = 0x07FF;

//! The distance map's entry for a pixel of the source and of the canvas.
inline std::uint16_t DistanceEntry(Argb want, Argb have)
{
    return std::uint16_t(ColourDistance(want, have) | ((want >> 24) <= 9 ? kNoPlace : 0));
}

//! What every band worker reads (the canvas rows it writes are those its own
//! strokes reach).
struct PastelShared {
    std::vector<const Argb*> src;
    std::vector<Argb*> canvas;
    //! DistanceEntry(source, canvas) at every pixel, row after row, kept up
    //! to date as strokes are laid: the place search reads one small value
    //! per sample instead of two pixels far apart in memory.
    std::uint16_t* distance = nullptr;
    int W = 0, H = 0;
    std::vector<TipAlpha> tips;
    int tipCount = 0;
    double opacity = 1.0;
    bool DoClear = false;
    int S = 0, C = 0;
    bool Preview = false;
    double rho = 1.0;
};

//! The values one step paints with.
struct PastelStep {
    int s = 0, e = 0, a0 = 0, a1 = 0, step = 1;
    int N = 1, extra = 0, penalty = 0, clusters = 1, delta = 1;
    qint64 earlyAccept = 0, layThreshold = 0;
    bool favourPaper = false;  // blank paper draws the first strokes
};

//! One band's share of a step.
struct PastelBand {
    BandRandom rng;
    int rowStart = 0, rowEnd = 0;  // canvas rows [rowStart, rowEnd)
    int rounds = 0;                // its share of the step's rounds
};

//! Where a band worker stamps its strokes. Only half of the bands are worked
//! at a time, so there is one for each band of a half; what it holds between
//! strokes never changes what is painted.
struct PastelWorkspace {
    explicit PastelWorkspace(int side) : scratch(side), strokeRow(size_t(side) + 8, 0) {}
    StrokeScratch scratch;
    std::vector<Argb> strokeRow;  // one row of a candidate stroke while it is scored; zeros between rows
};

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! ScoreStroke's inner loop, eight samples at a time: stroke pixels ks … ke
//! of a row, pixel k lying on want[k·step] and have[k·step]. Adds their gain
//! to `gain` and returns the first pixel it did not score.
int ScoreRowAvx2(const Argb* stroke, const Argb* want, const Argb* have, int ks, int ke, int step, bool doClear,
                 int penalty, qint64& gain)
{
    const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i offsets = StepOffsets(step);
    const __m256i vpenalty = _mm256_set1_epi32(-penalty);
    __m256i sum = zero;
    int k = ks;
    for (; k + 7 <= ke; k += 8) {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stroke + k));
        if (_mm256_testz_si256(sp, alpha))
            continue;
        const __m256i transparent = _mm256_cmpeq_epi32(_mm256_and_si256(sp, alpha), zero);
        const __m256i w = LoadEvery(want + size_t(k) * size_t(step), step, offsets);
        const __m256i h = LoadEvery(have + size_t(k) * size_t(step), step, offsets);
        const __m256i before = ColourDistance8(w, h);
        __m256i change = _mm256_sub_epi32(before, ColourDistance8(w, SourceOver8(sp, h)));
        if (!doClear)
            change = _mm256_blendv_epi8(change, vpenalty, _mm256_cmpeq_epi32(before, zero));
        sum = _mm256_add_epi32(sum, _mm256_andnot_si256(transparent, change));
    }
    alignas(32) std::int32_t parts[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(parts), sum);
    for (std::int32_t v : parts)
        gain += v;
    return k;
}

//! LayTracked's inner loop, eight pixels at a time, for columns xs … xe of a
//! row. Returns the first column it did not lay. Pixels the stroke leaves
//! alone are written back as they were, and their entries with them.
int LayRowAvx2(const Argb* scratch, Argb* canvas, const Argb* want, std::uint16_t* distance, int xs, int xe)
{
    const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i ten = _mm256_set1_epi32(10), noPlace = _mm256_set1_epi32(kNoPlace);
    int x = xs;
    for (; x + 7 <= xe; x += 8) {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scratch + x));
        if (_mm256_testz_si256(sp, alpha))
            continue;
        const __m256i have = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(canvas + x));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(want + x));
        const __m256i transparent = _mm256_cmpeq_epi32(_mm256_and_si256(sp, alpha), zero);
        const __m256i laid = _mm256_blendv_epi8(SourceOver8(sp, have), have, transparent);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(canvas + x), laid);
        const __m256i entry = _mm256_or_si256(
            ColourDistance8(w, laid), _mm256_and_si256(_mm256_cmpgt_epi32(ten, _mm256_srli_epi32(w, 24)), noPlace));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(entry, zero), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(distance + x), _mm256_castsi256_si128(packed));
    }
    return x;
}
VELUMBRA_AVX2_END
#endif

//! Colour distance between source and canvas summed over a candidate
//! stroke's scoring grid (every σ-th row and column from a0, inside the
//! square [a0, a1]² and the picture), before minus after laying the stroke.
//! Canvas pixels that already match the source cost a penalty when painting
//! over a picture. The stamp is drawn a grid row at a time into `strokeRow`,
//! which must hold zeros on entry (and does again on return), room for a
//! scratch row and 8 more.
qint64 ScoreStroke(const StampRows& stamp, Argb* strokeRow, const PastelShared& sh, const PastelStep& st, int ox,
                   int oy)
{
    const int step = stamp.gridStep(), gx0 = stamp.firstColumn();
    // The grid columns gx0 + k·step inside [a0, a1] and the picture.
    const int xLo = std::max(st.a0, -ox), xHi = std::min(st.a1, sh.W - 1 - ox);
    const int kMin = xLo <= gx0 ? 0 : (xLo - gx0 + step - 1) / step;
    const int kMax = xHi < gx0 ? -1 : (xHi - gx0) / step;
    if (kMax < kMin)
        return 0;
    qint64 gain = 0;
    const int yHi = std::min({st.a1, stamp.y1(), sh.H - 1 - oy});
    for (int y = stamp.firstRow(); y <= yHi; y += step) {
        // Ask for the next row's pixels while this one is drawn and scored.
        if (y + step <= yHi && y + step + oy >= 0) {
            const size_t ny = size_t(y + step + oy);
            const Argb* wantNext = sh.src[ny] + ox + gx0;
            const Argb* haveNext = sh.canvas[ny] + ox + gx0;
            for (int k = kMin * step; k <= kMax * step; k += 16) {
                __builtin_prefetch(wantNext + k);
                __builtin_prefetch(haveNext + k);
            }
        }
        int k0, k1;
        if (y < st.a0 || y + oy < 0 || !stamp.drawRow(y, strokeRow, 1, k0, k1))
            continue;
        const int ks = std::max(k0, kMin), ke = std::min(k1, kMax);
        const size_t cy = size_t(y + oy);
        const Argb* want = sh.src[cy] + ox + gx0;
        const Argb* have = sh.canvas[cy] + ox + gx0;
        int k = ks;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
        if (detail::UseAvx2() && ks <= ke)
            k = ScoreRowAvx2(strokeRow, want, have, ks, ke, step, sh.DoClear, st.penalty, gain);
#endif
        for (; k <= ke; ++k) {
            const Argb sp = strokeRow[k];
            if ((sp >> 24) == 0)
                continue;
            const Argb w = want[size_t(k) * size_t(step)], h = have[size_t(k) * size_t(step)];
            const int before = ColourDistance(w, h);
            if (sh.DoClear || before > 0)
                gain += before - ColourDistance(w, SourceOver(sp, h));
            else
                gain -= st.penalty;
        }
        std::fill(strokeRow + k0, strokeRow + k1 + 1, Argb(0));
    }
    return gain;
}

//! Where one sample of the place search lies, and the generator's state
//! after drawing it.
struct PlaceSample {
    int x, y;
    BandRandom after;
};

//! Draws one cluster of the place search (its centre and ten samples) from
//! `rng`, and asks the memory for what scoring its samples will read.
void DrawCluster(const PastelShared& sh, const PastelStep& st, BandRandom& rng, int ccyLo, int ccyHi,
                 PlaceSample* samples)
{
    const int W = sh.W, H = sh.H, delta = st.delta;
    const int ccx = 10 + rng.Random(W - 20), ccy = ccyLo + rng.Random(ccyHi - ccyLo + 1);
    for (int t = 0; t < 10; ++t) {
        const int px = ccx + rng.Random(64) - 32;
        const int py = ccy + rng.Random(64) - 32;
        samples[t] = {px, py, rng};
        if (px <= 0 || px >= W - 1 || py <= 0 || py >= H - 1)
            continue;
        const std::uint16_t* at = sh.distance + size_t(py) * size_t(W) + size_t(px);
        __builtin_prefetch(at);
        const int up = std::min(py, delta) * W, down = std::min(H - 1 - py, delta) * W;
        const int left = std::min(px, delta), right = std::min(W - 1 - px, delta);
        __builtin_prefetch(at - up - left);
        __builtin_prefetch(at - up + right);
        __builtin_prefetch(at + down - left);
        __builtin_prefetch(at + down + right);
    }
}

//! Looks for a place among random clusters of samples: the sample whose colour
//! (and that of its four diagonal neighbours at ±delta) differs most from the
//! canvas. Cluster centres lie on rows [ccyLo, ccyHi]; samples on rows
//! [yLo, yHi] only. False when no sample qualified.
//!
//! Each cluster is drawn one ahead of the one being scored, so that the
//! memory reads of the next cluster overlap the scoring of this one; the
//! generator ends as if the samples had been drawn one by one.
bool FindPlace(const PastelShared& sh, const PastelStep& st, BandRandom& rng, int ccyLo, int ccyHi, int yLo,
               int yHi, int& placeX, int& placeY)
{
    const int W = sh.W, H = sh.H, delta = st.delta;
    int best = -1;
    placeX = placeY = -1;
    PlaceSample samples[2][10];
    BandRandom ahead = rng;
    DrawCluster(sh, st, ahead, ccyLo, ccyHi, samples[0]);
    for (int k = 0; k < st.clusters; ++k) {
        const PlaceSample* cluster = samples[k & 1];
        if (k + 1 < st.clusters)
            DrawCluster(sh, st, ahead, ccyLo, ccyHi, samples[(k + 1) & 1]);
        for (int t = 0; t < 10; ++t) {
            const int px = cluster[t].x, py = cluster[t].y;
            if (px <= 0 || px >= W - 1 || py < yLo || py > yHi)
                continue;
            const std::uint16_t* at = sh.distance + size_t(py) * size_t(W) + size_t(px);
            if (*at & kNoPlace)
                continue;
            int D = *at;
            if (st.favourPaper) {
                const Argb cp = sh.canvas[size_t(py)][px];
                if (((cp >> 16) & 0xFF) > 230 && ((cp >> 8) & 0xFF) > 230 && (cp & 0xFF) > 230)
                    D *= 50;
            }
            if (D > 20) {
                for (int dy = -delta; dy <= delta; dy += 2 * delta)
                    for (int dx = -delta; dx <= delta; dx += 2 * delta) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx >= 0 && nx < W && ny >= 0 && ny < H)
                            D += at[dy * W + dx] & kDistanceBits;
                    }
            }
            if (D > best) {
                best = D;
                placeX = px;
                placeY = py;
                if (D > 2000) {
                    rng = cluster[t].after;
                    return true;
                }
            }
        }
    }
    rng = ahead;
    return placeX >= 0;
}

//! Lays the scratch rectangle [x0, x1] × [y0, y1] on the canvas as LayStroke
//! does, and brings the distance map up to date where it painted.
void LayTracked(const PastelShared& sh, Argb* const* scratch, int x0, int y0, int x1, int y1, int placeX,
                int placeY)
{
    const int ox = placeX - sh.C, oy = placeY - sh.C;
    const int ys = std::max(y0, -oy), ye = std::min(y1, sh.H - 1 - oy);
    const int xs = std::max(x0, -ox), xe = std::min(x1, sh.W - 1 - ox);
    for (int sy = ys; sy <= ye; ++sy) {
        const Argb* s = scratch[sy];
        const size_t cy = size_t(sy + oy);
        Argb* c = sh.canvas[cy] + ox;
        const Argb* want = sh.src[cy] + ox;
        std::uint16_t* d = sh.distance + cy * size_t(sh.W) + ox;
        int sx = xs;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
        if (detail::UseAvx2())
            sx = LayRowAvx2(s, c, want, d, xs, xe);
#endif
        for (; sx <= xe; ++sx) {
            const Argb sp = s[sx];
            if ((sp >> 24) != 0) {
                const Argb laid = SourceOver(sp, c[sx]);
                c[sx] = laid;
                d[sx] = DistanceEntry(want[sx], laid);
            }
        }
    }
}

//! Scores N candidate strokes at the place and lays the best one when it
//! improves the canvas enough. Reads and writes canvas rows placeY ± e only.
void PaintPlace(const PastelShared& sh, const PastelStep& st, StrokeScratch& scratch, Argb* strokeRow,
                BandRandom& rng, int placeX, int placeY)
{
    const Argb colour = sh.src[size_t(placeY)][placeX];
    const int C = sh.C, ox = placeX - C, oy = placeY - C;
    const int a0 = st.a0, a1 = st.a1, step = st.step;
    qint64 bestGain = -2147483647;
    int bestTip = -1;
    double bestAngle = 0.0;
    for (int n = 0; n < st.N; ++n) {
        const int idx = rng.Random(sh.tipCount);
        if (idx >= sh.tipCount || sh.tips[size_t(idx)].isNull())
            continue;
        const double angle = rng.Random(360) * PiOver180;
        // Scoring reads every σ-th pixel from a0 only: stamp just those,
        // a row at a time as they are scored.
        const StampRows stamp(scratch, sh.tips[size_t(idx)], colour, sh.opacity, angle, st.s, step, a0);
        const qint64 gain = stamp.isEmpty() ? 0 : ScoreStroke(stamp, strokeRow, sh, st, ox, oy) * step * step;
        if (gain > bestGain) {
            bestGain = gain;
            bestTip = idx;
            bestAngle = angle;
            if (gain > st.earlyAccept)
                break;
        }
    }

    // Lay it when it improves the canvas enough.
    if (bestTip >= 0 && bestGain > st.layThreshold) {
        StampTip(scratch, sh.tips[size_t(bestTip)], colour, sh.opacity, bestAngle, st.s);
        if (st.s > 29)
            Relief(scratch.rows(), C, st.s, a0, a1, 35);
        // Relief keeps the stamp's alpha, so its box still holds all the paint.
        int bx0, by0, bx1, by1;
        scratch.stampBox(bx0, by0, bx1, by1);
        LayTracked(sh, scratch.rows(), std::max(a0, bx0), std::max(a0, by0), std::min(a1, bx1), std::min(a1, by1),
                   placeX, placeY);
    }
}

//! One band's share of a step: its rounds of extra + 1 attempts. Returns
//! early once the run is cancelled.
void BandWorker(const PastelShared& sh, const PastelStep& st, PastelBand& band, PastelWorkspace& workspace)
{
    const int H = sh.H;
    // Cluster centres on the band's rows (and 10 rows from the picture's
    // edges), samples on its rows (and inside the picture's edges).
    const int ccyLo = std::max(10, band.rowStart), ccyHi = std::max(ccyLo, std::min(H - 11, band.rowEnd - 1));
    const int yLo = std::max(1, band.rowStart), yHi = std::min(H - 2, band.rowEnd - 1);
    for (int r = 0; r < band.rounds; ++r) {
        if (sh.Preview && sh.rho < 1.0 && band.rng.RandomReal() > 2 * sh.rho)
            continue;
        for (int x = 0; x <= st.extra; ++x) {
            if (IsEffectCancelled())
                return;
            int placeX = -1, placeY = -1;
            if (FindPlace(sh, st, band.rng, ccyLo, ccyHi, yLo, yHi, placeX, placeY))
                PaintPlace(sh, st, workspace.scratch, workspace.strokeRow.data(), band.rng, placeX, placeY);
        }
    }
}

} // namespace

int OilPastelBandCount()
{
    const int fixed = BandCountOverride.load();
    return fixed > 0 ? fixed : kBandsPerWorker * PaintingBandCount(0);
}

void SetOilPastelBandCount(int bands)
{
    BandCountOverride.store(std::max(0, bands));
}

void OilPastel(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
        P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    CheckCancellation();
    RandSeedUnlessLocked(std::uint32_t(QTime::currentTime().msec()));

    // Derived values.
    if (P1 >= P2)
        P1 = P2 - 5;
    P1 = std::max(P1, 0);
    int smin = 4 * P1 + 3;
    int smax = 4 * P2 + 3;
    const int R = std::max(1, P3);
    const int Q = std::max(1, P4);
    const int A = 25 * Q;               // search effort

    PastelShared sh;
    sh.Preview = Preview;
    sh.opacity = std::max(0.1, P5 / 100.0);

    const int W = Source.width(), H = Source.height();
    if (Source.isNull())
        return;
    // Too small for the tips to find places: the picture stays as it was
    // rather than coming back blank.
    if (W <= 99 || H <= 99) {
        Dest.clear(0);
        Dest.drawImage(Source);
        return;
    }
    sh.W = W;
    sh.H = H;

    // Density of a preview relative to the whole picture.
    if (Preview && !input.wholeSize.isEmpty())
        sh.rho = double(W) * H / (double(input.wholeSize.width()) * input.wholeSize.height());

    // A preview keeps the background as the full run does: its region of the shown picture.
    if (!Preview || !input.eraseBackground) {
        sh.DoClear = PrepareCanvas(Dest, input);
    } else {
        Dest.clear(0);
        sh.DoClear = true;
    }
    if (!sh.DoClear)
        smax = (2 * smax) / 3;
    smin = std::min(smin, smax);

    const int cap = std::min(W / 2, H / 2);
    const int s0 = std::min(smax, cap);
    sh.S = std::max(370, Round(1.6 * s0) + 20);
    sh.C = sh.S / 2;

    {
        std::vector<Image> cut = CutBrushTips(input.brushSheet, BrushCutMode::Filtered);
        if (cut.empty()) {
            // Custom tips that all miss the sample points would leave the paper
            // blank: paint with the built-in tips instead, and say so.
            cut = CutBrushTips(PastelBrushes(), BrushCutMode::Filtered);
            if (!Preview)
                ShowHostMessage(NoUsableCustomTipsMessage());
        }
        sh.tips.reserve(cut.size());
        for (const Image& t : cut)
            sh.tips.emplace_back(t);
    }
    sh.tipCount = int(sh.tips.size());

    sh.src = ImageRows(Source);
    sh.canvas = SurfaceRows(Dest);
    std::unique_ptr<std::uint16_t[]> distance(new std::uint16_t[size_t(W) * size_t(H)]);
    sh.distance = distance.get();
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* want = sh.src[size_t(y)];
            const Argb* have = sh.canvas[size_t(y)];
            std::uint16_t* d = sh.distance + size_t(y) * size_t(W);
            for (int x = 0; x < W; ++x)
                d[x] = DistanceEntry(want[x], have[x]);
        }
    }, 64);

    const int maxBands = std::clamp(OilPastelBandCount(), 1, std::max(1, H / kMinBandRows));
    std::vector<PastelBand> bands(static_cast<size_t>(maxBands));
    std::vector<std::unique_ptr<PastelWorkspace>> workspaces;
    for (int i = 0; i < (maxBands + 1) / 2; ++i)
        workspaces.push_back(std::make_unique<PastelWorkspace>(sh.S));

    // The strokes keep their size in pixels, so a picture larger than about
    // a megapixel needs proportionally more of them to be covered.
    const double areaScale = std::max(1.0, double(W) * H / kCoveredArea);

    for (int a = 1000; a >= 0; --a) {
        CheckCancellation();

        // Stroke size for this step: large first, smin over the last steps.
        int s;
        if (a <= 950) {
            const double u = a / 950.0;
            s = Round((smax - smin + 1) * (u * u * u * u)) + smin;
            int j = Round(0.2 * s);
            if (j <= 0)
                j = 1;
            s = s + Random(j) - Round(0.1 * s);
        } else {
            s = smax;
        }
        s = std::min(std::max(s, smin), cap);

        PastelStep st;
        st.s = s;
        st.e = Round(0.75 * s) + 4;
        st.a0 = std::max(1, sh.C - st.e);
        st.a1 = std::min(sh.S - 2, sh.C + st.e);

        int attempts = 2 * A;
        if (0.75 * smax > s)
            attempts = A;
        if (0.5 * smax > s)
            attempts /= 3;
        if (0.25 * smax > s)
            attempts /= 2;
        attempts = std::max(attempts, 1);

        st.step = s < 31 ? 1 : (s < 61 ? 2 : 4);
        st.N = Q / 15 + 1;
        if (s < 50 && s > 0)
            st.extra = std::clamp(((2 * (14000 / (s * s))) / 3 - 1) / 5, 0, 50);
        int reps = R;
        if (s > 30)
            reps = std::max(1, R / 2);
        if (s > 60)
            reps = std::max(1, reps / 3);
        st.penalty = s <= 14 ? 5 : (s <= 39 ? 15 : 35);
        st.earlyAccept = 20LL * s * s;
        st.clusters = std::clamp(attempts / 10, 1, 15);
        st.delta = std::max(1, s / 3);
        st.layThreshold = [&] {
            qint64 t = a <= 500 ? Round64(double(s) * s * 1.1 * (a / 500.0 * 3 + 2)) : Round64(2.5 * s * s);
            return sh.DoClear ? t : t / 2;
        }();
        st.favourPaper = sh.DoClear && a > 800;

        // The step's rounds, shared out over the bands by their rows; each
        // band draws its own sequence, seeded in band order.
        const int rounds = Round((reps + 1) * areaScale);
        // Every band between two others is at least as tall as the step's
        // stroke area, so that strokes from the bands on either side of it
        // never meet.
        const int bandCount = std::min(maxBands, std::max(1, H / (st.a1 - st.a0 + 2)));
        // The borders between bands move from step to step (by up to a
        // quarter of a band either way), so that no row is always painted
        // before or after the rows across a border.
        const int quarter = H / (4 * bandCount);
        const int shift = bandCount > 1 ? Random(2 * quarter + 1) - quarter : 0;
        // Each band's share rounds its rows' part of the rounds at a random
        // phase: the shares add up to the step's rounds, and every row gets its
        // part on average even when a step has fewer rounds than bands.
        const double phase = bandCount > 1 ? RandomReal() : 0.0;
        for (int b = 0; b < bandCount; ++b) {
            PastelBand& band = bands[size_t(b)];
            band.rowStart = b == 0 ? 0 : int(qint64(H) * b / bandCount) + shift;
            band.rowEnd = b == bandCount - 1 ? H : int(qint64(H) * (b + 1) / bandCount) + shift;
            band.rounds = int(std::floor(double(rounds) * band.rowEnd / H + phase)
                              - std::floor(double(rounds) * band.rowStart / H + phase));
            band.rng = BandRandom(std::uint32_t(Random(0x7FFFFFFF)));
        }
        for (int parity = 0; parity < 2; ++parity) {
            ParallelFor(0, (bandCount - parity + 1) / 2,
                        [&](int i) { BandWorker(sh, st, bands[size_t(2 * i + parity)], *workspaces[size_t(i)]); });
            CheckCancellation();
        }

        CheckCancellation();
        if ((a + 10) % 50 == 0) {
            if (!Preview) {
                SafeUpdateProgress((1000 - a) / 10);
                if ((a + 10) % 100 == 0)
                    PublishIntermediate(Dest);
            } else {
                SafeUpdatePreview(&Dest);
            }
        }
    }

    if (Preview)
        SafeUpdatePreview(&Dest);
}

} // namespace velumbra

// Effect 303, Impasto brushstrokes (systematic painting): 9 to 19 passes from large brushes to small.
// Early passes walk a jittered grid, the last 30 % drop strokes at random,
// mostly in tiles where the canvas still differs from the photograph. At each
// place the stroke follows the local edge; a few tips and small turns are tried
// on a working copy (half size for large pictures) and the best is kept, then
// laid embossed on the working copy and at full size on the destination.
//
// The picture is cut into horizontal bands worked in parallel, each with its
// own scratch surface and its own random sequence. A place whose stroke could
// reach into a neighbouring band (by its evaluated area on the working copy or
// its laid area on the destination) is set aside and worked after the bands,
// band by band in order, so no two workers ever touch the same pixels and a
// run is repeatable for a given seed and band count.

#include "effects/painting/impasto_brushstrokes.h"

#include <QRectF>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <numbers>
#include <memory>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/gradient.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/raster.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

std::atomic<int> BandCountOverride{0};

constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double FiveDegrees = 0.08726646;


struct HotTile {
    int x, y, w, h;
};

//! One band worker's own things.
struct PaintBand {
    std::unique_ptr<StrokeScratch> scratch;
    BandRandom rng;
    int rowStart = 0, rowEnd = 0;  // working rows [rowStart, rowEnd)
    std::vector<std::pair<int, int>> deferred;  // places set aside for after the bands
};

//! State every band worker reads.
struct SharedPaintState {
    int W = 0, H = 0, ScaleFactor = 1, WorkW = 0, WorkH = 0;
    std::vector<const Argb*> WorkSrcRowPtrs;
    std::vector<Argb*> WorkDestRowPtrs;
    std::vector<Argb*> DestRows;
    std::vector<GradientInfo> GradientMap;
    int GradW = 0, GradH = 0;
    std::vector<TipAlpha> PrecomputedBrushes;
    std::vector<bool> EmptyBrush;
    std::vector<float> BrushAngles;
    int kBrushCount = 0;
    double GlobalOpacity = 1.0;
    int ImpastoStrength = 30;
    int P3 = 0;
    bool DoClear = false;
    int ScratchSize = 0, ScratchCenter = 0;

    // Per pass.
    int CurrentBrushSize = 0, WorkBrushSize = 0;
    qint64 Threshold = 0;
    int CurrentSideSteps = 0, CurrentRefineCount = 1, CheckStep = 1;
    bool SkipCheck = false, IsStochastic = false;
    int GridStep = 1, DensityLayers = 1, ScanLimit = 0, SkipLimit = 0;
    int ThreadCount = 1;
};

const GradientInfo& CellAt(const SharedPaintState& s, int x, int y)
{
    const int gx = std::min(s.GradW - 1, int(qint64(x) * s.GradW / s.WorkW));
    const int gy = std::min(s.GradH - 1, int(qint64(y) * s.GradH / s.WorkH));
    return s.GradientMap[size_t(gy) * size_t(s.GradW) + size_t(gx)];
}

//! Gain and score of the stamped stroke with scratch centre at working (x, y),
//! over the evaluated square [e0, e1]² on multiples of the check step, limited
//! to the box [b0, b1]² the stamp can cover (pixels outside it are empty).
void EvaluateStroke(const SharedPaintState& s, Argb* const* scratch, int e0, int e1, int b0, int b1, int x, int y,
                    qint64& gain, qint64& score)
{
    const int C = s.ScratchCenter, step = s.CheckStep;
    const int ox = x - C, oy = y - C;
    // Clip to the working image and the stamp's box, keep the step's grid.
    int lo = std::max({e0, b0, -ox}), hi = std::min({e1, b1, s.WorkW - 1 - ox});
    int rlo = std::max({e0, b0, -oy}), rhi = std::min({e1, b1, s.WorkH - 1 - oy});
    lo = ((lo + step - 1) / step) * step;
    rlo = ((rlo + step - 1) / step) * step;
    qint64 g = 0, sum = 0, n = 0;
    for (int sy = rlo; sy <= rhi; sy += step) {
        const Argb* sp = scratch[sy];
        const Argb* src = s.WorkSrcRowPtrs[size_t(sy + oy)] + ox;
        const Argb* can = s.WorkDestRowPtrs[size_t(sy + oy)] + ox;
        int rowGain = 0, rowSum = 0, rowN = 0;
        for (int sx = lo; sx <= hi; sx += step) {
            const Argb p = sp[sx];
            if ((p >> 24) == 0)
                continue;
            const Argb want = src[sx], have = can[sx];
            const int before = ColourDistance(want, have);
            const int after = ColourDistance(want, SourceOver(p, have));
            rowGain += before - after;
            rowSum += after;
            ++rowN;
        }
        g += rowGain;
        sum += rowSum;
        n += rowN;
    }
    gain = g;
    const qint64 mean = n == 0 ? qint64(INT_MAX) : sum / n;
    score = g - 2 * mean;
}

//! Tries strokes at working (x, y) and lays the best one.
void PaintAt(const SharedPaintState& s, PaintBand& band, int x, int y)
{
    const Argb colour = s.WorkSrcRowPtrs[size_t(y)][x];
    if ((colour >> 24) <= 9)
        return;
    if (!s.IsStochastic && !s.SkipCheck && ColourDistance(colour, s.WorkDestRowPtrs[size_t(y)][x]) < s.SkipLimit)
        return;

    const GradientInfo& cell = CellAt(s, x, y);
    const double phi = cell.Magnitude >= 16 ? double(cell.Angle) + TwoPi / 4 : band.rng.RandomReal() * TwoPi;

    StrokeScratch& scratch = *band.scratch;
    const int S = s.ScratchSize, C = s.ScratchCenter;
    const int e0 = std::max(0, C - s.ScanLimit), e1 = std::min(S - 1, C + s.ScanLimit);
    // The stamp covers at most half·√2 + 2 around the centre.
    const int reach = int(std::ceil(s.WorkBrushSize * 0.70710678 + 2.0));
    const int b0 = C - reach, b1 = C + reach;

    bool found = false;
    qint64 bestScore = 0;
    int bestTip = -1;
    double bestAngle = 0.0;
    for (int t = 0; t < s.CurrentRefineCount; ++t) {
        const int tip = band.rng.Random(s.kBrushCount);
        if (s.EmptyBrush[size_t(tip)])
            continue;
        const double base = phi - s.BrushAngles[size_t(tip)];
        for (int k = -s.CurrentSideSteps; k <= s.CurrentSideSteps; ++k) {
            const double angle = base + k * FiveDegrees;
            // Only the pixels the evaluation reads.
            StampTip(scratch, s.PrecomputedBrushes[size_t(tip)], colour, s.GlobalOpacity, angle, s.WorkBrushSize,
                     s.CheckStep, 0);
            qint64 gain = 0, score = 0;
            EvaluateStroke(s, scratch.rows(), e0, e1, b0, b1, x, y, gain, score);
            if (gain > s.Threshold && (!found || score > bestScore)) {
                found = true;
                bestScore = score;
                bestTip = tip;
                bestAngle = angle;
            }
        }
    }
    if (!found)
        return;

    const int cbs = s.CurrentBrushSize;
    const int r0 = std::max(1, C - cbs / 2 - 2), r1 = std::min(S - 2, C + cbs / 2 + 2);
    const TipAlpha& tip = s.PrecomputedBrushes[size_t(bestTip)];
    StampTip(scratch, tip, colour, s.GlobalOpacity, bestAngle, s.WorkBrushSize);
    if (cbs > 15)
        Relief(scratch.rows(), C, cbs, r0, r1, s.ImpastoStrength);
    LayStroke(scratch.rows(), C, e0, e1, s.WorkDestRowPtrs.data(), s.WorkW, s.WorkH, x, y);

    // At full size; on a working copy of full size the embossed stamp is the same.
    if (s.ScaleFactor != 1 || s.WorkBrushSize != cbs) {
        StampTip(scratch, tip, colour, s.GlobalOpacity, bestAngle, cbs);
        if (cbs > 15)
            Relief(scratch.rows(), C, cbs, r0, r1, s.ImpastoStrength);
    }
    const int e = Round(0.7 * cbs) + 2;
    const int f0 = std::max(0, C - e), f1 = std::min(S - 1, C + e);
    LayStroke(scratch.rows(), C, f0, f1, const_cast<Argb* const*>(s.DestRows.data()), s.W, s.H,
              x * s.ScaleFactor, y * s.ScaleFactor);
}

//! True when a stroke at working row y stays inside its band's rows, both on
//! the working copy and on the destination.
bool InsideBand(const SharedPaintState& s, const PaintBand& band, int bandIndex, int y)
{
    const bool first = bandIndex == 0, last = bandIndex == s.ThreadCount - 1;
    const int rw = s.ScanLimit;
    const int rf = Round(0.7 * s.CurrentBrushSize) + 2;
    const int fy = y * s.ScaleFactor;
    if (!first && (y - rw < band.rowStart || fy - rf < band.rowStart * s.ScaleFactor))
        return false;
    if (!last && (y + rw >= band.rowEnd || fy + rf >= band.rowEnd * s.ScaleFactor))
        return false;
    return true;
}

//! Works a place now, or sets it aside when its stroke may cross into a
//! neighbouring band. False once the run is cancelled.
bool Visit(const SharedPaintState& s, PaintBand& band, int bandIndex, int x, int y)
{
    if (IsEffectCancelled())
        return false;
    if (InsideBand(s, band, bandIndex, y))
        PaintAt(s, band, x, y);
    else
        band.deferred.emplace_back(x, y);
    return true;
}

void BandWorker(const SharedPaintState& s, PaintBand& band, int b)
{
    const int start = band.rowStart, end = band.rowEnd, bandH = end - start;
    band.deferred.clear();
    if (bandH <= 0)
        return;

    // Hot tiles: where the canvas still differs from the photograph.
    std::vector<HotTile> hot;
    if (s.IsStochastic) {
        const int d = std::max(32, s.WorkBrushSize);
        for (int ty = start; ty < end; ty += d)
            for (int tx = 0; tx < s.WorkW; tx += d) {
                const int tw = std::min(d, s.WorkW - tx), th = std::min(d, end - ty);
                qint64 sum = 0, n = 0;
                for (int y = ty; y < ty + th; y += 4) {
                    const Argb* src = s.WorkSrcRowPtrs[size_t(y)];
                    const Argb* can = s.WorkDestRowPtrs[size_t(y)];
                    for (int x = tx; x < tx + tw; x += 4) {
                        const Argb p = src[x], q = can[x];
                        sum += std::abs(int((p >> 16) & 0xFF) - int((q >> 16) & 0xFF))
                               + std::abs(int((p >> 8) & 0xFF) - int((q >> 8) & 0xFF))
                               + std::abs(int(p & 0xFF) - int(q & 0xFF));
                        ++n;
                    }
                }
                if (n > 0 && sum / double(n) > s.SkipLimit)
                    hot.push_back({tx, ty, tw, th});
            }
    }

    const double density = (s.P3 / 100.0) * (s.P3 / 100.0) * 8 + 0.002;
    for (int layer = 1; layer <= s.DensityLayers; ++layer) {
        if (IsEffectCancelled())
            return;
        if (s.IsStochastic) {
            const double q0 = double(s.WorkW) * bandH / std::max(1, s.WorkBrushSize * s.WorkBrushSize) * density;
            const int q = int(std::clamp<qint64>(Round64(q0), 1, 100000));
            int accepted = 0;
            for (int attempt = 0; attempt < 20 * q && accepted < q; ++attempt) {
                int x, y;
                bool fromHot = false;
                if (!hot.empty() && band.rng.Random(100) < 80) {
                    const HotTile& t = hot[size_t(band.rng.Random(int(hot.size())))];
                    x = t.x + band.rng.Random(t.w);
                    y = t.y + band.rng.Random(t.h);
                    fromHot = true;
                } else {
                    y = start + band.rng.Random(bandH);
                    x = band.rng.Random(s.WorkW);
                }
                const Argb c = s.WorkSrcRowPtrs[size_t(y)][x];
                const Argb d = s.WorkDestRowPtrs[size_t(y)][x];
                const int D = ColourDistance(c, d);
                int weight;
                if (fromHot) {
                    weight = D < 31 ? 100 : 300;
                } else {
                    const int mu = CellAt(s, x, y).Magnitude;
                    weight = mu;
                    if (D > s.SkipLimit + 20)
                        weight = 300;
                    else if (D > s.SkipLimit && mu < 100)
                        weight = 120;
                    if (D < s.SkipLimit && mu < 20)
                        weight = 5;
                }
                if (band.rng.Random(255) >= std::min(255, weight))
                    continue;
                ++accepted;
                if (!Visit(s, band, b, x, y))
                    return;
            }
        } else {
            const int g = s.GridStep, half = g / 2;
            const int ox = layer == 1 ? 0 : band.rng.Random(g);
            const int oy = layer == 1 ? 0 : band.rng.Random(g);
            int y = start + oy + band.rng.Random(half);
            int x = ox + band.rng.Random(half);
            while (y < end) {
                if (x >= s.WorkW) {
                    y += g;
                    x = band.rng.Random(half);
                    continue;
                }
                if (!Visit(s, band, b, x, y))
                    return;
                x += g;
            }
        }
    }
}

} // namespace

int ImpastoBandCount()
{
    return PaintingBandCount(BandCountOverride.load());
}

void SetImpastoBandCount(int bands)
{
    BandCountOverride.store(std::max(0, bands));
}

void ImpastoBrushstrokes(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
        P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    if (Source.isNull() || Dest.isNull())
        return;
    SharedPaintState s;
    s.DoClear = false;
    // A preview keeps the background as the full run does: its region of the shown picture.
    if (Preview && input.eraseBackground) {
        Dest.clear(0);
        s.DoClear = true;
    } else {
        s.DoClear = PrepareCanvas(Dest, input);
    }

    // Derived values.
    const int smin = std::clamp(Round(5.12 * P1), 3, 1024);
    const int smax = std::clamp(Round(5.12 * P2), smin, 2048);
    s.GlobalOpacity = std::max(0.05, std::clamp(P5, 0, 100) / 100.0);
    s.P3 = std::clamp(P3, 0, 100);
    P4 = std::clamp(P4, 0, 100);
    const int t0 = P4 / 10 + 2;
    s.ImpastoStrength = 30;
    s.W = Source.width();
    s.H = Source.height();
    if (s.W <= 49 || s.H <= 49)
        return;
    s.ScaleFactor = (qint64(s.W) * s.H > 1920000 && P4 < 98) ? 2 : 1;
    s.WorkW = std::max(1, s.W / s.ScaleFactor);
    s.WorkH = std::max(1, s.H / s.ScaleFactor);
    const int passes = std::clamp(4 * Round(P4 / 25.0) + 8, 6, 18);
    const int S = Round(1.5 * std::min(smax, std::min(s.WorkW, s.WorkH) / 2)) + 256;
    s.ScratchSize = S;
    s.ScratchCenter = S / 2;

    // Working source and canvas.
    Surface workSrc(s.WorkW, s.WorkH), workDest(s.WorkW, s.WorkH);
    const QRectF workRect(0, 0, s.WorkW, s.WorkH);
    if (s.ScaleFactor == 1)
        workSrc.drawImage(Source, 0, 0);
    else
        DrawImageRect(workSrc, Source, QRectF(Source.rect()), workRect, Sampling::Linear);
    if (!s.DoClear) {
        if (s.ScaleFactor == 1)
            workDest.drawImage(Dest.snapshot(), 0, 0);
        else
            DrawImageRect(workDest, Dest.snapshot(), QRectF(0, 0, s.W, s.H), workRect, Sampling::Linear);
    }
    for (int y = 0; y < s.WorkH; ++y) {
        s.WorkSrcRowPtrs.push_back(workSrc.row(y));
        s.WorkDestRowPtrs.push_back(workDest.row(y));
    }
    s.DestRows = SurfaceRows(Dest);

    // Gradient map of the working source.
    s.GradW = std::min(s.WorkW, 256);
    s.GradH = std::max(1, Round(double(s.WorkH) * s.GradW / s.WorkW));
    {
        // From a reduction of 2 on, the map is taken from the mipmap level
        // nearest to it: bilinear samples alone would skip most of the
        // picture's pixels, and the strokes would follow aliased directions.
        PixelBuffer small;
        if (s.WorkW >= 2 * s.GradW) {
            small = ScaleLinearNearestMip(workSrc.snapshot(), s.GradW, s.GradH);
        } else {
            Surface direct(s.GradW, s.GradH);
            DrawImageRect(direct, workSrc.snapshot(), QRectF(0, 0, s.WorkW, s.WorkH), QRectF(0, 0, s.GradW, s.GradH),
                          Sampling::Linear);
            small = direct.snapshot().readAll();
        }
        std::vector<int> lum(size_t(s.GradW) * size_t(s.GradH));
        for (int y = 0; y < s.GradH; ++y) {
            const Argb* row = small.data() + size_t(y) * size_t(s.GradW);
            for (int x = 0; x < s.GradW; ++x) {
                const Argb p = row[x];
                lum[size_t(y) * s.GradW + x] =
                    (59 * int((p >> 8) & 0xFF) + 30 * int((p >> 16) & 0xFF) + 11 * int(p & 0xFF)) / 100;
            }
        }
        auto l = [&](int x, int y) { return lum[size_t(y) * s.GradW + x]; };
        s.GradientMap = GradientMap(s.GradW, s.GradH, l);
    }

    // The tips, cut in counted mode from a copy of the active sheet.
    const Image& BrushSheet = input.brushSheet;
    const int count = input.brushCount;
    {
        const std::vector<Image> cut = CutBrushTips(BrushSheet, BrushCutMode::Counted, count, &s.BrushAngles);
        for (const Image& tip : cut) {
            s.PrecomputedBrushes.emplace_back(tip);
            const TipAlpha& a = s.PrecomputedBrushes.back();
            bool empty = true;
            if (!a.isNull()) {
                const std::uint8_t* p = a.level(0);
                empty = std::all_of(p, p + 256 * 256, [](std::uint8_t v) { return v == 0; });
            }
            s.EmptyBrush.push_back(empty);
        }
        s.BrushAngles.resize(s.PrecomputedBrushes.size(), 0.0f);
    }
    s.kBrushCount = int(s.PrecomputedBrushes.size());
    if (s.kBrushCount == 0)
        return;

    s.ThreadCount = std::clamp(ImpastoBandCount(), 1, s.WorkH);
    std::vector<PaintBand> bands(size_t(s.ThreadCount));
    {
        const int h = s.WorkH / s.ThreadCount;
        for (int b = 0; b < s.ThreadCount; ++b) {
            bands[size_t(b)].scratch = std::make_unique<StrokeScratch>(S);
            bands[size_t(b)].rowStart = b * h;
            bands[size_t(b)].rowEnd = b == s.ThreadCount - 1 ? s.WorkH : (b + 1) * h;
        }
    }

    for (int i = 0; i <= passes; ++i) {
        if (IsEffectCancelled())
            break;
        const double F = double(passes - i) / passes;
        s.CurrentBrushSize = Round((smax - smin) * F * F * F * F) + smin;
        s.WorkBrushSize = std::max(1, s.CurrentBrushSize / s.ScaleFactor);
        const int wbs = s.WorkBrushSize;
        s.IsStochastic = i > 0.7 * passes;
        s.ScanLimit = Round(0.7 * wbs) + 2;
        s.SkipLimit = Round(0.45 * (100 - P4)) + 20;
        s.SkipCheck = i == 0 && s.DoClear;
        s.Threshold = Round64(0.35 * double(wbs) * wbs);
        s.CheckStep = wbs >= 81 ? 5 : wbs >= 41 ? 4 : wbs >= 21 ? 3 : wbs >= 9 ? 2 : 1;
        s.CurrentRefineCount = t0;
        s.CurrentSideSteps = 4;
        if (wbs < 40) {
            s.CurrentRefineCount = std::max(1, t0 / 2);
            s.CurrentSideSteps = 1;
        }
        if (wbs < 10) {
            s.CurrentRefineCount = 1;
            s.CurrentSideSteps = 0;
        }
        if (s.IsStochastic) {
            s.DensityLayers = 1;
            s.GridStep = 1;
        } else {
            s.GridStep = std::max(2, Round(0.8 * wbs));
            s.DensityLayers = s.P3 < 40 ? 1 : s.P3 < 80 ? 2 : 3;
        }

        // Each band draws its own sequence, seeded in band order.
        for (PaintBand& band : bands)
            band.rng = BandRandom(std::uint32_t(Random(0x7FFFFFFF)));
        ParallelFor(0, s.ThreadCount, [&](int b) { BandWorker(s, bands[size_t(b)], b); });
        // Places near band borders, band by band.
        for (PaintBand& band : bands) {
            for (const auto& [x, y] : band.deferred) {
                if (IsEffectCancelled())
                    break;
                PaintAt(s, band, x, y);
            }
        }
        if (IsEffectCancelled())
            break;

        if (Preview) {
            SafeUpdatePreview(&Dest);
        } else {
            PublishIntermediate(Dest, Round(100.0 * i / passes));
        }
    }
}

} // namespace velumbra

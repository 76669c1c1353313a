// Effect 301, Oil Pastel (random strokes, best of N): randomly turned pastel-tip stamps in 1001 steps from
// large to small, more of them per step on pictures over a megapixel. Each step looks for places where the canvas still differs
// most from the photograph, tries a few tips and angles there, and lays the
// candidate that brings the canvas closest to the photograph when it improves
// it enough. Large strokes get an embossed relief.

#include <QTime>
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/random.h"
#include "engine/host_message.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! The area, in pixels, that the steps cover completely at their base count.
constexpr double kCoveredArea = 1000000.0;

//! Colour distance between source and canvas summed over a stroke's scratch
//! area (every σ-th row and column), before minus after laying the stroke.
//! Canvas pixels that already match the source cost a penalty when painting
//! over a picture.
qint64 ScoreStroke(Argb* const* scratch, int a0, int a1, int step, const Argb* const* src,
                   Argb* const* canvas, int W, int H, int ox, int oy, bool doClear, int penalty)
{
    qint64 gain = 0;
    const int xs = std::max(a0, -ox), xe = std::min(a1, W - 1 - ox);
    int rowsDone = 0;
    for (int sy = a0; sy <= a1; sy += step) {
        if (++rowsDone % 50 == 0)
            CheckCancellation();
        const int cy = sy + oy;
        if (cy < 0 || cy >= H || xs > xe)
            continue;
        const Argb* s = scratch[sy];
        const Argb* sr = src[cy] + ox;
        const Argb* cr = canvas[cy] + ox;
        // Columns keep the a0-based grid of the step.
        int sx = a0 + ((xs - a0 + step - 1) / step) * step;
        for (; sx <= xe; sx += step) {
            const Argb sp = s[sx];
            if ((sp >> 24) == 0)
                continue;
            const Argb want = sr[sx], have = cr[sx];
            const int before = ColourDistance(want, have);
            if (doClear || before > 0)
                gain += before - ColourDistance(want, SourceOver(sp, have));
            else
                gain -= penalty;
        }
    }
    return gain;
}

} // namespace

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
    const int N = Q / 15 + 1;           // candidate strokes per place
    const double opacity = std::max(0.1, P5 / 100.0);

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

    double rho = 1.0;  // density of a preview relative to the whole picture
    if (Preview && !input.wholeSize.isEmpty())
        rho = double(W) * H / (double(input.wholeSize.width()) * input.wholeSize.height());

    bool DoClear = false;
    // A preview keeps the background as the full run does: its region of the shown picture.
    if (!Preview || !input.eraseBackground) {
        DoClear = PrepareCanvas(Dest, input);
    } else {
        Dest.clear(0);
        DoClear = true;
    }
    if (!DoClear)
        smax = (2 * smax) / 3;
    smin = std::min(smin, smax);

    const int cap = std::min(W / 2, H / 2);
    const int s0 = std::min(smax, cap);
    const int S = std::max(370, Round(1.6 * s0) + 20);
    StrokeScratch scratch(S);
    const int C = scratch.centre();

    std::vector<Image> PrecomputedBrushes;
    PrecomputedBrushes = CutBrushTips(input.brushSheet, BrushCutMode::Filtered);
    if (PrecomputedBrushes.empty()) {
        // Custom tips that all miss the sample points would leave the paper
        // blank: paint with the built-in tips instead, and say so.
        PrecomputedBrushes = CutBrushTips(PastelBrushes(), BrushCutMode::Filtered);
        if (!Preview)
            ShowHostMessage(NoUsableCustomTipsMessage());
    }
    std::vector<TipAlpha> tips;
    tips.reserve(PrecomputedBrushes.size());
    for (const Image& t : PrecomputedBrushes)
        tips.emplace_back(t);
    const int tipCount = int(tips.size());

    const std::vector<const Argb*> src = ImageRows(Source);
    const std::vector<Argb*> canvas = SurfaceRows(Dest);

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

        const int e = Round(0.75 * s) + 4;
        const int a0 = std::max(1, C - e), a1 = std::min(S - 2, C + e);

        int attempts = 2 * A;
        if (0.75 * smax > s)
            attempts = A;
        if (0.5 * smax > s)
            attempts /= 3;
        if (0.25 * smax > s)
            attempts /= 2;
        attempts = std::max(attempts, 1);

        const int step = s < 31 ? 1 : (s < 61 ? 2 : 4);
        int extra = 0;
        if (s < 50 && s > 0)
            extra = std::clamp(((2 * (14000 / (s * s))) / 3 - 1) / 5, 0, 50);
        int reps = R;
        if (s > 30)
            reps = std::max(1, R / 2);
        if (s > 60)
            reps = std::max(1, reps / 3);
        const int penalty = s <= 14 ? 5 : (s <= 39 ? 15 : 35);
        const qint64 earlyAccept = 20LL * s * s;
        const int clusters = std::clamp(attempts / 10, 1, 15);
        const int delta = std::max(1, s / 3);
        const qint64 layThreshold = [&] {
            qint64 t = a <= 500 ? Round64(double(s) * s * 1.1 * (a / 500.0 * 3 + 2)) : Round64(2.5 * s * s);
            return DoClear ? t : t / 2;
        }();

        const int rounds = Round((reps + 1) * areaScale);
        for (int r = 0; r < rounds; ++r) {
            if (Preview && rho < 1.0 && RandomReal() > 2 * rho)
                continue;
            for (int x = 0; x <= extra; ++x) {
                CheckCancellation();

                // Find a place: the sample whose colour differs most from the canvas.
                int best = -1, placeX = -1, placeY = -1;
                bool found = false;
                for (int k = 0; k < clusters && !found; ++k) {
                    const int ccx = 10 + Random(W - 20), ccy = 10 + Random(H - 20);
                    for (int t = 0; t < 10; ++t) {
                        const int px = ccx + Random(64) - 32;
                        const int py = ccy + Random(64) - 32;
                        if (px <= 0 || px >= W - 1 || py <= 0 || py >= H - 1)
                            continue;
                        const Argb sp = src[py][px];
                        if ((sp >> 24) <= 9)
                            continue;
                        const Argb cp = canvas[py][px];
                        int D = ColourDistance(sp, cp);
                        if (DoClear && a > 800 && ((cp >> 16) & 0xFF) > 230 && ((cp >> 8) & 0xFF) > 230
                            && (cp & 0xFF) > 230)
                            D *= 50;
                        if (D > 20) {
                            for (int dy = -delta; dy <= delta; dy += 2 * delta)
                                for (int dx = -delta; dx <= delta; dx += 2 * delta) {
                                    const int nx = px + dx, ny = py + dy;
                                    if (nx >= 0 && nx < W && ny >= 0 && ny < H)
                                        D += ColourDistance(src[ny][nx], canvas[ny][nx]);
                                }
                        }
                        if (D > best) {
                            best = D;
                            placeX = px;
                            placeY = py;
                            if (D > 2000) {
                                found = true;
                                break;
                            }
                        }
                    }
                }
                if (placeX < 0)
                    continue;

                // Choose the best of N candidate strokes.
                const Argb colour = src[placeY][placeX];
                const int ox = placeX - C, oy = placeY - C;
                qint64 bestGain = -2147483647;
                int bestTip = -1, lastStamped = -1;
                double bestAngle = 0.0, lastAngle = 0.0;
                for (int n = 0; n < N; ++n) {
                    const int idx = Random(tipCount);
                    if (idx >= tipCount || tips[size_t(idx)].isNull())
                        continue;
                    const double angle = Random(360) * PiOver180;
                    CheckCancellation();
                    // Scoring reads every σ-th pixel from a0 only: stamp just those.
                    StampTip(scratch, tips[size_t(idx)], colour, opacity, angle, s, step, a0);
                    lastStamped = idx;
                    lastAngle = angle;
                    const qint64 gain = ScoreStroke(scratch.rows(), a0, a1, step, src.data(), canvas.data(), W, H,
                                                    ox, oy, DoClear, penalty)
                                        * step * step;
                    if (gain > bestGain) {
                        bestGain = gain;
                        bestTip = idx;
                        bestAngle = angle;
                        if (gain > earlyAccept)
                            break;
                    }
                }

                // Lay it when it improves the canvas enough.
                if (bestTip >= 0 && bestGain > layThreshold) {
                    if (step > 1 || lastStamped != bestTip || lastAngle != bestAngle)
                        StampTip(scratch, tips[size_t(bestTip)], colour, opacity, bestAngle, s);
                    if (s > 29)
                        Relief(scratch.rows(), C, s, a0, a1, 35);
                    LayStroke(scratch.rows(), C, a0, a1, canvas.data(), W, H, placeX, placeY);
                }
            }
        }

        CheckCancellation();
        if ((a + 10) % 50 == 0) {
            CheckCancellation();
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

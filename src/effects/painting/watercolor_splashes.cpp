// Effect 302, Watercolor splashes (directional strokes): watercolour brush tips laid along the
// picture's edges in 11 to 15 levels, from the largest size to the smallest.
// The first levels sweep the picture on a jittered grid; later ones go where
// the canvas still differs most from the photograph. At each place a few tips
// are tried at angles that follow the local edge, the one that brings the
// canvas closest to the photograph wins, and it is laid when the gain is large
// enough. Strokes above 14 pixels get an embossed relief.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/gradient.h"
#include "engine/random.h"
#include "engine/host_message.h"
#include "engine/runner.h"

namespace velumbra {

namespace {


//! The tip's long-axis direction measured over its dense paint only (alpha
//! of at least 21); 0 when that paint sums to less than 1000.
float DenseTipAngle(const Image& tip) { return TipMomentAngle(tip, 21, 1000.0); }

} // namespace

void WatercolorSplashes(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
        P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    try {
        CheckCancellation();

        // Derived values.
        int smin = std::clamp(Round(5.12 * P1), 3, 512);
        P2 = std::max(P2, P1);
        int smax = std::min(Round(5.12 * P2), 512);
        smin = std::min(smin, smax);
        const float g = float(std::max(P3, 1)) / 15.0f + 0.8f;  // grid density
        const int L = Round(P4 / 100.0 * 4) + 10;                // levels 0 … L
        const int K0 = P4 <= 19 ? 1 : P4 <= 49 ? 2 : P4 <= 69 ? 3 : P4 <= 89 ? 5 : 8;
        const int M = P4 > 80 ? 30 : P4 > 50 ? 20 : 10;           // probes per attempt
        const bool earlyStop = P4 < 75;
        const double opacity = std::max(P5 / 100.0, 0.1);
        constexpr int ReliefStrength = 20;

        const int W = Source.width(), H = Source.height();
        if (Source.isNull())
            return;
        // Too small for a splash: the picture stays as it was rather than
        // coming back blank.
        if (W <= 9 || H <= 9) {
            Dest.clear(0);
            Dest.drawImage(Source);
            return;
        }
        const std::vector<const Argb*> src = ImageRows(Source);
        if (src.empty() || !src[0])
            return;

        bool DoClear = true;
        // A preview keeps the background as the full run does: its region of the shown picture.
        if (Preview && input.eraseBackground) {
            Dest.clear(0);
        } else {
            DoClear = PrepareCanvas(Dest, input);
            if (!Preview)
                PublishIntermediate(Dest, 1);
        }
        if (!DoClear) {
            smax = (2 * smax) / 3;
            smin = std::min(smin, smax);
        }

        // Gradient map on a copy at most 256 pixels wide.
        CheckCancellation();
        const int GW = std::min(W, 256);
        const int GH = std::max(1, Round(double(H) * GW / W));
        std::vector<GradientInfo> grad;
        {
            const PixelBuffer small = ScaleLinearNearestMip(Source, GW, GH);
            auto lum = [&](int x, int y) {
                const Argb p = small[size_t(y) * GW + x];
                return int(30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF)) / 100;
            };
            grad = GradientMap(GW, GH, lum);
        }

        StrokeScratch scratch(Round(768) + 10);
        const int S = scratch.side(), C = scratch.centre();
        std::vector<Image> PrecomputedBrushes;
        PrecomputedBrushes = CutBrushTips(input.brushSheet, BrushCutMode::Filtered);
        if (PrecomputedBrushes.empty()) {
            // Custom tips that all miss the sample points would leave the paper
            // blank: paint with the built-in tips instead, and say so.
            PrecomputedBrushes = CutBrushTips(WatercolorBrushes(), BrushCutMode::Filtered);
            if (!Preview)
                ShowHostMessage(NoUsableCustomTipsMessage());
        }
        std::vector<float> BrushAngles(PrecomputedBrushes.size());
        std::vector<TipAlpha> tips;
        tips.reserve(PrecomputedBrushes.size());
        for (size_t i = 0; i < PrecomputedBrushes.size(); ++i) {
            BrushAngles[i] = DenseTipAngle(PrecomputedBrushes[i]);
            tips.emplace_back(PrecomputedBrushes[i]);
        }
        const int tipCount = int(tips.size());

        const std::vector<Argb*> canvas = SurfaceRows(Dest);

        for (int k = 0; k <= L; ++k) {
            CheckCancellation();
            const float t = float(L - k) / float(L);
            const int s = Round(double(smax - smin) * double(t) * t * t) + smin;
            const bool gridMode = t > 0.87f;
            const int delta = std::max(1, Round(s / g));
            const int e = Round(0.7 * s) + 2;
            const int a0 = std::max(C - e, 0), a1 = std::min(C + e, S - 1);
            const int K = K0 + (s > 40 ? 2 : 0);
            int tau = P4 > 70 ? Round(double(smax - s) / std::max(smax - smin, 1) * 50) - 7
                              : Round(double(smax - s) / std::max(smax - smin, 1) * 50) + 3;
            tau = std::max(tau, 2);
            int gamma = Round(0.1 * s * s);
            if (!DoClear) {
                tau /= 2;
                gamma /= 4;
            }
            const bool blankStart = k == 0 && DoClear;
            const int step = s <= 30 ? 2 : s <= 50 ? 3 : 4;
            const int ra0 = std::max(C - s / 2 - 2, 1), ra1 = std::min(C + s / 2 + 2, S - 2);

            // Chooses and lays one stroke at (x, y).
            auto paintAt = [&](int x, int y) {
                if (tipCount == 0)
                    return;
                const Argb colour = src[y][x];
                const GradientInfo& cell =
                    grad[size_t(std::min(y * GH / H, GH - 1)) * GW + size_t(std::min(x * GW / W, GW - 1))];
                const double base = cell.Magnitude < 16 ? Random(360) * PiOver180
                                                        : double(cell.Angle) + std::numbers::pi / 2;
                const int ox = x - C, oy = y - C;
                // Scratch rows and columns on the σ grid whose canvas pixel is inside.
                const int rs = std::max(a0, -oy), re = std::min(a1, H - 1 - oy);
                const int cs = std::max(a0, -ox), ce = std::min(a1, W - 1 - ox);
                const int rFirst = (rs + step - 1) / step * step, cFirst = (cs + step - 1) / step * step;

                qint64 bestGain = -2147483647;
                int bestTip = -1, lastTip = -1;
                double bestAngle = 0, lastAngle = 0;
                for (int n = 0; n < K; ++n) {
                    const int i = Random(tipCount);
                    const double angle = base - BrushAngles[size_t(i)] + (Random(40) - 20) * PiOver180;
                    // Scoring reads every σ-th row and column only: stamp just those
                    // (a blank start scores nothing and lays the first candidate).
                    StampTip(scratch, tips[size_t(i)], colour, opacity, angle, s, blankStart ? 1 : step, 0);
                    lastTip = i;
                    lastAngle = angle;
                    qint64 gain = 100000;
                    if (!blankStart) {
                        gain = 0;
                        qint64 sumBefore = 0, count = 0;
                        for (int r = rFirst; r <= re; r += step) {
                            const Argb* sr = scratch.rows()[r];
                            const Argb* want = src[r + oy] + ox;
                            const Argb* have = canvas[r + oy] + ox;
                            for (int c = cFirst; c <= ce; c += step) {
                                const Argb sp = sr[c];
                                if ((sp >> 24) == 0)
                                    continue;
                                const int before = ColourDistance(want[c], have[c]);
                                gain += before - ColourDistance(want[c], SourceOver(sp, have[c]));
                                sumBefore += before;
                                ++count;
                            }
                        }
                        if (count > 0 && sumBefore / count < tau)
                            gain -= 100000;  // the place already matches the photograph
                    }
                    if (gain > bestGain) {
                        bestGain = gain;
                        bestTip = i;
                        bestAngle = angle;
                    }
                    if (earlyStop && gain > 2 * qint64(gamma))
                        break;
                }
                if (bestTip < 0 || bestGain <= gamma)
                    return;
                if (!blankStart || lastTip != bestTip || lastAngle != bestAngle)
                    StampTip(scratch, tips[size_t(bestTip)], colour, opacity, bestAngle, s);
                if (s > 14)
                    Relief(scratch.rows(), C, s, ra0, ra1, ReliefStrength);
                LayStroke(scratch.rows(), C, a0, a1, canvas.data(), W, H, x, y);
            };

            if (gridMode) {
                for (int y = Random(delta); y < H; y += delta) {
                    CheckCancellation();
                    for (int x = Random(delta); x < W; x += delta)
                        paintAt(x, y);
                }
            } else {
                const int attempts =
                    s > 0 ? int(std::clamp(Round64(double(W) * H * 3 / (double(s) * s)), qint64(200), qint64(30000)))
                          : 30000;
                for (int n = 0; n < attempts; ++n) {
                    CheckCancellation();
                    int bx = 0, by = 0, bestD = -1;
                    for (int m = 0; m < M; ++m) {
                        const int px = Random(W), py = Random(H);
                        const int d = ColourDistance(src[py][px], canvas[py][px]);
                        if (d > bestD) {
                            bestD = d;
                            bx = px;
                            by = py;
                        }
                    }
                    if (bestD >= tau)
                        paintAt(bx, by);
                }
            }

            if (!Preview) {
                const int Progress = std::min(Round(double(k + 1) / (L + 1) * 100) + 1, 100);
                PublishIntermediate(Dest, Progress);
            }
        }
    } catch (const EffectCancelled&) {
        // Stopping keeps what was painted so far.
    }
}

} // namespace velumbra

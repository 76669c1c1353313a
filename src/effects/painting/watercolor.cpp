// Effect 300, Watercolor (central-spoke blots): thousands of translucent flat-coloured star-shaped
// blots. Each blot grows from a seed pixel along evenly spaced spokes until
// the photograph's colour changes too much, so blots stay inside colour
// regions; they start large and shrink as the painting proceeds. The canvas is
// then smoothed with a colour-gated blur, lifted in colour, overlaid with
// darkened edge strokes, sharpened and grained with the watercolour paper.

#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "effects/painting/watercolor_filters.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! Colour distance of the watercolour effect: a weighted RGB distance (red
//! and blue weighted by the mean red), raised by half the alpha difference.
//! Nearly transparent colours (alpha below 10) are all alike and far from the rest.
int WatercolorDistance(Argb p, Argb q)
{
    // Pixels with alpha below 10 are handled before any channel arithmetic: two of them match (0),
    // while one of them against an opaque-enough pixel gives 255.
    const int pa = int(p >> 24), qa = int(q >> 24);
    if (pa < 10 || qa < 10)
        return (pa < 10 && qa < 10) ? 0 : 255;
    const int pr = int((p >> 16) & 0xFF), qr = int((q >> 16) & 0xFF);
    const int dr = pr - qr;
    const int dg = int((p >> 8) & 0xFF) - int((q >> 8) & 0xFF);
    const int db = int(p & 0xFF) - int(q & 0xFF);
    const int rMean = (pr + qr) >> 1;
    // Red counts dr²·(rMean + 512)/256, green 4·dg² and blue db²·(767 − rMean)/256, so red weighs
    // more in reddish pairs and blue more in dark ones. For example, a pair differing only by dr =
    // 10 with rMean = 100 gives 61200 >> 8 = 239, and √239 ≈ 15.46 rounds to 15.
    const int h = RoundEven(std::sqrt(double(((dr * dr * (rMean + 512)) >> 8) + 4 * dg * dg + (((767 - rMean) * db * db) >> 8))));
    // The alpha term scales h by 1 + |Δa|/510. For example, h = 15 with alphas 255 and 153 gives
    // 15 × 1.2 = 18.
    return RoundEven(h * (std::abs(pa - qa) / 255.0 * 0.5 + 1));
}

} // namespace

// Blots are painted into Dest with a QPainter, reporting progress 0–75. Smoothing then reports
// 75–90, and the vibrance, edge and sharpen passes follow. The paper grain runs last and reports
// 90–100. Cancellation returns at once and leaves Dest as far as it got.
void Watercolor(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    // A stale preview stops like a cancelled full run: the destination keeps
    // what was done.
    auto cancelled = [] { return IsEffectCancelled(); };
    if (cancelled())
        return;

    // Paper texture.
    std::shared_ptr<const IntGrid> TextureArr;
    int TexW = 0, TexH = 0, TextureMean = 127, TextureOffset = 0, ScaledTexW = 1, ScaledTexH = 1;
    const float TextureScale = 1.0f, TextureStrength = 0.3f;
    {
        // The texture may be absent or empty. TexH and TexW then stay 0, and the grain pass at the
        // end is skipped.
        TextureArr = WatercolorTexturePixels();
        TexH = TextureArr ? int(TextureArr->size()) : 0;
        TexW = TexH > 0 ? int((*TextureArr)[0].size()) : 0;
        if (TexH > 0 && TexW > 0) {
            // The sum runs over every stored value of every row, so rows of unequal length still
            // give a true mean. With no values the mean stays 127.
            qint64 sum = 0, count = 0;
            for (const auto& row : *TextureArr) {
                for (int v : row)
                    sum += v;
                count += qint64(row.size());
            }
            TextureMean = count > 0 ? int(sum / count) : 127;
        }
        // One random offset shifts the texture both across and down, so each run places the grain
        // differently.
        TextureOffset = Random(std::min(TexH, TexW));
        // With TextureScale 1 the scaled sides equal the texture's. The floor of 1 keeps the later
        // modulo from dividing by zero.
        ScaledTexW = std::max(1, Round(TexW * TextureScale));
        ScaledTexH = std::max(1, Round(TexH * TextureScale));
    }
    if (cancelled())
        return;

    const int W = Source.width(), H = Source.height();
    // A destination whose size differs from the source's gets nothing drawn.
    if (Source.isNull() || W <= 0 || H <= 0 || Dest.width() != W || Dest.height() != H)
        return;
    const std::vector<const Argb*> src = ImageRows(Source);

    // Transparency: more than 0.1 % non-opaque pixels.
    bool T = false;
    {
        // The limit is one thousandth of the pixel count, e.g. 1000 for 1000 × 1000. The row loop
        // stops as soon as the count passes it.
        const qint64 limit = qint64(W) * H / 1000;
        qint64 count = 0;
        for (int y = 0; y < H && !T; ++y) {
            for (int x = 0; x < W; ++x)
                count += (src[size_t(y)][x] >> 24) != 255;
            T = count > limit;
        }
    }
    const Argb BackgroundColor = T ? 0x00000000u : 0xFFFFFFFFu;

    // Canvas.
    bool DoClear = false;
    // A preview keeps the background as the full run does: its region of the shown picture.
    if (Preview && input.eraseBackground) {
        // The preview uses opaque white even where a full run would clear to transparent.
        Dest.clear(0xFFFFFFFFu);
        DoClear = true;
    } else {
        // Otherwise the canvas is cleared to the detected background, or receives the picture
        // being painted over.
        DoClear = input.eraseBackground;
        if (DoClear)
            Dest.clear(BackgroundColor);
        else
            input.drawPaintOver(Dest);
    }

    float Scale = 1.0f;
    // A preview cuts the blot count by 60000 over the whole picture's area: 600 × 400 gives Scale
    // 0.25.
    if (Preview && !input.wholeSize.isEmpty())
        Scale = float(60000.0 / (double(input.wholeSize.width()) * input.wholeSize.height()));

    // Derived values.
    const float F = (W < 2049 || H < 2049) ? 1.0f : std::min(5.0f, float(double(W) * H / 4194304.0));
    // For example, P1 = 4, Scale 1 and F 1 give Round(500 × 5) = 2500 steps.
    const int ShapeCount = Round(Round(Scale * 500.0 * (P1 + 1)) * double(F));
    // For example, P2 = 40 gives 20 spokes, with c = 0.4, tau = 108 and sigma 0.6.
    const int n = P2 > 5 ? P2 / 2 : 3;                       // spokes
    const double c = std::min(1.0, std::max(0.0, P2 / 100.0));
    const int tau = Round(140 - 80 * c);                      // colour tolerance
    const float sigma = float(0.8 - 0.5 * c);                 // spoke smoothing width
    // For example, P3 = 10 gives 0.02·100 + 2 = 4, times F.
    const double m = (0.02 * P3 * P3 + 0.2 * P3) * F;         // spoke length base
    const double o = Clamp(P4, 0, 100) / 100.0;               // blot opacity
    Randomize();

    // Spoke j points at angle j·2π/n, clockwise since y runs down.
    std::vector<double> cosT(static_cast<size_t>(n)), sinT(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        const double theta = j * 2 * std::numbers::pi / n;
        cosT[size_t(j)] = std::cos(theta);
        sinT[size_t(j)] = std::sin(theta);
    }
    // These are Gaussian weights over a spoke and its three neighbours on each side. A smaller
    // sigma concentrates them on the spoke itself, and smoothSum normalises the weighted mean.
    float smoothW[7];
    float smoothSum = 0.0f;
    for (int t = -3; t <= 3; ++t) {
        smoothW[t + 3] = std::exp(-0.5f * (float(t) / sigma) * (float(t) / sigma));
        smoothSum += smoothW[t + 3];
    }
    std::vector<int> len(static_cast<size_t>(n)), smoothed(static_cast<size_t>(n));
    std::vector<QPointF> polygon(static_cast<size_t>(n));

    {
        // The painter lives only inside this block, so it is finished before the filters below
        // work on Dest.
        QPainter painter(&Dest.qimage());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const std::vector<Argb*> canvas = SurfaceRows(Dest);
        QElapsedTimer sincePublished;
        sincePublished.start();

        for (int k = 1; k <= ShapeCount; ++k) {
            if (cancelled())
                return;
            // The first half of the run paints one blot per step. Later steps paint up to five,
            // e.g. Round(8 × 750 / 2500) + 1 = 3 at k = 2000 of 2500.
            const int blots = std::max(0, Round(8.0 * (k - ShapeCount / 2) / ShapeCount)) + 1;
            for (int b = 0; b < blots; ++b) {
                if (cancelled())
                    return;
                // The spoke budget shrinks linearly over the run: with m = 4 and 2500 steps, L is
                // 37 at k = 1 and 1 at the end.
                const int L = Round((m + 0.5) * 8 * (ShapeCount - k) / ShapeCount) + 1;

                // Seed: of up to 8 candidates, the one farthest in colour from the
                // canvas; blank paper over a non-white source is taken at once.
                int sx = 0, sy = 0, bestD = -1;
                for (int t = 0; t < 8; ++t) {
                    const int cx = Random(W), cy = Random(H);
                    const Argb sp = src[size_t(cy)][cx], cp = canvas[size_t(cy)][cx];
                    const int d = WatercolorDistance(sp, cp);
                    // The first candidate is always taken. Later ones replace it only when
                    // strictly farther, so ties keep the earlier pixel.
                    if (t == 0 || d > bestD) {
                        bestD = d;
                        sx = cx;
                        sy = cy;
                    }
                    if (cp == 0xFFFFFFFFu && sp != 0xFFFFFFFFu && !(T && (sp >> 24) < 10)) {
                        sx = cx;
                        sy = cy;
                        break;
                    }
                }
                const Argb p = src[size_t(sy)][sx];
                // The kept candidate can still be nearly transparent on a transparent picture, and
                // then no blot is drawn for it.
                if (T && (p >> 24) < 10)
                    continue;

                // Spokes grow while the colour stays close to the seed's.
                const double cx = sx + 0.5, cy = sy + 0.5;
                for (int j = 0; j < n; ++j) {
                    // Each spoke gets its own random allowance above L. limit fixes the number of
                    // steps, while budget drains as the colour changes.
                    int budget = L + Random(L) / 4;
                    const int limit = budget;
                    int length = 1;
                    const double cj = cosT[size_t(j)], sj = sinT[size_t(j)];
                    for (int r = 1; r <= limit; ++r) {
                        const int qx = RoundEven(cx + r * cj), qy = RoundEven(cy + r * sj);
                        if (qx < 0 || qx >= W || qy < 0 || qy >= H)
                            break;
                        // Steep spokes cross a new row at nearly every step: ask for
                        // the pixel a few steps ahead while this one is examined.
                        {
                            // Truncation gives only an approximate pixel for the prefetch, which
                            // is enough for a cache hint.
                            const int ax = int(cx + (r + 6) * cj), ay = int(cy + (r + 6) * sj);
                            if (ax >= 0 && ax < W && ay >= 0 && ay < H)
                                __builtin_prefetch(src[size_t(ay)] + ax);
                        }
                        const Argb q = src[size_t(qy)][qx];
                        // A nearly transparent pixel halves the budget, and at c above 0.6 ends
                        // the spoke there.
                        if (T && (q >> 24) < 10) {
                            budget /= 2;
                            if (c > 0.6)
                                break;
                        } else {
                            const int d = WatercolorDistance(q, p);
                            if (d > tau) {
                                // Crossing the tolerance cuts the budget hard. For example, budget
                                // 40, d = 120 and c = 0.4 give 30 − 15 = 15, then 14 after the
                                // step cost.
                                budget = c > 0.8 ? budget / 2 : budget * 3 / 4;
                                budget -= RoundEven(d / 8.0);
                            } else {
                                // A close pixel still costs at least 1 on top of the step cost,
                                // e.g. d = 40 takes 2 + 1.
                                budget -= std::max(1, RoundEven(d / 16.0));
                            }
                        }
                        budget -= 1;
                        if (budget < 1)
                            break;
                        // Only steps that leave budget ≥ 1 extend the spoke, so the pixel that
                        // exhausts it lies outside the blot. A spoke that stops at once keeps
                        // length 1.
                        length = r;
                    }
                    len[size_t(j)] = length;
                }
                // Smoothing runs only with five or more spokes. The index wraps around the circle,
                // so the first and last spokes count as neighbours.
                if (n > 4) {
                    for (int j = 0; j < n; ++j) {
                        float acc = 0.0f;
                        for (int t = -3; t <= 3; ++t)
                            acc += smoothW[t + 3] * float(len[size_t(((j + t) % n + n) % n)]);
                        smoothed[size_t(j)] = RoundEven(acc / smoothSum);
                    }
                    len.swap(smoothed);
                }
                // Each vertex lies at the end of its spoke, measured from the seed pixel's centre.
                for (int j = 0; j < n; ++j)
                    polygon[size_t(j)] = QPointF(cx + len[size_t(j)] * cosT[size_t(j)], cy + len[size_t(j)] * sinT[size_t(j)]);

                // The seed's colour at the blot opacity.
                const unsigned pa = p >> 24;
                // On a transparent picture the blot keeps the seed's own alpha scaled by o.
                // Otherwise it is o × 255, e.g. 102 at P4 = 40.
                const int alpha = T ? Round(pa * o) : Round(o * 255);
                if (alpha > 0) {
                    // QColor takes straight colour, so the premultiplied seed is unpremultiplied
                    // unless opaque.
                    const Argb straight = pa == 255 ? p : Unpremultiply(p);
                    painter.setBrush(QColor(int(RedOf(straight)), int(GreenOf(straight)), int(BlueOf(straight)), alpha));
                    painter.drawPolygon(polygon.data(), n);
                }

                // A full run publishes the canvas at most about every 200 ms, mapping the step to
                // progress 0–75.
                if (!Preview && sincePublished.elapsed() > 200) {
                    sincePublished.restart();
                    PublishIntermediate(Dest, Round(double(k) / ShapeCount * 75));
                    if (cancelled())
                        return;
                }
            }
        }
    }
    if (cancelled())
        return;

    // Colour-gated smoothing.
    SimilaritySmoothSurface_MT(Dest, nullptr, 5, 30, 3, false, 1.2, 5, 0, [Preview](double fraction) {
        // The smoothing fraction maps to progress 75–90, shown only in full runs.
        if (!Preview)
            UpdateProgressBar(75 + Round(fraction * 15));
    });
    if (cancelled())
        return;
    VibrancePop(Dest.snapshot(), Dest, 8, 5, 2, 40, 70);
    // The edge strokes are found on the original source, not on the painted canvas, and are
    // multiplied onto it with strength P5.
    EdgeStrokeLayer(Source, Dest, 5, 230, 10, EdgeBlend::Multiply, P5);
    if (!IsEffectCancelled())
        SharpenSurface(Dest, 40);

    // Paper texture: each pixel moves by 0.3 × (mean − texture) on R, G and B.
    if (TexW > 0 && TexH > 0 && TextureArr) {
        const IntGrid& tex = *TextureArr;
        // The texture coordinates depend only on the column, so they are worked out once. u wraps
        // within the scaled width, and tx1 is the next texture column, wrapping to 0 at the edge.
        std::vector<int> tx0(static_cast<size_t>(W)), tx1(static_cast<size_t>(W));
        std::vector<float> tfx(static_cast<size_t>(W));
        for (int x = 0; x < W; ++x) {
            const float u = float((x + TextureOffset) % ScaledTexW) / TextureScale;
            tx0[size_t(x)] = Trunc(u) % TexW;
            tx1[size_t(x)] = (tx0[size_t(x)] + 1) % TexW;
            tfx[size_t(x)] = u - std::floor(u);
        }
        const std::vector<Argb*> canvas = SurfaceRows(Dest);
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        constexpr int Band = 100;
        // Columns go in bands of 100 so that progress and cancellation are checked between bands.
        // Each band's rows are shared among workers, which write disjoint pixels.
        for (int bx = 0; bx < W; bx += Band) {
            if (!Preview && sinceProgress.elapsed() > 100) {
                sinceProgress.restart();
                UpdateProgressBar(90 + Round(double(bx) / W * 10));
            }
            if (cancelled())
                return;
            const int ex = std::min(W, bx + Band);
            ParallelForRange(0, H, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    // The row coordinate is found the same way, shifted by the same offset.
                    const float v = float((y + TextureOffset) % ScaledTexH) / TextureScale;
                    const int ty0 = Trunc(v) % TexH, ty1 = (ty0 + 1) % TexH;
                    const float fy = v - std::floor(v);
                    const int* r0 = tex[size_t(ty0)].data();
                    const int* r1 = tex[size_t(ty1)].data();
                    Argb* row = canvas[size_t(y)];
                    for (int x = bx; x < ex; ++x) {
                        const Argb px = row[x];
                        const int a = int(px >> 24);
                        // On a transparent picture, nearly transparent pixels keep their value.
                        if (T && a < 10)
                            continue;
                        const float fx = tfx[size_t(x)];
                        const int i0 = tx0[size_t(x)], i1 = tx1[size_t(x)];
                        const float top = r0[i0] + (r0[i1] - r0[i0]) * fx;
                        const float bot = r1[i0] + (r1[i1] - r1[i0]) * fx;
                        // t is the bilinear texture value, interpolated between two texture rows
                        // and two texture columns.
                        const int t = RoundEven(top + (bot - top) * fy);
                        // Texture below its mean lightens the pixel: mean 127 and t = 97 give
                        // delta 9.
                        const float delta = TextureStrength * float(TextureMean - t);
                        // Kept premultiplied-valid: no channel above alpha.
                        const int rr = Clamp(RoundEven(int((px >> 16) & 0xFF) + delta), 0, a);
                        const int gg = Clamp(RoundEven(int((px >> 8) & 0xFF) + delta), 0, a);
                        const int bb = Clamp(RoundEven(int(px & 0xFF) + delta), 0, a);
                        // Alpha is kept; only R, G and B change.
                        row[x] = (px & 0xFF000000u) | (Argb(rr) << 16) | (Argb(gg) << 8) | Argb(bb);
                    }
                }
            }, 32);
        }
    }
}

} // namespace velumbra

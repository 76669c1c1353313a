// Pencil Sketch 3 (effect 102), a "dynamic pencil": pencil strokes as random walks. Walkers start
// preferably in dark places, head along the local edge (or one of two default
// hatching axes in flat areas), wobble toward darker neighbours and darken the
// paper by an amount that shrinks as the drawing approaches the photograph's
// tone. Optional passes add local contrast before and bring back colour after.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <vector>

#include "effects/drawing/drawing_effects.h"
#include "engine/gradient.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

constexpr int kMaxWalkSteps = 5000;
//! Tries of the start-point search before an iteration is given up; a
//! photograph needs a handful, only a nearly white picture gets close.
constexpr int kMaxStartTries = 10000;
constexpr int kWobbleOffsets = 16;
//! Bands of walks worked in parallel (at most), and rounds over all of them.
constexpr int kMaxBands = 32;
constexpr int kRounds = 20;


//! A W × H buffer of 32-bit pixels addressed by rows.
struct Plane {
    int w = 0, h = 0;
    std::vector<Argb> px;
    Plane(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_)) {}
    Argb* row(int y) { return px.data() + size_t(y) * size_t(w); }
    const Argb* row(int y) const { return px.data() + size_t(y) * size_t(w); }
    Argb& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    Argb at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

inline int Sum3(Argb c) { return RedOf(c) + GreenOf(c) + BlueOf(c); }
inline Argb Grey(unsigned g, unsigned a = 255) { return MakeColor(a, g, g, g); }

//! Local contrast: each channel pushed away from a blend of its 9 × 9 local
//! mean (centre excluded) and the global mean.
void LocalContrast(Plane& S, int amount)
{
    CheckCancellation();
    const int w = S.w, h = S.h;
    qint64 sum[3] = {0, 0, 0};
    for (Argb c : S.px) {
        sum[0] += RedOf(c);
        sum[1] += GreenOf(c);
        sum[2] += BlueOf(c);
    }
    const qint64 n = qint64(w) * h;
    const int mean[3] = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};

    constexpr int pad = 9;
    const int pw = w + 2 * pad, ph = h + 2 * pad;
    Plane P(pw, ph);
    for (int y = 0; y < ph; ++y) {
        const Argb* s = S.row(std::clamp(y - pad, 0, h - 1));
        Argb* d = P.row(y);
        for (int x = 0; x < pw; ++x)
            d[x] = s[std::clamp(x - pad, 0, w - 1)];
    }
    // Column sums of 9 rows, slid down the picture; each row then slides a
    // 9-wide window across them.
    std::vector<std::array<int, 3>> col(static_cast<size_t>(pw));
    for (int x = 0; x < pw; ++x) {
        col[size_t(x)] = {0, 0, 0};
        for (int dy = -4; dy <= 4; ++dy) {
            const Argb c = P.at(x, pad + dy);
            col[size_t(x)][0] += RedOf(c);
            col[size_t(x)][1] += GreenOf(c);
            col[size_t(x)][2] += BlueOf(c);
        }
    }
    for (int y = 0; y < h; ++y) {
        CheckCancellation();
        if (y > 0) {
            const Argb* out = P.row(pad + y - 5);
            const Argb* in = P.row(pad + y + 4);
            for (int x = 0; x < pw; ++x) {
                col[size_t(x)][0] += int(RedOf(in[x])) - RedOf(out[x]);
                col[size_t(x)][1] += int(GreenOf(in[x])) - GreenOf(out[x]);
                col[size_t(x)][2] += int(BlueOf(in[x])) - BlueOf(out[x]);
            }
        }
        int win[3] = {0, 0, 0};
        for (int dx = -4; dx <= 4; ++dx)
            for (int k = 0; k < 3; ++k)
                win[k] += col[size_t(pad + dx)][size_t(k)];
        Argb* s = S.row(y);
        const Argb* p = P.row(pad + y);
        for (int x = 0; x < w; ++x) {
            if (x > 0)
                for (int k = 0; k < 3; ++k)
                    win[k] += col[size_t(pad + x + 4)][size_t(k)] - col[size_t(pad + x - 5)][size_t(k)];
            const Argb c = p[pad + x];
            const int c0[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
            int v[3];
            for (int k = 0; k < 3; ++k) {
                const int ml = (win[k] - c0[k]) / 80;
                const int mb = (2 * ml + mean[k]) / 3;
                v[k] = std::clamp(c0[k] + Round(double(c0[k] - mb) * amount / 100), 0, 255);
            }
            s[x] = MakeColor(AlphaOf(s[x]), unsigned(v[0]), unsigned(v[1]), unsigned(v[2]));
        }
    }
}

//! Brings colour back into a grey drawing pixel g from the photograph's colour.
Argb ColourPixel(unsigned g, Argb photo, double u)
{
    const int R = RedOf(photo), G = GreenOf(photo), B = BlueOf(photo);
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int chroma = mx - mn;
    const int L = (30 * R + 59 * G + 11 * B) / 100;
    double target[3] = {double(g), double(g), double(g)};
    if (chroma >= 10 && L >= 5) {
        double f = double(g) / L;
        if (f < 0.7)
            f = 0.7 * f + 0.21;
        const double q = std::min(1.0, chroma / 50.0);
        const int ch[3] = {R, G, B};
        for (int k = 0; k < 3; ++k) {
            const int c1 = std::clamp(Round(ch[k] * f), 0, 255);
            target[k] = Round(g * (1 - q) + c1 * q);
        }
    }
    unsigned out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = unsigned(Round(g * (1 - u) + target[k] * u));
    return MakeColor(255, out[0], out[1], out[2]);
}

} // namespace

void PencilSketch3(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    CheckCancellation();
    if (Source.isNull())
        return;
    const Image& src = Source;  // images are raster and immutable: read in place
    const int w = src.width(), h = src.height();
    if (w == 0 || h == 0 || !src.peekPixels() || Dest.width() < w || Dest.height() < h)
        return;

    const int P1s = Round(P1 * 2.55), P2s = Round(P2 * 2.55), P3s = Round(P3 * 2.55), P4s = Round(P4 * 2.55),
              P5s = Round(P5 * 2.55);
    const int maxi = Round((P1s * 100 + 1000) * std::min(35.0, w / 200.0) * std::min(35.0, h / 200.0));
    const double decay = P2s / 1500.0 + 0.7;            // pressure kept per step
    const int darkDivisor = (255 - P2s) / 8 + 8;
    const int edgeThreshold = P3s + 1;                  // walks follow edges above this gradient
    const int darkTolerance = P3s / 3;
    const double u = P5s / 255.0;                       // colour post-pass amount

    // S: the photograph over white; paper: the drawing, one grey byte a pixel
    // (it stays grey and opaque until the colour post-pass), white to begin.
    Plane S(w, h);
    std::vector<std::uint8_t> paper(size_t(w) * size_t(h), 255);
    std::vector<std::uint8_t> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const Argb* s = src.constRow(y);
        Argb* sr = S.row(y);
        for (int x = 0; x < w; ++x) {
            const unsigned a = AlphaOf(s[x]);
            alpha[size_t(y) * size_t(w) + size_t(x)] = std::uint8_t(a);
            if (a > 9) {
                const double k = a / 255.0;
                auto over = [k](unsigned c) { return unsigned(Round(c * k + (1 - k) * 255)); };
                sr[x] = MakeColor(a, over(RedOf(s[x])), over(GreenOf(s[x])), over(BlueOf(s[x])));
            } else {
                sr[x] = MakeColor(a, 255, 255, 255);
            }
        }
    }
    if (P4s > 0)
        LocalContrast(S, P4s);

    auto copyDrawingToDest = [&] {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* g = paper.data() + size_t(y) * size_t(w);
            Argb* out = Dest.row(y);
            for (int x = 0; x < w; ++x)
                out[x] = Grey(g[x]);
        }
    };
    auto updatePreviewUI = [&] {
        copyDrawingToDest();
        ShowPreviewPicture(Image::CopyFromBuffer(Dest.row(0), w, h, Dest.rowBytes()));
    };

    // R + G + B of S, read at every step of every walk.
    std::vector<std::int16_t> sumS(size_t(w) * size_t(h));
    for (size_t j = 0; j < sumS.size(); ++j)
        sumS[j] = std::int16_t(Sum3(S.px[j]));
    auto photoSum = [&](int x, int y) { return int(sumS[size_t(y) * size_t(w) + size_t(x)]); };

    // The walks are worked in horizontal bands, each with its own random
    // sequence and its share of the walks. A walk moves at most one pixel a
    // step and its pressure runs out within `reach` steps, so it never leaves
    // its band's rows widened by `reach`; bands at least twice that high, worked
    // even ones together and then odd ones, never touch the same pixels. The
    // walks are spread over rounds, each round visiting all bands, so every
    // part of the picture is drawn over the whole run as before. The band
    // layout depends on the picture and the sliders alone, so a seed gives the
    // same drawing whatever the number of threads.
    int reach = 2;
    for (double pr = 768 >> 6; pr >= 0.01 && reach < kMaxWalkSteps + 2; pr *= decay)
        ++reach;
    const int bandCount = std::clamp(h / (2 * reach), 1, kMaxBands);
    const int xMax = w - 2, yMax = h - 2;
    struct WalkBand {
        int top = 0, bottom = 0;      // rows [top, bottom) where its walks start
        qint64 walks = 0;             // its share of the run's walks
        bool startPossible = false;
        BandRandom rng;
    };
    std::vector<WalkBand> bands(static_cast<size_t>(bandCount));
    // A start is drawn anywhere (clamped to the inner pixels) and kept with a
    // chance of (254 − grey) / 255, so the walks fall on the bands in
    // proportion to that weight, summed over the places a draw can hit. Each
    // band gets its share; and as many walks as would find a start within
    // the tries in all (only a nearly white picture loses any).
    std::vector<double> weight(static_cast<size_t>(bandCount), 0.0);
    double totalWeight = 0;
    if (xMax >= 1 && yMax >= 1) {
        for (int b = 0; b < bandCount; ++b) {
            const int top = int(qint64(h) * b / bandCount), bottom = int(qint64(h) * (b + 1) / bandCount);
            qint64 sum = 0;
            for (int y0 = top; y0 < bottom; ++y0) {
                const int y = std::clamp(y0, 1, yMax);
                for (int x0 = 0; x0 < w; ++x0)
                    sum += std::max(0, 254 - photoSum(std::clamp(x0, 1, xMax), y) / 3);
            }
            weight[size_t(b)] = double(sum);
            totalWeight += double(sum);
        }
    }
    const double acceptance = totalWeight / (255.0 * double(w) * double(h));
    const double startFound = acceptance >= 1 ? 1.0 : 1 - std::pow(1 - acceptance, double(kMaxStartTries));
    const double walksInAll = (double(maxi) + 1) * startFound;
    double before = 0;
    for (int b = 0; b < bandCount; ++b) {
        WalkBand& band = bands[size_t(b)];
        band.top = int(qint64(h) * b / bandCount);
        band.bottom = int(qint64(h) * (b + 1) / bandCount);
        // Can any start ever be accepted? Starts need a grey below the
        // threshold, which is at most 254. Without one, the search would never end.
        band.startPossible = weight[size_t(b)] > 0;
        if (totalWeight > 0) {
            const double after = before + weight[size_t(b)];
            band.walks = qint64(std::llround(walksInAll * after / totalWeight)) -
                         qint64(std::llround(walksInAll * before / totalWeight));
            before = after;
        }
        band.rng = BandRandom(std::uint32_t(Random(0x7FFFFFFF)));
    }

    // The wobble offsets around the walk's heading.
    std::array<double, kWobbleOffsets> wobble{};
    for (int j = 0; j < kWobbleOffsets; ++j)
        wobble[size_t(j)] = -1.2 + j * 0.17142857142857143;
    // Headings are kept as their cosine and sine, and turned by adding angles
    // (cos(θ + ω) = cos θ cos ω − sin θ sin ω, …), so a walk needs no sine or
    // cosine of its own: those of the offsets, the edge turn and the four
    // hatching axes are known here.
    std::array<double, kWobbleOffsets> offsetCos{}, offsetSin{};
    for (int j = 0; j < kWobbleOffsets; ++j) {
        offsetCos[size_t(j)] = std::cos(wobble[size_t(j)]);
        offsetSin[size_t(j)] = std::sin(wobble[size_t(j)]);
    }
    const double turnCos = std::cos(AlongEdgeTurn), turnSin = std::sin(AlongEdgeTurn);
    constexpr std::array<double, 4> hatchAxes = {3.81229, 0.6707, 2.74159, -0.4};
    std::array<double, 4> hatchCos{}, hatchSin{};
    for (size_t j = 0; j < hatchAxes.size(); ++j) {
        hatchCos[j] = std::cos(hatchAxes[j]);
        hatchSin[j] = std::sin(hatchAxes[j]);
    }

    std::atomic<bool> stopped{false};
    auto walk = [&](WalkBand& band) {
        BandRandom& rng = band.rng;
        // Start point: darker places are chosen more often, pure white never.
        int x0 = 0, y0 = 0, x = 0, y = 0;
        bool found = false;
        for (int tries = 1; tries <= kMaxStartTries; ++tries) {
            x0 = rng.Random(w);
            y0 = band.top + rng.Random(band.bottom - band.top);
            x = std::clamp(x0, 1, xMax);
            y = std::clamp(y0, 1, yMax);
            const int t = rng.Random(255);
            if (photoSum(x, y) / 3 < t) {
                found = true;
                break;
            }
            if (tries % 1000 == 0 && IsEffectCancelled()) {
                stopped = true;
                return;
            }
        }
        if (!found)
            return;
        double px = x0, py = y0;
        std::array<double, kWobbleOffsets> wobbleCos{}, wobbleSin{};

        // Heading: along the edge, or a default hatching axis in flat areas.
        int gx = 0, gy = 0, N = 0;
        {
            int gxc[3], gyc[3];
            const Argb* r0 = S.row(y - 1);
            const Argb* r1 = S.row(y);
            const Argb* r2 = S.row(y + 1);
            const Argb* rowsAround[3] = {r0, r1, r2};
            for (int ch = 0; ch < 3; ++ch) {
                // Scharr weights on one channel, pointing from bright to dark.
                const int sh = 16 - 8 * ch;
                auto v = [&](int xx, int yy) { return int((rowsAround[yy - y + 1][xx] >> sh) & 0xFF); };
                const Gradient g = GradientAt(v, x, y, 3, 10);
                gyc[ch] = -g.gy;
                gxc[ch] = -g.gx;
            }
            gy = std::max({gyc[0], gyc[1], gyc[2]});
            gx = std::max({gxc[0], gxc[1], gxc[2]});
            N = std::abs(gx) + std::abs(gy);
        }
        double headingCos, headingSin;
        if (N > edgeThreshold) {
            // Across the gradient: its direction turned by the edge turn.
            const double r = std::sqrt(double(gx) * gx + double(gy) * gy);
            const double gc = gx / r, gs = gy / r;
            headingCos = gc * turnCos - gs * turnSin;
            headingSin = gs * turnCos + gc * turnSin;
        } else {
            size_t axis;
            if (rng.Random(100) < 27)
                axis = rng.Random(100) <= 50 ? 0 : 1;
            else
                axis = rng.Random(100) <= 50 ? 2 : 3;
            headingCos = hatchCos[axis];
            headingSin = hatchSin[axis];
        }
        (void)rng.RandomReal();
        const bool defaultHatch = N < edgeThreshold;
        // A default-hatch walk throws the wobble search away (its turn is
        // drawn at random), so only the other walks need the offsets.
        if (!defaultHatch) {
            for (int j = 0; j < kWobbleOffsets; ++j) {
                wobbleCos[size_t(j)] = headingCos * offsetCos[size_t(j)] - headingSin * offsetSin[size_t(j)];
                wobbleSin[size_t(j)] = headingSin * offsetCos[size_t(j)] + headingCos * offsetSin[size_t(j)];
            }
        }

        // The step below is a chain of dependent reads: everything it reads
        // besides the pixels sits in locals, so no step waits on a reload
        // (writes to the paper could otherwise alias what the closure holds).
        const size_t stride = size_t(w);
        const int right = w - 1, bottom = h - 1, divisor = darkDivisor, tolerance = darkTolerance;
        const double keep = decay;
        std::uint8_t* const drawing = paper.data();
        const Argb* const photo = S.px.data();
        const std::int16_t* const sums = sumS.data();
        double p = (768 - photoSum(x, y)) >> 6;  // pressure
        for (int n = 0; n < kMaxWalkSteps; ++n) {
            // Darken the paper toward the photograph's tone.
            const size_t at = size_t(y) * stride + size_t(x);
            std::uint8_t& d = drawing[at];
            const Argb sp = photo[at];
            int Z = (3 * int(d) - int(sums[at])) / divisor;
            if (Z <= -5) {
                d = std::uint8_t(std::min(Round(1.1 * RedOf(sp)), 255));
            } else {
                Z = std::max(Z, 0);
                d = std::uint8_t((unsigned(d) * unsigned(255 - Z)) >> 8);
            }

            // Wobble toward the darkest neighbour ahead.
            double omega = 0;
            int wobbleIndex = -1;
            if (rng.Random(100) >= 25) {
                if (defaultHatch) {
                    omega = rng.RandomReal() * 0.3 - 0.15;
                } else {
                    // Without branches: which offset wins is as good as random,
                    // so a branch per offset would be mispredicted half the time.
                    int best = 768;
                    for (int j = 0; j < kWobbleOffsets; ++j) {
                        const int qx = RoundInLoop(px + wobbleCos[size_t(j)]), qy = RoundInLoop(py + wobbleSin[size_t(j)]);
                        const bool onPaper = unsigned(qx) <= unsigned(right) && unsigned(qy) <= unsigned(bottom);
                        const int v = int(sums[onPaper ? size_t(qy) * stride + size_t(qx) : 0]);
                        const bool darker = onPaper && v < best + tolerance;
                        best = darker ? v : best;
                        wobbleIndex = darker ? j : wobbleIndex;
                    }
                    if (wobbleIndex >= 0)
                        omega = wobble[size_t(wobbleIndex)];
                }
            }

            if (wobbleIndex >= 0) {  // cos and sin of θ + ω are already known
                px += wobbleCos[size_t(wobbleIndex)];
                py += wobbleSin[size_t(wobbleIndex)];
            } else if (omega == 0) {
                px += headingCos;
                py += headingSin;
            } else {
                // |ω| ≤ 0.15: a few terms of the series are exact to 1e-9.
                const double o2 = omega * omega;
                const double oc = 1 - o2 / 2 * (1 - o2 / 12 * (1 - o2 / 30));
                const double os = omega * (1 - o2 / 6 * (1 - o2 / 20 * (1 - o2 / 42)));
                px += headingCos * oc - headingSin * os;
                py += headingSin * oc + headingCos * os;
            }
            x = RoundInLoop(px);
            y = RoundInLoop(py);
            p *= keep;
            if (p < 0.01)
                break;
            // A stroke that runs off the paper ends there: held at the rim,
            // it would pile its darkening up into a line along the border.
            if (x < 0 || y < 0 || x > right || y > bottom)
                break;
        }
    };

    if (!Preview)
        UpdateProgressBar(0);
    for (int r = 0; r < kRounds; ++r) {
        CheckCancellation();
        if (!Preview) {
            UpdateProgressBar(r * 100 / kRounds);
            if (r > 0 && r % 4 == 0) {
                copyDrawingToDest();
                PublishIntermediate(Dest);
            }
        } else if (r % 5 == 0) {
            updatePreviewUI();
        }
        for (int parity = 0; parity < 2; ++parity) {
            ParallelFor(0, (bandCount + 1 - parity) / 2, [&](int j) {
                WalkBand& band = bands[size_t(2 * j + parity)];
                if (!band.startPossible)
                    return;
                const qint64 first = band.walks * r / kRounds, last = band.walks * (r + 1) / kRounds;
                for (qint64 i = first; i < last; ++i) {
                    if (((i - first) & 63) == 0 && (stopped.load(std::memory_order_relaxed) || IsEffectCancelled())) {
                        stopped = true;
                        return;
                    }
                    walk(band);
                }
            });
            CheckCancellation();
        }
    }
    if (!Preview)
        UpdateProgressBar(100);

    // Colour post-pass, then the source's alpha comes back; colour bytes are
    // scaled by it so the destination holds valid premultiplied pixels.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* g = paper.data() + size_t(y) * size_t(w);
        const std::uint8_t* a = alpha.data() + size_t(y) * size_t(w);
        const Argb* photo = S.row(y);
        Argb* out = Dest.row(y);
        for (int x = 0; x < w; ++x) {
            const Argb drawn = P5s > 0 && g[x] < 201 ? ColourPixel(g[x], photo[x], u) : Grey(g[x]);
            out[x] = Premultiply((drawn & 0x00FFFFFFu) | (Argb(a[x]) << 24));
        }
    }
    if (Preview)
        ShowPreviewPicture(Image::CopyFromBuffer(Dest.row(0), w, h, Dest.rowBytes()));
}

} // namespace velumbra

// Pencil Sketch 2 (effect 101): grey pencil hatching on white paper by greedy stochastic
// stroke placement. Short straight strokes are proposed at random places along
// the local edge direction; each candidate is scored by how much it brings the
// drawing closer to a grey version of the photograph, and only the best
// improving candidate of each group is committed. An optional pass lays the
// photograph's colours over the grey drawing (Color blend).
//
// Every commit changes what the next candidate nearby is scored against, so
// strokes are laid one after another within a band of rows; bands far enough
// apart are worked in parallel (see the stroke loop). Per-pixel data is
// precomputed into row-major arrays and nothing is allocated while candidates
// are scored.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/drawing/drawing_effects.h"
#include "engine/gradient.h"
#include "engine/parallel.h"
#include "engine/pixel.h"
#include "engine/random.h"
#include "engine/raster.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

constexpr float DefaultHatchAngle = 2.6415927f;   //!< near-diagonal hatch
constexpr float JitteredHatchAngle = 2.7415926f;  //!< its slightly turned twin
constexpr int MaxPathPoints = 2001;
constexpr std::uint32_t SnapshotIntervalMs = 200;
constexpr int MaxBands = 32;  //!< bands of strokes worked in parallel (at most)
constexpr int Rounds = 50;    //!< rounds over all bands


//! What the stroke loop reads and writes at one pixel, packed into one word so
//! that a proposal or a path point costs one memory access.
struct GridCell {
    std::uint8_t target;       //!< grey target of the photograph
    std::uint8_t grey;         //!< the drawing: grey level (transparent paper counts as white)
    std::uint8_t flags;        //!< Drawable, TransparentPaper
    std::uint8_t lengthBonus;  //!< min(gradient magnitude div 2500, 40)
};
static_assert(sizeof(GridCell) == 4 && offsetof(GridCell, grey) == 1 && offsetof(GridCell, flags) == 2);
constexpr std::uint8_t Drawable = 1;          //!< source alpha above 9: strokes may touch it
constexpr std::uint8_t TransparentPaper = 2;  //!< paper left transparent

//! A stroke direction as its cosine and sine, times DirectionScale.
struct Direction {
    std::int16_t cos, sin;
};
constexpr int DirectionScale = 32767;
inline Direction DirectionOf(double c, double s)
{
    return {std::int16_t(std::lround(c * DirectionScale)), std::int16_t(std::lround(s * DirectionScale))};
}

struct PathPoint {
    int x, y;
};

//! A stroke's pixels, in drawing order.
struct StrokePath {
    std::array<PathPoint, MaxPathPoints> points;
    int count = 0;
};

//! Integer Bresenham from (x0, y0) to (x1, y1), both ends included.
void RasteriseSegment(int x0, int y0, int x1, int y1, StrokePath& path)
{
    path.count = 0;
    const int adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
    if (adx > MaxPathPoints - 1 || ady > MaxPathPoints - 1)
        return;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = adx - ady;
    for (;;) {
        path.points[path.count++] = {x0, y0};
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 > -ady) {
            err -= ady;
            x0 += sx;
        }
        if (e2 < adx) {
            err += adx;
            y0 += sy;
        }
    }
}

//! Pencil weight of point c of an n-point stroke: 0 at the middle, rising
//! toward the ends (the stroke fades into what lies under it).
inline int StrokeFade(int c, int n)
{
    if (n <= 1)
        return 0;
    return std::abs(c - n / 2) * 384 / (n - 1);
}

//! The drawing as an image: opaque grey everywhere except the transparent
//! paper. Each call makes a new image, so a picture handed to the
//! user-interface thread is always one complete state of the drawing.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
Image DrawingImage(const std::vector<GridCell>& cells, int W, int H)
{
    Surface surface(W, H);
    for (int y = 0; y < H; ++y) {
        const GridCell* in = cells.data() + qint64(y) * W;
        Argb* out = surface.row(y);
        for (int x = 0; x < W; ++x) {
            // Branch-free on the cell's four bytes, so the loop vectorises.
            std::uint32_t c;
            std::memcpy(&c, &in[x], 4);
            const std::uint32_t grey = (c >> 8) & 0xFFu;
            const std::uint32_t keep = ((c >> 17) & 1u) - 1u;  // all ones unless transparent paper
            out[x] = keep & (0xFF000000u | grey * 0x010101u);
        }
    }
    return std::move(surface).intoImage();
}

} // namespace

void PencilSketch2(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    CheckCancellation();

    // Derived values.
    const int q = Round(P5 * 2.5);              // 0 … 250: candidates per group
    const int maxLen = P2 + 5;                  // longest stroke
    const int minLen = std::min(P1, P2 + 5);    // shortest stroke
    const int base = P3 * 20 + 100;             // strokes per 200 × 200 pixels
    const int T3 = P4;                          // colour-pass strength in percent
    const int W = Source.width(), H = Source.height();
    const qint64 area = qint64(W) * H;

    const int maxi = Preview ? base : Round(double(area) / 40000.0 * base) + 1;

    // Transparency test on the first 2001 pixels in index order.
    bool transparent = false;
    {
        const qint64 probe = std::min<qint64>(area, 2001);
        for (qint64 k = 0; k < probe && !transparent; ++k)
            transparent = AlphaOf(Source.constRow(int(k / W))[k % W]) < 250;
    }

    // Paper, grey target and per-pixel flags. The drawing is kept as its grey
    // level (the green channel of an opaque grey pixel; transparent paper counts
    // as white). Transparent paper lies where the source alpha is below 10 and
    // strokes only touch pixels whose source alpha is above 9, so which pixels
    // are transparent never changes during the run.
    std::vector<GridCell> cells(static_cast<size_t>(area));
    // Stroke direction θ (0 … π) as its cosine and sine: no sine, cosine or
    // arc tangent per pixel or per candidate.
    const Direction defaultDirection = DirectionOf(std::cos(double(DefaultHatchAngle)), std::sin(double(DefaultHatchAngle)));
    const Direction jitteredDirection =
        DirectionOf(std::cos(double(JitteredHatchAngle)), std::sin(double(JitteredHatchAngle)));
    std::vector<Direction> directions(static_cast<size_t>(area), defaultDirection);
    std::vector<std::uint8_t> edgeDarkening(static_cast<size_t>(area), 0);    // magnitude div 1800
    for (int y = 0; y < H; ++y) {
        const Argb* src = Source.constRow(y);
        GridCell* row = cells.data() + qint64(y) * W;
        for (int x = 0; x < W; ++x) {
            const Argb c = src[x];
            const int a = AlphaOf(c);
            row[x].target = a <= 10 ? 255 : std::uint8_t((3 * RedOf(c) + 6 * GreenOf(c) + BlueOf(c)) / 10);
            row[x].grey = 255;
            row[x].flags = std::uint8_t((a > 9 ? Drawable : 0) | (transparent && a < 10 ? TransparentPaper : 0));
            row[x].lengthBonus = 0;
        }
    }

    // The run draws from the process-wide generator, in blocks (one atomic
    // reservation per few thousand draws instead of one per draw).
    RandomBlock rng;

    // Gradient of the grey target: strokes run across it, along edges; flat
    // places get the default hatch (with a little random jitter where the
    // gradient is weak but not zero). Border pixels keep magnitude 0.
    // The gradient and its direction depend on the target alone, so rows are
    // worked in parallel; a weak pixel is only marked there, and its jitter is
    // drawn afterwards in row order, as every draw of the run comes from the
    // one sequence.
    constexpr std::int16_t DrawJitter = -1;   //!< weak gradient: jittered hatch (as a sine, never a real one)
    constexpr std::int16_t DrawAndDrop = -2;  //!< no gradient: a draw, then the default hatch
    const double turnCos = std::cos(AlongEdgeTurn), turnSin = std::sin(AlongEdgeTurn);
    std::atomic<bool> stopped{false};
    ParallelForRange(1, std::max(1, H - 1), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            if (stopped.load(std::memory_order_relaxed) || IsEffectCancelled()) {
                stopped = true;
                return;
            }
            const GridCell* up = cells.data() + qint64(y - 1) * W;
            GridCell* mid = cells.data() + qint64(y) * W;
            const GridCell* down = cells.data() + qint64(y + 1) * W;
            Direction* directionRow = directions.data() + qint64(y) * W;
            std::uint8_t* darkeningRow = edgeDarkening.data() + qint64(y) * W;
            auto targetAt = [&](int x, int yy) {
                return int((yy < y ? up : yy > y ? down : static_cast<const GridCell*>(mid))[x].target);
            };
            for (int x = 1; x <= W - 2; ++x) {
                // Scharr-like weights, pointing from bright to dark.
                const Gradient g = GradientAt(targetAt, x, y, 47, 162);
                const int gx = -g.gx, gy = -g.gy;
                const int magnitude = std::abs(gx) + std::abs(gy);
                Direction direction;
                if (magnitude > 3000) {
                    // Along the edge: the gradient's direction turned, then
                    // taken as an axis, 0 … π (sine not below zero).
                    const double r = std::sqrt(double(gx) * gx + double(gy) * gy);
                    const double gc = gx / r, gs = gy / r;
                    double c = gc * turnCos - gs * turnSin, sn = gs * turnCos + gc * turnSin;
                    if (sn < 0 || (sn == 0 && c > 0)) {
                        c = -c;
                        sn = -sn;
                    }
                    direction = DirectionOf(c, sn);
                } else {
                    direction = {0, magnitude == 0 ? DrawAndDrop : DrawJitter};
                }
                directionRow[x] = direction;
                mid[x].lengthBonus = std::uint8_t(std::min(magnitude / 2500, 40));
                darkeningRow[x] = std::uint8_t(magnitude / 1800);
            }
        }
    }, 16);
    CheckCancellation();
    for (int y = 1; y <= H - 2; ++y) {
        Direction* directionRow = directions.data() + qint64(y) * W;
        for (int x = 1; x <= W - 2; ++x) {
            const std::int16_t mark = directionRow[x].sin;
            if (mark < 0) {
                const bool jitter = rng.Random(100) <= 50;
                // Pixels with no gradient at all take the default hatch.
                directionRow[x] = jitter && mark == DrawJitter ? jitteredDirection : defaultDirection;
            }
        }
    }

    // Images without interior pixels stay plain paper.
    if (W >= 3 && H >= 3) {
        // Strokes bend round a corner where the directions at both ends
        // differ by more than 1.05 radians: cos(difference) below cos 1.05.
        const double cornerDot = std::cos(1.05) * double(DirectionScale) * DirectionScale;
        // Pencil weights of the stroke points for every stroke length a
        // candidate can have (longer paths, clipped oddly, fall back to
        // StrokeFade): the score loop then needs no division per point.
        const int fadeRows = maxLen + 4;
        std::vector<std::uint16_t> fades(size_t(fadeRows) * size_t(fadeRows));
        for (int n = 0; n < fadeRows; ++n)
            for (int c = 0; c < n; ++c)
                fades[size_t(n) * size_t(fadeRows) + size_t(c)] = std::uint16_t(StrokeFade(c, n));
        // Strokes are laid in horizontal bands worked in parallel, each with
        // its own random sequence and its share of the run's iterations (by
        // rows); a stroke starts in its band and reaches at most `reach` rows
        // out of it, so bands at least twice that high, worked even ones
        // together and then odd ones, never touch the same pixels. The
        // iterations are spread over rounds that visit every band, so each part
        // of the picture goes through the same schedule (long strokes early,
        // fine corrections late) as the whole did. The layout depends on the
        // picture and the sliders alone: a seed gives the same drawing on any
        // number of threads.
        const int reach = maxLen / 2 + 2;
        const int interior = H - 2;
        const int bandCount = std::clamp(interior / (2 * reach), 1, MaxBands);
        struct StrokeBand {
            int top = 0, bottom = 0;  // interior rows [top, bottom) where its strokes start
            int maxi = 0;             // its iterations: 0 … maxi
            BandRandom rng;
            std::unique_ptr<StrokePath> candidate = std::make_unique<StrokePath>();
            std::unique_ptr<StrokePath> best = std::make_unique<StrokePath>();
        };
        std::vector<StrokeBand> bands(static_cast<size_t>(bandCount));
        for (int b = 0; b < bandCount; ++b) {
            StrokeBand& band = bands[size_t(b)];
            band.top = 1 + int(qint64(interior) * b / bandCount);
            band.bottom = 1 + int(qint64(interior) * (b + 1) / bandCount);
            band.maxi = bandCount == 1 ? maxi : std::max(1, Round(double(maxi) * (band.bottom - band.top) / interior));
            band.rng = BandRandom(std::uint32_t(rng.Random(0x7FFFFFFF)));
        }

        auto iterate = [&](StrokeBand& band, int i) {
            BandRandom& rng = band.rng;
            StrokePath& candidate = *band.candidate;
            StrokePath& best = *band.best;
            const int bandMaxi = band.maxi;
            const int pct = int(qint64(i) * 100 / bandMaxi);
            const int groups = pct <= 5 ? 26 : int(qint64(i) * 4 / bandMaxi) + 1;
            int T = q < 128 ? (110 - pct) / ((128 - q) / 25 + 1) : (110 - pct) * ((q - 127) / 15 + 1);
            if (pct < 5)
                T /= 4;
            const int patienceLimit = T / 20 + 5;

            for (int g = 0; g < groups; ++g) {
                qint64 bestScore = 0;
                int bestTone = 0;
                int patience = 0;
                for (int cand = 0; cand <= T; ++cand) {
                    // Centre: late in the run, proposals where the drawing is
                    // already close to the target are mostly redrawn.
                    int x, y;
                    qint64 centre;
                    for (;;) {
                        x = 1 + rng.Random(W - 2);
                        y = band.top + rng.Random(band.bottom - band.top);
                        centre = qint64(y) * W + x;
                        const GridCell ci = cells[size_t(centre)];
                        const int err = (ci.flags & Drawable) ? std::abs(int(ci.target) - int(ci.grey)) : 0;
                        const int r = rng.Random(5 * pct);
                        if (!(err < r && pct > 4))
                            break;
                    }
                    const GridCell ci = cells[size_t(centre)];
                    const int tone = (2 * ci.grey + ci.target) / 3;

                    // (two draws, in this order)
                    int L = rng.Random(maxLen / 2 - pct + 100) / 3;
                    L += rng.Random(ci.lengthBonus) + minLen + 3;
                    L = std::min(L, maxLen);

                    const Direction dir = directions[size_t(centre)];
                    const double halfCos = dir.cos * (0.5 / DirectionScale), halfSin = dir.sin * (0.5 / DirectionScale);

                    // Strokes that would bend round a corner are shortened.
                    const int fx = Clamp(x + Round(L * halfCos), 0, W - 1);
                    const int fy = Clamp(y + Round(L * halfSin), 0, H - 1);
                    const Direction end = directions[size_t(qint64(fy) * W + fx)];
                    const qint64 dot = qint64(dir.cos) * end.cos + qint64(dir.sin) * end.sin;
                    if (double(dot) < cornerDot) {
                        L /= 3;
                        if (L < 2)
                            L = 1;
                    }

                    const int dx = Round(L * halfCos), dy = Round(L * halfSin);
                    RasteriseSegment(Clamp(x - dx, 0, W - 1), Clamp(y - dy, 0, H - 1), Clamp(x + dx, 0, W - 1),
                                     Clamp(y + dy, 0, H - 1), candidate);
                    const int n = candidate.count;
                    if (n == 0)
                        continue;

                    // Score: change of the distance to the target along the
                    // path if this stroke were drawn (full tone at its middle).
                    qint64 score = 0;
                    const std::uint16_t* fade = n < fadeRows ? fades.data() + size_t(n) * size_t(fadeRows) : nullptr;
                    for (int c = 0; c < n; ++c) {
                        const size_t k = size_t(qint64(candidate.points[c].y) * W + candidate.points[c].x);
                        const GridCell pi = cells[k];
                        if (!(pi.flags & Drawable))
                            continue;
                        const int under = pi.grey;
                        const int w = std::min(fade ? int(fade[c]) : StrokeFade(c, n), 255);
                        const int v = ((255 - w) * tone + w * under) / 255;
                        score += std::abs(v - int(pi.target)) - std::abs(under - int(pi.target));
                    }
                    if (score < bestScore) {
                        bestScore = score;
                        bestTone = tone;
                        best.count = n;
                        std::copy_n(candidate.points.begin(), n, best.points.begin());
                        patience = 0;
                    }
                    if (++patience >= patienceLimit) {
                        if (bestScore < 0)
                            break;
                        patience = 0;
                    }
                }

                // Commit the best improving stroke, a little lighter than scored.
                if (bestScore < 0) {
                    const int n = best.count;
                    for (int c = 0; c < n; ++c) {
                        const size_t k = size_t(qint64(best.points[c].y) * W + best.points[c].x);
                        GridCell& cell = cells[k];
                        if (!(cell.flags & Drawable))
                            continue;
                        const int f = std::min(StrokeFade(c, n) + 64, 255);
                        cell.grey = std::uint8_t(((255 - f) * bestTone + f * cell.grey) / 255);
                    }
                }
            }
        };

        std::atomic<bool> stopped{false};
        std::uint32_t lastSnapshot = TickCount();
        for (int r = 0; r < Rounds; ++r) {
            CheckCancellation();
            // A complete copy of the drawing for the workspace every 200 ms,
            // made only when something shows it (previews and the command
            // line do not); the progress goes either way.
            if (const std::uint32_t now = TickCount(); std::uint32_t(now - lastSnapshot) > SnapshotIntervalMs) {
                lastSnapshot = now;
                if (!Preview)
                    PublishIntermediate(PicturesInProgressShown() ? DrawingImage(cells, W, H) : Image(),
                                        r * 100 / Rounds + 1);
            }
            for (int parity = 0; parity < 2; ++parity) {
                ParallelFor(0, (bandCount + 1 - parity) / 2, [&](int j) {
                    StrokeBand& band = bands[size_t(2 * j + parity)];
                    const qint64 iterations = qint64(band.maxi) + 1;
                    const int first = int(iterations * r / Rounds), last = int(iterations * (r + 1) / Rounds);
                    for (int i = first; i < last; ++i) {
                        if (stopped.load(std::memory_order_relaxed) || IsEffectCancelled()) {
                            stopped = true;
                            return;
                        }
                        iterate(band, i);
                    }
                });
                CheckCancellation();
            }
        }

        // Edge darkening of the pencil lines.
        for (size_t k = 0; k < size_t(area); ++k) {
            GridCell& cell = cells[k];
            if ((cell.flags & (Drawable | TransparentPaper)) == Drawable && cell.grey < 180)
                cell.grey = std::uint8_t(std::max(0, int(cell.grey) - int(edgeDarkening[k])));
        }
    }

    const Image drawn = DrawingImage(cells, W, H);
    cells = {};
    directions = {};
    edgeDarkening = {};

    // Finishing: the drawing, and with a colour amount, the photograph's hue
    // and saturation over its luminosity.
    Dest.clear(0);
    Dest.drawImage(drawn, 0, 0);
    if (T3 > 0) {
        if (!Preview)
            PublishIntermediate(drawn);
        const int alpha = Round(T3 / 100.0 * 255);
        BlendImage(Dest, Source, 0, 0, BlendMode::Color, alpha / 255.0);
    }
}

} // namespace velumbra

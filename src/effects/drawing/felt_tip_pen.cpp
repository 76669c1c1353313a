// Felt-tip pen (effect 202), marker rendering: flat rectangular marker strokes in a brightened,
// more saturated local colour, multiplied onto the paper on a regular grid,
// following edges where there are some and a loose diagonal elsewhere and
// stopping where the colour under them changes; then thin, slightly curved
// dark-grey contour strokes along strong edges.
//
// Every random decision is made first, in one fixed order, so a seed gives the
// same strokes on any number of cores. The strokes are then rasterised here
// (an anti-aliased rotated rectangle, a thin curve with round ends) in bands
// of rows worked in parallel: each band draws the part of every stroke that
// falls in it, in list order, so each pixel sees its strokes in the order they
// were made and the bands leave no seam.

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "effects/drawing/drawing_effects.h"
#include "engine/gradient.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! The densest grid of marker strokes, reached at kDensestStepFrom.
constexpr int kDensestStep = 4;
constexpr int kDensestStepFrom = 76;

inline int Luma(Argb c) { return (30 * RedOf(c) + 59 * GreenOf(c) + 11 * BlueOf(c)) / 100; }

//! Pushes the strongest channel up and the weakest down when the colour has
//! some chroma already.
Argb ChromaBoost(Argb c)
{
    int ch[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
    const int mx = std::max({ch[0], ch[1], ch[2]}), mn = std::min({ch[0], ch[1], ch[2]});
    if (mx - mn <= 34)
        return c;
    int f = 2 * mx - 2 * mn > 110 ? 40 : 2 * (mx - mn - 35);
    for (int& v : ch)
        if (v == mx)
            v = std::min(v + f, 255);
    f /= 2;
    for (int& v : ch)
        if (v == mn)
            v = std::max(v - f, 0);
    return MakeColor(AlphaOf(c), unsigned(ch[0]), unsigned(ch[1]), unsigned(ch[2]));
}

inline int ColourDistance(Argb a, Argb b)
{
    return std::abs(int(RedOf(a)) - int(RedOf(b))) + std::abs(int(GreenOf(a)) - int(GreenOf(b)))
           + std::abs(int(BlueOf(a)) - int(BlueOf(b)));
}

//! The luminance of the picture, one byte a pixel, and its Sobel gradient
//! (pointing from bright to dark) worked out where it is asked for: the
//! strokes look at a small part of the pixels, and a stored gradient of the
//! whole picture would cost eight bytes a pixel. Border pixels have none.
class LumaGradient {
public:
    LumaGradient(int w, int h) : W(w), H(h), luma_(size_t(w) * size_t(h)) {}
    std::uint8_t* row(int y) { return luma_.data() + size_t(y) * size_t(W); }
    int lumaAt(int x, int y) const { return luma_[size_t(y) * size_t(W) + size_t(x)]; }

    //! The gradient (pointing from bright to dark); zero on the border.
    Gradient vector(int x, int y) const
    {
        if (x < 1 || x > W - 2 || y < 1 || y > H - 2)
            return {};
        const Gradient g = at(x, y);
        return {-g.gx, -g.gy};
    }
    int magnitude(int x, int y) const
    {
        if (x < 1 || x > W - 2 || y < 1 || y > H - 2)
            return 0;
        const Gradient g = at(x, y);
        return std::abs(g.gx) + std::abs(g.gy);
    }
    //! The direction along the edge; 0 where there is no gradient.
    float angle(int x, int y) const
    {
        if (x < 1 || x > W - 2 || y < 1 || y > H - 2)
            return 0.0f;
        const Gradient g = at(x, y);
        const int gx = -g.gx, gy = -g.gy;
        return (gx != 0 || gy != 0) ? float(std::atan2(double(gy), double(gx)) + AlongEdgeTurn) : 0.0f;
    }

    const int W, H;

private:
    Gradient at(int x, int y) const
    {
        return GradientAt([this](int sx, int sy) { return lumaAt(sx, sy); }, x, y);
    }
    std::vector<std::uint8_t> luma_;
};

//! A marker stroke: a rectangle along theta from `back` behind to `fwd` ahead
//! of its centre (x + jx, y + jy), halfWidth to either side.
struct Marker {
    int x, y;  //!< its grid point
    float jx, jy;
    double theta;
    float ct, st;  //!< its cosine and sine, once its reach is known
    float fwd, back;  //!< both hold the stroke's length until its reach is known
    float halfWidth;
    Argb colour;  //!< not premultiplied; alpha is the marker's opacity
};

//! A place where contour strokes start; its strokes are replayed from the
//! generator state noted for it.
struct ContourSeed {
    int x;
    std::uint32_t state;  //!< until the states are handed out: the number of draws it takes
    float ct, st;         //!< the direction along the edge
    int magnitude;
};

//! How much of a pixel whose footprint spans t ± k along an axis lies in
//! [lo, hi] on that axis (a box filter of the pixel's projected width).
inline float Coverage1D(float t, float lo, float hi, float k)
{
    const float c = (std::min(hi, t + k) - std::max(lo, t - k)) / (2 * k);
    return c <= 0 ? 0.0f : (c >= 1 ? 1.0f : c);
}

//! Narrows [from, to] to the x offsets from the centre where lo < a·dx + c <
//! hi; empty (from > to) when there are none.
inline void SolveSpan(double a, double c, double lo, double hi, double& from, double& to)
{
    if (lo >= hi || std::fabs(a) < 1e-12) {
        if (c <= lo || c >= hi) {
            from = 1;
            to = 0;
        }
        return;
    }
    double t1 = (lo - c) / a, t2 = (hi - c) / a;
    if (t1 > t2)
        std::swap(t1, t2);
    from = std::max(from, t1);
    to = std::min(to, t2);
}

//! Multiply blend of a premultiplied source (colour s, alpha sa) onto a
//! premultiplied pixel, as every channel: s·d + s·(1 − da) + d·(1 − sa); the
//! alpha channel comes out as sa + da − sa·da.
inline Argb MultiplyPixel(Argb d, const unsigned s[4], unsigned sa)
{
    const unsigned da = d >> 24;
    Argb out = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned dc = (d >> (8 * i)) & 0xFF;
        out |= Argb(Div255Round(s[i] * (dc + 255 - da) + dc * (255 - sa))) << (8 * i);
    }
    return out;
}

//! The premultiplied channels (B, G, R, A) of a straight colour scaled by coverage c8 (0 … 255).
struct ScaledColour {
    explicit ScaledColour(Argb colour)
    {
        const unsigned a = AlphaOf(colour);
        p[0] = Div255Round(BlueOf(colour) * a);
        p[1] = Div255Round(GreenOf(colour) * a);
        p[2] = Div255Round(RedOf(colour) * a);
        p[3] = a;
    }
    void scale(unsigned c8, unsigned s[4]) const
    {
        for (int i = 0; i < 4; ++i)
            s[i] = Div255Round(p[i] * c8);
    }
    unsigned p[4];
};

//! The rows [r0, r1) of the destination a band paints.
struct BandRows {
    Argb* const* rows;
    int W, r0, r1;
};

//! Multiplies the part of marker m in the band onto it.
void PaintMarker(const Marker& m, const BandRows& band)
{
    const double ct = m.ct, st = m.st;
    const double cx = m.x + double(m.jx), cy = m.y + double(m.jy);
    const double hw = m.halfWidth, fwd = m.fwd, back = m.back;
    // Half the pixel's width measured across the stroke's edges.
    const double k = 0.5 * (std::fabs(ct) + std::fabs(st));
    const double reachY = std::fabs(st) * std::max(fwd, back) + std::fabs(ct) * hw + k;
    const int y0 = std::max(band.r0, int(std::floor(cy - reachY)) - 1);
    const int y1 = std::min(band.r1, int(std::ceil(cy + reachY)) + 1);
    if (y0 >= y1)
        return;
    const ScaledColour colour(m.colour);
    const float fk = float(k), fhw = float(hw), ff = float(fwd), fb = float(back);
    for (int py = y0; py < y1; ++py) {
        const double dy = py + 0.5 - cy;
        // Along the stroke u = ct·dx + st·dy, across it v = −st·dx + ct·dy.
        double from = -1e30, to = 1e30;
        SolveSpan(ct, st * dy, -back - k, fwd + k, from, to);
        SolveSpan(-st, ct * dy, -hw - k, hw + k, from, to);
        if (from > to)
            continue;
        const int px0 = std::max(0, int(std::ceil(cx + from - 0.5)));
        const int px1 = std::min(band.W - 1, int(std::floor(cx + to - 0.5)));
        // Where the pixel lies wholly inside, it takes the colour as it is.
        double inFrom = -1e30, inTo = 1e30;
        SolveSpan(ct, st * dy, -back + k, fwd - k, inFrom, inTo);
        SolveSpan(-st, ct * dy, -hw + k, hw - k, inFrom, inTo);
        int in0 = px1 + 1, in1 = px1;
        if (inFrom <= inTo) {
            in0 = std::max(px0, int(std::ceil(cx + inFrom - 0.5)));
            in1 = std::min(px1, int(std::floor(cx + inTo - 0.5)));
            if (in0 > in1) {
                in0 = px1 + 1;
                in1 = px1;
            }
        }
        Argb* row = band.rows[py];
        auto edgePixel = [&](int px) {
            const double dx = px + 0.5 - cx;
            const float u = float(ct * dx + st * dy), v = float(-st * dx + ct * dy);
            const float cov = Coverage1D(u, -fb, ff, fk) * Coverage1D(v, -fhw, fhw, fk);
            const unsigned c8 = unsigned(cov * 255.0f + 0.5f);
            if (c8 == 0)
                return;
            unsigned s[4];
            colour.scale(c8, s);
            row[px] = MultiplyPixel(row[px], s, s[3]);
        };
        for (int px = px0; px < std::min(in0, px1 + 1); ++px)
            edgePixel(px);
        for (int px = in0; px <= in1; ++px)
            row[px] = MultiplyPixel(row[px], colour.p, colour.p[3]);
        for (int px = std::max(in1 + 1, in0); px <= px1; ++px)
            edgePixel(px);
    }
}

//! Everything a contour stroke needs besides its own draws.
struct ContourStyle {
    int edgeThreshold, contourRepeats, P5;
};

//! One straight piece of a flattened curve, from (ax, ay) by (sx, sy).
struct CurvePiece {
    float ax, ay, sx, sy, inv;  //!< inv: 1 / its squared length (0 for a point)
    float ylo, yhi;
};

//! Lays the contour strokes that start at seed s on row y, clipped to the band.
void PaintContours(const LumaGradient& grad, const ContourStyle& style, const ContourSeed& seed, int y,
                   const BandRows& band)
{
    const int x = seed.x;
    const double t = std::min((seed.magnitude - style.edgeThreshold) / 250.0, 1.0);
    const int l = grad.lumaAt(x, y);
    RandomSequence rng(seed.state);
    const int g = Clamp(Round(0.4 * l) + rng.Random(40) - 20, 10, 110);
    int a = Round(t * 8) + Round(style.P5 * 0.45);
    a = Clamp(a + 2, 3, 100);
    const float hw = float(t * 0.5 + 0.5) / 2;
    const double F = std::max(3.0, (t * 0.7 + 0.3) * 15);
    const ScaledColour colour(MakeColor(unsigned(a), unsigned(g), unsigned(g), unsigned(g)));
    const int strokes = Round(style.contourRepeats * t) + 1;
    for (int r = 0; r < strokes; ++r) {
        const double jx = (rng.RandomReal() - 0.5) * 1.5;
        const double jy = (rng.RandomReal() - 0.5) * 1.5;
        const double q = F * (rng.RandomReal() * 0.3 + 0.7);
        const double phi = (rng.RandomReal() - 0.5) * 0.2;
        // The seed's direction turned by phi (|phi| ≤ 0.1: a few terms of the
        // series are exact to 1e-9).
        const double phi2 = phi * phi;
        const double cp = 1 - phi2 / 2 * (1 - phi2 / 12 * (1 - phi2 / 30));
        const double sp = phi * (1 - phi2 / 6 * (1 - phi2 / 20));
        const double dx = (seed.ct * cp - seed.st * sp) * q / 2, dy = (seed.st * cp + seed.ct * sp) * q / 2;
        const double p0x = x - dx + jx, p0y = y - dy + jy, p1x = x + dx + jx, p1y = y + dy + jy;
        const double bend = (rng.RandomReal() - 0.5) * 3;
        const double qx = (p0x + p1x) / 2 - bend * 0.1 * (p1y - p0y);
        const double qy = (p0y + p1y) / 2 + bend * 0.1 * (p1x - p0x);

        // Half the pixel's width across the stroke, and how far from the
        // curve's centre line a pixel centre can still be touched.
        const double chord = std::hypot(p1x - p0x, p1y - p0y);
        const float k = std::max(0.5f, float(0.5 * (std::fabs(p1x - p0x) + std::fabs(p1y - p0y)) / std::max(chord, 1e-9)));
        const float reach = hw + k;
        const int by0 = std::max(band.r0, int(std::floor(std::min({p0y, p1y, qy}) - reach - 0.5)));
        const int by1 = std::min(band.r1 - 1, int(std::ceil(std::max({p0y, p1y, qy}) + reach - 0.5)));
        if (by0 > by1)
            continue;

        // Flattened into pieces that stray at most 0.05 pixels from the curve;
        // each pixel takes its coverage from its distance to the nearest
        // piece, so the joints are not painted twice.
        const double deviation = std::fabs(bend) * 0.1 * chord / 2;
        const int count = std::clamp(int(std::ceil(std::sqrt(deviation * 20))), 1, 8);
        CurvePiece pieces[8];
        double ax = p0x, ay = p0y;
        for (int i = 0; i < count; ++i) {
            const double s = double(i + 1) / count, u = 1 - s;
            const double ex = u * u * p0x + 2 * u * s * qx + s * s * p1x;
            const double ey = u * u * p0y + 2 * u * s * qy + s * s * p1y;
            const double sx = ex - ax, sy = ey - ay, len2 = sx * sx + sy * sy;
            pieces[i] = {float(ax), float(ay), float(sx), float(sy), len2 > 0 ? float(1 / len2) : 0.0f,
                         float(std::min(ay, ey)), float(std::max(ay, ey))};
            ax = ex;
            ay = ey;
        }
        for (int py = by0; py <= by1; ++py) {
            // The pieces near this row and the stretch of the row they can touch.
            const float cy = float(py) + 0.5f;
            int near[8], nearCount = 0;
            float xa = 1e30f, xb = -1e30f;
            for (int i = 0; i < count; ++i) {
                const CurvePiece& c = pieces[i];
                if (cy < c.ylo - reach || cy > c.yhi + reach)
                    continue;
                float t0 = 0, t1 = 1;
                if (std::fabs(c.sy) > 1e-6f) {
                    t0 = std::clamp((cy - reach - c.ay) / c.sy, 0.0f, 1.0f);
                    t1 = std::clamp((cy + reach - c.ay) / c.sy, 0.0f, 1.0f);
                }
                const float x0 = c.ax + t0 * c.sx, x1 = c.ax + t1 * c.sx;
                xa = std::min(xa, std::min(x0, x1) - reach);
                xb = std::max(xb, std::max(x0, x1) + reach);
                near[nearCount++] = i;
            }
            if (nearCount == 0)
                continue;
            const int px0 = std::max(0, int(std::ceil(xa - 0.5f)));
            const int px1 = std::min(band.W - 1, int(std::floor(xb - 0.5f)));
            Argb* row = band.rows[py];
            for (int px = px0; px <= px1; ++px) {
                const float cx = float(px) + 0.5f;
                float d2 = 1e30f;
                for (int n = 0; n < nearCount; ++n) {
                    const CurvePiece& c = pieces[near[n]];
                    const float rx = cx - c.ax, ry = cy - c.ay;
                    const float h = std::clamp((rx * c.sx + ry * c.sy) * c.inv, 0.0f, 1.0f);
                    const float ex = rx - h * c.sx, ey = ry - h * c.sy;
                    d2 = std::min(d2, ex * ex + ey * ey);
                }
                if (d2 >= reach * reach)
                    continue;
                const unsigned c8 = unsigned(Coverage1D(std::sqrt(d2), -hw, hw, k) * 255.0f + 0.5f);
                if (c8 == 0)
                    continue;
                unsigned sc[4];
                colour.scale(c8, sc);
                row[px] = MultiplyPixel(row[px], sc, sc[3]);
            }
        }
    }
}

} // namespace

void FeltTipPen(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
        P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    if (Source.isNull() || Dest.isNull())
        return;
    P1 = Clamp(P1, 0, 100);
    P2 = Clamp(P2, 0, 100);
    P3 = Clamp(P3, 0, 100);
    P4 = Clamp(P4, 0, 100);
    P5 = Clamp(P5, 0, 100);
    // Grid step s. Below 4 pixels the strokes of a grid point overlap those of
    // its neighbours many times over: every multiplied layer darkens the
    // paper until it is black, and the time grows with the square of the
    // density. The top of the slider keeps the step of 4 and fills it
    // instead: bright places, which get fewer strokes, get more, up to a
    // stroke at every grid point at 100.
    const int step = std::max(Round((20 - 0.19 * P1) / 1.5), kDensestStep);
    const double fill = std::clamp((P1 - kDensestStepFrom) / (100.0 - kDensestStepFrom), 0.0, 1.0);
    const int markerAlpha = Round(P2 / 100.0 * 255);
    const int baseLength = std::max(P3, 2);
    // Widths under 1.75 pixels (values below 7) go from 0.5 to 1.7 pixels in
    // steps of 0.2; from 7 on, a quarter of the value, varied a little.
    const double baseWidth = Clamp(float(P4) / 4.0f, 1.0f, 25.0f);
    const double thinWidth = P4 < 7 ? 0.5 + 0.2 * P4 : 0.0;
    const int edgeThreshold = std::max(100 - P5, 5);                    // e
    const int contourRepeats = std::max(Round(P5 / 20.0), 1);          // n
    const bool contourPass = P5 > 2;

    // The source's own premultiplied pixels, read in place.
    const Image& work = Source;
    const int W = work.width(), H = work.height();
    if (W <= 0 || H <= 0 || !work.peekPixels() || Dest.width() < W || Dest.height() < H)
        return;
    std::vector<const Argb*> rows(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = work.constRow(y);

    // Bands of rows painted together between two looks at the clock.
    const int waveRows = std::max(96, (H + 11) / 12);
    const int waves = (H + waveRows - 1) / waveRows;
    const qint64 progressTotal = 4 + qint64(waves);
    qint64 progressCounter = 0;
    bool paperLaid = false;  // nothing worth showing before
    QElapsedTimer sinceSnapshot;
    sinceSnapshot.start();
    // False once the run is cancelled: the effect then stops where it is,
    // quietly (the progress report would throw).
    auto UpdateProgress = [&] {
        ++progressCounter;
        if (IsEffectCancelled())
            return false;
        if (Preview)
            return true;
        SafeUpdateProgress(std::min(Round(double(progressCounter) / progressTotal * 100), 100));
        if (paperLaid && sinceSnapshot.elapsed() > 250) {
            sinceSnapshot.restart();
            PublishIntermediate(Dest);
        }
        return true;
    };

    LumaGradient grad(W, H);
    ParallelForRange(0, H, [&](int a, int b) {
        for (int y = a; y < b; ++y) {
            std::uint8_t* out = grad.row(y);
            const Argb* in = rows[size_t(y)];
            for (int x = 0; x < W; ++x)
                out[x] = std::uint8_t(Luma(in[x]));
        }
    }, 16);
    if (IsEffectCancelled())
        return;

    // Marker decisions, in grid order: whether a grid point gets a stroke,
    // its colour, direction, length, width and jitter.
    RandomSequence rng(RandState());
    const int gridRows = (H - 1) / step + 1, gridCols = (W - 1) / step + 1;
    std::vector<Marker> markers;
    markers.reserve(size_t(gridRows) * size_t(gridCols));  // pages never written are not taken (Linux)
    std::vector<size_t> gridRowStart(size_t(gridRows) + 1);
    for (int gy = 0; gy < gridRows; ++gy) {
        if ((gy & 15) == 0 && IsEffectCancelled())
            return;
        gridRowStart[size_t(gy)] = markers.size();
        const int y = gy * step;
        for (int x = 0; x < W; x += step) {
            const Argb c = rows[size_t(y)][x];
            const int l = Luma(c);
            if (l > 250)
                continue;
            if (rng.RandomReal() > 1 - l / 400.0 * (1 - fill))  // darker places get strokes more often
                continue;
            const Argb boosted = ChromaBoost(c);
            Marker m;
            m.x = x;
            m.y = y;
            m.colour = MakeColor(unsigned(markerAlpha), std::min(RedOf(boosted) + 20, 255),
                                 std::min(GreenOf(boosted) + 20, 255), std::min(BlueOf(boosted) + 20, 255));
            if (grad.magnitude(x, y) < 41)  // no edge here: a loose diagonal
                m.theta = ((rng.RandomReal() - 0.5) * 40 - 45) * PiOver180;
            else
                m.theta = grad.angle(x, y);
            const double v = std::max(4.0, baseLength * (rng.RandomReal() * 1.2 + 0.8));
            m.fwd = m.back = float(v);
            const double spread = rng.RandomReal() * 0.4 + 0.8;
            m.halfWidth = float((thinWidth > 0 ? thinWidth : std::max(1.5, baseWidth * spread)) / 2);
            m.jx = float((rng.RandomReal() - 0.5) * step * 0.5);
            m.jy = float((rng.RandomReal() - 0.5) * step * 0.5);
            markers.push_back(m);
        }
    }
    gridRowStart[size_t(gridRows)] = markers.size();
    if (!UpdateProgress())
        return;

    // Reach: walk each way until the stroke would leave the image, cross an
    // edge (area strokes) or reach a different colour.
    ParallelForRange(0, int(markers.size()), [&](int i0, int i1) {
        if (IsEffectCancelled())
            return;
        for (int i = i0; i < i1; ++i) {
            Marker& m = markers[size_t(i)];
            const int x = m.x, y = m.y;
            const bool areaStroke = grad.magnitude(x, y) < 41;
            const double v = m.fwd;
            const int steps = Round(v / 2);
            const double ct = std::cos(m.theta), st = std::sin(m.theta);
            auto reach = [&](int dir) {
                int accepted = 0;
                for (int k = 1; k <= steps; ++k) {
                    const int qx = x + dir * RoundInLoop(k * ct), qy = y + dir * RoundInLoop(k * st);
                    if (qx < 0 || qx >= W || qy < 0 || qy >= H)
                        break;
                    if (areaStroke && grad.magnitude(qx, qy) > std::max(edgeThreshold, 50))
                        break;
                    if (k > v * 0.2 && ColourDistance(rows[size_t(qy)][qx], m.colour) > 90)
                        break;
                    accepted = k;
                }
                return accepted;
            };
            int f = reach(1), b = reach(-1);
            if (f + b <= 1)
                f = b = 2;
            m.fwd = float(f);
            m.back = float(b);
            m.ct = float(ct);
            m.st = float(st);
        }
    }, 256);
    if (IsEffectCancelled())
        return;
    if (!UpdateProgress())
        return;
    // How far a marker can reach from its grid row: jitter, length, width and a pixel's margin.
    const int markerReach = (step + 3) / 4 + Round(baseLength) + Ceil(std::max({thinWidth, 1.5, baseWidth * 1.2}) / 2) + 3;

    // Contour decisions: where strong edges run on (the gradient ahead points
    // the same way), in parallel, then the generator state where each place's
    // draws begin, in order.
    const double turnCos = std::cos(AlongEdgeTurn), turnSin = std::sin(AlongEdgeTurn), cosMaxTurn = std::cos(0.8);
    std::vector<std::vector<ContourSeed>> contourRows(contourPass && H >= 5 ? size_t((H - 3) / 2) : 0);
    ParallelFor(0, int(contourRows.size()), [&](int i) {
        if ((i & 15) == 0 && IsEffectCancelled())
            return;
        const int y = 2 + 2 * i;
        std::vector<ContourSeed>& seeds = contourRows[size_t(i)];
        for (int x = 2; x <= W - 3; x += 2) {
            const Gradient g = grad.vector(x, y);
            const int m = std::abs(g.gx) + std::abs(g.gy);
            if (m <= edgeThreshold)
                continue;
            const double t = std::min((m - edgeThreshold) / 250.0, 1.0);
            const double F = std::max(3.0, (t * 0.7 + 0.3) * 15);
            // The direction along the edge (the gradient turned by
            // AlongEdgeTurn) and the gradient half a stroke ahead on it; the
            // stroke is kept where that points within 0.8 radians of this one.
            // Worked with the vectors rather than their angles: far cheaper.
            const double len = std::sqrt(double(g.gx) * g.gx + double(g.gy) * g.gy);
            const double ct = (g.gx * turnCos - g.gy * turnSin) / len, st = (g.gy * turnCos + g.gx * turnSin) / len;
            const int cx = x + Round(ct * F / 2), cy = y + Round(st * F / 2);
            if (cx < 2 || cx > W - 3 || cy < 2 || cy > H - 3)
                continue;
            const Gradient ahead = grad.vector(cx, cy);
            if (ahead.gx == 0 && ahead.gy == 0) {
                // No gradient ahead: its direction counts as 0.
                const double theta = grad.angle(x, y);
                double diff = std::fmod(std::fabs(theta), 2 * std::numbers::pi);
                if (diff > std::numbers::pi)
                    diff = 2 * std::numbers::pi - diff;
                if (diff > 0.8)
                    continue;
            } else {
                const double dot = double(g.gx) * ahead.gx + double(g.gy) * ahead.gy;
                const double lenAhead = std::sqrt(double(ahead.gx) * ahead.gx + double(ahead.gy) * ahead.gy);
                if (dot < cosMaxTurn * len * lenAhead)
                    continue;
            }
            // One draw for the grey, five for each stroke.
            seeds.push_back({x, std::uint32_t(1 + 5 * (Round(contourRepeats * t) + 1)), float(ct), float(st), m});
        }
    });
    if (IsEffectCancelled())
        return;
    for (std::vector<ContourSeed>& seeds : contourRows)
        for (ContourSeed& s : seeds) {
            const int draws = int(s.state);
            s.state = rng.state();
            rng.Skip(draws);
        }
    RandSeed(rng.state());  // the draws are taken
    if (!UpdateProgress())
        return;
    constexpr int contourReach = 16;  // half the longest stroke, its jitter and bend, and a margin
    const ContourStyle style{edgeThreshold, contourRepeats, P5};

    // The paper: white, or in full runs with the background kept, the current
    // result the strokes land on.
    // A preview keeps the background as the full run does: its region of the shown picture.
    if (input.eraseBackground)
        Dest.clear(0xFFFFFFFFu);
    else
        input.drawPaintOver(Dest);
    const bool sourceOpaque = work.isOpaque();
    std::vector<Argb*> destRows(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        destRows[size_t(y)] = Dest.row(y);
    paperLaid = true;
    if (!UpdateProgress())
        return;

    // Paints rows [r0, r1): the markers, the contours, then keeps only the
    // source's coverage.
    auto paintRows = [&](int r0, int r1) {
        const BandRows band{destRows.data(), W, r0, r1};
        const int g0 = std::clamp((r0 - markerReach + step - 1) / step, 0, gridRows);
        const int g1 = std::clamp((r1 + markerReach) / step + 1, 0, gridRows);
        for (size_t i = gridRowStart[size_t(g0)]; i < gridRowStart[size_t(g1)]; ++i)
            PaintMarker(markers[i], band);
        if (!contourRows.empty()) {
            const int c0 = std::clamp((r0 - contourReach - 2 + 1) / 2, 0, int(contourRows.size()));
            const int c1 = std::clamp((r1 + contourReach - 2) / 2 + 1, 0, int(contourRows.size()));
            for (int i = c0; i < c1; ++i)
                for (const ContourSeed& s : contourRows[size_t(i)])
                    PaintContours(grad, style, s, 2 + 2 * i, band);
        }
        if (!sourceOpaque)
            for (int y = r0; y < r1; ++y) {
                Argb* out = destRows[size_t(y)];
                const Argb* in = rows[size_t(y)];
                for (int x = 0; x < W; ++x) {
                    const unsigned sa = in[x] >> 24;
                    if (sa == 255)
                        continue;
                    Argb d = out[x], r = 0;
                    for (int sh = 0; sh < 32; sh += 8)
                        r |= Argb(Div255Round(((d >> sh) & 0xFF) * sa)) << sh;
                    out[x] = r;
                }
            }
    };
    // Each wave of rows is cut into a few tall bands, so that a stroke is
    // rarely set up by more than two of them.
    for (int y0 = 0; y0 < H; y0 += waveRows) {
        if (IsEffectCancelled())
            return;
        const int y1 = std::min(H, y0 + waveRows);
        const int bands = std::clamp((y1 - y0) / 48, 1, 4);
        ParallelFor(0, bands, [&](int b) {
            if (!IsEffectCancelled())
                paintRows(y0 + (y1 - y0) * b / bands, y0 + (y1 - y0) * (b + 1) / bands);
        });
        if (!UpdateProgress())
            return;
    }
}

} // namespace velumbra

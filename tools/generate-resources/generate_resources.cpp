// Generates the program's embedded brush sheets, textures and frames.
//
//   generate-resources OUTPUT_DIR
//
// writes brushes/*.png, textures/*.{png,jpg} and frames/*.png under
// OUTPUT_DIR (the repository's resources/ folder). Every picture is made from
// the parameters in this file and a fixed seed, so running it again gives the
// same pictures. Seamless textures are built from noise whose lattice repeats
// exactly once across the picture (and stamps that wrap around), so they tile
// without seams.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// --- Randomness ------------------------------------------------------------------

struct Rng {
    std::uint64_t s;
    // The seed is multiplied and offset once. Every value returned then comes from next(), so the
    // seed alone fixes the whole sequence.
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    std::uint64_t next()
    {
        // The state only ever grows by the fixed step. Xor-shifts and multiplications mix the
        // result before it is returned.
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and divides by 2^53, giving a double in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Each call uses one next(). Adding or removing a call therefore shifts every value drawn
    // after it.
    double range(double a, double b) { return a + (b - a) * uniform(); }
    // The remainder of one draw, 0 … n − 1; n must be positive.
    int integer(int n) { return int(next() % std::uint64_t(n)); }
};

// The same (x, y, seed) always gives the same value. Noise relies on this when neighbouring cells
// revisit a shared corner. Negative coordinates are reinterpreted as unsigned.
std::uint32_t Hash(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(x) * 0x8DA6B343u ^ std::uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    h *= 0x27D4EB2Du;
    h ^= h >> 16;
    return h;
}

// Low 24 bits of the hash divided by 2^24: a corner value in [0, 1).
double Lattice(int x, int y, std::uint32_t seed) { return (Hash(x, y, seed) & 0xFFFFFF) / double(0x1000000); }

// Quintic ease, 0 at t = 0 and 1 at t = 1, with zero slope and curvature at both ends, so cell
// borders show no crease.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Maps negatives into 0 … period − 1 too, e.g. Wrap(−1, 24) = 23. A period of 0 or less returns v
// unchanged; Noise uses this to tell tiling calls from plain ones.
int Wrap(int v, int period) { return period > 0 ? ((v % period) + period) % period : v; }

//! Value noise in 0 … 1; with periods > 0 the lattice repeats every period
//! cells, so the noise sampled over [0, period) tiles seamlessly.
double Noise(double x, double y, std::uint32_t seed, int px = 0, int py = 0)
{
    // Cell corner and position inside the cell: x = 2.25 gives corner 2 and weight Fade(0.25).
    const double fx = std::floor(x), fy = std::floor(y);
    const int x0 = int(fx), y0 = int(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    // Only corner indices wrap. With px = 4, the cell from 3 to 4 blends corner 3 with corner 0,
    // so sampling at 4 equals sampling at 0.
    const int xa = Wrap(x0, px), xb = Wrap(x0 + 1, px), ya = Wrap(y0, py), yb = Wrap(y0 + 1, py);
    const double a = Lattice(xa, ya, seed), b = Lattice(xb, ya, seed);
    const double c = Lattice(xa, yb, seed), d = Lattice(xb, yb, seed);
    // Blends along x on the upper and lower edges, then between the two along y. The result stays
    // within the corners' range, inside [0, 1).
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

//! Fractal sum of octaves, 0 … 1 (about 0.5 on average).
double Fbm(double x, double y, std::uint32_t seed, int octaves, double gain = 0.5)
{
    // Frequency doubles and amplitude falls by gain each octave. Seeds 101 apart keep the octaves
    // from being copies of one another.
    double sum = 0, amp = 1, norm = 0, f = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Noise(x * f, y * f, seed + 101 * o);
        norm += amp;
        amp *= gain;
        f *= 2;
    }
    // Dividing by the summed weights keeps a weighted mean of values in [0, 1). Three octaves at
    // gain 0.5 divide by 1 + 0.5 + 0.25 = 1.75.
    return sum / norm;
}

//! Seamless fractal noise over an N × N picture: octave k has cells·2^k
//! lattice cells across, repeating exactly once.
double TileFbm(double x, double y, int n, std::uint32_t seed, int cells, int octaves, double gain = 0.5)
{
    double sum = 0, amp = 1, norm = 0;
    int c = cells;
    for (int o = 0; o < octaves; ++o) {
        // Maps pixels 0 … n onto lattice 0 … c with lattice period c, so each octave repeats
        // exactly at n. With 64 cells and 4 octaves the periods are 64, 128, 256 and 512.
        sum += amp * Noise(x * c / n, y * c / n, seed + 101 * o, c, c);
        norm += amp;
        amp *= gain;
        c *= 2;
    }
    return sum / norm;
}

//! Anisotropic seamless noise: cx cells across, cy cells down.
double TileNoise(double x, double y, int n, std::uint32_t seed, int cx, int cy)
{
    // Each axis has its own period: cx = 1, cy = 24 gives one stretched cell across and 24 down,
    // the shape of a single thread.
    return Noise(x * cx / n, y * cy / n, seed, cx, cy);
}

double Smoothstep(double e0, double e1, double x)
{
    // The edges may be passed in falling order. Smoothstep(1, 0.9, x) is 1 for x ≤ 0.9 and 0 for x
    // ≥ 1, which callers use to fade out past an edge.
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// --- Alpha fields --------------------------------------------------------------------

struct Field {
    // Row-major grid of float alpha, zero-filled. at() does no range check, so x must lie in 0 … w
    // − 1 and y in 0 … h − 1.
    int w = 0, h = 0;
    std::vector<float> v;
    Field(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * h_, 0.0f) {}
    float& at(int x, int y) { return v[size_t(y) * w + x]; }
    float at(int x, int y) const { return v[size_t(y) * w + x]; }
};

//! Separable box blur of radius r, repeated twice (close to a Gaussian).
Field Blur(const Field& f, int r)
{
    // a holds the running result and b the horizontal half-pass. Reads past an edge repeat the
    // edge pixel, so borders are not pulled toward zero. Radius 7 averages 15 pixels per pass.
    Field a = f, b(f.w, f.h);
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                double s = 0;
                for (int k = -r; k <= r; ++k)
                    s += a.at(std::clamp(x + k, 0, f.w - 1), y);
                b.at(x, y) = float(s / (2 * r + 1));
            }
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                double s = 0;
                for (int k = -r; k <= r; ++k)
                    s += b.at(x, std::clamp(y + k, 0, f.h - 1));
                a.at(x, y) = float(s / (2 * r + 1));
            }
    }
    return a;
}

// --- Brush tips ------------------------------------------------------------------------

enum class Medium { Bristle, Pastel, Watercolor };
enum class Profile { Round, Flat, Pointed, Filbert };

struct TipSpec {
    Medium medium = Medium::Bristle;
    Profile profile = Profile::Round;
    double length = 0.8;   //!< fraction of the cell
    double width = 0.22;   //!< fraction of the cell
    double angle = 0;      //!< degrees, image coordinates
    double bend = 0;       //!< sideways bow as a fraction of the length
    double dryness = 0.3;  //!< 0 wet and full … 1 scratchy dry brush
    int bristles = 40;
    double density = 0.9;
    int blooms = 0;        //!< watercolour back-runs
    double offsetX = 0, offsetY = 0;  //!< centre offset, fraction of the cell
    bool ring = false;     //!< watercolour tide-mark ring with a clear middle
    bool pair = false;     //!< two pastel dabs either side of the centre
};

//! Stroke coordinates of a pixel: u along the stroke (0 … 1), s across it
//! (−1 … 1 at the nominal edge).
struct StrokeFrame {
    // Centre, cosine and sine of the angle, stroke length and width in pixels, and the bend
    // factor.
    double cx, cy, ca, sa, L, W, bend;
    void map(double x, double y, double& u, double& s, double& along, double& across) const
    {
        const double dx = x - cx, dy = y - cy;
        // Rotates the offset from the centre into the stroke's axes: along follows the stroke and
        // across is perpendicular to it.
        along = dx * ca + dy * sa;
        across = -dx * sa + dy * ca;
        u = along / L + 0.5;
        // The bow is a parabola in u minus its mean; 4(u − 0.5)² averages 1/3 over 0 … 1, so the
        // stroke bends without drifting sideways. With bend 0.1 and L 200, across grows by about
        // 6.7 at the middle and shrinks by about 13.3 at the ends.
        across -= bend * L * ((u - 0.5) * (u - 0.5) * 4 - 1.0 / 3);
        // s is ±1 on the nominal edges, and WidthAt scales those edges.
        s = across / (W / 2);
    }
};

//! Half-width of the stroke at u, as a fraction of W / 2.
double WidthAt(Profile p, double u, double capU)
{
    // Zero outside the stroke, so callers may pass positions past its ends.
    if (u < 0 || u > 1)
        return 0;
    switch (p) {
    case Profile::Round: {
        // Quarter circle over the first capU (0 at u = 0, 1 at u = capU), then a linear taper to
        // 0.78 at u = 1.
        const double start = u < capU ? std::sqrt(std::max(0.0, 1 - std::pow(1 - u / capU, 2))) : 1.0;
        return start * (1 - 0.22 * u);
    }
    case Profile::Flat: {
        // Starts at 0.35 rather than 0, a square end, and reaches full width by u = 0.12 or capU
        // if smaller.
        const double start = Smoothstep(0, std::min(0.12, capU), u);
        return 0.35 + 0.65 * start;
    }
    // Zero at both ends and full at u = 0.5. The 0.55 power fattens the belly compared with a
    // plain sine.
    case Profile::Pointed: return std::pow(std::sin(Pi * u), 0.55);
    case Profile::Filbert: {
        // Same round start as Round, then narrowing to 0 at u = 1.
        const double start = u < capU ? std::sqrt(std::max(0.0, 1 - std::pow(1 - u / capU, 2))) : 1.0;
        return start * std::pow(std::max(0.0, 1 - u * u), 0.35);
    }
    }
    return 1;
}

Field BristleTip(const TipSpec& t, int size, std::uint32_t seed)
{
    Field f(size, size);
    const double L = t.length * size, W = t.width * size;
    const double rad = t.angle * Pi / 180;
    StrokeFrame fr{size / 2.0 + t.offsetX * size, size / 2.0 + t.offsetY * size, std::cos(rad), std::sin(rad), L, W,
                   t.bend};
    // The cap is as long as the half-width, measured in u. At size 256, length 0.8 and width 0.22,
    // it is 28.16 / 204.8 ≈ 0.14; it never exceeds 0.45 for short, wide dabs.
    const double capU = std::min(0.45, (W / 2) / L);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double u, s, along, across;
            fr.map(x + 0.5, y + 0.5, u, s, along, across);
            // Pixels more than a little past either end keep alpha 0 without further work.
            if (u < -0.05 || u > 1.1)
                continue;
            // Width and dryness are read at the clamped position, so the small overhang uses the
            // end values.
            const double uc = std::clamp(u, 0.0, 1.0);
            // Ragged side edges.
            const double edge = WidthAt(t.profile, uc, capU) *
                                (1 + 0.12 * (Fbm(along / 28, 3.3 + (s > 0 ? 40 : 0), seed + 1, 3) - 0.5) * 2 +
                                 0.035 * (Noise(along / 2.5, 7.7 + (s > 0 ? 40 : 0), seed + 2) - 0.5) * 2);
            // The edge noise is sampled at rows 40 apart for the two sides, so each side wobbles
            // on its own. A profile width of 0 leaves the pixel empty.
            if (edge <= 0)
                continue;
            // Full alpha up to 0.06 inside the edge, fading to 0 at the edge itself.
            const double inside = Smoothstep(edge, edge - 0.06, std::abs(s));
            if (inside <= 0)
                continue;
            // Bristle streaks: each bristle lays its own amount of paint.
            const double b = (s + 1) / 2 * t.bristles;
            // b maps s from −1 … 1 to 0 … bristles, so each whole step of b is one lattice cell.
            // That gives one bristle with its own noise, stretched along the stroke.
            const double streak = Smoothstep(0.2, 0.8, Noise(b, along / 60, seed + 3));
            const double fine = Noise(b * 2.3, along / 25, seed + 4);
            // Paint is 0.45 … 1.0 before the fades below.
            double paint = 0.45 + 0.4 * streak + 0.15 * fine;
            // Bristles run dry at different lengths: ragged tail.
            const double endU = 1 - t.dryness * 0.45 * Noise(b * 0.8, 5.5, seed + 5) - 0.04 * Noise(b * 3, 1.1, seed + 6);
            // endU is where this bristle runs out: near 1 for a wet brush, and no lower than about
            // 0.51 (1 − 0.45 − 0.04) at dryness 1. Paint is full until endU − 0.08 and gone by
            // endU + 0.02.
            paint *= Smoothstep(endU + 0.02, endU - 0.08, u);
            // Dry-brush skips, more of them toward the end of the stroke.
            const double gap = Noise(along / 14, b * 0.9, seed + 7) * 0.7 + Noise(along / 5, b * 1.7, seed + 8) * 0.3;
            // The skip threshold grows with the square of the position, so gaps multiply toward
            // the tail. At dryness 0.5 it is 0.05 at the start and 0.425 at the end.
            const double th = t.dryness * (0.1 + 0.75 * uc * uc);
            paint *= Smoothstep(th - 0.06, th + 0.06, gap);
            // Loaded start: the first touch leaves more paint.
            paint *= 0.78 + 0.22 * (1 - uc) + 0.15 * Smoothstep(capU * 2.5, 0, uc);
            // The start factor is 1.15 at u = 0 (0.78 + 0.22 + 0.15) and 0.78 at the end. The
            // final clamp keeps alpha in 0 … 1 despite factors above 1.
            f.at(x, y) = float(Clamp01(paint * inside * t.density));
        }
    return f;
}

Field PastelTip(const TipSpec& t, int size, std::uint32_t seed)
{
    Field f(size, size);
    // Draws one stick into f and keeps the larger of old and new alpha, so the two dabs of a pair
    // never add up.
    auto dab = [&](const TipSpec& d, std::uint32_t sd) {
        const double L = d.length * size, W = d.width * size;
        const double rad = d.angle * Pi / 180;
        StrokeFrame fr{size / 2.0 + d.offsetX * size, size / 2.0 + d.offsetY * size, std::cos(rad), std::sin(rad), L,
                       W, d.bend};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                double u, s, along, across;
                fr.map(x + 0.5, y + 0.5, u, s, along, across);
                // Rounded stick ends and a crumbly outline.
                const double ue = std::max(0.0, std::max(-u, u - 1)) * L / (W / 2);
                const double r = std::sqrt(s * s + ue * ue);
                // Outline radius near 1, with ±0.16 coarse and ±0.10 fine wobble in pixel
                // coordinates.
                const double ragged = 1 + 0.16 * (Fbm(x / 14.0, y / 14.0, sd + 1, 3) - 0.5) * 2 +
                                      0.10 * (Noise(x / 3.0, y / 3.0, sd + 2) - 0.5) * 2;
                // Full inside ragged − 0.12, fading to 0 at ragged.
                const double inside = Smoothstep(ragged, ragged - 0.12, r);
                if (inside <= 0)
                    continue;
                // Chalk catches on the paper's tooth: the grain decides where it sticks,
                // the pressure how much of the grain is filled.
                const double tooth = Noise(x / 2.0, y / 2.0, sd + 3) * 0.4 + Noise(x / 4.5, y / 4.5, sd + 4) * 0.25 +
                                     Noise(along / 7.0, across / 1.4, sd + 6) * 0.35;
                const double drag = Noise(along / 40, (s + 1) * 9, sd + 5);
                // Pressure runs from 0.27 to about 0.75 and is higher across the middle of the
                // stick.
                const double pressure = 0.27 + 0.32 * drag + 0.16 * Smoothstep(1.0, 0.2, std::abs(s));
                // Grain above 1 − pressure takes chalk, so more pressure lowers the threshold and
                // fills more of the paper.
                const double chalk = Smoothstep(1 - pressure - 0.1, 1 - pressure + 0.1, tooth);
                // Even where no grain catches, 6 % of the density remains inside the outline.
                const double a = inside * (0.06 + 0.94 * chalk) * d.density;
                f.at(x, y) = float(std::max<double>(f.at(x, y), Clamp01(a)));
            }
    };
    // The pair sits ±0.27 of the cell from the centre. The right dab is turned 12° further and
    // seeded 77 apart so the two differ.
    if (t.pair) {
        TipSpec a = t, b = t;
        a.offsetX = -0.27;
        b.offsetX = 0.27;
        a.length = b.length = t.length;
        b.angle = t.angle + 12;
        dab(a, seed);
        dab(b, seed + 77);
    } else {
        dab(t, seed);
    }
    return f;
}

Field WatercolorTip(const TipSpec& t, int size, std::uint32_t seed)
{
    // First pass: the wet mask, 1 inside the puddle and 0 outside.
    Field m(size, size);
    const double L = t.length * size, W = t.width * size;
    const double rad = t.angle * Pi / 180;
    StrokeFrame fr{size / 2.0 + t.offsetX * size, size / 2.0 + t.offsetY * size, std::cos(rad), std::sin(rad), L, W,
                   t.bend};
    // Wet area: a puddle whose outline wanders.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double u, s, along, across;
            fr.map(x + 0.5, y + 0.5, u, s, along, across);
            // pu runs −1 … 1 along the stroke, so rho is 1 on the nominal outline.
            const double pu = (u - 0.5) * 2, ps = s;
            // Round uses an ellipse. Other profiles raise pu to the fourth power, giving a boxier
            // outline with flattened ends.
            const double rho = t.profile == Profile::Round ? std::sqrt(pu * pu + ps * ps)
                                                           : std::sqrt(std::pow(std::abs(pu), 4) + ps * ps);
            const double wobble = 0.28 * (Fbm(x / 38.0, y / 38.0, seed + 1, 3) - 0.5) * 2 +
                                  0.035 * (Noise(x / 9.0, y / 9.0, seed + 2) - 0.5) * 2;
            double v;
            if (t.ring) {
                // Ring: only a band around rho ≈ 0.86 is wet, full within 0.05 of it and dry
                // beyond 0.10, so the middle stays clear.
                const double band = std::abs(rho + wobble * 0.5 - 0.86);
                v = Smoothstep(0.10, 0.05, band);
            } else {
                // Filled puddle, full until rho + wobble reaches 0.93 and dry from 1.
                v = Smoothstep(1.0, 0.93, rho + wobble);
            }
            m.at(x, y) = float(v);
        }
    // Pigment gathers at the drying edge: darker rim inside the outline.
    const Field soft = Blur(m, 7);
    Field f(size, size);
    // Blooms come from their own generator seeded from the tip's seed, so a tip's back-runs repeat
    // on every run.
    Rng rng(seed + 9);
    struct Bloom { double x, y, r; };
    std::vector<Bloom> blooms;
    // Each bloom centre is picked in stroke coordinates (u 0.2 … 0.8, s within ±0.45) and rotated
    // back into pixels. Its radius is 0.18 … 0.32 of the shorter of L and 1.6 W.
    for (int i = 0; i < t.blooms; ++i) {
        const double bu = rng.range(0.2, 0.8), bs = rng.range(-0.45, 0.45);
        const double along = (bu - 0.5) * L, across = bs * W / 2;
        blooms.push_back({fr.cx + along * fr.ca - across * fr.sa, fr.cy + along * fr.sa + across * fr.ca,
                          rng.range(0.18, 0.32) * std::min(L, W * 1.6)});
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double mv = m.at(x, y);
            // Pixels outside the wet mask stay 0, so blooms and mottling never spill past the
            // puddle.
            if (mv <= 0)
                continue;
            // Blurring lowers the mask only near its outline, so m − soft is positive just inside
            // the edge. That difference, times 2.6 and clamped, is the rim.
            const double rim = Clamp01((mv - soft.at(x, y)) * 2.6);
            const double mottle = Fbm(x / 30.0, y / 30.0, seed + 3, 3);
            const double granule = Noise(x / 1.7, y / 1.7, seed + 4);
            double u, s, along, across;
            fr.map(x + 0.5, y + 0.5, u, s, along, across);
            const double flow = 0.8 + 0.3 * Smoothstep(0.0, 1.0, 1 - Clamp01(u));  // wetter where the brush landed
            // The base wash is below 0.59 of mask × flow, plus up to 0.55 of rim.
            double a = mv * (0.26 + 0.26 * mottle + 0.07 * granule) * flow + rim * 0.55;
            // Back-runs: water pushed pigment outward into a cauliflower edge.
            for (const Bloom& b : blooms) {
                // Distance from the bloom centre in radii, with the outline roughened by ±0.225.
                const double d = std::hypot(x - b.x, y - b.y) / b.r +
                                 0.45 * (Fbm(x / 9.0, y / 9.0, seed + 6, 3) - 0.5);
                // Inside a bloom, pigment drops to 0.5 at the centre, rising toward 0.85 at its
                // edge. A ridge then adds pigment peaking near d = 1.02 and fading over ±0.3.
                if (d < 1)
                    a *= 0.5 + 0.35 * d * d;
                a += mv * 0.2 * Smoothstep(0.3, 0.0, std::abs(d - 1.02)) * (0.6 + 0.8 * Noise(x / 4.0, y / 4.0, seed + 7));
            }
            // Density scales the whole tip, and the clamp keeps the summed terms in 0 … 1.
            f.at(x, y) = float(Clamp01(a * t.density));
        }
    return f;
}

// The trailing empty field is returned only for a value outside the enum.
Field MakeTip(const TipSpec& t, int size, std::uint32_t seed)
{
    switch (t.medium) {
    case Medium::Bristle: return BristleTip(t, size, seed);
    case Medium::Pastel: return PastelTip(t, size, seed);
    case Medium::Watercolor: return WatercolorTip(t, size, seed);
    }
    return Field(size, size);
}

//! A sheet of 256 × 256 cells in 8 columns: black tips with their shape in alpha.
QImage BrushSheet(const std::vector<TipSpec>& tips, int rows, std::uint32_t seed)
{
    // Cell i is written at column i % 8 and row i / 8, so rows must cover every tip: 40 tips need
    // 5 rows, 21 need 3 and 13 need 2.
    QImage sheet(2048, rows * 256, QImage::Format_ARGB32);
    // Fully transparent to start; cells without a tip stay clear.
    sheet.fill(0);
    for (size_t i = 0; i < tips.size(); ++i) {
        // Seeds 7919 apart give each cell different noise.
        const Field f = MakeTip(tips[i], 256, seed + std::uint32_t(i) * 7919u);
        const int ox = 256 * int(i % 8), oy = 256 * int(i / 8);
        for (int y = 0; y < 256; ++y) {
            auto* row = reinterpret_cast<QRgb*>(sheet.scanLine(oy + y));
            for (int x = 0; x < 256; ++x) {
                // Keep a transparent margin so no tip touches its neighbours.
                const double margin = Smoothstep(0, 4, std::min({x, y, 255 - x, 255 - y}));
                // The margin is 0 on a cell's border pixel and 1 from 4 pixels in. The colour
                // stays black and only alpha carries the tip.
                row[ox + x] = qRgba(0, 0, 0, int(std::lround(255 * Clamp01(f.at(x, y) * margin))));
            }
        }
    }
    return sheet;
}

std::vector<TipSpec> DefaultTips()
{
    std::vector<TipSpec> tips;
    // A fixed seed and a fixed order of draws make the list reproducible. Inserting or removing a
    // range() call changes every later tip.
    Rng r(40);
    const Profile profiles[] = {Profile::Round, Profile::Flat, Profile::Pointed, Profile::Filbert};
    for (int i = 0; i < 40; ++i) {
        TipSpec t;
        // Profiles cycle Round, Flat, Pointed, Filbert by index.
        t.profile = profiles[i % 4];
        t.length = r.range(0.74, 0.95);
        t.width = t.profile == Profile::Flat ? r.range(0.22, 0.34) : r.range(0.13, 0.26);
        // Indices 7, 17, 27 and 37 replace length and width after both were already drawn.
        if (i % 10 == 7) {  // short, wide dabs
            t.length = r.range(0.55, 0.62);
            t.width = r.range(0.26, 0.3);
        }
        // Mostly horizontal, some steep and some diagonal, so orientation varies.
        const int dir = i % 5;
        // Direction by index mod 5: 3 is near vertical, and 4 is a diagonal turned either way by
        // one extra draw. Tip 7, for instance, is a short Filbert dab within ±18°.
        t.angle = dir == 3 ? r.range(70, 110) : dir == 4 ? r.range(30, 55) * (r.uniform() < 0.5 ? -1 : 1)
                                                          : r.range(-18, 18);
        t.bend = r.range(-0.14, 0.14);
        // Every third tip (index mod 3 = 2) is a dry brush.
        t.dryness = i % 3 == 2 ? r.range(0.6, 0.95) : r.range(0.1, 0.45);
        // Truncation gives 22 … 69 bristles.
        t.bristles = int(r.range(22, 70));
        t.density = r.range(0.82, 1.0);
        tips.push_back(t);
    }
    return tips;
}

std::vector<TipSpec> PastelTips()
{
    std::vector<TipSpec> tips;
    Rng r(13);
    // 13 tips for two rows of eight; every fourth (index mod 4 = 3) stands steep.
    for (int i = 0; i < 13; ++i) {
        TipSpec t;
        t.medium = Medium::Pastel;
        t.length = r.range(0.45, 0.72);
        t.width = r.range(0.12, 0.26);
        t.angle = i % 4 == 3 ? r.range(60, 120) : r.range(-25, 25);
        t.bend = r.range(-0.1, 0.1);
        t.density = r.range(0.85, 1.0);
        if (i == 9) {  // two short dabs side by side, nothing in the middle
            t.pair = true;
            t.length = 0.32;
            t.width = 0.16;
            t.angle = 80;
        }
        tips.push_back(t);
    }
    return tips;
}

std::vector<TipSpec> WatercolorTips()
{
    std::vector<TipSpec> tips;
    Rng r(21);
    // 21 tips for three rows; every third is a Round puddle and the rest the boxier outline.
    for (int i = 0; i < 21; ++i) {
        TipSpec t;
        t.medium = Medium::Watercolor;
        t.profile = i % 3 == 0 ? Profile::Round : Profile::Flat;
        t.length = r.range(0.62, 0.9);
        t.width = r.range(0.22, 0.4);
        t.angle = i % 4 == 1 ? r.range(60, 120) : r.range(-30, 30);
        t.bend = r.range(-0.12, 0.12);
        // Truncation gives 0 to 3 blooms.
        t.blooms = int(r.range(0, 3.99));
        t.density = r.range(0.8, 1.0);
        if (i == 14) {  // a tide-mark ring whose middle stayed clear
            t.ring = true;
            t.profile = Profile::Round;
            t.length = 0.9;
            t.width = 0.78;
            t.angle = 0;
            t.blooms = 0;
        }
        tips.push_back(t);
    }
    return tips;
}

//! 1250 × 2000, opaque: 38 dark bristle strokes on white, 5 × 8 areas of 250.
QImage TemplateStrokes()
{
    // Opaque grey: the stroke shows as dark on white rather than in alpha.
    QImage img(1250, 2000, QImage::Format_RGB32);
    img.fill(Qt::white);
    Rng r(38);
    // 38 strokes in rows of 5 fill seven rows and three cells of the eighth, leaving its last two
    // cells white.
    for (int i = 0; i < 38; ++i) {
        TipSpec t;
        t.profile = i % 3 == 0 ? Profile::Pointed : i % 3 == 1 ? Profile::Round : Profile::Filbert;
        t.length = r.range(0.7, 0.92);
        t.width = r.range(0.22, 0.36);
        t.angle = r.range(-12, 12);
        t.bend = r.range(-0.12, 0.12);
        t.dryness = r.range(0.1, 0.7);
        t.bristles = int(r.range(25, 60));
        // Each stroke has its own seed, 31 apart starting at 5000.
        const Field f = BristleTip(t, 250, 5000 + i * 31);
        const int ox = 250 * (i % 5), oy = 250 * (i / 5);
        for (int y = 0; y < 250; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(oy + y));
            for (int x = 0; x < 250; ++x) {
                const double margin = Smoothstep(0, 4, std::min({x, y, 249 - x, 249 - y}));
                // Dense paint reads as nearly black: the stroke's darkness becomes its alpha.
                const int g = int(std::lround(255 - 245 * Clamp01(f.at(x, y) * margin * 1.3)));
                // Grey runs from 255 with no paint to 10 with full paint. The factor 1.3 turns any
                // alpha above about 0.77 into the darkest grey.
                row[ox + x] = qRgb(g, g, g);
            }
        }
    }
    return img;
}

// --- Textures ------------------------------------------------------------------------------

QImage FromFn(int w, int h, const std::function<QRgb(int, int)>& fn)
{
    // Opaque image filled pixel by pixel in row order from fn.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = fn(x, y);
    }
    return img;
}

QRgb Tint(double v, double r, double g, double b)
{
    // Scales the grey level by each channel factor, then rounds and clamps: v = 200 with (1.0,
    // 0.96, 0.86) gives (200, 192, 172).
    auto c = [](double x) { return std::clamp(int(std::lround(x)), 0, 255); };
    return qRgb(c(v * r), c(v * g), c(v * b));
}

//! Light from the upper left on a height field given by a function (wrapping).
double Shade(const std::function<double(int, int)>& h, int x, int y, int n, double strength)
{
    // Central differences wrap around, so border pixels read the opposite side and the shaded
    // texture still tiles.
    const double dx = h((x + 1) % n, y) - h((x + n - 1) % n, y);
    const double dy = h(x, (y + 1) % n) - h(x, (y + n - 1) % n);
    // Normal of the height field, steepened by strength; a flat spot has normal (0, 0, 1).
    const double nx = -dx * strength, ny = -dy * strength, nz = 1;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.5, ly = -0.6, lz = 0.62;
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    // Cosine between normal and light. A flat spot gives 0.62 / 0.997 ≈ 0.62, and slopes facing
    // up-left give more.
    return (nx * lx + ny * ly + nz * lz) / (len * ll);
}

// Heights are computed once, so Shade's four lookups per pixel do not rerun the noise.
std::vector<float> HeightMap(int n, const std::function<double(int, int)>& fn)
{
    std::vector<float> hm(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            hm[size_t(y) * n + x] = float(fn(x, y));
    return hm;
}

QImage WatercolorPaper(int n, std::uint32_t seed)
{
    // Cold-pressed paper: rounded bumps of a few millimetres and fine fibres.
    auto hm = HeightMap(n, [&](int x, int y) {
        // Bumps with 64 cells across and four octaves at gain 0.55, plus a quarter weight of fine
        // 256-cell detail.
        return TileFbm(x, y, n, seed, 64, 4, 0.55) + 0.25 * TileFbm(x, y, n, seed + 50, 256, 2);
    });
    auto h = [&](int x, int y) { return double(hm[size_t(y) * n + x]); };
    return FromFn(n, n, [&](int x, int y) {
        const double s = Shade(h, x, y, n, 11);
        // A flat spot comes to about 178 + 62 × 0.62 ≈ 217, before the faint ±4 variation.
        const double v = 178 + 62 * s + 8 * (TileFbm(x, y, n, seed + 9, 8, 3) - 0.5);
        return Tint(v, 1, 1, 1);
    });
}

QImage PencilGrain(std::uint32_t seed)
{
    // 512 × 166: pencil tone rising from about 38 to about 251 across, the rows
    // differing only by the paper's tooth and the graphite streaks.
    constexpr int W = 512, H = 166;
    // A ramp rather than a tiling square: tone depends on x only, and noise alone varies the rows.
    return FromFn(W, H, [&](int x, int y) {
        const double t = x / double(W - 1);
        const double tone = 38 + 213 * t;
        // Graphite catches on paper fibres: streaks along the stroke (x) direction.
        const double streak = Noise(x / 9.0, y / 1.3, seed) - 0.5;
        const double tooth = Noise(x / 1.6, y / 1.6, seed + 1) - 0.5;
        // Noise amplitude is 10 at both ends and 80 in the middle, and is limited to 1.6 × the
        // room to 0 or 255. At x = 511 the tone is 251 and the amplitude 6.4.
        const double amp = 70 * std::sin(Pi * std::clamp(t, 0.0, 1.0)) + 10;
        const double edgeRoom = std::min(tone - 0, 255 - tone);
        const double a = std::min(amp, edgeRoom * 1.6);
        return Tint(tone + a * (0.65 * streak + 0.35 * tooth), 1, 1, 1);
    });
}

QImage CanvasTexture(int n, std::uint32_t seed)
{
    // Plain-weave cotton canvas: 128 threads each way, over and under.
    constexpr int threads = 128;
    // Pixels per thread: 8 at n = 1024.
    const double p = double(n) / threads;
    auto height = [&](int x, int y) {
        const double gx = x / p, gy = y / p;
        const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
        const double fx = gx - ix, fy = gy - iy;
        // Each warp column gets its own seed through ix (one noise cell across, 24 down), so
        // thickness varies along and between threads. Weft rows do the same through iy.
        const double warpThick = 0.75 + 0.25 * TileNoise(x, y, n, seed + ix, 1, 24);
        const double weftThick = 0.75 + 0.25 * TileNoise(x, y, n, seed + 500 + iy, 24, 1);
        const double warp = std::sin(Pi * fx) * warpThick;   // thread running down
        const double weft = std::sin(Pi * fy) * weftThick;   // thread running across
        // Over and under alternate like a checkerboard. The thread on top arcs from 0.6 to 1.0 of
        // its height across each crossing.
        const bool warpOver = ((ix + iy) & 1) == 0;
        const double lift = warpOver ? warp * (0.6 + 0.4 * std::sin(Pi * fy)) : weft * (0.6 + 0.4 * std::sin(Pi * fx));
        return lift + 0.15 * TileFbm(x, y, n, seed + 9, 128, 2);
    };
    auto hm = HeightMap(n, height);
    auto h = [&](int x, int y) { return double(hm[size_t(y) * n + x]); };
    return FromFn(n, n, [&](int x, int y) {
        const double s = Shade(h, x, y, n, 1.6);
        const double v = 120 + 120 * s + 14 * (TileFbm(x, y, n, seed + 3, 16, 3) - 0.5);
        return Tint(v, 1.0, 0.96, 0.86);
    });
}

//! Short fibres drawn with wrap-around, as a height contribution.
void AddFibres(std::vector<float>& hm, int n, int count, double len, double depth, std::uint32_t seed)
{
    // Fibres are random walks: each step turns by up to ±0.12 radians, moves one pixel and raises
    // the cell it lands on.
    Rng r(seed);
    for (int i = 0; i < count; ++i) {
        double x = r.range(0, n), y = r.range(0, n), a = r.range(0, 2 * Pi);
        const int steps = int(r.range(0.4, 1.0) * len);
        const double d = depth * r.range(0.5, 1.0);
        for (int k = 0; k < steps; ++k) {
            a += r.range(-0.12, 0.12);
            x += std::cos(a);
            y += std::sin(a);
            // Positions grow unwrapped and only the cell index wraps, so a fibre leaving one side
            // continues on the other and the tile stays seamless.
            const int ix = Wrap(int(std::floor(x)), n), iy = Wrap(int(std::floor(y)), n);
            hm[size_t(iy) * n + ix] += float(d);
        }
    }
}

QImage PaperTexture(int n, std::uint32_t seed)
{
    auto hm = HeightMap(n, [&](int x, int y) {
        return 0.6 * TileFbm(x, y, n, seed, 128, 3) + 0.4 * TileFbm(x, y, n, seed + 7, 32, 3);
    });
    // Fibres go into the heights before shading, so they show as relief.
    AddFibres(hm, n, 2500, 40, 0.10, seed + 11);
    auto h = [&](int x, int y) { return double(hm[size_t(y) * n + x]); };
    return FromFn(n, n, [&](int x, int y) {
        const double s = Shade(h, x, y, n, 6);
        const double v = 175 + 70 * s + 12 * (TileFbm(x, y, n, seed + 3, 4, 3) - 0.5);
        return Tint(v, 1.0, 0.98, 0.93);
    });
}

QImage ImpastoTexture(int n, std::uint32_t seed)
{
    // Thick paint: overlapping bristle strokes raise ridges; shading shows the relief.
    std::vector<float> hm = HeightMap(n, [&](int x, int y) { return 0.35 * TileFbm(x, y, n, seed + 1, 16, 3); });
    Rng r(seed);
    // 1300 stamps in a fixed order, later ones covering earlier ones. The order of draws from r
    // (spec, size, then position) fixes the whole texture.
    for (int i = 0; i < 1300; ++i) {
        TipSpec t;
        t.profile = Profile::Flat;
        t.length = r.range(0.6, 0.95);
        t.width = r.range(0.2, 0.35);
        t.angle = r.range(0, 180);
        t.bend = r.range(-0.2, 0.2);
        t.dryness = r.range(0.0, 0.5);
        t.bristles = int(r.range(20, 40));
        const int size = int(r.range(110, 240));
        // Stamp seeds are 13 apart, and sizes run 110 … 239 pixels.
        const Field f = BristleTip(t, size, seed + i * 13);
        const int ox = r.integer(n), oy = r.integer(n);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float a = f.at(x, y);
                if (a <= 0)
                    continue;
                // Stamps wrap at the tile edges. With a = 1 the cell becomes 1; with a = 0.5 it
                // becomes half its old height plus 0.375, so soft edges keep some of the paint
                // beneath.
                float& cell = hm[size_t(Wrap(oy + y, n)) * n + Wrap(ox + x, n)];
                // A new stroke pushes the old paint aside: replace, with a raised rim.
                cell = cell * (1 - a) + a * (0.5f + 0.5f * a);
            }
    }
    // Smoothing reads from a copy, so each average sees only unsmoothed heights.
    const std::vector<float> raw = hm;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {  // slight smoothing with wrap
            double s = 0;
            for (int k = -1; k <= 1; ++k)
                for (int j = -1; j <= 1; ++j)
                    s += raw[size_t(Wrap(y + k, n)) * n + Wrap(x + j, n)];
            hm[size_t(y) * n + x] = float(s / 9);
        }
    auto h = [&](int x, int y) { return double(hm[size_t(y) * n + x]); };
    return FromFn(n, n, [&](int x, int y) {
        const double s = Shade(h, x, y, n, 9);
        // Shade alone sets the tone, with no colour noise.
        return Tint(95 + 150 * s, 1.0, 0.97, 0.9);
    });
}

QImage WatercolorWash(int n, std::uint32_t seed)
{
    // A dried wash: mottled pigment, back-run blooms with darker edges, granulation.
    std::vector<float> bloom(size_t(n) * n, 0.0f);
    // 26 blooms with radii 40 … 150 pixels go into an offset map before any colour is computed.
    Rng r(seed);
    for (int i = 0; i < 26; ++i) {
        const double bx = r.range(0, n), by = r.range(0, n), br = r.range(40, 150);
        const int ext = int(br * 1.4);
        for (int dy = -ext; dy <= ext; ++dy)
            for (int dx = -ext; dx <= ext; ++dx) {
                // Coordinates wrap so blooms near a border continue on the other side, and
                // overlapping blooms add up.
                const int x = Wrap(int(bx) + dx, n), y = Wrap(int(by) + dy, n);
                // Distance in radii, measured on the unwrapped offset, with a noisy outline.
                const double d = std::hypot(dx, dy) / br + 0.25 * (TileFbm(x, y, n, seed + 4, 32, 2) - 0.5);
                float& b = bloom[size_t(y) * n + x];
                // Inside a bloom, pigment falls by up to 0.25 at the centre. Near d = 1 a ridge
                // adds up to 0.28, cut off beyond d = 1.25.
                if (d < 1)
                    b -= float(0.25 * (1 - d));
                b += float(0.28 * Smoothstep(0.2, 0.0, std::abs(d - 1)) * Smoothstep(1.25, 0.9, d));
            }
    }
    return FromFn(n, n, [&](int x, int y) {
        const double mottle = TileFbm(x, y, n, seed, 4, 5, 0.55);
        const double gran = TileNoise(x, y, n, seed + 2, 512, 512);
        // Clamped pigment darkens the wash from 232 down to 162. The blue factor 1.03 can push
        // past 255, where Tint clamps.
        const double pigment = 0.35 + 0.5 * (mottle - 0.5) * 2 + 0.35 * bloom[size_t(y) * n + x] + 0.12 * (gran - 0.5);
        const double v = 232 - 70 * Clamp01(pigment);
        return Tint(v, 0.93, 0.97, 1.03);
    });
}

QImage CardboardTexture(int n, std::uint32_t seed)
{
    auto hm = HeightMap(n, [&](int x, int y) {
        // Faint flutes of the corrugation under the liner, 32 across the tile.
        const double flute = 0.05 * std::sin(2 * Pi * 32 * y / double(n));
        // 32 whole flute periods across n keep the rows seamless.
        return flute + 0.5 * TileFbm(x, y, n, seed, 64, 4) + 0.3 * TileFbm(x, y, n, seed + 1, 256, 2);
    });
    AddFibres(hm, n, 6000, 25, 0.12, seed + 5);
    auto h = [&](int x, int y) { return double(hm[size_t(y) * n + x]); };
    return FromFn(n, n, [&](int x, int y) {
        const double s = Shade(h, x, y, n, 3);
        const double blotch = TileFbm(x, y, n, seed + 8, 8, 4);
        // Where the fine noise exceeds 0.93, a speck 35 darker appears.
        const double speck = TileNoise(x, y, n, seed + 9, 400, 400) > 0.93 ? -35 : 0;
        const double v = 110 + 95 * s + 40 * (blotch - 0.5) + speck;
        return Tint(v, 1.12, 0.88, 0.62);
    });
}

QImage FabricTexture(int n, std::uint32_t seed)
{
    // Linen: fine, uneven threads with slubs, a little looser than canvas.
    constexpr int threads = 256;
    // 4 pixels per thread at n = 1024, half the canvas spacing.
    const double p = double(n) / threads;
    auto height = [&](int x, int y) {
        const double gx = x / p, gy = y / p;
        const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
        const double fx = gx - ix, fy = gy - iy;
        // Per-thread slub noise is seeded by 3 × ix for warp and 7001 + 3 × iy for weft.
        const double slubX = 0.55 + 0.45 * TileNoise(x, y, n, seed + 3 * ix, 1, 16);
        const double slubY = 0.55 + 0.45 * TileNoise(x, y, n, seed + 7001 + 3 * iy, 16, 1);
        // The 0.8 power flattens the thread tops.
        const double warp = std::pow(std::sin(Pi * fx), 0.8) * slubX;
        const double weft = std::pow(std::sin(Pi * fy), 0.8) * slubY;
        // On alternate cells the crossing thread is lowered to 0.8, and max keeps the higher
        // thread, which gives the over-under look.
        return ((ix + iy) & 1) ? std::max(warp * 0.8, weft) : std::max(warp, weft * 0.8);
    };
    auto hm = HeightMap(n, height);
    auto h = [&](int x, int y) { return double(hm[size_t(y) * n + x]); };
    return FromFn(n, n, [&](int x, int y) {
        const double s = Shade(h, x, y, n, 1.2);
        const double dye = TileFbm(x, y, n, seed + 5, 8, 4);
        const double v = 105 + 110 * s + 30 * (dye - 0.5);
        return Tint(v, 0.98, 0.95, 0.88);
    });
}

// --- Frames ----------------------------------------------------------------------------------

struct FrameStyle {
    int width, height, border;
    std::function<double(double)> profile;  //!< height across the moulding, p = 0 outer … 1 inner
    std::array<double, 3> colour;           //!< base colour 0 … 1
    double grain;                           //!< wood grain strength
    double metal;                           //!< specular strength
    double mat = 0;                         //!< white mat inside the moulding, fraction of the border
    double ornament = 0;                    //!< bead ornament strength
    bool deckle = false;                    //!< torn-paper opening instead of a moulding
};

// Each pixel is set from d, its distance to the nearest outer edge. Pixels at d ≥ border, or past
// the torn edge, stay transparent; the rest are opaque moulding or mat, or translucent torn paper.
QImage MakeFrame(const FrameStyle& st, std::uint32_t seed)
{
    const int W = st.width, H = st.height, B = st.border;
    QImage img(W, H, QImage::Format_ARGB32);
    img.fill(0);
    const double lx = -0.45, ly = -0.55, lz = 0.7;
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    // blackMat's mat of 0.6 on a 170-pixel border leaves 68 pixels of moulding and 102 of mat.
    const double mould = B * (1 - st.mat);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            // Mitred sides: the nearest outer edge decides which side a pixel is on.
            const int dl = x, dr = W - 1 - x, dt = y, db = H - 1 - y;
            // Ties go to top, then bottom, then left, so the corner diagonals belong to the top
            // and bottom sides.
            const int d = std::min({dl, dr, dt, db});
            double nx, ny, along;
            if (d == dt) { nx = 0; ny = 1; along = x; }
            else if (d == db) { nx = 0; ny = -1; along = x; }
            else if (d == dl) { nx = 1; ny = 0; along = y; }
            else { nx = -1; ny = 0; along = y; }
            // With deckle set, only this branch runs, and profile, colour, grain and metal are
            // never read.
            if (st.deckle) {
                // Torn paper: an irregular opening edge with fibres.
                const double edge = B * (0.8 + 0.25 * (Fbm(along / 60.0, d / 60.0 + nx * 7 + ny * 13, seed, 4) - 0.5) * 2);
                // The opening edge wanders between about 0.55 and 1.05 of the border, and alpha
                // fades over 5 pixels around it. nx and ny shift the noise row per side, so each
                // side tears differently.
                const double a = Smoothstep(edge + 2.5, edge - 2.5, d);
                if (a <= 0)
                    continue;
                const double tex = Fbm(x / 3.0, y / 3.0, seed + 5, 3);
                // Paper darkens by up to 0.18 over the 18 pixels nearest the opening.
                const double shadow = Smoothstep(edge - 18, edge, d) * 0.18;
                const double v = 244 + 14 * (tex - 0.5) - 255 * shadow;
                const int c = std::clamp(int(v), 0, 255);
                row[x] = qRgba(c, std::clamp(c - 3, 0, 255), std::clamp(c - 10, 0, 255), int(std::lround(255 * a)));
                continue;
            }
            if (d >= B)
                continue;
            double r, g, b;
            if (d >= mould) {
                // Mat board with a bevelled inner cut.
                const double bevel = Smoothstep(B - 10, B - 1, d);
                // Over the last 10 pixels before the opening, the bevel darkens the top and left
                // sides (nx + ny > 0) by up to 0.08 and lightens the bottom and right by 0.03.
                const double v = 0.95 - 0.02 * Noise(x / 2.0, y / 2.0, seed + 3) - bevel * (nx + ny > 0 ? 0.08 : -0.03);
                r = g = b = v;
                g -= 0.01;
                b -= 0.03;
            } else {
                // p runs from 0 at the outer edge to 1 at the moulding's inner edge. e is half a
                // pixel in p, so slope is the profile's difference across one pixel, with reads
                // clamped to 0 … 1 at the ends.
                const double p = d / mould;
                const double e = 0.5 / mould;
                const double slope = (st.profile(std::min(1.0, p + e)) - st.profile(std::max(0.0, p - e))) / (2 * e);
                // The surface tilts toward the inside where the profile rises.
                double sx = -slope * nx * 0.9, sy = -slope * ny * 0.9;
                double orn = 0;
                // Beads sit in a band 0.09 either side of p = 0.62, one every 14 pixels along the
                // side. Each bead's dome tilts the surface so it catches the light.
                if (st.ornament > 0) {
                    const double beadP = 0.62;
                    if (std::abs(p - beadP) < 0.09) {
                        const double t = std::fmod(along / 14.0, 1.0) - 0.5;
                        const double q = (p - beadP) / 0.09;
                        const double h = 1 - (t * t * 4 + q * q);
                        if (h > 0) {
                            sx += st.ornament * (-t * 2 * (nx == 0 ? 1 : 0) - q * nx * 0.9);
                            sy += st.ornament * (-t * 2 * (ny == 0 ? 1 : 0) - q * ny * 0.9);
                            orn = h;
                        }
                    }
                }
                const double len = std::sqrt(sx * sx + sy * sy + 1);
                // Lambert shading, clamped at 0 for faces turned away from the light.
                const double diff = std::max(0.0, (sx * lx + sy * ly + lz) / (len * ll));
                // Wood grain along the side, with knots of darker rings.
                const double gu = along / 220.0, gv = d / 9.0;
                // Rings run along the side (slow in gu, fast across d) and are bent by noise.
                // Grain 0 leaves wood at 1.
                const double grain =
                    std::sin((gv + 3 * Fbm(gu, gv * 0.3, seed + 7, 3)) * 2 * Pi) * 0.5 + 0.5;
                const double fine = Noise(along / 1.5, d / 0.7, seed + 8);
                // At barnwood's grain of 0.75, the wood factor can fall to 0.25.
                const double wood = 1 - st.grain * (0.55 * grain + 0.45 * fine);
                // Specular glint for gilding and metal.
                const double hz = (lz / ll + 1) / 2;
                // hz is a constant near 0.85, so the base is 0.5 × diff + 0.43. The power 24 keeps
                // the glint narrow: at diff = 1 it reaches about 0.16 × metal.
                const double specular = st.metal * std::pow(std::max(0.0, diff * 0.5 + hz * 0.5), 24);
                // Shade spans 0.3 on unlit faces to 1.15 fully lit.
                const double shade = 0.3 + 0.85 * diff;
                // Bead tops are darkened by up to 12 %.
                const double patina = 1 - 0.12 * orn;
                r = st.colour[0] * shade * wood * patina + specular;
                g = st.colour[1] * shade * wood * patina + specular * 0.92;
                b = st.colour[2] * shade * wood * patina + specular * 0.7;
                // A dark line where two sides meet at the mitre.
                const int second = [&] {
                    std::array<int, 4> v{dl, dr, dt, db};
                    std::sort(v.begin(), v.end());
                    return v[1];
                }();
                // Equal smallest and second-smallest distances mark the diagonal where two sides
                // meet. Both are integers, so the test means they are equal, and those pixels drop
                // to 60 %.
                if (second - d < 1)
                    r *= 0.6, g *= 0.6, b *= 0.6;
            }
            // Channels are 0 … 1 doubles, scaled to 0 … 255 and clamped, so specular overshoot
            // saturates.
            auto c = [](double v) { return std::clamp(int(std::lround(v * 255)), 0, 255); };
            row[x] = qRgba(c(r), c(g), c(b), 255);
        }
    }
    return img;
}

// Height is a sum of four shapes: a bead below p = 0.14, a sine hump over 0.1 … 0.6, a cove
// lowering heights from 0.55, and a narrow lip peaking at 0.92.
double ClassicProfile(double p)
{
    // Outer bead, a wide rounded top, a cove falling toward a small inner lip.
    const double bead = 0.3 * Smoothstep(0.0, 0.08, p) - 0.1 * Smoothstep(0.08, 0.14, p);
    const double top = 0.8 * std::sin(Pi * std::clamp((p - 0.1) / 0.5, 0.0, 1.0));
    const double cove = -0.35 * Smoothstep(0.55, 0.85, p);
    const double lip = 0.25 * std::exp(-std::pow((p - 0.92) / 0.04, 2));
    return bead + top + cove + lip;
}

// --- Output ------------------------------------------------------------------------------------

bool Save(const QImage& img, const QString& path, int quality = -1)
{
    QImageWriter w(path);
    if (quality >= 0)
        w.setQuality(quality);
    // Quality is set only when one is passed. For .png it is then set to 0 regardless.
    if (path.endsWith(QLatin1String(".png")))
        w.setQuality(0);  // smallest file (zlib level 9)
    if (!w.write(img)) {
        // On failure the reason goes to stderr and false is returned. On success the path and size
        // are printed.
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(w.errorString()));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        // A missing output directory exits with 2. The optional second argument limits output to
        // the one resource with that exact name.
        std::fprintf(stderr, "usage: generate-resources OUTPUT_DIR [only-NAME]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Names match exactly, case included, so "watercolor" and "WatercolorTexture" are different
    // resources. An unknown name writes nothing and still exits 0.
    auto want = [&](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    // All three folders are created even when only one resource is asked for.
    QDir().mkpath(out + "/brushes");
    QDir().mkpath(out + "/textures");
    QDir().mkpath(out + "/frames");
    // ok collects every Save result, so one failure makes the exit code 1 while the remaining
    // files are still written.
    bool ok = true;
    // JPEG quality for the .jpg textures; PNGs get their own setting in Save.
    const int jpeg = 92;

    // Each sheet has its own seed, and its row count covers its list: 40 tips in 6 rows, 21 in 3,
    // 13 in 2.
    if (want("DefaultBrushes"))
        ok &= Save(BrushSheet(DefaultTips(), 6, 1000), out + "/brushes/DefaultBrushes.png");
    if (want("WatercolorBrushes"))
        ok &= Save(BrushSheet(WatercolorTips(), 3, 2000), out + "/brushes/WatercolorBrushes.png");
    if (want("PastelBrushes"))
        ok &= Save(BrushSheet(PastelTips(), 2, 3000), out + "/brushes/PastelBrushes.png");
    // The template sheet and two textures are stored as 8-bit grey, dropping their identical
    // colour channels.
    if (want("TemplateMatchingBrushes"))
        ok &= Save(TemplateStrokes().convertToFormat(QImage::Format_Grayscale8),
                   out + "/brushes/TemplateMatchingBrushes.png");
    if (want("WatercolorTexture"))
        ok &= Save(WatercolorPaper(1024, 4000).convertToFormat(QImage::Format_Grayscale8),
                   out + "/textures/WatercolorTexture.jpg", jpeg);
    if (want("PencilTexture"))
        ok &= Save(PencilGrain(4100).convertToFormat(QImage::Format_Grayscale8), out + "/textures/PencilTexture.png");
    if (want("Canvas"))
        ok &= Save(CanvasTexture(1024, 4200), out + "/textures/Canvas.jpg", jpeg);
    if (want("Paper"))
        ok &= Save(PaperTexture(1024, 4300), out + "/textures/Paper.jpg", jpeg);
    if (want("Impasto"))
        ok &= Save(ImpastoTexture(1024, 4400), out + "/textures/Impasto.jpg", jpeg);
    if (want("watercolor"))
        ok &= Save(WatercolorWash(1024, 4500), out + "/textures/watercolor.jpg", jpeg);
    if (want("cardboard"))
        ok &= Save(CardboardTexture(1024, 4600), out + "/textures/cardboard.jpg", jpeg);
    if (want("fabric"))
        ok &= Save(FabricTexture(1024, 4700), out + "/textures/fabric.jpg", jpeg);

    // Frames: the default gilded frame, then six styles.
    const FrameStyle gilded{2244, 2424, 200, ClassicProfile, {0.86, 0.66, 0.3}, 0.12, 0.55, 0, 0.6};
    // Braced values follow the field order width, height, border, profile, colour, grain, metal,
    // mat, ornament. gilded's trailing 0, 0.6 mean no mat and ornament 0.6, and blackMat's last
    // 0.6 is its mat.
    const FrameStyle walnut{1600, 1800, 150, [](double p) { return 0.9 * std::sin(Pi * p * 0.5) - 0.4 * Smoothstep(0.7, 1.0, p); },
                            {0.42, 0.25, 0.13}, 0.45, 0.05};
    const FrameStyle blackMat{1600, 1800, 170, [](double p) { return Smoothstep(0, 0.15, p) - Smoothstep(0.8, 1.0, p); },
                              {0.1, 0.1, 0.11}, 0.1, 0.25, 0.6};
    const FrameStyle ornate{1600, 1800, 160, ClassicProfile, {0.8, 0.6, 0.26}, 0.08, 0.7, 0, 1.0};
    const FrameStyle barnwood{1600, 1800, 140, [](double p) { return 0.05 * std::sin(p * 9); }, {0.55, 0.5, 0.44}, 0.75, 0.0};
    const FrameStyle silver{1600, 1800, 110, [](double p) { return 0.6 * std::sin(Pi * p); }, {0.75, 0.77, 0.8}, 0.04, 0.9};
    // Only deckle and the size fields matter here. MakeFrame's deckle branch never reads the
    // profile or colour.
    FrameStyle deckle{1600, 1800, 130, [](double) { return 0.0; }, {1, 1, 1}, 0, 0};
    deckle.deckle = true;
    if (want("Frame"))
        ok &= Save(MakeFrame(gilded, 6000), out + "/frames/Frame.png");
    if (want("Frame1"))
        ok &= Save(MakeFrame(walnut, 6100), out + "/frames/Frame1.png");
    if (want("Frame2"))
        ok &= Save(MakeFrame(blackMat, 6200), out + "/frames/Frame2.png");
    if (want("Frame3"))
        ok &= Save(MakeFrame(ornate, 6300), out + "/frames/Frame3.png");
    if (want("Frame4"))
        ok &= Save(MakeFrame(barnwood, 6400), out + "/frames/Frame4.png");
    if (want("Frame5"))
        ok &= Save(MakeFrame(silver, 6500), out + "/frames/Frame5.png");
    if (want("Frame6"))
        ok &= Save(MakeFrame(deckle, 6600), out + "/frames/Frame6.png");
    // 0 when every requested file was written, 1 otherwise.
    return ok ? 0 : 1;
}

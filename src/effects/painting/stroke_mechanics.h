#pragma once
// The mechanics every brush effect shares: preparing the canvas, stamping one
// tinted and rotated brush tip on a scratch surface, comparing colours,
// embossing a stamped stroke and laying it onto the canvas.
//
// A stroke is stamped centred on a square scratch surface of side S (centre
// C = S div 2), examined there, and only then committed to the canvas. Each
// worker owns its scratch surface; nothing here allocates once set up.

#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QPoint>

#include "engine/image.h"
#include "engine/runner.h"
#include "engine/pixel.h"

namespace velumbra {

// --- Canvas -----------------------------------------------------------------

//! Prepares the destination of a full run and returns DoClear. With "Erase
//! background" on, the canvas is blank: transparent when the loaded picture
//! has any non-opaque pixel, opaque white otherwise. With it off, the canvas
//! starts as the picture the run paints over.
bool PrepareCanvas(Surface& Dest, const EffectInput& input);

//! One pointer per row of a surface's pixels.
std::vector<Argb*> SurfaceRows(Surface& surface);
std::vector<const Argb*> ImageRows(const Image& image);

// --- Colour arithmetic on premultiplied pixels -------------------------------

//! Round half to even like Round, without a library call: the processor's
//! conversion in its default rounding mode. For values within the int range.
inline int RoundEven(double v)
{
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return Round(v);
#endif
}

//! 2·|ΔA| + |ΔR| + |ΔG| + |ΔB| on the stored bytes: 0 … 1275.
inline int ColourDistance(Argb p, Argb q)
{
    const int da = int(p >> 24) - int(q >> 24);
    const int dr = int((p >> 16) & 0xFF) - int((q >> 16) & 0xFF);
    const int dg = int((p >> 8) & 0xFF) - int((q >> 8) & 0xFF);
    const int db = int(p & 0xFF) - int(q & 0xFF);
    return 2 * (da < 0 ? -da : da) + (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
}

//! Premultiplied source-over of stroke pixel s onto canvas pixel c, with the
//! division by 255 approximated as (v + v/128)/256.
inline Argb SourceOver(Argb s, Argb c)
{
    const unsigned sa = s >> 24;
    if (sa == 255)
        return s;
    if (sa == 0)
        return c;
    const std::uint32_t t = 255 - sa;
    // Two channels at a time (B and R, then G and A), 16 bits each: a product
    // is at most 255 × 255 and v + v/128 stays below 65536, so no lane spills.
    std::uint32_t rb = (c & 0x00FF00FFu) * t;
    std::uint32_t ga = ((c >> 8) & 0x00FF00FFu) * t;
    rb = ((rb + ((rb >> 7) & 0x01FF01FFu)) >> 8) & 0x00FF00FFu;
    ga = ((ga + ((ga >> 7) & 0x01FF01FFu)) >> 8) & 0x00FF00FFu;
    return s + (rb | (ga << 8));
}

// --- Brush tips ---------------------------------------------------------------

//! The alpha of a 256 × 256 brush tip (only a tip's alpha matters) with its
//! mipmap levels 256, 128, … 1, for stamping at any size.
class TipAlpha {
public:
    TipAlpha() = default;
    explicit TipAlpha(const Image& tip);
    bool isNull() const { return levels_.empty(); }
    int levelCount() const { return int(levels_.size()); }
    int levelSide(int level) const { return 256 >> level; }
    const std::uint8_t* level(int level) const { return levels_[size_t(level)].data(); }

private:
    std::vector<std::vector<std::uint8_t>> levels_;
};

//! A square scratch surface of side S with its row pointers. Remembers the
//! rectangle the last stamp touched, so clearing it costs only that area.
class StrokeScratch {
public:
    explicit StrokeScratch(int side);
    int side() const { return side_; }
    int centre() const { return side_ / 2; }
    Argb* const* rows() { return rows_.data(); }
    Surface& surface() { return surface_; }
    //! Transparent everywhere.
    void clear();
    //! The box (inclusive) the last stamp drew in: every pixel outside it is
    //! transparent. Empty (x1 < x0) when nothing was drawn.
    void stampBox(int& x0, int& y0, int& x1, int& y1) const
    {
        x0 = dirtyX0_;
        y0 = dirtyY0_;
        x1 = dirtyX1_;
        y1 = dirtyY1_;
    }

private:
    friend void StampTip(StrokeScratch&, const TipAlpha&, Argb, double, double, double, int, int);
    friend class StampRows;
    int side_;
    Surface surface_;
    std::vector<Argb*> rows_;
    int dirtyX0_ = 0, dirtyY0_ = 0, dirtyX1_ = -1, dirtyY1_ = -1;  // inclusive
    int dirtyRowStep_ = 1;  // a grid stamp drew every dirtyRowStep_-th row from dirtyY0_ only
    // The tinted colour for each alpha 0 … 255, kept while the colour stays.
    Argb tintColour_ = 0;
    bool tintValid_ = false;
    std::vector<Argb> tint_ = std::vector<Argb>(256);
};

//! Clears the scratch surface and draws the tip centred on it: rotated by
//! `angle` radians (clockwise, y down), scaled to size × size, bilinear on the
//! nearest mipmap level, tinted with `colour` (a premultiplied pixel) so that
//! each pixel is colour × tip alpha × opacity.
//!
//! With gridStep > 1 only the pixels whose row and column are gridOrigin plus
//! a multiple of gridStep are drawn (the others stay transparent): enough to
//! score a candidate that is examined on that grid, at a fraction of the cost.
//! Those pixels equal the full stamp's.
void StampTip(StrokeScratch& scratch, const TipAlpha& tip, Argb colour, double opacity, double angle,
              double size, int gridStep = 1, int gridOrigin = 0);

//! The stamp StampTip draws, worked out without drawing it, so that it can be
//! drawn one row at a time elsewhere (into a row of its own to be scored,
//! say). It keeps the scratch surface's tint table for `colour` up to date
//! and reads it while drawing: keep the scratch surface, and stamp no other
//! colour on it meanwhile.
class StampRows {
public:
    StampRows(StrokeScratch& scratch, const TipAlpha& tip, Argb colour, double opacity, double angle, double size,
              int gridStep = 1, int gridOrigin = 0);
    //! True when the stamp draws nothing.
    bool isEmpty() const { return empty_; }
    //! The box (inclusive) the stamp may draw in, on the scratch surface.
    int x0() const { return x0_; }
    int y0() const { return y0_; }
    int x1() const { return x1_; }
    int y1() const { return y1_; }
    //! The first row and column of the grid inside the box, and its step.
    int firstRow() const { return gy0_; }
    int firstColumn() const { return gx0_; }
    int gridStep() const { return gridStep_; }
    //! Draws grid row y: the pixel at column firstColumn() + k·gridStep()
    //! goes to out[k·outStep], for the k in [k0, k1] that may have paint,
    //! which it returns. A pixel without paint there gets 0 or is left as it
    //! was. False, drawing nothing, when the row has no paint.
    bool drawRow(int y, Argb* out, int outStep, int& k0, int& k1) const;

private:
    static constexpr double kOne = 65536.0;
    int gridStep_ = 1;
    bool empty_ = true;
    double C_ = 0.0, half_ = 0.0, toTip_ = 0.0, cs_ = 1.0, sn_ = 0.0, du_ = 0.0, dv_ = 0.0;
    int side_ = 1;
    const std::uint8_t* alpha_ = nullptr;
    const Argb* tint_ = nullptr;
    unsigned op_ = 0;
    std::int64_t lo_ = 0, hi_ = 0, duF_ = 0, dvF_ = 0;
    int x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1, gx0_ = 0, gy0_ = 0;
    bool avx2_ = false;
};

//! Embosses the stamped stroke inside the square [a0, a1]² of the scratch rows
//! (a0 ≥ 1, a1 ≤ S − 2), light from the upper left; alpha is kept.
void Relief(Argb* const* rows, int centre, int strokeSize, int a0, int a1, int strength);

//! Composites the scratch square [a0, a1]² onto the canvas with scratch centre
//! C mapped to canvas (px, py), skipping pixels outside the canvas.
void LayStroke(Argb* const* scratchRows, int centre, int a0, int a1, Argb* const* canvasRows,
               int canvasW, int canvasH, int px, int py);
//! The same for the scratch rectangle [x0, x1] × [y0, y1].
void LayStroke(Argb* const* scratchRows, int centre, int x0, int y0, int x1, int y1, Argb* const* canvasRows,
               int canvasW, int canvasH, int px, int py);

//! The source scaled to gw × gh for direction and colour maps: bilinear on
//! the mipmap level nearest to the reduction (levels halve with 2 × 2
//! averages), so that detail finer than the map's cells averages out instead
//! of aliasing.
PixelBuffer ScaleLinearNearestMip(const Image& source, int gw, int gh);

//! How many bands of rows a band-parallel painting is cut into: `fixed` when a
//! test has fixed it (above 0), else one a core and at least two.
int PaintingBandCount(int fixed);

//! What an effect tells the user when none of the custom brushes has paint at
//! the points where the tips are sampled, and it paints with its built-in tips.
QString NoUsableCustomTipsMessage();

} // namespace velumbra

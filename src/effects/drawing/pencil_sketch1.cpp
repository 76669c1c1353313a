// Pencil Sketch 1 (effect 100): a coloured pencil drawing with diagonal
// hatching. The picture is turned by 30 degrees so that raster rows run along
// the hatching; each smooth pixel takes its tone from one row of a pencil-grain
// texture (column from its luminance, row changing at random) added to a
// posterised copy of its west neighbour; edge pixels are darkened instead. The
// result is turned back. The random seed is fixed: the same input gives the
// same drawing.

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "effects/drawing/drawing_effects.h"
#include "effects/painting/brush_repository.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/raster.h"
#include "engine/runner.h"
#include "engine/simd.h"

namespace velumbra {

namespace {

constexpr std::uint32_t kPencilSeed = 1969;
constexpr double kHatchDegrees = 30.0;
constexpr int kTransparent = 10;  // alpha below this counts as no picture
constexpr int kRowsPerReport = 200;

//! Grey tone table of the grain texture: rows × columns of (R + G + B) div 3.
struct ToneTable {
    int width = 0, height = 0;
    std::vector<std::uint8_t> tone;
    const std::uint8_t* row(int y) const { return tone.data() + size_t(y) * size_t(width); }
};

//! The texture's tones; a missing texture, or one too small for the row
//! formulas (they need at least 4 rows), gives the flat 100 × 100 grey 128.
ToneTable MakeToneTable(const Image& texture)
{
    ToneTable t;
    if (texture.isNull() || texture.width() < 1 || texture.height() < 4) {
        t.width = t.height = 100;
        t.tone.assign(100 * 100, 128);
        t.tone.resize(t.tone.size() + 3);  // spare bytes for reads of four bytes at a time
        return t;
    }
    t.width = texture.width();
    t.height = texture.height();
    t.tone.resize(size_t(t.width) * size_t(t.height) + 3);  // spare bytes for reads of four bytes at a time
    for (int y = 0; y < t.height; ++y) {
        const Argb* s = texture.constRow(y);
        std::uint8_t* d = t.tone.data() + size_t(y) * size_t(t.width);
        for (int x = 0; x < t.width; ++x)
            d[x] = std::uint8_t((RedOf(s[x]) + GreenOf(s[x]) + BlueOf(s[x])) / 3);
    }
    return t;
}

//! Draws img onto dst through `transform` with the high-quality cubic sampling.
void DrawTurned(Surface& dst, const Image& img, const QTransform& transform)
{
    DrawImageTransformed(dst, img, transform, Sampling::Mitchell);
}

//! The rectangle `part` of a surface of this file's own (not one that wraps a
//! caller's buffer) as an image that reads its pixels in place: the buffer
//! moves into the image and goes with the image's last copy. Sampled past its
//! edges, the image repeats its own edge pixels, as a copy of the part would;
//! the pixels round the part are never read.
Image PartInPlace(Surface&& surface, const QRect& part)
{
    auto* whole = new QImage(std::move(surface.qimage()));
    const qsizetype rowBytes = whole->bytesPerLine();
    uchar* first = whole->bits() + qsizetype(part.top()) * rowBytes + qsizetype(part.left()) * qsizetype(sizeof(Argb));
    QImage view(
        first, part.width(), part.height(), rowBytes, QImage::Format_ARGB32_Premultiplied,
        [](void* buffer) { delete static_cast<QImage*>(buffer); }, whole);
    if (view.isNull()) {
        delete whole;  // a view that was not made never calls its clean-up
        return {};
    }
    Surface holder;  // Surface::intoImage() hands the view to an image without a copy
    holder.qimage() = std::move(view);
    return std::move(holder).intoImage();
}

//! What the drawing of one pixel reads around it.
struct Neighbourhood {
    int Ac = 0;          //!< the pixel's alpha
    int L = 0;           //!< its luminance
    int D1 = 0, D2 = 0;  //!< colour differences to W and NW, and to N and SW
    Argb W = 0;   //!< the west neighbour (white when transparent)
};

#if defined(__SSE2__)
//! Per 32-bit lane, the sums |dB| + |dG| (low half) and |dR| (high half)
//! between c and n; alpha is left out.
inline __m128i ColourDistanceHalves(__m128i c, __m128i n)
{
    const __m128i d = _mm_or_si128(_mm_subs_epu8(c, n), _mm_subs_epu8(n, c));
    return _mm_add_epi32(_mm_and_si128(d, _mm_set1_epi32(0x00FF00FF)),
                         _mm_and_si128(_mm_srli_epi32(d, 8), _mm_set1_epi32(0xFF)));
}

//! A neighbour with alpha below the threshold counts as white.
inline __m128i OpaqueOrWhite(__m128i v)
{
    return _mm_or_si128(v, _mm_cmplt_epi32(_mm_srli_epi32(v, 24), _mm_set1_epi32(kTransparent)));
}

//! Classifies pixels 1, 5, 9 … of the row `here` four at a time while all
//! four lie at or before `last`, writing kinds (0 nothing, 1 smooth, 2 edge)
//! and D1 + D2 exactly as the one-pixel rule does. Returns the first pixel
//! left for that rule.
int ClassifyFour(const Argb* here, size_t stride, int last, int threshold, std::uint8_t* kinds,
                 std::uint16_t* edgeSums)
{
    const Argb* above = here - stride;
    const Argb* below = here + stride;
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF), thr = _mm_set1_epi32(threshold),
                  transparent = _mm_set1_epi32(kTransparent), one = _mm_set1_epi32(1);
    auto load = [](const Argb* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    int x = 1;
    for (; x + 3 <= last; x += 4) {
        const __m128i C = load(here + x);
        const __m128i w = OpaqueOrWhite(load(here + x - 1)), nw = OpaqueOrWhite(load(above + x - 1)),
                      n = OpaqueOrWhite(load(above + x)), sw = OpaqueOrWhite(load(below + x - 1));
        const __m128i t1 = _mm_add_epi32(ColourDistanceHalves(C, w), ColourDistanceHalves(C, nw));
        const __m128i t2 = _mm_add_epi32(ColourDistanceHalves(C, n), ColourDistanceHalves(C, sw));
        const __m128i D1 = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(t1, lowHalf), _mm_srli_epi32(t1, 16)), 2);
        const __m128i D2 = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(t2, lowHalf), _mm_srli_epi32(t2, 16)), 2);
        const __m128i nothing = _mm_cmplt_epi32(_mm_srli_epi32(C, 24), transparent);
        const __m128i smooth = _mm_and_si128(_mm_cmplt_epi32(D1, thr), _mm_cmplt_epi32(D2, thr));
        // smooth → 1, edge → 2, nothing → 0
        const __m128i kind = _mm_andnot_si128(nothing, _mm_add_epi32(one, _mm_andnot_si128(smooth, one)));
        const __m128i sum = _mm_andnot_si128(nothing, _mm_add_epi32(D1, D2));
        const __m128i k16 = _mm_packs_epi32(kind, kind);
        const int k8 = _mm_cvtsi128_si32(_mm_packus_epi16(k16, k16));
        std::memcpy(kinds + x, &k8, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(edgeSums + x), _mm_packs_epi32(sum, sum));
    }
    return x;
}
#endif

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
//! What the eight-pixel colouring reads besides the pixels.
struct ColourConstants {
    const std::uint8_t* tone = nullptr;  //!< grain tones, with 3 spare bytes at the end
    const int* toneShift = nullptr;      //!< [flag][luminance]
    int texWidth = 0;
    int darkness = 0;
    int ci = 0;
};

VELUMBRA_AVX2_BEGIN
//! floor(v / 10), floor(v / 3) and floor(v / 100) for the ranges met here
//! (v ≤ 2550, ≤ 765 and ≤ 25500, none negative), by multiplication.
inline __m256i Div10(__m256i v) { return _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(52429)), 19); }
inline __m256i Div3(__m256i v) { return _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(43691)), 17); }
inline __m256i Div100(__m256i v) { return _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(5243)), 19); }
inline __m256i ClampBytes(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}
inline __m256i Channel(__m256i c, int shift) { return _mm256_and_si256(_mm256_srli_epi32(c, shift), _mm256_set1_epi32(255)); }
//! (a × ci + b × (100 − ci)) / 100 for a, b in 0 … 255.
inline __m256i MixChannel(__m256i a, __m256i b, __m256i ci, __m256i rest)
{
    return Div100(_mm256_add_epi32(_mm256_mullo_epi32(a, ci), _mm256_mullo_epi32(b, rest)));
}

inline __m256i ColourDistanceHalves8(__m256i c, __m256i n)
{
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(c, n), _mm256_subs_epu8(n, c));
    return _mm256_add_epi32(_mm256_and_si256(d, _mm256_set1_epi32(0x00FF00FF)),
                            _mm256_and_si256(_mm256_srli_epi32(d, 8), _mm256_set1_epi32(0xFF)));
}
inline __m256i OpaqueOrWhite8(__m256i v)
{
    return _mm256_or_si256(v, _mm256_cmpgt_epi32(_mm256_set1_epi32(kTransparent), _mm256_srli_epi32(v, 24)));
}

//! ClassifyFour with eight pixels per step.
int ClassifyEight(const Argb* here, size_t stride, int last, int threshold, std::uint8_t* kinds,
                  std::uint16_t* edgeSums)
{
    const Argb* above = here - stride;
    const Argb* below = here + stride;
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF), thr = _mm256_set1_epi32(threshold),
                  transparent = _mm256_set1_epi32(kTransparent), one = _mm256_set1_epi32(1);
    int x = 1;
    for (; x + 7 <= last; x += 8) {
#define VELUMBRA_LOAD8(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
        const __m256i C = VELUMBRA_LOAD8(here + x);
        const __m256i w = OpaqueOrWhite8(VELUMBRA_LOAD8(here + x - 1)), nw = OpaqueOrWhite8(VELUMBRA_LOAD8(above + x - 1)),
                      n = OpaqueOrWhite8(VELUMBRA_LOAD8(above + x)), sw = OpaqueOrWhite8(VELUMBRA_LOAD8(below + x - 1));
#undef VELUMBRA_LOAD8
        const __m256i t1 = _mm256_add_epi32(ColourDistanceHalves8(C, w), ColourDistanceHalves8(C, nw));
        const __m256i t2 = _mm256_add_epi32(ColourDistanceHalves8(C, n), ColourDistanceHalves8(C, sw));
        const __m256i D1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(t1, lowHalf), _mm256_srli_epi32(t1, 16)), 2);
        const __m256i D2 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(t2, lowHalf), _mm256_srli_epi32(t2, 16)), 2);
        const __m256i nothing = _mm256_cmpgt_epi32(transparent, _mm256_srli_epi32(C, 24));
        const __m256i smooth = _mm256_and_si256(_mm256_cmpgt_epi32(thr, D1), _mm256_cmpgt_epi32(thr, D2));
        const __m256i kind = _mm256_andnot_si256(nothing, _mm256_add_epi32(one, _mm256_andnot_si256(smooth, one)));
        const __m256i sum = _mm256_andnot_si256(nothing, _mm256_add_epi32(D1, D2));
        const __m128i k16 = _mm_packs_epi32(_mm256_castsi256_si128(kind), _mm256_extracti128_si256(kind, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(kinds + x), _mm_packus_epi16(k16, k16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(edgeSums + x),
                         _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
    }
    return x;
}

//! Colours the eight pixels here[0 … 7] exactly as the one-pixel rule does
//! when all of them are opaque and drawn (smooth or edge); otherwise writes
//! nothing and returns false.
bool ColourEight(const Argb* here, const std::uint8_t* kinds, const std::uint16_t* edgeSums,
                 const std::uint32_t* draws, const ColourConstants& k, Argb* out)
{
    const __m256i C = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here));
    const __m256i ff = _mm256_set1_epi32(255);
    const __m256i kind = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kinds)));
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(kind, _mm256_setzero_si256()),
                                        _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(C, 24), ff),
                                                         _mm256_set1_epi32(-1)));
    if (!_mm256_testz_si256(bad, bad))
        return false;
    const __m256i smooth = _mm256_cmpeq_epi32(kind, _mm256_set1_epi32(1));
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here - 1));
    w = _mm256_or_si256(w, _mm256_cmpgt_epi32(_mm256_set1_epi32(kTransparent), _mm256_srli_epi32(w, 24)));
    const __m256i wr = Channel(w, 16), wg = Channel(w, 8), wb = Channel(w, 0);
    const __m256i L = Div10(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Channel(C, 16), _mm256_set1_epi32(3)),
                                                              _mm256_mullo_epi32(Channel(C, 8), _mm256_set1_epi32(6))),
                                             Channel(C, 0)));
    const __m256i ci = _mm256_set1_epi32(k.ci), rest = _mm256_set1_epi32(100 - k.ci);

    // Smooth: the grain's tone over the posterised west neighbour.
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws));
    const __m256i row = _mm256_and_si256(d, _mm256_set1_epi32(0x3FFFFFFF));
    const __m256i flag = _mm256_and_si256(_mm256_srli_epi32(d, 30), _mm256_set1_epi32(1));
    const __m256i col = _mm256_min_epi32(_mm256_add_epi32(_mm256_srli_epi32(d, 31), _mm256_add_epi32(L, L)),
                                         _mm256_set1_epi32(k.texWidth - 1));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(k.texWidth)), col);
    const __m256i T = _mm256_and_si256(
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(k.tone), at, smooth, 1), ff);
    const __m256i V = _mm256_sub_epi32(
        _mm256_i32gather_epi32(k.toneShift, _mm256_add_epi32(_mm256_slli_epi32(flag, 8), L), 4), T);
    const __m256i ten = _mm256_set1_epi32(10);
    const __m256i rb = _mm256_mullo_epi32(Div10(wr), ten), gb = _mm256_mullo_epi32(Div10(wg), ten),
                  bb = _mm256_mullo_epi32(Div10(wb), ten);
    const __m256i gy = ClampBytes(_mm256_add_epi32(Div3(_mm256_add_epi32(_mm256_add_epi32(rb, gb), bb)), V));
    const __m256i sr = MixChannel(ClampBytes(_mm256_add_epi32(rb, V)), gy, ci, rest);
    const __m256i sg = MixChannel(ClampBytes(_mm256_add_epi32(gb, V)), gy, ci, rest);
    const __m256i sb = MixChannel(ClampBytes(_mm256_add_epi32(bb, V)), gy, ci, rest);

    // Edge: the west neighbour darkened by the edge strength.
    const __m256i E = _mm256_sub_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(2 * k.darkness),
                         _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(edgeSums)))),
        ff);
    const __m256i re = ClampBytes(_mm256_sub_epi32(wr, E)), ge = ClampBytes(_mm256_sub_epi32(wg, E)),
                  be = ClampBytes(_mm256_sub_epi32(wb, E));
    const __m256i grey = Div3(_mm256_add_epi32(_mm256_add_epi32(re, ge), be));
    const __m256i er = MixChannel(re, grey, ci, rest), eg = MixChannel(ge, grey, ci, rest),
                  eb = MixChannel(be, grey, ci, rest);

    const __m256i R = _mm256_blendv_epi8(er, sr, smooth), G = _mm256_blendv_epi8(eg, sg, smooth),
                  B = _mm256_blendv_epi8(eb, sb, smooth);
    const __m256i pixel = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(int(0xFF000000u)), _mm256_slli_epi32(R, 16)),
                                          _mm256_or_si256(_mm256_slli_epi32(G, 8), B));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixel);
    return true;
}
VELUMBRA_AVX2_END
#endif

//! Whether the eight kinds from k on are all "nothing" (zero).
inline bool NothingOfEight(const std::uint8_t* k)
{
    std::uint64_t eight;
    std::memcpy(&eight, k, 8);
    return eight == 0;
}

inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

} // namespace

void PencilSketch1WithTexture(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5,
                             bool Preview, const Image& Texture)
{
    RandSeed(kPencilSeed);
    const int EdgeThreshold = P1;
    const int Darkness = 2 * P2;                  // an edge pixel loses 2 × Darkness
    const int Brightness = Round(P3 * 2.55);
    const int Contrast = Round(P4 * 1.28);
    const int CI = Clamp(P5, 0, 100);             // colour intensity

    const int W = Source.width(), H = Source.height();
    if (W == 0 || H == 0 || Dest.isNull())
        return;

    const ToneTable tex = MakeToneTable(Texture);
    if (!Preview)
        SafeUpdateProgress(5);

    // Turn the picture so that the hatching runs along the rows.
    const float a = float(kHatchDegrees * PiOver180);
    const double c = std::fabs(std::cos(double(a))), s = std::fabs(std::sin(double(a)));
    const int RW = Ceil(W * c + H * s), RH = Ceil(W * s + H * c);
    // The turned picture, read back as straight colour in place (the
    // conversion is spread over the cores). It gets a transparent margin of
    // one pixel, so that the pixels on the rim of the drawing have all the
    // neighbours they read. The drawing replaces the picture row by row in the
    // same surface, once nothing reads those rows any more (see the bands
    // below), so the drawing is the RW × RH part inside the margin and no
    // second turned-size surface is needed.
    const int SW = RW + 2, SH = RH + 2;
    Surface Src(SW, SH);
    {
        QTransform t;
        t.translate(SW / 2.0, SH / 2.0);
        t.rotateRadians(double(a));
        t.translate(-W / 2.0, -H / 2.0);
        DrawTurned(Src, Source, t);
    }
    if (Src.isNull())
        return;
    // Rows are reached through this one pointer: Surface::row() may detach,
    // which the worker threads must not do.
    Argb* const srcPixels = Src.pixels();
    const size_t srcStride = size_t(Src.rowBytes() / 4);
    ParallelForRange(0, SH, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            Argb* r = srcPixels + size_t(y) * srcStride;
            for (int x = 0; x < SW; ++x)
                if (const unsigned alpha = AlphaOf(r[x]); alpha != 255)  // opaque pixels stay as they are
                    r[x] = alpha == 0 ? 0 : Unpremultiply(r[x]);
        }
    }, 16);

    const int texRowSpan = tex.height - 2, texJump = tex.height - 3, texLastCol = tex.width - 1;
    const int brightShift = 2 * (Brightness - 127);
    // The tone shift of a smooth pixel before the grain is taken off, by
    // luminance and lighter-tone flag, and the posterised channel values.
    int toneShift[2][256];
    std::uint8_t posterised[256];
    for (int L = 0; L < 256; ++L) {
        toneShift[0][L] = L + brightShift + (L * Contrast) / 64 - Contrast;
        toneShift[1][L] = L + brightShift + L / 2 + (L * Contrast) / 64 - Contrast;
        posterised[L] = std::uint8_t(L / 10 * 10);
    }
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    const bool useAvx2 = detail::UseAvx2();
    ColourConstants colour;
    colour.tone = tex.tone.data();
    colour.toneShift = &toneShift[0][0];
    colour.texWidth = tex.width;
    colour.darkness = Darkness;
    colour.ci = CI;
#endif

    // The random draws make the row loop sequential. Only the draws are done in
    // order, though: a band of rows is first classified in parallel (nothing,
    // smooth or edge: that decides which draws a pixel makes), then the draws
    // are made row after row, recording the grain row, the lighter-tone flag
    // and the column bit of every smooth pixel, and then the colours are
    // computed in parallel. The pixels are those of the plain row loop.
    enum : std::uint8_t { kNothing, kSmooth, kEdge };
    auto examine = [&](int x, int y) {
        Neighbourhood n;
        const Argb* here = srcPixels + size_t(y) * srcStride;
        const Argb* above = here - srcStride;
        const Argb* below = here + srcStride;
        const Argb C = here[x];
        n.Ac = AlphaOf(C);
        if (n.Ac < kTransparent)
            return n;
        const int Rc = RedOf(C), Gc = GreenOf(C), Bc = BlueOf(C);
        // Neighbours west, north-west, north and south-west; transparent ones count as white.
        auto opaqueOrWhite = [](Argb c) { return AlphaOf(c) < kTransparent ? 0xFFFFFFFFu : c; };
        n.W = opaqueOrWhite(here[x - 1]);
        const Argb nNW = opaqueOrWhite(above[x - 1]), nN = opaqueOrWhite(above[x]),
                          nSW = opaqueOrWhite(below[x - 1]);
        n.L = (3 * Rc + 6 * Gc + Bc) / 10;
        n.D1 = (AbsDiff(Rc, RedOf(n.W)) + AbsDiff(Gc, GreenOf(n.W)) + AbsDiff(Bc, BlueOf(n.W))
                + AbsDiff(Rc, RedOf(nNW)) + AbsDiff(Gc, GreenOf(nNW)) + AbsDiff(Bc, BlueOf(nNW)))
               / 4;
        n.D2 = (AbsDiff(Rc, RedOf(nN)) + AbsDiff(Gc, GreenOf(nN)) + AbsDiff(Bc, BlueOf(nN))
                + AbsDiff(Rc, RedOf(nSW)) + AbsDiff(Gc, GreenOf(nSW)) + AbsDiff(Bc, BlueOf(nSW)))
               / 4;
        return n;
    };
    auto kindOf = [&](const Neighbourhood& n) {
        if (n.Ac < kTransparent)
            return kNothing;
        return n.D1 < EdgeThreshold && n.D2 < EdgeThreshold ? kSmooth : kEdge;
    };

    const int inner = SW - 2;  // pixels x = 1 … SW − 2 of a margined row
    // Bands of rows ending at the report rows. While the draws of one band are
    // made, the colours of the band before and the classification of the band
    // after are computed on the other cores; the draws themselves stay in
    // row order, so the pixels are those of the plain row loop.
    //
    // The colours of a row overwrite that row of Src. That is safe because a
    // row's colours read only the row itself (the pixel and its west
    // neighbour), while the rows above and below are read only by the
    // classification, and every band that reads a row is classified before
    // that row is coloured: band i is classified in step i − 1, band i + 1
    // (which reads the last row of band i) in step i, and band i is coloured
    // in step i + 1. Within a row the colours go to a row buffer first, as each
    // pixel still reads its west neighbour's picture colour.
    std::vector<int> bandStarts;
    for (int band = 1; band <= SH - 2; band = std::min((band / kRowsPerReport + 1) * kRowsPerReport, SH - 1))
        bandStarts.push_back(band);
    const int bandCount = int(bandStarts.size());
    bandStarts.push_back(SH - 1);
    std::vector<std::uint8_t> kindsOf[3];
    std::vector<std::uint16_t> edgeSumsOf[3];  // D1 + D2 of every pixel
    std::vector<std::uint32_t> drawsOf[2];     // smooth pixels: grain row, flag << 30, column bit << 31
    int TexRow = 0;
    bool Flag = false;
    RandomBlock rng;
    auto classifyBand = [&](int index) {
        const int band = bandStarts[size_t(index)], bandEnd = bandStarts[size_t(index) + 1];
        std::vector<std::uint8_t>& bandKinds = kindsOf[index % 3];
        std::vector<std::uint16_t>& bandEdgeSums = edgeSumsOf[index % 3];
        bandKinds.resize(size_t(bandEnd - band) * size_t(inner));
        bandEdgeSums.resize(size_t(bandEnd - band) * size_t(inner));
        ParallelForRange(band, bandEnd, [&](int a, int b) {
            for (int y = a; y < b; ++y) {
                std::uint8_t* k = bandKinds.data() + size_t(y - band) * size_t(inner) - 1;
                std::uint16_t* e = bandEdgeSums.data() + size_t(y - band) * size_t(inner) - 1;
                int x = 1;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
                if (useAvx2)
                    x = ClassifyEight(srcPixels + size_t(y) * srcStride, srcStride, SW - 2, EdgeThreshold, k, e);
#endif
#if defined(__SSE2__)
                if (x == 1)
                    x = ClassifyFour(srcPixels + size_t(y) * srcStride, srcStride, SW - 2, EdgeThreshold, k, e);
#endif
                for (; x <= SW - 2; ++x) {
                    const Neighbourhood n = examine(x, y);
                    k[x] = kindOf(n);
                    e[x] = std::uint16_t(n.D1 + n.D2);
                }
            }
        }, 8);
    };
    auto drawBand = [&](int index) {
        const int band = bandStarts[size_t(index)], bandEnd = bandStarts[size_t(index) + 1];
        const std::vector<std::uint8_t>& bandKinds = kindsOf[index % 3];
        std::vector<std::uint32_t>& bandDraws = drawsOf[index % 2];
        bandDraws.resize(size_t(bandEnd - band) * size_t(inner));
        for (int y = band; y < bandEnd; ++y) {
            TexRow = y % texRowSpan + 1;
            const std::uint8_t* k = bandKinds.data() + size_t(y - band) * size_t(inner) - 1;
            std::uint32_t* d = bandDraws.data() + size_t(y - band) * size_t(inner) - 1;
            for (int x = 1; x <= SW - 2; ++x) {
                if (x + 7 <= SW - 2 && NothingOfEight(k + x)) {  // the empty corners, eight at a time
                    x += 7;
                    continue;
                }
                const std::uint8_t kind = k[x];
                if (kind == kNothing)
                    continue;
                if (rng.Random(100) > 91) {
                    TexRow = rng.Random(texJump) + 1;
                    Flag = rng.Random(100) > 50;
                }
                if (kind == kSmooth) {
                    const std::uint32_t bit = std::uint32_t(rng.Random(2));
                    d[x] = std::uint32_t(TexRow) | (std::uint32_t(Flag) << 30) | (bit << 31);
                } else {
                    Flag = rng.Random(100) > 50;
                    TexRow = rng.Random(texJump) + 1;
                }
            }
        }
    };
    auto colourBand = [&](int index) {
        const int band = bandStarts[size_t(index)], bandEnd = bandStarts[size_t(index) + 1];
        const std::vector<std::uint8_t>& bandKinds = kindsOf[index % 3];
        const std::vector<std::uint16_t>& bandEdgeSums = edgeSumsOf[index % 3];
        const std::vector<std::uint32_t>& bandDraws = drawsOf[index % 2];
        ParallelForRange(band, bandEnd, [&](int a, int b) {
            std::vector<Argb> rowColours(static_cast<size_t>(inner));
            for (int y = a; y < b; ++y) {
                const std::uint32_t* d = bandDraws.data() + size_t(y - band) * size_t(inner) - 1;
                const std::uint8_t* k = bandKinds.data() + size_t(y - band) * size_t(inner) - 1;
                const std::uint16_t* e = bandEdgeSums.data() + size_t(y - band) * size_t(inner) - 1;
                Argb* here = srcPixels + size_t(y) * srcStride;
                Argb* out = rowColours.data();  // out[x − 1] is the drawing of here[x]
                for (int x = 1; x <= SW - 2; ++x) {
                    if (x + 7 <= SW - 2 && NothingOfEight(k + x)) {  // the empty corners, eight at a time
                        std::fill_n(out + x - 1, 8, Argb(0));
                        x += 7;
                        continue;
                    }
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
                    // Eight opaque pixels at a time where they are all drawn;
                    // the rest pixel by pixel.
                    if (useAvx2 && x + 7 <= SW - 2 && ColourEight(here + x, k + x, e + x, d + x, colour, out + x - 1)) {
                        x += 7;
                        continue;
                    }
#endif
                    const std::uint8_t kind = k[x];
                    if (kind == kNothing) {
                        out[x - 1] = 0;
                        continue;
                    }
                    // The pixel's alpha and luminance and its west neighbour
                    // (white when transparent); D1 + D2 comes from the classification.
                    Neighbourhood n;
                    const Argb C = here[x];
                    n.Ac = AlphaOf(C);
                    n.L = (3 * RedOf(C) + 6 * GreenOf(C) + BlueOf(C)) / 10;
                    n.W = AlphaOf(here[x - 1]) < kTransparent ? 0xFFFFFFFFu : here[x - 1];
                    int R, G, B;
                    if (kind == kSmooth) {
                        // Smooth: the grain's tone over the posterised west neighbour.
                        const int row = int(d[x] & 0x3FFFFFFFu);
                        const bool flag = (d[x] >> 30) & 1u;
                        int TexCol = int(d[x] >> 31) + 2 * n.L;
                        if (TexCol >= tex.width)
                            TexCol = texLastCol;
                        const int T = tex.row(row)[TexCol];
                        const int Rb = posterised[RedOf(n.W)], Gb = posterised[GreenOf(n.W)],
                                  Bb = posterised[BlueOf(n.W)];
                        const int V = toneShift[flag][n.L] - T;
                        const int Grey = (Rb + Gb + Bb) / 3;
                        const int Gy = ClampByte(Grey + V);
                        R = ClampByte((ClampByte(Rb + V) * CI + Gy * (100 - CI)) / 100);
                        G = ClampByte((ClampByte(Gb + V) * CI + Gy * (100 - CI)) / 100);
                        B = ClampByte((ClampByte(Bb + V) * CI + Gy * (100 - CI)) / 100);
                    } else {
                        // Edge: the west neighbour darkened by the edge strength.
                        const int E = 2 * Darkness + e[x];
                        const int Re = ClampByte(RedOf(n.W) - E + 255), Ge = ClampByte(GreenOf(n.W) - E + 255),
                                  Be = ClampByte(BlueOf(n.W) - E + 255);
                        const int Grey = (Re + Ge + Be) / 3;
                        R = ClampByte((CI * Re + (100 - CI) * Grey) / 100);
                        G = ClampByte((CI * Ge + (100 - CI) * Grey) / 100);
                        B = ClampByte((CI * Be + (100 - CI) * Grey) / 100);
                    }
                    const Argb straight = MakeColor(unsigned(n.Ac), unsigned(R), unsigned(G), unsigned(B));
                    out[x - 1] = n.Ac == 255 ? straight : Premultiply(straight);
                }
                std::memcpy(here + 1, out, size_t(inner) * sizeof(Argb));
            }
        }, 8);
    };

    if (bandCount > 0)
        classifyBand(0);
    for (int index = 0; index < bandCount; ++index) {
        // The destination gets the drawing only once it is turned back: a
        // preview shows nothing before then (it would flash an empty pane).
        if (const int y = bandStarts[size_t(index)]; y % kRowsPerReport == 0 && !Preview)
            SafeUpdateProgress(Round(y * 90.0 / RH + 5));
        ParallelFor(0, 2, [&](int job) {
            if (job == 0) {
                drawBand(index);
            } else {
                if (index > 0)
                    colourBand(index - 1);
                if (index + 1 < bandCount)
                    classifyBand(index + 1);
            }
        });
    }
    if (bandCount > 0)
        colourBand(bandCount - 1);

    // Turn the drawing (Src inside its margin, read in place) back into the
    // destination.
    const Image drawing = PartInPlace(std::move(Src), QRect(1, 1, RW, RH));
    Dest.clear();
    if (!drawing.isNull()) {
        QTransform t;
        t.translate(W / 2.0, H / 2.0);
        t.rotateRadians(-double(a));
        t.translate(-RW / 2.0, -RH / 2.0);
        DrawTurned(Dest, drawing, t);
    }
}

void PencilSketch1(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    PencilSketch1WithTexture(Source, Dest, P1, P2, P3, P4, P5, Preview, PencilTexture());
}

} // namespace velumbra

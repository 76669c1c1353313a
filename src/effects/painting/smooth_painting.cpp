// Effect 304, Smooth painting (template matching): textured strokes cut from the template sheet.
// Every pixel tries a stroke footprint in several orientations and keeps the
// one under which the photograph is most uniform, with the mean colour under
// it. On a coarse grid the best match of each neighbourhood becomes a stroke;
// strokes are drawn from worst to best match (the worst 5 % dropped), so the
// best end on top. Four passes per round; each later round matches against the
// painting of the round before. Matching runs in parallel over rows; the
// strokes stay marked in the match table instead of being listed, and bands of
// rows gather, order and draw the strokes that touch them in parallel.

#include <QTransform>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/parallel.h"
#include "engine/picture_limits.h"
#include "engine/raster.h"
#include "engine/runner.h"
#include "engine/simd.h"

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velumbra {

namespace {

constexpr int NumOrientations = 7;
// A footprint covers at most 2500 pixels (the largest stroke is 50 × 50) and
// each adds at most 765 × 255 >> 5, so every score stays under 2^24 - 1.
constexpr std::uint32_t Unselectable = (1u << 24) - 1;
static_assert(2500 * ((765 * 255) >> 5) < Unselectable, "scores must fit 24 bits");
constexpr int MaxHalfSize = 25;
// The grid point that took a match lies at most half a stroke away in each
// direction; its offset, plus MaxHalfSize, takes 6 bits. All ones: untaken.
constexpr std::uint64_t Untaken = 0xFFF;

//! The best match at a pixel, in 8 bytes (a 12 MP picture's table is 96 MB).
//! Bits 0–23: the mean colour's red, green and blue; 24–26: the orientation;
//! 27: whether the footprint covers enough of the picture to be painted;
//! 28–39: which grid point took it as a stroke, Untaken until then; 40–63:
//! the score, Unselectable without a match. The table also serves as the
//! list of strokes: a taken match is one.
struct TemplateMatch {
    std::uint64_t bits = ~std::uint64_t(0);

    static TemplateMatch Of(int orientation, qint64 score, Argb mean)
    {
        const std::uint64_t paintable = (mean >> 24) > 4 ? 1 : 0;
        return {(std::uint64_t(score) << 40) | (Untaken << 28) | (paintable << 27)
                | (std::uint64_t(orientation) << 24) | (mean & 0xFFFFFFu)};
    }
    std::uint32_t score() const { return std::uint32_t(bits >> 40); }
    bool taken() const { return ((bits >> 28) & 0xFFF) != Untaken; }
    //! What selection compares: taken matches can be taken no more.
    std::uint32_t selectionScore() const { return taken() ? Unselectable : score(); }
    bool paintable() const { return (bits >> 27) & 1; }
    //! Colour and orientation: all that drawing needs.
    std::uint32_t stroke() const { return std::uint32_t(bits) & 0x7FFFFFFu; }
    //! Marks the match taken by the grid point (dy, dx) away from its pixel.
    void take(int dy, int dx)
    {
        const std::uint64_t from = (std::uint64_t(dy + MaxHalfSize) << 6) | std::uint64_t(dx + MaxHalfSize);
        bits = (bits & ~(Untaken << 28)) | (from << 28);
    }
    int takerDy() const { return int((bits >> 34) & 63) - MaxHalfSize; }
    int takerDx() const { return int((bits >> 28) & 63) - MaxHalfSize; }
};

inline int StrokeOrientationOf(std::uint32_t stroke) { return int((stroke >> 24) & 7); }
inline Argb StrokeColourOf(std::uint32_t stroke) { return (stroke & 0xFFFFFFu) | 0xFF000000u; }

static_assert(kMaxPicturePixels <= qint64(UINT32_MAX), "pixel indices of strokes must fit 32 bits");

struct BrushPixelOffset {
    qint64 Offset;
    std::int16_t dx, dy;
    std::uint8_t Alpha;
};

//! One orientation of the stroke: its picture and footprint.
struct StrokeOrientation {
    Image stroke;  // its rows widened to whole groups of four pixels with transparent ones
    std::vector<BrushPixelOffset> offsets;
    int minDx = 0, maxDx = -1, minDy = 0, maxDy = -1;
    // Moving the centre one pixel right: byte offsets (from the new centre) of
    // the pixels that enter the footprint and of those that leave it.
    std::vector<qint64> enter, leave;
    // The footprint as runs of neighbouring pixels in a row, each padded to
    // whole groups of four; the weights of the padding are 0.
    struct Run {
        qint64 offset;  // of the run's first pixel from the centre, in bytes
        int groups;     // of four pixels
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> runAlpha;  // the runs' weights, four per group
    int runReach = 0;                      // pixels read right of the centre at most
    // At most 256 pixels enter and 256 leave: a step's change of the sums fits
    // signed 16-bit lanes, two pixels to a register (128 pixels of 255 a lane).
    bool slidesIn16Bits = false;
    // ⌊2^40 / footprint pixels⌋ + 1: sums of up to 2500 bytes times it, shifted
    // right by 40, are the sums divided by the pixel count, exactly.
    std::uint64_t meanReciprocal = 0;
    // Per row of the stroke picture, the columns [first, end) that hold paint,
    // widened to whole groups of four; the rest leaves the canvas as it is.
    std::vector<std::pair<int, int>> paintedSpans;
    // The same runs in groups of eight, for the AVX2 variant.
    std::vector<Run> runs8;
    std::vector<std::uint32_t> runAlpha8;
    int runReach8 = 0;
};

//! Running channel sums of one orientation's footprint along a row.
struct SlidingSums {
    int at = INT_MIN;  // centre column the sums belong to
    unsigned b = 0, g = 0, r = 0, a = 0;
};

inline int Grey(Argb p)
{
    return (int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF)) / 3;
}

struct MatchingContext {
    Surface* Dest = nullptr;
    bool Preview = false;
    bool useAvx2 = false;
    int W = 0, H = 0, B = 0, HalfSize = 0;
    qint64 done = 0, units = 1;
    Image match;  // the image being matched
    std::vector<const Argb*> rows;
    qint64 SrcRowBytes = 0;
    std::vector<StrokeOrientation> orient;
    std::vector<TemplateMatch> MatchTable;
    std::vector<std::uint8_t> ContrastMap;

    void UpdateProgress(int value) const
    {
        if (!Preview)
            SafeUpdateProgress(value);
    }
    void ProgressNow() const { UpdateProgress(Round(double(done) / double(units) * 100)); }
    //! Shows the destination: in full runs as the displayed picture.
    void UpdateDisplay() const
    {
        if (Preview) {
            SafeUpdatePreview(Dest);
        } else {
            PublishIntermediate(*Dest);
        }
    }
};

//! Footprints of the stroke picture of a pass (atlas rows 1250 … 1500 for the
//! first, 1750 … 2000 for the second) turned into the 7 orientations.
void BuildFootprints(MatchingContext& c, const Image& atlas, int pass)
{
    const int top = pass == 1 ? 1250 : 1750;
    // Paint to a white stroke whose alpha is the paint's darkness: modulating
    // it with a colour then gives that colour, with the texture in the alpha.
    const ColorMatrix strokeMatrix = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.299f, -0.587f, -0.114f, 0, 1};
    const Image picture = ApplyColorMatrix(atlas.subset(QRect(250, top, 250, 250)), strokeMatrix);
    const int B = c.B, half = c.HalfSize;
    c.orient.assign(NumOrientations, StrokeOrientation{});
    for (int o = 0; o < NumOrientations; ++o) {
        Surface square(B, B);
        QTransform t;
        t.translate(B / 2.0, B / 2.0);
        t.rotate(o * 180.0 / NumOrientations + 90.0);
        t.translate(-B / 2.0, -B / 2.0);
        t.scale(B / 250.0, B / 250.0);
        DrawImageTransformed(square, picture, t, Sampling::Mitchell);
        StrokeOrientation& r = c.orient[size_t(o)];
        r.stroke = square.snapshot();
        for (int y = 0; y < B; ++y) {
            const Argb* row = r.stroke.constRow(y);
            for (int x = 0; x < B; ++x) {
                const int a = int(row[x] >> 24);
                if (a <= 9)
                    continue;
                const int dx = x - half, dy = y - half;
                r.offsets.push_back({qint64(dy) * c.SrcRowBytes + qint64(dx) * 4, std::int16_t(dx), std::int16_t(dy),
                                     std::uint8_t(a)});
                r.minDx = r.offsets.size() == 1 ? dx : std::min(r.minDx, dx);
                r.maxDx = r.offsets.size() == 1 ? dx : std::max(r.maxDx, dx);
                r.minDy = r.offsets.size() == 1 ? dy : std::min(r.minDy, dy);
                r.maxDy = r.offsets.size() == 1 ? dy : std::max(r.maxDy, dy);
            }
        }
        auto in = [&](int x, int y) {
            return x >= 0 && x < B && y >= 0 && y < B && (r.stroke.constRow(y)[x] >> 24) > 9;
        };
        for (const BrushPixelOffset& f : r.offsets) {
            const int x = f.dx + half, y = f.dy + half;
            if (!in(x + 1, y))
                r.enter.push_back(f.Offset);
            if (!in(x - 1, y))
                r.leave.push_back(f.Offset - 4);
        }
        // The offsets run row by row, left to right.
        for (size_t i = 0; i < r.offsets.size();) {
            size_t j = i + 1;
            while (j < r.offsets.size() && r.offsets[j].dy == r.offsets[i].dy
                   && r.offsets[j].dx == r.offsets[j - 1].dx + 1)
                ++j;
            const int count = int(j - i), groups = (count + 3) / 4;
            r.runs.push_back({r.offsets[i].Offset, groups});
            for (int k = 0; k < groups * 4; ++k)
                r.runAlpha.push_back(k < count ? r.offsets[i + size_t(k)].Alpha : 0u);
            r.runReach = std::max(r.runReach, r.offsets[i].dx + groups * 4 - 1);
            const int groups8 = (count + 7) / 8;
            r.runs8.push_back({r.offsets[i].Offset, groups8});
            for (int k = 0; k < groups8 * 8; ++k)
                r.runAlpha8.push_back(k < count ? r.offsets[i + size_t(k)].Alpha : 0u);
            r.runReach8 = std::max(r.runReach8, r.offsets[i].dx + groups8 * 8 - 1);
            i = j;
        }
        // Drawn four pixels at a time: widened to whole groups with
        // transparent pixels, which leave the canvas as it is.
        if (B % 4 != 0) {
            Surface padded((B + 3) / 4 * 4, B);
            for (int y = 0; y < B; ++y)
                std::memcpy(padded.row(y), r.stroke.constRow(y), size_t(B) * sizeof(Argb));
            r.stroke = std::move(padded).intoImage();
        }
        r.slidesIn16Bits = r.enter.size() <= 256 && r.leave.size() <= 256;
        if (!r.offsets.empty())
            r.meanReciprocal = (std::uint64_t(1) << 40) / r.offsets.size() + 1;
        const int strokeWidth = r.stroke.width();
        for (int y = 0; y < B; ++y) {
            const Argb* row = r.stroke.constRow(y);
            int first = 0, end = strokeWidth;
            while (first < end && (row[first] >> 24) == 0)
                ++first;
            while (end > first && (row[end - 1] >> 24) == 0)
                --end;
            first = first / 4 * 4;
            end = std::min(strokeWidth, (end + 3) / 4 * 4);
            r.paintedSpans.emplace_back(first, std::max(first, end));
        }
    }
}

void BuildContrastMap(MatchingContext& c)
{
    const int W = c.W, H = c.H;
    c.ContrastMap.assign(size_t(W) * size_t(H), 0);
    ParallelForRange(1, H - 1, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* up = c.rows[size_t(y - 1)];
            const Argb* mid = c.rows[size_t(y)];
            const Argb* down = c.rows[size_t(y + 1)];
            std::uint8_t* out = c.ContrastMap.data() + size_t(y) * W;
            for (int x = 1; x < W - 1; ++x) {
                const Argb p = mid[x];
                if ((p >> 24) <= 9)
                    continue;
                int m[3];
                for (int ch = 0; ch < 3; ++ch) {
                    const int sh = 8 * ch;
                    const int sum = int((up[x - 1] >> sh) & 0xFF) + int((up[x] >> sh) & 0xFF)
                                    + int((up[x + 1] >> sh) & 0xFF) + int((mid[x - 1] >> sh) & 0xFF)
                                    + int((mid[x + 1] >> sh) & 0xFF) + int((down[x - 1] >> sh) & 0xFF)
                                    + int((down[x] >> sh) & 0xFF) + int((down[x + 1] >> sh) & 0xFF);
                    m[ch] = std::abs(int((p >> sh) & 0xFF) - (sum >> 3));
                }
                out[x] = std::uint8_t((m[0] + m[1] + m[2]) / 3);
            }
        }
    }, 8);
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
//! The footprint's score over its whole runs eight pixels at a time, with the
//! terms of the four-at-a-time loop in ScoreFootprint. False once it passes
//! `bound`.
bool ScoreRunsAvx2(const StrokeOrientation& o, const std::uint8_t* centre, Argb meanColour, qint64 bound,
                   qint64& score)
{
    const __m256i m = _mm256_set1_epi32(int(meanColour));
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const std::uint32_t* alpha = o.runAlpha8.data();
    qint64 sum = 0;
    for (const StrokeOrientation::Run& run : o.runs8) {
        const std::uint8_t* p = centre + run.offset;
        __m256i acc = _mm256_setzero_si256();
        for (int g = 0; g < run.groups; ++g, p += 32, alpha += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(v, m), _mm256_subs_epu8(m, v));
            const __m256i d = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_and_si256(diff, byteMask),
                                 _mm256_and_si256(_mm256_srli_epi32(diff, 8), byteMask)),
                _mm256_and_si256(_mm256_srli_epi32(diff, 16), byteMask));
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha));
            acc = _mm256_add_epi32(acc, _mm256_srli_epi32(_mm256_madd_epi16(d, a), 5));
        }
        __m128i total = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
        sum += std::uint32_t(_mm_cvtsi128_si32(total));
        if (sum > bound)
            return false;
    }
    score = sum;
    return true;
}
VELUMBRA_AVX2_END
#endif

#ifdef __SSE2__
//! The pixels at two byte offsets from `at`, their channels in 16-bit lanes.
inline __m128i PixelPairLanes(const std::uint8_t* at, qint64 first, qint64 second)
{
    int p, q;
    std::memcpy(&p, at + first, 4);
    std::memcpy(&q, at + second, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(p), _mm_cvtsi32_si128(q)), _mm_setzero_si128());
}

//! Moves the sums (blue, green, red, alpha) of a footprint one pixel right,
//! to the centre `at`: the pixels entering are added and those leaving taken
//! off in 16-bit lanes, two pixels at a time, and the change goes to the sums.
inline void SlideSums(const StrokeOrientation& o, const std::uint8_t* at, __m128i& sums)
{
    __m128i change = _mm_setzero_si128();
    const size_t entering = o.enter.size(), leaving = o.leave.size();
    size_t i = 0;
    for (; i + 2 <= entering; i += 2)
        change = _mm_add_epi16(change, PixelPairLanes(at, o.enter[i], o.enter[i + 1]));
    // A lone last pixel is paired with itself and its copy in the high lanes dropped.
    if (i < entering)
        change = _mm_add_epi16(change, _mm_move_epi64(PixelPairLanes(at, o.enter[i], o.enter[i])));
    for (i = 0; i + 2 <= leaving; i += 2)
        change = _mm_sub_epi16(change, PixelPairLanes(at, o.leave[i], o.leave[i + 1]));
    if (i < leaving)
        change = _mm_sub_epi16(change, _mm_move_epi64(PixelPairLanes(at, o.leave[i], o.leave[i])));
    // Each half (one pixel of a pair) widened with its sign before they are added.
    sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(change, change), 16),
                                             _mm_srai_epi32(_mm_unpackhi_epi16(change, change), 16)));
}
#endif

//! Mean colour and score of one orientation's footprint centred at (x, y);
//! false when the footprint lies entirely outside the image or the score
//! exceeds `bound` (then `score` is not final).
bool ScoreFootprint(const MatchingContext& c, const StrokeOrientation& o, int x, int y, qint64 bound, qint64& score,
                    Argb& mean, SlidingSums& run)
{
    const std::uint8_t* centre = reinterpret_cast<const std::uint8_t*>(c.rows[size_t(y)] + x);
    const bool inside = x + o.minDx >= 0 && x + o.maxDx < c.W && y + o.minDy >= 0 && y + o.maxDy < c.H;
    unsigned sb = 0, sg = 0, sr = 0, sa = 0, n = 0;
    if (inside && run.at < x && run.at >= x - 4) {
        // Slide the sums of a nearby centre on the same row (all between are inside too).
#ifdef __SSE2__
        if (o.slidesIn16Bits) {
            __m128i sums = _mm_setr_epi32(int(run.b), int(run.g), int(run.r), int(run.a));
            for (int cx = run.at + 1; cx <= x; ++cx)
                SlideSums(o, reinterpret_cast<const std::uint8_t*>(c.rows[size_t(y)] + cx), sums);
            alignas(16) std::uint32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
            run.b = lanes[0];
            run.g = lanes[1];
            run.r = lanes[2];
            run.a = lanes[3];
            run.at = x;
        }
#endif
        for (int cx = run.at + 1; cx <= x; ++cx) {
            const std::uint8_t* cc = reinterpret_cast<const std::uint8_t*>(c.rows[size_t(y)] + cx);
            for (qint64 off : o.enter) {
                const Argb p = *reinterpret_cast<const Argb*>(cc + off);
                run.b += p & 0xFF;
                run.g += (p >> 8) & 0xFF;
                run.r += (p >> 16) & 0xFF;
                run.a += p >> 24;
            }
            for (qint64 off : o.leave) {
                const Argb p = *reinterpret_cast<const Argb*>(cc + off);
                run.b -= p & 0xFF;
                run.g -= (p >> 8) & 0xFF;
                run.r -= (p >> 16) & 0xFF;
                run.a -= p >> 24;
            }
        }
        run.at = x;
        sb = run.b;
        sg = run.g;
        sr = run.r;
        sa = run.a;
        n = unsigned(o.offsets.size());
    } else if (inside) {
        for (const BrushPixelOffset& f : o.offsets) {
            const Argb p = *reinterpret_cast<const Argb*>(centre + f.Offset);
            sb += p & 0xFF;
            sg += (p >> 8) & 0xFF;
            sr += (p >> 16) & 0xFF;
            sa += p >> 24;
        }
        n = unsigned(o.offsets.size());
        run = {x, sb, sg, sr, sa};
    } else {
        for (const BrushPixelOffset& f : o.offsets) {
            const int px = x + f.dx, py = y + f.dy;
            if (px < 0 || py < 0 || px >= c.W || py >= c.H)
                continue;
            const Argb p = *reinterpret_cast<const Argb*>(centre + f.Offset);
            sb += p & 0xFF;
            sg += (p >> 8) & 0xFF;
            sr += (p >> 16) & 0xFF;
            sa += p >> 24;
            ++n;
        }
    }
    if (n == 0)
        return false;
    int mb, mg, mr, ma;
    if (inside) {
        // The whole footprint: divided by its pixel count through the reciprocal.
        const std::uint64_t k = o.meanReciprocal;
        mb = int((sb * k) >> 40);
        mg = int((sg * k) >> 40);
        mr = int((sr * k) >> 40);
        ma = int((sa * k) >> 40);
    } else {
        mb = int(sb / n);
        mg = int(sg / n);
        mr = int(sr / n);
        ma = int(sa / n);
    }
    mean = (Argb(ma) << 24) | (Argb(mr) << 16) | (Argb(mg) << 8) | Argb(mb);
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (c.useAvx2 && inside && (y + o.maxDy < c.H - 1 || x + o.runReach8 < c.W))
        return ScoreRunsAvx2(o, centre, (Argb(mr) << 16) | (Argb(mg) << 8) | Argb(mb), bound, score);
#endif
#ifdef __SSE2__
    // Whole runs four pixels at a time where every pixel read lies inside
    // the picture. The terms are never negative, so the partial sum passes
    // the bound at the end of some run exactly when it passes it at all.
    if (inside && (y + o.maxDy < c.H - 1 || x + o.runReach < c.W)) {
        const __m128i m = _mm_set1_epi32(int((Argb(mr) << 16) | (Argb(mg) << 8) | Argb(mb)));
        const __m128i byteMask = _mm_set1_epi32(0xFF);
        const std::uint32_t* alpha = o.runAlpha.data();
        qint64 sum = 0;
        for (const StrokeOrientation::Run& run : o.runs) {
            const std::uint8_t* p = centre + run.offset;
            __m128i acc = _mm_setzero_si128();
            for (int g = 0; g < run.groups; ++g, p += 16, alpha += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                // |v − m| per byte; the mean's alpha byte is 0, so the
                // pixel's alpha comes out whole and is dropped below.
                const __m128i diff = _mm_or_si128(_mm_subs_epu8(v, m), _mm_subs_epu8(m, v));
                const __m128i d = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(diff, byteMask),
                                                              _mm_and_si128(_mm_srli_epi32(diff, 8), byteMask)),
                                                _mm_and_si128(_mm_srli_epi32(diff, 16), byteMask));
                // d ≤ 765 and the weight ≤ 255 fit 16 bits: one multiply-add per lane.
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
                acc = _mm_add_epi32(acc, _mm_srli_epi32(_mm_madd_epi16(d, a), 5));
            }
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
            sum += std::uint32_t(_mm_cvtsi128_si32(acc));
            if (sum > bound)
                return false;
        }
        score = sum;
        return true;
    }
#endif
    qint64 sum = 0;
    for (const BrushPixelOffset& f : o.offsets) {
        if (!inside) {
            const int px = x + f.dx, py = y + f.dy;
            if (px < 0 || py < 0 || px >= c.W || py >= c.H)
                continue;
        }
        const Argb p = *reinterpret_cast<const Argb*>(centre + f.Offset);
        const int d = std::abs(int((p >> 16) & 0xFF) - mr) + std::abs(int((p >> 8) & 0xFF) - mg)
                      + std::abs(int(p & 0xFF) - mb);
        sum += (d * f.Alpha) >> 5;
        if (sum > bound)
            return false;
    }
    score = sum;
    return true;
}

void MatchRow(MatchingContext& c, int y)
{
    const int W = c.W, H = c.H;
    const Argb* row = c.rows[size_t(y)];
    TemplateMatch* out = c.MatchTable.data() + size_t(y) * W;
    auto S = [](Argb p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
    int cand[NumOrientations];
    SlidingSums runs[NumOrientations];
    int lastWinner = -1;
    for (int x = 0; x < W; ++x) {
        if ((row[x] >> 24) <= 9)
            continue;
        bool estimate = false;
        int d = 0;
        if (x > 0 && x < W - 1 && y > 0 && y < H - 1) {
            const int h = S(row[x + 1]) - S(row[x - 1]);
            const int v = S(c.rows[size_t(y + 1)][x]) - S(c.rows[size_t(y - 1)][x]);
            if (std::abs(h) > 5 || std::abs(v) > 5) {
                double theta = std::atan2(double(v), double(h)) + std::numbers::pi / 2;
                if (theta < 0)
                    theta += 2 * std::numbers::pi;
                if (theta >= 2 * std::numbers::pi)
                    theta -= 2 * std::numbers::pi;
                d = RoundInLoop(theta * NumOrientations / std::numbers::pi) % NumOrientations;
                estimate = true;
            }
        }
        const int contrast = c.ContrastMap[size_t(y) * W + x];
        int nc = 0;
        if (contrast >= 31 && estimate) {
            for (int k = -2; k <= 2; ++k)
                cand[nc++] = ((d + k) % NumOrientations + NumOrientations) % NumOrientations;
        } else if (contrast < 16) {
            for (int k = 0; k < NumOrientations; ++k)
                cand[nc++] = k;
        } else {
            for (int k = 0; k < NumOrientations; k += 2)
                cand[nc++] = k;
        }
        // The orientation that won at the pixel before usually wins here too:
        // tried first, its score bounds the others early, so they stop
        // sooner. A tie still goes to the first candidate in the list.
        int first = 0;
        for (int i = 0; i < nc; ++i)
            if (cand[i] == lastWinner)
                first = i;
        qint64 best = INT64_MAX;
        int winner = -1;
        Argb winnerMean = 0;
        for (int n = 0; n < nc; ++n) {
            const int i = n == 0 ? first : (n <= first ? n - 1 : n);
            const StrokeOrientation& o = c.orient[size_t(cand[i])];
            if (o.offsets.empty())
                continue;
            qint64 score;
            Argb mean;
            if (!ScoreFootprint(c, o, x, y, best == INT64_MAX ? INT64_MAX - 1 : best, score, mean, runs[cand[i]]))
                continue;
            if (score < best || (score == best && i < winner)) {
                best = score;
                winner = i;
                winnerMean = mean;
            }
        }
        lastWinner = winner >= 0 ? cand[winner] : -1;
        if (winner >= 0)
            out[x] = TemplateMatch::Of(cand[winner], best, winnerMean);
    }
}

//! The grid on which strokes are picked: points (j g, k g) for j from
//! −(half / g) to (H + half) / g, and k likewise along the row.
struct StrokeGrid {
    int g = 1, first = 0;  // first = half / g: the number of points left of 0
    qint64 rows = 0, columns = 0;

    explicit StrokeGrid(const MatchingContext& c)
        : g(std::max(1, c.B / 10)), first(c.HalfSize / g), rows((c.H + c.HalfSize) / g + first + 1),
          columns((c.W + c.HalfSize) / g + first + 1)
    {
    }
    //! When the point that took the match at (y, x) came in the selection,
    //! which goes row by row, left to right, one stroke a point at most.
    std::uint64_t sequence(const TemplateMatch& e, int y, int x) const
    {
        const qint64 j = (y + e.takerDy()) / g + first, k = (x + e.takerDx()) / g + first;
        return std::uint64_t(j * columns + k);
    }
    std::uint64_t points() const { return std::uint64_t(rows * columns); }
};

//! Picks, on the grid, the best untaken match of each neighbourhood and marks
//! it taken by that point. The lowest score wins; among equal scores the first
//! in row-major order. Returns the number of strokes.
qint64 SelectStrokes(MatchingContext& c)
{
    const int W = c.W, H = c.H, half = c.HalfSize;
    const int g = StrokeGrid(c).g;
    qint64 count = 0;
    // Best (score, row) of each column over the current grid row's window.
    std::vector<std::uint32_t> colScore(static_cast<size_t>(W));
    std::vector<int> colRow(static_cast<size_t>(W));
    auto columnBest = [&](int x, int r0, int r1) {
        std::uint32_t best = Unselectable;
        int at = -1;
        for (int y = r0; y <= r1; ++y) {
            const std::uint32_t s = c.MatchTable[size_t(y) * W + x].selectionScore();
            if (s < best) {
                best = s;
                at = y;
            }
        }
        colScore[size_t(x)] = best;
        colRow[size_t(x)] = at;
    };
    // The window moves down g rows from one grid row to the next. A column's
    // best stays the first lowest of the window unless its row has left it
    // (then the column is looked at afresh); rows coming in replace it only
    // when strictly lower. Taking a match looks at its column afresh at once.
    int lastR1 = -1;
    for (int j = -(half / g); j <= (H + half) / g; ++j) {
        const int m = j * g;
        const int r0 = std::max(0, m - half), r1 = std::min(H - 1, m + half);
        if (r0 > r1)
            continue;
        if (lastR1 < r0 || r1 < lastR1) {
            for (int x = 0; x < W; ++x)
                columnBest(x, r0, r1);
        } else {
            for (int x = 0; x < W; ++x)
                if (colRow[size_t(x)] >= 0 && colRow[size_t(x)] < r0)
                    columnBest(x, r0, r1);
            for (int y = lastR1 + 1; y <= r1; ++y) {
                const TemplateMatch* row = c.MatchTable.data() + size_t(y) * W;
                for (int x = 0; x < W; ++x) {
                    const std::uint32_t s = row[x].selectionScore();
                    if (s < colScore[size_t(x)]) {
                        colScore[size_t(x)] = s;
                        colRow[size_t(x)] = y;
                    }
                }
            }
        }
        lastR1 = r1;
        for (int k = -(half / g); k <= (W + half) / g; ++k) {
            const int o = k * g;
            const int c0 = std::max(0, o - half), c1 = std::min(W - 1, o + half);
            std::uint32_t best = Unselectable;
            int bx = -1, by = -1;
            for (int x = c0; x <= c1; ++x) {
                const std::uint32_t s = colScore[size_t(x)];
                if (s < best || (s == best && bx >= 0 && colRow[size_t(x)] < by)) {
                    best = s;
                    bx = x;
                    by = colRow[size_t(x)];
                }
            }
            if (bx < 0)
                continue;
            TemplateMatch& e = c.MatchTable[size_t(by) * W + bx];
            if (e.paintable()) {
                e.take(m - by, o - bx);
                ++count;
                columnBest(bx, r0, r1);
            }
        }
    }
    return count;
}

//! Counts the strokes (taken matches) of the table by bin, in parallel:
//! binOf(match, y, x) gives a bin below `bins`, or −1 to leave it out.
template <class BinOf>
std::vector<qint64> CountStrokes(const MatchingContext& c, int bins, const BinOf& binOf)
{
    const int blocks = std::min(c.H, 16);
    std::vector<std::vector<std::uint32_t>> partial(static_cast<size_t>(blocks));
    ParallelFor(0, blocks, [&](int b) {
        std::vector<std::uint32_t>& counts = partial[size_t(b)];
        counts.assign(size_t(bins), 0);
        const int y0 = int(qint64(c.H) * b / blocks), y1 = int(qint64(c.H) * (b + 1) / blocks);
        for (int y = y0; y < y1; ++y) {
            const TemplateMatch* row = c.MatchTable.data() + size_t(y) * c.W;
            for (int x = 0; x < c.W; ++x) {
                if (!row[x].taken())
                    continue;
                if (const int bin = binOf(row[x], y, x); bin >= 0)
                    ++counts[size_t(bin)];
            }
        }
    });
    std::vector<qint64> total(size_t(bins), 0);
    for (const std::vector<std::uint32_t>& counts : partial)
        for (int i = 0; i < bins; ++i)
            total[size_t(i)] += counts[size_t(i)];
    return total;
}

//! The order of drawing: from the worst match to the best, matches of equal
//! score in the order they were picked, the worst 5 % dropped. The strokes
//! stay in the table; this says which of them to draw and in which steps.
struct DrawingOrder {
    static constexpr int BinShift = 8;  // steps and counts go by score / 256
    static constexpr int Bins = int(Unselectable >> BinShift) + 1;

    StrokeGrid grid;
    // Dropped: a score above dropScore, or equal to it and picked no later
    // than dropSequence.
    std::uint32_t dropScore = Unselectable;
    std::uint64_t dropSequence = 0;
    bool dropsTies = false;
    qint64 kept = 0;
    //! The steps of the drawing, worst first: the strokes whose score / 256
    //! lies in [lowBin, highBin], about `strokes` of them.
    struct Step {
        int lowBin, highBin;
        qint64 strokes;
    };
    std::vector<Step> steps;

    explicit DrawingOrder(const MatchingContext& c) : grid(c) {}

    bool dropped(std::uint32_t score, std::uint64_t sequence) const
    {
        return score > dropScore || (score == dropScore && dropsTies && sequence <= dropSequence);
    }
    //! Sorts ascending in drawing order; unique, since a grid point picks one stroke.
    static std::uint64_t Key(std::uint32_t score, std::uint64_t sequence)
    {
        return (std::uint64_t(Unselectable - score) << 40) | sequence;
    }
};
static_assert(kMaxPicturePixels * 60 < (qint64(1) << 40), "grid sequences must fit 40 bits");

DrawingOrder OrderStrokes(const MatchingContext& c, qint64 count)
{
    DrawingOrder order(c);
    const std::vector<qint64> histogram =
        CountStrokes(c, DrawingOrder::Bins, [](const TemplateMatch& e, int, int) { return int(e.score() >> DrawingOrder::BinShift); });
    const qint64 keep = Round64(0.95 * double(count));
    order.kept = keep;
    std::vector<qint64> keptPerBin = histogram;
    if (qint64 drop = count - keep; drop > 0) {
        // The bin, then the score, where the dropped ones end.
        qint64 above = 0;
        int bin = DrawingOrder::Bins - 1;
        for (; bin > 0 && above + histogram[size_t(bin)] < drop; --bin) {
            above += histogram[size_t(bin)];
            keptPerBin[size_t(bin)] = 0;
        }
        keptPerBin[size_t(bin)] -= drop - above;
        const std::vector<qint64> scores = CountStrokes(c, 1 << DrawingOrder::BinShift, [bin](const TemplateMatch& e, int, int) {
            return int(e.score() >> DrawingOrder::BinShift) == bin ? int(e.score() & ((1u << DrawingOrder::BinShift) - 1)) : -1;
        });
        int low = (1 << DrawingOrder::BinShift) - 1;
        for (; low > 0 && above + scores[size_t(low)] < drop; --low)
            above += scores[size_t(low)];
        order.dropScore = (std::uint32_t(bin) << DrawingOrder::BinShift) | std::uint32_t(low);
        // Of the strokes with that score, the first `ties` picked are dropped.
        const qint64 ties = drop - above;
        int shift = 0;
        while ((order.grid.points() >> shift) >= (std::uint64_t(1) << 16))
            ++shift;
        const std::uint32_t T = order.dropScore;
        const std::vector<qint64> bySequence = CountStrokes(c, 1 << 16, [&](const TemplateMatch& e, int y, int x) {
            return e.score() == T ? int(order.grid.sequence(e, y, x) >> shift) : -1;
        });
        qint64 before = 0;
        int part = 0;
        for (; part < (1 << 16) - 1 && before + bySequence[size_t(part)] < ties; ++part)
            before += bySequence[size_t(part)];
        // At most 2^shift strokes share a part: gather their sequences.
        std::vector<std::uint64_t> sequences;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x)
                if (const TemplateMatch& e = c.MatchTable[size_t(y) * c.W + x];
                    e.taken() && e.score() == T && int(order.grid.sequence(e, y, x) >> shift) == part)
                    sequences.push_back(order.grid.sequence(e, y, x));
        if (const size_t nth = size_t(ties - before - 1); nth < sequences.size()) {
            std::nth_element(sequences.begin(), sequences.begin() + std::ptrdiff_t(nth), sequences.end());
            order.dropSequence = sequences[nth];
            order.dropsTies = true;
        }
    }
    // Steps of about a tenth of the strokes each (at least 200), by whole bins.
    const qint64 every = std::max<qint64>(200, keep / 10);
    qint64 gathered = 0;
    int top = -1;
    for (int bin = DrawingOrder::Bins - 1; bin >= 0; --bin) {
        if (keptPerBin[size_t(bin)] == 0)
            continue;
        if (top < 0)
            top = bin;
        gathered += keptPerBin[size_t(bin)];
        if (gathered >= every || bin == 0) {
            order.steps.push_back({bin, top, gathered});
            gathered = 0;
            top = -1;
        }
    }
    if (top >= 0)
        order.steps.push_back({0, top, gathered});
    return order;
}

using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U16x16 = std::uint16_t __attribute__((vector_size(32)));

//! One stroke pixel tinted by `colour` and laid source-over on `q`; a
//! transparent stroke pixel leaves it, an opaque one replaces it.
inline Argb LayStrokePixel(Argb p, Argb q, unsigned cr, unsigned cg, unsigned cb)
{
    const unsigned a = p >> 24;
    const Argb s = (Argb(a) << 24) | (Argb(Div255Round(((p >> 16) & 0xFF) * cr)) << 16)
                   | (Argb(Div255Round(((p >> 8) & 0xFF) * cg)) << 8) | Argb(Div255Round((p & 0xFF) * cb));
    const unsigned t = 255 - a;
    Argb r = 0;
    for (int sh = 0; sh < 32; sh += 8)
        r |= Argb(((s >> sh) & 0xFF) + Div255Round(((q >> sh) & 0xFF) * t)) << sh;
    return r;
}

//! The part of the canvas a drawing worker owns: rows [r0, r1), columns [c0, c1).
struct Tile {
    int c0, r0, c1, r1;
};

//! Draws the part inside `tile` of a stroke picture tinted by `colour`
//! (modulate) with its top-left corner at (x, y), source-over. Four pixels at a time in
//! 16-bit lanes, the same arithmetic as LayStrokePixel (a stroke pixel of
//! alpha 0 adds 0 and keeps the canvas, one of alpha 255 replaces it).
//! Inlined into a baseline and an AVX2 version, which differ only in the
//! instructions the compiler picks for the lanes.
[[gnu::always_inline]] inline void LayStrokeRows(Argb* const* dest, const StrokeOrientation& orientation, int x,
                                                 int y, Argb colour, const Tile& tile)
{
    const Image& stroke = orientation.stroke;
    const int B = stroke.height(), strokeWidth = stroke.width();
    const unsigned cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    // Memory order of a pixel: blue, green, red, alpha; alpha stays itself.
    const U16x16 tint = {std::uint16_t(cb), std::uint16_t(cg), std::uint16_t(cr), 255,
                         std::uint16_t(cb), std::uint16_t(cg), std::uint16_t(cr), 255,
                         std::uint16_t(cb), std::uint16_t(cg), std::uint16_t(cr), 255,
                         std::uint16_t(cb), std::uint16_t(cg), std::uint16_t(cr), 255};
    const int sy0 = std::max(0, tile.r0 - y), sy1 = std::min(B, tile.r1 - y);
    const int sx0 = std::max(0, tile.c0 - x), sx1 = std::min(strokeWidth, tile.c1 - x);
    for (int sy = sy0; sy < sy1; ++sy) {
        const Argb* in = stroke.constRow(sy);
        Argb* out = dest[y + sy] + x;
        const auto [first, end] = orientation.paintedSpans[size_t(sy)];
        int sx = std::max(sx0, first);
        const int sxEnd = std::min(sx1, end);
        for (; sx + 4 <= sxEnd; sx += 4) {
            U8x16 p8, q8;
            std::memcpy(&p8, in + sx, 16);
            std::memcpy(&q8, out + sx, 16);
            const U16x16 p = __builtin_convertvector(p8, U16x16);
            const U16x16 q = __builtin_convertvector(q8, U16x16);
            const U16x16 alpha = __builtin_shufflevector(p, p, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
            // Div255Round in 16-bit lanes, exact for products of two bytes.
            const U16x16 ts = p * tint + 128, tq = q * (255 - alpha) + 128;
            const U16x16 laid = ((ts + (ts >> 8)) >> 8) + ((tq + (tq >> 8)) >> 8);
            const U8x16 r8 = __builtin_convertvector(laid, U8x16);
            std::memcpy(out + sx, &r8, 16);
        }
        for (; sx < sxEnd; ++sx)
            out[sx] = LayStrokePixel(in[sx], out[sx], cr, cg, cb);
    }
}

using DrawStrokeRowsProc = void (*)(Argb* const*, const StrokeOrientation&, int, int, Argb, const Tile&);

void DrawStrokeRows(Argb* const* dest, const StrokeOrientation& stroke, int x, int y, Argb colour, const Tile& tile)
{
    LayStrokeRows(dest, stroke, x, y, colour, tile);
}

#ifdef VELUMBRA_HAS_AVX2_VARIANTS
VELUMBRA_AVX2_BEGIN
void DrawStrokeRowsAvx2(Argb* const* dest, const StrokeOrientation& stroke, int x, int y, Argb colour,
                        const Tile& tile)
{
    LayStrokeRows(dest, stroke, x, y, colour, tile);
}
VELUMBRA_AVX2_END
#endif

//! Draws one step of the order: the strokes whose score / 256 lies in
//! the step's bins. Tiles of the canvas are drawn in parallel, each gathering
//! from the table the strokes that touch it and drawing them in order, cut to
//! the tile (small enough to stay in the processor's cache): each
//! pixel sees its strokes in drawing order, so the picture is the same as
//! drawing them one after another. False when cancelled.
bool DrawStep(MatchingContext& c, const DrawingOrder& order, const DrawingOrder::Step& step)
{
    const std::vector<Argb*> dest = SurfaceRows(*c.Dest);
    DrawStrokeRowsProc drawRows = DrawStrokeRows;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    if (detail::UseAvx2())
        drawRows = DrawStrokeRowsAvx2;
#endif
    constexpr int kTileRows = 128, kTileColumns = 1024;
    const int W = c.W, across = (W + kTileColumns - 1) / kTileColumns;
    const int tiles = (c.H + kTileRows - 1) / kTileRows * across;
    std::atomic<bool> stopped{false};
    ParallelFor(0, tiles, [&](int t) {
        if (stopped || IsEffectCancelled()) {
            stopped = true;
            return;
        }
        const int r0 = t / across * kTileRows, c0 = t % across * kTileColumns;
        const Tile tile{c0, r0, std::min(W, c0 + kTileColumns), std::min(c.H, r0 + kTileRows)};
        // A stroke's top-left pixel is its match's pixel less half the size.
        const int y0 = std::max(0, r0 - c.B + c.HalfSize + 1), y1 = std::min(c.H, tile.r1 + c.HalfSize);
        const int x0 = std::max(0, c0 - c.B + c.HalfSize + 1), x1 = std::min(W, tile.c1 + c.HalfSize);
        struct Placed {
            std::uint64_t key;
            std::uint32_t at;
            std::uint32_t stroke;
        };
        std::vector<Placed> placed;
        for (int y = y0; y < y1; ++y) {
            const TemplateMatch* row = c.MatchTable.data() + size_t(y) * W;
            for (int x = x0; x < x1; ++x) {
                const TemplateMatch& e = row[x];
                if (!e.taken())
                    continue;
                const std::uint32_t score = e.score();
                const int bin = int(score >> DrawingOrder::BinShift);
                if (bin < step.lowBin || bin > step.highBin)
                    continue;
                const std::uint64_t sequence = order.grid.sequence(e, y, x);
                if (order.dropped(score, sequence))
                    continue;
                placed.push_back({DrawingOrder::Key(score, sequence), std::uint32_t(y) * std::uint32_t(W) + std::uint32_t(x),
                                  e.stroke()});
            }
        }
        std::sort(placed.begin(), placed.end(), [](const Placed& p, const Placed& q) { return p.key < q.key; });
        for (size_t i = 0; i < placed.size(); ++i) {
            if ((i & 4095) == 4095 && IsEffectCancelled()) {
                stopped = true;
                return;
            }
            const int y = int(placed[i].at / std::uint32_t(W)), x = int(placed[i].at - std::uint32_t(y) * std::uint32_t(W));
            drawRows(dest.data(), c.orient[size_t(StrokeOrientationOf(placed[i].stroke))], x - c.HalfSize,
                     y - c.HalfSize, StrokeColourOf(placed[i].stroke), tile);
        }
    });
    return !stopped;
}

void RunPass(MatchingContext& c)
{
    BuildContrastMap(c);
    c.done += 8;
    c.MatchTable.assign(size_t(c.W) * size_t(c.H), TemplateMatch{});
    // Matching is the long part of a pass: the bar moves with the rows done.
    std::atomic<qint64> rowsDone{0};
    ParallelForRange(0, c.H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            if ((y & 15) == 0) {
                CheckCancellation();
                c.UpdateProgress(Round(double(c.done + 40 * rowsDone.load() / std::max(1, c.H)) / double(c.units) * 100));
            }
            MatchRow(c, y);
            rowsDone.fetch_add(1, std::memory_order_relaxed);
        }
    }, 4);
    std::vector<std::uint8_t>().swap(c.ContrastMap);
    c.done += 40;

    const qint64 count = SelectStrokes(c);
    c.done += 20;
    const DrawingOrder order = OrderStrokes(c, count);
    c.done += 8;

    qint64 drawn = 0;
    for (size_t step = 0; step < order.steps.size(); ++step) {
        if (IsEffectCancelled() || !DrawStep(c, order, order.steps[step]))
            return;
        drawn += order.steps[step].strokes;
        if (step + 1 < order.steps.size()) {
            c.UpdateProgress(Round(double(c.done + 24 * drawn / std::max<qint64>(1, order.kept)) / double(c.units) * 100));
            if (!c.Preview)
                c.UpdateDisplay();
        }
    }
    std::vector<TemplateMatch>().swap(c.MatchTable);
    c.done += 24;
    c.UpdateDisplay();
}

void FillWhitePixelsPass(MatchingContext& c)
{
    const int W = c.W, H = c.H;
    Surface& Dest = *c.Dest;
    std::vector<std::uint8_t> candidate(size_t(W) * size_t(H), 0);
    for (int y = 0; y < H; ++y) {
        const Argb* img = c.rows[size_t(y)];
        const Argb* dst = Dest.row(y);
        for (int x = 0; x < W; ++x)
            candidate[size_t(y) * W + x] = (img[x] >> 24) > 9 && Grey(dst[x]) - Grey(img[x]) > 15;
    }
    c.done += 10;
    c.ProgressNow();

    std::vector<std::uint8_t> inRegion(size_t(W) * size_t(H), 0);
    std::vector<int> stack, region;
    for (int y0 = 0; y0 < H; ++y0) {
        for (int x0 = 0; x0 < W; ++x0) {
            const size_t seed = size_t(y0) * W + x0;
            if (!candidate[seed] || inRegion[seed])
                continue;
            region.clear();
            stack.clear();
            inRegion[seed] = 1;
            stack.push_back(int(seed));
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                region.push_back(p);
                const int px = p % W, py = p / W;
                const int nx[4] = {px + 1, px - 1, px, px};
                const int ny[4] = {py, py, py + 1, py - 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H)
                        continue;
                    const int dx = nx[k] - x0, dy = ny[k] - y0;
                    if (dx * dx + dy * dy > 625)
                        continue;
                    const size_t q = size_t(ny[k]) * W + nx[k];
                    if (!candidate[q] || inRegion[q])
                        continue;
                    inRegion[q] = 1;
                    stack.push_back(int(q));
                }
            }
            qint64 sr = 0, sg = 0, sb = 0, n = 0;
            for (int p : region) {
                const Argb v = c.rows[size_t(p / W)][p % W];
                if ((v >> 24) < 11)
                    continue;
                sr += (v >> 16) & 0xFF;
                sg += (v >> 8) & 0xFF;
                sb += v & 0xFF;
                ++n;
            }
            if (n == 0)
                continue;
            const Argb fill = 0xFF000000u | (Argb(sr / n) << 16) | (Argb(sg / n) << 8)
                                     | Argb(sb / n);
            for (int p : region)
                Dest.row(p / W)[p % W] = fill;
        }
    }
    c.done += 10;
    c.ProgressNow();
    c.UpdateDisplay();
}

void RemoveSpecks(MatchingContext& c)
{
    const int W = c.W, H = c.H;
    Surface& Dest = *c.Dest;
    // In place: later pixels see earlier replacements.
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < W - 1; ++x) {
            const Argb p = Dest.row(y)[x];
            if ((p >> 24) <= 9)
                continue;
            const int g0 = Grey(p);
            int count = 0, sr = 0, sg = 0, sb = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const Argb q = Dest.row(y + dy)[x + dx];
                    if ((q >> 24) <= 9 || g0 - Grey(q) <= 30)
                        continue;
                    ++count;
                    sr += (q >> 16) & 0xFF;
                    sg += (q >> 8) & 0xFF;
                    sb += q & 0xFF;
                }
            if (count > 5)
                Dest.row(y)[x] = 0xFF000000u | (Argb(sr / count) << 16) | (Argb(sg / count) << 8)
                                 | Argb(sb / count);
        }
    }
}

} // namespace

void SmoothPainting(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.p(1), P2 = input.p(2);
    const bool Preview = input.preview;
    if (Source.isNull() || Dest.isNull() || IsEffectCancelled())
        return;
    const Image AtlasImage = TemplateMatchingBrushes();
    if (AtlasImage.isNull() || AtlasImage.width() < 500 || AtlasImage.height() < 2000)
        return;

    MatchingContext c;
    c.Dest = &Dest;
    c.Preview = Preview;
#ifdef VELUMBRA_HAS_AVX2_VARIANTS
    c.useAvx2 = detail::UseAvx2();
#endif
    c.B = P1 <= 15 ? 8 : P1 <= 101 ? P1 / 2 : 50;
    if (c.B % 2 == 1)
        c.B += 1;
    c.HalfSize = c.B / 2;
    const int rounds = std::clamp(P2 / 20, 1, 5);
    c.W = Source.width();
    c.H = Source.height();
    c.units = qint64(rounds) * 430;
    c.done = 0;
    c.UpdateProgress(1);  // the bar shows from the first moment
    c.match = Source;  // images never change: matched in place

    for (int r = 1; r <= rounds; ++r) {
        if (IsEffectCancelled())
            break;
        c.rows.clear();
        for (int y = 0; y < c.H; ++y)
            c.rows.push_back(c.match.constRow(y));
        qsizetype rowBytes = 0;
        c.match.peekPixels(&rowBytes);
        c.SrcRowBytes = rowBytes;

        // White paper wherever the picture has alpha.
        for (int y = 0; y < c.H; ++y) {
            const Argb* in = c.rows[size_t(y)];
            Argb* out = Dest.row(y);
            for (int x = 0; x < c.W; ++x) {
                const Argb a = in[x] >> 24;
                out[x] = (a << 24) | (a << 16) | (a << 8) | a;
            }
        }
        // The white paper is not shown: the picture stays until strokes land on it.

        for (int p = 1; p <= 4; ++p) {
            if (IsEffectCancelled())
                break;
            if (p == 2)
                FillWhitePixelsPass(c);
            if (p <= 2)
                BuildFootprints(c, AtlasImage, p);
            RunPass(c);
            if (Preview)
                SafeUpdatePreview(&Dest);
        }
        if (IsEffectCancelled())
            break;
        RemoveSpecks(c);
        c.done += 10;
        c.ProgressNow();
        if (r < rounds)
            c.match = Dest.snapshot();
    }
}

} // namespace velumbra

// Effect 900, Brushstrokes Frame: a coloured border whose transition to the
// picture is painted with strokes cut from the stroke atlas.
//
// Each side of the picture gets a strip that straddles its edge. Strokes are
// thrown at random into the strip, coloured like the picture under their
// centre (the border colour outside the picture); every odd stroke is kept,
// every even one only when it brings the strip closer to the strip's target
// (the picture on the border colour), measured on a 10-pixel grid. The strip
// then fades towards the picture and is laid over the border.
//
// A stroke touches only a small square of its strip, so the grid error is
// kept up to date from the grid points under that square instead of being
// summed over the whole strip for every candidate.

#include "effects/painting/brushstrokes_frame.h"

#include <QElapsedTimer>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "document/image_files.h"
#include "effects/effect_table.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/stroke_mechanics.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/raster.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

constexpr int TileCount = 38;    // strokes in the atlas, row by row in 5 columns
constexpr int GridStep = 10;     // the error is sampled every 10 pixels
constexpr int FirstStrokesMs = 150;  // the first picture with strokes, after the strokes began
constexpr int IntermediateMs = 300;  // then one picture in progress this often
constexpr double Pi = std::numbers::pi;

struct StrokeTile {
    TipAlpha alpha;
    float angle = 0;  // the stroke's own orientation
};

//! The atlas's strokes as white tips whose alpha is the paint's darkness.
std::vector<StrokeTile> CutStrokeTilesUncached(const Image& atlas)
{
    const int c = atlas.width() == 2000 ? 250 : atlas.width() / 5;
    std::vector<StrokeTile> tiles;
    if (c <= 0)
        return tiles;
    // Alpha = 2.5 × (1 − luma) on normalised channels, clamped: light paper
    // vanishes, the dark strokes become solid.
    const ColorMatrix toStroke = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.7475f, -1.4675f, -0.285f, 0, 2.5f};
    for (int i = 0; i < TileCount; ++i) {
        const QRect cell((i % 5) * c, (i / 5) * c, c, c);
        if (!atlas.rect().contains(cell))
            continue;
        const Image tile = ApplyColorMatrix(atlas.subset(cell), toStroke);
        if (tile.isNull())
            continue;
        StrokeTile t;
        t.angle = BrushTipAngle(tile);
        // The stamping routine works on 256 × 256 tips.
        if (c == 256) {
            t.alpha = TipAlpha(tile);
        } else {
            Surface square(256, 256);
            DrawImageRect(square, tile, QRectF(tile.rect()), QRectF(0, 0, 256, 256), Sampling::Linear);
            t.alpha = TipAlpha(std::move(square).intoImage());
        }
        tiles.push_back(std::move(t));
    }
    return tiles;
}

//! The tiles of the atlas, cut once for each atlas picture.
std::shared_ptr<const std::vector<StrokeTile>> CutStrokeTiles(const Image& atlas)
{
    static std::mutex lock;
    static quint64 cachedAtlas = 0;
    static std::shared_ptr<const std::vector<StrokeTile>> cached;
    {
        std::lock_guard guard(lock);
        if (cached && cachedAtlas == atlas.uniqueId())
            return cached;
    }
    auto tiles = std::make_shared<const std::vector<StrokeTile>>(CutStrokeTilesUncached(atlas));
    std::lock_guard guard(lock);
    cachedAtlas = atlas.uniqueId();
    cached = tiles;
    return tiles;
}

//! Premultiplied source-over with exact rounding.
Argb Over(Argb s, Argb d)
{
    const unsigned a = AlphaOf(s);
    if (a == 255)
        return s;
    const unsigned k = 255 - a;
    return s + MakeColor(Div255Round(AlphaOf(d) * k), Div255Round(RedOf(d) * k), Div255Round(GreenOf(d) * k),
                         Div255Round(BlueOf(d) * k));
}

//! Each channel of a premultiplied pixel times f / 255.
Argb Scale(Argb p, unsigned f)
{
    return MakeColor(Div255Round(AlphaOf(p) * f), Div255Round(RedOf(p) * f), Div255Round(GreenOf(p) * f),
                     Div255Round(BlueOf(p) * f));
}

//! Squared colour distance on the stored channels (alpha not compared).
inline qint64 ColourError(Argb a, Argb b)
{
    const int dr = int(RedOf(a)) - int(RedOf(b)), dg = int(GreenOf(a)) - int(GreenOf(b));
    const int db = int(BlueOf(a)) - int(BlueOf(b));
    return qint64(dr * dr + dg * dg + db * db);
}

//! An FW × FH picture: `picture` at (B, B) on white, under the plain border
//! (the border colour everywhere except the picture's rectangle shrunk by one
//! pixel on each side).
Surface ComposeOnBorder(const Image& picture, QSize size, int B, QSize inner, Argb border)
{
    Surface out(size.width(), size.height());
    if (out.isNull())
        throw std::bad_alloc();
    const QRect hole(B + 1, B + 1, inner.width() - 2, inner.height() - 2);
    auto* base = reinterpret_cast<std::uint8_t*>(out.pixels());
    const qsizetype rowBytes = out.rowBytes();
    ParallelForRange(0, size.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            Argb* row = reinterpret_cast<Argb*>(base + y * rowBytes);
            const int py = y - B;
            const Argb* src = py >= 0 && py < picture.height() ? picture.constRow(py) : nullptr;
            const bool holeRow = y >= hole.top() && y <= hole.bottom();
            for (int x = 0; x < size.width(); ++x) {
                const int px = x - B;
                Argb p = 0xFFFFFFFFu;
                if (src && px >= 0 && px < picture.width())
                    p = Over(src[px], p);
                if (!holeRow || x < hole.left() || x > hole.right())
                    p = Over(border, p);
                row[x] = p;
            }
        }
    }, 16);
    return out;
}

//! Lays the strip at (x, y) over dst, clipped; fade gives the strip's weight
//! 0 … 255 at each strip pixel (nullptr: full weight).
template <typename Fade>
void LayStrip(Surface& dst, const Surface& strip, int x, int y, Fade fade)
{
    const int x0 = std::max(0, x), x1 = std::min(dst.width(), x + strip.width());
    const int y0 = std::max(0, y), y1 = std::min(dst.height(), y + strip.height());
    for (int dy = y0; dy < y1; ++dy) {
        const Argb* s = strip.row(dy - y);
        Argb* d = dst.row(dy);
        for (int dx = x0; dx < x1; ++dx) {
            const Argb p = fade(s[dx - x], dx - x, dy - y);
            if (AlphaOf(p) != 0)
                d[dx] = Over(p, d[dx]);
        }
    }
}

//! One side's strip: its size, its place on the framed picture, the base
//! direction of its strokes, and where its outer edge lies.
struct Side {
    int sw, sh, x, y;
    double baseAngle;
    enum Edge { Top, Bottom, Left, Right } outer;
};

} // namespace

QString CheckBrushstrokesFrame(QSize picture, int borderWidth)
{
    if (picture.isEmpty())
        return QStringLiteral("There is no picture to frame.");
    if (borderWidth < 0)
        return QStringLiteral("The border width cannot be negative.");
    const qint64 w = picture.width() + 2 * qint64(borderWidth), h = picture.height() + 2 * qint64(borderWidth);
    if (w * h > kMaxPicturePixels)
        return QStringLiteral("The framed picture would be %1 × %2 pixels, larger than the %3 megapixels "
                              "the program opens.")
            .arg(w)
            .arg(h)
            .arg(kMaxPicturePixels / (1024 * 1024));
    return {};
}

BrushstrokesFramed PaintBrushstrokesFrame(const Image& picture, const Image& source, const Image& atlas,
                                          Argb borderColour, int borderWidth, int brushSize,
                                          const std::function<void(const Image&)>& showIntermediate)
{
    SafeUpdateProgress(0);
    if (picture.isNull() || source.isNull() || atlas.isNull())
        throw std::invalid_argument("a picture, its source and the stroke atlas are needed");
    const QString refused = CheckBrushstrokesFrame(picture.size(), borderWidth);
    if (!refused.isEmpty())
        throw std::invalid_argument(refused.toStdString());

    // Derived values.
    const int W = picture.width(), H = picture.height(), B = borderWidth;
    const QSize framed(W + 2 * B, H + 2 * B);
    const double s = std::clamp(brushSize, 5, 1000);  // stroke size
    const int T = Round(s * 1.2);                     // strip thickness
    const int lastIteration = Round((W + H) * 3.5);
    const double progressScale = std::max(1, Round(3.0 * W + 3.0 * H));
    const Argb border = Premultiply(borderColour);

    SafeUpdateProgress(5);
    const auto cut = CutStrokeTiles(atlas);
    const std::vector<StrokeTile>& tiles = *cut;
    if (tiles.empty())
        throw std::invalid_argument("the stroke atlas holds no strokes");

    SafeUpdateProgress(10);
    BrushstrokesFramed result;
    // The display grows stroke strip by stroke strip from the plain border.
    Surface display = ComposeOnBorder(picture, framed, B, picture.size(), border);
    QElapsedTimer sinceShown;
    sinceShown.start();
    int showAfterMs = FirstStrokesMs;
    auto show = [&](const Surface* strip, int x, int y) {
        if (!showIntermediate)
            return;
        Surface copy(display.width(), display.height());
        std::memcpy(copy.pixels(), display.pixels(), size_t(display.rowBytes()) * size_t(display.height()));
        if (strip)
            LayStrip(copy, *strip, x, y, [](Argb p, int, int) { return p; });
        showIntermediate(std::move(copy).intoImage());
        sinceShown.restart();
        if (strip)
            showAfterMs = IntermediateMs;
    };
    show(nullptr, 0, 0);

    const int half = T / 2;
    const Side sides[4] = {
        {W, T, B, B - half - 6, 0.0, Side::Top},
        {W, T, B, B + H - half + 10, 0.0, Side::Bottom},
        {T, H, B - half - 6, B, Pi / 2, Side::Left},
        {T, H, B + W - half + 10, B, Pi / 2, Side::Right},
    };
    StrokeScratch scratch(2 * int(std::ceil(s * 0.75)) + 7);
    const int C = scratch.centre(), S = scratch.side();
    RandomBlock draws;

    for (int k = 0; k < 4; ++k) {
        const Side& side = sides[k];
        const int sw = side.sw, sh = side.sh;
        // The target on the error grid: the picture on the border colour.
        const int gw = (sw + GridStep - 1) / GridStep, gh = (sh + GridStep - 1) / GridStep;
        std::vector<Argb> target(size_t(gw) * size_t(gh));
        for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx) {
                const int px = side.x - B + gx * GridStep, py = side.y - B + gy * GridStep;
                const bool inside = px >= 0 && px < W && py >= 0 && py < H;
                target[size_t(gy) * gw + gx] = inside ? Over(picture.constRow(py)[px], border) : border;
            }
        Surface strip(sw, sh);
        std::vector<Argb*> stripRows(static_cast<size_t>(sh));
        for (int y = 0; y < sh; ++y)
            stripRows[size_t(y)] = strip.row(y);
        qint64 current = 0;  // the error of the strip as it is
        for (const Argb t : target)
            current += ColourError(t, 0);
        qint64 best = current;  // the error the last kept even stroke reached

        for (int i = 0; i <= lastIteration; ++i) {
            if (i % 50 == 0) {
                SafeUpdateProgress(std::min(90, Round(i / progressScale * 20) + 20 * k + 10));
                if (showIntermediate && sinceShown.elapsed() >= showAfterMs)
                    show(&strip, side.x, side.y);
            }
            const double rx = draws.RandomReal() * sw, ry = draws.RandomReal() * sh;
            const int px = Round(side.x - B + rx), py = Round(side.y - B + ry);
            const Argb colour = px >= 0 && px < W && py >= 0 && py < H ? picture.constRow(py)[px] : border;
            const StrokeTile& tile = tiles[size_t(draws.Random(int(tiles.size())))];
            const double angle = side.baseAngle + (draws.RandomReal() * Pi / 6 - Pi / 12) - tile.angle;
            const double size = s * (0.85 + 0.15 * draws.RandomReal());
            StampTip(scratch, tile.alpha, colour, 1.0, angle, size);

            // Scratch (C, C) lands on the stroke's position in the strip.
            const int cx = int(std::floor(rx)), cy = int(std::floor(ry));
            const int reach = int(std::ceil(size / 2 * (std::fabs(std::cos(angle)) + std::fabs(std::sin(angle))))) + 2;
            const int a0 = std::max(0, C - reach), a1 = std::min(S - 1, C + reach);
            const int ox = cx - C, oy = cy - C;
            // The error change at the grid points the stroke covers.
            qint64 change = 0;
            const int xs = std::max(0, ox + a0), xe = std::min(sw - 1, ox + a1);
            const int ys = std::max(0, oy + a0), ye = std::min(sh - 1, oy + a1);
            for (int y = (ys + GridStep - 1) / GridStep * GridStep; y <= ye; y += GridStep) {
                const Argb* stroke = scratch.rows()[y - oy];
                const Argb* now = stripRows[size_t(y)];
                const Argb* goal = target.data() + size_t(y / GridStep) * gw;
                for (int x = (xs + GridStep - 1) / GridStep * GridStep; x <= xe; x += GridStep) {
                    const Argb p = stroke[x - ox];
                    if (AlphaOf(p) == 0)
                        continue;
                    const Argb t = goal[x / GridStep];
                    change += ColourError(t, SourceOver(p, now[x])) - ColourError(t, now[x]);
                }
            }
            const bool even = i % 2 == 0;
            if (even && current + change >= best)
                continue;
            current += change;
            if (even)
                best = current;
            LayStroke(scratch.rows(), C, a0, a1, stripRows.data(), sw, sh, cx, cy);
        }

        // The strokes keep full strength over the outer 70 % of the strip and
        // fade to a quarter of their alpha at the inner edge.
        std::vector<unsigned> weight(size_t(side.outer == Side::Top || side.outer == Side::Bottom ? sh : sw));
        for (size_t j = 0; j < weight.size(); ++j) {
            double p = (double(j) + 0.5) / double(weight.size());
            if (side.outer == Side::Bottom || side.outer == Side::Right)
                p = 1 - p;
            const double alpha = p <= 0.7 ? 1.0 : 1.0 + (p - 0.7) / 0.3 * (0x40 / 255.0 - 1.0);
            weight[j] = unsigned(Round(alpha * 255));
        }
        const bool vertical = side.outer == Side::Top || side.outer == Side::Bottom;
        LayStrip(display, strip, side.x, side.y,
                 [&](Argb p, int x, int y) { return Scale(p, weight[size_t(vertical ? y : x)]); });
        CheckCancellation();
    }

    SafeUpdateProgress(90);
    result.display = std::move(display).intoImage();
    result.source = ComposeOnBorder(source, framed, B, picture.size(), border).intoImage();
    SafeUpdateProgress(95);
    return result;
}

void StartBrushstrokesFrame(const BrushstrokesFrameParameters& p)
{
    // A tool's effect: started by its panel, not listed in the effect table.
    RunnableEffect effect;
    effect.number = BrushstrokesFrameEffectNumber;
    effect.name = GetEffectName(BrushstrokesFrameEffectNumber);
    effect.procedure = BrushstrokesFrame;
    StartEffect(effect, {p.borderWidth, p.brushSize, int(p.borderColour), 0, 0}, false);
}

void BrushstrokesFrame(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2];
    const bool Preview = input.preview;
    if (Preview) {
        Dest.drawImage(Source);
        return;
    }
    DeclareDocumentReplacingRun();
    // The frame goes around the picture as shown; the source gets the plain border.
    const Image picture = input.paintOver.isNull() ? Source : input.paintOver;
    auto show = [](const Image& image) { PublishIntermediate(image); };
    const BrushstrokesFramed framed =
        PaintBrushstrokesFrame(picture, Source, TemplateMatchingBrushes(), Argb(P3), P1, P2, show);
    SetRunResultPictures(framed.display, framed.source);
}

} // namespace velumbra

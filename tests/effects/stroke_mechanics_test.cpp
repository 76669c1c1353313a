// The shared brush-stroke mechanics: canvas preparation, tip stamping, colour
// distance, relief and laying strokes.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/painting/stroke_mechanics.h"
#include "engine/gradient.h"
#include "engine/headless_host.h"
#include "engine/runner.h"
#include "engine/simd.h"
#include "support/fixtures.h"

using namespace velumbra;

namespace {

//! A 256 × 256 tip: black, alpha `a` inside the rectangle r, transparent elsewhere.
Image MakeTip(const QRect& r, int a = 255)
{
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter p(&img);
    p.fillRect(r, QColor(0, 0, 0, a));
    p.end();
    return Image::FromQImage(img);
}

//! A 256 × 256 tip: a soft black ellipse centred at (cx, cy) with half-axes rx
//! and ry, fading out toward rx, so that bilinear weights matter everywhere.
Image SoftEllipseTip(double cx, double cy, double rx, double ry)
{
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(cx, cy, rx);
    g.setColorAt(0, QColor(0, 0, 0, 255));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(cx, cy), rx, ry);
    p.end();
    return Image::FromQImage(img);
}

//! The laying formula channel by channel: c := s + ((v + v shr 7) shr 8), v = c·(255 − sA).
Argb LayFormula(Argb s, Argb c)
{
    const unsigned sa = s >> 24;
    if (sa == 255)
        return s;
    if (sa == 0)
        return c;
    Argb out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned v = ((c >> shift) & 0xFF) * (255 - sa);
        out |= (((s >> shift) & 0xFF) + ((v + (v >> 7)) >> 8)) << shift;
    }
    return out;
}

//! Exact premultiplied source-over, rounded.
unsigned ExactOver(unsigned s, unsigned sa, unsigned c) { return s + Div255Round(c * (255 - sa)); }

} // namespace

TEST(ColourDistance, Values)
{
    struct Case {
        Argb p, q;
        int expected;
    };
    const Case cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 765},
        {0x00000000u, 0xFFFFFFFFu, 1275},
        {0xFF123456u, 0xFF123456u, 0},
        {0x80402010u, 0xFF102040u, 2 * 127 + 48 + 0 + 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColourDistance(c.p, c.q), c.expected) << std::hex << c.p << " " << c.q;
        EXPECT_EQ(ColourDistance(c.q, c.p), c.expected);
    }
}

TEST(SourceOver, OpaqueReplacesTransparentKeepsOthersWithinOneOfExact)
{
    // Every stroke alpha against every canvas channel value, on a premultiplied
    // stroke channel s ≤ sA: the approximation never overflows and stays within
    // one step of exact source-over.
    for (unsigned sa = 0; sa <= 255; ++sa)
        for (unsigned c = 0; c <= 255; ++c) {
            const unsigned s = sa / 2;
            const Argb stroke = MakeColor(sa, s, sa, 0);
            const Argb canvas = MakeColor(255, c, c, c);
            const Argb out = SourceOver(stroke, canvas);
            ASSERT_EQ(out, LayFormula(stroke, canvas)) << sa << " " << c;
            const Argb mixed = MakeColor(c, c / 3, c, c / 2);  // every channel differs
            ASSERT_EQ(SourceOver(stroke, mixed), LayFormula(stroke, mixed)) << sa << " " << c;
            if (sa == 255) {
                ASSERT_EQ(out, stroke);
            } else if (sa == 0) {
                ASSERT_EQ(out, canvas);
            } else {
                ASSERT_EQ(AlphaOf(out), 255u);
                ASSERT_NEAR(int(RedOf(out)), int(ExactOver(s, sa, c)), 1) << sa << " " << c;
                ASSERT_NEAR(int(GreenOf(out)), int(ExactOver(sa, sa, c)), 1);
                ASSERT_LE(int(GreenOf(out)), 255);
            }
        }
}

TEST(LayStroke, ReplacesWithOpaqueSkipsTransparentAndStaysInsideCanvas)
{
    StrokeScratch scratch(20);
    const int C = scratch.centre();
    Argb* const* s = scratch.rows();
    s[C][C] = 0xFF112233u;          // opaque: exact replacement
    s[C][C + 1] = 0x00000000u;      // transparent: no change
    s[C][C + 2] = 0x80400000u;      // half: blended
    s[C - 3][C - 3] = 0xFFFFFFFFu;  // lands outside the canvas below

    Surface canvas(6, 6);
    canvas.clear(0xFF808080u);
    auto rows = SurfaceRows(canvas);
    LayStroke(scratch.rows(), C, 1, scratch.side() - 2, rows.data(), 6, 6, 2, 2);
    EXPECT_EQ(canvas.row(2)[2], 0xFF112233u);
    EXPECT_EQ(canvas.row(2)[3], 0xFF808080u);
    EXPECT_EQ(canvas.row(2)[4], SourceOver(0x80400000u, 0xFF808080u));
    EXPECT_NE(canvas.row(2)[4], 0xFF808080u);
    int changed = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            changed += canvas.row(y)[x] != 0xFF808080u;
    EXPECT_EQ(changed, 2);

    // Strokes hanging over every edge write only inside. The canvas is a 6 × 6
    // window in a larger surface whose guard border must stay untouched; the
    // window's rows come from an array that also reaches into the guard rows.
    // A stroke covers the window from at - (C - 1) to at + (side - 2 - C).
    const int guard = scratch.side();
    Surface framed(6 + 2 * guard, 6 + 2 * guard);
    std::vector<Argb*> framedRows;
    for (Argb* row : SurfaceRows(framed))
        framedRows.push_back(row + guard);
    Argb* const* window = framedRows.data() + guard;
    scratch.clear();
    for (int y = 1; y < scratch.side() - 1; ++y)
        for (int x = 1; x < scratch.side() - 1; ++x)
            s[y][x] = 0xFFFFFFFFu;
    const int reachBefore = C - 1, reachAfter = scratch.side() - 2 - C;
    for (QPoint at : {QPoint(0, 0), QPoint(5, 5), QPoint(-8, 3), QPoint(14, 2), QPoint(3, -8), QPoint(2, 14),
                      QPoint(3, 30), QPoint(-20, -20), QPoint(-9, -9), QPoint(14, 14)}) {
        SCOPED_TRACE(testing::Message() << "stroke at " << at.x() << "," << at.y());
        framed.clear(0xFF808080u);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                window[y][x] = 0;
        LayStroke(scratch.rows(), C, 1, scratch.side() - 2, window, 6, 6, at.x(), at.y());
        for (int y = 0; y < framed.height(); ++y)
            for (int x = 0; x < framed.width(); ++x) {
                const int wx = x - guard, wy = y - guard;
                const bool inside = wx >= 0 && wx < 6 && wy >= 0 && wy < 6;
                const bool covered = inside && wx >= at.x() - reachBefore && wx <= at.x() + reachAfter
                                     && wy >= at.y() - reachBefore && wy <= at.y() + reachAfter;
                const Argb expected = covered ? 0xFFFFFFFFu : inside ? 0u : 0xFF808080u;
                ASSERT_EQ(framed.row(y)[x], expected) << "window pixel " << wx << "," << wy;
            }
    }
}

TEST(LayStroke, Avx2RowsGiveTheBaselinePixels)
{
    // Any bytes: a quarter of the stroke pixels transparent (some with colour
    // bytes left in them), a quarter opaque, the rest partly covering, over a
    // canvas of any bytes, at places that hang over every edge.
    const int S = 64, W = 100, H = 80;
    std::uint32_t state = 777;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    StrokeScratch scratch(S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const std::uint32_t r = next();
            const Argb colour = next() & 0xFFFFFFu;
            scratch.rows()[y][x] = (r & 3) == 0 ? ((r & 4) ? colour : 0u)
                                   : (r & 3) == 1 ? 0xFF000000u | colour
                                                  : (Argb((r >> 8) & 0xFF) << 24) | colour;
        }
    Surface start(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            start.row(y)[x] = next();
    const int C = scratch.centre();
    for (QPoint at : {QPoint(50, 40), QPoint(3, 5), QPoint(97, 77), QPoint(-20, 40), QPoint(60, -25)})
        for (auto [x0, x1] : {std::pair{1, S - 2}, std::pair{C - 13, C + 20}}) {
            SCOPED_TRACE(testing::Message() << "at " << at.x() << "," << at.y() << " columns " << x0 << "…" << x1);
            Surface baseline(W, H), avx2(W, H);
            baseline.drawImage(start.snapshot());
            avx2.drawImage(start.snapshot());
            auto baselineRows = SurfaceRows(baseline), avx2Rows = SurfaceRows(avx2);
            detail::AllowAvx2(false);
            LayStroke(scratch.rows(), C, x0, 1, x1, S - 2, baselineRows.data(), W, H, at.x(), at.y());
            detail::AllowAvx2(true);
            LayStroke(scratch.rows(), C, x0, 1, x1, S - 2, avx2Rows.data(), W, H, at.x(), at.y());
            for (int y = 0; y < H; ++y)
                ASSERT_EQ(std::memcmp(baseline.row(y), avx2.row(y), W * sizeof(Argb)), 0) << "row " << y;
        }
    detail::AllowAvx2(true);
}

TEST(StampTip, FullOpacitySolidTipGivesTheStrokeColour)
{
    const TipAlpha tip(MakeTip(QRect(0, 0, 256, 256)));
    StrokeScratch scratch(200);
    const int C = scratch.centre();
    for (Argb colour : {0xFF2060A0u, 0xFFFFFFFFu, 0xFF000000u}) {
        StampTip(scratch, tip, colour, 1.0, 0.0, 100);
        for (int d = -45; d <= 45; d += 5) {
            ASSERT_EQ(scratch.rows()[C + d][C], colour);
            ASSERT_EQ(scratch.rows()[C][C + d], colour);
        }
        EXPECT_EQ(scratch.rows()[C][C + 55], 0u);  // outside the 100 × 100 square
    }
    // Opacity scales alpha and colour together (premultiplied).
    StampTip(scratch, tip, 0xFFFF0000u, 0.5, 0.0, 100);
    const Argb half = scratch.rows()[C][C];
    EXPECT_NEAR(int(AlphaOf(half)), 128, 1);
    EXPECT_EQ(RedOf(half), AlphaOf(half));
    EXPECT_EQ(GreenOf(half), 0u);
}

TEST(StampTip, RotatesClockwiseScalesAndClearsThePreviousStamp)
{
    // A horizontal bar in the tip's right half.
    const TipAlpha tip(MakeTip(QRect(128, 112, 128, 32)));
    StrokeScratch scratch(300);
    const int C = scratch.centre();
    auto at = [&](int x, int y) { return AlphaOf(scratch.rows()[y][x]); };

    StampTip(scratch, tip, 0xFF000000u, 1.0, 0.0, 256);
    EXPECT_EQ(at(C + 60, C), 255);
    EXPECT_EQ(at(C - 60, C), 0);
    EXPECT_EQ(at(C, C + 60), 0);

    // A quarter turn clockwise (y down) sends the right half downwards.
    StampTip(scratch, tip, 0xFF000000u, 1.0, std::numbers::pi / 2, 256);
    EXPECT_EQ(at(C, C + 60), 255);
    EXPECT_EQ(at(C + 60, C), 0);  // the first stamp was cleared
    EXPECT_EQ(at(C, C - 60), 0);

    // Half size: the bar reaches 64 pixels out and is 16 high.
    StampTip(scratch, tip, 0xFF000000u, 1.0, 0.0, 128);
    EXPECT_EQ(at(C + 60, C), 255);
    EXPECT_EQ(at(C + 68, C), 0);
    EXPECT_EQ(at(C + 30, C + 6), 255);
    EXPECT_EQ(at(C + 30, C + 10), 0);

    // Nothing drawn at size 0 or from an empty tip.
    StampTip(scratch, tip, 0xFF000000u, 1.0, 0.0, 0);
    StampTip(scratch, TipAlpha(), 0xFF000000u, 1.0, 0.0, 100);
    for (int y = 0; y < scratch.side(); ++y)
        for (int x = 0; x < scratch.side(); ++x)
            ASSERT_EQ(scratch.rows()[y][x], 0u);
}

TEST(StampTip, GridStampDrawsExactlyTheFullStampsGridPixels)
{
    const TipAlpha tip{SoftEllipseTip(140, 120, 110, 70)};
    StrokeScratch full(160), grid(160);
    for (double size : {17.0, 64.0, 99.0, 150.0})
        for (double angle : {0.0, 0.3, 1.2, 2.9, -2.0})
            for (int step : {2, 3, 4})
                for (int origin : {0, 5}) {
                    StampTip(full, tip, 0xFF3070B0u, 0.8, angle, size);
                    StampTip(grid, tip, 0xFF3070B0u, 0.8, angle, size, step, origin);
                    for (int y = 0; y < 160; ++y)
                        for (int x = 0; x < 160; ++x) {
                            const bool onGrid = (y - origin) % step == 0 && (x - origin) % step == 0;
                            ASSERT_EQ(grid.rows()[y][x], onGrid ? full.rows()[y][x] : 0u)
                                << size << " " << angle << " " << step << " " << origin << " at " << x << "," << y;
                        }
                }
}

TEST(StampTip, Avx2RowsGiveTheBaselinePixels)
{
    // A soft off-centre disc (bilinear weights everywhere) and a tip painted to
    // its edges (the last row and column repeat past them).
    const TipAlpha tips[] = {TipAlpha(SoftEllipseTip(150, 110, 120, 80)), TipAlpha(MakeTip(QRect(0, 0, 256, 256), 200)),
                             TipAlpha(MakeTip(QRect(0, 120, 256, 16)))};
    StrokeScratch baseline(420), avx2(420);
    for (const TipAlpha& tip : tips)
        for (double size : {1.0, 3.0, 17.0, 43.0, 100.0, 255.0, 290.0})
            for (double angle : {0.0, 0.3, 0.7853981633974483, 2.9, -2.0})
                for (int step : {1, 2, 4})
                    for (double opacity : {1.0, 0.37}) {
                        detail::AllowAvx2(false);
                        StampTip(baseline, tip, 0xFF3070B0u, opacity, angle, size, step, 3);
                        detail::AllowAvx2(true);
                        StampTip(avx2, tip, 0xFF3070B0u, opacity, angle, size, step, 3);
                        for (int y = 0; y < 420; ++y)
                            ASSERT_EQ(std::memcmp(baseline.rows()[y], avx2.rows()[y], 420 * sizeof(Argb)), 0)
                                << "size " << size << " angle " << angle << " step " << step << " opacity "
                                << opacity << " row " << y;
                    }
    detail::AllowAvx2(true);
}

TEST(Relief, LeavesThinPaintAndFarPixelsAloneAndShadesBySlope)
{
    StrokeScratch scratch(64);
    const int C = scratch.centre();
    Argb* const* s = scratch.rows();
    // A disc of grey paint with alpha rising toward the centre, a faint (alpha 5) ring around it.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double r = std::hypot(x - C, y - C);
            if (r < 14) {
                const unsigned a = unsigned(255 - r * 8);
                s[y][x] = MakeColor(a, a / 2, a / 2, a / 2);
            } else if (r < 20) {
                s[y][x] = MakeColor(5, 2, 2, 2);
            }
        }
    std::vector<Argb> before(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            before[size_t(y * 64 + x)] = s[y][x];

    const int size = 16;  // d = 8 + 4 = 12
    Relief(scratch.rows(), C, size, 1, 62, 35);
    int brighter = 0, darker = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Argb was = before[size_t(y * 64 + x)], now = s[y][x];
            ASSERT_EQ(AlphaOf(now), AlphaOf(was));
            if (AlphaOf(was) <= 5 || std::abs(x - C) + std::abs(y - C) >= 12) {
                ASSERT_EQ(now, was) << x << "," << y;
                continue;
            }
            ASSERT_LE(RedOf(now), AlphaOf(now));
            if (RedOf(now) > RedOf(was)) {
                ++brighter;
                EXPECT_LT(x, y) << "highlight where alpha rises to the right and up, at " << x << "," << y;
            } else if (RedOf(now) < RedOf(was)) {
                ++darker;
                EXPECT_GT(x, y) << "shadow on the opposite slopes, at " << x << "," << y;
            }
        }
    EXPECT_GT(brighter, 10);
    EXPECT_GT(darker, 10);

    // One pixel worked by hand, one step right and one down from the centre
    // (r = 2): alpha 200, grey 100; left neighbour 240 and right 160 (hx = -40),
    // above 160 and below 240 (hy = 40).
    StrokeScratch one(16);
    const int c = one.centre();
    Argb* const* o = one.rows();
    o[c + 1][c + 1] = MakeColor(200, 100, 100, 100);
    o[c + 1][c] = MakeColor(240, 0, 0, 0);
    o[c + 1][c + 2] = MakeColor(160, 0, 0, 0);
    o[c][c + 1] = MakeColor(160, 0, 0, 0);
    o[c + 2][c + 1] = MakeColor(240, 0, 0, 0);
    Relief(one.rows(), c, 16, c + 1, c + 1, 35);
    // w = (-80·35 div 10 = -280) · 156 div 255 = -171 · (f·f div 255 = 177, f = 255 − 2·255 div 12 = 213)
    //     div 255 = -118 → clamped -50; k = 255 − 25 = 230; 100·230 shr 8 = 89.
    EXPECT_EQ(o[c + 1][c + 1], MakeColor(200, 89, 89, 89));
    // The same slopes mirrored give a highlight: 100 + 50·(200 − 100) div 512 = 109.
    o[c + 1][c + 1] = MakeColor(200, 100, 100, 100);
    std::swap(o[c + 1][c], o[c + 1][c + 2]);
    std::swap(o[c][c + 1], o[c + 2][c + 1]);
    Relief(one.rows(), c, 16, c + 1, c + 1, 35);
    EXPECT_EQ(o[c + 1][c + 1], MakeColor(200, 109, 109, 109));
}

TEST(Relief, Avx2RowsGiveTheBaselinePixels)
{
    // Any bytes at all, premultiplied or not (a colour above its alpha takes
    // the lightening toward zero from below), on a slope of alpha smooth
    // enough for every relief weight from −50 to 50 to occur, with noise.
    const int S = 240;
    StrokeScratch source(S), baseline(S), avx2(S);
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const int slope = std::clamp(128 + int(60 * std::sin(x * 0.09) * std::cos(y * 0.07)), 0, 255);
            const int alpha = (next() & 7) == 0 ? int(next() & 0xFF) : std::clamp(slope + int(next() % 9) - 4, 0, 255);
            source.rows()[y][x] = (Argb(alpha) << 24) | (next() & 0xFFFFFFu);
        }
    auto copy = [&](StrokeScratch& to) {
        for (int y = 0; y < S; ++y)
            std::memcpy(to.rows()[y], source.rows()[y], S * sizeof(Argb));
    };
    const int C = S / 2;
    for (int size : {4, 17, 40, 99, 150, 283})
        for (int strength : {0, 35, 100})
            for (auto [a0, a1] : {std::pair{1, S - 2}, std::pair{C - 30, C + 41}, std::pair{C - 3, C + 3}}) {
                copy(baseline);
                copy(avx2);
                detail::AllowAvx2(false);
                Relief(baseline.rows(), C, size, a0, a1, strength);
                detail::AllowAvx2(true);
                Relief(avx2.rows(), C, size, a0, a1, strength);
                for (int y = 0; y < S; ++y)
                    ASSERT_EQ(std::memcmp(baseline.rows()[y], avx2.rows()[y], S * sizeof(Argb)), 0)
                        << "size " << size << " strength " << strength << " area " << a0 << "…" << a1 << " row " << y;
            }
    detail::AllowAvx2(true);
}

// The canvas a painting effect starts from, as its input says.
TEST(PrepareCanvasTest, BlankByTheWholePicturesOpacityOrThePictureToPaintOver)
{
    const Image shown = test::MakeScene(12, 12);
    const Image halfClear = test::MakeSolid(12, 12, 0x80FF0000u);  // drawn onto a cleared canvas
    struct Case {
        const char* what;
        bool erase;
        bool wholeIsOpaque;
        Image paintOver;
        bool expectedClear;
        Argb expectedAt55;
    };
    const Case cases[] = {
        {"erased, opaque picture: white paper", true, true, shown, true, 0xFFFFFFFFu},
        {"erased, any transparency in the whole picture: clear paper", true, false, shown, true, 0u},
        {"kept: the shown picture", false, true, shown, false, test::PixelAt(shown, 5, 5)},
        {"kept: a half-transparent picture over a cleared canvas", false, true, halfClear, false,
         test::PixelAt(halfClear, 5, 5)},
        {"kept, nothing shown: the canvas stays", false, true, Image(), false, 0x11223344u},
    };
    for (const Case& c : cases) {
        EffectInput input = EffectInput::FullRun(test::MakeRamp(12, 12), {});
        input.eraseBackground = c.erase;
        input.wholeIsOpaque = c.wholeIsOpaque;
        input.paintOver = c.paintOver;
        Surface dest(12, 12);
        dest.clear(0x11223344u);
        EXPECT_EQ(PrepareCanvas(dest, input), c.expectedClear) << c.what;
        EXPECT_EQ(dest.row(5)[5], c.expectedAt55) << c.what;
    }
}

TEST(DirectionMapTest, LargePicturesGiveDirectionsOfTheirStructureNotOfTheirGrain)
{
    // A dark disc on a light ground, both with a coarse pixel grain, reduced
    // 8 times as the painting effects reduce a large photograph for their
    // stroke directions. Cells on the disc's rim must point across the rim.
    const int w = 2048, h = 1536, gw = 256, gh = 192;
    const double cx = w / 2.0, cy = h / 2.0, radius = 500;
    QImage photo(w, h, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t grain = 99;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < w; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int noise = int(grain >> 24) - 128;  // −128 … 127
            const bool inside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < radius;
            const int g = std::clamp((inside ? 70 : 190) + noise * 6 / 10, 0, 255);
            row[x] = qRgb(g, g, g);
        }
    }
    const PixelBuffer small = ScaleLinearNearestMip(Image::FromQImage(photo), gw, gh);
    ASSERT_EQ(small.size(), size_t(gw) * size_t(gh));
    auto red = [&](int x, int y) { return int(RedOf(small[size_t(y) * size_t(gw) + size_t(x)])); };
    const std::vector<GradientInfo> map = GradientMap(gw, gh, red);
    int rim = 0, astray = 0;
    for (int y = 1; y < gh - 1; ++y)
        for (int x = 1; x < gw - 1; ++x) {
            const double dx = (x + 0.5) * w / gw - cx, dy = (y + 0.5) * h / gh - cy;
            if (std::abs(std::hypot(dx, dy) - radius) > 8)
                continue;
            ++rim;
            // The gradient runs along the radius, one way or the other.
            double off = std::fmod(std::abs(double(map[size_t(y) * size_t(gw) + size_t(x)].Angle) - std::atan2(dy, dx)),
                                   std::numbers::pi);
            off = std::min(off, std::numbers::pi - off);
            astray += off > std::numbers::pi / 6;
        }
    ASSERT_GT(rim, 300);
    EXPECT_LT(double(astray) / rim, 0.05) << astray << " of " << rim << " rim cells point more than 30° astray";
}

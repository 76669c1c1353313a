// Resampling, blend modes, drop shadows and the shared image routines of the
// raster module, checked against slow references and hand-computed values.

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <random>
#include <tuple>

#include "engine/raster.h"
#include "engine/raster_blend.h"

#include <tbb/global_control.h>
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeNoise;
using velumbra::test::PixelAt;

namespace {

//! The stored (premultiplied) value of a pixel of a 32-bit QImage.
Argb Raw(const QImage& img, int x, int y) { return reinterpret_cast<const Argb*>(img.constScanLine(y))[x]; }

// Formats the six affine terms of the transform for failure messages. The perspective terms are
// not printed.
std::string Describe(const QTransform& t)
{
    return QStringLiteral("[%1 %2 %3 %4 %5 %6]").arg(t.m11()).arg(t.m12()).arg(t.m21()).arg(t.m22()).arg(t.dx()).arg(t.dy()).toStdString();
}

// Returns byte c of a packed pixel: 0 is blue, 1 green, 2 red and 3 alpha.
int Channel(Argb p, int c) { return int((p >> (8 * c)) & 255); }

// Returns the largest absolute difference over the four bytes. It serves as the tolerance, in grey
// levels, throughout these tests.
int MaxChannelDiff(Argb a, Argb b)
{
    int d = 0;
    for (int c = 0; c < 4; ++c)
        d = std::max(d, std::abs(Channel(a, c) - Channel(b, c)));
    return d;
}

//! Mitchell sample of src for destination pixel (x, y), computed the slow way:
//! the filter stretched by the shrink factor along each source axis, edges clamped.
bool ReferenceMitchell(const Image& src, const QTransform& t, int x, int y, double out[4])
{
    // The destination pixel centre is taken back into source coordinates. A centre that lands
    // outside the source counts as uncovered.
    const QTransform inv = t.inverted();
    const QPointF s = inv.map(QPointF(x + 0.5, y + 0.5));
    if (s.x() < 0 || s.y() < 0 || s.x() >= src.width() || s.y() >= src.height())
        return false;
    // su and sv measure how many source pixels one destination pixel spans along each source axis,
    // taken from the inverse's terms that feed source x and source y. They are held at 1, so
    // enlarging keeps the plain filter. A 0.25 shrink gives su = 4 and widens the reach to 8
    // source pixels on either side.
    const double su = std::max(1.0, std::hypot(inv.m11(), inv.m21()));
    const double sv = std::max(1.0, std::hypot(inv.m12(), inv.m22()));
    // Subtracting 0.5 puts the sample in index units, where source pixel i has its centre at i.
    const double cu = s.x() - 0.5, cv = s.y() - 0.5;
    double acc[4] = {0, 0, 0, 0}, wsum = 0;
    // The weight is zero from 2 stretched units on, so these bounds take in every tap that can
    // contribute.
    for (int j = int(std::floor(cv - 2 * sv)); j <= int(std::ceil(cv + 2 * sv)); ++j)
        for (int i = int(std::floor(cu - 2 * su)); i <= int(std::ceil(cu + 2 * su)); ++i) {
            const double w = MitchellWeight((i - cu) / su) * MitchellWeight((j - cv) / sv);
            // Taps past the border repeat the edge pixel.
            const Argb p = PixelAt(src, std::clamp(i, 0, src.width() - 1), std::clamp(j, 0, src.height() - 1));
            for (int c = 0; c < 4; ++c)
                acc[c] += w * Channel(p, c);
            wsum += w;
        }
    // Dividing by the weight sum normalises the stretched filter, whose taps alone would add up to
    // about su · sv rather than 1.
    for (int c = 0; c < 4; ++c)
        out[c] = acc[c] / wsum;
    return true;
}

//! Draws src under t onto a cleared surface and compares every covered pixel
//! with the reference; returns the largest difference in grey levels.
int MaxMitchellError(const Image& src, const QTransform& t, int dw, int dh, int* covered = nullptr)
{
    Surface dst(dw, dh);
    DrawImageTransformed(dst, src, t, Sampling::Mitchell);
    int worst = 0, count = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            double ref[4];
            if (!ReferenceMitchell(src, t, x, y, ref)) {
                // A pixel the reference marks as uncovered must stay 0, so the draw may not bleed
                // past the mapped source.
                EXPECT_EQ(dst.row(y)[x], 0u) << "pixel outside the picture was touched at " << x << "," << y;
                continue;
            }
            ++count;
            const Argb got = dst.row(y)[x];
            // The reference alpha is rounded and held to 0–255, and each colour is then held to
            // that alpha. A premultiplied colour cannot exceed its alpha, but the filter's
            // negative lobes can overshoot. For example, a reference red of 258.6 under alpha 250
            // is expected as 250.
            const int a = std::clamp(int(std::lround(ref[3])), 0, 255);
            for (int c = 0; c < 4; ++c) {
                const int want = std::clamp(int(std::lround(ref[c])), 0, c == 3 ? 255 : a);
                worst = std::max(worst, std::abs(Channel(got, c) - want));
            }
        }
    if (covered)
        *covered = count;
    return worst;
}

} // namespace

TEST(Mitchell, WeightsHaveTheirKnownValuesAndSumToOne)
{
    const struct {
        double x, w;
    } known[] = {{0, 8.0 / 9}, {0.5, 77.0 / 144}, {1, 1.0 / 18}, {1.5, -5.0 / 144}, {2, 0}, {2.5, 0}, {7, 0}};
    // The known points pin the filter's shape: 8/9 at the centre, 1/18 at one pixel, a small
    // negative lobe at 1.5 and nothing from 2 on. Each point is also checked at the negative
    // offset, for symmetry.
    for (const auto& k : known) {
        EXPECT_NEAR(MitchellWeight(k.x), k.w, 1e-12) << k.x;
        EXPECT_NEAR(MitchellWeight(-k.x), k.w, 1e-12) << -k.x;
    }
    // For 64 fractional offsets, the seven integer taps from -3 to 3 cover the whole support.
    // Their weights must sum to 1, so flat areas keep their level.
    for (double t = 0; t < 1; t += 1.0 / 64) {
        double sum = 0, moment = 0;
        for (int k = -3; k <= 3; ++k) {
            sum += MitchellWeight(t + k);
            moment += (t + k) * MitchellWeight(t + k);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << t;
        EXPECT_NEAR(moment, 0.0, 1e-12) << t;  // no shift: linear ramps are reproduced
    }
}

TEST(Mitchell, WholePixelShiftsCopyAndConstantsStayConstant)
{
    const Image scene = velumbra::test::MakeScene(40, 30);
    for (Sampling s : {Sampling::Nearest, Sampling::Linear, Sampling::Mitchell}) {
        Surface same(40, 30);
        // Under the identity transform each sampling must copy the scene byte for byte, so none of
        // them may blur when pixels line up exactly.
        DrawImageTransformed(same, scene, QTransform(), s);
        EXPECT_EQ(same.snapshot().readAll(), scene.readAll());
        Surface shifted(40, 30);
        DrawImageTransformed(shifted, scene, QTransform::fromTranslate(3, -2), s);
        // Translating by (3, -2) puts source pixel (10, 12) at destination (13, 10).
        EXPECT_EQ(shifted.row(10)[13], PixelAt(scene, 10, 12));
        // Destination row 29 would read source row 31, past the 30-row scene.
        EXPECT_EQ(shifted.row(29)[2], 0u);  // uncovered: left alone
    }
    // A constant picture stays constant under enlarging, half-pixel shifts and
    // turns, up to its very edges (the filter's negative lobes cancel exactly).
    const Image solid = velumbra::test::MakeSolid(13, 9, 0xC0806040u);
    // The expected value is read back from the solid picture, so any conversion MakeSolid applies
    // affects both sides equally.
    const Argb want = PixelAt(solid, 0, 0);
    const QTransform transforms[] = {QTransform::fromScale(2, 2), QTransform::fromTranslate(0.5, 0.25),
                                     QTransform().rotate(30) * QTransform::fromTranslate(10, 2),
                                     QTransform::fromScale(0.3, 0.45)};
    for (const QTransform& t : transforms)
        for (Sampling s : {Sampling::Linear, Sampling::Mitchell}) {
            Surface plain(40, 40);
            DrawImageTransformed(plain, solid, t, s);
            // Only nonzero pixels are checked, which leaves out the uncovered area. Requiring more
            // than 8 of them keeps the check from passing when nothing was drawn.
            int covered = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    if (plain.row(y)[x] != 0) {
                        ++covered;
                        ASSERT_LE(MaxChannelDiff(plain.row(y)[x], want), 1) << x << "," << y;
                    }
            EXPECT_GT(covered, 8);
        }
}

TEST(Mitchell, TurnedAndScaledDrawsMatchTheSlowReference)
{
    const Image scene = velumbra::test::MakeScene(48, 36);
    const Image noise = MakeNoise(24, 20, 11, true);
    const struct {
        QTransform t;
        int w, h;
    } cases[] = {
        {QTransform().rotate(30) * QTransform::fromTranslate(25, 0), 70, 60},
        {QTransform::fromScale(1.7, 1.3) * QTransform().rotate(-50) * QTransform::fromTranslate(10, 75), 100, 90},
        {QTransform::fromScale(2.5, 2.5) * QTransform::fromTranslate(-3.3, 1.7), 60, 60},
        // shrinking: the filter widens (turned, then axis-aligned)
        {QTransform::fromScale(0.3, 0.3) * QTransform().rotate(20) * QTransform::fromTranslate(6, 1), 25, 25},
        {QTransform::fromScale(0.25, 0.6) * QTransform::fromTranslate(1.2, 0.5), 20, 30},
        {QTransform::fromScale(1.5, 0.2), 80, 10},
    };
    // Each case runs with AllowAvx2 on and then off, so both code paths are held to the reference
    // within one level.
    for (bool avx2 : {true, false}) {
        detail::AllowAvx2(avx2);
        for (const auto& c : cases) {
            int covered = 0;
            EXPECT_LE(MaxMitchellError(scene, c.t, c.w, c.h, &covered), 1) << Describe(c.t) << " avx2 " << avx2;
            // Requiring more than 40 compared pixels makes sure the case actually covered part of
            // the surface.
            EXPECT_GT(covered, 40);
            EXPECT_LE(MaxMitchellError(noise, c.t, c.w, c.h), 1) << Describe(c.t) << " avx2 " << avx2;
        }
    }
    // The loop's last pass leaves AVX2 disallowed, so it is allowed again before the following
    // tests.
    detail::AllowAvx2(true);
}

TEST(Mitchell, SplittingTheWorkOverThreadsDoesNotChangeAPixel)
{
    const Image scene = velumbra::test::MakeScene(300, 200);
    const QTransform turn = QTransform().rotate(30) * QTransform::fromTranslate(110, 0);
    // render returns raw bytes from four routines: a turned Mitchell draw, a Mitchell reduction
    // through DrawImageRect, and two Gaussian blurs with different tile modes.
    auto render = [&] {
        Surface turned(400, 360);
        DrawImageTransformed(turned, scene, turn, Sampling::Mitchell);
        Surface preview(61, 40);
        DrawImageRect(preview, scene, QRectF(scene.rect()), QRectF(0, 0, 61, 40), Sampling::Mitchell);
        return std::make_tuple(turned.snapshot().readAll(), preview.snapshot().readAll(),
                               GaussianBlur(scene, 7, 3, TileMode::Decal).readAll(),
                               GaussianBlur(scene, 1.2, 1.2, TileMode::Clamp).readAll());
    };
    const auto parallel = render();
    // The first render runs with the default thread count. From this point to the end of the scope
    // TBB is held to one thread, and the tuple comparison then demands identical bytes in all four
    // results.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_TRUE(render() == parallel);
}

TEST(Mitchell, ShrinkingAFineCheckerboardGivesGreyNotAliases)
{
    // One-pixel black and white squares shrunk 8 ×: a filtered resample gives a
    // flat middle grey; point sampling would give black or white.
    QImage board(256, 192, QImage::Format_ARGB32_Premultiplied);
    // Neighbouring pixels alternate between opaque black and white.
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const Image img = Image::FromQImage(board);
    const QTransform shrinks[] = {QTransform::fromScale(1.0 / 8, 1.0 / 8),
                                  QTransform::fromScale(1.0 / 8, 1.0 / 8) * QTransform().rotate(30)
                                      * QTransform::fromTranslate(12, 0)};
    for (const QTransform& t : shrinks) {
        Surface dst(40, 40);
        DrawImageTransformed(dst, img, t, Sampling::Mitchell);
        int covered = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (dst.row(y)[x]) {
                    // Away from the border, where the clamped edge would weigh in.
                    const QPointF c = t.inverted().map(QPointF(x + 0.5, y + 0.5));
                    if (c.x() < 16 || c.y() < 16 || c.x() > img.width() - 16 || c.y() > img.height() - 16)
                        continue;
                    ++covered;
                    // The mean of 0 and 255 is 127.5, and the 6 levels of slack allow for leftover
                    // filter error.
                    EXPECT_NEAR(RedOf(dst.row(y)[x]), 128, 6) << x << "," << y << " " << Describe(t);
                }
        EXPECT_GT(covered, 200);
    }
    // Drawing 256 × 192 into 32 × 24 is the same 8× shrink, done through DrawImageRect. Here every
    // pixel, border included, must come out grey.
    Surface preview(32, 24);
    DrawImageRect(preview, img, QRectF(img.rect()), QRectF(0, 0, 32, 24), Sampling::Mitchell);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_NEAR(RedOf(preview.row(y)[x]), 128, 6);
}

TEST(Mitchell, DrawImageRectSamplesOnlyTheSourceRectangle)
{
    // Left half red, right half blue; the right half enlarged must stay blue.
    QImage halves(8, 4, QImage::Format_ARGB32_Premultiplied);
    halves.fill(0xFFFF0000u);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            halves.setPixel(x, y, 0xFF0000FFu);
    const Image img = Image::FromQImage(halves);
    Surface dst(30, 20);
    dst.clear(0xFF00FF00u);
    // The source rectangle (4, 0, 4, 4) is the blue half, drawn 5× wide and 4× tall at (5, 2).
    // Every pixel inside must be exactly blue, so no filter tap may reach the red half. Every
    // pixel outside must keep the green fill.
    DrawImageRect(dst, img, QRectF(4, 0, 4, 4), QRectF(5, 2, 20, 16), Sampling::Mitchell);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 5 && x < 25 && y >= 2 && y < 18;
            ASSERT_EQ(dst.row(y)[x], inside ? 0xFF0000FFu : 0xFF00FF00u) << x << "," << y;
        }
    // The same into a widget's bitmap of another format.
    QImage bitmap(10, 10, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    DrawImageRect(bitmap, img, QRectF(0, 0, 4, 4), QRectF(0, 0, 5, 5), Sampling::Linear);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    // The destination rectangle from 0 to 5 holds (2, 2), which gets the red left part. (7, 7)
    // lies outside it and stays black.
    EXPECT_EQ(bitmap.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(bitmap.pixel(7, 7), 0xFF000000u);
}

TEST(Drawing, NearestAndLinearSampleWhereExpected)
{
    // 2 × 1 picture: 0 and 200 grey. Enlarged 4 × horizontally.
    PixelBuffer buf = {0xFF000000u, 0xFFC8C8C8u};
    // The row stride is 8 bytes: two 4-byte pixels.
    const Image img = Image::CopyFromBuffer(buf.data(), 2, 1, 8);
    Surface nearest(8, 1), linear(8, 1);
    DrawImageTransformed(nearest, img, QTransform::fromScale(4, 1), Sampling::Nearest);
    DrawImageTransformed(linear, img, QTransform::fromScale(4, 1), Sampling::Linear);
    // Destination centres 0.5 to 3.5 map to source 0.125 to 0.875, all inside pixel 0, so Nearest
    // gives 0 there. The remaining centres land in pixel 1.
    const int wantNearest[8] = {0, 0, 0, 0, 200, 200, 200, 200};
    // Pixel centre x + 0.5 maps to source (x + 0.5) / 4; between centres 0.5 and 1.5 it ramps.
    const int wantLinear[8] = {0, 0, 25, 75, 125, 175, 200, 200};
    // Worked linear value: x = 2 maps to 2.5 / 4 = 0.625, which is 0.125 past pixel 0's centre,
    // giving 0.125 · 200 = 25. x = 0 and x = 1 fall before that centre and hold at 0.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(RedOf(nearest.row(0)[x]), wantNearest[x]) << x;
        EXPECT_NEAR(RedOf(linear.row(0)[x]), wantLinear[x], 1) << x;
    }
}

TEST(Drawing, OpacityScalesTheSource)
{
    const Image white = velumbra::test::MakeSolid(4, 4, 0xFFFFFFFFu);
    for (double opacity : {0.0, 0.25, 0.5, 1.0}) {
        Surface dst(4, 4);
        dst.clear(0xFF000000u);
        // Shifted by half a pixel, the white square still covers (2, 2) fully, because source
        // pixels 1 and 2 are both white. Red there is therefore 255 · opacity over black, and
        // alpha stays 255 because the destination is opaque.
        DrawImageTransformed(dst, white, QTransform::fromTranslate(0.5, 0), Sampling::Linear, opacity);
        EXPECT_NEAR(RedOf(dst.row(2)[2]), 255 * opacity, 1) << opacity;
        EXPECT_EQ(AlphaOf(dst.row(2)[2]), 255u);
        Surface blended(4, 4);
        blended.clear(0xFF000000u);
        // BlendImage places the picture at (1, 1), so (0, 0) lies outside it and must stay black.
        BlendImage(blended, white, 1, 1, BlendMode::SourceOver, opacity);
        EXPECT_NEAR(RedOf(blended.row(2)[2]), 255 * opacity, 1);
        EXPECT_EQ(blended.row(0)[0], 0xFF000000u);
    }
}

// ---------------------------------------------------------------------------

TEST(BlendModes, SeparableModesAgreeWithQPainter)
{
    const struct {
        BlendMode mode;
        QPainter::CompositionMode qt;
    } modes[] = {
        {BlendMode::SourceOver, QPainter::CompositionMode_SourceOver},
        {BlendMode::SourceIn, QPainter::CompositionMode_SourceIn},
        {BlendMode::DestinationIn, QPainter::CompositionMode_DestinationIn},
        {BlendMode::Screen, QPainter::CompositionMode_Screen},
        {BlendMode::Overlay, QPainter::CompositionMode_Overlay},
        {BlendMode::Darken, QPainter::CompositionMode_Darken},
        {BlendMode::Lighten, QPainter::CompositionMode_Lighten},
        {BlendMode::Multiply, QPainter::CompositionMode_Multiply},
    };
    const Image src = MakeNoise(64, 64, 1, true), dstPic = MakeNoise(64, 64, 2, true);
    for (const auto& m : modes)
        for (double opacity : {1.0, 0.6}) {
            Surface ours(64, 64);
            // Both sides start from the same destination bytes: ours here, and QPainter's copy
            // below.
            ours.drawImage(dstPic);
            BlendImage(ours, src, 0, 0, m.mode, opacity);
            // Opacity scales the source before it is composited. For the separable
            // modes that equals QPainter's fade between before and after; for the
            // In modes QPainter fades instead, so there it gets the scaled source.
            const bool inMode = m.mode == BlendMode::SourceIn || m.mode == BlendMode::DestinationIn;
            QImage faded(64, 64, QImage::Format_ARGB32_Premultiplied);
            faded.fill(0);
            QPainter f(&faded);
            f.setOpacity(opacity);
            f.drawImage(0, 0, src.qimage());
            f.end();
            // copy() gives QPainter a detached QImage to paint on.
            QImage theirs = dstPic.qimage().copy();
            QPainter p(&theirs);
            p.setCompositionMode(m.qt);
            p.setOpacity(inMode ? 1.0 : opacity);
            p.drawImage(0, 0, inMode ? faded : src.qimage());
            p.end();
            int worst = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    worst = std::max(worst, MaxChannelDiff(ours.row(y)[x], Raw(theirs, x, y)));
            EXPECT_LE(worst, 2) << int(m.mode) << " opacity " << opacity;
        }
}

TEST(BlendModes, ColorTakesHueAndSaturationFromTheSourceAndLuminosityFromTheDestination)
{
    const struct {
        Argb src, dst, want;  // src and dst straight; want premultiplied
    } cases[] = {
        // red on mid grey: luminosity 128 kept, red clipped into gamut → (255, 74, 74)
        {0xFFFF0000u, 0xFF808080u, 0xFFFF4A4Au},
        // a grey source makes the result grey at the destination's luminosity
        // (0.3·200 + 0.59·50 + 0.11·0 = 89.5)
        {0xFF646464u, 0xFFC83200u, 0xFF5A5A5Au},
        // blue on white: luminosity 1 leaves white
        {0xFF0000FFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        // green on black stays black
        {0xFF00FF00u, 0xFF000000u, 0xFF000000u},
        // onto transparent: the source as it is; a transparent source: the destination
        {0x80FF8000u, 0x00000000u, Premultiply(0x80FF8000u)},
        {0x00000000u, 0xFF336699u, 0xFF336699u},
        // half-transparent red on opaque grey: halfway between grey and (255, 74, 74)
        {0x80FF0000u, 0xFF808080u, 0xFFC06565u},
    };
    for (const auto& c : cases) {
        Surface dst(1, 1);
        // The table gives the destination as a straight colour, so it is premultiplied before it
        // fills the surface.
        dst.clear(Premultiply(c.dst));
        BlendImage(dst, velumbra::test::MakeSolid(1, 1, c.src), 0, 0, BlendMode::Color);
        EXPECT_LE(MaxChannelDiff(dst.row(0)[0], c.want), 1)
            << std::hex << c.src << " on " << c.dst << " gave " << dst.row(0)[0];
    }
    // The hue of a saturated source survives on any grey.
    for (unsigned g : {40u, 128u, 220u}) {
        Surface dst(1, 1);
        dst.clear(MakeColor(255, g, g, g));
        BlendImage(dst, velumbra::test::MakeSolid(1, 1, 0xFF2080E0u), 0, 0, BlendMode::Color);
        const Argb p = dst.row(0)[0];
        EXPECT_LT(RedOf(p), GreenOf(p));
        EXPECT_LT(GreenOf(p), BlueOf(p));
        EXPECT_NEAR(0.3 * RedOf(p) + 0.59 * GreenOf(p) + 0.11 * BlueOf(p), g, 1.5);
    }
}

TEST(DropShadow, ShadowIsTheBlurredOffsetShapeUnderTheSource)
{
    // A 10 × 10 opaque white square in the middle of a transparent 40 × 40 picture.
    Surface s(40, 40);
    for (int y = 15; y < 25; ++y)
        for (int x = 15; x < 25; ++x)
            s.row(y)[x] = 0xFFFFFFFFu;
    const Image img = s.snapshot();
    const QColor shadowColour(0, 0, 255, 128);
    // The shadow is offset by (5, 3). With no blur its square covers columns 20–29 and rows 18–27,
    // partly hidden under the source square at 15–24.
    const Image withSource = DropShadow(img, 5, 3, 0.0, 0.0, shadowColour);
    // The extra true argument leaves the source out. (20, 20) then shows plain shadow colour, and
    // (19, 17), just above and to the left of the shadow, is empty.
    const Image only = DropShadow(img, 5, 3, 0.0, 0.0, shadowColour, true);
    const Image soft = DropShadow(img, 5, 3, 2.0, 2.0, shadowColour, true);
    EXPECT_EQ(PixelAt(withSource, 20, 20), 0xFFFFFFFFu);        // source on top
    EXPECT_EQ(PixelAt(withSource, 28, 26), Premultiply(0x800000FFu));  // shadow only there
    EXPECT_EQ(PixelAt(withSource, 10, 10), 0u);
    EXPECT_EQ(PixelAt(only, 20, 20), Premultiply(0x800000FFu));
    EXPECT_EQ(PixelAt(only, 19, 17), 0u);
    // Blurred: the shadow's edge is soft and its middle keeps the full colour.
    EXPECT_LE(MaxChannelDiff(PixelAt(soft, 25, 23), Premultiply(0x800000FFu)), 6);  // 2.3 sigmas from the edges
    // Column 20 is the shadow's first column, with its centre half a pixel inside the edge. A blur
    // of 2 therefore leaves about half of alpha 128 there.
    const unsigned edge = AlphaOf(PixelAt(soft, 20, 23));
    EXPECT_GT(edge, 40u);
    EXPECT_LT(edge, 90u);
    // The shadow colour has no red, so red stays 0 even where the shadow fades out.
    EXPECT_EQ(RedOf(PixelAt(soft, 20, 23)), 0u);
}

// ---------------------------------------------------------------------------

TEST(RotateImage90, TurnsAThreeByTwoPictureAndBack)
{
    // 3 × 2:  a b c / d e f
    const Argb a = 0xFF000001u, b = 0xFF000002u, c = 0xFF000003u, d = 0xFF000004u, e = 0x80000005u,
                      f = 0x00000000u;
    PixelBuffer buf = {a, b, c, d, e, f};
    // The row stride is 12 bytes: three 4-byte pixels.
    const Image img = Image::CopyFromBuffer(buf.data(), 3, 2, 12);
    // e is half transparent and f fully transparent. readAll must return them unchanged, so the
    // turn moves stored values without converting them.
    const Image cw = RotateImage90(img, true), ccw = RotateImage90(img, false);
    ASSERT_EQ(cw.size(), QSize(2, 3));
    ASSERT_EQ(ccw.size(), QSize(2, 3));
    // Clockwise: d a / e b / f c.  Counter-clockwise: c f / b e / a d.
    EXPECT_EQ(cw.readAll(), (PixelBuffer{d, a, e, b, f, c}));
    EXPECT_EQ(ccw.readAll(), (PixelBuffer{c, f, b, e, a, d}));
    const Image scene = MakeNoise(17, 11, 4, true);
    // Turning one way and then back must restore every byte.
    EXPECT_EQ(RotateImage90(RotateImage90(scene, true), false).readAll(), scene.readAll());
    EXPECT_EQ(RotateImage90(RotateImage90(scene, false), true).readAll(), scene.readAll());
    const Image twice = RotateImage90(RotateImage90(scene, true), true);
    // Two clockwise turns make a half turn, so (0, 0) comes from the opposite corner (16, 10) of
    // the 17 × 11 picture.
    EXPECT_EQ(PixelAt(twice, 0, 0), PixelAt(scene, 16, 10));
    EXPECT_TRUE(RotateImage90(Image(), true).isNull());
}

TEST(CopyImageRegionToBitmap, CopiesOnlyThePartInsideTheImage)
{
    const Image img = MakeNoise(10, 8, 9, true);
    const Argb marker = 0xFF123456u;
    // The bitmap is 4 × 3 and the image 10 × 8. A left of 8 leaves 2 columns and a top of 6 leaves
    // 2 rows. A left of 10 or 12, or a top of 8, starts past the image, so nothing is copied.
    const struct {
        int left, top;
        int copiedW, copiedH;  // the part of the 4 × 3 bitmap that receives pixels
    } cases[] = {
        {0, 0, 4, 3}, {3, 2, 4, 3}, {8, 1, 2, 3}, {7, 6, 3, 2}, {10, 0, 0, 0}, {12, 0, 0, 0}, {0, 8, 0, 0},
    };
    for (const auto& c : cases) {
        QImage bitmap(4, 3, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(marker);
        CopyImageRegionToBitmap(img, bitmap, c.left, c.top);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool copied = x < c.copiedW && y < c.copiedH;
                // Copied places must hold the image's pixels as stored bytes, and every other
                // place must keep the marker.
                ASSERT_EQ(Raw(bitmap, x, y), copied ? PixelAt(img, c.left + x, c.top + y) : marker)
                    << c.left << "," << c.top << " at " << x << "," << y;
            }
    }
    QImage bitmap(4, 3, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(marker);
    CopyImageRegionToBitmap(Image(), bitmap, 0, 0);
    CopyImageRegionToBitmap(img, bitmap, -1, 0);  // cannot be read: nothing happens
    EXPECT_EQ(Raw(bitmap, 0, 0), marker);
    QImage empty;
    // A null bitmap receives nothing and stays null.
    CopyImageRegionToBitmap(img, empty, 0, 0);
    EXPECT_TRUE(empty.isNull());
}

TEST(Drawing, NullEmptyAndDegenerateInputsLeaveTheTargetAlone)
{
    const Image img = velumbra::test::MakeSolid(8, 8, 0xFFFF0000u);
    Surface dst(10, 10);
    dst.clear(0xFF00FF00u);
    Surface none;
    const QTransform flat = QTransform::fromScale(0, 1);  // not invertible
    const QTransform far = QTransform::fromTranslate(1e6, -1e6);
    // Each call in this loop is degenerate. It has a null source, a flat transform, a translation
    // far off the surface, a NaN scale, an empty target, an empty source rectangle, a zero-width
    // destination rectangle or a source rectangle outside the 8 × 8 image.
    for (Sampling s : {Sampling::Nearest, Sampling::Linear, Sampling::Mitchell}) {
        DrawImageTransformed(dst, Image(), QTransform(), s);
        DrawImageTransformed(dst, img, flat, s);
        DrawImageTransformed(dst, img, far, s);
        DrawImageTransformed(dst, img, QTransform::fromScale(qQNaN(), 1), s);
        DrawImageTransformed(none, img, QTransform(), s);
        DrawImageRect(dst, img, QRectF(), QRectF(0, 0, 5, 5), s);
        DrawImageRect(dst, img, QRectF(0, 0, 4, 4), QRectF(2, 2, 0, 5), s);
        DrawImageRect(dst, img, QRectF(20, 20, 4, 4), QRectF(0, 0, 5, 5), s);
    }
    BlendImage(dst, Image(), 0, 0, BlendMode::Multiply);
    // At (50, 50) the picture lies entirely off the 10 × 10 surface.
    BlendImage(dst, img, 50, 50, BlendMode::Multiply);
    BlendImage(none, img, 0, 0, BlendMode::Color);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(dst.row(y)[x], 0xFF00FF00u) << x << "," << y;
    // Null inputs give null results, and the in-place routines must simply return when given an
    // empty surface.
    EXPECT_TRUE(DropShadow(Image(), 1, 1, 1, 1, Qt::black).isNull());
    EXPECT_TRUE(Convolve3x3(Image(), {}).isNull());
    EXPECT_TRUE(ApplyColorMatrix(Image(), {}).isNull());
    GaussianBlurInPlace(none, 3, 3);
    ApplyColorMatrixInPlace(none, {});
}

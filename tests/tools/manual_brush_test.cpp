// The manual brush: the stamp, dab spacing, the mask and its bounds, the work
// rectangle, the blend through the mask, and applying a stroke with an effect.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>
#include <atomic>
#include <cmath>
#include <memory>

#include "effects/effect_table.h"
#include "engine/runner.h"
#include "support/fixtures.h"
#include "tools/manual_brush.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

int AlphaAt(const Image& img, int x, int y) { return qAlpha(PixelAt(img, x, y)); }

//! Test effects under an unused number.
constexpr int kTestEffect = 9701;
std::atomic<int> gLastSourceWidth{0}, gLastSourceHeight{0};
std::atomic<bool> gSawOverride{false};

//! Inverts the source and records what it was given.
void InvertEffect(const EffectInput& input, Surface& dest)
{
    const Image& src = input.source;
    gLastSourceWidth = src.width();
    gLastSourceHeight = src.height();
    const Image& over = input.paintOver;
    gSawOverride = !over.isNull() && over.size() == src.size();
    for (int y = 0; y < src.height(); ++y) {
        const Argb* s = src.constRow(y);
        Argb* d = dest.row(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = (s[x] & 0xFF000000u) | (~s[x] & 0x00FFFFFFu);
    }
}

void CancelledEffect(const EffectInput&, Surface&)
{
    SetCancel(true);
    CheckCancellation();
}

void FailingEffect(const EffectInput&, Surface&) { throw std::runtime_error("boom"); }

class BrushStrokeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetEffectProcForTesting(kTestEffect, nullptr);
        SetCancel(false);
    }

    //! A stroke of one dab of `size` at view point p over a picture shown at zoom and pan.
    BrushStroke Dab(const Image& picture, QPointF p, double size, double zoom, QPointF pan, double opacity = 1.0)
    {
        BrushMask mask(QSize(400, 300), size, 0.0);
        mask.beginStroke(p);
        mask.commitStroke();
        BrushStroke s;
        s.source = picture;
        s.base = picture;
        s.mask = mask.frozenMask();
        s.zoom = zoom;
        s.pan = pan;
        s.opacity = opacity;
        s.effectNumber = kTestEffect;
        return s;
    }
};

} // namespace

TEST(ManualBrush, StampIsADiscOfTheBrushDiameter)
{
    struct Case {
        double size;
        int side;
    };
    for (const Case c : {Case{100, 102}, Case{7.4, 9}, Case{0, 2}, Case{0.3, 2}}) {
        const Image stamp = BuildBrushStamp(c.size, 0.0);
        EXPECT_EQ(stamp.size(), QSize(c.side, c.side)) << c.size;
    }
    // Hard edge: opaque inside, nothing outside, colour always white.
    const Image hard = BuildBrushStamp(40, 0.0);
    EXPECT_EQ(PixelAt(hard, 21, 21), 0xFFFFFFFFu);
    EXPECT_EQ(AlphaAt(hard, 21 + 17, 21), 255);
    EXPECT_EQ(AlphaAt(hard, 21 + 20, 21), 0);
    EXPECT_EQ(AlphaAt(hard, 1, 1), 0);
    // Full softness: a radial fall-off from the centre to the rim.
    const Image soft = BuildBrushStamp(40, 1.0);
    int previous = 256;
    for (int r = 0; r < 20; r += 2) {
        const int a = AlphaAt(soft, 21 + r, 21);
        EXPECT_LT(a, previous) << "radius " << r;
        previous = a;
    }
    EXPECT_LT(AlphaAt(soft, 21 + 19, 21), 30);
    // Half softness: opaque in the inner half of the radius only.
    const Image half = BuildBrushStamp(40, 0.5);
    EXPECT_EQ(AlphaAt(half, 21 + 8, 21), 255);
    EXPECT_LT(AlphaAt(half, 21 + 15, 21), 255);
    // Size 0 leaves no mark at all.
    EXPECT_TRUE(MaskBounds(BuildBrushStamp(0, 0.5)).isEmpty());
}

TEST(ManualBrush, DabsAreAFifthOfTheSizeApart)
{
    for (const auto& [size, spacing] : {std::pair{100.0, 20.0}, {20.0, 4.0}, {5.0, 1.0}, {2.0, 1.0}, {0.0, 1.0}})
        EXPECT_DOUBLE_EQ(DabSpacing(size), spacing) << size;

    // A move shorter than the spacing draws nothing; a longer one reaches it.
    BrushMask mask(QSize(300, 100), 20, 0.0);
    mask.beginStroke({50, 50});
    const Image one = mask.liveStroke().snapshot();
    mask.strokeTo({53.9, 50});
    EXPECT_TRUE(SamePixels(one, mask.liveStroke().snapshot()));
    mask.strokeTo({54, 50});
    EXPECT_FALSE(SamePixels(one, mask.liveStroke().snapshot()));

    // One fast move across the canvas still gives a continuous stroke.
    mask.strokeTo({260, 50});
    mask.commitStroke();
    const Image m = mask.frozenMask();
    for (int x = 50; x <= 260; ++x)
        ASSERT_EQ(AlphaAt(m, x, 50), 255) << "gap at x = " << x;
    EXPECT_EQ(MaskBounds(m), QRect(40, 40, 230, 20));  // dabs at 50 … 260, radius 10
}

TEST(ManualBrush, MaskAccumulatesUntilReset)
{
    BrushMask mask(QSize(200, 100), 10, 0.5);
    EXPECT_TRUE(mask.frozenMask().isNull());
    EXPECT_TRUE(mask.frozenBounds().isEmpty());
    mask.beginStroke({20, 20});
    EXPECT_TRUE(mask.isDrawing());
    mask.commitStroke();
    EXPECT_FALSE(mask.isDrawing());
    mask.beginStroke({150, 80});
    mask.commitStroke();
    const QRect both = mask.frozenBounds();
    EXPECT_TRUE(both.contains(QPoint(20, 20)) && both.contains(QPoint(150, 80)));
    mask.reset();
    EXPECT_TRUE(mask.frozenMask().isNull());
    mask.beginStroke({150, 80});
    mask.commitStroke();
    EXPECT_FALSE(mask.frozenBounds().contains(QPoint(20, 20)));
    // A canvas of no size still has one pixel to draw on.
    EXPECT_EQ(BrushMask(QSize(0, 0), 10, 0).canvasSize(), QSize(1, 1));
}

TEST(ManualBrush, WorkRectangleCoversTheStrokeWithAMargin)
{
    struct Case {
        const char* what;
        QRect bounds;
        double zoom;
        QPointF pan;
        QSize picture;
        QRect expected;
    };
    const Case cases[] = {
        // Margin: 1 % of 1000 + 4 = 14 pixels, 1 % of 500 + 4 = 9 pixels.
        {"zoom 1", {100, 100, 20, 20}, 1.0, {0, 0}, {1000, 500}, {86, 91, 48, 38}},
        {"zoom 0.5 with pan: view → image", {60, 60, 10, 10}, 0.5, {10, 20}, {1000, 500}, {86, 71, 48, 38}},
        {"at the corner: clipped to the picture", {0, 0, 10, 10}, 1.0, {0, 0}, {1000, 500}, {0, 0, 24, 19}},
        {"partly outside at the far corner", {990, 490, 40, 40}, 1.0, {0, 0}, {1000, 500}, {976, 481, 24, 19}},
        {"wholly outside the picture", {1200, 100, 20, 20}, 1.0, {0, 0}, {1000, 500}, {}},
        {"left of a panned picture", {0, 0, 50, 50}, 1.0, {60, 0}, {1000, 500}, {}},
        {"no mask", {}, 1.0, {0, 0}, {1000, 500}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrushWorkRect(c.bounds, c.zoom, c.pan, c.picture), c.expected) << c.what;
}

TEST(ManualBrush, MaskPatchMapsViewToPicture)
{
    // A dab of 20 view pixels at zoom 0.5 covers 40 picture pixels.
    BrushMask mask(QSize(400, 300), 20, 0.0);
    mask.beginStroke({110, 70});
    mask.commitStroke();
    const double zoom = 0.5;
    const QPointF pan(10, 20);
    const QRect work = BrushWorkRect(mask.frozenBounds(), zoom, pan, QSize(1000, 800));
    const Image patch = BrushMaskPatch(mask.frozenMask(), zoom, pan, work);
    ASSERT_EQ(patch.size(), work.size());
    const QRect covered = MaskBounds(patch).translated(work.topLeft());
    // Centre (110 − 10) / 0.5 = 200, (70 − 20) / 0.5 = 100; radius 20 picture pixels.
    EXPECT_NEAR(covered.center().x(), 200, 2);
    EXPECT_NEAR(covered.center().y(), 100, 2);
    EXPECT_NEAR(covered.width(), 40, 3);
    EXPECT_NEAR(covered.height(), 40, 3);
    EXPECT_EQ(AlphaAt(patch, 200 - work.x(), 100 - work.y()), 255);
}

TEST(ManualBrush, BlendFollowsThePremultipliedFormula)
{
    // Every mask alpha and opacity step against the formula, over base and
    // effect pixels with and without alpha.
    const Argb bases[] = {0xFF204080u, 0x80102030u, 0x00000000u, 0xFFFFFFFFu};
    const Argb effects[] = {0xFFFF0000u, 0x40400000u, 0xFF000000u, 0x00000000u};
    QImage maskRow(256, 1, QImage::Format_ARGB32_Premultiplied);
    for (int a = 0; a < 256; ++a)
        maskRow.setPixel(a, 0, qRgba(a, a, a, a));
    const Image mask = Image::FromQImage(maskRow);
    for (const Argb b : bases)
        for (const Argb e : effects)
            for (const double o : {0.0, 0.25, 0.5, 1.0}) {
                Surface baseSurface(256, 3), effectSurface(256, 1);
                baseSurface.clear(b);
                effectSurface.clear(e);
                const Image out =
                    BlendThroughMask(baseSurface.snapshot(), effectSurface.snapshot(), mask, QPoint(0, 1), o);
                for (int x = 0; x < 256; ++x) {
                    const double f = o * x / 255.0;
                    for (int shift : {0, 8, 16, 24}) {
                        const double expected = ((e >> shift) & 0xFF) * f +
                                                ((b >> shift) & 0xFF) * (1 - (e >> 24) / 255.0 * f);
                        const int got = int((PixelAt(out, x, 1) >> shift) & 0xFF);
                        ASSERT_NEAR(got, expected, 0.51) << std::hex << "base " << b << " effect " << e
                                                         << std::dec << " o " << o << " m " << x;
                    }
                    // Rows outside the patch keep the base.
                    ASSERT_EQ(PixelAt(out, x, 0), b);
                    ASSERT_EQ(PixelAt(out, x, 2), b);
                }
            }
}

TEST_F(BrushStrokeTest, ChangesOnlyTheStrokeAndComputesOnlyItsRectangle)
{
    SetEffectProcForTesting(kTestEffect, InvertEffect);
    const Image picture = MakeScene(800, 600);
    // One dab of 40 view pixels at zoom 0.5: a disc of 80 picture pixels.
    const BrushStroke stroke = Dab(picture, {150, 100}, 40, 0.5, {0, 0});
    const BrushResult r = ApplyBrushStroke(stroke);
    ASSERT_EQ(r.status, BrushResult::Status::Applied);
    ASSERT_EQ(r.image.size(), picture.size());
    EXPECT_EQ(QSize(gLastSourceWidth, gLastSourceHeight), r.workRect.size());
    EXPECT_LT(r.workRect.width(), 120);
    EXPECT_TRUE(gSawOverride);

    // Inside the disc the effect replaced the picture; outside the work
    // rectangle nothing changed; the change stays within the brush radius.
    const QPoint centre(300, 200);
    const Argb in = PixelAt(picture, centre.x(), centre.y());
    EXPECT_EQ(PixelAt(r.image, centre.x(), centre.y()), (in & 0xFF000000u) | (~in & 0x00FFFFFFu));
    for (int y = 0; y < 600; y += 3)
        for (int x = 0; x < 800; x += 3) {
            const double d = std::hypot(x - centre.x(), y - centre.y());
            if (d > 44)
                ASSERT_EQ(PixelAt(r.image, x, y), PixelAt(picture, x, y)) << x << "," << y;
        }
}

TEST_F(BrushStrokeTest, HalfOpacityBlendsHalfAndAgainFromTheNewResult)
{
    SetEffectProcForTesting(kTestEffect, [](const EffectInput& input, Surface& dest) {
        dest.clear(0xFFFFFFFFu);  // white
    });
    const Image black = MakeSolid(200, 200, 0xFF000000u);
    BrushStroke stroke = Dab(black, {100, 100}, 30, 1.0, {0, 0}, 0.5);
    const BrushResult first = ApplyBrushStroke(stroke);
    ASSERT_EQ(first.status, BrushResult::Status::Applied);
    EXPECT_NEAR(qRed(PixelAt(first.image, 100, 100)), 128, 1);
    stroke.base = first.image;
    const BrushResult second = ApplyBrushStroke(stroke);
    EXPECT_NEAR(qRed(PixelAt(second.image, 100, 100)), 191, 1);
}

TEST_F(BrushStrokeTest, MissesCancellationsAndFailuresLeaveNoPicture)
{
    const Image picture = MakeRamp(300, 200);
    struct Case {
        const char* what;
        EffectProc effect;
        QPointF at;
        double size;
        BrushResult::Status expected;
    };
    const Case cases[] = {
        {"wholly outside the picture", InvertEffect, {380, 280}, 20, BrushResult::Status::Discarded},
        {"size 0 leaves no mask", InvertEffect, {50, 50}, 0, BrushResult::Status::Discarded},
        {"cancelled while the effect runs", CancelledEffect, {50, 50}, 20, BrushResult::Status::Cancelled},
        {"the effect throws", FailingEffect, {50, 50}, 20, BrushResult::Status::Failed},
    };
    for (const Case& c : cases) {
        SetEffectProcForTesting(kTestEffect, c.effect);
        SetCancel(false);
        const BrushResult r = ApplyBrushStroke(Dab(picture, c.at, c.size, 1.0, {0, 0}));
        EXPECT_EQ(r.status, c.expected) << c.what;
        EXPECT_TRUE(r.image.isNull()) << c.what;
    }
}

// The brushstrokes frame: its size and border, the strokes over the
// transition, refusals and pictures in progress (its runs through the effect
// runner are in brushstrokes_frame_runner_test.cpp).

#include <gtest/gtest.h>

#include <stdexcept>

#include "document/image_files.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/brushstrokes_frame.h"
#include "engine/random.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::PixelAt;

namespace {

constexpr Argb Border = 0xFF2040C0u;  // its top bit set: it travels as a negative parameter

} // namespace

TEST(BrushstrokesFrame, SizeBorderAndStrokes)
{
    struct Case {
        int w, h, border;
    };
    for (const Case c : {Case{120, 90, 60}, Case{70, 110, 0}, Case{1, 1, 5}}) {
        RandSeed(3);
        const Image picture = test::MakeScene(c.w, c.h), source = test::MakeRamp(c.w, c.h);
        const BrushstrokesFramed f =
            PaintBrushstrokesFrame(picture, source, TemplateMatchingBrushes(), Border, c.border, 40);
        const QSize size(c.w + 2 * c.border, c.h + 2 * c.border);
        ASSERT_EQ(f.display.size(), size) << c.w << "×" << c.h << " border " << c.border;
        ASSERT_EQ(f.source.size(), size);
        // The source gets the plain border: the border colour everywhere
        // except the picture's rectangle shrunk by one pixel, which holds the source.
        auto inner = [&](int x, int y) {
            return x > c.border && x < c.border + c.w - 1 && y > c.border && y < c.border + c.h - 1;
        };
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const Argb expected = inner(x, y) ? PixelAt(source, x - c.border, y - c.border) : Border;
                ASSERT_EQ(PixelAt(f.source, x, y), expected) << x << "," << y;
            }
    }
}

TEST(BrushstrokesFrame, BorderColourHoldsAwayFromThePictureAndStrokesCoverTheEdge)
{
    RandSeed(11);
    const int W = 160, H = 120, B = 80;
    const Image picture = test::MakeScene(W, H);
    const BrushstrokesFramed f = PaintBrushstrokesFrame(picture, picture, TemplateMatchingBrushes(), Border, B, 40);
    // The 48-pixel strips reach 24 + 6 pixels outside the picture at the top
    // and left, 48 − 24 + 10 at the bottom and right: beyond, only border colour.
    const int nearSide = 30, farSide = 34;
    const QSize size(W + 2 * B, H + 2 * B);
    EXPECT_EQ(test::PixelsOtherThan(f.display, QRect(0, 0, size.width(), B - nearSide), Border), 0);
    EXPECT_EQ(test::PixelsOtherThan(f.display, QRect(0, 0, B - nearSide, size.height()), Border), 0);
    EXPECT_EQ(test::PixelsOtherThan(f.display, QRect(0, B + H + farSide, size.width(), B - farSide), Border), 0);
    EXPECT_EQ(test::PixelsOtherThan(f.display, QRect(B + W + farSide, 0, B - farSide, size.height()), Border), 0);
    // Deep inside, the picture is untouched.
    EXPECT_TRUE(test::SamePixels(f.display.subset(QRect(B + 40, B + 40, W - 80, H - 80)),
                                 picture.subset(QRect(40, 40, W - 80, H - 80))));
    // Across the top edge, the strokes mix picture and border: the band just
    // outside the picture is no longer plain border, the band just inside no
    // longer plain picture.
    EXPECT_GT(test::PixelsOtherThan(f.display, QRect(B, B - 20, W, 15), Border), W * 15 / 10);
    EXPECT_FALSE(test::SamePixels(f.display.subset(QRect(B, B + 2, W, 10)), picture.subset(QRect(0, 2, W, 10))));
}

TEST(BrushstrokesFrame, RefusesBeforeAllocating)
{
    EXPECT_TRUE(CheckBrushstrokesFrame({100, 100}, 150).isEmpty());
    EXPECT_TRUE(CheckBrushstrokesFrame({100, 100}, -1).contains(QLatin1String("negative")));
    EXPECT_TRUE(CheckBrushstrokesFrame({}, 10).contains(QLatin1String("no picture")));
    EXPECT_TRUE(CheckBrushstrokesFrame({12000, 9000}, 2500).contains(QLatin1String("megapixels")));
    const Image picture = test::MakeRamp(8, 8);
    EXPECT_THROW(PaintBrushstrokesFrame(picture, picture, TemplateMatchingBrushes(), Border, 100000, 40),
                 std::invalid_argument);
    EXPECT_THROW(PaintBrushstrokesFrame(picture, picture, Image(), Border, 10, 40), std::invalid_argument);
    EXPECT_THROW(PaintBrushstrokesFrame(picture, picture, test::MakeSolid(4, 4, 0xFFFFFFFFu), Border, 10, 40),
                 std::invalid_argument);
}

TEST(BrushstrokesFrame, ShowsPicturesInProgress)
{
    RandSeed(5);
    const Image picture = test::MakeScene(300, 200);
    std::vector<Image> shown;
    PaintBrushstrokesFrame(picture, picture, TemplateMatchingBrushes(), Border, 30, 40,
                           [&](const Image& img) { shown.push_back(img); });
    ASSERT_FALSE(shown.empty());
    // The first at once: the picture already in its plain border.
    EXPECT_EQ(shown.front().size(), QSize(360, 260));
    EXPECT_EQ(PixelAt(shown.front(), 0, 0), Border);
}

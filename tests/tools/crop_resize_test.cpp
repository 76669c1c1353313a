// Crop and resize: the selection geometry, the linked size fields, the checks
// of bad rectangles and sizes, and the pixels of both operations.

#include <gtest/gtest.h>

#include "document/image_files.h"
#include "support/fixtures.h"
#include "tools/crop.h"
#include "tools/resize.h"

using namespace velumbra;
using namespace velumbra::test;

TEST(Crop, SelectionMapsToPicturePixels)
{
    struct Case {
        const char* what;
        QRectF selection;
        double zoom;
        QPointF pan;
        QSize picture;
        QRect expected;
    };
    // Traced for zoom 2, pan (10, 10): x = (21 − 10) / 2 = 5.5 → 5, y = (33 − 10) / 2 = 11.5 → 11,
    // width 41 / 2 = 20.5 → 20, height 9 / 2 = 4.5 → 4. In the clipped case, pan (20, 30) maps the
    // selection to (−20, −30, 60, 60), and intersecting that with the picture leaves (0, 0, 40,
    // 30).
    const Case cases[] = {
        {"zoom 1, no pan", {10, 20, 30, 40}, 1.0, {0, 0}, {100, 100}, {10, 20, 30, 40}},
        {"zoom 0.5: 100 × 100 screen pixels are 200 × 200 image pixels", {50, 50, 100, 100}, 0.5, {50, 50},
         {1000, 1000}, {0, 0, 200, 200}},
        {"zoom 2 with pan, sizes truncated", {21, 33, 41, 9}, 2.0, {10, 10}, {100, 100}, {5, 11, 20, 4}},
        {"partly left of and above the picture: clipped", {0, 0, 60, 60}, 1.0, {20, 30}, {100, 100}, {0, 0, 40, 30}},
        {"past the right and bottom edges: clipped", {80, 90, 100, 100}, 1.0, {0, 0}, {100, 100}, {80, 90, 20, 10}},
        {"wholly outside: empty", {300, 300, 50, 50}, 1.0, {0, 0}, {100, 100}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CropRectFromSelection(c.selection, c.zoom, c.pan, c.picture), c.expected) << c.what;
}

TEST(Crop, InitialSelectionConfirmedAtOnceCropsAThinBorder)
{
    // One view pixel on each side: 1 / zoom image pixels, truncated.
    struct Case {
        double zoom;
        QPointF pan;
        QRect expected;
    };
    const QSize picture(400, 300);
    // The picture is 400 × 300. At zoom 1 one view pixel is one image pixel, giving 1 on each side
    // and 398 × 298. At zoom 0.5 it is 2 on each side, giving 396 × 296. At zoom 2 it is 0.5,
    // which truncates the left and top offset to 0, while the width and height lose one pixel
    // each.
    const Case cases[] = {
        {1.0, {50, 40}, {1, 1, 398, 298}},
        {0.5, {100, 75}, {2, 2, 396, 296}},
        {2.0, {-3, 7}, {0, 0, 399, 299}},  // half a pixel each side: truncation keeps the left/top edge
    };
    for (const Case& c : cases) {
        const QRect selection = InitialCropSelection(picture, c.zoom, c.pan);
        EXPECT_EQ(CropRectFromSelection(selection, c.zoom, c.pan, picture), c.expected) << "zoom " << c.zoom;
    }
}

TEST(Crop, RectangleChecks)
{
    const QSize picture(100, 80);
    struct Case {
        QRect rect;
        const char* problemContains;  // nullptr when the rectangle is fine
    };
    // A rectangle that only overlaps the picture passes. At x = 100 it starts past column 99, the
    // last one of a 100-wide picture, so it is wholly outside.
    const Case cases[] = {
        {{0, 0, 100, 80}, nullptr},
        {{-10, -10, 50, 50}, nullptr},  // partly outside: cropped to the part on the picture
        {{10, 10, 0, 5}, "no area"},
        {{10, 10, 5, -3}, "no area"},
        {{100, 0, 10, 10}, "outside the 100 × 80 picture"},
        {{-20, 5, 20, 5}, "outside"},
    };
    for (const Case& c : cases) {
        const QString problem = CropRectProblem(c.rect, picture);
        if (c.problemContains)
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problemContains))) << problem.toStdString();
        else
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}

TEST(Crop, KeepsThePixelsOfTheRectangle)
{
    const Image picture = MakeNoise(60, 40, 3, true);
    // The rectangle clips to columns 0–24 and rows 10–39 of the 60 × 40 picture. That is why the
    // result is 25 × 30 and row y maps to picture row y + 10.
    const Image cropped = CropPicture(picture, QRect(-5, 10, 30, 100));
    ASSERT_EQ(cropped.size(), QSize(25, 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 25; ++x)
            ASSERT_EQ(PixelAt(cropped, x, y), PixelAt(picture, x, y + 10));
    // A rectangle wholly outside the picture, or an empty picture, must give an empty Image rather
    // than a zero-sized crop.
    EXPECT_TRUE(CropPicture(picture, QRect(70, 0, 5, 5)).isNull());
    EXPECT_TRUE(CropPicture(Image(), QRect(0, 0, 5, 5)).isNull());
}

TEST(Crop, EdgeGripsKeepTheSelectionAtLeastTwentyPixelsAcross)
{
    const QRectF s(100, 100, 200, 150);
    struct Case {
        SelectionHandle handle;
        QPointF to;
        QRectF expected;
    };
    // The minimum is 20. For the top edge of a selection ending at y = 250, moving it to 240 would
    // leave 10, so the move is refused and the selection stays as it was. Moving it to 230 leaves
    // exactly 20 and is allowed. For the right edge, x = 119 would leave a width of 19 and x = 120
    // leaves 20.
    const Case cases[] = {
        {SelectionHandle::Top, {0, 130}, QRectF(100, 130, 200, 120)},
        {SelectionHandle::Top, {0, 240}, s},   // would leave 10 pixels: refused
        {SelectionHandle::Top, {0, 230}, QRectF(100, 230, 200, 20)},  // exactly 20 is allowed
        {SelectionHandle::Bottom, {0, 400}, QRectF(100, 100, 200, 300)},
        {SelectionHandle::Bottom, {0, 105}, s},
        {SelectionHandle::Left, {50, 0}, QRectF(50, 100, 250, 150)},
        {SelectionHandle::Left, {290, 0}, s},
        {SelectionHandle::Right, {119, 0}, s},
        {SelectionHandle::Right, {120, 0}, QRectF(100, 100, 20, 150)},
    };
    // Each drag starts at the grip's own centre, so the drag moves the edge straight onto the
    // target coordinate.
    for (const Case& c : cases)
        EXPECT_EQ(DragSelection(s, c.handle, EdgeGripCentre(s, c.handle), c.to), c.expected)
            << int(c.handle) << " to " << c.to.x() << "," << c.to.y();
}

TEST(Crop, CornersMoveTwoEdgesAndTheInsideMovesTheFrame)
{
    const QRectF s(100, 100, 200, 150);
    // The drag moves by (+20, −50), so the bottom-right corner goes from (300, 250) to (320, 200),
    // leaving 220 × 100.
    EXPECT_EQ(DragSelection(s, SelectionHandle::BottomRight, {300, 250}, {320, 200}), QRectF(100, 100, 220, 100));
    // The top-left corner moves by (−10, +20), so the left and top edges shift and the opposite
    // corner stays at (300, 250).
    EXPECT_EQ(DragSelection(s, SelectionHandle::TopLeft, {100, 100}, {90, 120}), QRectF(90, 120, 210, 130));
    EXPECT_EQ(DragSelection(s, SelectionHandle::Move, {150, 150}, {170, 140}), QRectF(120, 90, 200, 150));
    // Dragging a corner across the opposite one stops at the minimum size.
    EXPECT_EQ(DragSelection(s, SelectionHandle::TopRight, {300, 100}, {0, 500}), s);

    // (105, 95) lies 5 pixels above the selection yet still hits the top-left corner, so grips
    // reach a little outside the frame.
    EXPECT_EQ(SelectionHandleAt(s, {105, 95}), SelectionHandle::TopLeft);
    EXPECT_EQ(SelectionHandleAt(s, {295, 255}), SelectionHandle::BottomRight);
    EXPECT_EQ(SelectionHandleAt(s, {292, 108}), SelectionHandle::TopRight);
    EXPECT_EQ(SelectionHandleAt(s, {200, 100}), SelectionHandle::Top);
    EXPECT_EQ(SelectionHandleAt(s, {300, 175}), SelectionHandle::Right);
    EXPECT_EQ(SelectionHandleAt(s, {150, 150}), SelectionHandle::Move);
    EXPECT_EQ(SelectionHandleAt(s, {50, 50}), SelectionHandle::None);
}

TEST(Crop, BarSitsAboveTheSelectionOrInsideNearTheTop)
{
    const QSizeF bar(100, 36);
    // The bar is centred over the selection: 100 + (300 − 100) / 2 = 200. Its bottom at 158 + 36 =
    // 194 sits 6 pixels above the selection's top at 200.
    EXPECT_EQ(CropBarPosition(QRectF(100, 200, 300, 100), bar), QPointF(200, 158));
    EXPECT_EQ(CropBarPosition(QRectF(0, 30, 100, 100), bar), QPointF(0, 12));   // no room above: 12
    EXPECT_EQ(CropBarPosition(QRectF(0, 4, 100, 100), bar), QPointF(0, 8));     // top above 6: twice the top
}

TEST(Resize, LinkedFieldsKeepTheProportions)
{
    const ResizeProportions p(QSize(2000, 1500));
    struct Case {
        const char* what;
        ResizeFields fields;
        ResizeFields expected;
    };
    // The ratio here is 2000 / 1500 = 4 / 3. For example, width 1000 gives height 1000 × 3 / 4 =
    // 750, which is 50 %. Fitting inside 1000 × 600, the height is what limits the size: 600 × 4 /
    // 3 = 800 wide.
    const Case cases[] = {
        {"width 1000", p.fromWidth(1000), {1000, 750, 50, 50}},
        {"height 300", p.fromHeight(300), {400, 300, 20, 20}},
        {"width 50 %", p.fromWidthPercent(50), {1000, 750, 50, 50}},
        {"height 200 %", p.fromHeightPercent(200), {4000, 3000, 200, 200}},
        {"fit inside 1000 × 1000", p.fitInside({1000, 1000}), {1000, 750, 50, 50}},
        {"fit inside 1000 × 600", p.fitInside({1000, 600}), {800, 600, 40, 40}},
    };
    for (const Case& c : cases) {
        // EXPECT_DOUBLE_EQ allows a difference of up to four units in the last place, so fields
        // found by dividing by the ratio still match.
        EXPECT_DOUBLE_EQ(c.fields.width, c.expected.width) << c.what;
        EXPECT_DOUBLE_EQ(c.fields.height, c.expected.height) << c.what;
        EXPECT_DOUBLE_EQ(c.fields.widthPercent, c.expected.widthPercent) << c.what;
        EXPECT_DOUBLE_EQ(c.fields.heightPercent, c.expected.heightPercent) << c.what;
    }
    // Sides are truncated, not rounded: 333 / (4 / 3) = 249.75.
    EXPECT_EQ(ResizeProportions(QSize(400, 300)).fromWidth(333).size(), QSize(333, 249));
    // …but rounding error of the proportions does not lose a pixel:
    // 600 / (600 / 408) is 407.99999999999994 in doubles.
    EXPECT_EQ(ResizeProportions(QSize(600, 408)).fromWidth(600).size(), QSize(600, 408));
    // 100 % of the width must also give back the exact original size of 600 × 408.
    EXPECT_EQ(ResizeProportions(QSize(600, 408)).fromWidthPercent(100).size(), QSize(600, 408));
    // A picture less than a pixel high counts as square.
    EXPECT_DOUBLE_EQ(ResizeProportions(QSize(10, 0)).aspectRatio(), 1.0);
}

TEST(Resize, SizeChecksComeBeforeAnyPixels)
{
    struct Case {
        QSize size;
        const char* problemContains;
    };
    // 20000 × 5000 is 100 megapixels and passes. 20000 × 20000 passes the side limit but is 400
    // megapixels, so it must be refused for its pixel count.
    const Case cases[] = {
        {{1, 1}, nullptr},
        {{20000, 5000}, nullptr},
        {{0, 10}, "at least 1 pixel"},
        {{10, -4}, "at least 1 pixel"},
        {{20001, 10}, "at most 20000 pixels a side"},
        {{20000, 20000}, "megapixels"},  // 400 megapixels: past what the program opens
    };
    for (const Case& c : cases) {
        const QString problem = ResizeProblem(c.size);
        if (c.problemContains)
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problemContains))) << problem.toStdString();
        else
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    // This confirms that the 20000 × 20000 case really exceeds kMaxPicturePixels, so that case
    // exercises the pixel limit.
    EXPECT_GT(qint64(20000) * 20000, kMaxPicturePixels);
    // ScalePicture must refuse too large and empty sizes with an empty Image before it makes any
    // pixels.
    EXPECT_TRUE(ScalePicture(MakeRamp(10, 10), QSize(20000, 20000)).isNull());
    EXPECT_TRUE(ScalePicture(MakeRamp(10, 10), QSize(0, 5)).isNull());
}

TEST(Resize, ScalesWithTheMitchellFilter)
{
    // A flat colour stays exactly flat, translucency included.
    const Image flat = MakeSolid(37, 23, 0x80336699);
    // Upscaling to an odd, unrelated size must still reproduce the source pixel exactly, with no
    // difference of even 1 in any channel.
    const Image up = ScalePicture(flat, QSize(101, 7));
    ASSERT_EQ(up.size(), QSize(101, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 101; ++x)
            ASSERT_EQ(PixelAt(up, x, y), PixelAt(flat, 0, 0)) << x << "," << y;

    // Halving a one-pixel checkerboard filters it to grey instead of picking
    // every other pixel (which would give pure black or white).
    QImage checker(64, 64, QImage::Format_ARGB32_Premultiplied);
    // Pixels whose x + y is odd are white and the rest black, so neighbours always differ.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const Image half = ScalePicture(Image::FromQImage(checker), QSize(32, 32));
    // Four pixels are skipped on each side, so only the interior, away from the picture's edges,
    // is checked.
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x) {
            // The checkerboard is opaque grey, so the red channel alone gives the grey level. It
            // must fall well between black and white, between 96 and 160.
            const int grey = qRed(PixelAt(half, x, y));
            ASSERT_GT(grey, 96) << x << "," << y;
            ASSERT_LT(grey, 160) << x << "," << y;
        }
}

// Framing a picture: the frame's opening, the layout of the framed picture,
// and the nine-slice composition that keeps the corners' shape.

#include <gtest/gtest.h>

#include "document/image_files.h"
#include "support/fixtures.h"
#include "tools/frame.h"

using namespace velumbra;
using velumbra::test::PixelAt;

namespace {

//! A w × h frame: a border `border` pixels wide of noise with the given alpha
//! (so every corner pixel differs), and a transparent opening.
Image MakeFrame(int w, int h, int border, int alpha = 255)
{
    const Image noise = test::MakeNoise(w, h, 7, false);
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inBorder = x < border || y < border || x >= w - border || y >= h - border;
            const Argb p = noise.constRow(y)[x];
            s.row(y)[x] = inBorder ? Premultiply((p & 0x00FFFFFFu) | (Argb(alpha) << 24)) : 0;
        }
    return std::move(s).intoImage();
}

//! The w × h block at (x, y).
Image Block(const Image& img, int x, int y, int w, int h) { return img.subset(QRect(x, y, w, h)); }

} // namespace

TEST(FrameOpening, FoundFromTheCentreOutwards)
{
    struct Case {
        const char* name;
        Image frame;
        FrameOpening expected;
    };
    const Case cases[] = {
        {"opaque border of 10", MakeFrame(100, 80, 10), {10, 10, 90, 70}},
        {"alpha 251 still closes the opening", MakeFrame(100, 80, 10, 251), {10, 10, 90, 70}},
        {"alpha 250 does not", MakeFrame(100, 80, 10, 250), {0, 0, 100, 80}},
        {"fully transparent", test::MakeSolid(60, 40, 0x00000000u), {0, 0, 60, 40}},
        {"one transparent pixel", test::MakeSolid(1, 1, 0x00000000u), {0, 0, 1, 1}},
        {"one opaque pixel: empty", test::MakeSolid(1, 1, 0xFF336699u), {1, 1, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindFrameOpening(c.frame), c.expected) << c.name;
    EXPECT_EQ(FindFrameOpening(Image()), FrameOpening{});
}

TEST(FrameOpening, PreviewApertureUsesTheLooserThreshold)
{
    // The preview takes the first pixel above alpha 200 as the edge itself.
    EXPECT_EQ(FrameApertureFractions(MakeFrame(100, 80, 10, 210)), QRectF(QPointF(0.09, 0.1125), QPointF(0.9, 0.875)));
    EXPECT_EQ(FrameApertureFractions(MakeFrame(100, 80, 10, 200)), QRectF(0, 0, 1, 1));
    EXPECT_EQ(FrameApertureFractions(Image()), QRectF(0, 0, 1, 1));
}

TEST(FramePlan, SizesAndPlacesThePicture)
{
    struct Case {
        const char* name;
        QSize picture;
        int margin;
        QSize size;
        QPoint at;
        QRect marginRect;
    };
    // A 200 × 160 frame with borders of 40: the frame adds 80 each way.
    const Case cases[] = {
        {"margin 150", {1000, 800}, 150, {1380, 1180}, {190, 190}, {39, 39, 1302, 1102}},
        {"margin 0 puts the opening at the picture's edges", {100, 50}, 0, {180, 130}, {40, 40}, {39, 39, 102, 52}},
    };
    const Image frame = MakeFrame(200, 160, 40);
    for (const Case& c : cases) {
        FrameLayout layout;
        ASSERT_EQ(PlanFrame(c.picture, frame, c.margin, layout), QString()) << c.name;
        EXPECT_EQ(layout.size, c.size) << c.name;
        EXPECT_EQ(layout.pictureAt, c.at) << c.name;
        EXPECT_EQ(layout.marginRect, c.marginRect) << c.name;
    }
    // A frame with no nearly opaque pixel on its middle lines is all opening.
    FrameLayout layout;
    ASSERT_EQ(PlanFrame({100, 50}, test::MakeSolid(30, 30, 0x80FF0000u), 10, layout), QString());
    EXPECT_EQ(layout.size, QSize(120, 70));
    EXPECT_EQ(layout.pictureAt, QPoint(10, 10));
}

TEST(FramePlan, RefusesWhatCannotBeFramed)
{
    const Image frame = MakeFrame(200, 160, 40);
    FrameLayout layout;
    struct Case {
        const char* name;
        QSize picture;
        Image frame;
        int margin;
        const char* wordInMessage;
    };
    const Case cases[] = {
        {"no picture", {}, frame, 10, "no picture"},
        {"no frame", {100, 100}, Image(), 10, "empty"},
        {"negative margin", {100, 100}, frame, -1, "negative"},
        {"opaque middle", {100, 100}, test::MakeSolid(50, 50, 0xFF000000u), 10, "opening"},
        // 10000 + 5000 + 80 squared is over the limit: refused before allocating.
        {"larger than the program opens", {10000, 10000}, frame, MaxFrameMargin, "megapixels"},
    };
    for (const Case& c : cases) {
        const QString message = PlanFrame(c.picture, c.frame, c.margin, layout);
        EXPECT_TRUE(message.contains(QLatin1String(c.wordInMessage))) << c.name << ": " << message.toStdString();
    }
    // Just under the limit is accepted.
    const qint64 side = qint64(std::sqrt(double(kMaxPicturePixels))) - 80 - 2;
    EXPECT_EQ(PlanFrame(QSize(int(side), int(side)), frame, 0, layout), QString());
}

TEST(FrameCompose, CornersKeepTheirPixelsAtEveryPictureSize)
{
    const Image frame = MakeFrame(90, 70, 20);
    const Argb colour = 0xFF20A040u;
    Image framed[2];
    const QSize pictures[2] = {{30, 20}, {260, 170}};
    for (int i = 0; i < 2; ++i) {
        FrameLayout layout;
        ASSERT_EQ(PlanFrame(pictures[i], frame, 12, layout), QString());
        framed[i] = ComposeFramed(test::MakeRamp(pictures[i].width(), pictures[i].height()), frame, layout, colour);
        ASSERT_FALSE(framed[i].isNull());
        ASSERT_EQ(framed[i].size(), pictures[i] + QSize(24 + 40, 24 + 40));
    }
    // All four corners, each 20 × 20, equal the frame's own corners.
    for (const Image& f : framed) {
        const int w = f.width(), h = f.height();
        EXPECT_TRUE(test::SamePixels(Block(f, 0, 0, 20, 20), Block(frame, 0, 0, 20, 20)));
        EXPECT_TRUE(test::SamePixels(Block(f, w - 20, 0, 20, 20), Block(frame, 70, 0, 20, 20)));
        EXPECT_TRUE(test::SamePixels(Block(f, 0, h - 20, 20, 20), Block(frame, 0, 50, 20, 20)));
        EXPECT_TRUE(test::SamePixels(Block(f, w - 20, h - 20, 20, 20), Block(frame, 70, 50, 20, 20)));
    }
    // The top edge is stretched along the side only: its first column keeps
    // the frame's column next to the corner.
    EXPECT_TRUE(test::SamePixels(Block(framed[1], 20, 0, 1, 20), Block(frame, 20, 0, 1, 20)));
}

TEST(FrameCompose, PictureAndMarginInsideTheOpening)
{
    const Image frame = MakeFrame(60, 60, 10);
    const Image picture = test::MakeNoise(40, 30, 3, true);  // with transparent and translucent pixels
    const Argb colour = 0xFFFF8000u;
    FrameLayout layout;
    ASSERT_EQ(PlanFrame(picture.size(), frame, 5, layout), QString());
    const Image framed = ComposeFramed(picture, frame, layout, colour);
    ASSERT_FALSE(framed.isNull());
    // The margin shows the colour, the picture lies over it unscaled.
    EXPECT_EQ(PixelAt(framed, 12, 12), colour);
    EXPECT_EQ(PixelAt(framed, 10 + 5 + 40 + 2, 10 + 5 + 30 + 2), colour);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Premultiplied source-over of the picture's pixel on the margin colour.
            const Argb p = PixelAt(picture, x, y);
            const unsigned k = 255 - AlphaOf(p);
            const Argb expected = p + MakeColor(k, Div255Round(RedOf(colour) * k), Div255Round(GreenOf(colour) * k),
                                                Div255Round(BlueOf(colour) * k));
            ASSERT_EQ(PixelAt(framed, 15 + x, 15 + y), expected) << x << "," << y;
        }
}

TEST(FrameCompose, DegenerateFramesDoNotBreak)
{
    const Image picture = test::MakeRamp(20, 10);
    struct Case {
        const char* name;
        Image frame;
        QSize size;
    };
    const Case cases[] = {
        {"fully transparent", test::MakeSolid(50, 50, 0x00000000u), {28, 18}},
        {"one transparent pixel", test::MakeSolid(1, 1, 0x00000000u), {28, 18}},
        {"translucent everywhere", test::MakeSolid(3, 3, 0x40FFFFFFu), {28, 18}},
    };
    for (const Case& c : cases) {
        const FramedPictures framed = FramePictures(picture, picture, c.frame, 4, 0xFFFFFFFFu);
        ASSERT_EQ(framed.error, QString()) << c.name;
        EXPECT_EQ(framed.result.size(), c.size) << c.name;
        EXPECT_EQ(framed.source.size(), c.size) << c.name;
    }
    // A one-pixel opaque frame has no opening: refused with a message.
    const FramedPictures refused = FramePictures(picture, picture, test::MakeSolid(1, 1, 0xFF000000u), 4, 0);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_TRUE(refused.result.isNull());
    EXPECT_TRUE(refused.source.isNull());
}

TEST(FramePictures, FramesTheResultAndItsSourceAlike)
{
    const Image frame = MakeFrame(64, 64, 16);
    const Image result = test::MakeScene(50, 40), source = test::MakeRamp(50, 40);
    const FramedPictures framed = FramePictures(result, source, frame, 8, 0xFF0000FFu);
    ASSERT_EQ(framed.error, QString());
    ASSERT_EQ(framed.result.size(), QSize(50 + 16 + 32, 40 + 16 + 32));
    ASSERT_EQ(framed.source.size(), framed.result.size());
    EXPECT_TRUE(test::SamePixels(Block(framed.result, 24, 24, 50, 40), result));
    EXPECT_TRUE(test::SamePixels(Block(framed.source, 24, 24, 50, 40), source));
    EXPECT_TRUE(test::SamePixels(Block(framed.result, 0, 0, 16, 16), Block(framed.source, 0, 0, 16, 16)));
    // Without a source only the result is framed.
    const FramedPictures alone = FramePictures(result, Image(), frame, 8, 0xFF0000FFu);
    EXPECT_FALSE(alone.result.isNull());
    EXPECT_TRUE(alone.source.isNull());
}

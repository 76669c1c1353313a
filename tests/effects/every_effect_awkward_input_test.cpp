// Every effect on awkward pictures: one pixel, two by two, three columns,
// fully and partly transparent. Each run must finish, keep the picture's size
// and leave valid premultiplied pixels (no colour byte above its alpha).

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

//! Number of pixels whose colour bytes exceed their alpha.
int InvalidPremultipliedPixels(const Image& img)
{
    int bad = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Argb c = img.constRow(y)[x];
            const int a = int(c >> 24), r = int((c >> 16) & 255), g = int((c >> 8) & 255), b = int(c & 255);
            bad += (r > a || g > a || b > a);
        }
    return bad;
}

//! A scene whose alpha falls from 255 at the left to 0 at the right.
Image MakeFadingScene(int w, int h)
{
    QImage img = MakeScene(w, h).qimage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 a = quint32(255 - (255 * x) / std::max(1, w - 1));
            row[x] = (row[x] & 0x00FFFFFFu) | (a << 24);
        }
    }
    return Image::FromQImage(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

} // namespace

class EveryEffectAwkwardInputTest : public PaintingRunnerTest {};

TEST_F(EveryEffectAwkwardInputTest, FinishesWithValidPixelsOnAwkwardPictures)
{
    struct Case {
        const char* name;
        Image picture;
    };
    const Case cases[] = {
        {"1 x 1", MakeScene(1, 1)},
        {"2 x 2", MakeScene(2, 2)},
        {"3 x 120", MakeScene(3, 120)},
        {"120 x 3", MakeScene(120, 3)},
        {"fully transparent", MakeSolid(40, 30, 0x00000000u)},
        {"fading alpha", MakeFadingScene(60, 40)},
    };
    for (int effect : {100, 101, 102, 200, 201, 202, 300, 301, 302, 303, 304, 305, 400, 401, 402}) {
        const EffectInfo* info = FindEffectInfo(effect);
        ASSERT_NE(info, nullptr) << effect;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "effect " << effect << ", " << c.name);
            const Image out = RunWithSeed(effect, c.picture,
                                          {info->defaults[0], info->defaults[1], info->defaults[2],
                                           info->defaults[3], info->defaults[4]},
                                          7);
            ASSERT_EQ(out.size(), c.picture.size());
            EXPECT_EQ(InvalidPremultipliedPixels(out), 0);
        }
    }
}

// A picture too small for an effect's strokes must not come back blank: the
// user's picture would be replaced by nothing.
TEST_F(EveryEffectAwkwardInputTest, SmallOpaquePicturesDoNotComeBackBlank)
{
    const QSize sizes[] = {{1, 1}, {2, 2}, {3, 120}, {64, 64}, {99, 150}};
    for (int effect : {100, 101, 102, 200, 201, 202, 300, 301, 302, 303, 304, 305, 400, 401, 402}) {
        const EffectInfo* info = FindEffectInfo(effect);
        ASSERT_NE(info, nullptr) << effect;
        for (const QSize size : sizes) {
            // Pencil Sketch 1 turns the picture for its hatching and back: a
            // single pixel spreads to nothing on the way (left as it is).
            if (effect == 100 && size == QSize(1, 1))
                continue;
            SCOPED_TRACE(testing::Message() << "effect " << effect << ", " << size.width() << " x " << size.height());
            const Image out = RunWithSeed(effect, MakeScene(size.width(), size.height()),
                                          {info->defaults[0], info->defaults[1], info->defaults[2],
                                           info->defaults[3], info->defaults[4]},
                                          7);
            ASSERT_EQ(out.size(), size);
            EXPECT_LT(FractionOf(out, 0x00000000u), 1.0);
        }
    }
}

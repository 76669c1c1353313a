// The painting effects at the edges of their ranges: tiny pictures, sliders at
// 0 and 100, transparent pictures. Nothing may crash or read outside the
// picture, and the result keeps the picture's size.

#include <gtest/gtest.h>

#include <optional>

#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

class PaintingExtremesTest : public PaintingRunnerTest {};

namespace {

//! The first pixel whose colour exceeds its alpha (not premultiplied), or none.
std::optional<QPoint> InvalidPixel(const Image& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Argb c = img.constRow(y)[x];
            if (RedOf(c) > AlphaOf(c) || GreenOf(c) > AlphaOf(c) || BlueOf(c) > AlphaOf(c))
                return QPoint(x, y);
        }
    return std::nullopt;
}

} // namespace

TEST_F(PaintingExtremesTest, TinyPicturesAndSliderExtremes)
{
    UseCustomBrushes(MakeBlobSheet(3));
    const QSize sizes[] = {{1, 1}, {2, 3}, {10, 10}, {11, 40}, {101, 100}};
    const std::array<int, 5> params[] = {
        {0, 0, 0, 0, 0}, {100, 100, 100, 100, 100}, {100, 0, 5, 100, 0}, {0, 100, 100, 0, 100}, {50, 50, 1, 19, 1},
    };
    for (int effect : {300, 301, 302})
        for (const QSize size : sizes)
            for (const auto& p : params) {
                // Keep the heaviest combinations (100 iterations) to the tiniest pictures.
                if (size.width() > 3 && (p[0] == 100 || p[2] == 100))
                    continue;
                SCOPED_TRACE(testing::Message() << effect << " on " << size.width() << "x" << size.height() << " with "
                                                << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << "," << p[4]);
                // An opaque picture gets an opaque painting on white paper.
                const Image out = Run(effect, MakeScene(size.width(), size.height()), p, 1);
                ASSERT_EQ(out.size(), size);
                const auto invalid = InvalidPixel(out);
                EXPECT_FALSE(invalid) << "not premultiplied at " << invalid->x() << "," << invalid->y();
                EXPECT_EQ(FractionOf(out, 0x00000000u), 0.0) << "blank pixels";
                // A transparent one stays transparent.
                const Image clear = Run(effect, MakeSolid(size.width(), size.height(), 0x00000000u), p, 1);
                ASSERT_EQ(clear.size(), size);
                EXPECT_EQ(FractionOf(clear, 0x00000000u), 1.0);
            }
}

TEST_F(PaintingExtremesTest, FullyTransparentPictureStaysTransparent)
{
    UseCustomBrushes(MakeBlobSheet(3));
    const Image clear = MakeSolid(120, 110, 0x00000000u);
    for (int effect : {300, 301, 302}) {
        const Image out = Run(effect, clear, {10, 40, 10, 30, 100}, 2);
        EXPECT_EQ(FractionOf(out, 0x00000000u), 1.0) << effect;
    }
}

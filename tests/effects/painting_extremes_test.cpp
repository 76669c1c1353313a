// The painting effects at the edges of their ranges: tiny pictures, sliders at
// 0 and 100, transparent pictures. Nothing may crash or read outside the
// picture, and the result keeps the picture's size.

#include <gtest/gtest.h>

#include "painting_fixtures.h"

using namespace velumbra;
using namespace velumbra::test;

class PaintingExtremesTest : public PaintingRunnerTest {};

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
                const Image src = MakeScene(size.width(), size.height());
                const Image out = Run(effect, src, p, 1);
                ASSERT_EQ(out.size(), size) << effect;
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

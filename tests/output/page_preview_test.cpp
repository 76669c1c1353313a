// The print panel's page preview: the white sheet centred in the area, the
// picture where the layout puts it and nowhere else, the sheet alone when the
// margins leave nothing, and the cheap copy it draws big pictures from.

#include <gtest/gtest.h>

#include "output/page_preview.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeSolid;

namespace {

constexpr QRgb kRed = 0xFFFF0000u;

QRgb At(const QImage& img, double x, double y) { return img.pixel(int(x), int(y)); }

bool IsRed(QRgb c) { return qRed(c) > 240 && qGreen(c) < 15 && qBlue(c) < 15 && qAlpha(c) == 255; }
bool IsWhite(QRgb c) { return c == 0xFFFFFFFFu; }

//! The bounding box of the red pixels.
QRect RedBox(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (IsRed(img.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(PagePreview, ShowsThePageAndThePictureWhereTheyPrint)
{
    const QSize area(309, 323);
    const Image picture = MakeSolid(400, 200, kRed);
    struct Case {
        const char* name;
        PrintSettings settings;
    };
    const Case cases[] = {
        {"best fit", {PrintScaling::BestFit, 10, 300, false}},
        {"best fit, landscape", {PrintScaling::BestFit, 10, 300, true}},
        {"stretch to fill", {PrintScaling::StretchToFill, 30, 300, false}},
        {"original size", {PrintScaling::OriginalSize, 10, 150, false}},
        {"original size, cut off at the margins", {PrintScaling::OriginalSize, 20, 30, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = RenderPagePreview(area, A4Paper(), picture, picture.size(), c.settings);
        ASSERT_EQ(img.size(), area);
        const PagePreviewGeometry g = PagePreviewGeometryFor(area, A4Paper(), picture.size(), c.settings);

        // The page keeps A4's proportions in the chosen orientation, centred,
        // with at least 20 pixels around it.
        const double aspect = c.settings.landscape ? 297.0 / 210.0 : 210.0 / 297.0;
        EXPECT_NEAR(g.page.width() / g.page.height(), aspect, 1e-9);
        EXPECT_NEAR(g.page.center().x(), area.width() / 2.0, 1e-9);
        EXPECT_NEAR(g.page.center().y(), area.height() / 2.0, 1e-9);
        EXPECT_GE(g.page.left(), 20 - 1e-9);
        EXPECT_GE(g.page.top(), 20 - 1e-9);
        EXPECT_NEAR(std::min(g.page.left(), g.page.top()), 20.0, 1e-9);

        // Outside the page the panel shows through; the margin is white paper.
        EXPECT_EQ(qAlpha(At(img, 2, 2)), 0);
        EXPECT_TRUE(IsWhite(At(img, g.page.left() + 3, g.page.top() + 3)));

        // Red exactly where the picture meets the printable area.
        const QRectF expected = g.layout.picture.intersected(g.layout.printable);
        const QRect red = RedBox(img);
        EXPECT_LE(std::abs(red.left() - expected.left()), 1.0);
        EXPECT_LE(std::abs(red.top() - expected.top()), 1.0);
        EXPECT_LE(std::abs(red.right() + 1 - expected.right()), 1.0);
        EXPECT_LE(std::abs(red.bottom() + 1 - expected.bottom()), 1.0);
        EXPECT_TRUE(IsRed(At(img, expected.center().x(), expected.center().y())));
    }
}

TEST(PagePreview, WithoutRoomForThePictureShowsThePageAlone)
{
    const Image picture = MakeSolid(100, 100, kRed);
    for (const bool landscape : {false, true}) {
        const PrintSettings settings{PrintScaling::StretchToFill, 120, 300, landscape};
        const QImage img = RenderPagePreview({309, 323}, A4Paper(), picture, picture.size(), settings);
        const PagePreviewGeometry g = PagePreviewGeometryFor({309, 323}, A4Paper(), picture.size(), settings);
        EXPECT_TRUE(RedBox(img).isEmpty());
        EXPECT_TRUE(IsWhite(At(img, g.page.center().x(), g.page.center().y())));
        EXPECT_EQ(g.page.width() > g.page.height(), landscape);
    }
}

TEST(PagePreview, DrawsNothingWithoutPictureOrRoom)
{
    const Image picture = MakeSolid(10, 10, kRed);
    const QImage none = RenderPagePreview({309, 323}, A4Paper(), Image(), QSize(), {});
    ASSERT_FALSE(none.isNull());
    EXPECT_EQ(none.pixel(154, 161), 0u);
    EXPECT_TRUE(RenderPagePreview({0, 323}, A4Paper(), picture, picture.size(), {}).isNull());
    // An area smaller than the spare border has no page to show.
    const QImage tiny = RenderPagePreview({30, 30}, A4Paper(), picture, picture.size(), {});
    EXPECT_EQ(tiny.pixel(15, 15), 0u);
}

TEST(PagePreview, BigPicturesAreDrawnFromASmallerCopyWithTheSameLook)
{
    const QSize area(309, 323);
    const Image big = velumbra::test::MakeScene(2400, 1600);
    const Image small = PreviewSourceFor(big, area);
    EXPECT_LE(small.width(), 2 * area.width());
    EXPECT_LE(small.height(), 2 * area.height());
    EXPECT_NEAR(double(small.width()) / small.height(), 1.5, 0.01);
    const Image tiny = MakeSolid(300, 200, kRed);
    EXPECT_EQ(PreviewSourceFor(tiny, area).uniqueId(), tiny.uniqueId());  // small already: no copy

    const PrintSettings settings{PrintScaling::BestFit, 10, 300, true};
    const QImage direct = RenderPagePreview(area, A4Paper(), big, big.size(), settings);
    const QImage viaCopy = RenderPagePreview(area, A4Paper(), small, big.size(), settings);
    double difference = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb a = direct.pixel(x, y), b = viaCopy.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(difference / (3.0 * area.width() * area.height()), 2.0);  // mean difference per channel
}

// Page layout for printing: where the picture lands for each scaling mode,
// margin and orientation (a table in millimetres), the whole-pixel placement
// that lets a picture at the printer's resolution print pixel for pixel, and
// the settings that are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/print_layout.h"

using namespace velumbra;

namespace {

constexpr double kMmPerInch = 25.4;

//! A device rectangle in millimetres.
QRectF InMm(const QRectF& r, const PrintPaper& paper)
{
    const double ux = paper.dpiX / kMmPerInch;
    const double uy = paper.dpiY / kMmPerInch;
    return QRectF(r.left() / ux, r.top() / uy, r.width() / ux, r.height() / uy);
}

std::string Describe(const QRectF& r)
{
    char text[128];
    std::snprintf(text, sizeof text, "(%.2f, %.2f) %.2f x %.2f", r.left(), r.top(), r.width(), r.height());
    return text;
}

//! Within `tolerance` mm on every edge.
bool Near(const QRectF& a, const QRectF& b, double tolerance)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
           std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

} // namespace

TEST(PrintLayout, PictureLandsWhereEachSettingPutsIt)
{
    const PrintPaper a4 = A4Paper();
    const PrintPaper letter600{QSizeF(215.9, 279.4), 600, 600};
    const PrintPaper wideDots{QSizeF(210, 297), 600, 300};  // a printer with more dots across than down
    struct Case {
        const char* name;
        PrintPaper paper;
        QSize pictureSize;
        PrintSettings settings;
        QRectF page, printable, picture;  // millimetres
    };
    const Case cases[] = {
        // A square picture as wide as the printable area, centred vertically.
        {"best fit, square, portrait", a4, {1000, 1000}, {PrintScaling::BestFit, 10, 300, false},
         {0, 0, 210, 297}, {10, 10, 190, 277}, {10, 53.5, 190, 190}},
        // Landscape swaps the page; the height limits the square now.
        {"best fit, square, landscape", a4, {1000, 1000}, {PrintScaling::BestFit, 10, 300, true},
         {0, 0, 297, 210}, {10, 10, 277, 190}, {53.5, 10, 190, 190}},
        {"best fit, wide picture", a4, {3000, 1000}, {PrintScaling::BestFit, 25, 300, false},
         {0, 0, 210, 297}, {25, 25, 160, 247}, {25, 121.833, 160, 53.333}},
        {"best fit, no margin", letter600, {800, 1200}, {PrintScaling::BestFit, 0, 300, false},
         {0, 0, 215.9, 279.4}, {0, 0, 215.9, 279.4}, {14.817, 0, 186.267, 279.4}},
        // Proportions are kept on paper, not in device dots.
        {"best fit, unequal resolutions", wideDots, {1000, 1000}, {PrintScaling::BestFit, 10, 300, false},
         {0, 0, 210, 297}, {10, 10, 190, 277}, {10, 53.5, 190, 190}},
        // The square takes the printable area's proportions.
        {"stretch to fill", a4, {1000, 1000}, {PrintScaling::StretchToFill, 10, 300, false},
         {0, 0, 210, 297}, {10, 10, 190, 277}, {10, 10, 190, 277}},
        {"stretch to fill, landscape", a4, {600, 300}, {PrintScaling::StretchToFill, 15, 300, true},
         {0, 0, 297, 210}, {15, 15, 267, 180}, {15, 15, 267, 180}},
        // 1000 pixels at 300 dpi are 84.67 mm; at 150 dpi twice that.
        {"original size, 300 dpi", a4, {1000, 1000}, {PrintScaling::OriginalSize, 10, 300, false},
         {0, 0, 210, 297}, {10, 10, 190, 277}, {62.667, 106.167, 84.667, 84.667}},
        {"original size, 150 dpi", a4, {1000, 1000}, {PrintScaling::OriginalSize, 10, 150, false},
         {0, 0, 210, 297}, {10, 10, 190, 277}, {20.333, 63.833, 169.333, 169.333}},
        // Larger than the printable area: centred, overhanging (cut off when drawn).
        {"original size, overhanging", a4, {4000, 600}, {PrintScaling::OriginalSize, 10, 300, true},
         {0, 0, 297, 210}, {10, 10, 277, 190}, {-20.833, 79.6, 338.667, 50.8}},
        {"original size, unequal resolutions", wideDots, {300, 300}, {PrintScaling::OriginalSize, 10, 100, false},
         {0, 0, 210, 297}, {10, 10, 190, 277}, {66.9, 110.4, 76.2, 76.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintLayout layout = LayOutPrint(c.paper, c.pictureSize, c.settings);
        ASSERT_TRUE(layout.hasPrintableArea());
        // Whole-device-unit placement moves the picture by under one dot.
        const double dot = kMmPerInch / std::min(c.paper.dpiX, c.paper.dpiY);
        EXPECT_TRUE(Near(InMm(layout.page, c.paper), c.page, 0.01)) << Describe(InMm(layout.page, c.paper));
        EXPECT_TRUE(Near(InMm(layout.printable, c.paper), c.printable, 0.01))
            << Describe(InMm(layout.printable, c.paper));
        EXPECT_TRUE(Near(InMm(layout.picture, c.paper), c.picture, dot + 0.01))
            << Describe(InMm(layout.picture, c.paper));
    }
}

TEST(PrintLayout, MarginsThatLeaveNoRoomLeaveTheSheetAlone)
{
    struct Case {
        const char* name;
        double margin;
        bool landscape;
    };
    const Case cases[] = {
        {"more than half the width", 106, false},
        {"exactly half the width", 105, false},
        {"more than half the height in landscape", 105.5, true},
        {"huge", 1e9, false},
    };
    for (const PrintScaling scaling :
         {PrintScaling::BestFit, PrintScaling::StretchToFill, PrintScaling::OriginalSize})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + PrintScalingName(scaling).toStdString());
            const PrintLayout layout = LayOutPrint(A4Paper(), {1000, 800}, {scaling, c.margin, 300, c.landscape});
            EXPECT_FALSE(layout.hasPrintableArea());
            EXPECT_TRUE(layout.picture.isEmpty());
            EXPECT_FALSE(layout.page.isEmpty());  // the page itself is still there to show
        }
}

TEST(PrintLayout, OddInputsGiveNoPictureOrAreTamed)
{
    // Nothing to place.
    EXPECT_TRUE(LayOutPrint(A4Paper(), {0, 100}, {}).picture.isEmpty());
    EXPECT_TRUE(LayOutPrint(A4Paper(), {}, {}).picture.isEmpty());
    // A negative margin counts as none.
    const PrintLayout noMargin = LayOutPrint(A4Paper(), {100, 100}, {PrintScaling::StretchToFill, -5, 300, false});
    EXPECT_EQ(noMargin.printable, noMargin.page);
    // A nonsensical picture DPI falls back to the screen's 96.
    const PrintLayout atScreen = LayOutPrint(A4Paper(), {96, 96}, {PrintScaling::OriginalSize, 10, 0, false});
    EXPECT_NEAR(atScreen.picture.width(), 300.0, 1e-9);  // one inch at 300 dots per inch
}

TEST(PrintLayout, OriginalSizeAtTheDeviceResolutionIsPixelForPixel)
{
    // Odd sizes and margins that put the centre between dots: the picture
    // still starts on a whole dot and covers k × k dots per pixel.
    for (const int dpi : {300, 150, 100}) {
        for (const double margin : {10.0, 7.3, 0.0}) {
            for (const bool landscape : {false, true}) {
                SCOPED_TRACE(testing::Message() << dpi << " dpi, margin " << margin << ", landscape " << landscape);
                const PrintLayout layout =
                    LayOutPrint(A4Paper(), {1001, 777}, {PrintScaling::OriginalSize, margin, dpi, landscape});
                const double k = 300.0 / dpi;
                EXPECT_DOUBLE_EQ(layout.picture.width(), 1001 * k);
                EXPECT_DOUBLE_EQ(layout.picture.height(), 777 * k);
                EXPECT_EQ(layout.picture.left(), std::round(layout.picture.left()));
                EXPECT_EQ(layout.picture.top(), std::round(layout.picture.top()));
                EXPECT_LE(std::abs(layout.picture.center().x() - layout.printable.center().x()), 0.5);
                EXPECT_LE(std::abs(layout.picture.center().y() - layout.printable.center().y()), 0.5);
            }
        }
    }
}

TEST(PrintLayout, SettingsOutsideTheirRangesAreRefused)
{
    struct Case {
        PrintSettings settings;
        bool accepted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{PrintScaling::OriginalSize, 10, 10, false}, true},
        {{PrintScaling::OriginalSize, 10, 2400, false}, true},
        {{PrintScaling::OriginalSize, 10, 9, false}, false},
        {{PrintScaling::OriginalSize, 10, 2401, false}, false},
        {{PrintScaling::BestFit, 10, 0, false}, false},
        {{PrintScaling::BestFit, 0, 300, false}, true},
        {{PrintScaling::BestFit, 500, 300, false}, true},  // allowed; it simply leaves no printable area
        {{PrintScaling::BestFit, -0.5, 300, false}, false},
        {{PrintScaling::BestFit, nan, 300, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dpi " << c.settings.pictureDpi << ", margin " << c.settings.marginMm);
        EXPECT_EQ(!CheckPrintSettings(c.settings).has_value(), c.accepted);
    }
}

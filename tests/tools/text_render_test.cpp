// The text tool's drawing: where the text lands, its shadow, synthetic bold
// and italic, the fallback family and the family names the font list shows.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPainter>
#include <cmath>

#include "support/fixtures.h"
#include "tools/text_render.h"

using namespace velumbra;
using velumbra::test::MakeSolid;
using velumbra::test::PixelAt;
using velumbra::test::SamePixels;

namespace {

constexpr Argb kGrey = 0xFF808080u;

//! The rectangle of pixels that differ between two pictures of one size.
QRect ChangedArea(const Image& a, const Image& b, int* count = nullptr)
{
    QRect area;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y)) {
                area |= QRect(x, y, 1, 1);
                ++n;
            }
    if (count)
        *count = n;
    return area;
}

//! Number of pixels brighter than the grey base (the text's ink).
int InkPixels(const Image& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += BlueOf(PixelAt(img, x, y)) > 0x90;
    return n;
}

TextStyle White(const QString& text, double size)
{
    TextStyle s;
    s.text = text;
    s.size = size;
    s.color = 0xFFFFFFFFu;
    s.shadow = false;
    return s;
}

//! A family without a face of the given kind, or empty when every installed
//! family has one.
QString FamilyLacking(bool bold)
{
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isScalable(family))
            continue;
        const QStringList styles = QFontDatabase::styles(family);
        bool has = false;
        for (const QString& style : styles)
            has = has || (bold ? QFontDatabase::bold(family, style) || QFontDatabase::weight(family, style) >= 600
                               : QFontDatabase::italic(family, style));
        // Latin text only: skip symbol fonts, which draw other shapes for it.
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        if (!has && systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol) &&
            !family.contains(QLatin1String("Symbol"), Qt::CaseInsensitive) &&
            !family.contains(QLatin1String("Dingbat"), Qt::CaseInsensitive) && family != QLatin1String("D050000L"))
            return family;
    }
    return {};
}

} // namespace

TEST(TextRender, InkLiesInsideTheReportedBoxAtEverySizeAndStyle)
{
    struct Case {
        double size;
        bool bold, italic;
    };
    const Case cases[] = {{12, false, false}, {40, false, false}, {40, true, false}, {40, false, true},
                          {90, true, true}};
    const Image base = MakeSolid(700, 220, kGrey);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.bold ? " bold" : "") << (c.italic ? " italic" : ""));
        TextStyle style = White(QStringLiteral("Hello, Quay"), c.size);
        style.bold = c.bold;
        style.italic = c.italic;
        const QPointF origin(30.5, 150.25);
        const Image out = RenderText(base, style, origin);
        int changed = 0;
        const QRect ink = ChangedArea(base, out, &changed);
        ASSERT_GT(changed, 0) << "no text drawn";
        // The box the workspace outlines is the text box grown by 5 pixels.
        const QRectF box = TextBox(style, origin);
        EXPECT_TRUE(box.adjusted(-5, -5, 5, 5).contains(QRectF(ink)))
            << "ink " << ink.left() << "," << ink.top() << " " << ink.width() << "x" << ink.height() << " box "
            << box.left() << "," << box.top() << " " << box.width() << "x" << box.height() << " family "
            << ResolveFontFamily(style.family).toStdString();
        // The box is the text's: its ink spans most of it.
        EXPECT_GT(ink.width(), 0.8 * box.width());
        EXPECT_GT(ink.height(), 0.5 * box.height());
        // Metrics scale in proportion, so the box at a zoom is the box scaled.
        const QRectF zoomed = TextBox(style, origin * 2.5, 2.5);
        EXPECT_NEAR(zoomed.width(), box.width() * 2.5, 0.02 * box.width() * 2.5);
        EXPECT_NEAR(zoomed.top(), box.top() * 2.5, 0.5 + 0.02 * box.height());
        // The centred origin puts the box's centre on the point asked for.
        const QPointF centre(350, 110);
        EXPECT_LT(QLineF(TextBox(style, CentredTextOrigin(style, centre)).center(), centre).length(), 0.01);
    }
}

TEST(TextRender, ShadowIsASoftDarkCopyOffsetFivePixelsRightAndDown)
{
    // A tall bar ("l" at a large size): its right and bottom edges and the
    // shadow's, each found where the profile crosses half its height.
    const Image base = MakeSolid(260, 260, kGrey);
    TextStyle style = White(QStringLiteral("l"), 150);
    const QPointF origin(100, 170);
    const Image plain = RenderText(base, style, origin);
    style.shadow = true;
    const Image shadowed = RenderText(base, style, origin);

    auto brightness = [](const Image& img, int x, int y) { return int(GreenOf(PixelAt(img, x, y))); };
    auto darkness = [&](int x, int y) { return std::max(0, 0x80 - brightness(shadowed, x, y)); };
    int maxDark = 0, darkPixels = 0;
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 260; ++x) {
            maxDark = std::max(maxDark, darkness(x, y));
            darkPixels += darkness(x, y) > 0;
            ASSERT_GE(brightness(plain, x, y), 0x80) << "text without a shadow darkens nothing";
        }
    // 75 % black over grey (0x60) where the shadow is whole; beside the text
    // only its blurred edge shows.
    EXPECT_GE(maxDark, 0x50);
    EXPECT_LE(maxDark, 0x60);
    EXPECT_GT(darkPixels, 200);

    const QRect ink = ChangedArea(base, plain);
    const int midY = ink.center().y(), midX = ink.center().x();
    // Last crossings of half height, to sub-pixel precision.
    auto lastCrossing = [](auto value, int from, int to, double half) {
        double at = -1;
        for (int i = from; i < to; ++i) {
            const double a = value(i), b = value(i + 1);
            if (a >= half && b < half)
                at = i + (a - half) / (a - b);
        }
        return at;
    };
    const double textRight = lastCrossing([&](int x) { return brightness(plain, x, midY) - 128.0; }, 0, 258,
                                          (0xFF - 0x80) / 2.0);
    // Each shadow profile is taken where the shadow's bar lies (5 pixels on)
    // and crosses half its own height.
    auto peak = [](auto value, int from, int to) {
        double m = 0;
        for (int i = from; i <= to; ++i)
            m = std::max(m, double(value(i)));
        return m;
    };
    auto rowDark = [&](int x) { return double(darkness(x, midY + 5)); };
    auto columnDark = [&](int y) { return double(darkness(midX + 5, y)); };
    const double shadowRight = lastCrossing(rowDark, 0, 258, peak(rowDark, 0, 259) / 2.0);
    const double textBottom = lastCrossing([&](int y) { return brightness(plain, midX, y) - 128.0; }, 0, 258,
                                           (0xFF - 0x80) / 2.0);
    const double shadowBottom = lastCrossing(columnDark, 0, 258, peak(columnDark, 0, 259) / 2.0);
    EXPECT_NEAR(shadowRight - textRight, 5.0, 1.0);
    EXPECT_NEAR(shadowBottom - textBottom, 5.0, 1.0);
    // The text itself stays where it was: it is drawn over its shadow.
    EXPECT_EQ(PixelAt(shadowed, midX, midY), PixelAt(plain, midX, midY));
}

TEST(TextRender, TextColourKeepsItsAlpha)
{
    const Image base = MakeSolid(200, 120, 0xFF000000u);
    TextStyle style = White(QStringLiteral("I"), 100);
    style.color = 0x80FFFFFFu;  // half-transparent white
    const Image out = RenderText(base, style, QPointF(60, 100));
    int brightest = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            brightest = std::max(brightest, int(RedOf(PixelAt(out, x, y))));
    EXPECT_NEAR(brightest, 0x80, 2);
    EXPECT_EQ(AlphaOf(PixelAt(out, 0, 0)), 255);
}

TEST(TextRender, SyntheticBoldAndItalicForFamiliesWithoutThoseFaces)
{
    const Image base = MakeSolid(600, 200, kGrey);
    const QPointF origin(20, 140);
    for (bool bold : {true, false}) {
        const QString family = FamilyLacking(bold);
        if (family.isEmpty())
            continue;  // every installed family has the face
        SCOPED_TRACE(family.toStdString() + (bold ? " bold" : " italic"));
        TextStyle style = White(QStringLiteral("lllll"), 100);
        style.family = family;
        const Image regular = RenderText(base, style, origin);
        (bold ? style.bold : style.italic) = true;
        const Image styled = RenderText(base, style, origin);
        if (bold) {
            EXPECT_GT(InkPixels(styled), InkPixels(regular) * 1.1) << "bold is not heavier";
        } else {
            // Slanted strokes: the top of the ink moves right against its bottom.
            auto meanX = [](const Image& img, int y0, int y1) {
                double sum = 0, n = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < img.width(); ++x)
                        if (BlueOf(PixelAt(img, x, y)) > 0x90) {
                            sum += x;
                            ++n;
                        }
                return n > 0 ? sum / n : 0.0;
            };
            const QRect ink = ChangedArea(base, regular);
            const int mid = ink.center().y();
            const double slantStyled = meanX(styled, ink.top(), mid) - meanX(styled, mid, ink.bottom());
            const double slantRegular = meanX(regular, ink.top(), mid) - meanX(regular, mid, ink.bottom());
            EXPECT_GT(slantStyled - slantRegular, 5.0) << "italic is not slanted";
        }
    }
}

TEST(TextRender, BlankTextChangesNothingAndUnknownFamiliesFallBack)
{
    const Image base = MakeSolid(50, 40, kGrey);
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t")}) {
        TextStyle style = White(blank, 20);
        EXPECT_FALSE(style.hasText());
        EXPECT_TRUE(RenderText(base, style, QPointF(5, 30)).sameObject(base));
    }
    EXPECT_TRUE(RenderText(Image(), White(QStringLiteral("x"), 20), QPointF()).isNull());

    bool fellBack = true;
    // Families are found without regard to case, and without their foundry
    // ("Nimbus Sans [urw]" is "Nimbus Sans").
    for (QString installed : QFontDatabase::families()) {
        if (installed.endsWith(QLatin1Char(']')))
            installed = installed.left(installed.lastIndexOf(QLatin1String(" [")));
        EXPECT_EQ(ResolveFontFamily(installed.toUpper(), &fellBack), installed);
        EXPECT_FALSE(fellBack) << installed.toStdString();
    }
    const QString fallback = ResolveFontFamily(QStringLiteral("No Such Family 7731"), &fellBack);
    EXPECT_TRUE(fellBack);
    EXPECT_FALSE(fallback.isEmpty());
    EXPECT_EQ(ResolveFontFamily(QString(), &fellBack), fallback);
    EXPECT_FALSE(fellBack) << "no family asked for is not a fallback";

    // An unknown family still draws, in the fallback family.
    TextStyle unknown = White(QStringLiteral("Hello"), 30);
    unknown.family = QStringLiteral("No Such Family 7731");
    TextStyle known = unknown;
    known.family = fallback;
    EXPECT_TRUE(SamePixels(RenderText(base, unknown, QPointF(2, 30)), RenderText(base, known, QPointF(2, 30))));
    // Sizes not above 0 draw at the default size.
    TextStyle zero = known;
    zero.size = 0;
    known.size = kDefaultTextSize;
    EXPECT_TRUE(SamePixels(RenderText(base, zero, QPointF(2, 30)), RenderText(base, known, QPointF(2, 30))));
}

TEST(TextRender, FamilyNamesLoseTheirStyleWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"DejaVu Sans Condensed Bold", "DejaVu Sans"},
        {"  Inter Medium Italic ", "Inter"},
        {"Arial Black", "Arial"},
        {"Noto Sans ExtraBold", "Noto Sans"},
        {"Source Serif SemiBold Oblique", "Source Serif"},
        {"Segoe UI Variable Display Semibold", "Segoe UI Variable"},
        {"Nimbus Sans Narrow", "Nimbus Sans"},
        {"Bold", "Bold"},  // never stripped to nothing
        {"URW Bookman", "URW Bookman"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalizeFontFamily(QString::fromUtf8(in)).toStdString(), out) << in;

    const QStringList families = InstalledFontFamilies();
    ASSERT_FALSE(families.isEmpty());
    for (int i = 1; i < families.size(); ++i)
        EXPECT_LT(families[i - 1].compare(families[i], Qt::CaseInsensitive), 0) << "sorted without duplicates";
    for (const QString& f : families)
        EXPECT_FALSE(f.startsWith(QLatin1Char('@')));
}

#include "tools/text_render.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/raster.h"

namespace velumbra {

namespace {

//! A paint device at 72 dots per inch, where a font's point size is its size
//! in pixels: fonts are measured against it.
const QPaintDevice* PixelDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(2835);  // 72.009 dpi, which Qt rounds to 72
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

//! The font at `pixelSize` pixels on a device of the given vertical resolution.
QFont FontForDevice(const TextStyle& style, double pixelSize, int dpiY)
{
    QFont font = TextFont(style, pixelSize);
    font.setPointSizeF(std::max(0.01, pixelSize * 72.0 / std::max(1, dpiY)));
    return font;
}

QStringList FamiliesInstalled()
{
    // The font database is slow to ask; the installed fonts do not change
    // while the program runs as far as the text tool is concerned.
    static std::once_flag once;
    static QStringList families;
    std::call_once(once, [] { families = QFontDatabase::families(); });
    return families;
}

//! "Nimbus Sans [urw]" → "Nimbus Sans": the font database names a family
//! by its foundry too when several foundries make one.
QString WithoutFoundry(const QString& family)
{
    const qsizetype bracket = family.lastIndexOf(QLatin1String(" ["));
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

QString FindInstalled(const QString& family)
{
    if (family.trimmed().isEmpty())
        return {};
    const QString wanted = family.trimmed();
    for (const QString& f : FamiliesInstalled())
        if (f.compare(wanted, Qt::CaseInsensitive) == 0 || WithoutFoundry(f).compare(wanted, Qt::CaseInsensitive) == 0)
            return WithoutFoundry(f);
    return {};
}

//! Whether the family has a face of its own for bold (weight 600 and up)
//! or for italic; without one the text tool synthesises it.
bool FamilyHasFace(const QString& family, bool bold)
{
    for (const QString& style : QFontDatabase::styles(family)) {
        if (bold ? QFontDatabase::weight(family, style) >= QFont::DemiBold : QFontDatabase::italic(family, style))
            return true;
    }
    return false;
}

struct Synthesis {
    bool bold = false, italic = false;
};

Synthesis SyntheticStyle(const TextStyle& style)
{
    const QString family = ResolveFontFamily(style.family);
    return {style.bold && !FamilyHasFace(family, true), style.italic && !FamilyHasFace(family, false)};
}

//! The stroke that emboldens a family without a bold face: about 1/24 of
//! the size for small text, 1/32 from 36 pixels up.
double EmboldenWidth(double pixelSize)
{
    const double t = std::clamp((pixelSize - 9.0) / (36.0 - 9.0), 0.0, 1.0);
    return pixelSize * ((1.0 / 24.0) * (1 - t) + (1.0 / 32.0) * t);
}

//! Draws one run of text with its baseline origin at `origin`. Bold and
//! italic the family lacks are made from the regular outlines: emboldened by
//! a stroke of about 1/24 (small sizes) to 1/32 (36 pixels and up) of the
//! size, slanted by a shear of 0.25.
void DrawRun(QPainter& painter, const QFont& font, double pixelSize, const Synthesis& synth, QPointF origin,
             const QString& text, const QColor& color)
{
    if (!synth.bold && !synth.italic) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(origin, text);
        return;
    }
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    if (synth.bold) {
        QPainterPathStroker stroker;
        stroker.setWidth(EmboldenWidth(pixelSize));
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setCapStyle(Qt::RoundCap);
        path = path.united(stroker.createStroke(path));
    }
    QTransform t = QTransform::fromTranslate(origin.x(), origin.y());
    if (synth.italic)
        t.shear(-0.25, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(t.map(path));
    painter.restore();
}

} // namespace

QString ResolveFontFamily(const QString& family, bool* fellBack)
{
    if (fellBack)
        *fellBack = false;
    if (const QString found = FindInstalled(family); !found.isEmpty())
        return found;
    if (fellBack)
        *fellBack = !family.trimmed().isEmpty();
    if (const QString arial = FindInstalled(QStringLiteral("Arial")); !arial.isEmpty())
        return arial;
    // The system's default, by the name of the family it really draws with
    // (not an alias such as "Sans Serif").
    const QString real = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    return real.isEmpty() ? QFont().family() : real;
}

QFont TextFont(const TextStyle& style, double pixelSize)
{
    const QString family = ResolveFontFamily(style.family);
    QFont font(family);
    font.setPointSizeF(std::max(0.01, pixelSize));  // pixels on the 72-dpi device
    // Only faces the family has; the others are synthesised when drawn.
    font.setBold(style.bold && FamilyHasFace(family, true));
    font.setItalic(style.italic && FamilyHasFace(family, false));
    // Unhinted outlines scale in proportion: the text measured or drawn at
    // any zoom keeps its shape and width relative to the picture.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setKerning(true);
    return font;
}

QRectF TextExtent(const TextStyle& style, double pixelSize)
{
    const QFontMetricsF fm(TextFont(style, pixelSize), PixelDevice());
    const double advance = fm.horizontalAdvance(style.text);
    const QRectF ink = fm.boundingRect(style.text);
    double left = std::min(0.0, ink.left()), right = std::max(advance, ink.right());
    const Synthesis synth = SyntheticStyle(style);
    if (synth.italic)
        right += 0.25 * fm.ascent();  // the slant leans the tops right
    if (synth.bold) {
        const double half = EmboldenWidth(pixelSize) / 2;
        left -= half;
        right += half;
    }
    return QRectF(QPointF(left, -fm.ascent()), QPointF(right, fm.descent()));
}

QRectF TextBox(const TextStyle& style, QPointF origin, double scale)
{
    return TextExtent(style, style.effectiveSize() * scale).translated(origin);
}

QPointF CentredTextOrigin(const TextStyle& style, QPointF centre)
{
    return centre - TextExtent(style, style.effectiveSize()).center();
}

void PaintText(QPainter& painter, const TextStyle& style, QPointF origin, double scale, const QRect& clip)
{
    if (!style.hasText() || scale <= 0)
        return;
    const double pixelSize = style.effectiveSize() * scale;
    const int dpiY = painter.device() ? painter.device()->logicalDpiY() : 72;
    const QFont font = FontForDevice(style, pixelSize, dpiY);
    const QColor color = QColor::fromRgba(style.color);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Synthesis synth = SyntheticStyle(style);
    if (!style.shadow) {
        DrawRun(painter, font, pixelSize, synth, origin, style.text, color);
        painter.restore();
        return;
    }

    // The shadow is the text's coverage blurred and offset: render the text
    // into a layer around its ink, add the shadow there, and draw the layer.
    const double offset = kTextShadowOffset * scale, sigma = kTextShadowSigma * scale;
    const QRectF ink = TextExtent(style, pixelSize).adjusted(-2, -2, 2, 2).translated(origin);
    const int margin = int(std::ceil(offset + 3.0 * sigma)) + 2;
    // Text just outside the clip still casts a shadow into it.
    const QRect layerRect = ink.toAlignedRect()
                                .adjusted(-margin, -margin, margin, margin)
                                .intersected(clip.adjusted(-margin, -margin, margin, margin));
    if (layerRect.isEmpty()) {
        painter.restore();
        return;
    }
    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        painter.restore();
        return;
    }
    layer.fill(Qt::transparent);
    layer.setDotsPerMeterX(painter.device() ? qRound(painter.device()->logicalDpiX() / 0.0254) : 2835);
    layer.setDotsPerMeterY(painter.device() ? qRound(dpiY / 0.0254) : 2835);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::TextAntialiasing);
        DrawRun(lp, FontForDevice(style, pixelSize, layer.logicalDpiY()), pixelSize, synth,
                origin - QPointF(layerRect.topLeft()), style.text, color);
    }
    const Image shadowed = DropShadow(Image::FromQImage(layer), offset, offset, sigma, sigma,
                                      QColor::fromRgba(kTextShadowColor));
    if (!shadowed.isNull())
        painter.drawImage(layerRect.topLeft(), shadowed.qimage());
    painter.restore();
}

Image RenderText(const Image& picture, const TextStyle& style, QPointF origin)
{
    if (picture.isNull())
        return {};
    if (!style.hasText())
        return picture;
    Surface out(picture.width(), picture.height());
    if (out.isNull())
        return {};
    out.drawImage(picture);
    {
        QPainter p(&out.qimage());
        PaintText(p, style, origin, 1.0, QRect(QPoint(0, 0), out.size()));
    }
    return std::move(out).intoImage();
}

QString NormalizeFontFamily(const QString& family)
{
    static const char* const kSuffixes[] = {
        " Extra Condensed", " Semi Condensed", " Ultra Condensed", " Ultra Expanded", " Extra Expanded",
        " Semi Expanded", " Ultra Compressed", " Medium Cond", " Demi Cond", " Bold Cond", " Light Cond",
        " Black Cond", " ExtraBold", " SemiBold", " DemiBold", " UltraBold", " Extra Bold", " SuperBold",
        " ExtraLight", " UltraLight", " SemiLight", " Extra Light", " Condensed", " Expanded", " Compressed",
        " Narrow", " Wide", " Medium", " Black", " Heavy", " Thin", " Regular", " Normal", " Book", " Ret",
        " Bold", " Italic", " Oblique",
    };
    QString name = family.trimmed();
    if (name.startsWith(QLatin1String("Segoe UI Variable"), Qt::CaseInsensitive))
        return QStringLiteral("Segoe UI Variable");
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const char* suffix : kSuffixes) {
            const QLatin1String s(suffix);
            // Never strip a whole name down to nothing.
            if (name.size() > s.size() && name.endsWith(s, Qt::CaseInsensitive)) {
                name = name.left(name.size() - s.size()).trimmed();
                stripped = true;
                break;
            }
        }
    }
    return name;
}

QStringList InstalledFontFamilies()
{
    QStringList names;
    for (const QString& f : FamiliesInstalled()) {
        if (f.startsWith(QLatin1Char('@')))
            continue;
        const QString n = NormalizeFontFamily(WithoutFoundry(f));
        if (!n.isEmpty())
            names << n;
    }
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

} // namespace velumbra

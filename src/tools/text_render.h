#pragma once
// One line of text drawn onto a picture: the text tool's pixel work, shared by
// the panel (live over the workspace, and when the text is applied) and by
// `velumbra-cli text`.
//
// Sizes and positions are in the picture's pixels. The origin is the start of
// the text's baseline; the text's box runs from the origin's x to x + advance
// width and from baseline − ascent to baseline + descent.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "engine/image.h"

class QPainter;

namespace velumbra {

//! The drop shadow under text: offset (5, 5), Gaussian sigma 3, black at 75 %.
constexpr double kTextShadowOffset = 5.0;
constexpr double kTextShadowSigma = 3.0;
constexpr Argb kTextShadowColor = 0xBF000000u;
//! The size used when none (or one not above 0) is given.
constexpr double kDefaultTextSize = 24.0;

struct TextStyle {
    QString text;
    QString family;                       //!< empty: the fallback family
    double size = kDefaultTextSize;       //!< picture pixels; ≤ 0 means 24
    bool bold = false;
    bool italic = false;
    Argb color = 0xBFFFFFFFu;             //!< straight (not premultiplied) 0xAARRGGBB
    bool shadow = true;

    //! False for text that is empty or only white space: nothing is drawn.
    bool hasText() const { return !text.trimmed().isEmpty(); }
    double effectiveSize() const { return size > 0 ? size : kDefaultTextSize; }
};

//! A family that exists: `family` when installed (matched without regard to
//! case), else "Arial" when installed, else the system's default family.
//! `fellBack` tells whether the requested family was replaced (an empty
//! request is not a replacement).
QString ResolveFontFamily(const QString& family, bool* fellBack = nullptr);

//! The font for the style at `pixelSize` pixels (fractional sizes are kept).
//! Bold and italic are synthesised by the font engine for a family without
//! such faces.
QFont TextFont(const TextStyle& style, double pixelSize);

//! The text's box at `pixelSize`, relative to the baseline origin: from
//! the ascent above the baseline to the descent below it, and across the
//! advance width, widened where glyphs reach beyond it (italic overhangs,
//! synthesised bold).
QRectF TextExtent(const TextStyle& style, double pixelSize);

//! The text's box with its baseline origin at `origin`, at the style's size
//! times `scale` (the box of the text drawn at a zoom).
QRectF TextBox(const TextStyle& style, QPointF origin, double scale = 1.0);

//! The origin that centres the text's box on `centre` (picture pixels).
QPointF CentredTextOrigin(const TextStyle& style, QPointF centre);

//! Draws the text (and its shadow, when on) onto a device through `painter`,
//! with the style's size multiplied by `scale` and the baseline origin at
//! `origin` in the painter's coordinates; `clip` bounds the pixels worth
//! drawing (the shadow is rendered only there). The live text over the
//! workspace is this at the view's zoom.
void PaintText(QPainter& painter, const TextStyle& style, QPointF origin, double scale, const QRect& clip);

//! The picture with the text burnt in at `origin` (picture pixels): the text
//! tool's "Apply text". The picture itself when there is no text; null when
//! the picture is null or no surface can be made.
Image RenderText(const Image& picture, const TextStyle& style, QPointF origin);

//! A family name without its style words ("DejaVu Sans Condensed Bold" →
//! "DejaVu Sans"), as the font list shows it.
QString NormalizeFontFamily(const QString& family);
//! The installed families, normalised, sorted, without duplicates and
//! without vertical (@-prefixed) variants.
QStringList InstalledFontFamilies();

} // namespace velumbra

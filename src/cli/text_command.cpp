// `velumbra-cli text`: writes one line of text onto pictures, as the
// program's text tool does when the text is applied.

#include <QCommandLineParser>
#include <QTextStream>
#include <cmath>
#include <optional>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "tools/text_render.h"

namespace velumbra::cli {

namespace {

// Bounds of --size in pixels, both inclusive; RunText refuses anything outside them, NaN included.
constexpr double kMinSize = 4.0;
constexpr double kMaxSize = 500.0;

//! "RRGGBB" or "RRGGBBAA" (a leading # is allowed) as 0xAARRGGBB.
Argb ParseColor(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    bool ok = false;
    // The digit count is checked as well, since toUInt accepts any number of digits whose value
    // fits: '123' parses but is refused, while nine digits of value above 32 bits fail the parse
    // itself.
    const uint value = hex.toUInt(&ok, 16);
    if (!ok || (hex.size() != 6 && hex.size() != 8))
        UsageError(QStringLiteral("--color '%1' is not RRGGBB or RRGGBBAA (hexadecimal)").arg(text));
    // Six digits carry no alpha and are made opaque: 'FF8000' gives 0xFFFF8000.
    if (hex.size() == 6)
        return 0xFF000000u | value;
    // Eight digits are RRGGBBAA; rotating right by one byte moves alpha to the top, so 'FFFFFFBF'
    // gives 0x00FFFFFF | 0xBF000000 = 0xBFFFFFFF.
    return (value >> 8) | (value << 24);
}

//! "X,Y" in picture pixels.
QPointF ParsePoint(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool okX = false, okY = false;
    // Anything but exactly two comma-separated parts leaves both ok flags false, so '10' and
    // '1,2,3' are refused; spaces around each part are allowed.
    const double x = parts.size() == 2 ? parts[0].trimmed().toDouble(&okX) : 0.0;
    const double y = parts.size() == 2 ? parts[1].trimmed().toDouble(&okY) : 0.0;
    // 'inf' and 'nan' parse as numbers but are refused here.
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        UsageError(QStringLiteral("--at '%1' is not X,Y (the start of the text's baseline, in pixels)").arg(text));
    return {x, y};
}

QString TextUsage(const QCommandLineParser& parser)
{
    QString help = parser.helpText();
    // Qt's help starts with its own generated usage line; everything up to the first newline is
    // cut so only the option descriptions remain.
    help = help.mid(help.indexOf(QLatin1Char('\n')) + 1);
    return QStringLiteral("Usage: velumbra-cli text --text STRING [--font FAMILY] [--size PX] [--bold] [--italic]\n"
                          "                         [--color RRGGBB[AA]] [--shadow] [--at X,Y] [--sample]\n"
                          "                         ") +
           PictureBatch::usageTail() +
           QStringLiteral("\n\n"
                          "Writes one line of text onto each input, as the program's \"Add text\" does, and\n"
                          "writes the result. Without --at the text is centred on the picture.\n") +
           help;
}

} // namespace

// Parses the options into one TextStyle, lets the batch check its inputs and outputs, then draws
// that style on every picture; returns the batch's exit code, or ExitOk after --help.
int RunText(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("The text to write (one line)."),
                                  QStringLiteral("STRING"));
    const QCommandLineOption font(QStringLiteral("font"),
                                  QStringLiteral("Font family; an unknown one falls back to a default family."),
                                  QStringLiteral("FAMILY"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Size in pixels, 4 … 500 (default 24)."), QStringLiteral("PX"));
    const QCommandLineOption bold(QStringLiteral("bold"), QStringLiteral("Bold."));
    const QCommandLineOption italic(QStringLiteral("italic"), QStringLiteral("Italic."));
    const QCommandLineOption color(QStringLiteral("color"),
                                   QStringLiteral("Colour as hexadecimal RRGGBB or RRGGBBAA (default FFFFFFBF: "
                                                  "white at 75 %)."),
                                   QStringLiteral("RRGGBB[AA]"));
    const QCommandLineOption shadow(QStringLiteral("shadow"),
                                    QStringLiteral("Add a soft drop shadow 5 pixels right and below the text."));
    const QCommandLineOption at(QStringLiteral("at"),
                                QStringLiteral("Start of the text's baseline in pixels (default: the text centred "
                                               "on the picture)."),
                                QStringLiteral("X,Y"));
    parser.addOptions({help, text, font, size, bold, italic, color, shadow, at});
    PictureBatch::addOptions(parser);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    // --help is answered before any other check, so it prints even without --text.
    if (parser.isSet(help)) {
        QTextStream(stdout) << TextUsage(parser) << '\n';
        return ExitOk;
    }

    TextStyle style;
    if (!parser.isSet(text))
        UsageError(QStringLiteral("no text given (--text STRING)"));
    style.text = parser.value(text);
    // Checked after reading the value: --text '' is set but gives nothing to draw.
    if (!style.hasText())
        UsageError(QStringLiteral("the text is empty: there is nothing to write"));
    if (style.text.contains(QLatin1Char('\n')))
        UsageError(QStringLiteral("the text is one line; it may not hold a line break"));
    if (parser.isSet(size)) {
        bool ok = false;
        style.size = parser.value(size).trimmed().toDouble(&ok);
        // The negated range test also refuses NaN, which fails every comparison; without --size
        // the style keeps its own default.
        if (!ok || !(style.size >= kMinSize && style.size <= kMaxSize))
            UsageError(QStringLiteral("--size must be a number from 4 to 500"));
    }
    style.bold = parser.isSet(bold);
    style.italic = parser.isSet(italic);
    style.shadow = parser.isSet(shadow);
    if (parser.isSet(color))
        style.color = ParseColor(parser.value(color));
    // Empty unless --at was given; the picture loop then centres the text on each picture instead.
    std::optional<QPointF> origin;
    if (parser.isSet(at))
        origin = ParsePoint(parser.value(at));
    // The family is resolved once, before any picture, so the fallback note is printed a single
    // time and every picture uses the same family.
    if (parser.isSet(font)) {
        style.family = parser.value(font).trimmed();
        bool fellBack = false;
        const QString family = ResolveFontFamily(style.family, &fellBack);
        if (fellBack)
            QTextStream(stderr) << "velumbra-cli: note: no font family '" << style.family
                                << "' is installed; using '" << family << "'\n";
        style.family = family;
    }

    PictureBatch batch;
    batch.read(parser);
    batch.plan();  // usage errors before anything is drawn

    return batch.run([&](const Image& picture, const BatchItem&) -> std::optional<Image> {
        // Without --at the origin is worked out from each picture's own centre, so pictures of
        // different sizes each get the text centred on themselves.
        const QPointF o = origin ? *origin : CentredTextOrigin(style, QRectF(picture.rect()).center());
        const Image result = RenderText(picture, style, o);
        // A null result is reported as lack of memory, with the picture's size.
        if (result.isNull())
            Failure(QStringLiteral("not enough memory to draw on a %1 × %2 picture")
                        .arg(picture.width())
                        .arg(picture.height()));
        return result;
    });
}

} // namespace velumbra::cli

// `velumbra-cli resize`: scales pictures with the proportions kept, as the
// program's resize panel scales the document.

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>
#include <optional>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "tools/resize.h"

namespace velumbra::cli {

namespace {

//! How the new size follows from a picture's size.
struct SizeRequest {
    // Runs the resize subcommand. ReadSizeRequest requires exactly one of --size, --width,
    // --height or --percent and records it as a SizeRequest whose Kind says which one was given.
    // Inside PictureBatch::run the request is turned into a size for each picture from that
    // picture's own size. So one request gives different sizes for inputs of different shapes.
    // Each size is checked by ResizeProblem and then passed to ScalePicture. The Percent kind with
    // 100 is only the starting value; ReadSizeRequest sets the kind in every branch.
    enum class Kind { Fit, Width, Height, Percent } kind = Kind::Percent;
    QSize box;       //!< Fit
    int side = 0;    //!< Width, Height
    double percent = 100;

    // Delegates to ResizeProportions built from the original size, so every kind keeps the
    // picture's proportions.
    ResizeFields fields(QSize original) const
    {
        const ResizeProportions proportions(original);
        switch (kind) {
        case Kind::Fit: return proportions.fitInside(box);
        case Kind::Width: return proportions.fromWidth(side);
        case Kind::Height: return proportions.fromHeight(side);
        case Kind::Percent: return proportions.fromWidthPercent(percent);
        }
        // Reached only for a Kind value outside the four listed; it returns the proportions'
        // initial fields.
        return proportions.initial();
    }
};

// The option name is used only in the messages. Text is trimmed, "12.5" is refused, and the value
// must lie from 1 to kMaxResizeSide.
int ParseSide(const QString& option, const QString& text)
{
    bool ok = false;
    // A number too large for int also fails toInt and is reported as not a whole number.
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        UsageError(QStringLiteral("--%1 '%2' is not a whole number of pixels").arg(option, text));
    if (v < 1 || v > kMaxResizeSide)
        UsageError(QStringLiteral("--%1 is %2; a side runs from 1 to %3 pixels").arg(option).arg(v).arg(kMaxResizeSide));
    return v;
}

SizeRequest ReadSizeRequest(const QCommandLineParser& parser)
{
    const QStringList kinds = {QStringLiteral("size"), QStringLiteral("width"), QStringLiteral("height"),
                               QStringLiteral("percent")};
    // Counts the size options given: "--width 800 --percent 50" gives 2 and is refused.
    int given = 0;
    for (const QString& k : kinds)
        given += parser.isSet(k) ? 1 : 0;
    if (given == 0)
        UsageError(QStringLiteral("no new size given (--size WxH, --width W, --height H or --percent P)"));
    if (given > 1)
        UsageError(QStringLiteral("give only one of --size, --width, --height and --percent"));

    SizeRequest r;
    if (parser.isSet(QStringLiteral("size"))) {
        const QString text = parser.value(QStringLiteral("size"));
        // The separator may be x, X or ×, with spaces around the numbers: " 1600 x 1200 " matches.
        // Only digits are accepted, so signs are refused here. "0x10" matches and is then refused
        // by ParseSide.
        static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*[xX×]\\s*(\\d+)\\s*$"));
        const QRegularExpressionMatch m = form.match(text);
        if (!m.hasMatch())
            UsageError(QStringLiteral("--size '%1' is not WxH (two whole numbers, e.g. 1600x1200)").arg(text));
        r.kind = SizeRequest::Kind::Fit;
        r.box = QSize(ParseSide(QStringLiteral("size"), m.captured(1)), ParseSide(QStringLiteral("size"), m.captured(2)));
    } else if (parser.isSet(QStringLiteral("width"))) {
        r.kind = SizeRequest::Kind::Width;
        r.side = ParseSide(QStringLiteral("width"), parser.value(QStringLiteral("width")));
    } else if (parser.isSet(QStringLiteral("height"))) {
        r.kind = SizeRequest::Kind::Height;
        r.side = ParseSide(QStringLiteral("height"), parser.value(QStringLiteral("height")));
    } else {
        const QString text = parser.value(QStringLiteral("percent"));
        bool ok = false;
        // One trailing percent sign is accepted: "50%" gives 50.
        QString number = text.trimmed();
        if (number.endsWith(QLatin1Char('%')))
            number.chop(1);
        r.kind = SizeRequest::Kind::Percent;
        r.percent = number.toDouble(&ok);
        if (!ok || !std::isfinite(r.percent))
            UsageError(QStringLiteral("--percent '%1' is not a number").arg(text));
        // 0 is refused and 0.5 is accepted; the upper bound kMaxResizePercent is included.
        if (r.percent <= 0 || r.percent > kMaxResizePercent)
            UsageError(QStringLiteral("--percent is %1; it runs above 0 up to %2").arg(text.trimmed()).arg(kMaxResizePercent));
    }
    return r;
}

} // namespace

int RunResize(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    parser.addOption(QCommandLineOption(QStringLiteral("size"),
                                        QStringLiteral("The largest size inside W × H with the picture's proportions."),
                                        QStringLiteral("WxH")));
    parser.addOption(QCommandLineOption(QStringLiteral("width"),
                                        QStringLiteral("The new width; the height follows the proportions."),
                                        QStringLiteral("W")));
    parser.addOption(QCommandLineOption(QStringLiteral("height"),
                                        QStringLiteral("The new height; the width follows the proportions."),
                                        QStringLiteral("H")));
    parser.addOption(QCommandLineOption(QStringLiteral("percent"),
                                        QStringLiteral("Both sides scaled to P percent (above 0, up to 1000)."),
                                        QStringLiteral("P")));
    PictureBatch::addOptions(parser);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QString options = parser.helpText();
        // Drops Qt's own usage line; if there were no newline, the whole text would be kept.
        options = options.mid(options.indexOf(QLatin1Char('\n')) + 1);
        QTextStream(stdout) << "Usage: velumbra-cli resize (--size WxH | --width W | --height H | --percent P) [--sample]\n"
                               "                           "
                            << PictureBatch::usageTail()
                            << "\n\n"
                               "Scales each input with the Mitchell filter, keeping its proportions as the\n"
                               "program's resize panel does (sides truncated to whole pixels), and writes the\n"
                               "result. Sides run up to 20000 pixels and the picture up to the largest one the\n"
                               "program opens. Inputs are never changed.\n"
                            << options << '\n';
        return ExitOk;
    }
    // The size options are read before the picture options, so a size mistake is reported first.
    const SizeRequest request = ReadSizeRequest(parser);
    PictureBatch batch;
    batch.read(parser);
    // Output mistakes are reported here before any picture is read; the returned list is not used,
    // and run() plans again.
    batch.plan();

    // The lambda captures request by reference; it is only called within run(), while request
    // still exists.
    return batch.run([&](const Image& picture, const BatchItem& item) -> std::optional<Image> {
        // The size comes from this picture's own dimensions, so inputs of different shapes get
        // different sizes.
        const QSize size = request.fields(picture.size()).size();
        const QString problem = ResizeProblem(size);
        // Failure here is caught by run() as this picture's failure, and the other pictures still
        // go on.
        if (!problem.isEmpty())
            Failure(QStringLiteral("cannot resize '%1': %2").arg(item.label, problem));
        const Image scaled = ScalePicture(picture, size);
        // A null result is reported as a lack of memory for the requested size.
        if (scaled.isNull())
            Failure(QStringLiteral("cannot resize '%1': not enough memory for %2 × %3 pixels")
                        .arg(item.label)
                        .arg(size.width())
                        .arg(size.height()));
        return scaled;
    });
}

} // namespace velumbra::cli

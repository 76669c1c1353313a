// `velumbra-cli crop`: cuts pictures to a rectangle, as the program's crop
// tool cuts the document.

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>
#include <limits>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "tools/crop.h"

namespace velumbra::cli {

namespace {

// Accepts four whole numbers, each possibly negative, separated by commas with spaces allowed
// around them: "10, -5, 200,100" gives QRect(10, -5, 200, 100).
QRect ParseCropRect(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(-?\\d+)\\s*,\\s*(-?\\d+)\\s*,\\s*(-?\\d+)\\s*,\\s*(-?\\d+)\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        UsageError(QStringLiteral("--rect '%1' is not X,Y,W,H (four whole numbers)").arg(text));
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // The pattern allows any number of digits, so toInt can still fail: "99999999999" does not
        // fit an int, sets ok to false and is reported by itself.
        v[i] = m.captured(i + 1).toInt(&ok);
        if (!ok)
            UsageError(QStringLiteral("--rect '%1': %2 is out of range").arg(text, m.captured(i + 1)));
    }
    // X and Y may be negative, so the rectangle may begin left of or above the picture, but W and
    // H must be at least 1.
    if (v[2] <= 0 || v[3] <= 0)
        UsageError(QStringLiteral("the crop rectangle %1 has no area (width and height must be at least 1)")
                       .arg(text.trimmed()));
    // The sums are taken in 64 bits so the check itself cannot overflow: X = 2147483000 with W =
    // 1000 goes past the int maximum and is rejected, which keeps X+W and Y+H representable as
    // int.
    if (qint64(v[0]) + v[2] > std::numeric_limits<int>::max() || qint64(v[1]) + v[3] > std::numeric_limits<int>::max())
        UsageError(QStringLiteral("--rect '%1' is out of range").arg(text));
    return QRect(v[0], v[1], v[2], v[3]);
}

} // namespace

// The rectangle is parsed before the batch reads its own options, so a bad --rect is reported
// first; the same rectangle is then applied to every input.
int RunCrop(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption rectOption(QStringLiteral("rect"),
                                        QStringLiteral("The rectangle to keep, in pixels of the picture: left X, "
                                                       "top Y, width W, height H."),
                                        QStringLiteral("X,Y,W,H"));
    parser.addOption(help);
    parser.addOption(rectOption);
    PictureBatch::addOptions(parser);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QString options = parser.helpText();
        // Drops Qt's own usage line, leaving only its list of options.
        options = options.mid(options.indexOf(QLatin1Char('\n')) + 1);
        QTextStream(stdout) << "Usage: velumbra-cli crop --rect X,Y,W,H [--sample] " << PictureBatch::usageTail()
                            << "\n\n"
                               "Crops each input to the rectangle and writes the result. A rectangle reaching\n"
                               "past the picture's edges keeps the part on the picture; one that misses the\n"
                               "picture is an error for that picture. Inputs are never changed.\n"
                            << options << '\n';
        return ExitOk;
    }
    if (!parser.isSet(rectOption))
        UsageError(QStringLiteral("no rectangle given (--rect X,Y,W,H)"));
    const QRect rect = ParseCropRect(parser.value(rectOption));
    PictureBatch batch;
    batch.read(parser);
    batch.plan();

    return batch.run([&](const Image& picture, const BatchItem& item) -> std::optional<Image> {
        // Checked against each picture's own size, since inputs may differ; an empty string means
        // the rectangle is usable, and otherwise only that picture fails, named by its label.
        const QString problem = CropRectProblem(rect, picture.size());
        if (!problem.isEmpty())
            Failure(QStringLiteral("cannot crop '%1': %2").arg(item.label, problem));
        const Image cropped = CropPicture(picture, rect);
        // A null crop is taken as lack of memory for that picture.
        if (cropped.isNull())
            Failure(QStringLiteral("cannot crop '%1': not enough memory").arg(item.label));
        return cropped;
    });
}

} // namespace velumbra::cli

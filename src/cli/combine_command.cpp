// `velumbra-cli combine`: lays a second picture over each input with a blend
// mode and an amount, as the program's combine panel does on "Apply".

#include <QCommandLineParser>
#include <QTextStream>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "tools/combine.h"

namespace velumbra::cli {

namespace {

// Builds the --help text from a hand-written usage line and description followed by Qt's option
// list; the first line of Qt's text, its own usage line, is cut off, and if there were no newline
// indexOf would give -1 and mid(0) would keep the whole text.
QString CombineUsage(const QCommandLineParser& parser)
{
    QString help = parser.helpText();
    help = help.mid(help.indexOf(QLatin1Char('\n')) + 1);
    return QStringLiteral("Usage: velumbra-cli combine --with FILE [--mode normal|multiply|darken|lighten]\n"
                          "                            [--amount 0..100] [--sample] ") +
           PictureBatch::usageTail() +
           QStringLiteral("\n\n"
                          "Lays FILE over each input, anchored at the top left corner and not scaled, and\n"
                          "writes the result, which has the input's size: a larger FILE is cut at the\n"
                          "input's right and bottom edges, a smaller one leaves the rest as it was.\n") +
           help;
}

} // namespace

// Checks every option before touching a file, then lays one overlay, read once, over each input in
// the batch; returns the batch's exit code.
int RunCombine(const QStringList& args)
{
    QCommandLineParser parser;
    // With ParseAsLongOptions, -with is read as --with and not as the single letters w, i, t and
    // h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption with(QStringLiteral("with"), QStringLiteral("The picture laid over each input."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  QStringLiteral("Blend mode: normal (default), multiply, darken or lighten."),
                                  QStringLiteral("MODE"));
    const QCommandLineOption amount(QStringLiteral("amount"),
                                    QStringLiteral("Blend amount in per cent, 0 … 100 (default 50)."),
                                    QStringLiteral("0..100"));
    parser.addOptions({help, with, mode, amount});
    PictureBatch::addOptions(parser);
    // parse() rather than process(), so a bad option becomes a CliError with exit code 2 instead
    // of Qt ending the program itself.
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << CombineUsage(parser) << '\n';
        return ExitOk;
    }

    if (!parser.isSet(with))
        UsageError(QStringLiteral("no picture to combine with (--with FILE)"));
    CombineMode blendMode = CombineMode::Normal;
    // Without --mode the blend stays Normal; an unrecognised name is a usage error that quotes it.
    if (parser.isSet(mode) && !CombineModeFromName(parser.value(mode), &blendMode))
        UsageError(QStringLiteral("unknown mode '%1' (normal, multiply, darken or lighten)").arg(parser.value(mode)));
    int percent = 50;
    if (parser.isSet(amount)) {
        bool ok = false;
        // Surrounding spaces are trimmed, so " 40 " is accepted; "40.5" or "abc" sets ok to false,
        // and 101 or -1 fail the range test.
        percent = parser.value(amount).trimmed().toInt(&ok);
        if (!ok || percent < 0 || percent > 100)
            UsageError(QStringLiteral("--amount must be a whole number from 0 to 100"));
    }

    PictureBatch batch;
    batch.read(parser);
    batch.protectFile(parser.value(with));
    batch.plan();  // usage errors before anything is read

    // Read only after plan(), so usage errors come before any file is opened; one unreadable
    // overlay ends the whole command with Failure.
    const Image blend = ReadPicture(parser.value(with));
    return batch.run([&](const Image& picture, const BatchItem&) -> std::optional<Image> {
        // The per cent becomes a fraction: --amount 40 passes 0.4.
        const Image result = CombineImages(picture, blend, blendMode, percent / 100.0);
        // A null result is taken as lack of memory and stops with exit code 1, giving the
        // picture's size.
        if (result.isNull())
            Failure(QStringLiteral("not enough memory to combine a %1 × %2 picture")
                        .arg(picture.width())
                        .arg(picture.height()));
        return result;
    });
}

} // namespace velumbra::cli

// `velumbra-cli print`: prints a picture on one page through the system's
// print service, laid out exactly as the program's print panel lays it out.

#include <QCommandLineParser>
#include <QFileInfo>
#include <QPrinter>
#include <QTextStream>
#include <cmath>

#include "cli/cli.h"
#include "output/printing.h"

namespace velumbra::cli {

namespace {

// Runs the print subcommand. PrintUsage builds the help text, and ParseScaling, ParseDpi and
// ParseMargin turn option text into PrintSettings fields, refusing values out of range.
// ListPrinters prints the available printers. RunPrint works in a fixed order: help, then
// --list-printers, then the print settings and the picture count, then the printer, and only then
// reads the picture. After that it selects the printer and hands picture, settings and title to
// PrintPicture, so a missing printer is found before any file is read.
QString PrintUsage(const QCommandLineParser& parser)
{
    QString help = parser.helpText();
    // If helpText() had no newline, indexOf would give -1 and mid(0) would keep the whole text.
    help = help.mid(help.indexOf(QLatin1Char('\n')) + 1);  // drop Qt's own usage line
    return QStringLiteral(
               "Usage: velumbra-cli print (INPUT | --sample) [--printer NAME] [--landscape]\n"
               "                          [--scale fit|fill|original] [--dpi N] [--margin MM]\n"
               "       velumbra-cli print --list-printers\n\n"
               "Prints the picture alone on one page of the printer (the system's default printer\n"
               "unless --printer names another). Transparent parts print white.\n"
               "  fit       largest size with the picture's proportions, centred (\"Best Fit\")\n"
               "  fill      the whole area inside the margins, proportions not kept (\"Stretch to Fill\")\n"
               "  original  picture pixels at --dpi dots per inch, centred (\"Original Size\")\n") +
           help;
}

PrintScaling ParseScaling(const QString& text)
{
    // Spaces and case are ignored: " FIT " selects BestFit.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("fit"))
        return PrintScaling::BestFit;
    if (t == QLatin1String("fill"))
        return PrintScaling::StretchToFill;
    if (t == QLatin1String("original"))
        return PrintScaling::OriginalSize;
    // Anything else, including an empty value, is a usage error.
    UsageError(QStringLiteral("--scale is fit, fill or original, not '%1'").arg(text));
}

int ParseDpi(const QString& text)
{
    bool ok = false;
    const int dpi = text.trimmed().toInt(&ok);
    // toInt refuses "300.5" and "300dpi"; the range is inclusive at both ends.
    if (!ok || dpi < kMinPictureDpi || dpi > kMaxPictureDpi)
        UsageError(QStringLiteral("--dpi must be a whole number from %1 to %2, not '%3'")
                       .arg(kMinPictureDpi)
                       .arg(kMaxPictureDpi)
                       .arg(text));
    return dpi;
}

double ParseMargin(const QString& text)
{
    bool ok = false;
    const double mm = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(mm) || mm < 0)
        UsageError(QStringLiteral("--margin must be a number of millimetres, 0 or more, not '%1'").arg(text));
    return mm;
}

int ListPrinters()
{
    // With no printer at all, this fails rather than printing an empty list.
    const QStringList names = PrinterNames();
    if (names.isEmpty())
        Failure(QStringLiteral("no printer is available"));
    const QString defaultName = DefaultPrinterName();
    QTextStream out(stdout);
    for (const QString& name : names)
        out << name << (name == defaultName ? QStringLiteral("  (default)") : QString()) << '\n';
    return ExitOk;
}

} // namespace

int RunPrint(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption list(QStringLiteral("list-printers"),
                                  QStringLiteral("List the printers (the default one is marked) and stop."));
    const QCommandLineOption printerOption(QStringLiteral("printer"),
                                           QStringLiteral("The printer to print on (see --list-printers)."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption landscape(QStringLiteral("landscape"), QStringLiteral("Print in landscape."));
    const QCommandLineOption scale(QStringLiteral("scale"),
                                   QStringLiteral("How the picture fills the page: fit (default), fill or original."),
                                   QStringLiteral("fit|fill|original"));
    const QCommandLineOption dpi(QStringLiteral("dpi"),
                                 QStringLiteral("Dots per inch of the picture for --scale original, 10 … 2400 "
                                                "(default 300)."),
                                 QStringLiteral("N"));
    const QCommandLineOption margin(QStringLiteral("margin"),
                                    QStringLiteral("Margin on every side, in millimetres (default 10)."),
                                    QStringLiteral("MM"));
    const QCommandLineOption sample(QStringLiteral("sample"), QStringLiteral("Print the built-in sample picture."));
    for (const QCommandLineOption& o : {help, list, printerOption, landscape, scale, dpi, margin, sample})
        parser.addOption(o);
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("The picture to print."));
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << PrintUsage(parser) << '\n';
        return ExitOk;
    }

    const QStringList inputs = parser.positionalArguments();
    // This returns before the settings are parsed, so a bad --scale or --dpi given with
    // --list-printers is not reported.
    if (parser.isSet(list)) {
        if (!inputs.isEmpty() || parser.isSet(sample))
            UsageError(QStringLiteral("--list-printers takes no pictures"));
        return ListPrinters();
    }

    PrintSettings settings;
    // Options not given leave the PrintSettings defaults in place.
    if (parser.isSet(scale))
        settings.scaling = ParseScaling(parser.value(scale));
    if (parser.isSet(dpi))
        settings.pictureDpi = ParseDpi(parser.value(dpi));
    if (parser.isSet(margin))
        settings.marginMm = ParseMargin(parser.value(margin));
    settings.landscape = parser.isSet(landscape);
    // Three cases are refused. "--sample a.jpg" gives true == true. Neither gives false == false.
    // "a.jpg b.jpg" fails the size test.
    if (parser.isSet(sample) == !inputs.isEmpty() || inputs.size() > 1)
        UsageError(QStringLiteral("print takes one picture: INPUT or --sample"));

    // The printer before the picture: without one there is nothing to do.
    QString printerName = parser.value(printerOption);
    // The list is read again here, independent of --list-printers.
    const QStringList printers = PrinterNames();
    if (printers.isEmpty())
        Failure(QStringLiteral("no printer is available"));
    // A name must match a listed printer exactly; without --printer the system default is used.
    if (printerName.isEmpty())
        printerName = DefaultPrinterName();
    else if (!printers.contains(printerName))
        Failure(QStringLiteral("no printer named '%1' (see 'velumbra-cli print --list-printers')").arg(printerName));

    const Image picture = parser.isSet(sample) ? SamplePicture() : ReadPicture(inputs.first());
    // The title is the file name without its folder, e.g. "photo.jpg" for "/pics/photo.jpg". It is
    // used for the print job and the final message.
    const QString title = parser.isSet(sample) ? QStringLiteral("Velumbra sample") : QFileInfo(inputs.first()).fileName();

    QPrinter printer(QPrinter::HighResolution);
    // The printer list can change between the check above and this selection.
    if (!SelectPrinter(printer, printerName))
        Failure(QStringLiteral("the printer '%1' is no longer available").arg(printerName));
    // PrintPicture gives back the text of a problem, or nothing when the page was sent.
    if (const auto problem = PrintPicture(printer, picture, settings, title))
        Failure(*problem);
    QTextStream(stdout) << "Sent '" << title << "' to " << printerName << '\n';
    return ExitOk;
}

} // namespace velumbra::cli

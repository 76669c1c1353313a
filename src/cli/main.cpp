// velumbra-cli: runs the program's effects without a window.
//
//   velumbra-cli list
//   velumbra-cli apply --effect N|NAME [options] INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli params --write FILE.vlb
//   velumbra-cli frame (--frame N|FILE | --brushstrokes) [options] INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli texture --texture N|FILE [options] INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli text --text STRING [options] INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli combine --with FILE [options] INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli crop --rect X,Y,W,H INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli resize (--size WxH | --width W | --height H | --percent P) INPUT... (-o OUTPUT | --out-dir DIR)
//   velumbra-cli print INPUT [--printer NAME] [--landscape] [--scale fit|fill|original] [--dpi N] [--margin MM]

#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QTextStream>
#include <cstdio>
#include <exception>

#include "cli/cli.h"
#include "document/file_access.h"

using namespace velumbra::cli;

namespace velumbra::cli {

const std::vector<Subcommand>& Subcommands()
{
    static const std::vector<Subcommand> table = {
        {"list", "List every effect with its number, name and parameters (label = default).", RunList},
        {"apply", "Apply an effect to pictures and write the results.", RunApply},
        {"params", "Write the default parameter file (--write FILE.vlb).", RunParams},
        {"frame", "Put a frame, or the brushstrokes frame, around pictures.", RunFrame},
        {"texture", "Emboss a paper, canvas or other texture into pictures.", RunTexture},
        {"text", "Write a line of text onto pictures.", RunText},
        {"combine", "Lay a second picture over pictures with a blend mode and amount.", RunCombine},
        {"crop", "Crop pictures to a rectangle (--rect X,Y,W,H).", RunCrop},
        {"resize", "Scale pictures, proportions kept (--size, --width, --height or --percent).", RunResize},
        {"print", "Print a picture on one page (--list-printers lists the printers).", RunPrint},
    };
    return table;
}

} // namespace velumbra::cli

namespace {

//! Drops Qt's note about a missing XDG_RUNTIME_DIR (normal without a desktop
//! session). Everything else becomes one line of the program's own, and a
//! message said once is not repeated: a decoder warns about every picture of
//! an archive alike.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    static QSet<QString> said;
    static QMutex lock;
    {
        const QMutexLocker locker(&lock);
        if (type != QtFatalMsg) {
            if (said.contains(message))
                return;
            said.insert(message);
        }
    }
    const char* kind = type == QtFatalMsg || type == QtCriticalMsg ? "error" : type == QtInfoMsg ? "note" : "warning";
    QTextStream(stderr) << "velumbra-cli: " << kind << ": " << message.trimmed() << '\n';
}

//! The arguments as the file system spells them: names that are not valid
//! UTF-8 keep their bytes (see FileNameFromNative).
QStringList NativeArguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << velumbra::FileNameFromNative(QByteArray(argv[i]));
    return args;
}

QString ProgramName() { return QStringLiteral("velumbra-cli"); }

void PrintUsage(FILE* to)
{
    QTextStream out(to);
    out << "Usage: " << ProgramName() << " <command> [options]\n\n"
        << "Turns photographs into drawings and paintings with Velumbra's effects.\n\n"
        << "Commands:\n";
    for (const Subcommand& s : Subcommands())
        out << "  " << QString::fromLatin1(s.name).leftJustified(8) << s.summary << '\n';
    out << "\nOptions:\n"
        << "  -h, --help     Show this help; '" << ProgramName() << " <command> --help' shows a command's options.\n"
        << "  -v, --version  Show the version.\n\n"
        << "Exit status: 0 success, 1 a file or effect failed, 2 a usage error, 130 interrupted.\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Effects draw text and paths, which needs a GUI application; without a
    // display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(FilterQtMessages);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(ProgramName());
    QGuiApplication::setApplicationVersion(QStringLiteral(VELUMBRA_VERSION));

    const QStringList args = NativeArguments(argc, argv);
    try {
        if (args.size() < 2)
            UsageError(QStringLiteral("no command given (try '%1 --help')").arg(ProgramName()));
        const QString first = args.at(1);
        if (first == QLatin1String("-h") || first == QLatin1String("--help") || first == QLatin1String("help")) {
            PrintUsage(stdout);
            return ExitOk;
        }
        if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
            QTextStream(stdout) << ProgramName() << ' ' << VELUMBRA_VERSION << '\n';
            return ExitOk;
        }
        for (const Subcommand& s : Subcommands()) {
            if (first == QLatin1String(s.name)) {
                QStringList rest = args.mid(2);
                rest.prepend(ProgramName() + QLatin1Char(' ') + QLatin1String(s.name));
                return s.run(rest);
            }
        }
        UsageError(QStringLiteral("unknown command '%1' (try '%2 --help')").arg(first, ProgramName()));
    } catch (const CliError& e) {
        QTextStream(stderr) << ProgramName() << ": " << e.message << '\n';
        return e.code;
    } catch (const std::exception& e) {
        QTextStream(stderr) << ProgramName() << ": internal error: " << e.what() << '\n';
        return ExitFailure;
    }
}

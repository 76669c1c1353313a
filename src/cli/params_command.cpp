// `velumbra-cli params --write FILE.vlb`: the default parameter file, as the
// program saves it right after start-up.

#include <QCommandLineParser>
#include <QTextStream>

#include "cli/cli.h"
#include "document/parameter_files.h"
#include "effects/effect_table.h"

namespace velumbra::cli {

// Runs the params subcommand. It parses the options, answers --help, then refuses repeated
// options, stray arguments and a missing --write. It fills a fresh ParameterTable with every
// effect's defaults through InitializeParameters and writes it to the given path. Usage mistakes
// end in UsageError, and a failed write ends in Failure with the writer's reason.
int RunParams(const QStringList& args)
{
    QCommandLineParser parser;
    // A single-dash word such as -write is read as the long option, not as a run of one-letter
    // flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption write(QStringLiteral("write"),
                                   QStringLiteral("Write the default parameter file to FILE (replaced when it exists)."),
                                   QStringLiteral("FILE"));
    parser.addOption(help);
    parser.addOption(write);
    // Unknown options and --write without a value are reported here, before --help is looked at.
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << "Usage: velumbra-cli params --write FILE.vlb\n\n"
                            << "Writes every effect's default parameters as a parameter file, which\n"
                            << "'velumbra-cli apply --params-file' and the program's \"Load Parameters\" read.\n";
        return ExitOk;
    }
    // Checked after --help, so help still prints when an option is repeated.
    RejectRepeatedOptions(parser);
    if (!parser.positionalArguments().isEmpty())
        UsageError(QStringLiteral("'params' takes no arguments besides --write FILE"));
    if (!parser.isSet(write))
        UsageError(QStringLiteral("nothing to do: give --write FILE.vlb"));

    const QString path = parser.value(write);
    ParameterTable table;
    InitializeParameters(table);
    // The Status is falsy on failure and carries the reason in error().
    if (const Status written = WriteParameterFile(path, table); !written)
        Failure(QStringLiteral("cannot write '%1': %2").arg(Shown(path), written.error()));
    return ExitOk;
}

} // namespace velumbra::cli

// `velumbra-cli list`: the effect catalogue.

#include <QCommandLineParser>
#include <QTextStream>

#include "cli/cli.h"
#include "effects/effect_table.h"
#include "engine/runner.h"

namespace velumbra::cli {

int RunList(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << "Usage: velumbra-cli list\n\n"
                            << "Lists every effect: number, name, and its five parameters as label = default.\n";
        return ExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        UsageError(QStringLiteral("'list' takes no arguments"));

    QTextStream out(stdout);
    for (const EffectInfo& e : EffectCatalogue()) {
        out << e.number << "  " << e.name;
        if (!FindEffectProc(e.number))
            out << "  (not available in this build)";
        out << '\n';
        for (int i = 0; i < 5; ++i)
            out << "       P" << (i + 1) << "  " << e.labels[size_t(i)] << " = " << e.defaults[size_t(i)] << '\n';
    }
    return ExitOk;
}

} // namespace velumbra::cli

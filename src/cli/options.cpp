// Checks shared by the subcommands' option parsing.

#include <QCommandLineParser>

#include "cli/cli.h"
#include "document/file_access.h"

namespace velumbra::cli {

// Ends with a usage error on the first option given more than once whose name is not in
// repeatable, shown with one dash for a one-letter name and two otherwise.
void RejectRepeatedOptions(const QCommandLineParser& parser, const QStringList& repeatable)
{
    for (const QString& name : parser.optionNames()) {
        if (repeatable.contains(name) || parser.values(name).size() < 2)
            continue;
        const QString dashes = name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
        UsageError(QStringLiteral("%1%2 is given more than once").arg(dashes, name));
    }
}

// The form of a file name used in this command line's messages, as DisplayFileName gives it.
QString Shown(const QString& fileName) { return DisplayFileName(fileName); }

} // namespace velumbra::cli

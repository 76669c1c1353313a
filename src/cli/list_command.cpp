// `velumbra-cli list`: the effect catalogue, or the embedded frames and
// textures with the numbers the frame and texture commands take.

#include <QCommandLineParser>
#include <QTextStream>

#include "cli/cli.h"
#include "effects/effect_table.h"
#include "effects/painting/brush_repository.h"
#include "engine/runner.h"

namespace velumbra::cli {

// Prints the effect catalogue by default, or, with --frames and/or --textures, the embedded
// picture lists; with both, frames come first and a blank line separates them.
int RunList(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    const QCommandLineOption frames(QStringLiteral("frames"), QStringLiteral("List the embedded frames."));
    const QCommandLineOption textures(QStringLiteral("textures"), QStringLiteral("List the embedded textures."));
    parser.addOption(frames);
    parser.addOption(textures);
    // An unknown option becomes a usage error with code 2.
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << "Usage: velumbra-cli list [--frames] [--textures]\n\n"
                            << "Lists every effect: number, name, and its five parameters as label = default.\n"
                            << "With --frames or --textures, lists the embedded frames or textures instead, by\n"
                            << "the number and name 'velumbra-cli frame --frame' and 'texture --texture' take.\n";
        return ExitOk;
    }
    // A stray word such as 'list frames' is rejected rather than ignored.
    if (!parser.positionalArguments().isEmpty())
        UsageError(QStringLiteral("'list' takes no arguments"));

    QTextStream out(stdout);
    if (parser.isSet(frames) || parser.isSet(textures)) {
        auto listPictures = [&](const std::vector<NamedPicture>& list) {
            // Numbered from 1, the same numbering the frame and texture commands accept for their
            // pictures.
            for (size_t i = 0; i < list.size(); ++i)
                out << (i + 1) << "  " << list[i].Name << '\n';
        };
        if (parser.isSet(frames))
            listPictures(FrameList());
        if (parser.isSet(frames) && parser.isSet(textures))
            out << '\n';
        if (parser.isSet(textures))
            listPictures(TextureList());
        return ExitOk;
    }
    for (const EffectInfo& e : EffectCatalogue()) {
        out << e.number << "  " << e.name;
        // An effect with no procedure in this build is still listed, with a mark, so the numbers
        // stay complete.
        if (!FindEffectProc(e.number))
            out << "  (not available in this build)";
        out << '\n';
        // Each effect gets exactly five parameter lines, P1 to P5, in the form label = default.
        for (int i = 0; i < 5; ++i)
            out << "       P" << (i + 1) << "  " << e.labels[size_t(i)] << " = " << e.defaults[size_t(i)] << '\n';
    }
    return ExitOk;
}

} // namespace velumbra::cli

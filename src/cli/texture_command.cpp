// `velumbra-cli texture`: embosses a texture into pictures as the texture
// panel's "Apply texture" does: the picture's brightness follows the tiled
// texture's luminance around its mean, at a random tile phase.

#include <QCommandLineParser>
#include <QTextStream>
#include <optional>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "effects/painting/brush_repository.h"
#include "engine/random.h"
#include "tools/texture.h"

namespace velumbra::cli {

namespace {

// The texture panel's values when it opens.
constexpr int DefaultStrength = 50;
// Tile scale used without --scale: the texture at its own size.
constexpr double DefaultScale = 1.0;

QString TextureUsage(const QCommandLineParser& parser)
{
    QString help = parser.helpText();
    help = help.mid(help.indexOf(QLatin1Char('\n')) + 1);  // drop Qt's own usage line
    return QStringLiteral("Usage: velumbra-cli texture --texture N|FILE [--strength S] [--scale K] [--seed S] [--sample]\n"
                          "                            ") +
           PictureBatch::usageTail() +
           QStringLiteral("\n\n"
                          "Embosses the texture into each input in turn and writes the result. --texture\n"
                          "takes a number or name from 'velumbra-cli list --textures', or any picture file.\n"
                          "Where the texture is darker than its mean the picture gets lighter, and the other\n"
                          "way round; transparent pixels stay as they are.\n") +
           help;
}

} // namespace

// Reads and checks the options, plans the batch, then loads the texture once and embosses it into
// each picture; returns the batch's exit code, or ExitOk after --help.
int RunTexture(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption textureOption(
        QStringLiteral("texture"),
        QStringLiteral("The texture: a number or name from 'velumbra-cli list --textures', or a picture file."),
        QStringLiteral("N|FILE"));
    const QCommandLineOption strength(QStringLiteral("strength"),
                                      QStringLiteral("Strength 0 … 100 (default %1).").arg(DefaultStrength),
                                      QStringLiteral("S"));
    const QCommandLineOption scale(QStringLiteral("scale"),
                                   QStringLiteral("Size of the texture's tile, %1 … %2 times its own (default 1).")
                                       .arg(MinTextureScale)
                                       .arg(MaxTextureScale),
                                   QStringLiteral("K"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the random generator that places the tiles, set before each "
                                                 "picture: the same seed gives the same result."),
                                  QStringLiteral("S"));
    for (const QCommandLineOption& o : {help, textureOption, strength, scale, seed})
        parser.addOption(o);
    PictureBatch::addOptions(parser);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << TextureUsage(parser) << '\n';
        return ExitOk;
    }

    // The texture is the only required option; strength, scale and seed fall back to defaults.
    if (!parser.isSet(textureOption))
        UsageError(QStringLiteral("no texture given (--texture N|FILE)"));
    // A whole number in 0 … 100; ParseIntOption refuses anything else with a usage error.
    const int strengthValue =
        parser.isSet(strength) ? ParseIntOption(parser.value(strength), QStringLiteral("strength"), 0, 100)
                               : DefaultStrength;
    // May be fractional; bounded by MinTextureScale and MaxTextureScale, both inclusive.
    const double scaleValue =
        parser.isSet(scale)
            ? ParseRealOption(parser.value(scale), QStringLiteral("scale"), MinTextureScale, MaxTextureScale)
            : DefaultScale;
    // Left empty without --seed, and then the generator is never reseeded here, so its state runs
    // on from picture to picture.
    std::optional<std::uint32_t> seedValue;
    if (parser.isSet(seed))
        seedValue = ParseSeedOption(parser.value(seed));
    PictureBatch batch;
    batch.read(parser);
    // The texture's name is handed to the batch before plan(), so planning knows of that file as
    // well.
    batch.protectFile(parser.value(textureOption));
    batch.plan();  // usage errors before anything is loaded

    // Loaded only after plan() has accepted everything, and once for the whole batch; a number, a
    // list name or a file name are all taken.
    const Image texture = ChooseNamedPicture(TextureList(), parser.value(textureOption), QStringLiteral("texture"));
    InterruptWatch interrupt;
    return batch.run(
        [&](const Image& picture, const BatchItem&) -> std::optional<Image> {
            // Reseeding before every picture rather than once gives each picture the same tile
            // phase for a given seed, whatever its place in the batch.
            if (seedValue)
                RandSeed(*seedValue);
            return ApplyTextureOverlay(picture, texture, strengthValue, scaleValue);
        },
        &interrupt);
}

} // namespace velumbra::cli

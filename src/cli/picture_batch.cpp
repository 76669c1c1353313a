// Inputs, outputs and the per-picture loop shared by the picture commands.

#include "cli/picture_batch.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <set>

namespace velumbra::cli {

namespace {

const QString kSample = QStringLiteral("sample");
const QString kOutput = QStringLiteral("output");
const QString kOutDir = QStringLiteral("out-dir");
const QString kFormat = QStringLiteral("format");

} // namespace

void PictureBatch::addOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(kSample, QStringLiteral("Use the built-in sample picture as an input.")));
    parser.addOption(QCommandLineOption({QStringLiteral("o"), kOutput},
                                        QStringLiteral("The output file (one input only); .png, .jpg, .jpeg or .webp."),
                                        QStringLiteral("OUTPUT")));
    parser.addOption(QCommandLineOption(kOutDir,
                                        QStringLiteral("Write each result as DIR/<input name>.<format> (made when missing)."),
                                        QStringLiteral("DIR")));
    parser.addOption(QCommandLineOption(kFormat,
                                        QStringLiteral("File type written into --out-dir: png (default), jpg, jpeg or webp."),
                                        QStringLiteral("EXT")));
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("Pictures to process."),
                                 QStringLiteral("INPUT..."));
}

void PictureBatch::read(const QCommandLineParser& parser)
{
    inputs_ = parser.positionalArguments();
    sample_ = parser.isSet(kSample);
    output_ = parser.value(kOutput);
    outDir_ = parser.value(kOutDir);
    if (parser.isSet(kFormat)) {
        format_ = parser.value(kFormat).toLower();
        if (format_.startsWith(QLatin1Char('.')))
            format_.remove(0, 1);
        if (!IsWritableExtension(format_))
            UsageError(QStringLiteral("unknown format '%1' (png, jpg, jpeg or webp)").arg(format_));
    }
}

std::vector<BatchItem> PictureBatch::plan() const
{
    if (inputs_.isEmpty() && !sample_)
        UsageError(QStringLiteral("no input picture given"));
    if (output_.isEmpty() == outDir_.isEmpty())
        UsageError(output_.isEmpty() ? QStringLiteral("give either -o OUTPUT or --out-dir DIR")
                                     : QStringLiteral("give either -o OUTPUT or --out-dir DIR, not both"));

    std::vector<BatchItem> items;
    if (sample_)
        items.push_back({QString(), QStringLiteral("sample"), QString()});
    for (const QString& in : inputs_)
        items.push_back({in, in, QString()});

    if (!output_.isEmpty()) {
        if (items.size() > 1)
            UsageError(QStringLiteral("-o takes one input; use --out-dir DIR for several"));
        if (!IsWritableExtension(QFileInfo(output_).suffix()))
            UsageError(QStringLiteral("cannot tell the file type of '%1': use .png, .jpg, .jpeg or .webp")
                           .arg(output_));
        items[0].outputPath = output_;
    } else {
        for (BatchItem& item : items) {
            const QString base = item.inputPath.isEmpty() ? QStringLiteral("sample")
                                                           : QFileInfo(item.inputPath).completeBaseName();
            item.outputPath = QDir(outDir_).filePath(base + QLatin1Char('.') + format_);
        }
    }

    std::set<QString> outputs;
    for (const BatchItem& item : items) {
        const QString out = QFileInfo(item.outputPath).absoluteFilePath();
        if (!outputs.insert(out).second)
            UsageError(QStringLiteral("two inputs would both be written to '%1'").arg(item.outputPath));
        for (const QString& in : inputs_)
            if (QFileInfo(in).absoluteFilePath() == out)
                UsageError(QStringLiteral("the output '%1' is one of the inputs; inputs are never overwritten")
                               .arg(item.outputPath));
        for (const QString& file : protectedFiles_)
            if (QFileInfo(file).absoluteFilePath() == out)
                UsageError(QStringLiteral("the output '%1' is a file this command reads; it is never overwritten")
                               .arg(item.outputPath));
    }
    return items;
}

int PictureBatch::run(const Process& process, InterruptWatch* interrupt) const
{
    const std::vector<BatchItem> items = plan();
    if (!outDir_.isEmpty() && !QDir().mkpath(outDir_))
        Failure(QStringLiteral("cannot make the output folder '%1'").arg(outDir_));

    auto interrupted = [interrupt] { return interrupt && interrupt->interrupted(); };
    int status = ExitOk;
    for (const BatchItem& item : items) {
        if (interrupted())
            break;
        try {
            const Image picture = item.inputPath.isEmpty() ? SamplePicture() : ReadPicture(item.inputPath);
            const std::optional<Image> result = process(picture, item);
            if (result && !interrupted())
                WritePicture(*result, item.outputPath);
        } catch (const CliError& e) {
            // One picture failed: say so and go on with the others.
            QTextStream(stderr) << "velumbra-cli: " << e.message << '\n';
            status = std::max(status, e.code);
        }
    }
    if (interrupted()) {
        QTextStream(stderr) << "velumbra-cli: interrupted; nothing written for the picture in progress\n";
        return ExitInterrupted;
    }
    return status;
}

} // namespace velumbra::cli

// Inputs, outputs and the per-picture loop shared by the picture commands.

#include "cli/picture_batch.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <set>

#include "document/file_access.h"

namespace velumbra::cli {

namespace {

// Turns the shared picture options into a list of BatchItems and runs the per-picture work over
// them. addOptions() registers the options under these names, and read() copies the parsed values
// into the batch. plan() builds one item per input, the sample first, fills in each output path
// and refuses outputs that collide with each other, with an input or with a protected file. run()
// plans again, makes the output folder and checks writability before any work. It then reads,
// processes and writes the pictures one by one, keeping the highest error code met.
const QString kSample = QStringLiteral("sample");
const QString kOutput = QStringLiteral("output");
const QString kOutDir = QStringLiteral("out-dir");
const QString kFormat = QStringLiteral("format");
const QString kStripMetadata = QStringLiteral("strip-metadata");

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
    parser.addOption(QCommandLineOption(kStripMetadata,
                                        QStringLiteral("Leave out the photograph's camera record (EXIF: camera, lens, "
                                                       "exposure, date, place), which is otherwise kept.")));
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("Pictures to process."),
                                 QStringLiteral("INPUT..."));
}

void PictureBatch::read(const QCommandLineParser& parser)
{
    // value() gives only the last of repeated values, so a second -o, --out-dir or --format would
    // otherwise be dropped without notice.
    for (const QString& name : {kOutput, kOutDir, kFormat})
        if (parser.values(name).size() > 1)
            UsageError(QStringLiteral("--%1 is given more than once").arg(name));
    inputs_ = parser.positionalArguments();
    sample_ = parser.isSet(kSample);
    stripMetadata_ = parser.isSet(kStripMetadata);
    output_ = parser.value(kOutput);
    outDir_ = parser.value(kOutDir);
    // With -o the output's own extension decides the type, so --format there would have no effect.
    if (parser.isSet(kFormat) && parser.isSet(kOutput))
        UsageError(QStringLiteral("--format is for --out-dir; with -o the file name's extension gives the type"));
    if (parser.isSet(kFormat)) {
        // Case and one leading dot are ignored: "--format .WEBP" gives "webp". The default "png"
        // stays when --format is absent.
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
    // Exactly one of the two must be set; the message depends on whether both are missing or both
    // are given.
    if (output_.isEmpty() == outDir_.isEmpty())
        UsageError(output_.isEmpty() ? QStringLiteral("give either -o OUTPUT or --out-dir DIR")
                                     : QStringLiteral("give either -o OUTPUT or --out-dir DIR, not both"));

    std::vector<BatchItem> items;
    // An empty inputPath marks the sample; it is placed before the named inputs.
    if (sample_)
        items.push_back({QString(), QStringLiteral("sample"), QString()});
    for (const QString& in : inputs_)
        items.push_back({in, Shown(in), QString()});

    if (!output_.isEmpty()) {
        // The count includes the sample, so "-o out.png --sample a.jpg" is refused.
        if (items.size() > 1)
            UsageError(QStringLiteral("-o takes one input; use --out-dir DIR for several"));
        if (!IsWritableExtension(QFileInfo(output_).suffix()))
            UsageError(QStringLiteral("cannot tell the file type of '%1': use .png, .jpg, .jpeg or .webp")
                           .arg(output_));
        items[0].outputPath = output_;
    } else {
        for (BatchItem& item : items) {
            // completeBaseName drops only the last suffix: "/a/photo.v2.jpg" with "--out-dir out"
            // and the default format gives "out/photo.v2.png". The sample gives "out/sample.png".
            const QString base = item.inputPath.isEmpty() ? QStringLiteral("sample")
                                                           : QFileInfo(item.inputPath).completeBaseName();
            item.outputPath = QDir(outDir_).filePath(base + QLatin1Char('.') + format_);
        }
    }

    // Names are compared where they lead: through links, aliases of folders
    // and hard links alike.
    std::vector<FileIdentity> readFiles;
    std::set<QString> readNames;
    // The sample has no file and takes no part in these comparisons.
    for (const QString& in : inputs_) {
        readFiles.push_back(IdentityOf(in));
        readNames.insert(ResolvedOutputName(in));
    }
    std::vector<FileIdentity> protectedFiles;
    std::set<QString> protectedNames;
    for (const QString& file : protectedFiles_) {
        protectedFiles.push_back(IdentityOf(file));
        protectedNames.insert(ResolvedOutputName(file));
    }
    std::set<QString> outputs;
    for (const BatchItem& item : items) {
        const QString out = ResolvedOutputName(item.outputPath);
        // A failed insert means two items resolve to the same file, e.g. "a/x.jpg" and "b/x.png"
        // both becoming "out/x.png".
        if (!outputs.insert(out).second)
            UsageError(QStringLiteral("two inputs would both be written to '%1'").arg(Shown(item.outputPath)));
        const FileIdentity outId = IdentityOf(item.outputPath);
        // Both the resolved name and the file identity are compared, so a hard link to an input is
        // caught as well as a symbolic link.
        if (readNames.count(out) || std::find(readFiles.begin(), readFiles.end(), outId) != readFiles.end())
            UsageError(QStringLiteral("the output '%1' is one of the inputs; inputs are never overwritten")
                           .arg(Shown(item.outputPath)));
        if (protectedNames.count(out) || std::find(protectedFiles.begin(), protectedFiles.end(), outId) != protectedFiles.end())
            UsageError(QStringLiteral("the output '%1' is a file this command reads; it is never overwritten")
                           .arg(Shown(item.outputPath)));
    }
    return items;
}

int PictureBatch::run(const Process& process, InterruptWatch* interrupt) const
{
    // plan() runs again here, so bad outputs are refused even when the caller did not plan first.
    const std::vector<BatchItem> items = plan();
    // The folder is made first, so the writability checks below do not fail just because it is
    // missing.
    if (!outDir_.isEmpty())
        if (const Status made = MakeFolders(outDir_); !made)
            Failure(QStringLiteral("cannot make the output folder '%1': %2").arg(Shown(outDir_), made.error()));
    // Before any picture is worked on: an output that cannot be written
    // would waste every effect run of the batch.
    std::vector<QString> unwritable(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const Status writable = CheckWritableFile(items[i].outputPath);
        if (writable)
            continue;
        const QString message = QStringLiteral("cannot write '%1': %2").arg(Shown(items[i].outputPath), writable.error());
        // A folder that cannot take any file stops the batch at once.
        if (!output_.isEmpty() || !CheckWritableFile(QDir(outDir_).filePath(QStringLiteral(".velumbra-check"))))
            Failure(message);
        unwritable[i] = message;
    }

    // interrupt may be null, and then the batch is never interrupted.
    auto interrupted = [interrupt] { return interrupt && interrupt->interrupted(); };
    int status = ExitOk;
    for (size_t i = 0; i < items.size(); ++i) {
        const BatchItem& item = items[i];
        // Checked before each picture, so no new picture is started after Ctrl+C.
        if (interrupted())
            break;
        try {
            // Raised inside the try, so it counts as this picture's failure and the loop goes on.
            if (!unwritable[i].isEmpty())
                Failure(unwritable[i]);
            QByteArray exif;
            const Image picture = item.inputPath.isEmpty() ? SamplePicture()
                                                            : ReadPicture(item.inputPath, stripMetadata_ ? nullptr : &exif);
            const std::optional<Image> result = process(picture, item);
            // An interruption that arrives during processing also keeps this result from being
            // written.
            if (result && !interrupted())
                WritePicture(*result, item.outputPath, exif);
        } catch (const CliError& e) {
            // One picture failed: say so and go on with the others.
            QTextStream(stderr) << "velumbra-cli: " << e.message << '\n';
            // The highest code seen is kept, whichever picture it came from.
            status = std::max(status, e.code);
        }
    }
    // An interruption outranks any earlier failures in the exit status.
    if (interrupted()) {
        QTextStream(stderr) << "velumbra-cli: interrupted; nothing written for the picture in progress\n";
        return ExitInterrupted;
    }
    return status;
}

} // namespace velumbra::cli

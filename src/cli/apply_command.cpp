// `velumbra-cli apply`: runs an effect on pictures through the effect runner,
// exactly as the program's "Apply effect" does, and writes the results.
//
// Options live in one table (ApplyOptions below): each entry declares the
// option and reads it into the ApplyRequest. Entries are read in table order,
// so an entry may rely on what earlier ones set (--params on --effect's
// defaults). An option that needs to set up the runner's host before the
// pictures are processed pushes a step onto ApplyRequest::prepareHost.

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <array>
#include <cstring>
#include <optional>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "effects/effect_table.h"
#include "effects/painting/brush_repository.h"
#include "engine/headless_host.h"
#include "engine/random.h"
#include "engine/runner.h"
#include "document/parameter_files.h"

namespace velumbra::cli {

namespace {

// Every run gets this preview state, with zoom 1 and origin (0, 0), whether or not --preview is
// set.
constexpr int PreviewSize = 200;  // the preview pane: a 200 × 200 region at (0, 0), zoom 1

// Filled by the option table's entries in order, then read by RunEffect for each picture.
// effectNumber stays −1 only until the --effect entry runs, and that entry reports a usage error
// for a missing or unknown effect.
struct ApplyRequest {
    int effectNumber = -1;
    // The five parameters, each 0 … 100: first the effect's defaults, then overridden by
    // --params-file and --params.
    std::array<int, 5> params{};
    // Set only by --seed; when it is empty, RunEffect neither seeds nor locks the generator.
    std::optional<std::uint32_t> seed;
    bool preview = false;
    bool paintOver = false;  //!< "Erase background" off
    QString over;            //!< --over: the picture the strokes are laid on
    QStringList brushes;  //!< --brushes: PNG files and ZIP archives of PNG files
    //! Steps run on each picture's host before its effect starts.
    std::vector<std::function<void(HeadlessEffectHost&)>> prepareHost;
};

// One command-line option paired with the code that reads it into an ApplyRequest.
struct ApplyOption {
    QCommandLineOption option;
    //! Reads the option into the request (also when it is not set); throws CliError.
    std::function<void(const QCommandLineParser&, ApplyRequest&)> read;
};

// index is the 1-based position, used only in the messages. Example: " 40 " gives 40, while "4.5"
// and "101" are rejected.
int ParseParameter(const QString& text, int index)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        UsageError(QStringLiteral("parameter %1 '%2' is not a whole number").arg(index).arg(text));
    if (v < 0 || v > 100)
        UsageError(QStringLiteral("parameter %1 is %2; parameters run from 0 to 100").arg(index).arg(v));
    return v;
}

//! "301, 302 and 303": the effects that paint with custom brushes.
QString CustomBrushEffects()
{
    return EffectNumberList([](const EffectInfo& e) { return e.customBrushes; });
}

const std::vector<ApplyOption>& ApplyOptions()
{
    // Built once, on the first call. RunApply calls ApplyOptions twice, once to declare the
    // options and once to read them, and both calls see the same entries in the same order.
    static const std::vector<ApplyOption> table = {
        {QCommandLineOption({QStringLiteral("e"), QStringLiteral("effect")},
                            QStringLiteral("The effect, by number or name (see 'velumbra-cli list')."),
                            QStringLiteral("N|NAME")),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             // --effect is required, and every later entry may use r.effectNumber.
             if (!p.isSet(QStringLiteral("effect")))
                 UsageError(QStringLiteral("no effect given (--effect N|NAME)"));
             const QString text = p.value(QStringLiteral("effect"));
             r.effectNumber = EffectNumberFromText(text);
             if (r.effectNumber < 0)
                 UsageError(QStringLiteral("unknown effect '%1' (see 'velumbra-cli list')").arg(text));
             const EffectInfo* info = FindEffectInfo(r.effectNumber);
             // Copies the five catalogue defaults, so later entries change only the values they
             // are given.
             for (size_t i = 0; i < 5; ++i)
                 r.params[i] = info->defaults[i];
         }},
        {QCommandLineOption(QStringLiteral("params-file"),
                            QStringLiteral("Take the effect's parameters from a parameter file (.vlb, as the "
                                           "program saves it); numbers given with --params override them."),
                            QStringLiteral("FILE")),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             if (!p.isSet(QStringLiteral("params-file")))
                 return;
             const QString path = p.value(QStringLiteral("params-file"));
             // Entries the file does not mention keep the catalogue's defaults.
             ParameterTable table;
             InitializeParameters(table);
             ParameterFileReport report;
             // A file that reads without error but holds no effect section is still rejected as
             // not being a parameter file.
             if (const Status read = ReadParameterFile(path, table, &report); !read)
                 Failure(QStringLiteral("cannot read '%1': %2").arg(Shown(path), read.error()));
             if (report.sections == 0)
                 Failure(QStringLiteral("'%1' holds no effect section ([Effect_N_M]); is it a parameter file?")
                             .arg(Shown(path)));
             for (const QString& warning : report.warnings)
                 QTextStream(stderr) << "velumbra-cli: warning: '" << Shown(path) << "' " << warning << '\n';
             // Takes the entry of the chosen effect; its values are numbered 1 to 5, hence i + 1.
             const EffectParameters* entry = ParamsEntry(table, r.effectNumber);
             for (int i = 0; i < 5; ++i)
                 r.params[size_t(i)] = entry->value(i + 1);
         }},
        {QCommandLineOption({QStringLiteral("p"), QStringLiteral("params")},
                            QStringLiteral("Up to five parameters 0 … 100, comma separated; missing or empty "
                                           "ones take the effect's defaults (e.g. 10,40 or ,,50)."),
                            QStringLiteral("a,b,c,d,e")),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             if (!p.isSet(QStringLiteral("params")))
                 return;
             // Example: ",,50" splits into three parts of which only the third is non-empty, so
             // only parameter 3 becomes 50; "10,40" sets parameters 1 and 2. Empty parts keep
             // whatever earlier entries set.
             const QStringList parts = p.value(QStringLiteral("params")).split(QLatin1Char(','));
             // Six or more parts are refused rather than cut short.
             if (parts.size() > 5)
                 UsageError(QStringLiteral("--params takes at most five values, got %1").arg(parts.size()));
             for (int i = 0; i < parts.size(); ++i)
                 if (!parts[i].trimmed().isEmpty())
                     r.params[size_t(i)] = ParseParameter(parts[i], i + 1);
         }},
        {QCommandLineOption(QStringLiteral("seed"),
                            QStringLiteral("Seed of the random generator, 0 … 4294967295, set before each "
                                           "picture: the same seed gives the same result."),
                            QStringLiteral("S")),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             if (!p.isSet(QStringLiteral("seed")))
                 return;
             bool ok = false;
             const qulonglong s = p.value(QStringLiteral("seed")).trimmed().toULongLong(&ok);
             // 0xFFFFFFFF is 4294967295, the largest 32-bit seed, so 4294967296 is refused.
             if (!ok || s > 0xFFFFFFFFull)
                 UsageError(QStringLiteral("--seed must be a whole number from 0 to 4294967295"));
             r.seed = std::uint32_t(s);
         }},
        {QCommandLineOption(QStringLiteral("paint-over"),
                            QStringLiteral("Turn \"Erase background\" off: the painting effects (%1) lay their "
                                           "strokes on the input picture instead of a blank canvas.")
                                .arg(EffectNumberList([](const EffectInfo& e) { return e.honoursEraseBackground; },
                                                      QStringLiteral(", ")))),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             if (!p.isSet(QStringLiteral("paint-over")))
                 return;
             // For other effects the option is still taken, with only a note on stderr.
             if (!HonoursEraseBackground(r.effectNumber))
                 QTextStream(stderr) << "velumbra-cli: note: --paint-over changes nothing for effect "
                                     << r.effectNumber << '\n';
             r.paintOver = true;
             // RunEffect runs this step on each picture's host before the effect starts.
             r.prepareHost.push_back([](HeadlessEffectHost& host) { host.setEraseBackground(false); });
         }},
        {QCommandLineOption(QStringLiteral("over"),
                            QStringLiteral("Paint over PICTURE, a picture of the input's size such as an earlier "
                                           "effect's result, as the program does with \"Erase background\" off "
                                           "(implies --paint-over)."),
                            QStringLiteral("PICTURE")),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             if (!p.isSet(QStringLiteral("over")))
                 return;
             // Unlike --paint-over, --over is an error for effects that do not honour "Erase
             // background".
             if (!HonoursEraseBackground(r.effectNumber))
                 UsageError(QStringLiteral("--over applies to effects %1, which can paint over a picture")
                                .arg(EffectNumberList([](const EffectInfo& e) { return e.honoursEraseBackground; })));
             r.over = p.value(QStringLiteral("over"));
             // --paint-over comes before this entry in the table, so if it was given its step is
             // already queued and a second one is not added.
             if (r.paintOver)
                 return;  // --paint-over has turned the switch off already
             r.paintOver = true;
             r.prepareHost.push_back([](HeadlessEffectHost& host) { host.setEraseBackground(false); });
         }},
        {QCommandLineOption(QStringLiteral("preview"),
                            QStringLiteral("Run the preview instead of the full effect: the 200 × 200 region at the "
                                           "top left, at zoom 1.")),
         [](const QCommandLineParser& p, ApplyRequest& r) { r.preview = p.isSet(QStringLiteral("preview")); }},
        {QCommandLineOption(QStringLiteral("brushes"),
                            QStringLiteral("Paint with custom brushes: a PNG file or a ZIP archive of PNG files, "
                                           "one tip per picture (repeat the option for more files). Effects %1 "
                                           "only.")
                                .arg(CustomBrushEffects()),
                            QStringLiteral("FILE")),
         [](const QCommandLineParser& p, ApplyRequest& r) {
             // values() returns every occurrence, since --brushes may repeat; RunApply exempts it
             // from the repeat check.
             r.brushes = p.values(QStringLiteral("brushes"));
             if (!r.brushes.isEmpty() && !AcceptsCustomBrushes(r.effectNumber))
                 UsageError(QStringLiteral("--brushes applies to effects %1, which paint with the brush sheet")
                                .arg(CustomBrushEffects()));
         }},
    };
    return table;
}

QString ApplyUsage(const QCommandLineParser& parser)
{
    QString help = parser.helpText();
    // indexOf returns −1 when there is no newline, and mid(0) then keeps the whole text.
    help = help.mid(help.indexOf(QLatin1Char('\n')) + 1);  // drop Qt's own usage line
    return QStringLiteral("Usage: velumbra-cli apply --effect N|NAME [--params-file FILE.vlb] [--params a,b,c,d,e]\n"
                          "                          [--seed S] [--preview] [--paint-over] [--over PICTURE]\n"
                          "                          [--brushes FILE]... [--sample]\n"
                          "                          ") +
           PictureBatch::usageTail() +
           QStringLiteral("\n\n"
                          "Runs the effect on each input in turn and writes the result; an existing output is\n"
                          "replaced only by a complete new file, inputs are never changed. Ctrl+C cancels and\n"
                          "writes nothing for the picture in progress.\n") +
           help;
}

//! Whether two pictures have the same size and the same pixels.
bool SamePicture(const Image& a, const Image& b)
{
    // Compares sizes first, then takes a shortcut when sameObject reports a shared object, then
    // compares row by row. Each row compares only its width pixels, so bytes past a row's last
    // pixel play no part.
    if (a.size() != b.size())
        return false;
    if (a.sameObject(b))
        return true;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constRow(y), b.constRow(y), size_t(a.width()) * sizeof(Argb)) != 0)
            return false;
    return true;
}

// Done carries a result, Cancelled makes the batch write nothing for the picture, and Failed is
// reported through Failure.
enum class RunResult { Done, Cancelled, Failed };

//! Runs the effect on one picture through the runner and waits for the job.
RunResult RunEffect(const ApplyRequest& r, const Image& picture, const Image& over, const QString& label,
                    InterruptWatch& interrupt, Image& result)
{
    // A fresh host is made for each picture, so the prepareHost steps apply anew each time.
    HeadlessEffectHost host(false);  // nothing shows pictures in progress
    host.setDocument(picture);
    // Zoom 1 with the 200 × 200 region at the origin, which is the region --preview runs on.
    host.setPreviewState(PreviewState{1.0, QSize(PreviewSize, PreviewSize), 0, 0});
    for (const auto& step : r.prepareHost)
        step(host);
    // Set after the prepareHost steps, so the strokes are laid on the --over picture.
    if (!over.isNull())
        host.setDisplayImage(over);  // the picture on show, which the strokes are laid on

    ProgressBar bar(QStringLiteral("%1  %2").arg(GetEffectName(r.effectNumber), label));
    host.onProgress = [&bar](int v) { bar.update(v); };

    QEventLoop loop;
    // If the job ends while ProcessEffect is still running, quit() has already been called and
    // exec() would not return; ended skips the loop in that case.
    bool ended = false;
    JobOutcome outcome = JobOutcome::NotRun;
    host.onJobEnded = [&](int, bool, JobOutcome o) {
        ended = true;
        outcome = o;
        loop.quit();
    };
    // Ctrl+C: cancel through the runner. A full run stops on Cancel, a preview
    // when it goes stale. The job clears Cancel when it starts, so keep
    // asserting it until the job has ended.
    QTimer keepCancelling;
    // Started only by cancel; until it is stopped after the loop, it sets the cancel flag again
    // every 20 ms.
    keepCancelling.setInterval(20);
    QObject::connect(&keepCancelling, &QTimer::timeout, [] { SetCancel(true); });
    auto cancel = [&] {
        SetCancel(true);
        // Bumping the preview generation makes a running preview stale, which is how a preview
        // stops.
        BumpPreviewGeneration();
        keepCancelling.start();
    };
    interrupt.setHandler(cancel);

    if (r.seed) {
        // Reseeded before each picture, so every picture in a batch starts from the same seed.
        RandSeed(*r.seed);
        SetSeedLocked(true);
    }
    // Clears any cancel left over from an earlier picture before this one starts.
    SetCancel(false);
    ProcessEffect(r.effectNumber, r.params, r.preview);
    // If an interrupt has already been seen, cancelling starts now rather than waiting for the
    // handler.
    if (interrupt.interrupted())
        cancel();
    if (!ended)
        loop.exec();
    keepCancelling.stop();
    interrupt.setHandler({});
    // Waits, with a limit of 60000, for the effect's jobs before the host and the progress bar go
    // out of scope.
    WaitForEffectJobs(60000);
    bar.finish();
    // Leaves the cancel flag clear for the next picture.
    SetCancel(false);
    for (const QString& message : host.messages())  // what the window would show in a message box
        QTextStream(stderr) << "velumbra-cli: warning: " << message << '\n';

    // An interrupt counts as a cancel whatever the job's outcome, so nothing is written for this
    // picture.
    if (interrupt.interrupted() || outcome == JobOutcome::Cancelled || outcome == JobOutcome::Stale)
        return RunResult::Cancelled;
    if (outcome != JobOutcome::Published)
        return RunResult::Failed;
    // A preview's result is the host's last preview; a full run's result is the picture the host
    // displays.
    result = r.preview ? host.lastPreview() : host.displayImage();
    return result.isNull() ? RunResult::Failed : RunResult::Done;
}

} // namespace

int RunApply(const QStringList& args)
{
    QCommandLineParser parser;
    // In this mode a single dash also introduces a long name, so -effect reads like --effect.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    for (const ApplyOption& o : ApplyOptions())
        parser.addOption(o.option);
    PictureBatch::addOptions(parser);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << ApplyUsage(parser) << '\n';
        return ExitOk;
    }

    // Every option except --brushes may appear only once.
    RejectRepeatedOptions(parser, {QStringLiteral("brushes")});
    ApplyRequest request;
    for (const ApplyOption& o : ApplyOptions())
        o.read(parser, request);
    PictureBatch batch;
    batch.read(parser);
    // The brush files and the parameter file are inputs as well, so they are handed to the batch
    // before plan() runs.
    for (const QString& file : request.brushes)
        batch.protectFile(file);
    if (parser.isSet(QStringLiteral("params-file")))
        batch.protectFile(parser.value(QStringLiteral("params-file")));
    batch.plan();  // usage errors before anything is loaded

    // An effect can be in the catalogue yet have no processing code in this build; this is caught
    // before any picture is read.
    if (!FindEffectProc(request.effectNumber))
        Failure(QStringLiteral("effect %1 \"%2\" is not available in this build")
                    .arg(request.effectNumber)
                    .arg(GetEffectName(request.effectNumber)));

    if (!request.brushes.isEmpty()) {
        // Each brush path must be a regular file; the message tells a missing path apart from
        // something else, such as a folder.
        for (const QString& file : request.brushes)
            if (!QFileInfo(file).isFile())
                Failure(QStringLiteral("cannot read brushes '%1': %2")
                            .arg(Shown(file), QFileInfo::exists(file) ? QStringLiteral("not a file")
                                                                       : QStringLiteral("no such file")));
        // An empty string from LoadCustomBrushes means success.
        const QString error = LoadCustomBrushes(request.brushes);
        if (!error.isEmpty())
            Failure(error);
    }

    Image over;
    // The --over picture is read once and shared by every input.
    if (!request.over.isEmpty())
        over = ReadPicture(request.over);

    InterruptWatch interrupt;
    return batch.run(
        [&](const Image& picture, const BatchItem& item) -> std::optional<Image> {
            // Checked for each input, since the inputs of a batch may differ in size.
            if (!over.isNull() && over.size() != picture.size())
                Failure(QStringLiteral("'%1' is %2 × %3 but '%4' is %5 × %6: --over needs a picture of the input's size")
                            .arg(request.over)
                            .arg(over.width())
                            .arg(over.height())
                            .arg(item.label)
                            .arg(picture.width())
                            .arg(picture.height()));
            Image result;
            switch (RunEffect(request, picture, over, item.label, interrupt, result)) {
            case RunResult::Cancelled:
                return std::nullopt;
            case RunResult::Failed:
                // LastEffectFailure's text is appended only when it is non-empty.
                Failure(QStringLiteral("the effect failed on '%1'").arg(item.label) +
                        (LastEffectFailure().isEmpty() ? QString() : QStringLiteral(": ") + LastEffectFailure()));
            case RunResult::Done:
                break;
            }
            // Painting over the input itself judges every stroke against the
            // picture it would be laid on: none is laid.
            const Image& canvas = over.isNull() ? picture : over;
            // A result identical to its canvas gets a warning but is still returned for writing;
            // the hint about --over is added only when the effect painted over the input itself.
            if (SamePicture(result, canvas))
                QTextStream(stderr) << "velumbra-cli: warning: effect " << request.effectNumber
                                    << " changed nothing on '" << item.label << "'"
                                    << (over.isNull() && request.paintOver ? " (it painted over the input itself; "
                                                                                  "give the picture to paint on with --over)"
                                                                                : "")
                                    << '\n';
            return result;
        },
        &interrupt);
}

} // namespace velumbra::cli

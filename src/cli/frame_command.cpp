// `velumbra-cli frame`: puts a frame around pictures as the frame panel does:
// an embedded frame (or a frame picture file) over a margin of one colour,
// stretched in nine slices, or the brushstrokes frame, run through the effect
// runner like the panel's "Apply brushstrokes frame".

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <optional>

#include "cli/cli.h"
#include "cli/picture_batch.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/brushstrokes_frame.h"
#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/random.h"
#include "engine/runner.h"
#include "tools/frame.h"

namespace velumbra::cli {

namespace {

constexpr int DefaultMargin = 150;  // the frame panel's margin when it opens

// The help text: a hand-written usage line and description, then Qt's option list.
QString FrameUsage(const QCommandLineParser& parser)
{
    QString help = parser.helpText();
    help = help.mid(help.indexOf(QLatin1Char('\n')) + 1);  // drop Qt's own usage line
    return QStringLiteral("Usage: velumbra-cli frame (--frame N|FILE | --brushstrokes) [--margin PX] [--color RRGGBB]\n"
                          "                          [--seed S] [--sample] ") +
           PictureBatch::usageTail() +
           QStringLiteral("\n\n"
                          "Frames each input in turn and writes the result, larger than the input by the\n"
                          "margin and the frame's borders. --frame takes a number or name from\n"
                          "'velumbra-cli list --frames', or a picture file with a transparent opening in its\n"
                          "middle. --brushstrokes paints a border of the margin's width and colour whose\n"
                          "transition to the picture is laid with brush strokes. Ctrl+C cancels and writes\n"
                          "nothing for the picture in progress.\n") +
           help;
}

// The outcome of RunBrushstrokes: Cancelled makes the caller return no result for the picture, and
// Failed makes it throw Failure.
enum class RunResult { Done, Cancelled, Failed };

//! The brushstrokes frame on one picture through the runner, as the window runs it.
RunResult RunBrushstrokes(const Image& picture, const BrushstrokesFrameParameters& parameters, const QString& label,
                          InterruptWatch& interrupt, Image& result)
{
    // Runs with the picture as the document; the result is read back from displayImage() at the
    // end.
    HeadlessEffectHost host(false);  // nothing shows pictures in progress
    host.setDocument(picture);
    ProgressBar bar(QStringLiteral("%1  %2").arg(GetEffectName(BrushstrokesFrameEffectNumber), label));
    // The runner's progress values drive the bar on stderr.
    host.onProgress = [&bar](int v) { bar.update(v); };

    QEventLoop loop;
    bool ended = false;
    JobOutcome outcome = JobOutcome::NotRun;
    // Records the outcome and quits the loop; ended covers a job that finishes before loop.exec()
    // is reached, where exec would otherwise wait for a quit that has already happened.
    host.onJobEnded = [&](int, bool, JobOutcome o) {
        ended = true;
        outcome = o;
        loop.quit();
    };
    // The job clears Cancel when it starts, so Ctrl+C keeps asserting it.
    QTimer keepCancelling;
    // Once started, the cancel flag is set again every 20 ms, so a job that clears it as it starts
    // still sees the cancel.
    keepCancelling.setInterval(20);
    QObject::connect(&keepCancelling, &QTimer::timeout, [] { SetCancel(true); });
    // The InterruptWatch handler, called on the event loop's thread: it sets the flag at once and
    // starts the repeating timer.
    auto cancel = [&] {
        SetCancel(true);
        keepCancelling.start();
    };
    interrupt.setHandler(cancel);

    // Cleared before the start so that a cancel left over from an earlier picture does not stop
    // this one.
    SetCancel(false);
    StartBrushstrokesFrame(parameters);
    // A Ctrl+C that came before the handler was installed still leaves interrupted() true, so the
    // job is cancelled at once.
    if (interrupt.interrupted())
        cancel();
    if (!ended)
        loop.exec();
    keepCancelling.stop();
    // The handler captures the loop and timer, which are locals of this function, so it is removed
    // before they go out of scope.
    interrupt.setHandler({});
    // Waits for the effect jobs to end before the flag is cleared, so a job still running keeps
    // seeing the cancel.
    WaitForEffectJobs(60000);
    bar.finish();
    SetCancel(false);

    // An interruption outranks the outcome: a job that published after Ctrl+C still counts as
    // cancelled, and nothing is written.
    if (interrupt.interrupted() || outcome == JobOutcome::Cancelled)
        return RunResult::Cancelled;
    if (outcome != JobOutcome::Published)
        return RunResult::Failed;
    // A published job with a null display picture still counts as a failure.
    result = host.displayImage();
    return result.isNull() ? RunResult::Failed : RunResult::Done;
}

} // namespace

int RunFrame(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption frameOption(QStringLiteral("frame"),
                                         QStringLiteral("The frame: a number or name from 'velumbra-cli list --frames', "
                                                        "or a frame picture file."),
                                         QStringLiteral("N|FILE"));
    const QCommandLineOption brushstrokes(QStringLiteral("brushstrokes"),
                                          QStringLiteral("Paint the brushstrokes frame instead of a frame picture."));
    const QCommandLineOption margin(QStringLiteral("margin"),
                                    QStringLiteral("Margin (with --brushstrokes: border) width in pixels, 0 … %1 "
                                                   "(default %2).")
                                        .arg(MaxFrameMargin)
                                        .arg(DefaultMargin),
                                    QStringLiteral("PX"));
    const QCommandLineOption colour({QStringLiteral("color"), QStringLiteral("colour")},
                                    QStringLiteral("Margin (or border) colour as RRGGBB or AARRGGBB (default FFFFFF, "
                                                   "white)."),
                                    QStringLiteral("RRGGBB"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the random generator for the brushstrokes, set before each "
                                                 "picture: the same seed gives the same strokes."),
                                  QStringLiteral("S"));
    for (const QCommandLineOption& o : {help, frameOption, brushstrokes, margin, colour, seed})
        parser.addOption(o);
    PictureBatch::addOptions(parser);
    if (!parser.parse(args))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << FrameUsage(parser) << '\n';
        return ExitOk;
    }

    // Exactly one of the two must be given: both, or neither, is a usage error.
    if (parser.isSet(frameOption) == parser.isSet(brushstrokes))
        UsageError(QStringLiteral("give either --frame N|FILE or --brushstrokes"));
    const int marginPx = parser.isSet(margin)
                             ? ParseIntOption(parser.value(margin), QStringLiteral("margin"), 0, MaxFrameMargin)
                             : DefaultMargin;
    // The default is FFFFFFFF in AARRGGBB order, which is white with full alpha.
    const Argb marginColour =
        parser.isSet(colour) ? ParseColourOption(parser.value(colour), QStringLiteral("color")) : 0xFFFFFFFFu;
    std::optional<std::uint32_t> seedValue;
    if (parser.isSet(seed)) {
        // --seed is accepted only with --brushstrokes.
        if (!parser.isSet(brushstrokes))
            UsageError(QStringLiteral("--seed applies to --brushstrokes only (a frame picture has no randomness)"));
        seedValue = ParseSeedOption(parser.value(seed));
    }
    PictureBatch batch;
    batch.read(parser);
    // Only the --frame form hands its value to protectFile, before plan().
    if (parser.isSet(frameOption))
        batch.protectFile(parser.value(frameOption));
    batch.plan();  // usage errors before anything is loaded

    // Passed to batch.run and, on the brushstrokes path, to each RunBrushstrokes call, so one
    // Ctrl+C is seen by both.
    InterruptWatch interrupt;
    if (parser.isSet(brushstrokes)) {
        const BrushstrokesFrameParameters parameters{marginPx, BrushstrokesFrameBrushSize, marginColour};
        return batch.run(
            [&](const Image& picture, const BatchItem& item) -> std::optional<Image> {
                // Size and margin are checked before the job starts; a refusal fails this picture
                // alone.
                const QString refused = CheckBrushstrokesFrame(picture.size(), marginPx);
                if (!refused.isEmpty())
                    Failure(QStringLiteral("cannot frame '%1': %2").arg(item.label, refused));
                // The seed is set again before each picture, so with the same seed every picture
                // gets the same strokes.
                if (seedValue) {
                    RandSeed(*seedValue);
                    SetSeedLocked(true);
                }
                Image result;
                switch (RunBrushstrokes(picture, parameters, item.label, interrupt, result)) {
                case RunResult::Cancelled:
                    // The picture in progress gets no result, as the help text promises for
                    // Ctrl+C.
                    return std::nullopt;
                case RunResult::Failed:
                    Failure(QStringLiteral("the brushstrokes frame failed on '%1'").arg(item.label));
                case RunResult::Done:
                    break;
                }
                return result;
            },
            &interrupt);
    }

    // Reached only on the --frame path, because the brushstrokes branch has already returned; an
    // unreadable file is a Failure and an unknown number a UsageError.
    const Image frame = ChooseNamedPicture(FrameList(), parser.value(frameOption), QStringLiteral("frame"));
    FrameLayout probe;
    // A trial layout on a 1 × 1 picture with no margin tests the frame itself once, so an unusable
    // frame stops the command before any input is read instead of failing on every picture.
    const QString unusable = PlanFrame(QSize(1, 1), frame, 0, probe);
    if (!unusable.isEmpty())
        Failure(QStringLiteral("cannot use the frame '%1': %2").arg(parser.value(frameOption), unusable));
    return batch.run(
        [&](const Image& picture, const BatchItem& item) -> std::optional<Image> {
            // The command line's picture is both the displayed picture and its source.
            const FramedPictures framed = FramePictures(picture, Image(), frame, marginPx, marginColour);
            // A framing error fails only the current picture, named by its label.
            if (!framed.error.isEmpty())
                Failure(QStringLiteral("cannot frame '%1': %2").arg(item.label, framed.error));
            return framed.result;
        },
        &interrupt);
}

} // namespace velumbra::cli

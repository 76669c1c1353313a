// Document commands, the keyboard table, the runner refusals and full runs,
// driven through the real window.

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include "app/widgets.h"
#include "app/workspace_area.h"
#include "effects/effect_table.h"
#include "test_window.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {
// Two images count as identical only when their sizes match and their QImage contents compare
// equal; unlike CloseTo below it allows no tolerance, so it is used only where no history round
// trip has happened.
bool SamePixels(const Image& a, const Image& b)
{
    return a.size() == b.size() && a.qimage() == b.qimage();
}
} // namespace

// Each test slot builds its own TestWindow; the shared temporary directory dir_ holds the pictures
// that WritePicture and MakePicture write for the whole run.
class CommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
private Q_SLOTS:
    // Runs before every test: clears runner state left by the previous test and installs
    // InvertEffect under effect number 300 and EndlessEffect under 100, so the tests decide what
    // those effects do.
    void init()
    {
        ResetRunnerStateForTesting();
        SetEffectProcForTesting(300, InvertEffect);
        SetEffectProcForTesting(100, EndlessEffect);
    }
    // Removes both test procedures after every test so no stub outlives the test that relied on
    // it; one test below also clears 300 itself.
    void cleanup()
    {
        SetEffectProcForTesting(300, nullptr);
        SetEffectProcForTesting(100, nullptr);
    }

    // With no picture open, Apply must produce exactly one message and must not start a job.
    void applyWithoutAnImageSaysNoImageLoaded()
    {
        TestWindow w;
        QTest::mouseClick(w.effects()->applyButton(), Qt::LeftButton);
        QCOMPARE(w.messages, QStringList{"No image loaded"});
        QVERIFY(!IsEffectRunning());
    }

    void applyEffectEndToEndBecomesAHistoryState()
    {
        TestWindow w;
        // Opening a picture makes exactly one history state; the first Apply must add the second.
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 40, 30)));
        const Image original = w.document()->result();
        QCOMPARE(w.document()->history().Count(), 1);
        QSignalSpy ended(w.effects(), &EffectPanel::jobEnded);
        QTest::mouseClick(w.effects()->applyButton(), Qt::LeftButton);
        QVERIFY(IsEffectRunning());
        // Waits for a jobEnded whose second argument is false, then reads its third argument as
        // the JobOutcome; the other tests wait for a job the same way.
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && !ended.last().at(1).toBool(), 5000);
        QCOMPARE(ended.last().at(2).toInt(), int(JobOutcome::Published));
        QVERIFY(!IsEffectRunning());
        QCOMPARE(w.document()->history().Count(), 2);
        // The result is the inverted source; the source is unchanged.
        QVERIFY(SamePixels(w.document()->source(), original));
        // Expected pixel: alpha forced to 0xFF and the low 24 colour bits flipped, so an original
        // 0xFF204060 gives 0xFF000000 | 0xDFBF9F = 0xFFDFBF9F.
        QCOMPARE(PixelAtForTest(w.document()->result(), 0, 0), 0xFF000000u | (~PixelAtForTest(original, 0, 0) & 0xFFFFFFu));
        const Image result = w.document()->result();

        // Undo and redo bring both images back (the history stores them
        // compressed, so compare within a small tolerance).
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Z returns to the first state, where result and source are both the opened picture.
        QVERIFY(CloseTo(w.document()->result(), original));
        QVERIFY(CloseTo(w.document()->source(), original));
        // Ctrl+Shift+Z redoes; only the result changes back, and the source stays the original.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(CloseTo(w.document()->result(), result));
        QVERIFY(CloseTo(w.document()->source(), original));
        QVERIFY(w.messages.isEmpty());
    }

    void secondApplyWhileRunningSaysPleaseWaitAndEscapeCancels()
    {
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 40, 30)));
        ClickApply(w);  // a second state, so that undo would have somewhere to go
        QVERIFY(WaitForEffectJobs(5000));
        QCOMPARE(w.document()->history().Count(), 2);
        ClickEffect(w, 1, 0);  // Pencil Sketch 1 runs the endless test effect
        QVERIFY(WaitForScheduledPreview(w));
        QSignalSpy ended(w.effects(), &EffectPanel::jobEnded);
        ClickApply(w);
        // Waits until the running full job has put its first picture into the document: opaque,
        // with the pixel value this test looks for at (0, 0).
        QTRY_VERIFY_WITH_TIMEOUT(w.document()->result().isOpaque() && PixelAtForTest(w.document()->result(), 0, 0) == 0xFF00FF00u, 5000);
        ClickEffect(w, 3, 0);  // its preview runs beside the full run when the timer fires
        // A second Apply while the first job runs is refused with exactly one message naming the
        // running effect.
        ClickApply(w);
        QCOMPARE(w.messages, QStringList{"Please wait for \"Pencil Sketch 1\" to finish processing."});
        // Guarded commands do nothing meanwhile.
        const int cursor = w.document()->history().Cursor();
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        // An unchanged cursor shows that Ctrl+Z was swallowed rather than performed.
        QCOMPARE(w.document()->history().Cursor(), cursor);
        QVERIFY(IsEffectRunning());

        // Esc sets CancelRequested at once; the job itself ends later, hence the wait below.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(CancelRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && !ended.last().at(1).toBool(), 5000);
        QCOMPARE(ended.last().at(2).toInt(), int(JobOutcome::Cancelled));
        QVERIFY(!IsEffectRunning());
        // What the effect had shown stays and is a history state.
        QCOMPARE(PixelAtForTest(w.document()->result(), 0, 0), 0xFF00FF00u);
        // Unlike a run cancelled before it shows anything (next test), this cancelled run still
        // adds a third state holding what it had shown.
        QCOMPARE(w.document()->history().Count(), 3);
    }

    void cancellingBeforeTheFirstStrokeLeavesPictureAndHistory()
    {
        // Smooth painting spends its first seconds matching strokes: the bar
        // shows at once, the picture is not replaced by blank paper, and Esc
        // then leaves both the picture and the history as they were.
        SetEffectProcForTesting(300, nullptr);
        // The longer timeouts below allow for real effect work rather than the quick stubs.
        TestWindow w;
        QTest::mouseClick(w.leftPanel()->toolButton("Default Image"), Qt::LeftButton);
        QVERIFY(WaitForScheduledPreview(w));
        QVERIFY(WaitForEffectJobs(30000));
        const Image original = w.document()->result();
        const int states = w.document()->history().Count();
        ClickEffect(w, 3, 4);
        QVERIFY(WaitForScheduledPreview(w));
        QVERIFY(WaitForEffectJobs(30000));
        QSignalSpy ended(w.effects(), &EffectPanel::jobEnded);
        ClickApply(w);
        QVERIFY(IsEffectRunning());
        QTRY_VERIFY_WITH_TIMEOUT(w.workspaceArea()->progressStrip()->isVisible(), 2000);
        // sameObject checks identity, not equal pixels: while the bar is up the document still
        // holds the very picture it had before Apply.
        QVERIFY(w.document()->result().sameObject(original));
        QTest::keyClick(&w, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && !ended.last().at(1).toBool(), 10000);
        QCOMPARE(ended.last().at(2).toInt(), int(JobOutcome::Cancelled));
        QVERIFY(w.document()->result().sameObject(original));
        // The count taken before Apply is unchanged, so a run cancelled this early adds no state.
        QCOMPARE(w.document()->history().Count(), states);
    }

    void closingDuringARunStopsItAndDetaches()
    {
        // Allocated on the heap so the window can be closed and destroyed mid-run and the runner
        // checked after it is gone.
        auto* w = new TestWindow;
        QVERIFY(OpenWithKeys(*w, WritePicture(dir_, 40, 30)));
        ClickEffect(*w, 1, 0);
        QVERIFY(WaitForScheduledPreview(*w));
        ClickApply(*w);
        QTRY_VERIFY_WITH_TIMEOUT(PixelAtForTest(w->document()->result(), 0, 0) == 0xFF00FF00u, 5000);
        // Closing alone already requests cancellation; the destructor then finishes the teardown.
        w->close();
        QVERIFY(CancelRequested());
        delete w;  // stops the effects, waits, detaches from the runner
        QVERIFY(WaitForEffectJobs(5000));
        QCOMPARE(ActiveEffectJobs(), 0);
        // With no window attached the runner refuses quietly.
        ProcessEffect(300, {0, 0, 0, 0, 0}, false);
        QCOMPARE(ActiveEffectJobs(), 0);
    }

    // Each row gives a key, its modifiers, the text its event carries and one expected outcome;
    // "nothing" matches no check, so for those rows every outcome check must come out false.
    void keyboardTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expect");
        const int ctrl = int(Qt::ControlModifier);
        QTest::newRow("l rotates left") << int(Qt::Key_L) << 0 << "l" << "rotated";
        QTest::newRow("R rotates right") << int(Qt::Key_R) << int(Qt::ShiftModifier) << "R" << "rotated";
        QTest::newRow("s toggles split view") << int(Qt::Key_S) << 0 << "s" << "split";
        QTest::newRow("c opens the coffee dialog") << int(Qt::Key_C) << 0 << "c" << "coffee";
        // The text is the control character that a real Ctrl+Z press carries; the Ctrl+L row below
        // works the same way.
        QTest::newRow("Ctrl+Z undoes") << int(Qt::Key_Z) << ctrl << "\x1a" << "undone";
        // These two rows send a known key code with empty text and expect no command, so for these
        // letters the handler does not act on the key code alone.
        QTest::newRow("Z without text does nothing") << int(Qt::Key_Z) << 0 << "" << "nothing";
        QTest::newRow("S without text does nothing") << int(Qt::Key_S) << 0 << "" << "nothing";
        QTest::newRow("Ctrl+L language message") << int(Qt::Key_L) << ctrl << "\x0c" << "language";
        QTest::newRow("F1 help page") << int(Qt::Key_F1) << 0 << "" << "page";
        QTest::newRow("F2 about page") << int(Qt::Key_F2) << 0 << "" << "page";
        QTest::newRow("F10 menu") << int(Qt::Key_F10) << 0 << "" << "menu";
        QTest::newRow("F12 swaps") << int(Qt::Key_F12) << 0 << "" << "swapped";
        QTest::newRow("Ctrl+= zooms in") << int(Qt::Key_Equal) << ctrl << "=" << "zoomin";
        QTest::newRow("Ctrl+- zooms out") << int(Qt::Key_Minus) << ctrl << "-" << "zoomout";
    }
    void keyboardTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, expect);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 40, 30)));
        // A second history state gives undo and swap something to work on.
        ClickApply(w);
        QVERIFY(WaitForEffectJobs(5000));
        QCOMPARE(w.document()->history().Count(), 2);
        // Sets the zoom to full size so the zoom checks below can compare against 1.0.
        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);  // full size
        // Captured before the key is sent so the identity checks below can tell what the key
        // replaced.
        const Image display = w.document()->result(), source = w.document()->source();

        // Built by hand rather than with keyClick so the text column is exactly what the handler
        // receives.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(w.effects()->previewPane(), &press);  // reaches the window's key handler from a child

        // The 40 × 30 picture reads 30 × 40 after either rotation, in both images.
        const bool rotated = w.document()->result().size() == QSize(30, 40) && w.document()->source().size() == QSize(30, 40);
        QCOMPARE(rotated, expect == "rotated");
        QCOMPARE(w.workspace()->splitView(), expect == "split");
        QCOMPARE(w.coffeeDialog()->isVisible(), expect == "coffee");
        QCOMPARE(w.menuPanel()->isVisible(), expect == "menu");
        QCOMPARE(!w.pagesOpened.isEmpty(), expect == "page");
        QCOMPARE(w.messages.contains("Velumbra 4.0 is only available in English for now. More languages to come soon."),
                 expect == "language");
        // Swapped means the two images traded places: the result is now the old source object and
        // the source the old displayed one.
        QCOMPARE(w.document()->result().sameObject(source) && w.document()->source().sameObject(display), expect == "swapped");
        QCOMPARE(w.workspace()->zoomFactor() > 1.0, expect == "zoomin");
        QCOMPARE(w.workspace()->zoomFactor() < 1.0, expect == "zoomout");
        // Undo shows as a different result object, with rotation and swap excluded because they
        // also replace it.
        const bool undone = !w.document()->result().sameObject(display) && !rotated && expect != "swapped";
        QCOMPARE(undone, expect == "undone");
        // Rotation adds a third state; every other row keeps the two from setup.
        QCOMPARE(w.document()->history().Count(), rotated ? 3 : 2);
    }

    // PICTURE and DIR are replaced with real paths in the test, where the picture is written.
    void commandLineOpensItsFirstArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("opened");
        QTest::newRow("existing picture") << "PICTURE" << true;
        QTest::newRow("-psn argument") << "-psn_0_1234" << false;
        QTest::newRow("missing file") << "/nonexistent/picture.png" << false;
        QTest::newRow("directory") << "DIR" << false;
    }
    void commandLineOpensItsFirstArgument()
    {
        QFETCH(QString, argument);
        QFETCH(bool, opened);
        const QString picture = WritePicture(dir_, 50, 20);
        if (argument == "PICTURE")
            argument = picture;
        if (argument == "DIR")
            argument = dir_.path();
        TestWindow w;
        // A valid picture always follows as the second argument, so the refused rows show that
        // only the first argument is tried.
        QCOMPARE(w.openFromCommandLine({argument, picture}), opened);
        QCOMPARE(!w.document()->result().isNull(), opened);
        // The drop zone is visible exactly when nothing opened, and no row may produce a message.
        QCOMPARE(w.dropZone()->isVisible(), !opened);
        if (opened) {
            QCOMPARE(w.document()->result().size(), QSize(50, 20));
            // A freshly opened picture is one object serving as both source and result.
            QVERIFY(w.document()->result().sameObject(w.document()->source()));
            QCOMPARE(w.document()->history().Count(), 1);
        }
        QVERIFY(w.messages.isEmpty());
    }

    void badFilesAreRefusedWithTheirMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");  // FILE stands for the file's path
        QTest::newRow("not a picture") << QByteArray("not a picture at all") << "Failed to load image: FILE";
        QTest::newRow("empty file") << QByteArray() << "Failed to load image: FILE";
        // A PNG header claiming 60000 × 60000 pixels (3.6 gigapixels).
        QByteArray huge = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
        huge += QByteArray::fromHex("0000EA600000EA600806000000" "80D27542");  // with its CRC
        huge += QByteArray::fromHex("0000000049444154" "35AF061E");             // an empty IDAT
        huge += QByteArray::fromHex("0000000049454E44AE426082");                // IEND
        QTest::newRow("huge picture") << huge
                                      << QString::fromUtf8("Error loading image: the picture is 60000 × 60000 pixels; "
                                                           "pictures of up to 128 megapixels can be opened");
    }
    void badFilesAreRefusedWithTheirMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFile junk(QDir(dir_.path()).filePath("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(content);
        junk.close();
        TestWindow w;
        QVERIFY(!OpenWithKeys(w, junk.fileName()));
        // One clear message, nothing loaded.
        QCOMPARE(w.messages, QStringList{QString(message).replace("FILE", junk.fileName())});
        QVERIFY(w.document()->result().isNull());
        QVERIFY(w.dropZone()->isVisible());
        // A refused file leaves no history state at all.
        QCOMPARE(w.document()->history().Count(), 0);
    }

    void droppingFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("openedWidth");  // 0: refused
        QTest::newRow("upper-case .PNG") << QStringList{"a.PNG"} << 11;
        QTest::newRow(".webp refused") << QStringList{"a.webp"} << 0;
        QTest::newRow(".tif refused") << QStringList{"a.tif"} << 0;
        QTest::newRow("first accepted of two") << QStringList{"a.png", "b.bmp"} << 11;
        QTest::newRow("skips a refused one") << QStringList{"a.webp", "b.bmp"} << 12;
    }
    void droppingFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(int, openedWidth);
        QList<QUrl> urls;
        // Each file gets its own width, 11, 12 and so on, so the opened width names the file: with
        // a.webp and b.bmp, a gets 11 and b gets 12, and 12 proves the refused one was skipped.
        int width = 11;
        for (const QString& n : names) {
            const QString path = QDir(dir_.path()).filePath(n);
            // .webp and .tif names are written with PNG data, so their refusal rests on the name
            // alone; any other suffix, lower-cased, picks the save format.
            const QByteArray format = n.endsWith("webp") || n.endsWith("tif") ? "png" : QFileInfo(n).suffix().toLatin1();
            MakePicture(width++, 9).save(path, format.toLower());
            urls << QUrl::fromLocalFile(path);
        }
        TestWindow w;
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = w.workspaceArea()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.workspaceArea(), &enter);
        // Drag enter is accepted only if some file in it would open, and the drop is sent only
        // then.
        QCOMPARE(enter.isAccepted(), openedWidth != 0);
        if (enter.isAccepted()) {
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(w.workspaceArea(), &drop);
        }
        // A width of 0 means nothing opened, matching the data column.
        QCOMPARE(w.document()->result().isNull() ? 0 : w.document()->result().width(), openedWidth);
    }

    void copyAndPasteGoThroughTheClipboard()
    {
        TestWindow w;
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);  // empty clipboard: nothing changes
        QVERIFY(w.document()->result().isNull());
        QGuiApplication::clipboard()->setImage(MakePicture(21, 13));
        QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.document()->result().size(), QSize(21, 13));
        // Pasting makes source and result separate objects with equal pixels, in one history
        // state.
        QVERIFY(!w.document()->result().sameObject(w.document()->source()));
        QVERIFY(SamePixels(w.document()->result(), w.document()->source()));
        QCOMPARE(w.document()->history().Count(), 1);
        QVERIFY(!w.dropZone()->isVisible());

        ClickApply(w);
        QVERIFY(WaitForEffectJobs(5000));
        QGuiApplication::clipboard()->clear();
        // The clipboard is cleared first so the image read back can only come from Ctrl+C.
        QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier);
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(21, 13));
        // The copied picture is the effect's result, not the pasted source.
        QCOMPARE(copied.convertToFormat(QImage::Format_ARGB32_Premultiplied), w.document()->result().qimage());
    }

    void savingWritesTheChosenFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpg") << "out.jpg" << QByteArray("jpeg");
        QTest::newRow("png") << "out.png" << QByteArray("png");
        QTest::newRow("webp") << "out.webp" << QByteArray("webp");
    }
    void savingWritesTheChosenFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 33, 17)));
        // Ctrl+S writes to nextSaveFile, and its extension picks the format.
        w.nextSaveFile = QDir(dir_.path()).filePath(name);
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(w.messages.isEmpty());
        QImageReader reader(w.nextSaveFile);
        // QImageReader reports the format it reads the written file as, together with its size.
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), QSize(33, 17));
        // Cancelling the dialog writes nothing.
        QFile::remove(w.nextSaveFile);
        w.nextSaveFile.clear();
        // With nextSaveFile empty, Ctrl+S must write nothing.
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!QFile::exists(QDir(dir_.path()).filePath(name)));
    }

private:
    // Reads the raw 32-bit pixel value at column x of row y.
    static quint32 PixelAtForTest(const Image& img, int x, int y) { return img.constRow(y)[x]; }
    //! Equal size and every channel within 12 (the history keeps JPEG 92).
    static bool CloseTo(const Image& a, const Image& b)
    {
        // A null image or a size mismatch never counts as close.
        if (a.isNull() || b.isNull() || a.size() != b.size())
            return false;
        // Each pixel's four 8-bit fields, at shifts 0, 8, 16 and 24, may differ by at most 12: 100
        // against 110 passes, 100 against 113 fails.
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                for (int s = 0; s < 32; s += 8)
                    if (std::abs(int((a.constRow(y)[x] >> s) & 0xFF) - int((b.constRow(y)[x] >> s) & 0xFF)) > 12)
                        return false;
        return true;
    }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"

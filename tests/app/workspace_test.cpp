// The workspace view (zoom, split view, peek) and the preview pane (zoom and
// region dragging), driven through the real window.

#include <QLabel>
#include <atomic>
#include <QToolButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/widgets.h"
#include "app/workspace_view.h"
#include "test_window.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {
// The tick source that previewRunsOnlyAfterTheDragRests installs with SetTickSourceForTesting: the
// pan's clock reads this counter, so the test sets the time between moves by adding milliseconds
// to it rather than by waiting.
std::atomic<std::uint32_t> gTick{0};
std::uint32_t FakeTick() { return gTick.load(); }

// Sends one synchronous wheel event whose vertical angle delta is `delta` and which has no pixel
// delta, buttons or modifiers; 120 is one notch, positive zooms in and negative zooms out in these
// tests.
void Wheel(QWidget* w, QPointF at, int delta)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

//! The zoom-out and zoom-in buttons on the preview pane, left and right of its label.
void PreviewZoomButtons(TestWindow& w, QToolButton*& out, QToolButton*& in)
{
    // The label's parent holds the pane's zoom controls. The buttons are told apart by their x
    // position, not by the order findChildren returns them in.
    QWidget* panel = w.effects()->previewZoomLabel()->parentWidget();
    const QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
    // The pane must have exactly two tool buttons beside the label; a third would make the
    // left/right choice meaningless.
    QCOMPARE(buttons.size(), 2);
    const bool firstLeft = buttons[0]->x() < buttons[1]->x();
    out = buttons[firstLeft ? 0 : 1];
    in = buttons[firstLeft ? 1 : 0];
}

//! Brings the preview zoom to `zoom` with the pane's controls: the label
//! resets it to 100 %, the zoom-in button steps by 1.2, the wheel steps out
//! down to 25 %.
void SetPreviewZoomByHand(TestWindow& w, double zoom)
{
    // Starts from a known 100 % so the step counts below are fixed, e.g. 2.0736 is four zoom-in
    // clicks (1.2^4) and 0.25 is reached by wheel steps out until the lower limit stops them.
    QTest::mouseClick(w.effects()->previewZoomLabel(), Qt::LeftButton);
    QToolButton* out = nullptr;
    QToolButton* in = nullptr;
    PreviewZoomButtons(w, out, in);
    PreviewPane* pane = w.effects()->previewPane();
    // Each loop is capped at 40 steps and compares with a 1e-6 margin, so rounding in the factor
    // cannot add one step too many. Only targets that these steps or the limits reach exactly pass
    // the final check.
    for (int i = 0; i < 40 && w.effects()->previewZoomFactor() < zoom - 1e-6; ++i)
        QTest::mouseClick(in, Qt::LeftButton);
    for (int i = 0; i < 40 && w.effects()->previewZoomFactor() > zoom + 1e-6; ++i)
        Wheel(pane, QPointF(100, 100), -120);
    QVERIFY(std::abs(w.effects()->previewZoomFactor() - zoom) < 1e-6);
}
} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
private Q_SLOTS:
    // Resets the runner's shared state before each test, so an effect, tick source or cancel flag
    // set by one test does not reach the next.
    void init() { ResetRunnerStateForTesting(); }

    // Both orders are run, so the return to exactly 1.0 holds whether the first notch zooms in or
    // out.
    void wheelStepsInAndOutSnapBackToOne_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("in, out") << 120 << -120;
        QTest::newRow("out, in") << -120 << 120;
    }
    void wheelStepsInAndOutSnapBackToOne()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 300, 200)));
        WorkspaceView* v = w.workspace();
        // Ctrl+0 sets full size (1.0), so one notch each way must land back on 1.0 itself; the
        // QCOMPARE below demands an exact value, not a near one.
        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        const QPointF at(v->width() * 0.3, v->height() * 0.6);
        // The image point under the pointer stays under it.
        const QPointF imagePoint = (at - v->panOffset()) / v->zoomFactor();
        Wheel(v, at, first);
        QVERIFY(v->isZooming());
        QVERIFY(v->zoomFactor() != 1.0);
        const QPointF after = (at - v->panOffset()) / v->zoomFactor();
        QVERIFY(std::abs(after.x() - imagePoint.x()) < 1e-3 && std::abs(after.y() - imagePoint.y()) < 1e-3);
        Wheel(v, at, second);
        // One notch back lands on exactly 1.0, and the zoom label follows at once even while the
        // gesture is still running.
        QCOMPARE(v->zoomFactor(), 1.0);
        QCOMPARE(w.zoomLabel()->text(), QString("100%"));
        QTRY_VERIFY_WITH_TIMEOUT(!v->isZooming(), 1000);  // the gesture ends 150 ms later
    }

    void zoomStaysWithinItsLimits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("limit");
        QTest::newRow("Ctrl+= in") << "in" << 10.0;
        QTest::newRow("Ctrl+- out") << "out" << 0.1;
        QTest::newRow("wheel in") << "wheelin" << 10.0;
        QTest::newRow("wheel out") << "wheelout" << 0.1;
    }
    // 200 key presses or notches in one direction drive the zoom against its limit; the result
    // must sit at the limit, and the label shows int(limit * 100), i.e. "1000%" or "10%".
    void zoomStaysWithinItsLimits()
    {
        QFETCH(QString, how);
        QFETCH(double, limit);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 300, 200)));
        WorkspaceView* v = w.workspace();
        for (int i = 0; i < 200; ++i) {
            if (how == "in")
                QTest::keyClick(&w, Qt::Key_Equal, Qt::ControlModifier);
            else if (how == "out")
                QTest::keyClick(&w, Qt::Key_Minus, Qt::ControlModifier);
            else
                Wheel(v, QPointF(10, 10), how == "wheelin" ? 120 : -120);
        }
        QVERIFY(std::abs(v->zoomFactor() - limit) < 1e-6);
        QCOMPARE(w.zoomLabel()->text(), QString::number(int(limit * 100)) + "%");
    }

    // With no picture loaded, neither the shortcut nor the wheel changes the zoom or starts a zoom
    // gesture.
    void zoomNeedsAnImage()
    {
        TestWindow w;
        QTest::keyClick(&w, Qt::Key_Equal, Qt::ControlModifier);
        Wheel(w.workspace(), QPointF(5, 5), 120);
        QCOMPARE(w.workspace()->zoomFactor(), 1.0);
        QVERIFY(!w.workspace()->isZooming());
    }

    void bestFitAndFullSize()
    {
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 3000, 1000)));
        WorkspaceView* v = w.workspace();
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        // Best fit takes the smaller of the two ratios, so the whole 3000x1000 picture fits the
        // view. For a 900x600 view this is min(0.3, 0.6) = 0.3, giving a 900x300 picture with a
        // horizontal offset of (900 - 900) / 2 = 0 and only vertical centring.
        const double fit = std::min(double(v->width()) / 3000, double(v->height()) / 1000);
        QVERIFY(std::abs(v->zoomFactor() - fit) < 1e-9);
        QVERIFY(std::abs(v->panOffset().x() - (v->width() - 3000 * fit) / 2) < 1e-6);
        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(v->zoomFactor(), 1.0);
        // At full size the offset still centres the picture and goes negative on an axis where the
        // view is smaller than the picture.
        QCOMPARE(v->panOffset(), QPointF((v->width() - 3000) / 2.0, (v->height() - 1000) / 2.0));
        // The content is as wide as the picture and at least as tall as the view.
        QCOMPARE(v->contentSize(), QSize(3000, std::max(1000, v->height())));
    }

    void defaultImageOpensFittedAndResizingRefits()
    {
        TestWindow w;
        // The default image must open as the document's only history step, with source and result
        // the same object, the drop zone hidden and the zoom at best fit.
        QTest::mouseClick(w.leftPanel()->toolButton("Default Image"), Qt::LeftButton);
        QVERIFY(!w.document()->result().isNull());
        QVERIFY(w.document()->result().sameObject(w.document()->source()));
        QCOMPARE(w.document()->history().Count(), 1);
        QVERIFY(!w.dropZone()->isVisible());
        WorkspaceView* v = w.workspace();
        auto fit = [&] {
            return std::min(double(v->width()) / w.document()->result().width(), double(v->height()) / w.document()->result().height());
        };
        QVERIFY(std::abs(v->zoomFactor() - fit()) < 1e-9);
        QTest::keyClick(&w, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(v->zoomFactor() > fit());
        w.resize(w.width() - 100, w.height() - 60);
        // Lets the resize event reach the view before the zoom is checked; the earlier zoom-in
        // must be dropped in favour of a fresh best fit.
        QCoreApplication::processEvents();
        QVERIFY(std::abs(v->zoomFactor() - fit()) < 1e-9);  // each resize returns to best fit
    }

    void dividerStaysOnTheImage()
    {
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 200, 100)));
        WorkspaceView* v = w.workspace();
        // At full size the 200x100 picture covers exactly 200 view pixels starting at
        // panOffset().x(), which gives the `left` and `right` edges below.
        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_S);
        QVERIFY(v->splitView() && v->dividerVisible());
        const double left = v->panOffset().x(), right = left + 200;
        // The divider starts at the picture's middle, 100 pixels right of its left edge.
        QCOMPARE(v->dividerX(), left + 100);
        const int y = int(v->panOffset().y() + 50);
        // The press is on the divider at the picture's mid-height. The moves then go to both
        // window edges, and the divider stops at the picture's edges instead.
        QTest::mousePress(v, Qt::LeftButton, {}, QPoint(int(v->dividerX()), y));
        QTest::mouseMove(v, QPoint(0, y));
        QCOMPARE(v->dividerX(), left);
        QTest::mouseMove(v, QPoint(v->width() - 1, y));
        QCOMPARE(v->dividerX(), right);
        QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(v->width() - 1, y));
        QTest::keyClick(&w, Qt::Key_S);
        QVERIFY(!v->splitView() && !v->dividerVisible());
    }

    void rightButtonShowsTheSource()
    {
        // Installs InvertEffect under 300 so the applied result differs from the source. The
        // closing call removes it again so other tests keep the default.
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 40, 40)));
        ClickApply(w);
        QVERIFY(WaitForEffectJobs(5000));
        WorkspaceView* v = w.workspace();
        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        // At zoom 1.0, view pixel panOffset + (20, 20) shows picture pixel (20, 20), so grabbed
        // view pixels can be compared with document pixels directly.
        const QPoint centre = (v->panOffset() + QPointF(20, 20)).toPoint();
        auto shown = [&] { return v->grab().toImage().pixel(centre); };
        const QRgb result = shown();
        // While the right button is held the view shows the source. On release it shows the result
        // again, which must equal the document's result pixel.
        QTest::mousePress(v, Qt::RightButton, {}, centre);
        QVERIFY(v->rightPreview());
        QCOMPARE(shown(), w.document()->source().qimage().pixel(20, 20));
        QTest::mouseRelease(v, Qt::RightButton, {}, centre);
        QCOMPARE(shown(), result);
        QCOMPARE(result, w.document()->result().qimage().pixel(20, 20));
        SetEffectProcForTesting(300, nullptr);
    }

    void previewZoomStaysWithinItsLimits()
    {
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 300, 200)));
        QToolButton* zoomOut = nullptr;
        QToolButton* zoomIn = nullptr;
        PreviewZoomButtons(w, zoomOut, zoomIn);
        for (int i = 0; i < 40; ++i)
            QTest::mouseClick(zoomIn, Qt::LeftButton);
        // Forty clicks are more than enough to reach the 5.0 cap, and forty wheel notches out
        // reach the 0.25 floor.
        QCOMPARE(w.effects()->previewZoomFactor(), 5.0);
        QCOMPARE(w.effects()->previewZoomLabel()->text(), QString("500%"));
        for (int i = 0; i < 40; ++i)
            Wheel(w.effects()->previewPane(), QPointF(100, 100), -120);
        QCOMPARE(w.effects()->previewZoomFactor(), 0.25);
        // Each zoom change restarts the preview debounce, so a new preview waits until the zoom
        // rests.
        QVERIFY(w.effects()->previewDebounceTimer()->isActive());
        QTest::mouseClick(w.effects()->previewZoomLabel(), Qt::LeftButton);  // back to 100 %
        QCOMPARE(w.effects()->previewZoomFactor(), 1.0);
        QTest::mouseClick(zoomOut, Qt::LeftButton);
        // One step out from 100 % divides by 1.2, giving 0.833…, shown as 83 %.
        QCOMPARE(w.effects()->previewZoomLabel()->text(), QString("83%"));
    }

    void previewRegionDragLimits_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("maxX");
        QTest::addColumn<int>("maxY");
        // The region is 200 view pixels, so 200 / zoom picture pixels; the largest start is the
        // picture size minus that. At 2.0736: 200 / 2.0736 ≈ 96, so 1000 - 96 = 904 and 800 - 96 =
        // 704. At 0.25 the region is 800 wide, so 1000 - 800 = 200 and 800 - 800 = 0.
        QTest::newRow("zoom 2") << 2.0736 << 904 << 704;  // four steps of 1.2
        QTest::newRow("zoom 1") << 1.0 << 800 << 600;
        QTest::newRow("zoom 0.25") << 0.25 << 200 << 0;
    }
    void previewRegionDragLimits()
    {
        QFETCH(double, zoom);
        QFETCH(int, maxX);
        QFETCH(int, maxY);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 1000, 800)));
        SetPreviewZoomByHand(w, zoom);
        PreviewPane* pane = w.effects()->previewPane();
        // The move is built by hand with LeftButton among its held buttons, so the pane treats it
        // as a drag; each drag pulls 199 pixels, and thirty of them run well past either edge.
        auto drag = [&](QPoint from, QPoint to) {  // one press, move, release
            QTest::mousePress(pane, Qt::LeftButton, {}, from);
            QMouseEvent e(QEvent::MouseMove, QPointF(to), pane->mapToGlobal(QPointF(to)), Qt::NoButton,
                          Qt::LeftButton, {});
            QApplication::sendEvent(pane, &e);
            QTest::mouseRelease(pane, Qt::LeftButton, {}, to);
        };
        // Pulling the picture left and up moves the region right and down, far past the edge.
        for (int i = 0; i < 30; ++i)
            drag(QPoint(199, 199), QPoint(0, 0));
        QVERIFY(CancelRequested());  // a press stops a running full run
        QCOMPARE(w.effects()->previewStart().x(), maxX);
        QCOMPARE(w.effects()->previewStart().y(), maxY);
        for (int i = 0; i < 30; ++i)
            drag(QPoint(0, 0), QPoint(199, 199));
        // Dragging back the other way clamps the start at (0, 0), never below it.
        QCOMPARE(w.effects()->previewStart().x(), 0);
        QCOMPARE(w.effects()->previewStart().y(), 0);
    }

    void previewRegionIsKeptInsideThePicture_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("zoomBefore");
        QTest::addColumn<bool>("dragToTheFarCorner");
        QTest::addColumn<double>("zoomAfter");
        QTest::addColumn<QPoint>("kept");
        // A new picture's region is centred on it: (-25, -40) for this one, raised to the corner.
        QTest::newRow("small picture: negative start raised") << QSize(150, 120) << 1.0 << false << 1.0
                                                              << QPoint(0, 0);
        // At 5.0 the far corner is (1000 - 40, 800 - 40). Back at 1.0 the 200-pixel region no
        // longer fits from there, so the start is clamped to (800, 600).
        QTest::newRow("zooming out pulls the region back") << QSize(1000, 800) << 5.0 << true << 1.0
                                                           << QPoint(800, 600);
        QTest::newRow("zooming out to 25% shows it all") << QSize(1000, 800) << 1.0 << true << 0.25
                                                         << QPoint(200, 0);
        // Zooming in leaves a start that still fits unchanged, rather than re-centring the region.
        QTest::newRow("zooming in keeps a region that fits") << QSize(1000, 800) << 1.0 << true << 2.0736
                                                             << QPoint(800, 600);
    }
    void previewRegionIsKeptInsideThePicture()
    {
        QFETCH(QSize, picture);
        QFETCH(double, zoomBefore);
        QFETCH(bool, dragToTheFarCorner);
        QFETCH(double, zoomAfter);
        QFETCH(QPoint, kept);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, picture.width(), picture.height())));
        SetPreviewZoomByHand(w, zoomBefore);
        PreviewPane* pane = w.effects()->previewPane();
        if (dragToTheFarCorner) {
            for (int i = 0; i < 30; ++i) {  // pull the picture left and up
                QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(199, 199));
                QMouseEvent e(QEvent::MouseMove, QPointF(0, 0), pane->mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                              Qt::LeftButton, {});
                QApplication::sendEvent(pane, &e);
                QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(0, 0));
            }
        }
        SetPreviewZoomByHand(w, zoomAfter);
        QCOMPARE(w.effects()->previewStart(), kept);
        // Whatever the zoom or clamping, the pane's bitmap stays 200x200.
        QCOMPARE(w.effects()->previewPane()->bitmap().size(), QSize(200, 200));
    }

    void previewRunsOnlyAfterTheDragRests()
    {
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 1000, 800)));
        // Waits until the preview scheduled by opening the picture has finished, so the spy below
        // counts only the preview caused by the drag.
        QTRY_VERIFY_WITH_TIMEOUT(!w.effects()->updatePreviewTimer()->isActive() && ActiveEffectJobs() == 0, 10000);
        QSignalSpy published(w.effects(), &EffectPanel::previewPublished);
        PreviewPane* pane = w.effects()->previewPane();
        QTimer* debounce = w.effects()->previewDebounceTimer();
        QCOMPARE(debounce->interval(), 1000);
        // The pan's clock is the runner's tick, which the test drives.
        SetTickSourceForTesting(FakeTick);
        gTick = 100000;
        QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(100, 100));
        auto move = [&](QPointF p) {
            QMouseEvent e(QEvent::MouseMove, p, pane->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(pane, &e);
        };
        struct Step {
            int afterMs;        // since the previous move
            bool restartsWait;  // the one-second wait starts again
        };
        // The drag rests less than a second, then moves on: each move at
        // least 201 ms after the last restart starts the wait again.
        const Step steps[] = {{0, true}, {600, true}, {150, false}, {50, false}, {1, true}, {900, true}};
        int x = 90;
        for (const Step& step : steps) {
            gTick += std::uint32_t(step.afterMs);
            // Stopping the debounce before each move makes isActive() report whether that move
            // alone started it.
            debounce->stop();
            move(QPointF(x -= 5, 100));
            QCOMPARE(debounce->isActive(), step.restartsWait);
            QCOMPARE(published.count(), 0);
            // During the drag nothing is published and the preview timer stays idle; only the
            // debounce may run.
            QVERIFY(!w.effects()->updatePreviewTimer()->isActive());
        }
        QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(x, 100));
        // Restores the real clock before waiting, since the debounce timer and the run need real
        // time to pass.
        SetTickSourceForTesting(nullptr);
        // Once the drag rests: the debounce, then the preview timer, then the run.
        QTRY_VERIFY_WITH_TIMEOUT(published.count() == 1, 10000);
        SetEffectProcForTesting(300, nullptr);
    }

    void previewFollowsTheTurnedPicture()
    {
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        // Without a picture the pane says what will appear, it is no blank white square.
        const QImage empty = w.effects()->previewPane()->grab().toImage();
        // The empty pane's centre pixel must not be plain white.
        QVERIFY(empty.pixel(empty.rect().center()) != qRgb(255, 255, 255));

        QVERIFY(OpenWithKeys(w, WritePicture(dir_, 600, 400)));
        QVERIFY(WaitForScheduledPreview(w));
        QVERIFY(WaitForEffectJobs(5000));
        QSignalSpy published(w.effects(), &EffectPanel::previewPublished);
        QTest::keyClick(&w, Qt::Key_R);  // rotate right
        // Rotating right swaps the 600x400 source to 400x600, and this must schedule a new preview
        // by itself.
        QCOMPARE(w.document()->source().size(), QSize(400, 600));
        // A preview of the turned picture is on its way ...
        QVERIFY(w.updatePreviewTimer().isActive());
        QVERIFY(published.wait(5000));
        // ... and shows the region it names, of the turned picture.
        const QPoint start = w.effects()->previewStart();
        const QImage shown = w.effects()->previewPane()->bitmap();
        const QImage turned = w.document()->source().qimage();
        // Each checked pane pixel must be the inverse of the turned source pixel at previewStart +
        // at, within 2 per channel, so the region and the orientation both follow the turn.
        for (QPoint at : {QPoint(10, 10), QPoint(150, 60), QPoint(190, 190)}) {
            const QRgb s = turned.pixel(start + at), p = shown.pixel(at);
            QVERIFY2(std::abs(qRed(p) - (255 - qRed(s))) <= 2 && std::abs(qGreen(p) - (255 - qGreen(s))) <= 2,
                     qPrintable(QString("at %1,%2").arg(at.x()).arg(at.y())));
        }
        SetEffectProcForTesting(300, nullptr);
    }

    void previewTimersStopThemselvesWithoutAnImage()
    {
        TestWindow w;
        // Choosing an effect schedules a preview; with no picture the timer
        // fires once and stops.
        ClickEffect(w, 3, 1);
        // The timer must stop by itself after firing once, without starting a job or posting a
        // message.
        QVERIFY(w.effects()->updatePreviewTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!w.effects()->updatePreviewTimer()->isActive(), 5000);
        // Zooming the empty pane does nothing; dragging it leaves at most a
        // preview timer that again stops by itself.
        PreviewPane* pane = w.effects()->previewPane();
        Wheel(pane, QPointF(100, 100), -120);
        QCOMPARE(w.effects()->previewZoomFactor(), 1.0);
        QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent e(QEvent::MouseMove, QPointF(50, 50), pane->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(pane, &e);
        QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(50, 50));
        // A drag on an empty pane leaves no debounce running, and at most a preview timer that
        // also stops by itself.
        QVERIFY(!w.effects()->previewDebounceTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!w.effects()->updatePreviewTimer()->isActive(), 5000);
        QCOMPARE(ActiveEffectJobs(), 0);
        QVERIFY(w.messages.isEmpty());
    }
};

QTEST_MAIN(WorkspaceTest)
#include "workspace_test.moc"

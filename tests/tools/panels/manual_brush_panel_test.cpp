// The manual brush panel against a stand-in window: strokes painted with the
// mouse on the workspace, what they change, one history step each, and the
// strokes that are dropped, cancelled or close the panel.

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <cmath>

#include "effects/effect_table.h"
#include "engine/runner.h"
#include "geometry_tool_host.h"
#include "support/fixtures.h"
#include "tools/panels/manual_brush_panel.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

// Effect numbers under which initTestCase registers this file's own procedures; a test picks one
// by setting host.effect.
constexpr int kInvert = 9711;
constexpr int kWaitForCancel = 9712;
// WaitForCancel sets this while the test thread polls it with QTRY_VERIFY, so it is atomic rather
// than a plain bool.
std::atomic<bool> gSlowEffectStarted{false};

// Flips the colour bits and keeps alpha, so 0xFF102030 becomes 0xFFEFDFCF and inverting twice
// gives the source back. It writes dest row by row over the source's size, so dest must be at
// least that large.
void Invert(const EffectInput& input, Surface& dest)
{
    const Image& src = input.source;
    for (int y = 0; y < src.height(); ++y) {
        const Argb* s = src.constRow(y);
        Argb* d = dest.row(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = (s[x] & 0xFF000000u) | (~s[x] & 0x00FFFFFFu);
    }
}

//! Paints white until Cancel is set (at most 10 s).
void WaitForCancel(const EffectInput&, Surface& dest)
{
    // Raised before the wait so the test knows the effect is under way before it closes the panel
    // or presses Esc.
    gSlowEffectStarted = true;
    // A thousand rounds of 10 ms bound the wait at about 10 s. CheckCancellation runs each round,
    // so a cancel is seen within one sleep.
    for (int i = 0; i < 1000; ++i) {
        CheckCancellation();
        QThread::msleep(10);
    }
    // Reached only when the loop ran to its end, leaving the whole stroke white.
    dest.clear(0xFFFFFFFFu);
}

} // namespace

// Paints real mouse strokes on the host's workspace and checks results, history steps and the
// reported status of each stroke.
class ManualBrushPanelTest : public QObject {
    Q_OBJECT

    static void stroke(QWidget* ws, const QList<QPoint>& points)
    {
        // Press on the first point, move through the rest and release on the last one. An empty
        // list is not allowed, and a single point gives a press and release with no move.
        QTest::mousePress(ws, Qt::LeftButton, {}, points.first());
        for (qsizetype i = 1; i < points.size(); ++i)
            QTest::mouseMove(ws, points[i]);
        QTest::mouseRelease(ws, Qt::LeftButton, {}, points.last());
    }

private Q_SLOTS:
    // Registered once, before any test opens a panel, so the numbers in host.effect resolve to
    // these procedures.
    void initTestCase()
    {
        SetEffectProcForTesting(kInvert, Invert);
        SetEffectProcForTesting(kWaitForCancel, WaitForCancel);
    }
    void cleanup()
    {
        // Waits for every brush job to end and clears the cancel flag, so a job still running from
        // one test cannot overlap the next.
        QTRY_COMPARE_WITH_TIMEOUT(ActiveBrushJobs(), 0, 15000);
        SetCancel(false);
    }

    void aStrokeChangesOnlyItsRectangleAsOneStep()
    {
        const Image picture = MakeScene(600, 400);
        // At zoom 1 with the picture placed at (100, 100), view point (200, 200) is picture (100,
        // 100), which the stroke below relies on.
        FakeToolHost host(picture, QSize(800, 600), 1.0, QPointF(100, 100));
        host.effect = kInvert;
        auto* panel = host.open<ManualBrushPanel>();
        QVERIFY(IsManualBrushPanelOpen());
        // A hard brush at full opacity replaces each pixel it covers outright. This lets the
        // checks below compare exact inverted pixels.
        panel->sizeSlider()->setValue(20);
        panel->softnessSlider()->setValue(0);
        panel->opacitySlider()->setValue(100);
        // Set up before the stroke because strokeFinished arrives later from the running job.
        QSignalSpy finished(panel, &ManualBrushPanel::strokeFinished);

        // A horizontal stroke from picture (100, 100) to (300, 100).
        stroke(host.workspace(), {{200, 200}, {260, 200}, {330, 200}, {400, 200}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(host.commits, 1);
        QVERIFY(!panel->isApplying());
        // The stroke only changes the result; the source picture is kept as the very same object.
        QVERIFY(host.source.sameObject(picture));

        // Inverted along the stroke, untouched more than a radius away from it.
        int changed = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) {
                if (PixelAt(host.result, x, y) == PixelAt(picture, x, y))
                    continue;
                ++changed;
                // dx is the horizontal distance to the segment x 100…300 on y 100. For (90, 105),
                // dx is 10 and the distance is about 11.2, which passes. For (320, 100), dx is 20,
                // which fails.
                const double dx = x < 100 ? 100 - x : (x > 300 ? x - 300 : 0);
                QVERIFY2(std::hypot(dx, y - 100.0) <= 12, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        // A 200-pixel run at least 18 pixels wide means more than 3600 changed pixels, so a thin
        // outline would not pass.
        QVERIFY(changed > 200 * 18);
        // The middle of the stroke carries the whole effect, which opacity 100 and softness 0
        // should give.
        const Argb p = PixelAt(picture, 200, 100);
        QCOMPARE(PixelAt(host.result, 200, 100), (p & 0xFF000000u) | (~p & 0x00FFFFFFu));

        // The next stroke starts on a clear mask and adds one more step.
        stroke(host.workspace(), {{200, 300}, {210, 300}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(host.commits, 2);
        host.close(panel);
        QVERIFY(!IsManualBrushPanelOpen());
    }

    void strokesThatLeaveNothingToPaint()
    {
        const Image picture = MakeScene(300, 200);
        // With no offset and zoom 1, view points are picture points on a 300 × 200 picture.
        FakeToolHost host(picture, QSize(800, 600), 1.0, QPointF(0, 0));
        host.effect = kInvert;
        auto* panel = host.open<ManualBrushPanel>();
        QSignalSpy finished(panel, &ManualBrushPanel::strokeFinished);
        QSignalSpy closed(panel, &ToolPanel::closeRequested);
        panel->sizeSlider()->setValue(30);

        // Wholly outside the picture: dropped, and the panel goes on painting.
        stroke(host.workspace(), {{500, 400}, {600, 450}});
        // A discarded stroke is reported at once, so the count is read without waiting. The
        // signal's first argument is the status as an int.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.takeFirst().at(0).toInt(), int(BrushResult::Status::Discarded));
        QCOMPARE(closed.count(), 0);
        // takeFirst emptied the spy, so a count of 1 now means this stroke inside the picture
        // finished.
        stroke(host.workspace(), {{100, 100}, {120, 100}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(host.commits, 1);

        // A brush of size 0 leaves no mask: the panel closes.
        panel->sizeSlider()->setValue(0);
        // With size 0 the close request comes at once and no history step is added.
        stroke(host.workspace(), {{100, 100}, {150, 100}});
        QCOMPARE(closed.count(), 1);
        QCOMPARE(host.commits, 1);
        host.close(panel);
    }

    void leavingTheCanvasKeepsTheStrokeForTheNextOne()
    {
        FakeToolHost host(MakeScene(600, 400), QSize(800, 600), 1.0, QPointF(0, 0));
        host.effect = kInvert;
        auto* panel = host.open<ManualBrushPanel>();
        QSignalSpy finished(panel, &ManualBrushPanel::strokeFinished);
        panel->sizeSlider()->setValue(20);
        // The press and the move go out without a release; the Leave event that follows ends the
        // drawing.
        QTest::mousePress(host.workspace(), Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(host.workspace(), QPoint(80, 50));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(host.workspace(), &leave);
        QVERIFY(!panel->isDrawing());
        // Leaving neither commits nor drops the painted part: it is applied together with the next
        // stroke.
        QCOMPARE(host.commits, 0);
        stroke(host.workspace(), {{400, 300}, {420, 300}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(host.commits, 1);
        // Both strokes were applied in that one step.
        const Image before = MakeScene(600, 400);
        // (65, 50) lies on the first stroke's span 50…80, and (410, 300) lies on the second.
        QVERIFY(PixelAt(host.result, 65, 50) != PixelAt(before, 65, 50));
        QVERIFY(PixelAt(host.result, 410, 300) != PixelAt(before, 410, 300));
        host.close(panel);
    }

    void closingOrEscWhileApplyingLeavesTheResult()
    {
        const Image picture = MakeScene(300, 200);
        // Each round stops a slow effect one way, first by closing the panel, then with Esc.
        for (const bool close : {true, false}) {
            FakeToolHost host(picture, QSize(800, 600), 1.0, QPointF(0, 0));
            host.effect = kWaitForCancel;
            auto* panel = host.open<ManualBrushPanel>();
            QSignalSpy finished(panel, &ManualBrushPanel::strokeFinished);
            QSignalSpy closed(panel, &ToolPanel::closeRequested);
            // Reset before the stroke so QTRY_VERIFY waits for this round's effect, not the flag
            // left from the last round.
            gSlowEffectStarted = false;
            stroke(host.workspace(), {{100, 100}, {140, 100}});
            QTRY_VERIFY(gSlowEffectStarted.load());
            QVERIFY(panel->isApplying());
            // No second stroke starts while one is applied.
            stroke(host.workspace(), {{200, 150}, {220, 150}});
            if (close) {
                host.close(panel);
                QTRY_COMPARE_WITH_TIMEOUT(ActiveBrushJobs(), 0, 15000);
            } else {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QVERIFY(panel->toolKeyPress(&esc));
                QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
                // Esc reports Cancelled but leaves the panel open.
                QCOMPARE(finished.first().at(0).toInt(), int(BrushResult::Status::Cancelled));
                QCOMPARE(closed.count(), 0);
                QVERIFY(!panel->isApplying());
                host.close(panel);
            }
            // Neither way commits, and the result is still the same object as the untouched
            // picture.
            QCOMPARE(host.commits, 0);
            QVERIFY(host.result.sameObject(picture));
            // cleanup clears the flag only after the whole test, so it is cleared here between
            // rounds.
            SetCancel(false);
        }
    }

    void reopeningRestoresTheSlidersAndThePlaceOfTheBox()
    {
        FakeToolHost host(MakeScene(300, 200), QSize(800, 600), 1.0, QPointF(0, 0));
        auto* first = host.open<ManualBrushPanel>();
        // The box starts 20 from the left and its bottom 20 above the workspace's bottom. In a
        // 600-high workspace with a box 190 high, that is y 390.
        QCOMPARE(first->controlsPosition(), QPoint(20, 600 - 190 - 20));
        first->sizeSlider()->setValue(37);
        first->softnessSlider()->setValue(12);
        first->opacitySlider()->setValue(64);
        // Drag the box by its background.
        QTest::mousePress(first, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(first, QPoint(105, -45));
        QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(105, -45));
        QCOMPARE(first->controlsPosition(), QPoint(120, 340));
        host.close(first);

        // A new panel on the same host takes back the slider values and the box position from the
        // last one.
        auto* second = host.open<ManualBrushPanel>();
        QCOMPARE(second->sizeSlider()->value(), 37);
        QCOMPARE(second->softnessSlider()->value(), 12);
        QCOMPARE(second->opacitySlider()->value(), 64);
        QCOMPARE(second->controlsPosition(), QPoint(120, 340));
        QSignalSpy closed(second, &ToolPanel::closeRequested);
        // The close button only asks to close; the host still has to close the panel.
        QTest::mouseClick(second->closeButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        host.close(second);
    }
};

QTEST_MAIN(ManualBrushPanelTest)
#include "manual_brush_panel_test.moc"

// Crop, resize and the manual brush in the real window: the commands open the
// panels, the mouse works on the workspace, each change is one history step
// and the next effect runs on the new picture.

#include <QApplication>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <cmath>

#include "app/tool_presenter.h"
#include "app/workspace_view.h"
#include "../../app/test_window.h"
#include "support/fixtures.h"
#include "tools/panels/crop_panel.h"
#include "tools/panels/manual_brush_panel.h"
#include "tools/panels/resize_panel.h"

using namespace velumbra;
using namespace velumbra::test;

class GeometryToolsWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    static QPoint toView(WorkspaceView* view, QPointF imagePoint)
    {
        return (view->panOffset() + imagePoint * view->zoomFactor()).toPoint();
    }

private Q_SLOTS:
    void init()
    {
        ResetRunnerStateForTesting();
        SetEffectProcForTesting(300, InvertEffect);  // the selected effect at start
    }
    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(ActiveBrushJobs(), 0, 15000);
        SetEffectProcForTesting(300, nullptr);
    }

    void cropWithTheGripsAndEnter()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 400, 300)));
        const Image before = w.document()->result();
        const int steps = w.document()->history().Count();
        // Zoomed in so far that the picture does not fit: crop mode fits it first.
        WorkspaceView* view = w.workspace();
        for (int i = 0; i < 12; ++i)
            view->ZoomIn();
        QVERIFY(view->zoomFactor() * 300 > view->height());
        w.leftPanel()->toolButton("Crop")->click();
        auto* crop = qobject_cast<CropPanel*>(w.tools()->panel());
        QVERIFY(crop);
        QVERIFY(view->zoomFactor() * 300 <= view->height() + 1);
        // The selection starts on the whole picture, one screen pixel inside.
        const QRectF shown(view->panOffset(), QSizeF(before.size()) * view->zoomFactor());
        QVERIFY(std::abs(crop->selection().left() - (shown.left() + 1)) <= 0.5);
        QVERIFY(std::abs(crop->selection().right() - (shown.right() - 1)) <= 0.5);

        // Drag the left grip to a quarter of the picture, the bottom grip to its middle.
        const QRectF s = crop->selection();
        const QPoint left(int(s.left()), int(s.center().y()));
        const QPoint quarter = toView(view, QPointF(100, 150));
        QTest::mousePress(view, Qt::LeftButton, {}, left);
        QTest::mouseMove(view, QPoint(quarter.x(), left.y()));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(quarter.x(), left.y()));
        const QPoint bottom(int(crop->selection().center().x()), int(s.bottom()));
        QTest::mousePress(view, Qt::LeftButton, {}, bottom);
        QTest::mouseMove(view, QPoint(bottom.x(), quarter.y()));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(bottom.x(), quarter.y()));
        QVERIFY(!view->isPanning());
        const QRect expected = crop->cropRect();
        QVERIFY(std::abs(expected.left() - 100) <= 2 && std::abs(expected.bottom() + 1 - 150) <= 2);

        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!w.tools()->isOpen());
        QCOMPARE(w.document()->result().size(), expected.size());
        QCOMPARE(w.document()->source().size(), expected.size());
        QCOMPARE(w.document()->history().Count(), steps + 1);
        // Undo brings the whole picture back.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.document()->result().size(), QSize(400, 300));

        // "Crop" again, or Esc, leaves crop mode with the picture as it was.
        w.leftPanel()->toolButton("Crop")->click();
        QVERIFY(w.tools()->isOpen());
        w.leftPanel()->toolButton("Crop")->click();
        QVERIFY(!w.tools()->isOpen());
        w.leftPanel()->toolButton("Crop")->click();
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!w.tools()->isOpen());
        QCOMPARE(w.document()->result().size(), QSize(400, 300));
    }

    void resizeFromCtrlRAndTheNextEffectRunsAtTheNewSize()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 400, 300)));
        const int steps = w.document()->history().Count();
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        auto* resize = qobject_cast<ResizePanel*>(w.tools()->panel());
        QVERIFY(resize);
        QVERIFY(w.tools()->veil());
        // The percent box has the focus with its text selected: type and press Enter.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(resize->widthPercentBox()));
        QTRY_COMPARE(resize->widthPercentBox()->findChild<QLineEdit*>()->selectedText(), QStringLiteral("100.00"));
        QTest::keyClicks(QApplication::focusWidget(), "50");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!w.tools()->isOpen());
        QCOMPARE(w.document()->result().size(), QSize(200, 150));
        QCOMPARE(w.document()->source().size(), QSize(200, 150));
        QCOMPARE(w.document()->history().Count(), steps + 1);

        QSignalSpy ended(w.effects(), &EffectPanel::jobEnded);
        w.effects()->applyEffect();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(w.document()->result().size(), QSize(200, 150));

        // Esc closes the panel without a change.
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(w.tools()->isOpen());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.tools()->isOpen());
        QCOMPARE(w.document()->result().size(), QSize(200, 150));
    }

    void brushStrokeChangesOnlyItsRectangleAsOneStep()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 400, 300)));
        const Image before = w.document()->result();
        const int steps = w.document()->history().Count();
        w.leftPanel()->toolButton("Manual brush")->click();
        auto* brush = qobject_cast<ManualBrushPanel*>(w.tools()->panel());
        QVERIFY(brush);
        brush->sizeSlider()->setValue(16);
        brush->softnessSlider()->setValue(0);
        brush->opacitySlider()->setValue(100);
        QSignalSpy finished(brush, &ManualBrushPanel::strokeFinished);

        WorkspaceView* view = w.workspace();
        const double zoom = view->zoomFactor();
        const QPointF from(120, 100), to(220, 100);
        QTest::mousePress(view, Qt::LeftButton, {}, toView(view, from));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(view, toView(view, from + (to - from) * (i / 10.0)));
        QTest::mouseRelease(view, Qt::LeftButton, {}, toView(view, to));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(w.document()->history().Count(), steps + 1);
        QVERIFY(w.tools()->isOpen());

        // Changed pixels lie along the stroke, within the brush radius in picture pixels.
        const Image after = w.document()->result();
        const double reach = 8 / zoom + 3;
        int changed = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                if (PixelAt(after, x, y) == PixelAt(before, x, y))
                    continue;
                ++changed;
                const double dx = x < from.x() ? from.x() - x : (x > to.x() ? x - to.x() : 0);
                QVERIFY2(std::hypot(dx, y - from.y()) <= reach, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        QVERIFY(changed > 100 * 8 / zoom);
        QVERIFY(w.document()->source().sameObject(before) || SamePixels(w.document()->source(), before));

        // Undo takes the stroke back (the history keeps its pictures as
        // JPEG, so up to compression); Esc closes the brush.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        const QRgb original = PixelAt(before, 170, 100), undone = PixelAt(w.document()->result(), 170, 100);
        QVERIFY(PixelAt(after, 170, 100) != original);
        QVERIFY(std::abs(qRed(undone) - qRed(original)) < 12 && std::abs(qBlue(undone) - qBlue(original)) < 12);
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(!IsManualBrushPanelOpen());
    }
};

QTEST_MAIN(GeometryToolsWindowTest)
#include "geometry_tools_window_test.moc"

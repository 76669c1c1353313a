// The crop panel against a stand-in window: the initial selection, dragging
// the edge grips and corners with the mouse, the tick, Enter and Esc.

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "geometry_tool_host.h"
#include "support/fixtures.h"
#include "tools/panels/crop_panel.h"

using namespace velumbra;
using namespace velumbra::test;

class CropPanelTest : public QObject {
    Q_OBJECT

    static void drag(QWidget* w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }

private Q_SLOTS:
    void confirmingTheInitialSelectionCropsAThinBorder()
    {
        const Image picture = MakeNoise(400, 300, 1, false);
        FakeToolHost host(picture, QSize(800, 600), 0.5, QPointF(100, 75));
        auto* panel = host.open<CropPanel>();
        QSignalSpy closed(panel, &ToolPanel::closeRequested);
        QCOMPARE(host.wholePictureRequests, 1);
        QCOMPARE(panel->selection(), QRectF(101, 76, 198, 148));
        QVERIFY(panel->isVisible());

        QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
        QCOMPARE(host.commits, 1);
        QCOMPARE(closed.count(), 1);
        // One view pixel at zoom 0.5 is two picture pixels on each side.
        QCOMPARE(host.result.size(), QSize(396, 296));
        QCOMPARE(host.source.size(), QSize(396, 296));
        QVERIFY(SamePixels(host.result, picture.subset(QRect(2, 2, 396, 296))));
        host.close(panel);
    }

    void gripsAndCornersFollowTheMouse()
    {
        FakeToolHost host(MakeRamp(400, 300), QSize(800, 600), 1.0, QPointF(200, 150));
        auto* panel = host.open<CropPanel>();
        QWidget* ws = host.workspace();
        panel->setSelection(QRectF(250, 200, 300, 200));
        const QPoint barBefore = panel->pos();

        // The right grip: the right edge follows, but never leaves less than 20 pixels.
        drag(ws, QPoint(550, 300), QPoint(500, 300));
        QCOMPARE(panel->selection(), QRectF(250, 200, 250, 200));
        drag(ws, QPoint(500, 300), QPoint(260, 300));
        QCOMPARE(panel->selection(), QRectF(250, 200, 250, 200));
        // The top grip.
        drag(ws, QPoint(375, 200), QPoint(375, 250));
        QCOMPARE(panel->selection(), QRectF(250, 250, 250, 150));
        // The bottom-right corner moves two edges; the inside moves the frame.
        drag(ws, QPoint(500, 400), QPoint(450, 380));
        QCOMPARE(panel->selection(), QRectF(250, 250, 200, 130));
        drag(ws, QPoint(300, 300), QPoint(280, 310));
        QCOMPARE(panel->selection(), QRectF(230, 260, 200, 130));
        // The bar follows: centred above the selection.
        QVERIFY(panel->pos() != barBefore);
        QCOMPARE(panel->pos(), QPoint(230 + 50, 260 - 36 - 6));

        // Enter confirms: the selection maps to the picture at pan (200, 150).
        QSignalSpy closed(panel, &ToolPanel::closeRequested);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QVERIFY(panel->toolKeyPress(&enter));
        QCOMPARE(host.commits, 1);
        QCOMPARE(host.result.size(), QSize(200, 130));
        QVERIFY(SamePixels(host.result, MakeRamp(400, 300).subset(QRect(30, 110, 200, 130))));
        QCOMPARE(closed.count(), 1);
        host.close(panel);
    }

    void zoomedOutSelectionCoversMorePicture()
    {
        FakeToolHost host(MakeRamp(1000, 800), QSize(800, 600), 0.5, QPointF(50, 50));
        auto* panel = host.open<CropPanel>();
        panel->setSelection(QRectF(50, 50, 100, 100));
        QCOMPARE(panel->cropRect(), QRect(0, 0, 200, 200));
        host.close(panel);
    }

    void cancelAndRefusalsLeaveThePicture()
    {
        const Image picture = MakeRamp(400, 300);
        FakeToolHost host(picture, QSize(800, 600), 1.0, QPointF(0, 0));
        auto* panel = host.open<CropPanel>();
        QSignalSpy closed(panel, &ToolPanel::closeRequested);

        // A selection dragged off the picture: a message, nothing cropped.
        panel->setSelection(QRectF(500, 400, 100, 100));
        panel->confirmCrop();
        QCOMPARE(host.commits, 0);
        QCOMPARE(host.messages.size(), 1);
        QCOMPARE(closed.count(), 0);

        // While an effect runs the document is not touched.
        panel->setSelection(QRectF(10, 10, 100, 100));
        host.effectRunning = true;
        QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
        QCOMPARE(host.commits, 0);
        QVERIFY(host.messages.last().startsWith(QStringLiteral("Please wait for")));
        host.effectRunning = false;

        // Esc and the cross close with the pictures unchanged.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(panel->toolKeyPress(&esc));
        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 2);
        QCOMPARE(host.commits, 0);
        QVERIFY(host.result.sameObject(picture));
        host.close(panel);
    }
};

QTEST_MAIN(CropPanelTest)
#include "crop_panel_test.moc"

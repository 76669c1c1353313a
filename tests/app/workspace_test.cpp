// The workspace view (zoom, split view, peek) and the preview pane (zoom and
// region dragging), driven through the real window.

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include "app/widgets.h"
#include "app/workspace_view.h"
#include "test_window.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {
void Wheel(QWidget* w, QPointF at, int delta)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}
} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
private Q_SLOTS:
    void init() { ResetRunnerStateForTesting(); }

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
        QVERIFY(w.loadImage(WritePicture(dir_, 300, 200)));
        WorkspaceView* v = w.workspace();
        v->FullSizeAndCenter();
        const QPointF at(v->width() * 0.3, v->height() * 0.6);
        // The image point under the pointer stays under it.
        const QPointF imagePoint = (at - v->panOffset()) / v->zoomFactor();
        Wheel(v, at, first);
        QVERIFY(v->isZooming());
        QVERIFY(v->zoomFactor() != 1.0);
        const QPointF after = (at - v->panOffset()) / v->zoomFactor();
        QVERIFY(std::abs(after.x() - imagePoint.x()) < 1e-3 && std::abs(after.y() - imagePoint.y()) < 1e-3);
        Wheel(v, at, second);
        QCOMPARE(v->zoomFactor(), 1.0);
        QCOMPARE(w.zoomLabel()->text(), QString("100%"));
        QTRY_VERIFY_WITH_TIMEOUT(!v->isZooming(), 1000);  // the gesture ends 150 ms later
    }

    void zoomStaysWithinItsLimits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("limit");
        QTest::newRow("buttons in") << "in" << 10.0;
        QTest::newRow("buttons out") << "out" << 0.1;
        QTest::newRow("wheel in") << "wheelin" << 10.0;
        QTest::newRow("wheel out") << "wheelout" << 0.1;
    }
    void zoomStaysWithinItsLimits()
    {
        QFETCH(QString, how);
        QFETCH(double, limit);
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 300, 200)));
        WorkspaceView* v = w.workspace();
        for (int i = 0; i < 200; ++i) {
            if (how == "in")
                v->ZoomIn();
            else if (how == "out")
                v->ZoomOut();
            else
                Wheel(v, QPointF(10, 10), how == "wheelin" ? 120 : -120);
        }
        QVERIFY(std::abs(v->zoomFactor() - limit) < 1e-6);
        QCOMPARE(w.zoomLabel()->text(), QString::number(int(limit * 100)) + "%");
    }

    void zoomNeedsAnImage()
    {
        TestWindow w;
        w.workspace()->ZoomIn();
        Wheel(w.workspace(), QPointF(5, 5), 120);
        QCOMPARE(w.workspace()->zoomFactor(), 1.0);
        QVERIFY(!w.workspace()->isZooming());
    }

    void bestFitAndFullSize()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 3000, 1000)));
        WorkspaceView* v = w.workspace();
        v->CalculateBestFitAndCenter();
        const double fit = std::min(double(v->width()) / 3000, double(v->height()) / 1000);
        QVERIFY(std::abs(v->zoomFactor() - fit) < 1e-9);
        QVERIFY(std::abs(v->panOffset().x() - (v->width() - 3000 * fit) / 2) < 1e-6);
        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(v->zoomFactor(), 1.0);
        QCOMPARE(v->panOffset(), QPointF((v->width() - 3000) / 2.0, (v->height() - 1000) / 2.0));
        QCOMPARE(v->contentSize(), QSize(3000, std::max(1000, v->height())));
    }

    void defaultImageOpensFittedAndResizingRefits()
    {
        TestWindow w;
        w.openDefaultImage();
        QVERIFY(!w.document()->result().isNull());
        QVERIFY(w.document()->result().sameObject(w.document()->source()));
        QCOMPARE(w.document()->history().Count(), 1);
        QVERIFY(!w.dropZone()->isVisible());
        WorkspaceView* v = w.workspace();
        auto fit = [&] {
            return std::min(double(v->width()) / w.document()->result().width(), double(v->height()) / w.document()->result().height());
        };
        QVERIFY(std::abs(v->zoomFactor() - fit()) < 1e-9);
        v->ZoomIn();
        w.resize(w.width() - 100, w.height() - 60);
        QCoreApplication::processEvents();
        QVERIFY(std::abs(v->zoomFactor() - fit()) < 1e-9);  // each resize returns to best fit
    }

    void dividerStaysOnTheImage()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 200, 100)));
        WorkspaceView* v = w.workspace();
        v->FullSizeAndCenter();
        QTest::keyClick(&w, Qt::Key_S);
        QVERIFY(v->splitView() && v->dividerVisible());
        const double left = v->panOffset().x(), right = left + 200;
        QCOMPARE(v->dividerX(), left + 100);
        const int y = int(v->panOffset().y() + 50);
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
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 40, 40)));
        w.effects()->applyEffect();
        QVERIFY(WaitForEffectJobs(5000));
        WorkspaceView* v = w.workspace();
        v->FullSizeAndCenter();
        const QPoint centre = (v->panOffset() + QPointF(20, 20)).toPoint();
        auto shown = [&] { return v->grab().toImage().pixel(centre); };
        const QRgb result = shown();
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
        QVERIFY(w.loadImage(WritePicture(dir_, 300, 200)));
        for (int i = 0; i < 40; ++i)
            w.effects()->previewZoomIn();
        QCOMPARE(w.effects()->previewZoomFactor(), 5.0);
        QCOMPARE(w.effects()->previewZoomLabel()->text(), QString("500%"));
        for (int i = 0; i < 40; ++i)
            Wheel(w.effects()->previewPane(), QPointF(100, 100), -120);
        QCOMPARE(w.effects()->previewZoomFactor(), 0.25);
        QVERIFY(w.effects()->previewDebounceTimer()->isActive());
        w.effects()->previewZoomReset();
        QCOMPARE(w.effects()->previewZoomFactor(), 1.0);
    }

    void previewRegionDragLimits_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("maxX");
        QTest::addColumn<int>("maxY");
        QTest::newRow("zoom 2") << 2.0 << 900 << 700;
        QTest::newRow("zoom 1") << 1.0 << 800 << 600;
        QTest::newRow("zoom 0.25") << 0.25 << 200 << 0;
    }
    void previewRegionDragLimits()
    {
        QFETCH(double, zoom);
        QFETCH(int, maxX);
        QFETCH(int, maxY);
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 1000, 800)));
        w.effects()->setPreviewZoomFactor(zoom);
        PreviewPane* pane = w.effects()->previewPane();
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
        QCOMPARE(w.effects()->previewStart().x(), 0);
        QCOMPARE(w.effects()->previewStart().y(), 0);
    }

    void previewRegionIsKeptInsideThePicture_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("kept");
        QTest::newRow("small picture: negative start raised") << QSize(150, 120) << QPoint(-25, -40) << 1.0
                                                              << QPoint(0, 0);
        QTest::newRow("zooming out pulls the region back") << QSize(1000, 800) << QPoint(900, 700) << 1.0
                                                           << QPoint(800, 600);
        QTest::newRow("start beyond the picture") << QSize(1000, 800) << QPoint(5000, 5000) << 2.0
                                                  << QPoint(900, 700);
        QTest::newRow("inside stays") << QSize(1000, 800) << QPoint(300, 200) << 2.0 << QPoint(300, 200);
    }
    void previewRegionIsKeptInsideThePicture()
    {
        QFETCH(QSize, picture);
        QFETCH(QPoint, start);
        QFETCH(double, zoom);
        QFETCH(QPoint, kept);
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, picture.width(), picture.height())));
        w.effects()->setPreviewStart(start.x(), start.y());
        w.effects()->setPreviewZoomFactor(zoom);
        w.effects()->drawZoomedPreview();
        QCOMPARE(w.effects()->previewStart(), kept);
        QCOMPARE(w.effects()->previewPane()->bitmap().size(), QSize(200, 200));
    }

    void previewRunsOnlyAfterTheDragRests()
    {
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 1000, 800)));
        QSignalSpy published(w.effects(), &EffectPanel::previewPublished);
        PreviewPane* pane = w.effects()->previewPane();
        QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(100, 100));
        auto move = [&](QPointF p) {
            QMouseEvent e(QEvent::MouseMove, p, pane->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(pane, &e);
        };
        move(QPointF(90, 100));
        QVERIFY(w.effects()->previewDebounceTimer()->isActive());
        QTest::qWait(600);  // rests less than a second, then moves on
        move(QPointF(80, 100));
        QTest::qWait(600);
        QCOMPARE(published.count(), 0);
        QVERIFY(!w.effects()->updatePreviewTimer()->isActive());
        QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(80, 100));
        // 1000 ms debounce, then the 500 ms timer, then the run.
        QTRY_VERIFY_WITH_TIMEOUT(published.count() == 1, 4000);
        SetEffectProcForTesting(300, nullptr);
    }

    void previewFollowsTheTurnedPicture()
    {
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        // Without a picture the pane says what will appear, it is no blank white square.
        const QImage empty = w.effects()->previewPane()->grab().toImage();
        QVERIFY(empty.pixel(empty.rect().center()) != qRgb(255, 255, 255));

        QVERIFY(w.loadImage(WritePicture(dir_, 600, 400)));
        w.updatePreviewTimer().stop();
        QVERIFY(WaitForEffectJobs(5000));
        QSignalSpy published(w.effects(), &EffectPanel::previewPublished);
        QTest::keyClick(&w, Qt::Key_R);  // rotate right
        QCOMPARE(w.document()->source().size(), QSize(400, 600));
        // A preview of the turned picture is on its way ...
        QVERIFY(w.updatePreviewTimer().isActive());
        QVERIFY(published.wait(5000));
        // ... and shows the region it names, of the turned picture.
        const QPoint start = w.effects()->previewStart();
        const QImage shown = w.effects()->previewPane()->bitmap();
        const QImage turned = w.document()->source().qimage();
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
        w.effects()->updatePreviewTimer()->start();
        w.effects()->runScheduledPreview();
        QVERIFY(!w.effects()->updatePreviewTimer()->isActive());
        w.effects()->previewDebounceTimer()->start();
        w.effects()->restartPreviewAfterPan();
        QVERIFY(!w.effects()->previewDebounceTimer()->isActive());
        QVERIFY(!w.effects()->updatePreviewTimer()->isActive());
        QCOMPARE(ActiveEffectJobs(), 0);
        QVERIFY(w.messages.isEmpty());
    }
};

QTEST_MAIN(WorkspaceTest)
#include "workspace_test.moc"

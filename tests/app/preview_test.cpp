// Previews in the real window: for each effect the preview timer's run ends
// with a preview in the pane the size of the pane, within a few seconds even
// for the slow painting effects. The time from the timer to the shown preview
// is printed for the record (the machine may be loaded, so it is not checked).

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "app/widgets.h"
#include "test_window.h"

using namespace velumbra;
using namespace velumbra::test;

class PreviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewIsShownForEachEffect_data()
    {
        QTest::addColumn<int>("effect");
        QTest::addColumn<double>("zoom");
        for (int e : {400, 401, 402, 200, 201, 202, 100, 101, 102, 300, 301, 302, 303, 304, 305})
            QTest::newRow(qPrintable(QString::number(e))) << e << 1.0;
        // Zoomed out as far as the pane goes: a region of 800 x 800 pixels.
        QTest::newRow("302 at 25%") << 302 << 0.25;
    }

    void previewIsShownForEachEffect()
    {
        QFETCH(int, effect);
        QFETCH(double, zoom);
        TestWindow w;
        w.resize(1600, 1000);
        w.openDefaultImage();
        QCoreApplication::processEvents();
        w.effects()->selectEffect(effect / 100, effect % 100);
        w.updatePreviewTimer().stop();
        w.effects()->setPreviewZoomFactor(zoom);
        QVERIFY(WaitForEffectJobs(30000));
        QSignalSpy shown(w.effects(), &EffectPanel::previewPublished);
        QElapsedTimer t;
        t.start();
        w.effects()->runScheduledPreview();
        QVERIFY(shown.wait(30000));
        const qint64 ms = t.elapsed();
        const QSize pane = w.effects()->previewPane()->size();
        qInfo("effect %d: preview shown after %lld ms (pane %d x %d, zoom %.2f, picture %d x %d)", effect,
              static_cast<long long>(ms), pane.width(), pane.height(), w.effects()->previewZoomFactor(),
              w.document()->source().width(), w.document()->source().height());
        QCOMPARE(w.effects()->previewPane()->bitmap().size(), pane);
        QVERIFY(WaitForEffectJobs(30000));
    }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"

// Previews in the real window, driven as a user does: "Default Image", a click
// on the effect's item, the wheel over the pane for its zoom, and the preview
// timer running by itself. The pane must then show exactly what a headless
// preview of the same region, with the same parameters and seed, gives. The
// time from the click to the shown preview is printed for the record (the
// machine may be loaded, so it is not checked).

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "app/scaled_drawing.h"
#include "app/widgets.h"
#include "engine/headless_host.h"
#include "engine/random.h"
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

//! What the pane shows for a finished preview: the result scaled into the
//! pane over white, as the window publishes it.
QImage PaneOf(const Image& result, QSize pane)
{
    QImage bmp(pane, QImage::Format_ARGB32_Premultiplied);
    bmp.fill(Qt::white);
    DrawScaledImage(bmp, result, QRectF(result.rect()), QRectF(QPointF(0, 0), QSizeF(pane)), true);
    return bmp;
}

//! Number of pixels that differ by more than `tolerance` in some channel.
int DifferingPixels(const QImage& a, const QImage& b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                 || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance;
        }
    return n;
}

constexpr std::uint32_t kSeed = 20261212;

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ResetRunnerStateForTesting(); }
    void cleanup() { SetSeedLocked(false); }

    void previewShowsTheEffectOnThePanesRegion_data()
    {
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("wheelSteps");  // negative: zoomed out
        for (int e : {400, 401, 402, 200, 201, 202, 100, 101, 102, 300, 301, 302, 303, 304, 305})
            QTest::newRow(qPrintable(QString::number(e))) << e << 0;
        // Zoomed out as far as the pane goes: a region of 800 x 800 pixels.
        QTest::newRow("302 at 25%") << 302 << -20;
    }

    void previewShowsTheEffectOnThePanesRegion()
    {
        QFETCH(int, effect);
        QFETCH(int, wheelSteps);
        Image source;
        PreviewState region;
        std::array<int, 5> params{};
        QImage shown;
        {
            TestWindow w;
            w.resize(1600, 1000);
            QTest::mouseClick(w.leftPanel()->toolButton("Default Image"), Qt::LeftButton);
            QVERIFY(!w.document()->source().isNull());
            PreviewPane* pane = w.effects()->previewPane();
            for (int i = 0; i < std::abs(wheelSteps); ++i)
                Wheel(pane, QPointF(pane->width() / 2.0, pane->height() / 2.0), wheelSteps < 0 ? -120 : 120);
            // Everything the opening and the zoom scheduled has run.
            QTRY_VERIFY_WITH_TIMEOUT(!w.effects()->previewDebounceTimer()->isActive()
                                         && !w.effects()->updatePreviewTimer()->isActive()
                                         && ActiveEffectJobs() == 0,
                                     30000);

            SetSeedLocked(true);
            RandSeed(kSeed);
            QElapsedTimer t;
            t.start();
            const int family = EffectPanel::familyOf(effect), row = EffectPanel::rowOf(effect);
            if (row < w.leftPanel()->listBox(family)->count())
                ClickEffect(w, family, row);
            else
                w.effects()->selectEffect(family, row);  // no item in the lists (Color Palette Transfer)
            QCOMPARE(w.effects()->selectedEffect(), effect);
            QVERIFY(WaitForScheduledPreview(w));
            qInfo("effect %d: preview shown %lld ms after the click (pane %d x %d, zoom %.2f, picture %d x %d)",
                  effect, static_cast<long long>(t.elapsed()), pane->width(), pane->height(),
                  w.effects()->previewZoomFactor(), w.document()->source().width(), w.document()->source().height());
            QVERIFY(WaitForEffectJobs(30000));
            QCOMPARE(pane->bitmap().size(), pane->size());

            source = w.document()->source();
            region = w.effects()->previewState();
            params = w.effects()->sliderValues();
            shown = pane->bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        if (wheelSteps < 0)
            QCOMPARE(region.zoomFactor, 0.25);

        // The same region headless.
        HeadlessEffectHost host;
        host.setDocument(source);
        host.setPreviewState(region);
        RandSeed(kSeed);
        ProcessEffect(effect, params, true);
        QVERIFY(WaitForEffectJobs(30000));
        QCOMPARE(host.previewsPublished(), 1);
        const QImage expected = PaneOf(host.lastPreview(), region.paneSize);
        QCOMPARE(shown.size(), expected.size());
        const int differing = DifferingPixels(shown, expected, 0);
        QVERIFY2(differing == 0, qPrintable(QString("%1 of %2 pixels differ from the headless preview")
                                                .arg(differing)
                                                .arg(shown.width() * shown.height())));
        // Not the plain picture: the effect changed it.
        const QImage plain = PaneOf(source.subset(QRect(region.startX, region.startY,
                                                         std::min(source.width() - region.startX,
                                                                  int(region.paneSize.width() / region.zoomFactor)),
                                                         std::min(source.height() - region.startY,
                                                                  int(region.paneSize.height() / region.zoomFactor)))),
                                    region.paneSize);
        QVERIFY(DifferingPixels(shown, plain, 8) > shown.width() * shown.height() / 20);
    }

    void keptBackgroundShowsInThePreview_data()
    {
        QTest::addColumn<int>("effect");
        for (int e : {202, 300, 301, 302, 303, 305})
            QTest::newRow(qPrintable(QString::number(e))) << e;
    }
    void keptBackgroundShowsInThePreview()
    {
        // With "Erase background" off the full run lays its strokes over the
        // shown picture; the preview of its region must do the same.
        QFETCH(int, effect);
        QTemporaryDir dir;
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir, 400, 400)));
        QImage red(400, 400, QImage::Format_ARGB32_Premultiplied);
        red.fill(qRgb(255, 0, 0));
        w.document()->setResult(Image::FromQImage(red));  // what an earlier run left on show
        w.effects()->selectEffect(effect / 100, effect % 100);
        //! Mean of red minus blue over a picture.
        auto redness = [](const QImage& p) {
            double sum = 0;
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x)
                    sum += qRed(p.pixel(x, y)) - qBlue(p.pixel(x, y));
            return sum / std::max(1, p.width() * p.height());
        };
        QTest::mouseClick(w.effects()->eraseSwitch(), Qt::LeftButton);
        QVERIFY(!w.effects()->eraseBackgroundOn());
        w.updatePreviewTimer().stop();
        QVERIFY(WaitForEffectJobs(30000));
        QSignalSpy shown(w.effects(), &EffectPanel::previewPublished);
        w.effects()->runScheduledPreview();
        QVERIFY(shown.wait(30000));
        const double preview = redness(w.effects()->previewPane()->bitmap());
        const QRect region(w.effects()->previewStart(), w.effects()->previewPane()->size());
        w.effects()->applyEffect();
        QVERIFY(WaitForEffectJobs(60000));
        const double full = redness(w.document()->result().qimage().copy(region));
        qInfo("effect %d, background kept: red minus blue %.1f in the preview, %.1f in the full run", effect, preview,
              full);
        QVERIFY(std::abs(preview - full) < 25);
        QVERIFY(WaitForEffectJobs(30000));
    }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"

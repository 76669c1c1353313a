// The combine panel against a stand-in window: its first state, the slider
// whose label follows at once while the composition waits a second, the
// modes, the preview's zoom, pan and right-button peek, and "Apply" and
// "Cancel" (one history step or none); and the factory's refusals.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include "fake_tool_host.h"
#include "tools/panels/combine_panel.h"

using namespace velumbra;
using namespace velumbra::test;

// Each test opens a fresh panel over a `FakeToolHost`. Panel and host are paired through `host`,
// which the tests read after acting on the panel.
class CombinePanelTest : public QObject {
    Q_OBJECT
private:
    // Every host lives as long as the test object, so a host outlives the panel that holds a
    // reference to it, even when one test opens several panels.
    std::vector<std::unique_ptr<FakeToolHost>> hosts_;
    FakeToolHost* host = nullptr;
    Image blend;

    std::unique_ptr<CombinePanel> open()
    {
        hosts_.push_back(std::make_unique<FakeToolHost>());
        host = hosts_.back().get();
        // An orange 400×300 base, a black source, and a blue 200×500 blend placed at the base's
        // top-left. They overlap only for x < 200.
        host->result = MakeSolid(400, 300, 0xFFC86400u);
        host->source = MakeSolid(400, 300, 0xFF000000u);
        blend = MakeSolid(200, 500, 0xFF0064C8u);
        auto panel = std::make_unique<CombinePanel>(*host, blend);
        // A fixed size makes the preview area's dimensions, and so the centred pan, predictable.
        // The short wait lets layout and the first paint happen.
        panel->resize(1200, 816);
        panel->show();
        QTest::qWait(20);
        return panel;
    }

private Q_SLOTS:
    void opensAtHalfAmountInNormalModeWithTheBaseCentredAt100Percent()
    {
        auto panel = open();
        QCOMPARE(panel->amount(), 0.5);
        QCOMPARE(panel->amountSlider()->value(), 50);
        QCOMPARE(panel->amountLabel()->text(), QStringLiteral("50%"));
        QCOMPARE(panel->mode(), CombineMode::Normal);
        QStringList modes;
        for (int i = 0; i < panel->modeList()->count(); ++i)
            modes << panel->modeList()->itemText(i);
        QCOMPARE(modes, (QStringList{"Normal", "Multiply", "Darken", "Lighten"}));
        QCOMPARE(panel->zoom(), 1.0);
        QWidget* area = panel->preview();
        // At zoom 1 the 400×300 base is centred in the preview area.
        QCOMPARE(panel->panOffset(), QPointF((area->width() - 400) / 2.0, (area->height() - 300) / 2.0));
        // The preview shows the composition: the average where the pictures overlap.
        const QImage shot = area->grab().toImage();
        // Picture point (100, 150) lies inside both the base and the blend.
        const QPoint inBoth = (panel->panOffset() + QPointF(100, 150)).toPoint();
        // Normal at 50 %: (C8 + 00) / 2 = 64, (64 + 64) / 2 = 64 and (00 + C8) / 2 = 64, giving
        // 646464.
        QCOMPARE(QColor(shot.pixel(inBoth)).rgb() & 0xFFFFFF, 0x646464u);
    }

    void theLabelFollowsTheSliderAtOnceTheCompositionASecondLater()
    {
        auto panel = open();
        QTRY_VERIFY(panel->hasComposition());
        const int builds = panel->compositionBuilds();
        // Each move updates the label at once. The three moves take about 300 ms, well within the
        // 1000 ms interval, so the amount is still 0.5 afterwards.
        for (int v : {60, 70, 80}) {
            panel->amountSlider()->setValue(v);
            QCOMPARE(panel->amountLabel()->text(), QStringLiteral("%1%").arg(v));
            QTest::qWait(100);
        }
        QCOMPARE(panel->amount(), 0.5);
        QVERIFY(panel->rebuildTimer()->isActive());
        QCOMPARE(panel->rebuildTimer()->interval(), 1000);
        // Once the timer fires, only the last value, 0.8, is taken. The following repaint builds
        // the composition exactly once, so 60 % and 70 % are never composed.
        QTRY_COMPARE_WITH_TIMEOUT(panel->amount(), 0.8, 2000);
        panel->preview()->repaint();
        QCOMPARE(panel->compositionBuilds(), builds + 1);
        QCOMPARE(panel->amountLabel()->text(), QStringLiteral("80%"));
    }

    void previewZoomsAboutThePointerPansAndPeeksAtTheBase()
    {
        auto panel = open();
        QWidget* area = panel->preview();
        const QPointF at(300, 200);
        // `pictureUnderPointer` is the picture point under the pointer, found by mapping the view
        // point back through pan and zoom.
        const QPointF pictureUnderPointer = (at - panel->panOffset()) / panel->zoom();
        auto wheel = [&](int delta, int times) {
            for (int i = 0; i < times; ++i) {
                QWheelEvent e(at, area->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(area, &e);
            }
        };
        // A single 120-unit notch multiplies the zoom by 1.1 and adjusts the pan so that the same
        // picture point stays under the pointer.
        wheel(120, 1);
        QVERIFY(std::abs(panel->zoom() - 1.1) < 1e-9);
        QVERIFY(QLineF((at - panel->panOffset()) / panel->zoom(), pictureUnderPointer).length() < 1e-6);
        // Sixty more notches up, and then 120 notches down, push the zoom past both limits, where
        // it clamps. The point under the pointer still holds at the minimum.
        wheel(120, 60);
        QCOMPARE(panel->zoom(), CombinePanel::kMaxZoom);
        wheel(-120, 120);
        QCOMPARE(panel->zoom(), CombinePanel::kMinZoom);
        QVERIFY(QLineF((at - panel->panOffset()) / panel->zoom(), pictureUnderPointer).length() < 1e-6);

        const QPointF pan = panel->panOffset();
        // A left drag of (+30, −10) moves the pan by the same amount.
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(area, QPoint(130, 90));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(130, 90));
        QCOMPARE(panel->panOffset(), pan + QPointF(30, -10));

        // The base shows only while the right button is held down.
        QTest::mousePress(area, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(panel->showingBase());
        QTest::mouseRelease(area, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(!panel->showingBase());
    }

    void applyCommitsTheCompositionOnceCancelNothing()
    {
        struct Case {
            const char* what;
            std::function<void(CombinePanel&)> act;
            bool commits;
        };
        // Apply and Return commit; Cancel and Escape do not. Every action closes the panel exactly
        // once.
        const Case cases[] = {
            {"Apply", [](CombinePanel& p) { QTest::mouseClick(p.applyButton(), Qt::LeftButton); }, true},
            {"Enter", [](CombinePanel& p) { QTest::keyClick(&p, Qt::Key_Return); }, true},
            {"Cancel", [](CombinePanel& p) { QTest::mouseClick(p.cancelButton(), Qt::LeftButton); }, false},
            {"Esc", [](CombinePanel& p) { QTest::keyClick(&p, Qt::Key_Escape); }, false},
        };
        for (const Case& c : cases) {
            auto panel = open();
            const Image base = host->result, source = host->source;
            panel->modeList()->setCurrentIndex(2);  // Darken
            // Moved just now: the amount the label shows is the one applied.
            panel->amountSlider()->setValue(100);
            QSignalSpy closed(panel.get(), &ToolPanel::closeRequested);
            c.act(*panel);
            QVERIFY2(closed.count() == 1, c.what);
            QVERIFY2(host->commits.size() == (c.commits ? 1u : 0u), c.what);
            // The source picture is never replaced.
            QVERIFY(host->source.sameObject(source));
            if (c.commits) {
                QVERIFY(host->commits[0].source.isNull());
                // Darken at 100 % at (10, 10): min(C8, 00) = 00, min(64, 64) = 64, min(00, C8) =
                // 00. At (300, 10) the blend does not reach, so the base is kept.
                QVERIFY(SamePixels(host->result, CombineImages(base, blend, CombineMode::Darken, 1.0)));
                // Darken at 100 %: the per-channel minimum where they overlap, the base elsewhere.
                QCOMPARE(PixelAt(host->result, 10, 10), 0xFF006400u);
                QCOMPARE(PixelAt(host->result, 300, 10), 0xFFC86400u);
            } else {
                // Without a commit the result is the very same object as before.
                QVERIFY(host->result.sameObject(base));
            }
        }
    }

    void theFactoryRefusesWithoutBothPictures()
    {
        // A host without a result gets one message and no panel. A null blend gets another
        // message. The combine panel is modal, and the text panel, made without a blend, sits over
        // the workspace.
        FakeToolHost empty;
        QVERIFY(!CreateToolPanel(ToolKind::Combine, empty, MakeSolid(4, 4, 0xFF000000u)));
        QCOMPARE(empty.messages, QStringList{"No base image loaded."});
        FakeToolHost loaded;
        loaded.result = MakeSolid(4, 4, 0xFF000000u);
        QVERIFY(!CreateToolPanel(ToolKind::Combine, loaded, Image()));
        QCOMPARE(loaded.messages, QStringList{"No blend image selected."});
        std::unique_ptr<ToolPanel> panel(CreateToolPanel(ToolKind::Combine, loaded, MakeSolid(2, 2, 0xFFFFFFFFu)));
        QVERIFY(panel);
        QCOMPARE(panel->placement(), ToolPanel::Placement::Modal);
        std::unique_ptr<ToolPanel> text(CreateToolPanel(ToolKind::Text, loaded));
        QVERIFY(text);
        QCOMPARE(text->placement(), ToolPanel::Placement::OverWorkspace);
    }
};

QTEST_MAIN(CombinePanelTest)
#include "combine_panel_test.moc"

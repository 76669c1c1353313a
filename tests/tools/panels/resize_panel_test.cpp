// The resize panel against a stand-in window: the linked boxes, typing,
// Tab order, Enter with a value being typed, Esc, and sizes it refuses.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "geometry_tool_host.h"
#include "support/fixtures.h"
#include "tools/panels/resize_panel.h"

using namespace velumbra;
using namespace velumbra::test;

// Types into the resize panel's four linked boxes and checks the other boxes, the committed sizes,
// the focus order and the refusals.
class ResizePanelTest : public QObject {
    Q_OBJECT

    static void type(QDoubleSpinBox* box, const QString& text)
    {
        // Focus comes first, then the whole value is selected, so the typed text replaces it
        // instead of being inserted into it.
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    static void checkBoxes(ResizePanel* panel, double w, double wp, double h, double hp)
    {
        // Exact comparisons on doubles: every expected value here comes out exact from the picture
        // sizes used.
        QCOMPARE(panel->widthBox()->value(), w);
        QCOMPARE(panel->widthPercentBox()->value(), wp);
        QCOMPARE(panel->heightBox()->value(), h);
        QCOMPARE(panel->heightPercentBox()->value(), hp);
    }

private Q_SLOTS:
    void startsAtTheFullSizeWithThePercentBoxReady()
    {
        FakeToolHost host(MakeRamp(2000, 1500), QSize(800, 600), 0.3, QPointF(0, 0));
        auto* panel = host.open<ResizePanel>();
        checkBoxes(panel, 2000, 100, 1500, 100);
        // The aspect ratio is locked and the switch is disabled, so each change below moves both
        // sides together.
        QVERIFY(panel->lockAspectRatio()->isChecked());
        QVERIFY(!panel->lockAspectRatio()->isEnabled());
        // Focus and the selected "100.00" arrive after opening, hence the retrying checks.
        QTRY_VERIFY(panel->widthPercentBox()->hasFocus());
        QTRY_COMPARE(panel->widthPercentBox()->findChild<QLineEdit*>()->selectedText(), QStringLiteral("100.00"));
        host.close(panel);
    }

    void typingInOneBoxUpdatesTheOthers()
    {
        FakeToolHost host(MakeRamp(2000, 1500), QSize(800, 600), 0.3, QPointF(0, 0));
        auto* panel = host.open<ResizePanel>();
        // For 2000 × 1500, 50 % gives 1000 × 750. Retyping 1000 changes nothing. Height 300 is 20
        // %, so width 400. 200 % gives 4000 × 3000.
        type(panel->widthPercentBox(), QStringLiteral("50"));
        checkBoxes(panel, 1000, 50, 750, 50);
        type(panel->widthBox(), QStringLiteral("1000"));
        checkBoxes(panel, 1000, 50, 750, 50);
        type(panel->heightBox(), QStringLiteral("300"));
        checkBoxes(panel, 400, 20, 300, 20);
        type(panel->heightPercentBox(), QStringLiteral("200"));
        checkBoxes(panel, 4000, 200, 3000, 200);
        QCOMPARE(panel->fields().size(), QSize(4000, 3000));
        host.close(panel);
    }

    void okScalesBothPicturesAsOneStep()
    {
        const Image picture = MakeScene(400, 300);
        FakeToolHost host(picture, QSize(800, 600), 1, QPointF(0, 0));
        // Source and result hold different pictures, so the check shows that both are scaled.
        host.source = MakeRamp(400, 300);
        auto* panel = host.open<ResizePanel>();
        QSignalSpy closed(panel, &ToolPanel::closeRequested);
        type(panel->widthBox(), QStringLiteral("333"));
        QTest::mouseClick(panel->okButton(), Qt::LeftButton);
        QCOMPARE(host.commits, 1);
        QCOMPARE(closed.count(), 1);
        // 333 / (4 / 3) = 249.75, truncated.
        QCOMPARE(host.result.size(), QSize(333, 249));
        QCOMPARE(host.source.size(), QSize(333, 249));
        // The scaled source must match ScalePicture of the original ramp pixel for pixel.
        QVERIFY(SamePixels(host.source, ScalePicture(MakeRamp(400, 300), QSize(333, 249))));
        host.close(panel);
    }

    void tabWalksTheBoxesAndButtonsAndWraps()
    {
        FakeToolHost host(MakeRamp(200, 100), QSize(800, 600), 1, QPointF(0, 0));
        auto* panel = host.open<ResizePanel>();
        panel->widthBox()->setFocus();
        // From the width box, Tab goes through width %, height, height %, Cancel and OK, then
        // wraps back to width.
        const QList<QWidget*> forward{panel->widthPercentBox(), panel->heightBox(), panel->heightPercentBox(),
                                      panel->cancelButton(), panel->okButton(), panel->widthBox()};
        for (QWidget* next : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Backtab from the width box goes back to OK, then Cancel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), panel->okButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), panel->cancelButton());
        // Passing over the buttons by Tab never pressed them.
        QCOMPARE(host.commits, 0);
        host.close(panel);
    }

    void enterAppliesTheValueBeingTypedEscCancels()
    {
        struct Case {
            const char* what;
            int key;
            bool onCancel;
            int commits;
        };
        const Case cases[] = {
            {"Enter in the width-percent box", Qt::Key_Return, false, 1},
            {"Enter on Cancel", Qt::Key_Return, true, 0},
            {"Esc", Qt::Key_Escape, false, 0},
        };
        for (const Case& c : cases) {
            FakeToolHost host(MakeRamp(400, 300), QSize(800, 600), 1, QPointF(0, 0));
            auto* panel = host.open<ResizePanel>();
            QSignalSpy closed(panel, &ToolPanel::closeRequested);
            QTRY_VERIFY(panel->widthPercentBox()->hasFocus());
            type(panel->widthPercentBox(), QStringLiteral("25"));
            // With Cancel focused, Return presses that button rather than applying the typed
            // value.
            if (c.onCancel)
                panel->cancelButton()->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(c.key));
            QVERIFY2(host.commits == c.commits, c.what);
            // Each of the three ways closes the panel.
            QVERIFY2(closed.count() == 1, c.what);
            if (c.commits)
                QCOMPARE(host.result.size(), QSize(100, 75));
            host.close(panel);
        }
    }

    void sizesThatCannotBeMadeAreReportedAndNothingChanges()
    {
        struct Case {
            const char* what;
            int box;  // 0 width, 1 width %, 2 height, 3 height %
            const char* text;
            const char* messageContains;
        };
        // Height 20000 forces width 20000 × 4 / 3 ≈ 26666. 1000 % of 2000 × 1500 is 20000 × 15000,
        // which is 300 megapixels.
        const Case cases[] = {
            {"width 0", 0, "0", "at least 1 pixel"},
            {"height 20000 makes the width 26666", 2, "20000", "at most 20000 pixels a side"},
            {"1000 %: 300 megapixels", 1, "1000", "megapixels"},
        };
        for (const Case& c : cases) {
            const Image picture = MakeRamp(2000, 1500);
            FakeToolHost host(picture, QSize(800, 600), 0.3, QPointF(0, 0));
            auto* panel = host.open<ResizePanel>();
            QSignalSpy closed(panel, &ToolPanel::closeRequested);
            QDoubleSpinBox* boxes[] = {panel->widthBox(), panel->widthPercentBox(), panel->heightBox(),
                                       panel->heightPercentBox()};
            type(boxes[c.box], QString::fromLatin1(c.text));
            QTest::mouseClick(panel->okButton(), Qt::LeftButton);
            QVERIFY2(host.commits == 0, c.what);
            QVERIFY2(closed.count() == 0, c.what);
            // There must be exactly one message, and it must contain the expected words. On
            // failure, all messages are shown joined by '|'.
            QVERIFY2(host.messages.size() == 1 && host.messages[0].contains(QLatin1String(c.messageContains)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.what, host.messages.join('|'))));
            // After a refusal the result is still the original picture object.
            QVERIFY(host.result.sameObject(picture));
            host.close(panel);
        }
    }
};

QTEST_MAIN(ResizePanelTest)
#include "resize_panel_test.moc"

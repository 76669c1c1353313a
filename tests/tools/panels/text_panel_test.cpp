// The text panel against a stand-in window: typing makes the text live and
// centred, dragging moves it, the corners scale it about the opposite corner,
// Enter and "Apply text" commit one step, Esc and "Cancel" change nothing,
// and the settings are there again the next time.

#include <QLineEdit>
#include <QListWidget>
#include <QDoubleSpinBox>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QPainter>
#include <QtTest>

#include "fake_tool_host.h"
#include "tools/panels/text_panel.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

// Moves carry NoButton as their own button. The left button is held on every event except the
// release.
QMouseEvent Mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    return QMouseEvent(type, pos, pos, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
}

//! Presses at `from`, moves to `to` in a few steps and releases, through the panel's workspace hooks.
bool Drag(TextPanel& panel, QPointF from, QPointF to)
{
    // Only the press tells whether the panel took the drag; moves and release are sent either way.
    QMouseEvent press = Mouse(QEvent::MouseButtonPress, from);
    const bool taken = panel.workspaceMousePress(&press);
    // Four equal steps at 25, 50, 75 and 100 percent, so the last move lands exactly on `to`.
    for (int i = 1; i <= 4; ++i) {
        QMouseEvent move = Mouse(QEvent::MouseMove, from + (to - from) * (i / 4.0));
        panel.workspaceMouseMove(&move);
    }
    QMouseEvent release = Mouse(QEvent::MouseButtonRelease, to);
    panel.workspaceMouseRelease(&release);
    return taken;
}

//! The text's box in picture pixels (without the view margin).
QRectF ImageBox(const TextPanel& panel) { return TextBox(panel.style(), panel.textOrigin()); }

} // namespace

class TextPanelTest : public QObject {
    Q_OBJECT
private:
    // Every host lives until the test ends. When `panel = open(...)` replaces a panel, the old one
    // is destroyed after the new host exists and still refers to its own host.
    std::vector<std::unique_ptr<FakeToolHost>> hosts_;
    // Always the host of the most recent open().
    FakeToolHost* host = nullptr;

    //! A fresh panel over a 1000 × 700 picture with the given text, in a new session.
    std::unique_ptr<TextPanel> open(const QString& text, double zoom = 1.0, QPointF pan = {})
    {
        hosts_.push_back(std::make_unique<FakeToolHost>());
        host = hosts_.back().get();
        host->result = MakeSolid(1000, 700, 0xFF808080u);
        host->source = host->result;
        host->zoom = zoom;
        host->pan = pan;
        // Resets the remembered style so earlier tests cannot carry bold, shadow or another size
        // into this one. Size 40 is the base for the size checks below.
        TextStyle fresh;
        fresh.family = ResolveFontFamily(QString());
        fresh.size = 40;
        fresh.shadow = false;
        TextPanel::rememberedStyle() = fresh;
        auto panel = std::make_unique<TextPanel>(*host);
        panel->show();
        if (!text.isEmpty())
            QTest::keyClicks(panel->textEdit(), text);
        return panel;
    }

private Q_SLOTS:
    void typingMakesTheTextLiveCentredInTheVisibleWorkspace_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("pan");
        QTest::newRow("100%") << 1.0 << QPointF(0, 0);
        QTest::newRow("50% panned") << 0.5 << QPointF(120, -40);
        QTest::newRow("300% panned") << 3.0 << QPointF(-900, -600);
    }
    void typingMakesTheTextLiveCentredInTheVisibleWorkspace()
    {
        QFETCH(double, zoom);
        QFETCH(QPointF, pan);
        auto panel = open(QString(), zoom, pan);
        QVERIFY(!panel->isActive());
        // Spaces alone do not make the text live.
        QTest::keyClicks(panel->textEdit(), QStringLiteral("  "));
        QVERIFY2(!panel->isActive(), "blank text is not live");
        panel->textEdit()->insert(QStringLiteral("Hello"));  // pasted: one change
        QVERIFY(panel->isActive());
        QCOMPARE(panel->style().text, QStringLiteral("  Hello"));
        // The box is centred in the workspace (800 × 600), whatever the zoom.
        const QPointF centre = panel->viewBox().center();
        QVERIFY2(QLineF(centre, QPointF(400, 300)).length() < 0.5, qPrintable(QStringLiteral("centre %1,%2")
                                                                                   .arg(centre.x())
                                                                                   .arg(centre.y())));
        // The overlay is drawn there: box and text inside the box only.
        QImage view(800, 600, QImage::Format_ARGB32_Premultiplied);
        // A black background makes every drawn pixel differ from qRgb(0, 0, 0).
        view.fill(Qt::black);
        QPainter p(&view);
        panel->paintWorkspaceOverlay(p);
        p.end();
        // Five pixels of slack around the box allow for the outline and handles drawn on its edge.
        const QRect box = panel->viewBox().toAlignedRect().adjusted(-5, -5, 5, 5);
        int inside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (view.pixel(x, y) != qRgb(0, 0, 0)) {
                    QVERIFY2(box.contains(x, y), "overlay drawn outside the text's box");
                    ++inside;
                }
        // More than 100 pixels shows that the overlay drew something.
        QVERIFY(inside > 100);
    }

    void draggingMovesTheText()
    {
        for (double zoom : {1.0, 0.5, 2.0}) {
            auto panel = open(QStringLiteral("Move me"), zoom, QPointF(10, 20));
            const QPointF before = panel->textOrigin();
            const QPointF grab = panel->viewBox().center();
            QVERIFY(Drag(*panel, grab, grab + QPointF(40, -30)));
            const QPointF moved = panel->textOrigin() - before;
            // A view move of (40, -30) is divided by the zoom to give picture pixels. At zoom 0.5
            // that is (80, -60).
            QVERIFY(std::abs(moved.x() - 40 / zoom) < 1e-6 && std::abs(moved.y() + 30 / zoom) < 1e-6);
            // Moving leaves the size at 40.
            QCOMPARE(panel->style().size, 40.0);
            // A press outside the box is left to the workspace.
            QVERIFY(!Drag(*panel, QPointF(2, 2), QPointF(50, 50)));
            QCOMPARE(panel->textOrigin() - before, moved);
        }
    }

    void cornersScaleAboutTheOppositeCorner_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("expectedSize");
        // Bottom-right 100 right and 100 down at 100 %: 30 larger.
        QTest::newRow("bottom-right out") << int(TextPanel::BottomRight) << QPointF(100, 100) << 1.0 << 70.0;
        // In view pixels at 100 %, 100 adds 30, so 50 adds 15. At 200 %, a view move of 100 is 50
        // picture pixels, also 15. An inward move of 40 takes off 12.
        QTest::newRow("top-left out") << int(TextPanel::TopLeft) << QPointF(-50, -50) << 1.0 << 55.0;
        QTest::newRow("top-right out at 200%") << int(TextPanel::TopRight) << QPointF(100, -100) << 2.0 << 55.0;
        QTest::newRow("bottom-left in") << int(TextPanel::BottomLeft) << QPointF(40, -40) << 1.0 << 28.0;
        QTest::newRow("shrinks to 8 and no further") << int(TextPanel::BottomRight) << QPointF(-400, -400) << 1.0 << 8.0;
        QTest::newRow("grows to 500 and no further") << int(TextPanel::TopLeft) << QPointF(-3000, -3000) << 1.0 << 500.0;
    }
    void cornersScaleAboutTheOppositeCorner()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, move);
        QFETCH(double, zoom);
        QFETCH(double, expectedSize);
        auto panel = open(QStringLiteral("Scale"), zoom, QPointF(-100, -50));
        const QRectF view = panel->viewBox();
        const QRectF before = ImageBox(*panel);
        // Index 0 is empty so that handle values index these arrays directly. This relies on
        // TopLeft, TopRight, BottomLeft and BottomRight being 1 to 4 in that order.
        const QPointF corner[] = {{}, view.topLeft(), view.topRight(), view.bottomLeft(), view.bottomRight()};
        // Grab a little inside the corner: within reach of it.
        const QPointF grab = corner[handle] + QPointF(handle % 2 ? 3 : -3, handle <= 2 ? 3 : -3);
        QVERIFY(Drag(*panel, grab, grab + move));
        QVERIFY2(std::abs(panel->style().size - expectedSize) < 1e-6,
                 qPrintable(QString::number(panel->style().size)));
        // The size box shows one decimal place, so the expected size is rounded to tenths.
        QCOMPARE(panel->sizeBox()->value(), std::round(expectedSize * 10) / 10);
        const QRectF after = ImageBox(*panel);
        // The opposite corner, in picture pixels, must stay within 0.01 of where it was.
        const QPointF opposite[][2] = {{},
                                       {before.bottomRight(), after.bottomRight()},
                                       {before.bottomLeft(), after.bottomLeft()},
                                       {before.topRight(), after.topRight()},
                                       {before.topLeft(), after.topLeft()}};
        QVERIFY2(QLineF(opposite[handle][0], opposite[handle][1]).length() < 0.01, "the opposite corner moved");
    }

    void enterAndApplyCommitOneStepEscAndCancelChangeNothing()
    {
        struct Case {
            const char* what;
            std::function<void(TextPanel&)> act;
            bool commits;
        };
        const Case cases[] = {
            {"Enter in the edit", [](TextPanel& p) { QTest::keyClick(p.textEdit(), Qt::Key_Return); }, true},
            {"Apply text", [](TextPanel& p) { QTest::mouseClick(p.applyButton(), Qt::LeftButton); }, true},
            {"Enter from the window", [](TextPanel& p) {
                 QKeyEvent e(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
                 QVERIFY(p.toolKeyPress(&e));
             }, true},
            {"Esc in the edit", [](TextPanel& p) { QTest::keyClick(p.textEdit(), Qt::Key_Escape); }, false},
            {"Cancel", [](TextPanel& p) { QTest::mouseClick(p.cancelButton(), Qt::LeftButton); }, false},
        };
        for (const Case& c : cases) {
            auto panel = open(QStringLiteral("Caption"));
            // Turning the shadow on makes the rendered comparison include the shadow.
            panel->shadowSwitch()->setChecked(true);
            const Image before = host->result;
            QSignalSpy closed(panel.get(), &ToolPanel::closeRequested);
            c.act(*panel);
            QVERIFY2(closed.count() == 1, c.what);
            QVERIFY2(!panel->isActive(), c.what);
            QVERIFY2(host->commits.size() == (c.commits ? 1u : 0u), c.what);
            if (!c.commits) {
                QVERIFY(host->result.sameObject(before));
                continue;
            }
            // A commit carries a null source, which leaves the source picture as it was.
            QVERIFY2(host->commits[0].source.isNull(), "the source picture is kept");
            QVERIFY(!SamePixels(host->result, before));
            // The panel is still alive after closing, so its final style and origin give the
            // expected render over the earlier picture.
            const Image expected = RenderText(before, panel->style(), panel->textOrigin());
            QVERIFY2(SamePixels(host->result, expected), c.what);
        }
    }

    void blankTextOrNoPictureCommitsNothing()
    {
        auto panel = open(QStringLiteral("   "));
        QVERIFY(!panel->isActive());
        panel->applyText();
        QCOMPARE(host->commits.size(), size_t(0));

        panel = open(QStringLiteral("Text"));
        // With no picture, applying commits nothing and shows no message.
        host->result = Image();
        panel->applyText();
        QCOMPARE(host->commits.size(), size_t(0));
        QVERIFY(host->messages.isEmpty());
    }

    void settingsChangeTheTextAndStayForTheNextTime()
    {
        auto panel = open(QStringLiteral("Kept"));
        // Kept for comparison, so the box can be shown to grow with bold.
        const QRectF plain = panel->viewBox();
        panel->boldButton()->click();
        QVERIFY(panel->style().bold);
        QVERIFY(panel->viewBox().width() > plain.width());
        panel->italicButton()->click();
        panel->shadowSwitch()->setChecked(true);
        panel->setTextColor(0x80FF0000u);
        // Found by object name: one click raises the size from 40 to 41.
        QTest::mouseClick(panel->findChild<QToolButton*>(QStringLiteral("largerSize")), Qt::LeftButton);
        QCOMPARE(panel->style().size, 41.0);
        const int families = panel->fontList()->count();
        QVERIFY(families > 0);
        panel->fontList()->setCurrentRow(families - 1);
        const QString family = panel->fontList()->currentItem()->text();
        QCOMPARE(panel->style().family, family);
        // The settings are remembered even though the panel was cancelled.
        panel->cancel();
        panel.reset();

        // Built directly instead of by open(), so the remembered style is not reset before the
        // panel reads it.
        TextPanel again(*host);
        QVERIFY2(again.isActive(), "text kept from last time is live at once");
        QCOMPARE(again.textEdit()->text(), QStringLiteral("Kept"));
        QCOMPARE(again.style().family, family);
        QCOMPARE(again.fontList()->currentItem()->text(), family);
        QVERIFY(again.style().bold && again.style().italic && again.style().shadow);
        QCOMPARE(again.style().color, Argb(0x80FF0000u));
        QCOMPARE(again.sizeBox()->value(), 41.0);
        QVERIFY(again.boldButton()->isChecked() && again.italicButton()->isChecked());
    }
};

QTEST_MAIN(TextPanelTest)
#include "text_panel_test.moc"

// The window's side of the tools: every tool command reaches the panel
// factory (and says so when this build has no panel), modal panels sit over a
// veil that swallows the pointer, workspace panels see the workspace's events
// first, panels close themselves, and gallery pictures dropped on the
// workspace open or combine.

#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/tool_presenter.h"
#include "app/widgets.h"
#include "app/workspace_area.h"
#include "app/workspace_view.h"
#include "test_window.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

//! A panel that records what the window offers it.
class ProbePanel : public ToolPanel {
public:
    ProbePanel(ToolHost& host, Placement placement, bool consumeMouse)
        : ToolPanel(host), placement_(placement), consumeMouse_(consumeMouse)
    {
        setFixedSize(240, 160);
    }
    Placement placement() const override { return placement_; }
    bool workspaceMousePress(QMouseEvent*) override
    {
        ++presses;
        return consumeMouse_;
    }
    bool toolKeyPress(QKeyEvent* e) override
    {
        keys << e->key();
        if (e->key() == Qt::Key_Escape) {
            Q_EMIT closeRequested();
            return true;
        }
        return false;
    }
    void paintWorkspaceOverlay(QPainter& p) override
    {
        ++overlays;
        overlayTransform = host().imageToView();
        p.fillRect(QRect(0, 0, 4, 4), Qt::red);
    }
    int presses = 0;
    int overlays = 0;
    QList<int> keys;
    QTransform overlayTransform;

private:
    Placement placement_;
    bool consumeMouse_;
};

} // namespace

class ToolsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
private Q_SLOTS:
    void init() { ResetRunnerStateForTesting(); }

    void toolCommandsReachTheFactory_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Crop row") << "Crop";
        QTest::newRow("Resize row") << "Resize";
        QTest::newRow("Ctrl+R") << "Ctrl+R";
        QTest::newRow("Add text row") << "Add text";
        QTest::newRow("Add texture row") << "Add texture";
        QTest::newRow("Add a frame row") << "Add a frame";
        QTest::newRow("Manual brush") << "Manual brush";
        QTest::newRow("Print toolbar") << "Print button";
        QTest::newRow("Ctrl+P") << "Ctrl+P";
    }
    void toolCommandsReachTheFactory()
    {
        QFETCH(QString, command);
        TestWindow w;
        auto run = [&] {
            if (command == "Ctrl+R")
                QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
            else if (command == "Ctrl+P")
                QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
            else if (command == "Print button") {
                for (auto* b : w.findChildren<QToolButton*>())
                    if (b->toolTip() == "Print")
                        b->click();
            } else {
                QPushButton* b = w.leftPanel()->toolButton(command);
                QVERIFY(b);
                b->click();
            }
        };
        run();
        QVERIFY(w.messages.isEmpty());  // no picture: the command does nothing
        QVERIFY(w.loadImage(WritePicture(dir_, 40, 30)));
        run();
        // Every command opens its tool's panel, without a message.
        QVERIFY(w.tools()->isOpen());
        QVERIFY(w.messages.isEmpty());
    }

    void modalPanelSitsOverAVeilThatSwallowsClicks()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 40, 30)));
        auto* panel = new ProbePanel(*w.tools(), ToolPanel::Placement::Modal, false);
        w.tools()->present(ToolKind::Resize, panel);
        QWidget* veil = w.tools()->veil();
        QVERIFY(veil && veil->isVisible());
        QCOMPARE(veil->geometry(), w.rect());
        QCOMPARE(panel->parentWidget(), veil);
        QCOMPARE(panel->geometry().center(), veil->rect().center());
        // The window below takes neither clicks nor shortcuts.
        QSignalSpy ended(w.effects(), &EffectPanel::jobEnded);
        const QPoint onApply = w.effects()->applyButton()->mapTo(&w, w.effects()->applyButton()->rect().center());
        QCOMPARE(w.childAt(onApply), veil);
        QTest::mouseClick(veil, Qt::LeftButton, {}, onApply);
        QTest::keyClick(&w, Qt::Key_S);
        QVERIFY(!w.workspace()->splitView());
        QCOMPARE(ended.count(), 0);
        QVERIFY(!IsEffectRunning());
        // Esc goes to the tool first; it asks to close and is gone on the next turn.
        QTest::keyClick(panel, Qt::Key_Escape);
        QCOMPARE(panel->keys, (QList<int>{Qt::Key_S, Qt::Key_Escape}));
        QVERIFY(w.tools()->isOpen());
        QPointer<ProbePanel> watch(panel);
        QTRY_VERIFY(watch.isNull());
        QVERIFY(!w.tools()->isOpen());
        QVERIFY(!w.tools()->veil());
    }

    void workspacePanelSeesTheWorkspaceFirst()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 400, 300)));
        for (bool consume : {true, false}) {
            auto* panel = new ProbePanel(*w.tools(), ToolPanel::Placement::OverWorkspace, consume);
            w.tools()->present(ToolKind::Crop, panel);
            QVERIFY(!w.tools()->veil());
            QCOMPARE(panel->parentWidget(), w.workspaceArea());
            WorkspaceView* view = w.workspace();
            // A left click on the picture would start the divider or a pan; the tool sees it first.
            QTest::mousePress(view, Qt::LeftButton, {}, view->rect().center());
            QCOMPARE(panel->presses, 1);
            if (consume)
                QVERIFY(!view->isPanning());
            QTest::mouseRelease(view, Qt::LeftButton, {}, view->rect().center());
            QTest::mousePress(view, Qt::RightButton, {}, view->rect().center());
            QCOMPARE(view->rightPreview(), !consume);
            QTest::mouseRelease(view, Qt::RightButton, {}, view->rect().center());
            // The overlay is painted over the picture, with the current mapping.
            view->repaint();
            QVERIFY(panel->overlays > 0);
            QCOMPARE(panel->overlayTransform.map(QPointF(0, 0)), view->panOffset());
            QCOMPARE(panel->overlayTransform.m11(), view->zoomFactor());
            w.tools()->close();
            QVERIFY(!w.tools()->isOpen());
        }
    }

    void toolCommitIsOneHistoryStep()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 40, 30)));
        const Image source = w.document()->source();
        const Image smaller = Image::FromQImage(MakePicture(20, 10));
        w.tools()->commitImages(smaller);
        QCOMPARE(w.document()->result().size(), QSize(20, 10));
        QVERIFY(w.document()->source().sameObject(source));  // a null source keeps it
        QCOMPARE(w.document()->history().Count(), 2);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.document()->result().size(), QSize(40, 30));
    }

    void galleryPictureDroppedOnTheWorkspace()
    {
        TestWindow w;
        auto drop = [&] {
            QMimeData mime;
            mime.setData(WorkspaceArea::kGalleryMimeType, "0");
            mime.setImageData(MakePicture(30, 20));
            const QPoint at = w.workspaceArea()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(w.workspaceArea(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(w.workspaceArea(), &dropped);
        };
        // On an empty workspace the picture becomes the document.
        drop();
        QCOMPARE(w.document()->result().size(), QSize(30, 20));
        QVERIFY(w.document()->result().sameObject(w.document()->source()));
        QCOMPARE(w.document()->history().Count(), 1);
        QVERIFY(!w.dropZone()->isVisible());
        // On a picture it opens the combine tool.
        drop();
        QCOMPARE(w.document()->history().Count(), 1);
        QVERIFY(w.tools()->isOpen());
        // A plain image drag from elsewhere is not a gallery picture.
        QMimeData plain;
        plain.setImageData(MakePicture(5, 5));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &plain, Qt::LeftButton, {});
        QApplication::sendEvent(w.workspaceArea(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void bottomStripTakesItsPlaceBelowTheView()
    {
        TestWindow w;
        auto* strip = new QWidget;
        strip->setFixedHeight(110);
        w.workspaceArea()->setBottomStrip(strip);
        QCoreApplication::processEvents();
        QCOMPARE(strip->parentWidget(), w.workspaceArea());
        QCOMPARE(strip->geometry().bottom(), w.workspaceArea()->rect().bottom());
        QCOMPARE(strip->width(), w.workspaceArea()->width());
        QVERIFY(w.workspace()->geometry().bottom() < strip->geometry().top());
    }
};

QTEST_MAIN(ToolsTest)
#include "tools_test.moc"

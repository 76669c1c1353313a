// "Add a frame" and "Add texture" in the real window: each apply is one
// history step (the frame of both pictures, the texture of the displayed one),
// Cancel changes nothing, and the brushstrokes frame runs as an effect job
// that refuses other commands while it works and can be undone in one step.

#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QtTest>

#include "app/tool_presenter.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/brushstrokes_frame.h"
#include "effects/effect_table.h"
#include "test_window.h"
#include "tools/frame.h"
#include "tools/panels/frame_and_texture_tiles.h"
#include "tools/panels/frame_panel.h"
#include "tools/panels/texture_panel.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

// Returns the first push button among the panel's descendants whose text matches exactly, or
// nullptr when none does.
QPushButton* ButtonOf(QWidget* panel, const QString& text)
{
    for (auto* b : panel->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Each test builds its own TestWindow over pictures written to dir_.
class FrameTextureWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Clears runner state and both panels' remembered settings before every test so values set in
    // one test, such as the margin, do not carry into the next.
    void init()
    {
        ResetRunnerStateForTesting();
        FramePanel::forgetSettingsForTesting();
        TexturePanel::forgetSettingsForTesting();
    }

    void frameIsOneStepOfBothPictures()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 120, 80)));
        const Image result = w.document()->result(), source = w.document()->source();
        const int steps = w.document()->history().Count();

        // Cancel changes nothing.
        w.leftPanel()->toolButton("Add a frame")->click();
        QVERIFY(w.tools()->isOpen());
        QVERIFY(qobject_cast<FramePanel*>(w.tools()->panel()));
        QVERIFY(w.tools()->veil());
        ButtonOf(w.tools()->panel(), "Cancel")->click();
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(w.document()->result().sameObject(result));
        QCOMPARE(w.document()->history().Count(), steps);

        w.leftPanel()->toolButton("Add a frame")->click();
        auto* panel = qobject_cast<FramePanel*>(w.tools()->panel());
        QVERIFY(panel);
        panel->marginBox()->setValue(10);
        const Image frame = panel->frameList()->selectedPicture();
        ButtonOf(panel, "Apply frame")->click();
        QTRY_VERIFY(!w.tools()->isOpen());
        FrameLayout layout;
        // PlanFrame returns an empty string on success and fills layout; the applied frame must
        // give both pictures exactly that planned size.
        QCOMPARE(PlanFrame(QSize(120, 80), frame, 10, layout), QString());
        QCOMPARE(w.document()->result().size(), layout.size);
        QCOMPARE(w.document()->source().size(), layout.size);
        QCOMPARE(w.document()->history().Count(), steps + 1);
        QVERIFY(w.messages.isEmpty());

        // One Ctrl+Z takes both pictures back to 120 × 80.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.document()->result().size(), QSize(120, 80));
        QCOMPARE(w.document()->source().size(), QSize(120, 80));
    }

    void textureChangesOnlyTheDisplayedPicture()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 120, 80)));
        const Image result = w.document()->result(), source = w.document()->source();
        const int steps = w.document()->history().Count();
        w.leftPanel()->toolButton("Add texture")->click();
        QVERIFY(qobject_cast<TexturePanel*>(w.tools()->panel()));
        // The texture replaces the displayed picture with a new one of the same size, while the
        // source stays the very same object.
        QTest::keyClick(&w, Qt::Key_Return);  // Enter applies
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(!w.document()->result().sameObject(result));
        QCOMPARE(w.document()->result().size(), result.size());
        QVERIFY(w.document()->source().sameObject(source));
        QCOMPARE(w.document()->history().Count(), steps + 1);

        w.leftPanel()->toolButton("Add texture")->click();
        QVERIFY(w.tools()->isOpen());
        const Image textured = w.document()->result();
        // The second opening is closed with Esc; the textured picture and the state count stay as
        // they were.
        QTest::keyClick(&w, Qt::Key_Escape);  // Esc cancels
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(w.document()->result().sameObject(textured));
        QCOMPARE(w.document()->history().Count(), steps + 1);
        QVERIFY(w.messages.isEmpty());
    }

    void brushstrokesFrameRunsAsAnEffectAndUndoesInOneStep()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 900, 700)));
        const int steps = w.document()->history().Count();
        // The fit zoom before the frame, kept to show that the larger framed picture ends up
        // zoomed out further.
        const double fitBefore = w.workspace()->zoomFactor();
        w.leftPanel()->toolButton("Add a frame")->click();
        auto* panel = qobject_cast<FramePanel*>(w.tools()->panel());
        QVERIFY(panel);
        panel->marginBox()->setValue(40);
        ButtonOf(panel, "Apply brushstrokes frame")->click();
        // The button hands the work to the effect runner under BrushstrokesFrameEffectNumber
        // instead of finishing inside the panel.
        QCOMPARE(CurrentEffectNumber(), BrushstrokesFrameEffectNumber);
        // While it works, guarded commands are refused.
        w.leftPanel()->toolButton("Add texture")->click();
        QVERIFY(!w.tools()->isOpen() || qobject_cast<FramePanel*>(w.tools()->panel()));
        QVERIFY(WaitForEffectJobs(60000));
        QTRY_VERIFY(!w.tools()->isOpen());
        // With a margin of 40, 900 × 700 becomes 980 × 780 (900 + 2 × 40, 700 + 2 × 40) for both
        // pictures, in one new state.
        QCOMPARE(w.document()->result().size(), QSize(980, 780));
        QCOMPARE(w.document()->source().size(), QSize(980, 780));
        QCOMPARE(w.document()->history().Count(), steps + 1);
        QVERIFY(!IsEffectRunning());
        // The larger picture is shown whole.
        QVERIFY(w.workspace()->zoomFactor() < fitBefore);
        // The full 780-pixel height fits the workspace at the new zoom, with one pixel of slack
        // for rounding.
        QVERIFY(w.workspace()->zoomFactor() * 780 <= w.workspace()->height() + 1);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.document()->result().size(), QSize(900, 700));
        QCOMPARE(w.document()->source().size(), QSize(900, 700));
    }

    void cancelledBrushstrokesFrameChangesNothing()
    {
        TestWindow w;
        // No margin is set here, so the panel's default margin applies.
        QVERIFY(w.loadImage(WritePicture(dir_, 1600, 1200)));
        const Image result = w.document()->result(), source = w.document()->source();
        const int steps = w.document()->history().Count();
        w.leftPanel()->toolButton("Add a frame")->click();
        ButtonOf(w.tools()->panel(), "Apply brushstrokes frame")->click();
        // A picture in progress shows in the workspace; Esc stops the job.
        QTRY_VERIFY_WITH_TIMEOUT(w.document()->result().width() == 1900 || ActiveEffectJobs() == 0, 20000);
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(WaitForEffectJobs(30000));
        // After Esc the very same picture objects are back and no state was added.
        QVERIFY(w.document()->result().sameObject(result));
        QVERIFY(w.document()->source().sameObject(source));
        QCOMPARE(w.document()->history().Count(), steps);
        QVERIFY(!IsEffectRunning());
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(FrameTextureWindowTest)
#include "frame_texture_window_test.moc"

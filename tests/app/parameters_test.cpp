// Effect lists, sliders and the parameter table, driven through the real window.

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

#include "effects/painting/brush_repository.h"

#include "app/widgets.h"
#include "effects/effect_table.h"
#include "test_window.h"

using namespace velumbra;
using namespace velumbra::test;

// Each test slot builds its own TestWindow, so no widget state carries over from one test to the
// next. Effect procedures replaced with SetEffectProcForTesting are set back to nullptr at the end
// of the test that replaced them.
class ParametersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before every test function, so each test starts from the state
    // ResetRunnerStateForTesting leaves, not from what an earlier test changed.
    void init() { ResetRunnerStateForTesting(); }

    // family is the 1-based list in the left panel, index is the row inside that list, and number
    // is the effect the click must select. Every row follows family × 100 + index; for example,
    // family 3 and row 5 give 305.
    void clickingAnItemLoadsItsCaptionsAndValues_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("number");
        QTest::newRow("Pencil Sketch 1") << 1 << 0 << 100;
        QTest::newRow("Stippling") << 2 << 1 << 201;
        QTest::newRow("Felt-tip pen") << 2 << 2 << 202;
        QTest::newRow("Stochastic painting") << 3 << 5 << 305;
        QTest::newRow("Adjustments") << 4 << 1 << 401;
    }
    // Opens the row's list, clicks its item, then checks the selection, the five captions and
    // values, the markers and the scheduled preview.
    void clickingAnItemLoadsItsCaptionsAndValues()
    {
        QFETCH(int, family);
        QFETCH(int, index);
        QFETCH(int, number);
        TestWindow w;
        QListWidget* list = w.leftPanel()->listBox(family);
        // Only lists that are closed get their expander clicked, since the state of the other
        // lists is checked right after.
        if (!list->isVisible())
            QTest::mouseClick(w.leftPanel()->expander(family), Qt::LeftButton);  // the accordion opens it
        QVERIFY(list->isVisible());
        // Accordion rule: of the four lists, only the family just opened is visible.
        for (int f = 1; f <= 4; ++f)
            QCOMPARE(w.leftPanel()->listBox(f)->isVisible(), f == family);
        // Lets the newly shown list settle before its item rectangle is read for the click
        // position.
        QCoreApplication::processEvents();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(index)).center());
        QCOMPARE(w.effects()->selectedEffect(), number);
        const EffectInfo* info = FindEffectInfo(number);
        QVERIFY(info);
        // The widgets are numbered 1 … 5, while the labels and defaults arrays are 0-based, hence
        // i - 1.
        for (int i = 1; i <= 5; ++i) {
            QCOMPARE(w.effects()->paramLabel(i)->text(), QString::fromUtf8(info->labels[size_t(i - 1)]));
            QCOMPARE(w.effects()->trackBar(i)->value(), info->defaults[size_t(i - 1)]);
            // The value label shows the slider's value as a plain decimal, for example 40 gives
            // "40".
            QCOMPARE(w.effects()->valueLabel(i)->text(), QString::number(info->defaults[size_t(i - 1)]));
        }
        // Exactly one ▶ in all four lists, on the clicked item; Watercolor is back to ‣.
        int selected = 0;
        // Each item text starts with a marker character: 0x25B6 for the selected effect and 0x2023
        // for every other item.
        for (int f = 1; f <= 4; ++f)
            for (int r = 0; r < w.leftPanel()->listBox(f)->count(); ++r) {
                const QString t = w.leftPanel()->listBox(f)->item(r)->text();
                if (t.at(0) == QChar(0x25B6)) {
                    ++selected;
                    QCOMPARE(f, family);
                    QCOMPARE(r, index);
                } else {
                    QCOMPARE(t.at(0), QChar(0x2023));
                }
            }
        QCOMPARE(selected, 1);
        // Selecting an effect only starts the preview timer; the preview itself is not awaited
        // here.
        QVERIFY(w.effects()->updatePreviewTimer()->isActive());  // a preview of the new effect follows
    }

    void listItemsShowTheProgramsTexts()
    {
        TestWindow w;
        // Indexed by family - 1, in the same row order as the lists.
        const QStringList expected[4] = {
            {"Pencil Sketch 1", "Pencil Sketch 2", "Pencil Sketch 3"},
            {"Black & white", "Stippling", "Felt-tip pen"},
            {"Watercolor", "Oil pastel", "Watercolor splashes", "Impasto brushstrokes", "Smooth painting",
             "Stochastic painting"},
            {"Dream glow", "Adjustments"},
        };
        for (int f = 1; f <= 4; ++f) {
            QCOMPARE(w.leftPanel()->listBox(f)->count(), expected[f - 1].size());
            for (int r = 0; r < w.leftPanel()->listBox(f)->count(); ++r)
                QCOMPARE(w.leftPanel()->listBox(f)->item(r)->text().mid(2), expected[f - 1][r]);
        }
        // Start-up: Watercolor selected, Painting open.
        QCOMPARE(w.effects()->selectedEffect(), 300);
        QCOMPARE(w.leftPanel()->listBox(3)->item(0)->text(), QString::fromUtf8("\u25B6 Watercolor"));
        QVERIFY(w.leftPanel()->listBox(3)->isVisible());
        QVERIFY(!w.leftPanel()->listBox(1)->isVisible());
    }

    // Each row is named after its effect number (family × 100 + index). brushBox tells whether the
    // brush box is visible, and erase tells whether the erase switch and its label are enabled for
    // that effect.
    void effectDependentControls_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("brushBox");
        QTest::addColumn<bool>("erase");
        QTest::newRow("201") << 2 << 1 << false << false;
        QTest::newRow("202") << 2 << 2 << false << true;
        QTest::newRow("300") << 3 << 0 << false << true;
        QTest::newRow("302") << 3 << 2 << true << true;
        QTest::newRow("303") << 3 << 3 << true << true;
        QTest::newRow("304") << 3 << 4 << false << false;
        QTest::newRow("400") << 4 << 0 << false << false;
    }
    void effectDependentControls()
    {
        QFETCH(int, family);
        QFETCH(int, index);
        QFETCH(bool, brushBox);
        QFETCH(bool, erase);
        TestWindow w;
        ClickEffect(w, family, index);
        QCOMPARE(w.effects()->brushBox()->isVisible(), brushBox);
        QCOMPARE(w.effects()->eraseSwitch()->isEnabled(), erase);
        QCOMPARE(w.effects()->eraseLabel()->isEnabled(), erase);
    }

    // Erase background starts on, and each click on the switch flips it.
    void eraseSwitchTogglesTheFlag()
    {
        TestWindow w;
        QVERIFY(w.effects()->eraseBackgroundOn());
        QTest::mouseClick(w.effects()->eraseSwitch(), Qt::LeftButton);
        QVERIFY(!w.effects()->eraseBackgroundOn());
        QTest::mouseClick(w.effects()->eraseSwitch(), Qt::LeftButton);
        QVERIFY(w.effects()->eraseBackgroundOn());
    }

    // Effect 300 runs InvertEffect, so the preview finishes quickly on the 64 × 48 picture; the
    // proc is cleared at the end.
    void sliderValuesStayWithTheirEffectAfterAPreview()
    {
        QTemporaryDir dir;
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir, 64, 48)));
        ClickEffect(w, 3, 0);
        QSlider* third = w.effects()->trackBar(3);
        // Watercolor's third slider starts at 40, and one PageUp moves it to 50.
        QTest::keyClick(third, Qt::Key_PageUp);  // 40 → 50, as a user would
        QCOMPARE(third->value(), 50);
        // MoveSlider presses Home, then single steps to the right, so the value reached does not
        // depend on the 50 set above.
        MoveSlider(w, 3, 70);
        QVERIFY(WaitForScheduledPreview(w));  // the timer fires: values stored, preview shown
        QVERIFY(WaitForEffectJobs(5000));
        // Oil pastel (301) shows its own stored value, not the 70 just set for Watercolor.
        ClickEffect(w, 3, 1);
        QCOMPARE(third->value(), 30);  // Oil pastel's own value
        ClickEffect(w, 3, 0);
        // Watercolor gets back the 70 that was stored when the preview timer fired.
        QCOMPARE(third->value(), 70);
        QCOMPARE(w.effects()->valueLabel(3)->text(), QString("70"));
        // All jobs started by these clicks finish before the proc for effect 300 is cleared.
        QVERIFY(WaitForEffectJobs(30000));
        SetEffectProcForTesting(300, nullptr);
    }

    // A double-click on the heading resets every effect: Stippling's stored 7 and Watercolor's 99,
    // which was moved but not previewed. Each returns to its default (40 and 50 here), both on the
    // sliders and in the parameter table.
    void doubleClickOnParametersResetsEveryEffect()
    {
        QTemporaryDir dir;
        SetEffectProcForTesting(201, InvertEffect);
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir, 64, 48)));
        ClickEffect(w, 2, 1);
        MoveSlider(w, 1, 7);
        QVERIFY(WaitForScheduledPreview(w));  // Stippling keeps 7
        ClickEffect(w, 3, 0);
        MoveSlider(w, 2, 99);  // Watercolor is selected, its slider moved
        QTest::mouseDClick(w.effects()->paramsLabel(), Qt::LeftButton);
        QCOMPARE(w.effects()->trackBar(2)->value(), 40);
        QCOMPARE(ParamsEntry(w.effects()->parameterTable(), 300)->Value2, 40);
        ClickEffect(w, 2, 1);
        QCOMPARE(w.effects()->trackBar(1)->value(), 50);
        QCOMPARE(w.effects()->paramsLabel()->toolTip(), QString("Double-click to reset all parameters"));
        QVERIFY(WaitForEffectJobs(5000));
        SetEffectProcForTesting(201, nullptr);
        SetEffectProcForTesting(300, nullptr);
    }

    // Hovering the heading shows the load and save icons at full opacity. The fade then hides
    // them. Running two rounds checks that a second hover after a finished fade works again.
    void hoveringTheHeadingAgainAfterTheIconsFaded()
    {
        TestWindow w;
        QList<QToolButton*> icons;
        for (auto* b : w.findChildren<QToolButton*>())
            if (b->toolTip() == "Load parameter file" || b->toolTip() == "Save parameter file")
                icons << b;
        QCOMPARE(icons.size(), 2);
        auto hover = [&] {
            // The enter event is sent straight to the heading, so the test does not depend on the
            // real cursor position.
            QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), w.effects()->paramsLabel()->mapToGlobal(QPointF(3, 3)));
            QApplication::sendEvent(w.effects()->paramsLabel(), &enter);
        };
        for (int round = 0; round < 2; ++round) {
            hover();  // the second hover, after the fade, used to crash
            for (QToolButton* b : icons) {
                QVERIFY(b->isVisible());
                // The cast assumes each icon carries a QGraphicsOpacityEffect; full opacity means
                // the fade has not started yet.
                QCOMPARE(static_cast<QGraphicsOpacityEffect*>(b->graphicsEffect())->opacity(), 1.0);
            }
            // The fade starts two housekeeping ticks later; run it to its end.
            auto fades = [&] {
                QList<QPropertyAnimation*> running;
                for (QToolButton* b : icons)
                    for (auto* a : b->findChildren<QPropertyAnimation*>())
                        if (a->state() == QAbstractAnimation::Running)
                            running << a;
                return running;
            };
            // Polls for up to 8000 ms until both icons have a running animation.
            QTRY_COMPARE_WITH_TIMEOUT(fades().size(), 2, 8000);
            for (QPropertyAnimation* a : fades())
                a->setCurrentTime(a->totalDuration());
            // Runs pending deferred deletions, then the remaining events, before checking that the
            // icons are hidden.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            for (QToolButton* b : icons)
                QVERIFY(b->isHidden());
        }
    }

    // At the window's minimum size, every effect item must be reachable and clickable, and the two
    // bottom buttons must stay clear of the list area.
    void everyEffectReachableAndNothingOverlapsAtTheMinimumSize()
    {
        TestWindow w;
        w.resize(w.minimumSize());
        // The minimum size must be exactly 1024 × 768. QTRY waits because the resize may be
        // applied later.
        QTRY_COMPARE(w.size(), QSize(1024, 768));
        LeftPanel* left = w.leftPanel();
        QScrollArea* scroll = left->scrollArea();
        const QRect scrollBox = scroll->geometry();
        for (const QString& text : {QString("Manual brush"), QString("Default Image")}) {
            QPushButton* b = left->toolButton(text);
            QVERIFY(b && b->isVisible());
            // The button's rectangle is expressed in the left panel's coordinates, so it can be
            // checked against the panel's rect.
            const QRect box(b->mapTo(left, QPoint(0, 0)), b->size());
            QVERIFY2(!box.intersects(scrollBox), qPrintable(text));
            QVERIFY(left->rect().contains(box));
        }
        for (int family = 1; family <= 4; ++family) {
            if (left->listBox(family)->isHidden())
                QTest::mouseClick(left->expander(family), Qt::LeftButton);
            QCoreApplication::processEvents();
            QListWidget* list = left->listBox(family);
            for (int row = 0; row < list->count(); ++row) {
                // Each item can be brought into the panel's view and clicked there.
                const QRect item = list->visualItemRect(list->item(row));
                // Scrolls so that the item's centre, mapped into the scroll content, is shown with
                // a vertical margin of one item height.
                scroll->ensureVisible(0, list->mapTo(scroll->widget(), item.center()).y(), 0, item.height());
                // The centre is then mapped into the scroll viewport; if it lies inside, a user
                // could click it.
                const QPoint inView = list->viewport()->mapTo(scroll->viewport(), item.center());
                QVERIFY2(scroll->viewport()->rect().contains(inView), qPrintable(list->item(row)->text()));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
                // effectNumberAt gives the effect for a list and row, for example 3 and 5 give
                // 305.
                QCOMPARE(w.effects()->selectedEffect(), EffectPanel::effectNumberAt(family, row));
            }
        }
        // The parameter panel keeps still when the file icons show.
        const int sliderTop = w.effects()->trackBar(1)->mapTo(&w, QPoint(0, 0)).y();
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), w.effects()->paramsLabel()->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(w.effects()->paramsLabel(), &enter);
        QCoreApplication::processEvents();
        QCOMPARE(w.effects()->trackBar(1)->mapTo(&w, QPoint(0, 0)).y(), sliderTop);
    }

    void parameterFilesRoundTripThroughTheIcons()
    {
        QTemporaryDir dir;
        SetEffectProcForTesting(201, InvertEffect);
        SetEffectProcForTesting(300, InvertEffect);
        TestWindow w;
        QVERIFY(OpenWithKeys(w, WritePicture(dir, 64, 48)));
        ClickEffect(w, 2, 1);
        // Stippling's slider 1 is set to 3 and Watercolor's slider 4 to 55. Waiting for each
        // preview stores those values before the save.
        MoveSlider(w, 1, 3);
        QVERIFY(WaitForScheduledPreview(w));
        ClickEffect(w, 3, 0);
        MoveSlider(w, 4, 55);
        QVERIFY(WaitForScheduledPreview(w));
        QVERIFY(WaitForEffectJobs(5000));

        // The save dialog of TestWindow returns this path instead of asking the user.
        w.nextSaveFile = QDir(dir.path()).filePath("mine.vlb");
        QToolButton* save = HoverForParameterFileIcon(w, "Save parameter file");
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(w.messages, QStringList{"Parameters saved successfully!"});
        QVERIFY(!save->isVisible());  // the icons hide when one is used

        // After the reset, Watercolor's slider 4 is back at its default of 100.
        QTest::mouseDClick(w.effects()->paramsLabel(), Qt::LeftButton);  // back to the defaults
        QCOMPARE(w.effects()->trackBar(4)->value(), 100);
        w.nextOpenFile = w.nextSaveFile;
        QToolButton* load = HoverForParameterFileIcon(w, "Load parameter file");
        QVERIFY(load);
        QTest::mouseClick(load, Qt::LeftButton);
        // A successful load adds no message, so only the save message remains.
        QCOMPARE(w.messages.size(), 1);
        QCOMPARE(w.effects()->trackBar(4)->value(), 55);  // the selected effect's sliders follow
        ClickEffect(w, 2, 1);
        // Loading also brought back Stippling's 3, not just the values of the selected effect.
        QCOMPARE(w.effects()->trackBar(1)->value(), 3);

        // A file that is not a parameter file is refused with its message; nothing changes.
        QFile junk(QDir(dir.path()).filePath("junk.vlb"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 2 MiB of zero bytes, which is not a parameter file.
        junk.write(QByteArray(2 * 1024 * 1024, '\0'));
        junk.close();
        w.nextOpenFile = junk.fileName();
        load = HoverForParameterFileIcon(w, "Load parameter file");
        QVERIFY(load);
        QTest::mouseClick(load, Qt::LeftButton);
        QCOMPARE(w.messages.size(), 2);
        QVERIFY(w.messages.last().startsWith("Error loading parameters: "));
        // Switching away and back reloads Stippling's sliders from the table, showing that the
        // refused file left the 3 in place.
        ClickEffect(w, 3, 0);
        ClickEffect(w, 2, 1);
        QCOMPARE(w.effects()->trackBar(1)->value(), 3);
        QVERIFY(WaitForEffectJobs(5000));
        SetEffectProcForTesting(201, nullptr);
        SetEffectProcForTesting(300, nullptr);
    }

    // Effect 302 shows the brush box. With no picture open, a failed brush load schedules nothing,
    // while "Reset brushes" starts the preview timer.
    void brushButtons()
    {
        QTemporaryDir dir;
        TestWindow w;
        ClickEffect(w, 3, 2);
        // Waits up to 5 s for the timer started by the click to go idle before the buttons are
        // tested.
        QTRY_VERIFY_WITH_TIMEOUT(!w.effects()->updatePreviewTimer()->isActive(), 5000);  // nothing to preview yet
        QFile notPng(QDir(dir.path()).filePath("brush.txt"));
        QVERIFY(notPng.open(QIODevice::WriteOnly));
        notPng.write("text");
        notPng.close();
        w.nextOpenFile = notPng.fileName();
        QPushButton* loadBrushes = ButtonWithText(w.effects()->brushBox(), "Load custom brushes");
        QPushButton* resetBrushes = ButtonWithText(w.effects()->brushBox(), "Reset brushes");
        QVERIFY(loadBrushes && resetBrushes);
        QTest::mouseClick(loadBrushes, Qt::LeftButton);
        // The file chooser returns a text file, which is refused with this single message.
        QCOMPARE(w.messages, QStringList{"Error loading custom brushes"});
        QVERIFY(!w.effects()->updatePreviewTimer()->isActive());
        QTest::mouseClick(resetBrushes, Qt::LeftButton);
        QVERIFY(w.effects()->updatePreviewTimer()->isActive());
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ParametersTest)
#include "parameters_test.moc"

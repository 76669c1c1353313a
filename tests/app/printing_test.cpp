// Printing from the real window: Ctrl+P and the toolbar's Print open the
// print panel over the window and close it again; with no print service
// "Print" says there is no printer; with a private CUPS scheduler and a PDF
// queue the document's picture comes out on paper where the panel showed it.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "app/tool_presenter.h"
#include "output/print_service.h"
#include "output/printing.h"
#include "test_window.h"
#include "tools/panels/print_panel.h"

using namespace velumbra;
using namespace velumbra::test;

class PrintingTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    PrintServiceSession service_;
    QString picturePath_;

    //! Opens `w`'s print panel with the toolbar's Print button.
    static PrintPanel* OpenFromToolbar(TestWindow& w)
    {
        for (auto* b : w.findChildren<QToolButton*>())
            if (b->toolTip() == QLatin1String("Print"))
                b->click();
        return w.tools()->isOpen() ? qobject_cast<PrintPanel*>(w.tools()->panel()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Nothing listens here until the scheduler starts.
        qputenv("CUPS_SERVER", PrintServiceSession::socketFor(dir_.path()).toLocal8Bit());
        picturePath_ = dir_.filePath(QStringLiteral("picture.png"));
        QVERIFY(MakePrintPicture().save(picturePath_));
    }

    void init() { ResetRunnerStateForTesting(); }

    void ctrlPOpensAndClosesThePanel()
    {
        TestWindow w;
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!w.tools()->isOpen());  // no picture: nothing to print
        QVERIFY(w.loadImage(picturePath_));
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(w.tools()->isOpen());
        auto* panel = qobject_cast<PrintPanel*>(w.tools()->panel());
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->parentWidget(), w.tools()->veil());
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(w.messages.isEmpty());
    }

    void withoutPrintersPrintSaysSo()
    {
        TestWindow w;
        QVERIFY(w.loadImage(picturePath_));
        PrintPanel* panel = OpenFromToolbar(w);
        QVERIFY(panel);
        QCOMPARE(panel->printerList()->count(), 0);
        QCOMPARE(panel->previewPaper().sizeMm, QSizeF(210, 297));
        QTest::mouseClick(panel->printButton(), Qt::LeftButton);
        QCOMPARE(w.messages, QStringList{NoPrinterMessage()});
        QVERIFY(w.tools()->isOpen());
        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.tools()->isOpen());
    }

    void printsThroughARealQueue()
    {
        const QString queue = QStringLiteral("velumbra-window-test-%1").arg(QCoreApplication::applicationPid());
        QVERIFY2(service_.start(dir_.path(), queue), qPrintable(service_.error()));

        TestWindow w;
        QVERIFY(w.loadImage(picturePath_));
        PrintPanel* panel = OpenFromToolbar(w);
        QVERIFY(panel);
        QCOMPARE(panel->printerList()->currentText(), queue);
        panel->scalingList()->setCurrentIndex(1);  // "Stretch to Fill"
        panel->marginBox()->setValue(20);
        QTest::mouseClick(panel->printButton(), Qt::LeftButton);
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join(QLatin1Char('\n'))));
        QTRY_VERIFY(!w.tools()->isOpen());

        const QString pdf = dir_.filePath(QStringLiteral("window.pdf"));
        QVERIFY2(service_.takePdf(pdf), qPrintable(service_.error()));
        const QString problem = CheckPrintedPicture(pdf, {210, 297}, {20, 20, 170, 257});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // Opened again, the panel shows the settings it printed with.
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        panel = qobject_cast<PrintPanel*>(w.tools()->panel());
        QVERIFY(panel);
        QCOMPARE(panel->scalingList()->currentIndex(), 1);
        QCOMPARE(panel->marginBox()->value(), 20.0);
    }

    void cleanupTestCase() { service_.stop(); }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"

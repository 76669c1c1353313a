// The print panel against a real print service: first with none (A4
// preview, "Print" says there is no printer), then with a private CUPS
// scheduler and a PDF queue, printing through it and measuring the page that
// came out; the printer-setup dialog's choices, refusals, the remembered
// settings and moving the panel.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/widgets.h"
#include "output/page_preview.h"
#include "output/printing.h"
#include "output/print_service.h"
#include "tools/panels/print_panel.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

class FakeHost : public ToolHost {
public:
    Image picture;
    QStringList messages;
    Image resultImage() const override { return picture; }
    Image sourceImage() const override { return picture; }
    void commitImages(const Image&, const Image&) override { ++commits; }
    bool isEffectRunning() const override { return false; }
    void showMessage(const QString& text) override { messages << text; }
    QWidget* workspace() const override { return nullptr; }
    QTransform imageToView() const override { return {}; }
    void updateWorkspace() override {}
    int selectedEffect() const override { return 300; }
    std::array<int, 5> effectParameters() const override { return {}; }
    bool eraseBackground() const override { return true; }
    int commits = 0;
};

//! A panel whose printer-setup dialog is replaced by a choice made in code.
class ScriptedSetupPanel : public PrintPanel {
public:
    using PrintPanel::PrintPanel;
    std::function<bool(QPrinter&)> setup;

protected:
    bool runPrinterSetup(QPrinter& printer) override { return setup(printer); }
};

//! Turns the landscape switch as a user does, by clicking it.
void SetLandscape(PrintPanel& panel, bool on)
{
    if (panel.landscapeSwitch()->isChecked() != on)
        QTest::mouseClick(panel.landscapeSwitch(), Qt::LeftButton);
    QCOMPARE(panel.landscapeSwitch()->isChecked(), on);
}

//! The bounding box of the picture on the preview (what is neither paper
//! white nor the transparent surround nor the page's outline).
QRect PictureOnPreview(const QImage& preview)
{
    QRect box;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            const QRgb c = preview.pixel(x, y);
            if (qAlpha(c) == 255 && qGreen(c) > 100 && qRed(c) < 100)  // the green half
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

class PrintPanelTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeHost host_;
    PrintServiceSession service_;
    QString queue_ = QStringLiteral("velumbra-panel-test-%1").arg(QCoreApplication::applicationPid());

    //! Prints with `panel` and checks the page that came out of the queue:
    //! its size and orientation (mm) and where the picture is (mm, ±1 mm).
    void printAndCheck(PrintPanel& panel, const QString& label, QSizeF pageMm, QRectF pictureMm)
    {
        panel.show();
        QSignalSpy closing(&panel, &ToolPanel::closeRequested);
        QTest::mouseClick(panel.printButton(), Qt::LeftButton);
        QVERIFY2(host_.messages.isEmpty(), qPrintable(host_.messages.join(QLatin1Char('\n'))));
        QCOMPARE(closing.count(), 1);
        QVERIFY(panel.isHidden());

        const QString pdf = dir_.filePath(label + QStringLiteral(".pdf"));
        QVERIFY2(service_.takePdf(pdf), qPrintable(service_.error()));
        const QString problem = CheckPrintedPicture(pdf, pageMm, pictureMm);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The service's address before anything asks for printers; nothing
        // listens there until the scheduler starts.
        qputenv("CUPS_SERVER", PrintServiceSession::socketFor(dir_.path()).toLocal8Bit());
        host_.picture = Image::FromQImage(MakePrintPicture());
    }

    void cleanup() { host_.messages.clear(); }

    void startsWithTheUsualSettings()
    {
        PrintPanel panel(host_);
        QCOMPARE(panel.scalingList()->count(), 3);
        QCOMPARE(panel.scalingList()->itemText(0), QStringLiteral("Best Fit"));
        QCOMPARE(panel.scalingList()->itemText(1), QStringLiteral("Stretch to Fill"));
        QCOMPARE(panel.scalingList()->itemText(2), QStringLiteral("Original Size"));
        QCOMPARE(panel.scalingList()->currentIndex(), 0);
        QVERIFY(!panel.landscapeSwitch()->isChecked());
        QCOMPARE(panel.dpiBox()->value(), 300);
        QCOMPARE(panel.marginBox()->value(), 10.0);
        // The DPI matters, and can be changed, only for "Original Size"; it
        // stays within 10 … 2400.
        QVERIFY(!panel.dpiBox()->isEnabled());
        panel.scalingList()->setCurrentIndex(2);
        QVERIFY(panel.dpiBox()->isEnabled());
        panel.dpiBox()->setValue(5);
        QCOMPARE(panel.dpiBox()->value(), 10);
        panel.dpiBox()->setValue(5000);
        QCOMPARE(panel.dpiBox()->value(), 2400);
        panel.scalingList()->setCurrentIndex(1);
        QVERIFY(!panel.dpiBox()->isEnabled());
    }

    void withoutPrintersPreviewsA4AndSaysSo()
    {
        PrintPanel panel(host_);
        QCOMPARE(panel.printerList()->count(), 0);
        panel.scalingList()->setCurrentIndex(0);
        for (const bool landscape : {false, true}) {
            SetLandscape(panel, landscape);
            QCOMPARE(panel.previewPaper().sizeMm, QSizeF(210, 297));
            const PagePreviewGeometry g = PagePreviewGeometryFor(panel.preview()->size(), panel.previewPaper(),
                                                                 host_.picture.size(), panel.settings());
            QCOMPARE(g.page.width() > g.page.height(), landscape);
            QVERIFY(!PictureOnPreview(panel.preview()->pageImage()).isEmpty());
        }
        QSignalSpy closing(&panel, &ToolPanel::closeRequested);
        QTest::mouseClick(panel.printButton(), Qt::LeftButton);
        QCOMPARE(host_.messages, QStringList{NoPrinterMessage()});
        QCOMPARE(closing.count(), 0);
    }

    void keepsItsSettingsBetweenOpenings()
    {
        {
            PrintPanel panel(host_);
            SetLandscape(panel, true);
            panel.scalingList()->setCurrentIndex(2);
            panel.dpiBox()->setValue(150);
            panel.marginBox()->setValue(12.5);
        }
        PrintPanel again(host_);
        QVERIFY(again.landscapeSwitch()->isChecked());
        QCOMPARE(again.scalingList()->currentIndex(), 2);
        QVERIFY(again.dpiBox()->isEnabled());
        QCOMPARE(again.dpiBox()->value(), 150);
        QCOMPARE(again.marginBox()->value(), 12.5);
        QCOMPARE(again.settings().landscape, true);
    }

    void keysAndCancelClose()
    {
        PrintPanel panel(host_);
        QSignalSpy closing(&panel, &ToolPanel::closeRequested);
        QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(panel.toolKeyPress(&escape));
        QCOMPARE(closing.count(), 2);
        QVERIFY(host_.messages.isEmpty());
    }

    void dragsByItsBackground()
    {
        QWidget window;
        window.resize(1000, 800);
        auto* panel = new PrintPanel(host_, &window);
        panel->move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint grip(200, 380);  // below the controls, beside the buttons
        QVERIFY(panel->childAt(grip) == nullptr);
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(50, 30)),
                         QPointF(panel->mapToGlobal(grip + QPoint(50, 30))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(panel, &move);
        QCOMPARE(panel->pos(), QPoint(150, 130));
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, grip + QPoint(50, 30));
        // Not dragged out of the window either.
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, grip);
        QMouseEvent far(QEvent::MouseMove, QPointF(grip + QPoint(5000, 5000)),
                        QPointF(panel->mapToGlobal(grip + QPoint(5000, 5000))), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(panel, &far);
        QCOMPARE(panel->pos(), QPoint(1000 - 480, 800 - 400));
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, grip);
    }

    // From here on the print service is running.
    void startPrintService()
    {
        QVERIFY2(service_.start(dir_.path(), queue_), qPrintable(service_.error()));
        QVERIFY(PrinterNames().contains(queue_));
    }

    void printsThroughTheQueue()
    {
        PrintPanel panel(host_);
        QCOMPARE(panel.printerList()->currentText(), queue_);
        SetLandscape(panel, true);
        panel.scalingList()->setCurrentIndex(0);
        panel.marginBox()->setValue(10);
        // The queue's paper is A4; the preview shows it in landscape.
        QCOMPARE(panel.previewPaper().sizeMm.toSize(), QSize(210, 297));
        QVERIFY(!PictureOnPreview(panel.preview()->pageImage()).isEmpty());
        // 600 × 300 on 277 × 190 mm: the width limits, 277 × 138.5 mm.
        printAndCheck(panel, QStringLiteral("landscape-fit"), {297, 210}, {10, 35.75, 277, 138.5});
    }

    void printsOriginalSize()
    {
        PrintPanel panel(host_);
        SetLandscape(panel, false);
        panel.scalingList()->setCurrentIndex(2);
        panel.dpiBox()->setValue(150);
        // 4 × 2 inches, centred on the page.
        printAndCheck(panel, QStringLiteral("original-150"), {210, 297}, {54.2, 123.1, 101.6, 50.8});
    }

    void setupDialogChoicesReachThePaper()
    {
        ScriptedSetupPanel panel(host_);
        panel.setup = [](QPrinter& printer) {
            printer.setPageSize(QPageSize(QPageSize::A5));
            printer.setPageOrientation(QPageLayout::Landscape);
            return true;
        };
        SetLandscape(panel, false);
        panel.scalingList()->setCurrentIndex(1);
        panel.marginBox()->setValue(10);
        QTest::mouseClick(panel.setupButton(), Qt::LeftButton);
        QVERIFY(panel.landscapeSwitch()->isChecked());
        QCOMPARE(panel.previewPaper().sizeMm.toSize(), QSize(148, 210));
        // A cancelled dialog changes nothing.
        panel.setup = [](QPrinter&) { return false; };
        QTest::mouseClick(panel.setupButton(), Qt::LeftButton);
        QVERIFY(panel.landscapeSwitch()->isChecked());
        QCOMPARE(panel.previewPaper().sizeMm.toSize(), QSize(148, 210));
        printAndCheck(panel, QStringLiteral("a5-fill"), {210, 148}, {10, 10, 190, 128});
    }

    void refusesAMarginWithoutRoom()
    {
        const int jobsBefore = service_.jobs();
        PrintPanel panel(host_);
        SetLandscape(panel, false);
        panel.marginBox()->setValue(120);
        // The preview shows the page alone.
        QVERIFY(PictureOnPreview(panel.preview()->pageImage()).isEmpty());
        panel.show();
        QSignalSpy closing(&panel, &ToolPanel::closeRequested);
        QTest::mouseClick(panel.printButton(), Qt::LeftButton);
        QCOMPARE(host_.messages, QStringList{NoPrintableAreaMessage()});
        QCOMPARE(closing.count(), 0);
        QVERIFY(panel.isVisible());
        QCOMPARE(service_.jobs(), jobsBefore);
    }

    void saysSoWhenThePrinterGoesAway()
    {
        PrintPanel panel(host_);
        panel.marginBox()->setValue(10);
        QCOMPARE(panel.printerList()->count(), 1);
        QVERIFY2(service_.removeQueue(), qPrintable(service_.error()));
        // Printing reads the list again: nothing to print on now.
        QTest::mouseClick(panel.printButton(), Qt::LeftButton);
        QCOMPARE(host_.messages, QStringList{NoPrinterMessage()});
        panel.refreshPrinters();
        QCOMPARE(panel.printerList()->count(), 0);
        QCOMPARE(panel.previewPaper().sizeMm, QSizeF(210, 297));
    }

    void cleanupTestCase() { service_.stop(); }
};

QTEST_MAIN(PrintPanelTest)
#include "print_panel_test.moc"

#include "output/printing.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace velumbra {

namespace {

//! Below this a printer's resolution is not believable (a driver that does
//! not report one); the page is then taken to be A4.
constexpr int kLeastBelievableDpi = 11;

//! True when `printer` prints on one of the service's printers rather than
//! into a file.
bool PrintsToPrinter(const QPrinter& printer) { return printer.outputFormat() == QPrinter::NativeFormat; }

} // namespace

QStringList PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

QString DefaultPrinterName()
{
    const QStringList names = PrinterNames();
    const QString name = QPrinterInfo::defaultPrinterName();
    if (!name.isEmpty() && names.contains(name))
        return name;
    return names.isEmpty() ? QString() : names.first();
}

bool SelectPrinter(QPrinter& printer, const QString& name)
{
    if (name.isEmpty() || !PrinterNames().contains(name))
        return false;
    if (printer.printerName() != name || !PrintsToPrinter(printer))
        printer.setPrinterName(name);
    printer.setFullPage(true);
    printer.setResolution(300);
    return true;
}

PrintPaper PaperOf(const QPrinter& printer)
{
    if (PrintsToPrinter(printer) && printer.printerName().isEmpty())
        return A4Paper();
    const int dpi = printer.resolution();
    const QSizeF sizeMm = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
    if (dpi < kLeastBelievableDpi || sizeMm.isEmpty())
        return A4Paper();
    return PrintPaper{sizeMm, double(dpi), double(dpi)};
}

QString NoPrinterMessage() { return QStringLiteral("There is no printer to print on."); }

QString NoPrintableAreaMessage()
{
    return QStringLiteral("The margin leaves no room on the page for the picture: make it smaller.");
}

std::optional<QString> PrintPicture(QPrinter& printer, const Image& picture, const PrintSettings& settings,
                                    const QString& title)
{
    if (picture.isNull())
        return QStringLiteral("There is no picture to print.");
    if (const auto problem = CheckPrintSettings(settings))
        return problem;
    if (PrintsToPrinter(printer) && !PrinterNames().contains(printer.printerName()))
        return NoPrinterMessage();

    printer.setFullPage(true);
    printer.setPageOrientation(settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const PrintLayout layout = LayOutPrint(PaperOf(printer), QSize(picture.width(), picture.height()), settings);
    if (!layout.hasPrintableArea() || layout.picture.isEmpty())
        return NoPrintableAreaMessage();

    // Paper is white: transparent parts of the picture print as white.
    QImage sheet(picture.width(), picture.height(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.drawImage(0, 0, picture.qimage());
    }

    printer.setDocName(title);
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("The printer \"%1\" could not start the job.").arg(printer.printerName());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the full page the painter's origin is the paper's corner; what
    // lies beyond the margin is cut off as the preview shows it.
    painter.setClipRect(layout.printable);
    painter.drawImage(layout.picture, sheet, QRectF(sheet.rect()));
    const bool ended = painter.end();
    if (!ended || printer.printerState() == QPrinter::Error)
        return QStringLiteral("Printing on \"%1\" failed.").arg(printer.printerName());
    return std::nullopt;
}

} // namespace velumbra

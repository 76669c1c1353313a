#pragma once
// Printing a picture on one page through the system's print service (CUPS on
// Linux, through Qt's QPrinter and QPrinterInfo).

#include <QString>
#include <QStringList>
#include <optional>

#include "engine/image.h"
#include "output/print_layout.h"

class QPrinter;

namespace velumbra {

//! The printers the print service offers, in its order.
QStringList PrinterNames();
//! The service's default printer, or the first one; empty when there is none.
QString DefaultPrinterName();

//! Points `printer` at the named printer, at 300 dpi, laid out from the
//! paper's edges (the margin is the program's own). False when the service
//! has no printer of that name.
bool SelectPrinter(QPrinter& printer, const QString& name);

//! The paper and resolution `printer` prints with, or A4 when it has none or
//! reports less than 11 dots per inch.
PrintPaper PaperOf(const QPrinter& printer);

//! The messages printing gives when it cannot go ahead.
QString NoPrinterMessage();
QString NoPrintableAreaMessage();

//! Prints the picture alone on one page of `printer` (as SelectPrinter left
//! it, plus whatever the printer-setup dialog changed), oriented and laid out
//! by `settings`; transparent parts print white. Returns why nothing was
//! printed, or nothing when the job went to the print service.
std::optional<QString> PrintPicture(QPrinter& printer, const Image& picture, const PrintSettings& settings,
                                    const QString& title);

} // namespace velumbra

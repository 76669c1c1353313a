/*
 * Computes where a picture lands on a sheet in device units, and checks print settings.
 * LayOutPrint orients the sheet and subtracts the margin in millimetres to get the printable
 * rectangle. It then sizes the picture in millimetres by the scaling mode and converts each axis
 * with its own resolution. Callers clip the picture to the printable rectangle.
 */
#include "output/print_layout.h"

#include <algorithm>
#include <cmath>

namespace velumbra {

namespace {

constexpr double kMmPerInch = 25.4;

} // namespace

QString PrintScalingName(PrintScaling scaling)
{
    switch (scaling) {
    case PrintScaling::BestFit: return QStringLiteral("Best Fit");
    case PrintScaling::StretchToFill: return QStringLiteral("Stretch to Fill");
    case PrintScaling::OriginalSize: return QStringLiteral("Original Size");
    }
    // Reached only for a value outside the enum's three names.
    return {};
}

PrintPaper A4Paper() { return PrintPaper{QSizeF(210.0, 297.0), 300.0, 300.0}; }

PrintLayout LayOutPrint(const PrintPaper& paper, const QSize& pictureSize, const PrintSettings& settings)
{
    PrintLayout layout;
    QSizeF sheetMm = paper.sizeMm;
    if (settings.landscape)
        sheetMm.transpose();
    // Device units per millimetre along each axis.
    const double ux = paper.dpiX / kMmPerInch;
    const double uy = paper.dpiY / kMmPerInch;
    layout.page = QRectF(0, 0, sheetMm.width() * ux, sheetMm.height() * uy);

    // A negative margin counts as none here; CheckPrintSettings rejects it separately.
    const double margin = std::max(0.0, settings.marginMm);
    const double printableW = sheetMm.width() - 2 * margin;
    const double printableH = sheetMm.height() - 2 * margin;
    // The negated tests also stop on NaN. The page is set, while printable and picture stay empty.
    if (!(printableW > 0) || !(printableH > 0) || pictureSize.isEmpty())
        return layout;
    layout.printable = QRectF(margin * ux, margin * uy, printableW * ux, printableH * uy);

    // The picture's size in millimetres: proportions are kept on paper, also
    // on a device whose resolution differs between the axes.
    const double w = pictureSize.width();
    const double h = pictureSize.height();
    QSizeF pictureMm;
    switch (settings.scaling) {
    case PrintScaling::StretchToFill:
        layout.picture = layout.printable;
        return layout;
    case PrintScaling::OriginalSize: {
        // Falls back to 96 dpi below 1, so nothing divides by zero. Example: 3000 pixels at 300
        // dpi are 254 mm, which can exceed the printable area.
        const double dpi = settings.pictureDpi >= 1 ? settings.pictureDpi : 96.0;
        pictureMm = QSizeF(w * kMmPerInch / dpi, h * kMmPerInch / dpi);
        break;
    }
    case PrintScaling::BestFit: {
        // k is millimetres per picture pixel. Example: a 190 × 277 mm printable area and a 4000 ×
        // 3000 picture give k = min(0.0475, 0.0923), a picture of 190 × 142.5 mm.
        const double k = std::min(printableW / w, printableH / h);
        pictureMm = QSizeF(w * k, h * k);
        break;
    }
    }
    const double pw = pictureMm.width() * ux;
    const double ph = pictureMm.height() * uy;
    const QPointF centre = layout.printable.center();
    // Only the corner is rounded to a whole device unit; width and height stay exact.
    layout.picture = QRectF(std::round(centre.x() - pw / 2), std::round(centre.y() - ph / 2), pw, ph);
    return layout;
}

std::optional<QString> CheckPrintSettings(const PrintSettings& settings)
{
    if (settings.pictureDpi < kMinPictureDpi || settings.pictureDpi > kMaxPictureDpi)
        return QStringLiteral("The image DPI must be between %1 and %2.").arg(kMinPictureDpi).arg(kMaxPictureDpi);
    // Written as a negated test so a NaN margin is refused as well.
    if (!(settings.marginMm >= 0))
        return QStringLiteral("The margin cannot be negative.");
    return std::nullopt;
}

} // namespace velumbra

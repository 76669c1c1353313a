#pragma once
// Where a picture goes on a printed page: one function shared by the print
// panel's preview, the printer and `velumbra-cli print`.
//
// The page is laid out in "device units" of the caller's choosing: device
// pixels of a printer, or pixels of the preview (then the resolution is the
// preview's pixels per inch). The margin is in millimetres from the paper's
// edges, so the same settings give the same picture on the preview and paper.

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

namespace velumbra {

enum class PrintScaling {
    BestFit,        //!< largest size with the picture's proportions, centred
    StretchToFill,  //!< the whole printable area (proportions not kept)
    OriginalSize,   //!< picture pixels at `pictureDpi` dots per inch, centred
};

//! The names users see, in the order the panel lists them.
QString PrintScalingName(PrintScaling scaling);

constexpr int kMinPictureDpi = 10;
constexpr int kMaxPictureDpi = 2400;

struct PrintSettings {
    PrintScaling scaling = PrintScaling::BestFit;
    double marginMm = 10.0;
    int pictureDpi = 300;  //!< "Original Size" only; kMinPictureDpi … kMaxPictureDpi
    bool landscape = false;
};

//! The printer's paper as the printer describes it (portrait), and its resolution.
struct PrintPaper {
    QSizeF sizeMm;
    double dpiX = 300.0;
    double dpiY = 300.0;
};

//! A4 at 300 dpi: the paper of the preview when there is no printer to ask.
PrintPaper A4Paper();

struct PrintLayout {
    QRectF page;       //!< the whole sheet, oriented, with its top left corner at (0, 0)
    QRectF printable;  //!< the page less the margins; empty when they leave nothing
    QRectF picture;    //!< where the picture goes (clip it to `printable`); empty with no printable area

    bool hasPrintableArea() const { return !printable.isEmpty(); }
};

//! Lays out a picture of `pictureSize` pixels on `paper` in device units of
//! paper.dpiX × paper.dpiY per inch. "Best Fit" and "Original Size" start on a
//! whole device unit, so a picture at the device's own resolution lands one
//! picture pixel on one device pixel.
PrintLayout LayOutPrint(const PrintPaper& paper, const QSize& pictureSize, const PrintSettings& settings);

//! What is wrong with the settings, or nothing when they can be printed.
std::optional<QString> CheckPrintSettings(const PrintSettings& settings);

} // namespace velumbra

#pragma once
// The print panel's picture of the page: the sheet in white with a black
// outline, centred in the preview area with 20 pixels to spare on each side,
// and the picture where the printer will put it (drawn with the Mitchell
// filter, cut off at the margins).

#include <QImage>
#include <QSize>

#include "engine/image.h"
#include "output/print_layout.h"

namespace velumbra {

//! The page as the preview draws it, in the preview's pixels.
struct PagePreviewGeometry {
    double pixelsPerMm = 0;  //!< 0 when the area is too small to show a page
    QRectF page;
    PrintLayout layout;      //!< relative to the area's top left corner
};

PagePreviewGeometry PagePreviewGeometryFor(const QSize& area, const PrintPaper& paper, const QSize& pictureSize,
                                           const PrintSettings& settings);

//! A copy of the picture no larger than needed to draw it into `area` at any
//! setting (Mitchell-filtered), so that redrawing the preview stays cheap;
//! the picture itself when it is small already.
Image PreviewSourceFor(const Image& picture, const QSize& area);

//! Draws the preview of `picture` (full size: `pictureSize`, drawn from
//! `source`, which may be a PreviewSourceFor copy) into a transparent image of
//! `area` (Format_ARGB32_Premultiplied). With no printable area it shows the
//! page alone; with no picture or an area under 1 pixel, nothing.
QImage RenderPagePreview(const QSize& area, const PrintPaper& paper, const Image& source, const QSize& pictureSize,
                         const PrintSettings& settings);

} // namespace velumbra

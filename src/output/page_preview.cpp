/*
 * Works out and draws the print panel's preview of a page. PagePreviewGeometryFor scales the
 * oriented sheet into the area and asks LayOutPrint for the layout at the preview's pixels per
 * inch. It then shifts that layout to the area's centre. RenderPagePreview draws the sheet, then
 * only the part of the picture inside the printable rectangle. PreviewSourceFor supplies a reduced
 * copy to draw from.
 */
#include "output/page_preview.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "engine/raster.h"

namespace velumbra {

namespace {

constexpr double kSpare = 40;  //!< preview pixels left around the page (20 on each side)
constexpr double kMmPerInch = 25.4;

} // namespace

PagePreviewGeometry PagePreviewGeometryFor(const QSize& area, const PrintPaper& paper, const QSize& pictureSize,
                                           const PrintSettings& settings)
{
    PagePreviewGeometry g;
    QSizeF sheetMm = paper.sizeMm;
    if (settings.landscape)
        sheetMm.transpose();
    if (area.width() < 1 || area.height() < 1 || sheetMm.isEmpty())
        return g;
    // Example: a 500 × 700 area and A4 portrait give min(460 / 210, 660 / 297) ≈ 2.19 pixels per
    // mm, a page of about 460 × 651 pixels.
    const double s = std::min((area.width() - kSpare) / sheetMm.width(), (area.height() - kSpare) / sheetMm.height());
    if (!(s > 0))
        return g;
    g.pixelsPerMm = s;
    // The same layout as on paper, in preview pixels.
    const PrintPaper previewPaper{paper.sizeMm, s * kMmPerInch, s * kMmPerInch};
    g.layout = LayOutPrint(previewPaper, pictureSize, settings);
    // With the example above the origin is (20, about 24.7).
    const QPointF origin((area.width() - g.layout.page.width()) / 2, (area.height() - g.layout.page.height()) / 2);
    g.page = g.layout.page.translated(origin);
    g.layout.page = g.page;
    g.layout.printable.translate(origin);
    g.layout.picture.translate(origin);
    return g;
}

Image PreviewSourceFor(const Image& picture, const QSize& area)
{
    if (picture.isNull() || area.isEmpty())
        return picture;
    // The picture is never drawn larger than the area; twice that keeps the
    // Mitchell filter's look when drawing it again.
    const double k = std::min(2.0 * area.width() / picture.width(), 2.0 * area.height() / picture.height());
    // k ≥ 0.5 means the picture is at most four times the area on the tighter axis, so it stays as
    // it is. Example: 6000 × 4000 into 500 × 400 gives k = min(1000 / 6000, 800 / 4000) ≈ 0.167
    // and a 1000 × 667 copy.
    if (k >= 0.5)
        return picture;
    const int w = std::max(1, int(std::lround(picture.width() * k)));
    const int h = std::max(1, int(std::lround(picture.height() * k)));
    Surface small(w, h);
    DrawImageRect(small, picture, QRectF(0, 0, picture.width(), picture.height()), QRectF(0, 0, w, h),
                  Sampling::Mitchell);
    return small.snapshot();
}

QImage RenderPagePreview(const QSize& area, const PrintPaper& paper, const Image& source, const QSize& pictureSize,
                         const PrintSettings& settings)
{
    if (area.width() < 1 || area.height() < 1)
        return QImage();
    QImage out(area, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (source.isNull() || pictureSize.isEmpty())
        return out;
    const PagePreviewGeometry g = PagePreviewGeometryFor(area, paper, pictureSize, settings);
    if (g.pixelsPerMm <= 0)
        return out;

    {
        // The painter ends at the closing brace, before DrawImageRect draws on `out`.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(g.page);
    }

    // The part of the picture inside the printable rectangle, and where in
    // the source it comes from.
    const QRectF visible = g.layout.picture.intersected(g.layout.printable);
    if (visible.isEmpty())
        return out;
    const QRectF& pic = g.layout.picture;
    // These scales use the source's own size, so a reduced PreviewSourceFor copy maps correctly.
    // Example: a 400-pixel-wide picture at left 30 drawn from a 1000-pixel source gives sx 2.5. A
    // visible left of 50 then starts at source x (50 − 30) × 2.5 = 50.
    const double sx = source.width() / pic.width();
    const double sy = source.height() / pic.height();
    const QRectF from((visible.left() - pic.left()) * sx, (visible.top() - pic.top()) * sy, visible.width() * sx,
                      visible.height() * sy);
    DrawImageRect(out, source, from, visible, Sampling::Mitchell);
    return out;
}

} // namespace velumbra

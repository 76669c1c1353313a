/*
 * Converts between the crop selection in view coordinates and the picture rectangle it covers,
 * checks and applies crop rectangles, and decides how the selection frame's grips respond to the
 * pointer. SelectionHandleAt picks the handle under a press. DragSelection reshapes the selection
 * from its state at that press on each move. CropRectFromSelection turns the final selection into
 * image pixels for CropPicture.
 */
#include "tools/crop.h"

#include <algorithm>
#include <cmath>

#include "engine/pixel.h"

namespace velumbra {

QRect InitialCropSelection(QSize pictureSize, double zoom, QPointF pan)
{
    // Example: a 100 × 50 picture at zoom 2 with pan (10, 20) gives (11, 21, 198, 98), one view
    // pixel inside the displayed 200 × 100 area on each side.
    return QRect(Round(pan.x() + 1), Round(pan.y() + 1), Round(pictureSize.width() * zoom - 2),
                 Round(pictureSize.height() * zoom - 2));
}

QRect CropRectFromSelection(const QRectF& selection, double zoom, QPointF pan, QSize pictureSize)
{
    if (zoom <= 0)
        return {};
    // The casts truncate towards zero, and the size is truncated apart from the corner. With the
    // example selection above, left is qint64(0.5) = 0 and right is 0 + qint64(99) = 99, so the
    // crop is 99 of the 100 columns.
    const qint64 left = qint64((selection.x() - pan.x()) / zoom);
    const qint64 top = qint64((selection.y() - pan.y()) / zoom);
    const qint64 right = left + qint64(selection.width() / zoom);
    const qint64 bottom = top + qint64(selection.height() / zoom);
    // Clamping in 64 bits before narrowing to int keeps a selection far off the picture from
    // overflowing.
    const qint64 l = std::max<qint64>(left, 0), t = std::max<qint64>(top, 0);
    const qint64 r = std::min<qint64>(right, pictureSize.width());
    const qint64 b = std::min<qint64>(bottom, pictureSize.height());
    if (r <= l || b <= t)
        return {};
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

QString CropRectProblem(const QRect& rect, QSize pictureSize)
{
    const QString text = QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    if (rect.width() <= 0 || rect.height() <= 0)
        return QStringLiteral("the crop rectangle %1 has no area").arg(text);
    if (!rect.intersects(QRect(QPoint(0, 0), pictureSize)))
        return QStringLiteral("the crop rectangle %1 lies outside the %2 × %3 picture")
            .arg(text)
            .arg(pictureSize.width())
            .arg(pictureSize.height());
    return {};
}

Image CropPicture(const Image& picture, const QRect& rect)
{
    if (picture.isNull())
        return {};
    return picture.subset(rect.intersected(picture.rect()));
}

QPointF CropBarPosition(const QRectF& selection, QSizeF barSize)
{
    const double x = selection.x() + (selection.width() - barSize.width()) / 2;
    double y = selection.y() - barSize.height() - 6;
    // With no room above, y becomes 12 whenever the selection's top is at 6 or more, and twice the
    // top when it is less; a top of 4 gives 8.
    if (y < 16)
        y = selection.y() + 6 - std::abs(selection.y() - 6);
    return {x, y};
}

QPointF EdgeGripCentre(const QRectF& s, SelectionHandle grip)
{
    switch (grip) {
    case SelectionHandle::Top: return {s.center().x(), s.top()};
    case SelectionHandle::Bottom: return {s.center().x(), s.bottom()};
    case SelectionHandle::Left: return {s.left(), s.center().y()};
    case SelectionHandle::Right: return {s.right(), s.center().y()};
    default: return s.center();
    }
}

SelectionHandle SelectionHandleAt(const QRectF& s, QPointF pos)
{
    // Edge grips first: they are small targets in the middle of each edge.
    const double g = kEdgeGripSize;
    for (SelectionHandle grip : {SelectionHandle::Top, SelectionHandle::Bottom, SelectionHandle::Left,
                                 SelectionHandle::Right}) {
        const QPointF c = EdgeGripCentre(s, grip);
        if (std::abs(pos.x() - c.x()) <= g && std::abs(pos.y() - c.y()) <= g)
            return grip;
    }
    // Corners are tested only after the edge grips, in the order top-left, bottom-right,
    // top-right, bottom-left. On a selection under twice kCornerReach across, the earlier corner
    // wins where their reaches overlap.
    const auto near = [&](QPointF corner) {
        return std::abs(pos.x() - corner.x()) <= kCornerReach && std::abs(pos.y() - corner.y()) <= kCornerReach;
    };
    if (near(s.topLeft()))
        return SelectionHandle::TopLeft;
    if (near(s.bottomRight()))
        return SelectionHandle::BottomRight;
    if (near(s.topRight()))
        return SelectionHandle::TopRight;
    if (near(s.bottomLeft()))
        return SelectionHandle::BottomLeft;
    if (s.contains(pos))
        return SelectionHandle::Move;
    return SelectionHandle::None;
}

QRectF DragSelection(const QRectF& start, SelectionHandle handle, QPointF pressPos, QPointF pos)
{
    const double minSide = kMinimumSelectionSide;
    QRectF s = start;
    // An edge moves to the pointer only when the selection stays wide or high
    // enough; otherwise it stays where it was.
    auto setTop = [&](double y) { if (s.bottom() - y >= minSide) s.setTop(y); };
    auto setBottom = [&](double y) { if (y - s.top() >= minSide) s.setBottom(y); };
    auto setLeft = [&](double x) { if (s.right() - x >= minSide) s.setLeft(x); };
    auto setRight = [&](double x) { if (x - s.left() >= minSide) s.setRight(x); };
    const QPointF delta = pos - pressPos;
    switch (handle) {
    case SelectionHandle::None: break;
    // Move ignores the minimum side and has no bounds, so the frame can be shifted anywhere, even
    // off the picture.
    case SelectionHandle::Move: s.translate(delta); break;
    // Edge grips follow the pointer's absolute position, while corners add the drag delta to the
    // press selection's edges. Each setter judges the new edge against the opposite edge as it
    // currently stands in s.
    case SelectionHandle::Top: setTop(pos.y()); break;
    case SelectionHandle::Bottom: setBottom(pos.y()); break;
    case SelectionHandle::Left: setLeft(pos.x()); break;
    case SelectionHandle::Right: setRight(pos.x()); break;
    case SelectionHandle::TopLeft: setTop(start.top() + delta.y()); setLeft(start.left() + delta.x()); break;
    case SelectionHandle::TopRight: setTop(start.top() + delta.y()); setRight(start.right() + delta.x()); break;
    case SelectionHandle::BottomLeft: setBottom(start.bottom() + delta.y()); setLeft(start.left() + delta.x()); break;
    case SelectionHandle::BottomRight:
        setBottom(start.bottom() + delta.y());
        setRight(start.right() + delta.x());
        break;
    }
    return s;
}

} // namespace velumbra

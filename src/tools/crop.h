#pragma once
// Cropping: the geometry of the selection frame drawn over the workspace and
// the cut of both document pictures to the chosen rectangle.
//
// View coordinates are the workspace's: the picture's top-left corner lies at
// the pan offset and one image pixel covers `zoom` view pixels.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include "engine/image.h"

namespace velumbra {

//! The selection a crop starts with: the displayed picture inset by one view
//! pixel on every side, each coordinate rounded.
QRect InitialCropSelection(QSize pictureSize, double zoom, QPointF pan);

//! The picture rectangle a selection covers: its top-left corner mapped to
//! image pixels and truncated, its size divided by the zoom and truncated,
//! then clipped to the picture (empty when nothing of the picture is left).
QRect CropRectFromSelection(const QRectF& selection, double zoom, QPointF pan, QSize pictureSize);

//! Why `rect` cannot crop a picture of `pictureSize` (no area, or nothing of
//! it on the picture); empty when it can. A rectangle partly outside the
//! picture is fine: the crop keeps the part on the picture.
QString CropRectProblem(const QRect& rect, QSize pictureSize);

//! The part of the picture inside rect (clipped to it); null when none is.
Image CropPicture(const Image& picture, const QRect& rect);

// --- The selection frame ------------------------------------------------------

//! The smallest width and height the edge grips leave the selection.
constexpr int kMinimumSelectionSide = 20;
//! The side of the square edge grips, and the reach of the corner handles.
constexpr int kEdgeGripSize = 6;
constexpr int kCornerReach = 10;

//! Where the floating confirm/cancel bar goes: centred above the selection,
//! 6 pixels clear of it, or just inside its top when there is no room above.
QPointF CropBarPosition(const QRectF& selection, QSizeF barSize);

//! What dragging a point of the selection does.
enum class SelectionHandle {
    None, Move, TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right,
};

//! The handle under `pos` (view coordinates): an edge grip, a corner (within
//! kCornerReach of it), the inside (move), or none outside the selection.
SelectionHandle SelectionHandleAt(const QRectF& selection, QPointF pos);

//! The centre of an edge grip (Top, Bottom, Left or Right) of the selection.
QPointF EdgeGripCentre(const QRectF& selection, SelectionHandle grip);

//! The selection after dragging `handle` to `pos`. Edge grips move their edge
//! only while the selection stays at least kMinimumSelectionSide across; the
//! corners move their two edges (never past the opposite ones); Move shifts
//! the whole frame by `pos` − `pressPos` from `pressSelection`.
QRectF DragSelection(const QRectF& pressSelection, SelectionHandle handle, QPointF pressPos, QPointF pos);

} // namespace velumbra

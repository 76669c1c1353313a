#pragma once
// The manual brush: strokes painted over the workspace build a soft mask in
// view coordinates; each finished stroke runs the selected effect on the part
// of the picture under it (plus a margin) and blends the effect into the
// result through the mask with the brush opacity.
//
// Everything here is free of widgets: the panel feeds mouse positions to a
// BrushMask and hands the frozen mask to ApplyBrushStroke (on a worker).

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <functional>

#include "engine/image.h"

class QObject;

namespace velumbra {

//! The brush dab: a square of side round(size) + 2 (at least 2), transparent
//! but for an anti-aliased white disc of diameter `size` in its middle. With
//! softness (0 … 1) above 0.01 the disc fades radially from opaque white
//! inside 1 − softness of the radius to transparent at the rim.
Image BuildBrushStamp(double size, double softness);

//! Distance between dabs along a stroke: a fifth of the brush size, at least
//! one pixel.
double DabSpacing(double size);

//! The bounding rectangle of the pixels of `mask` with any alpha; empty when
//! there are none (or no mask).
QRect MaskBounds(const Image& mask);

//! The mask strokes accumulate into, in canvas (view) pixels. One stroke at a
//! time is drawn on a live surface; committing merges it into the mask.
class BrushMask {
public:
    BrushMask(QSize canvasSize, double brushSize, double softness);

    QSize canvasSize() const { return mask_.size(); }
    double brushSize() const { return size_; }
    double softness() const { return softness_; }
    //! New size or softness: the stamp is rebuilt.
    void setBrush(double brushSize, double softness);

    //! Starts a stroke with one dab at p.
    void beginStroke(QPointF p);
    //! Continues the stroke to p: dabs every DabSpacing from the last one,
    //! none when p is closer than that.
    void strokeTo(QPointF p);
    bool isDrawing() const { return !live_.isNull(); }
    //! The stroke being drawn (null when none).
    const Surface& liveStroke() const { return live_; }
    //! Merges the live stroke into the mask and freezes a snapshot of it.
    void commitStroke();
    //! Clears the mask and drops the live stroke and the frozen mask.
    void reset();

    //! The mask after the last committed stroke (null before one).
    Image frozenMask() const { return frozen_; }
    //! MaskBounds of the frozen mask.
    QRect frozenBounds() const { return MaskBounds(frozen_); }
    const Image& stamp() const { return stamp_; }

private:
    void dab(QPointF p);

    double size_;
    double softness_;
    Image stamp_;
    Surface mask_;
    Surface live_;
    Image frozen_;
    QPointF last_;
    bool hasLast_ = false;
};

//! The rectangle of picture pixels a stroke changes: the mask bounds mapped
//! to the picture (x_image = (x_view − pan x) / zoom), clipped to it, grown by
//! 1 % of the picture's size plus 4 pixels on each side, then to whole pixels
//! inside the picture. Empty when the stroke misses the picture.
QRect BrushWorkRect(const QRect& maskBounds, double zoom, QPointF pan, QSize pictureSize);

//! The view mask mapped to picture pixels (bilinear), cut to `workRect`.
Image BrushMaskPatch(const Image& viewMask, double zoom, QPointF pan, const QRect& workRect);

//! `base` with `effectPatch` blended in at `at` through the alpha of
//! `maskPatch` (same size as the patch) with the brush opacity o (0 … 1):
//! per premultiplied channel new = e · o·m + b · (1 − a_e · o·m), which for
//! opaque pictures is new = b + o·m·(e − b). Pixels outside the patch are
//! base's.
Image BlendThroughMask(const Image& base, const Image& effectPatch, const Image& maskPatch, QPoint at,
                       double opacity);

//! What applying one stroke needs, captured when the stroke ends.
struct BrushStroke {
    Image source;      //!< the document's source picture
    Image base;        //!< the current result the stroke paints over
    Image mask;        //!< the frozen view mask
    double zoom = 1;
    QPointF pan;
    double opacity = 1;  //!< 0 … 1
    int effectNumber = -1;
    std::array<int, 5> parameters{};
    bool eraseBackground = true;  //!< painting effects start from a blank patch, else from `base`
};

struct BrushResult {
    enum class Status {
        Applied,    //!< `image` is the new result
        Discarded,  //!< the stroke missed the picture or left no mask
        Cancelled,  //!< Cancel was set while the effect ran
        Failed,     //!< the effect raised an error (`error` says which)
    };
    Status status = Status::Discarded;
    Image image;
    QRect workRect;
    QString error;
};

//! Applies one stroke: computes the effect on the work rectangle only (with
//! the matching part of the base as the picture painting effects paint over)
//! and blends it into the base. Runs the effect synchronously on the calling
//! thread; cancellation and errors come back as the result's status.
BrushResult ApplyBrushStroke(const BrushStroke& stroke);

//! Runs ApplyBrushStroke on a new worker thread and calls `done` with its
//! result on the application's main thread, unless `receiver` has been
//! deleted by then. Clear Cancel first: the effect stops when it is set.
void ApplyBrushStrokeAsync(BrushStroke stroke, QObject* receiver, std::function<void(const BrushResult&)> done);
//! Strokes being applied on worker threads.
int ActiveBrushJobs();

} // namespace velumbra

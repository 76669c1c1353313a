#pragma once
// Resizing: the linked width, height and percent fields of the resize panel
// (the proportions are always kept), the checks a new size must pass, and
// scaling a picture with the Mitchell filter.

#include <QSize>
#include <QString>

#include "engine/image.h"

namespace velumbra {

//! The largest width or height the resize accepts, in pixels.
constexpr int kMaxResizeSide = 20000;
//! The largest percentage the percent fields accept.
constexpr double kMaxResizePercent = 1000;

//! The four linked fields of the resize panel.
struct ResizeFields {
    double width = 0;
    double height = 0;
    double widthPercent = 100;
    double heightPercent = 100;

    //! The size the fields ask for: each side truncated to whole pixels.
    QSize size() const;
};

//! The proportions of a picture and the fields that follow from one of them.
class ResizeProportions {
public:
    explicit ResizeProportions(QSize original);

    QSize original() const { return original_; }
    //! Width over height; 1 for a picture less than a pixel high.
    double aspectRatio() const { return aspect_; }

    //! The original size at 100 %.
    ResizeFields initial() const;
    //! The fields after the user set one of them to v.
    ResizeFields fromWidth(double v) const;
    ResizeFields fromHeight(double v) const;
    ResizeFields fromWidthPercent(double v) const;
    ResizeFields fromHeightPercent(double v) const;
    //! The largest size inside maxSize with these proportions (sides from
    //! fromWidth or fromHeight, whichever fits).
    ResizeFields fitInside(QSize maxSize) const;

private:
    QSize original_;
    double aspect_ = 1;
};

//! Why a picture cannot be resized to `size` (a side below 1 pixel, a side
//! above kMaxResizeSide, or more pixels than the largest picture the program
//! opens); empty when it can. Checked before anything is allocated.
QString ResizeProblem(QSize size);

//! The picture scaled to `size` with the Mitchell filter (B = C = 1/3); null
//! when the picture is null or the size fails ResizeProblem.
Image ScalePicture(const Image& picture, QSize size);

} // namespace velumbra

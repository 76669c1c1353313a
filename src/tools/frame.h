#pragma once
// Putting a picture frame around a picture.
//
// A frame picture has an opaque border and a transparent opening in the
// middle. The picture is enlarged by a margin of one colour and by the frame's
// borders, and the frame is stretched around it in nine slices: the four
// corners keep their size, the edges stretch along their side and the middle
// (the opening) fills the rest, so the corners keep their shape whatever the
// picture's size.

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include "engine/image.h"
#include "engine/pixel.h"

namespace velumbra {

//! The frame's opening in frame pixels, [left, right) × [top, bottom). The
//! frame's borders are left and top pixels wide on the left and at the top,
//! width − right and height − bottom on the other two sides.
struct FrameOpening {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const FrameOpening&) const = default;
};

//! Finds the opening from the centre (w div 2, h div 2) outwards along the
//! middle row and column: on each side the first pixel with alpha 251 or more
//! closes it (left and top just inside that pixel, right and bottom at it);
//! without one the opening reaches the frame's edge. A frame with no opaque
//! pixel there is all opening; an opaque centre gives an empty opening.
FrameOpening FindFrameOpening(const Image& frame);

//! The opening as the panel's preview shows it, in fractions of the frame's
//! width and height: from the centre outwards the first pixel with alpha above
//! 200 is the edge. (0, 0, 1, 1) for a null frame.
QRectF FrameApertureFractions(const Image& frame);

//! The largest margin the frame panel offers, in pixels.
constexpr int MaxFrameMargin = 2500;

//! Where everything goes in a framed picture.
struct FrameLayout {
    QSize size;            //!< the framed picture
    QPoint pictureAt;      //!< top-left corner of the picture in it
    QRect marginRect;      //!< painted with the margin colour: the picture, the margin and one pixel more
    FrameOpening opening;  //!< the frame's opening (the nine slices' middle)
};

//! The layout of `picture`-sized content framed by `frame` with `margin` pixels
//! of margin: the framed size is the picture plus twice the margin plus the
//! frame's borders. Returns an empty message, or why the frame cannot be
//! used: no picture or frame, a negative margin, a frame without an opening
//! (opaque in its middle), or a framed picture larger than the program opens
//! (checked before anything is allocated).
QString PlanFrame(QSize picture, const Image& frame, int margin, FrameLayout& layout);

//! The picture framed as planned: transparent outside the frame, the margin
//! rectangle in `marginColour` (straight 0xAARRGGBB), the picture drawn over it
//! unscaled, and the frame's nine slices over everything (corners copied
//! unchanged, edges and middle stretched with bilinear sampling). Null when
//! the picture's size is not the one planned or memory runs out.
Image ComposeFramed(const Image& picture, const Image& frame, const FrameLayout& layout, Argb marginColour);

//! Both document pictures framed alike, or the message saying why not.
struct FramedPictures {
    Image result;
    Image source;
    QString error;  //!< empty on success
};

//! Frames the displayed picture and its source with the same frame, margin
//! and colour (the source too, so later effects treat the frame as part of the
//! picture). A null source is left null.
FramedPictures FramePictures(const Image& result, const Image& source, const Image& frame, int margin,
                             Argb marginColour);

} // namespace velumbra

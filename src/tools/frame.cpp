/*
 * Frames a picture with a nine-slice frame picture. FindFrameOpening scans out from the frame's
 * centre for its transparent opening. PlanFrame turns that opening, the picture's size and the
 * margin into a FrameLayout. ComposeFramed paints the margin, the picture and the frame's slices
 * onto a new surface from that layout. FramePictures runs both steps for both document pictures.
 */
#include "tools/frame.h"

#include <algorithm>
#include <array>

#include "document/image_files.h"
#include "engine/parallel.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

int AlphaAt(const Image& img, int x, int y) { return AlphaOf(img.constRow(y)[x]); }

//! Scans from `from` towards `to` (inclusive, step ±1) along the row or
//! column and returns the first position whose alpha passes `opaque`, or -1.
template <typename IsOpaque>
int FirstOpaque(const Image& img, bool alongRow, int fixed, int from, int to, IsOpaque opaque)
{
    // The loop tests `from` first and stops after testing `to`, so from == to checks exactly one
    // pixel.
    const int step = to >= from ? 1 : -1;
    for (int i = from;; i += step) {
        if (opaque(alongRow ? AlphaAt(img, i, fixed) : AlphaAt(img, fixed, i)))
            return i;
        if (i == to)
            return -1;
    }
}

//! Premultiplied source-over of one pixel.
Argb Over(Argb s, Argb d)
{
    // With a premultiplied s, each channel of s plus d·(255 − a)/255 stays at most 255, so adding
    // the packed words adds channel by channel without carries.
    const unsigned a = AlphaOf(s);
    if (a == 255)
        return s;
    const unsigned k = 255 - a;
    return s + MakeColor(Div255Round(AlphaOf(d) * k), Div255Round(RedOf(d) * k), Div255Round(GreenOf(d) * k),
                         Div255Round(BlueOf(d) * k));
}

bool FullyTransparent(const Image& img, const QRect& r)
{
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const Argb* row = img.constRow(y);
        for (int x = r.left(); x <= r.right(); ++x)
            if (AlphaOf(row[x]) != 0)
                return false;
    }
    return true;
}

} // namespace

FrameOpening FindFrameOpening(const Image& frame)
{
    if (frame.isNull())
        return {};
    const int w = frame.width(), h = frame.height(), cx = w / 2, cy = h / 2;
    auto nearlyOpaque = [](int a) { return a >= 251; };
    FrameOpening o;
    const int l = FirstOpaque(frame, true, cy, cx, 0, nearlyOpaque);
    const int r = FirstOpaque(frame, true, cy, cx, w - 1, nearlyOpaque);
    const int t = FirstOpaque(frame, false, cx, cy, 0, nearlyOpaque);
    const int b = FirstOpaque(frame, false, cx, cy, h - 1, nearlyOpaque);
    // Example: in a 100-pixel-wide frame whose middle row is opaque in columns 0–9 and 90–99, the
    // scans from 50 stop at 9 and 90, giving left 10 and right 90: a 10-pixel border on each side.
    o.left = l < 0 ? 0 : l + 1;
    o.right = r < 0 ? w : r;
    o.top = t < 0 ? 0 : t + 1;
    o.bottom = b < 0 ? h : b;
    return o;
}

QRectF FrameApertureFractions(const Image& frame)
{
    if (frame.isNull())
        return {0, 0, 1, 1};
    const int w = frame.width(), h = frame.height(), cx = w / 2, cy = h / 2;
    // The preview uses a looser threshold (above 200) and puts left and top at the solid pixel
    // rather than one past it. Its opening can therefore differ slightly from the one framing
    // uses.
    auto solid = [](int a) { return a > 200; };
    const int l = FirstOpaque(frame, true, cy, cx, 0, solid);
    const int r = FirstOpaque(frame, true, cy, cx, w - 1, solid);
    const int t = FirstOpaque(frame, false, cx, cy, 0, solid);
    const int b = FirstOpaque(frame, false, cx, cy, h - 1, solid);
    const double left = l < 0 ? 0 : l, right = r < 0 ? w : r;
    const double top = t < 0 ? 0 : t, bottom = b < 0 ? h : b;
    return QRectF(QPointF(left / w, top / h), QPointF(right / w, bottom / h));
}

QString PlanFrame(QSize picture, const Image& frame, int margin, FrameLayout& layout)
{
    if (picture.isEmpty())
        return QStringLiteral("There is no picture to frame.");
    if (frame.isNull())
        return QStringLiteral("The frame picture is empty.");
    if (margin < 0)
        return QStringLiteral("The margin cannot be negative.");
    const FrameOpening o = FindFrameOpening(frame);
    // An opaque centre pixel makes both scans on an axis return the centre, so left is centre + 1
    // and right is centre.
    if (o.left >= o.right || o.top >= o.bottom)
        return QStringLiteral("The frame picture has no transparent opening in its middle.");

    const qint64 borderL = o.left, borderT = o.top;
    // Sizes are summed in 64 bits so that a huge margin or picture cannot overflow before the
    // pixel limit is checked. Example: a 1000 × 800 picture with margin 20 and a frame with
    // 10-pixel borders gives 1060 × 860.
    const qint64 finalW = 2 * qint64(margin) + picture.width() + borderL + (frame.width() - o.right);
    const qint64 finalH = 2 * qint64(margin) + picture.height() + borderT + (frame.height() - o.bottom);
    if (finalW * finalH > kMaxPicturePixels)
        return QStringLiteral("The framed picture would be %1 × %2 pixels, larger than the %3 megapixels "
                              "the program opens.")
            .arg(finalW)
            .arg(finalH)
            .arg(kMaxPicturePixels / (1024 * 1024));

    layout.size = QSize(int(finalW), int(finalH));
    layout.pictureAt = QPoint(int(borderL) + margin, int(borderT) + margin);
    // The margin reaches one pixel under the frame's inner edge, so no seam
    // shows between them.
    layout.marginRect = QRect(int(borderL) - 1, int(borderT) - 1, picture.width() + 2 * margin + 2,
                              picture.height() + 2 * margin + 2)
                            .intersected(QRect(QPoint(0, 0), layout.size));
    layout.opening = o;
    return {};
}

Image ComposeFramed(const Image& picture, const Image& frame, const FrameLayout& layout, Argb marginColour)
{
    const QPoint at = layout.pictureAt;
    if (picture.isNull() || frame.isNull() || layout.size.isEmpty()
        || !QRect(QPoint(0, 0), layout.size).contains(QRect(at, picture.size())))
        return {};
    Surface out(layout.size.width(), layout.size.height());
    if (out.isNull())
        return {};

    // The margin and the picture, row by row.
    const Argb fill = Premultiply(marginColour);
    const QRect m = layout.marginRect;
    std::uint8_t* base = reinterpret_cast<std::uint8_t*>(out.pixels());
    const qsizetype rowBytes = out.rowBytes();
    // Each band writes only its own rows, so bands can run in parallel. A row first gets the
    // margin colour and then the picture blended over it, so transparent parts of the picture show
    // the margin.
    ParallelForRange(0, layout.size.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            Argb* row = reinterpret_cast<Argb*>(base + y * rowBytes);
            if (y >= m.top() && y <= m.bottom())
                std::fill(row + m.left(), row + m.right() + 1, fill);
            const int py = y - at.y();
            if (py < 0 || py >= picture.height())
                continue;
            const Argb* src = picture.constRow(py);
            Argb* dst = row + at.x();
            for (int x = 0; x < picture.width(); ++x)
                dst[x] = Over(src[x], dst[x]);
        }
    }, 16);

    // The frame in nine slices: source and destination edges of its columns
    // and rows. The corners are copied, the rest stretched.
    const FrameOpening& o = layout.opening;
    const int fw = frame.width(), fh = frame.height();
    const int outW = layout.size.width(), outH = layout.size.height();
    const std::array<int, 4> sx = {0, o.left, o.right, fw}, sy = {0, o.top, o.bottom, fh};
    // Destination columns keep the left and right border widths, and the middle column takes the
    // rest. With the example above, dx is {0, 10, 1050, 1060}.
    const std::array<int, 4> dx = {0, o.left, outW - (fw - o.right), outW};
    const std::array<int, 4> dy = {0, o.top, outH - (fh - o.bottom), outH};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const QRect src(QPoint(sx[size_t(i)], sy[size_t(j)]), QPoint(sx[size_t(i) + 1] - 1, sy[size_t(j) + 1] - 1));
            const QRect dst(QPoint(dx[size_t(i)], dy[size_t(j)]), QPoint(dx[size_t(i) + 1] - 1, dy[size_t(j) + 1] - 1));
            if (src.isEmpty() || dst.isEmpty())
                continue;
            // A clear opening adds nothing: skip stretching it over the picture.
            if (i == 1 && j == 1 && FullyTransparent(frame, src))
                continue;
            const Image piece = frame.subset(src);
            if (piece.isNull())
                return {};
            // The corners always keep their size and are blended directly; other slices are
            // resampled into their destination.
            if (src.size() == dst.size())
                BlendImage(out, piece, dst.x(), dst.y(), BlendMode::SourceOver);
            else
                DrawImageRect(out, piece, QRectF(piece.rect()), QRectF(dst), Sampling::Linear);
        }
    }
    return std::move(out).intoImage();
}

FramedPictures FramePictures(const Image& result, const Image& source, const Image& frame, int margin,
                             Argb marginColour)
{
    FramedPictures framed;
    FrameLayout layout;
    framed.error = PlanFrame(result.size(), frame, margin, layout);
    if (!framed.error.isEmpty())
        return framed;
    framed.result = ComposeFramed(result, frame, layout, marginColour);
    if (!source.isNull() && !framed.result.isNull()) {
        FrameLayout sourceLayout;
        // The source is planned on its own because its size may differ from the result's. A
        // failure here also drops the framed result, so the two pictures stay in step.
        framed.error = PlanFrame(source.size(), frame, margin, sourceLayout);
        if (!framed.error.isEmpty()) {
            framed.result = {};
            return framed;
        }
        framed.source = ComposeFramed(source, frame, sourceLayout, marginColour);
    }
    if (framed.result.isNull() || (!source.isNull() && framed.source.isNull())) {
        framed = {};
        framed.error = QStringLiteral("There is not enough memory to frame the picture.");
    }
    return framed;
}

} // namespace velumbra

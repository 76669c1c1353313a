/*
 * Builds brush stamps, keeps the view-space mask that strokes paint into, and turns a finished
 * mask into a new picture. BrushMask expects beginStroke, then any number of strokeTo calls, then
 * commitStroke. ApplyBrushStroke maps the mask's bounds to picture pixels with BrushWorkRect and
 * runs the effect on that rectangle of the source only. It then resamples the mask into the same
 * rectangle with BrushMaskPatch and blends the effect into the base with BlendThroughMask.
 * ApplyBrushStrokeAsync does the same work on a detached thread and returns the result through the
 * main thread's event queue, counting jobs in flight.
 */
#include "tools/manual_brush.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "effects/effect_table.h"
#include "engine/raster.h"
#include "engine/runner.h"

namespace velumbra {

Image BuildBrushStamp(double size, double softness)
{
    // For size 10 the side is 12 and the centre is 6, so the disc of radius 5 keeps one pixel of
    // border on each side for its anti-aliased edge.
    const int side = std::max(2, Round(size) + 2);
    Surface stamp(side, side);
    const double c = side / 2.0, r = size / 2;
    // With no positive radius nothing is painted and the stamp is returned as it was constructed.
    if (r > 0) {
        QPainter p(&stamp.qimage());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (softness > 0.01) {
            QRadialGradient fade(QPointF(c, c), r);
            fade.setColorAt(0, QColor(255, 255, 255, 255));
            // For softness 0.3 the disc stays opaque out to 0.7 of the radius and then fades. At
            // softness 1 or more the stop is clamped to 0, so the fade starts at the centre.
            fade.setColorAt(std::max(0.0, 1 - softness), QColor(255, 255, 255, 255));
            fade.setColorAt(1, QColor(255, 255, 255, 0));
            p.setBrush(fade);
        } else {
            p.setBrush(Qt::white);
        }
        p.drawEllipse(QPointF(c, c), r, r);
    }
    return std::move(stamp).intoImage();
}

// For size 30 the spacing is 6 pixels; for size 3 it would be 0.6, so it is raised to 1.
double DabSpacing(double size) { return std::max(1.0, 0.2 * size); }

QRect MaskBounds(const Image& mask)
{
    if (mask.isNull())
        return {};
    // The minimums start past the image and the maximums at -1, so the first row with a hit
    // replaces them. maxX still below 0 after the loop means no pixel had any alpha.
    int minX = mask.width(), minY = mask.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < mask.height(); ++y) {
        const Argb* row = mask.constRow(y);
        int first = -1, last = -1;
        for (int x = 0; x < mask.width(); ++x) {
            if (AlphaOf(row[x]) != 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        minX = std::min(minX, first);
        maxX = std::max(maxX, last);
        minY = std::min(minY, y);
        maxY = y;
    }
    if (maxX < 0)
        return {};
    // The two-corner QRect constructor is inclusive, so a single pixel at (3,4) gives a 1×1
    // rectangle.
    return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

// ---------------------------------------------------------------------------

BrushMask::BrushMask(QSize canvasSize, double brushSize, double softness)
    : size_(brushSize), softness_(softness),
      mask_(std::max(1, canvasSize.width()), std::max(1, canvasSize.height()))
{
    // The stamp is built here and again only in setBrush; every dab reuses it.
    stamp_ = BuildBrushStamp(size_, softness_);
}

void BrushMask::setBrush(double brushSize, double softness)
{
    size_ = brushSize;
    softness_ = softness;
    stamp_ = BuildBrushStamp(size_, softness_);
}

void BrushMask::dab(QPointF p)
{
    // Dabs are stamped unfiltered: the stamp's own anti-aliasing is the edge.
    QPainter painter(&live_.qimage());
    // The stamp is centred on p and its corner rounded to the nearest pixel. For p.x 10.3 and a
    // 12-pixel stamp, the corner is 4.3, drawn at 4.
    const QPointF topLeft(p.x() - stamp_.width() / 2.0, p.y() - stamp_.height() / 2.0);
    painter.drawImage(QPoint(int(std::floor(topLeft.x() + 0.5)), int(std::floor(topLeft.y() + 0.5))),
                      stamp_.qimage());
}

void BrushMask::beginStroke(QPointF p)
{
    // Each stroke starts on a fresh canvas-sized live surface; until then strokeTo and
    // commitStroke do nothing.
    live_ = Surface(mask_.width(), mask_.height());
    dab(p);
    last_ = p;
    hasLast_ = true;
}

void BrushMask::strokeTo(QPointF p)
{
    if (live_.isNull())
        return;
    if (!hasLast_) {
        dab(p);
        last_ = p;
        hasLast_ = true;
        return;
    }
    const QPointF d = p - last_;
    const double distance = std::hypot(d.x(), d.y());
    const double spacing = DabSpacing(size_);
    // A short move does not advance last_, so successive small moves add up until one spacing is
    // covered.
    if (distance < spacing)
        return;
    // For distance 25 and spacing 6, n is 4. Dabs fall at 1/4 … 4/4 of the segment, 6.25 apart,
    // and the last one lands exactly on p.
    const int n = std::max(1, int(distance / spacing));
    for (int i = 1; i <= n; ++i)
        dab(last_ + d * (double(i) / n));
    last_ = p;
}

void BrushMask::commitStroke()
{
    if (live_.isNull())
        return;
    // The live stroke is drawn onto the accumulated mask; frozen_ then holds the snapshot that
    // frozenMask returns.
    mask_.drawImage(live_.snapshot());
    frozen_ = mask_.snapshot();
    live_ = Surface();
    hasLast_ = false;
}

void BrushMask::reset()
{
    // The canvas size and the stamp are kept; only the painted content is dropped.
    mask_.clear();
    live_ = Surface();
    frozen_ = Image();
    hasLast_ = false;
}

// ---------------------------------------------------------------------------

QRect BrushWorkRect(const QRect& maskBounds, double zoom, QPointF pan, QSize pictureSize)
{
    if (maskBounds.isEmpty() || zoom <= 0 || pictureSize.isEmpty())
        return {};
    const double W = pictureSize.width(), H = pictureSize.height();
    // x_image = (x_view − pan) / zoom: for bounds left 100 and width 50, pan 20 and zoom 2, this
    // gives left 40 and right 65.
    double left = (maskBounds.left() - pan.x()) / zoom;
    double top = (maskBounds.top() - pan.y()) / zoom;
    double right = (maskBounds.left() + maskBounds.width() - pan.x()) / zoom;
    double bottom = (maskBounds.top() + maskBounds.height() - pan.y()) / zoom;
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, W);
    bottom = std::min(bottom, H);
    if (right <= left || bottom <= top)
        return {};
    // A margin of 1 % of the picture and 4 pixels: effects that look at
    // neighbours see enough of them at the rim of the stroke.
    const double dx = 0.01 * W + 4, dy = 0.01 * H + 4;
    // For a picture 1000 wide, dx is 14. Left 40 becomes l = 26, and right 65 becomes ceil(79) −
    // 26 = 53 wide, capped at the picture's right edge.
    const int l = std::max(0, int(std::floor(left - dx)));
    const int t = std::max(0, int(std::floor(top - dy)));
    const int w = int(std::min(W - l, std::ceil(right + dx) - l));
    const int h = int(std::min(H - t, std::ceil(bottom + dy) - t));
    if (w <= 0 || h <= 0)
        return {};
    return QRect(l, t, w, h);
}

Image BrushMaskPatch(const Image& viewMask, double zoom, QPointF pan, const QRect& workRect)
{
    if (viewMask.isNull() || workRect.isEmpty() || zoom <= 0)
        return {};
    Surface patch(workRect.width(), workRect.height());
    // Maps view to patch coordinates. For view x 100, pan 20, zoom 2 and work x 26, the patch x is
    // 40 − 26 = 14.
    const QTransform toPatch(1 / zoom, 0, 0, 1 / zoom, -pan.x() / zoom - workRect.x(), -pan.y() / zoom - workRect.y());
    DrawImageTransformed(patch, viewMask, toPatch, Sampling::Linear);
    return std::move(patch).intoImage();
}

Image BlendThroughMask(const Image& base, const Image& effectPatch, const Image& maskPatch, QPoint at,
                       double opacity)
{
    if (base.isNull())
        return {};
    Surface out(base.width(), base.height());
    qsizetype baseRowBytes = 0;
    const Argb* basePixels = base.peekPixels(&baseRowBytes);
    // out starts as a copy of base, so pixels outside the patch, or where the mask is zero, stay
    // base's.
    out.writePixels(basePixels, baseRowBytes, base.width(), base.height());
    if (effectPatch.isNull() || maskPatch.isNull())
        return std::move(out).intoImage();

    // maskPatch is read with the same row and column offsets as effectPatch, so it must be at
    // least as large.
    const QRect patchRect = QRect(at, effectPatch.size()).intersected(base.rect());
    const float o = float(std::clamp(opacity, 0.0, 1.0));
    for (int y = patchRect.top(); y <= patchRect.bottom(); ++y) {
        const int py = y - at.y();
        const Argb* e = effectPatch.constRow(py);
        const Argb* m = maskPatch.constRow(py);
        const Argb* b = base.constRow(y);
        Argb* d = out.row(y);
        for (int x = patchRect.left(); x <= patchRect.right(); ++x) {
            const int px = x - at.x();
            const unsigned ma = AlphaOf(m[px]);
            if (ma == 0)
                continue;
            const float f = o * float(ma) / 255.0f;
            const Argb ec = e[px], bc = b[x];
            // For opacity 0.5, mask alpha 255 and an opaque effect, f and keep are both 0.5. An
            // effect channel of 200 over a base of 100 then gives 100 + 50 = 150.
            const float keep = 1.0f - float(AlphaOf(ec)) / 255.0f * f;
            auto channel = [&](int shift) {
                const float v = float((ec >> shift) & 0xFF) * f + float((bc >> shift) & 0xFF) * keep;
                return Argb(std::min(255, int(v + 0.5f))) << shift;
            };
            d[x] = channel(24) | channel(16) | channel(8) | channel(0);
        }
    }
    return std::move(out).intoImage();
}

namespace {

// Raised before each worker starts and lowered on the main thread when its result is delivered.
std::atomic<int> gActiveBrushJobs{0};
// Held while a worker hands its result to the main thread and taken there
// before the result is read: it orders the hand-over for race detectors,
// which cannot see the synchronisation inside Qt's event queue.
std::mutex gHandOver;

} // namespace

BrushResult ApplyBrushStroke(const BrushStroke& stroke)
{
    BrushResult result;
    // A missing picture or mask leaves the default Discarded status.
    if (stroke.source.isNull() || stroke.base.isNull() || stroke.mask.isNull())
        return result;
    const QSize size = stroke.source.size();
    result.workRect = BrushWorkRect(MaskBounds(stroke.mask), stroke.zoom, stroke.pan, size);
    const QRect work = result.workRect;
    // The rectangle is derived from the source's size, so it must also fit inside base; otherwise
    // the result is Discarded with workRect still set.
    if (work.isEmpty() || !stroke.base.rect().contains(work))
        return result;

    try {
        // The effect sees the source under the stroke, on a surface that
        // starts with that same part of the source.
        const Image sourcePatch = stroke.source.subset(work);
        Surface effect(work.width(), work.height());
        effect.drawImage(sourcePatch);
        {
            // Painting effects paint over this part of the result.
            EffectInput input = EffectInput::FullRun(sourcePatch, stroke.parameters);
            input.eraseBackground = stroke.eraseBackground;
            input.paintOver = stroke.base.subset(work);
            input.origin = work.topLeft();
            input.wholeSize = stroke.source.size();
            input.wholeIsOpaque = stroke.source.isOpaque();
            ProcessEffectOnSurface(stroke.effectNumber, input, effect);
        }
        const Image mask = BrushMaskPatch(stroke.mask, stroke.zoom, stroke.pan, work);
        result.image = BlendThroughMask(stroke.base, effect.snapshot(), mask, work.topLeft(), stroke.opacity);
        // base is known to be non-null here, so a null blend means the output surface could not be
        // made.
        result.status = result.image.isNull() ? BrushResult::Status::Failed : BrushResult::Status::Applied;
        if (result.image.isNull())
            result.error = QStringLiteral("not enough memory for the new picture");
    } catch (const EffectCancelled&) {
        result.status = BrushResult::Status::Cancelled;
        result.image = Image();
    } catch (const std::exception& e) {
        result.status = BrushResult::Status::Failed;
        result.error = QString::fromLocal8Bit(e.what());
        result.image = Image();
    } catch (...) {
        result.status = BrushResult::Status::Failed;
        result.error = QStringLiteral("the effect failed");
        result.image = Image();
    }
    return result;
}

void ApplyBrushStrokeAsync(BrushStroke stroke, QObject* receiver, std::function<void(const BrushResult&)> done)
{
    ++gActiveBrushJobs;
    QPointer<QObject> guard(receiver);
    std::thread([stroke = std::move(stroke), guard = std::move(guard), done = std::move(done)]() mutable {
        BrushResult result = ApplyBrushStroke(stroke);
        // Drops the worker's references to the stroke's pictures before the hand-over, so the
        // queued call holds only the result.
        stroke = BrushStroke();
        // The receiver is checked on the main thread, where it is deleted.
        std::lock_guard handOver(gHandOver);
        // Queued to the application object, so the call runs on the main thread's event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = std::move(guard), done = std::move(done), result = std::move(result)] {
                {
                    std::lock_guard handOver(gHandOver);
                }
                // The count drops even when the receiver is gone, so ActiveBrushJobs still returns
                // to zero.
                --gActiveBrushJobs;
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    }).detach();
}

int ActiveBrushJobs() { return gActiveBrushJobs.load(); }

} // namespace velumbra

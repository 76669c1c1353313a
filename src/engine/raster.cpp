// The shared image routines (region copy into a bitmap, quarter turns) and
// drop shadows.

#include "engine/raster.h"

#include <cstring>

#include "engine/raster_blend.h"

namespace velumbra {

// Copies a bitmap-sized window of img, starting at (left, top), into the top-left of the bitmap.
// The window is clipped at the image's right and bottom. For example, with an image 100 wide, a
// bitmap 40 wide and left 80, w becomes 20, so only the first 20 pixels of each bitmap row are
// written.
void CopyImageRegionToBitmap(const Image& img, QImage& bitmap, int left, int top)
{
    // Null or empty inputs return before anything is touched, so the bitmap keeps its old pixels.
    if (img.isNull() || bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        return;
    int w = bitmap.width(), h = bitmap.height();
    // The sum is widened to 64 bits so that a large left cannot overflow int before the
    // comparison.
    if (qint64(left) + w > img.width())
        w = img.width() - left;
    if (qint64(top) + h > img.height())
        h = img.height() - top;
    if (w <= 0 || h <= 0)
        return;
    // The buffer is tightly packed with a row stride of w·4 bytes. If the read fails, the function
    // returns and the bitmap is unchanged.
    PixelBuffer buf(size_t(w) * size_t(h));
    if (!img.readPixels(buf.data(), qsizetype(w) * 4, left, top, w, h, AlphaType::Premultiplied))
        return;
    // The bitmap holds 32-bit BGRA rows; any other format is brought to that first.
    if (bitmap.depth() != 32)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Row r of the packed buffer fills only the first w pixels of scanline r.
    for (int r = 0; r < h; ++r)
        std::memcpy(bitmap.scanLine(r), buf.data() + size_t(r) * size_t(w), size_t(w) * 4);
}

// Maps (x, y) to column H−1−y and row x when turning clockwise, or to column y and row W−1−x
// otherwise. For W = 3, H = 2, pixel (0, 0) lands at (1, 0) clockwise and at (0, 2)
// counter-clockwise.
Image RotateImage90(const Image& img, bool clockwise)
{
    if (img.isNull())
        return {};
    const int W = img.width(), H = img.height();
    const PixelBuffer src = img.readAll(AlphaType::Premultiplied);
    // A read of the wrong size gives a null image.
    if (src.size() != size_t(W) * size_t(H))
        return {};
    // The result is H wide and W high; pixels move unchanged.
    PixelBuffer out(src.size());
    for (int y = 0; y < H; ++y) {
        const Argb* s = src.data() + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            const int col = clockwise ? H - 1 - y : y;
            const int row = clockwise ? x : W - 1 - x;
            out[size_t(row) * size_t(H) + size_t(col)] = s[x];
        }
    }
    Surface surface(H, W);
    if (surface.isNull() || !surface.writePixels(out.data(), qsizetype(H) * 4, H, W))
        return {};
    return std::move(surface).intoImage();
}

Image DropShadow(const Image& src, double dx, double dy, double sigmaX, double sigmaY, QColor color,
                 bool shadowOnly)
{
    if (src.isNull())
        return {};
    const int w = src.width(), h = src.height();
    // The source's coverage tinted with the shadow colour, then blurred.
    const Argb tint = Premultiply(color.isValid() ? Argb(color.rgba()) : 0xFF000000u);
    Surface shape(w, h);
    if (shape.isNull())
        return {};
    for (int y = 0; y < h; ++y) {
        const Argb* s = src.constRow(y);
        Argb* d = shape.row(y);
        for (int x = 0; x < w; ++x)
            d[x] = detail::ByteMul(tint, s[x] >> 24);
    }
    // With decal edges the blur fades into transparency past the borders instead of repeating edge
    // pixels.
    GaussianBlurInPlace(shape, sigmaX, sigmaY, TileMode::Decal);
    Surface out(w, h);
    if (out.isNull())
        return {};
    const Image blurred = std::move(shape).intoImage();
    // Whole-pixel offsets take the exact integer blend. Fractional ones, such as dx = 2.5, are
    // resampled bilinearly.
    if (dx == std::floor(dx) && dy == std::floor(dy))
        BlendImage(out, blurred, int(dx), int(dy), BlendMode::SourceOver);
    else
        DrawImageTransformed(out, blurred, QTransform::fromTranslate(dx, dy), Sampling::Linear);
    // The output has the source's size, so any shadow shifted past its edges is clipped.
    if (!shadowOnly)
        BlendImage(out, src, 0, 0, BlendMode::SourceOver);
    return std::move(out).intoImage();
}

} // namespace velumbra

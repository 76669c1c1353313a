#pragma once
// Image handles and drawing surfaces: the program's pixel containers.
//
// An Image is immutable and shared by reference; it may be passed between
// threads and read by several at once. A Surface is a mutable W × H BGRA 8888
// premultiplied raster (QImage::Format_ARGB32_Premultiplied), used by one thread
// at a time; paint on it with QPainter through qimage(), or through its rows.

#include <QImage>
#include <QRect>
#include <atomic>
#include <memory>

#include "engine/pixel.h"

namespace velumbra {

enum class AlphaType { Premultiplied, Unpremultiplied };
enum class ChannelOrder { BGRA, RGBA };

class Image {
public:
    Image() = default;

    //! Takes a picture in any format and converts it to the standard pixel
    //! format. The handle owns its pixels: later changes to `img` do not reach it.
    static Image FromQImage(const QImage& img);
    //! A new image holding its own copy of a pixel buffer.
    static Image CopyFromBuffer(const void* pixels, int width, int height, qsizetype rowBytes,
                                AlphaType alpha = AlphaType::Premultiplied,
                                ChannelOrder order = ChannelOrder::BGRA);

    bool isNull() const { return !d_; }
    explicit operator bool() const { return bool(d_); }
    int width() const;
    int height() const;
    QSize size() const { return {width(), height()}; }
    QRect rect() const { return {0, 0, width(), height()}; }
    //! Unique per created image object; shared by handles to the same object.
    quint64 uniqueId() const;
    //! True when every pixel has alpha 255.
    bool isOpaque() const;

    //! Read-only view in Format_ARGB32_Premultiplied, for QPainter::drawImage.
    const QImage& qimage() const;
    //! Direct access: address of pixel (0, 0) (nullptr for a null image).
    const Argb* peekPixels(qsizetype* rowBytes = nullptr) const;
    const Argb* constRow(int y) const;

    //! Reads the w × h rectangle at (left, top) into dst (row pitch dstRowBytes)
    //! in the requested order and alpha type. False when the rectangle does not
    //! lie inside the image or the image is null.
    bool readPixels(void* dst, qsizetype dstRowBytes, int left, int top, int w, int h,
                    AlphaType alpha = AlphaType::Premultiplied,
                    ChannelOrder order = ChannelOrder::BGRA) const;
    //! The whole image as a pixel buffer (row bytes W × 4).
    PixelBuffer readAll(AlphaType alpha = AlphaType::Premultiplied) const;

    //! A new image of the rectangle r (clipped to the image); null when empty.
    Image subset(const QRect& r) const;
    //! A new image with its own copy of the pixels.
    Image makeRasterCopy() const;

    bool sameObject(const Image& o) const { return d_ == o.d_; }

private:
    struct Data;
    explicit Image(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    std::shared_ptr<const Data> d_;
    friend class Surface;
    friend class SnapshotPool;
};

class Surface {
public:
    Surface() = default;
    //! The standard surface: width × height, BGRA 8888 premultiplied, all zero.
    Surface(int width, int height);
    //! A surface that draws directly into a caller-owned buffer (no copy);
    //! the buffer must outlive the surface.
    static Surface Wrap(Argb* buffer, int width, int height, qsizetype rowBytes);

    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool isNull() const { return img_.isNull(); }
    explicit operator bool() const { return !img_.isNull(); }
    int width() const { return img_.width(); }
    int height() const { return img_.height(); }
    QSize size() const { return img_.size(); }
    qsizetype rowBytes() const { return img_.bytesPerLine(); }

    //! The canvas: paint with QPainter on it. Never copy it into a long-lived
    //! QImage (that would share the buffer); take a snapshot instead.
    QImage& qimage() { return img_; }
    const QImage& qimage() const { return img_; }
    Argb* pixels() { return reinterpret_cast<Argb*>(img_.bits()); }
    const Argb* pixels() const { return reinterpret_cast<const Argb*>(img_.constBits()); }
    Argb* row(int y) { return reinterpret_cast<Argb*>(img_.scanLine(y)); }
    const Argb* row(int y) const { return reinterpret_cast<const Argb*>(img_.constScanLine(y)); }

    //! An immutable image of the current content; later drawing does not change it.
    Image snapshot() const;
    //! Turns the surface into an image without copying its pixels (a wrapped
    //! buffer is copied); the surface is left null.
    Image intoImage() &&;
    void clear(Argb color = 0);
    //! Copies a w × h buffer into the surface at (0, 0), converting to premultiplied BGRA.
    bool writePixels(const void* src, qsizetype srcRowBytes, int w, int h,
                     AlphaType alpha = AlphaType::Premultiplied,
                     ChannelOrder order = ChannelOrder::BGRA);
    //! Draws an image at (0, 0), replacing nothing outside it (source-over).
    void drawImage(const Image& img, int x = 0, int y = 0);

private:
    QImage img_;
    bool wrapped_ = false;
};

//! Snapshots of surfaces that reuse the buffers of earlier snapshots once
//! every handle to them is gone. A run that shows many intermediate pictures
//! copies into buffers that are already mapped instead of allocating (and
//! faulting in) a fresh full-size buffer each time. Each snapshot is a new
//! image (its own uniqueId). Thread-safe; handles may outlive the pool.
class SnapshotPool {
public:
    explicit SnapshotPool(int buffersKept = 2);
    ~SnapshotPool();
    SnapshotPool(const SnapshotPool&) = delete;
    SnapshotPool& operator=(const SnapshotPool&) = delete;

    Image snapshot(const Surface& surface);
    //! Frees the buffers no handle holds.
    void trim();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace velumbra

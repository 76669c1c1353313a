/*
 * Implements the program's pixel containers and the conversions that bring outside pixels into the
 * one stored format, premultiplied BGRA 8888. FromQImage and CopyFromBuffer convert pixels into a
 * fresh shared Data. A Surface is painted in place, then becomes an Image through snapshot (a
 * copy) or intoImage (a move). SnapshotPool hands out Data blocks whose deleter returns them to a
 * free list, so later snapshots of the same size reuse them. Every Data takes its id from one
 * process-wide counter, and each caches whether it is opaque.
 */
#include "engine/image.h"

#include "engine/parallel.h"

#include <QColorSpace>
#include <QPainter>
#include <cstring>
#include <mutex>
#include <vector>

namespace velumbra {

namespace {
// Starts at 1 so that the 0 which uniqueId returns for a null handle never names a real image.
// Relaxed ordering is enough because only uniqueness is needed.
std::atomic<quint64> gNextImageId{1};

// Keeps alpha and green and exchanges bytes 0 and 2, for example 0xAA112233 becomes 0xAA332211.
// Applying it twice gives back the input, so the same swap serves both reading and writing RGBA.
Argb SwapRB(Argb c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }
} // namespace

Argb Unpremultiply(Argb c)
{
    const unsigned a = AlphaOf(c);
    if (a == 255)
        return c;
    if (a == 0)
        return 0;
    // Rounds to nearest, for example a = 128 and v = 64 gives (16320 + 64) / 128 = 128. The min
    // caps channels that exceed their alpha in malformed premultiplied input.
    auto un = [a](unsigned v) { return std::min(255u, (v * 255u + a / 2) / a); };
    return MakeColor(a, un(RedOf(c)), un(GreenOf(c)), un(BlueOf(c)));
}

Argb Premultiply(Argb c)
{
    const unsigned a = AlphaOf(c);
    if (a == 255)
        return c;
    // For example red 200 at alpha 128 gives 25600, and Div255Round(25600) = 100, the nearest
    // value to 100.39.
    return MakeColor(a, Div255Round(RedOf(c) * a), Div255Round(GreenOf(c) * a), Div255Round(BlueOf(c) * a));
}

struct Image::Data {
    QImage img;
    quint64 id = gNextImageId.fetch_add(1, std::memory_order_relaxed);
    // Holds -1 while not yet computed, 0 when not opaque and 1 when opaque. It is mutable and
    // atomic so that const isOpaque can fill it while several threads read the image; concurrent
    // fillers store the same value.
    mutable std::atomic<int> opaque{-1};
};

Image Image::FromQImage(const QImage& src)
{
    if (src.isNull())
        return {};
    auto d = std::make_shared<Data>();
    // The common formats are converted here, on the engine's own parallel loop:
    // Qt would convert large pictures on a thread pool of its own, beside ours.
    switch (src.format()) {
    case QImage::Format_ARGB32_Premultiplied:
        // This copy makes the handle own its bytes, so the caller may keep painting on src.
        d->img = src.copy();  // own the bytes: the caller may keep painting on src
        break;
    // The alpha byte is already 0xFF, so the bytes are valid premultiplied pixels and only the
    // format tag changes.
    case QImage::Format_RGB32:  // 0xFFRRGGBB: already opaque premultiplied pixels
        d->img = src.copy();
        if (!d->img.isNull())
            d->img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        break;
    case QImage::Format_ARGB32:
        d->img = src.copy();
        if (!d->img.isNull()) {
            QImage& img = d->img;
            const int w = img.width();
            // Each task rewrites only its own rows of the private copy. The grain of 16 keeps
            // tasks from being smaller than 16 rows.
            ParallelForRange(0, img.height(), [&img, w](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    auto* row = reinterpret_cast<Argb*>(img.scanLine(y));
                    for (int x = 0; x < w; ++x)
                        row[x] = Premultiply(row[x]);
                }
            }, 16);
            img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        }
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8: {
        // The table covers all 256 byte values, so in[x] indexes it without a check. A palette
        // shorter than 256 leaves its missing entries as opaque black. Grey entries are opaque, so
        // they need no premultiplying.
        QList<QRgb> table(256);
        if (src.format() == QImage::Format_Grayscale8) {
            for (int i = 0; i < 256; ++i)
                table[i] = qRgb(i, i, i);
        } else {
            const QList<QRgb> colors = src.colorTable();
            for (int i = 0; i < 256; ++i)
                table[i] = Premultiply(i < colors.size() ? colors[i] : 0xFF000000u);
        }
        d->img = QImage(src.size(), QImage::Format_ARGB32_Premultiplied);
        if (!d->img.isNull()) {
            QImage& img = d->img;
            const int w = img.width();
            ParallelForRange(0, img.height(), [&img, &src, &table, w](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const uchar* in = src.constScanLine(y);
                    auto* row = reinterpret_cast<Argb*>(img.scanLine(y));
                    for (int x = 0; x < w; ++x)
                        row[x] = table[in[x]];
                }
            }, 16);
        }
        break;
    }
    default:
        // Any other format goes through Qt's own conversion.
        d->img = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        break;
    }
    if (d->img.isNull())
        return {};
    // Drops any colour-space tag the source carried, so the stored pixels carry no colour space.
    d->img.setColorSpace(QColorSpace());
    return Image(std::move(d));
}

Image Image::CopyFromBuffer(const void* pixels, int width, int height, qsizetype rowBytes, AlphaType alpha,
                            ChannelOrder order)
{
    // Each source row must hold at least width × 4 bytes.
    if (!pixels || width <= 0 || height <= 0 || rowBytes < qsizetype(width) * 4)
        return {};
    Surface s(width, height);
    if (s.isNull() || !s.writePixels(pixels, rowBytes, width, height, alpha, order))
        return {};
    auto d = std::make_shared<Data>();
    // Takes over the surface's buffer instead of copying the pixels a second time.
    d->img = std::move(s.qimage());
    return Image(std::move(d));
}

int Image::width() const { return d_ ? d_->img.width() : 0; }
int Image::height() const { return d_ ? d_->img.height() : 0; }
quint64 Image::uniqueId() const { return d_ ? d_->id : 0; }

bool Image::isOpaque() const
{
    if (!d_)
        return false;
    int cached = d_->opaque.load(std::memory_order_relaxed);
    if (cached < 0) {
        bool opaque = true;
        const int w = width(), h = height();
        // The scan stops at the first row that contains a pixel which is not opaque.
        for (int y = 0; y < h && opaque; ++y) {
            const Argb* row = constRow(y);
            // ANDs every pixel of the row into acc. The alpha byte stays 0xFF only if every alpha
            // in the row is 0xFF; a single pixel with alpha 0xFE leaves 0xFE.
            Argb acc = 0xFF000000u;
            for (int x = 0; x < w; ++x)
                acc &= row[x];
            opaque = (acc & 0xFF000000u) == 0xFF000000u;
        }
        cached = opaque ? 1 : 0;
        d_->opaque.store(cached, std::memory_order_relaxed);
    }
    return cached == 1;
}

const QImage& Image::qimage() const
{
    // A static empty image lets a null handle still return a valid reference.
    static const QImage empty;
    return d_ ? d_->img : empty;
}

const Argb* Image::peekPixels(qsizetype* rowBytes) const
{
    if (!d_)
        return nullptr;
    if (rowBytes)
        *rowBytes = d_->img.bytesPerLine();
    return reinterpret_cast<const Argb*>(d_->img.constBits());
}

const Argb* Image::constRow(int y) const
{
    // There is no null check here: the caller must hold a non-null image and pass y in [0,
    // height).
    return reinterpret_cast<const Argb*>(d_->img.constScanLine(y));
}

bool Image::readPixels(void* dst, qsizetype dstRowBytes, int left, int top, int w, int h, AlphaType alpha,
                       ChannelOrder order) const
{
    if (!d_ || !dst || w <= 0 || h <= 0 || left < 0 || top < 0 || left + w > width() || top + h > height()
        || dstRowBytes < qsizetype(w) * 4)
        return false;
    auto* out = static_cast<unsigned char*>(dst);
    for (int y = 0; y < h; ++y) {
        const Argb* s = constRow(top + y) + left;
        auto* o = reinterpret_cast<Argb*>(out + qsizetype(y) * dstRowBytes);
        // The stored layout already matches what was asked for, so each row is copied as it is.
        // The copy goes row by row because the two row pitches may differ.
        if (alpha == AlphaType::Premultiplied && order == ChannelOrder::BGRA) {
            std::memcpy(o, s, size_t(w) * 4);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // Unpremultiplying before the swap gives the same result as the reverse order, because
            // both work on each channel separately.
            Argb c = alpha == AlphaType::Unpremultiplied ? Unpremultiply(s[x]) : s[x];
            o[x] = order == ChannelOrder::RGBA ? SwapRB(c) : c;
        }
    }
    return true;
}

PixelBuffer Image::readAll(AlphaType alpha) const
{
    PixelBuffer buf;
    if (!d_)
        return buf;
    buf.resize(size_t(width()) * size_t(height()));
    // A pitch of width × 4 matches the unpadded PixelBuffer. The result of readPixels is not
    // checked because the rectangle is the whole image.
    readPixels(buf.data(), qsizetype(width()) * 4, 0, 0, width(), height(), alpha);
    return buf;
}

Image Image::subset(const QRect& r) const
{
    if (!d_)
        return {};
    // For example r = (-10, -10, 20, 20) on a 100 × 100 image is clipped to (0, 0, 10, 10).
    const QRect c = r.intersected(rect());
    if (c.isEmpty())
        return {};
    auto d = std::make_shared<Data>();
    d->img = d_->img.copy(c);
    if (d->img.isNull())
        return {};
    return Image(std::move(d));
}

Image Image::makeRasterCopy() const
{
    if (!d_)
        return {};
    auto d = std::make_shared<Data>();
    d->img = d_->img.copy();
    return Image(std::move(d));
}

// ---------------------------------------------------------------------------

Surface::Surface(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // New pixels are filled with 0, which is transparent black.
    img_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!img_.isNull())
        img_.fill(0);
}

Surface Surface::Wrap(Argb* buffer, int width, int height, qsizetype rowBytes)
{
    Surface s;
    if (!buffer || width <= 0 || height <= 0 || rowBytes < qsizetype(width) * 4)
        return s;
    // This QImage only borrows the caller's buffer; it neither copies nor frees it.
    s.img_ = QImage(reinterpret_cast<uchar*>(buffer), width, height, rowBytes, QImage::Format_ARGB32_Premultiplied);
    s.wrapped_ = true;
    return s;
}

Image Surface::snapshot() const
{
    if (img_.isNull())
        return {};
    auto d = std::make_shared<Image::Data>();
    d->img = img_.copy();
    if (d->img.isNull())
        return {};
    return Image(std::move(d));
}

Image Surface::intoImage() &&
{
    if (img_.isNull())
        return {};
    if (wrapped_) {
        // The wrapped buffer belongs to the caller, so the image must get its own copy.
        Image copy = snapshot();
        img_ = QImage();
        return copy;
    }
    auto d = std::make_shared<Image::Data>();
    d->img = std::move(img_);
    // Resets the moved-from member so the surface is reliably null afterwards.
    img_ = QImage();
    return Image(std::move(d));
}

void Surface::clear(Argb color)
{
    if (img_.isNull())
        return;
    const int w = width();
    for (int y = 0; y < height(); ++y)
        std::fill_n(row(y), w, color);
}

bool Surface::writePixels(const void* src, qsizetype srcRowBytes, int w, int h, AlphaType alpha, ChannelOrder order)
{
    // Writes at (0, 0); the rows and columns beyond w × h are left as they were.
    if (img_.isNull() || !src || w <= 0 || h <= 0 || w > width() || h > height() || srcRowBytes < qsizetype(w) * 4)
        return false;
    const auto* in = static_cast<const unsigned char*>(src);
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const Argb*>(in + qsizetype(y) * srcRowBytes);
        Argb* o = row(y);
        if (alpha == AlphaType::Premultiplied && order == ChannelOrder::BGRA) {
            std::memcpy(o, s, size_t(w) * 4);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // The swap comes first so that Premultiply receives channels in ARGB order.
            Argb c = order == ChannelOrder::RGBA ? SwapRB(s[x]) : s[x];
            o[x] = alpha == AlphaType::Unpremultiplied ? Premultiply(c) : c;
        }
    }
    return true;
}

void Surface::drawImage(const Image& img, int x, int y)
{
    if (img_.isNull() || img.isNull())
        return;
    // QPainter composes with source-over by default, so transparent parts of img leave the surface
    // visible.
    QPainter p(&img_);
    p.drawImage(x, y, img.qimage());
}

// ---------------------------------------------------------------------------

struct SnapshotPool::Shared {
    std::mutex lock;
    // Each pointer here owns its buffer and is deleted either on trim or when Shared is destroyed.
    std::vector<Image::Data*> free;  // guarded by lock; owned
    size_t kept = 2;
    ~Shared()
    {
        for (Image::Data* d : free)
            delete d;
    }
};

SnapshotPool::SnapshotPool(int buffersKept) : shared_(std::make_shared<Shared>())
{
    // A negative count becomes 0, and then every returned buffer is deleted.
    shared_->kept = size_t(std::max(0, buffersKept));
}

SnapshotPool::~SnapshotPool() = default;

void SnapshotPool::trim()
{
    // Swapping the list out under the lock keeps the deletes outside the critical section.
    std::vector<Image::Data*> freed;
    {
        const std::lock_guard lock(shared_->lock);
        freed.swap(shared_->free);
    }
    for (Image::Data* d : freed)
        delete d;
}

Image SnapshotPool::snapshot(const Surface& surface)
{
    const QImage& src = surface.qimage();
    if (src.isNull())
        return {};
    Image::Data* d = nullptr;
    std::vector<Image::Data*> unfit;
    {
        const std::lock_guard lock(shared_->lock);
        // Takes buffers from the back until one matches both size and format. Buffers that do not
        // match are removed on the way and deleted after the lock is released.
        while (!shared_->free.empty() && !d) {
            Image::Data* c = shared_->free.back();
            shared_->free.pop_back();
            if (c->img.size() == src.size() && c->img.format() == src.format())
                d = c;
            else
                unfit.push_back(c);
        }
    }
    for (Image::Data* c : unfit)
        delete c;
    if (d) {
        // A new picture in a reused buffer: a new identity for every cache.
        d->id = gNextImageId.fetch_add(1, std::memory_order_relaxed);
        // The reused buffer is about to receive new pixels, so the cached opacity no longer
        // applies.
        d->opaque.store(-1, std::memory_order_relaxed);
    } else {
        d = new Image::Data;
        d->img = QImage(src.size(), src.format());
        if (d->img.isNull()) {
            delete d;
            return {};
        }
    }
    // Both images have the same size and format, so the pitches normally agree; the min keeps each
    // memcpy within the shorter row.
    const qsizetype rowBytes = std::min(src.bytesPerLine(), d->img.bytesPerLine());
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(d->img.scanLine(y), src.constScanLine(y), size_t(rowBytes));

    // The last handle to go gives the buffer back, while the pool lives.
    std::weak_ptr<Shared> home = shared_;
    // Acts as the shared_ptr's deleter. The weak_ptr lets handles outlive the pool without keeping
    // it alive. The buffer is kept while the pool exists and holds fewer than kept buffers;
    // otherwise it is deleted. The const_cast is needed because the deleter receives a pointer to
    // const Data.
    auto giveBack = [home](const Image::Data* data) {
        auto* mutableData = const_cast<Image::Data*>(data);
        if (auto pool = home.lock()) {
            const std::lock_guard lock(pool->lock);
            if (pool->free.size() < pool->kept) {
                pool->free.push_back(mutableData);
                return;
            }
        }
        delete mutableData;
    };
    return Image(std::shared_ptr<const Image::Data>(d, giveBack));
}

} // namespace velumbra

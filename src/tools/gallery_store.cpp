/*
 * Keeps a gallery of pictures. Each added picture gets a small preview at once, and a background
 * thread encodes the full picture into a temporary cache folder, keeping the bytes in memory when
 * the write fails. Items share one Stored record per picture id, and mutex_ guards the items, the
 * queue and each Stored field the worker touches. picture() returns the in-memory picture until it
 * is stored, and afterwards decodes the file or the kept bytes.
 */
#include "tools/gallery_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "document/image_files.h"
#include "engine/raster.h"
#include "history/image_history.h"

namespace velumbra {

// ---------------------------------------------------------------------------
// Comparing pictures by samples

namespace {

inline quint32 XorShift(quint32 s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

} // namespace

bool ImagesDiffer(const Image& a, const Image& b, int sampleCount)
{
    if (a.isNull() && b.isNull())
        return false;
    if (a.isNull() || b.isNull())
        return true;
    if (a.sameObject(b) || a.uniqueId() == b.uniqueId())
        return false;
    const int w = a.width(), h = a.height();
    if (w != b.width() || h != b.height())
        return true;
    if (w <= 0 || h <= 0)
        return false;
    // The seed depends only on the two ids and the size, so comparing the same pair again samples
    // the same pixels.
    quint32 seed = quint32(a.uniqueId()) ^ quint32(b.uniqueId()) ^ (quint32(w) * 73856093u) ^
                   (quint32(h) * 19349663u);
    // Uses at least one sample and at most w × h. Positions are drawn with replacement, so a
    // differing pixel can be missed, and "no difference" is only probable.
    const qint64 n = std::min<qint64>(std::max(1, sampleCount), qint64(w) * h);
    for (qint64 i = 0; i < n; ++i) {
        seed = XorShift(seed);
        const int x = int(seed % quint32(w));
        seed = XorShift(seed);
        const int y = int(seed % quint32(h));
        if (a.constRow(y)[x] != b.constRow(y)[x])
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The store

struct GalleryStore::Stored {
    QSize size;
    Image pending;      //!< the picture until it is stored (guarded by the store's mutex)
    QString file;       //!< the encoded picture in the cache folder
    QByteArray bytes;   //!< the encoded picture when it could not be written
    qint64 fileBytes = 0;
    quint64 pictureId = 0;
};

namespace {

//! Each k × k block of the picture averaged into one pixel (premultiplied
//! channels, rounded): an exact box filter that reads every pixel once.
Image BoxShrink(const Image& picture, int k)
{
    // Columns and rows that do not fill a whole k × k block are dropped; a 1003 × 998 picture with
    // k = 4 gives 250 × 249.
    const int w = picture.width() / k, h = picture.height() / k;
    Surface out(w, h);
    if (out.isNull())
        return {};
    std::vector<quint32> sums(size_t(w) * 4);
    // Adding half makes each division round to nearest: a block sum of 10 over n = 4 gives (10 +
    // 2) / 4 = 3.
    const quint32 n = quint32(k * k), half = n / 2;
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int yy = y * k; yy < (y + 1) * k; ++yy) {
            const Argb* row = picture.constRow(yy);
            for (int x = 0; x < w; ++x) {
                quint32* s = &sums[size_t(x) * 4];
                for (const Argb* p = row + x * k, *end = p + k; p < end; ++p) {
                    s[0] += *p & 255;
                    s[1] += (*p >> 8) & 255;
                    s[2] += (*p >> 16) & 255;
                    s[3] += *p >> 24;
                }
            }
        }
        Argb* d = out.row(y);
        for (int x = 0; x < w; ++x) {
            const quint32* s = &sums[size_t(x) * 4];
            d[x] = ((s[3] + half) / n) << 24 | ((s[2] + half) / n) << 16 | ((s[1] + half) / n) << 8 | (s[0] + half) / n;
        }
    }
    return std::move(out).intoImage();
}

//! The picture scaled to fit side × side (never enlarged): a box filter
//! takes a large picture down to two to four times the preview's size, then
//! Mitchell resampling the rest of the way.
Image MakePreview(const Image& picture, int side)
{
    const int w = picture.width(), h = picture.height();
    if (w <= side && h <= side)
        return picture;
    // Example: a 4000 × 3000 picture with side 200 gives k = 0.05 and a 200 × 150 preview. box is
    // 10, so BoxShrink first makes a 400 × 300 picture, twice the preview's size, before Mitchell
    // resampling.
    const double k = std::min(double(side) / w, double(side) / h);
    const int pw = std::max(1, int(std::lround(w * k))), ph = std::max(1, int(std::lround(h * k)));
    const int box = int(1.0 / (2.0 * k));
    const Image start = box >= 2 ? BoxShrink(picture, box) : picture;
    if (start.isNull())
        return {};
    Surface out(pw, ph);
    if (out.isNull())
        return {};
    // The part of the picture the box filter covered (it drops a few edge pixels).
    const QRectF covered(0, 0, double(start.width()), double(start.height()));
    DrawImageRect(out, start, covered, QRectF(0, 0, pw, ph), Sampling::Mitchell);
    return std::move(out).intoImage();
}

} // namespace

GalleryStore::GalleryStore(const QString& cacheParent)
{
    const QString parent = cacheParent.isEmpty() ? QDir::tempPath() : cacheParent;
    // When the temporary folder cannot be made, folder_ is dropped and every stored picture falls
    // back to encoded bytes in memory.
    folder_ = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral("velumbra-gallery-XXXXXX")));
    if (!folder_->isValid())
        folder_.reset();
    // The worker starts only after folder_ is settled, because workerLoop reads folder_.
    worker_ = std::thread([this] { workerLoop(); });
}

GalleryStore::~GalleryStore()
{
    {
        std::lock_guard lock(mutex_);
        // Pending work is dropped rather than finished: queued records keep their in-memory
        // picture, and the worker leaves after at most the one record it is already encoding.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
    // folder_ removes the cache folder and everything in it.
}

bool GalleryStore::add(const Image& picture)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return false;
    const Image preview = MakePreview(picture, kPreviewSide);
    std::lock_guard lock(mutex_);
    // The same picture object added again shares its stored copy.
    std::shared_ptr<Stored> stored;
    // Matching by uniqueId means adding the same picture twice queues one encoding and keeps one
    // stored copy, while each add still gets its own item and preview.
    for (const Item& item : items_)
        if (item.stored->pictureId == picture.uniqueId()) {
            stored = item.stored;
            break;
        }
    if (!stored) {
        stored = std::make_shared<Stored>();
        stored->size = picture.size();
        stored->pending = picture;
        stored->pictureId = picture.uniqueId();
        if (folder_)
            stored->file = QDir(folder_->path()).filePath(QStringLiteral("%1.pic").arg(nextFileNumber_++));
        queue_.push_back(stored);
        wake_.notify_one();
    }
    items_.push_back({preview.isNull() ? picture : preview, stored});
    return true;
}

QString GalleryStore::addFile(const QString& fileName)
{
    const LoadedPicture loaded = LoadPictureFile(fileName);
    if (loaded.image.isNull())
        return loaded.error.isEmpty() ? QStringLiteral("Failed to load image: ") + fileName : loaded.error;
    add(loaded.image);
    return {};
}

int GalleryStore::count() const
{
    std::lock_guard lock(mutex_);
    return int(items_.size());
}

Image GalleryStore::preview(int index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(items_.size()))
        return {};
    // Index 0 is the most recent item, because items are kept oldest first and read from the back.
    return items_[items_.size() - 1 - size_t(index)].preview;
}

QSize GalleryStore::pictureSize(int index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(items_.size()))
        return {};
    return items_[items_.size() - 1 - size_t(index)].stored->size;
}

Image GalleryStore::picture(int index) const
{
    QString file;
    QByteArray bytes;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= int(items_.size()))
            return {};
        const Stored& s = *items_[items_.size() - 1 - size_t(index)].stored;
        // Until the worker has stored it, the picture comes from memory. After that, the file or
        // the kept bytes are read and decoded outside the lock, so a slow disk read does not block
        // add or the worker.
        if (!s.pending.isNull())
            return s.pending;
        file = s.file;
        bytes = s.bytes;
    }
    if (bytes.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        bytes = f.readAll();
    }
    return DecodeHistoryImage(bytes);
}

qint64 GalleryStore::memoryBytes() const
{
    std::lock_guard lock(mutex_);
    qint64 total = 0;
    std::vector<const Stored*> seen;
    for (const Item& item : items_) {
        // A preview that is the picture itself is counted with the picture.
        if (!item.preview.sameObject(item.stored->pending))
            total += qint64(item.preview.width()) * item.preview.height() * 4;
        // Several items can share one Stored record, so the seen list counts each record once.
        if (std::find(seen.begin(), seen.end(), item.stored.get()) != seen.end())
            continue;
        seen.push_back(item.stored.get());
        const Stored& s = *item.stored;
        if (!s.pending.isNull())
            total += qint64(s.pending.width()) * s.pending.height() * 4;
        total += s.bytes.size();
    }
    return total;
}

qint64 GalleryStore::diskBytes() const
{
    std::lock_guard lock(mutex_);
    qint64 total = 0;
    std::vector<const Stored*> seen;
    for (const Item& item : items_) {
        if (std::find(seen.begin(), seen.end(), item.stored.get()) != seen.end())
            continue;
        seen.push_back(item.stored.get());
        total += item.stored->fileBytes;
    }
    return total;
}

QString GalleryStore::cacheFolder() const { return folder_ ? folder_->path() : QString(); }

void GalleryStore::waitUntilStored()
{
    std::unique_lock lock(mutex_);
    // busy_ covers the gap after the worker has popped a record but before that record is stored,
    // when the queue is already empty.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void GalleryStore::workerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            break;
        std::shared_ptr<Stored> next = queue_.front();
        queue_.pop_front();
        busy_ = true;
        // The lock is released while encoding and writing, so add and the readers are not blocked;
        // storeOne takes the mutex only to copy its inputs and to publish its result.
        lock.unlock();
        storeOne(*next, folder_ ? folder_->path() : QString(), mutex_);
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

void GalleryStore::storeOne(Stored& s, const QString& folder, std::mutex& mutex)
{
    Image picture;
    QString file;
    {
        std::lock_guard lock(mutex);
        picture = s.pending;
        file = s.file;
    }
    const QByteArray encoded = EncodeHistoryImage(picture, ImageHistory::Quality);
    if (encoded.isEmpty())
        return;  // the picture itself stays in memory
    bool written = false;
    if (!folder.isEmpty() && !file.isEmpty()) {
        QSaveFile out(file);
        // QSaveFile replaces the target only on commit, so a failed write leaves no partial file
        // under that name.
        written = out.open(QIODevice::WriteOnly) && out.write(encoded) == encoded.size() && out.commit();
    }
    std::lock_guard lock(mutex);
    if (written) {
        s.fileBytes = encoded.size();
    } else {
        s.bytes = encoded;
        s.file.clear();
    }
    // Clearing pending last, under the lock, is what switches picture() and memoryBytes from the
    // raw picture to the stored form.
    s.pending = Image();
}

} // namespace velumbra

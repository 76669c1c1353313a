/*
 * Keeps the document's undo and redo states in a ring of Capacity slots, holding compressed bytes
 * rather than pixels. Save encodes outside the lock, then writes after the newest entry and moves
 * the cursor there. Undo and Redo move the cursor between the oldest and newest entries and decode
 * the display bytes. The source comes from the nearest earlier source-change entry, and the last
 * decoded one is cached by slot. One mutex guards all ring state, and the save listener runs after
 * it is released.
 */
#include "history/image_history.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <exception>

namespace velumbra {

namespace {

//! Stored states can be as large as the biggest photograph the program opens;
//! Qt's reader refuses anything above 128 MB by default.
constexpr int kHistoryAllocationLimitMiB = 1024;

// Only ever raises Qt's process-wide limit. A limit of 0 means Qt applies none, and one already
// above 1024 MiB is left alone.
void RaiseAllocationLimit()
{
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kHistoryAllocationLimitMiB)
        QImageReader::setAllocationLimit(kHistoryAllocationLimitMiB);
}

} // namespace

bool HasSignificantTransparency(const Image& img)
{
    if (img.isNull() || img.width() <= 0 || img.height() <= 0)
        return false;
    const int w = img.width(), h = img.height();
    // Example: 4000 × 3000 pixels give a threshold of 12000; 20 × 20 gives 400 / 1000 = 0, lifted
    // to 1 so a single translucent pixel counts.
    const qint64 threshold = std::max<qint64>(1, qint64(w) * h / 1000);
    qint64 count = 0;
    for (int y = 0; y < h; ++y) {
        const Argb* row = img.constRow(y);
        // Most rows of a photograph are fully opaque: an AND over the row
        // tells so without counting.
        Argb all = 0xFFFFFFFFu;
        for (int x = 0; x < w; ++x)
            all &= row[x];
        if ((all >> 24) == 0xFFu)
            continue;
        // The count builds up across rows and is checked once per row, so the scan stops at the
        // row that brings it to the threshold.
        for (int x = 0; x < w; ++x)
            count += (row[x] >> 24) != 0xFFu;
        if (count >= threshold)
            return true;
    }
    return false;
}

QByteArray EncodeHistoryImage(const Image& img, int quality)
{
    if (img.isNull() || img.width() <= 0 || img.height() <= 0)
        return {};
    try {
        // PNG keeps the alpha channel losslessly. JPEG has no alpha, so it is chosen only when few
        // pixels are translucent.
        const bool png = HasSignificantTransparency(img);
        QByteArray out;
        QBuffer buffer(&out);
        if (!buffer.open(QIODevice::WriteOnly))
            return {};
        QImageWriter writer(&buffer, png ? "png" : "jpeg");
        if (!png)
            writer.setQuality(quality);  // the few translucent pixels keep their premultiplied colour
        const bool ok = writer.write(img.qimage());
        if (!ok)
            return {};
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

Image DecodeHistoryImage(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    try {
        // Set before the reader is made, so a large stored state is not refused. The reader picks
        // PNG or JPEG from the bytes themselves.
        RaiseAllocationLimit();
        QBuffer buffer;
        buffer.setData(data);
        if (!buffer.open(QIODevice::ReadOnly))
            return {};
        QImageReader reader(&buffer);
        QImage decoded;
        if (!reader.read(&decoded) || decoded.isNull())
            return {};
        return Image::FromQImage(decoded);
    } catch (const std::exception&) {
        return {};
    }
}

// ---------------------------------------------------------------------------

ImageHistory::ImageHistory() = default;

ImageHistory::~ImageHistory() { Clear(); }

void ImageHistory::SetOnImageSaved(ImageSavedHandler listener)
{
    std::lock_guard lock(mutex_);
    onImageSaved_ = std::move(listener);
}

// Call with mutex_ held. Example: saveIndex_ 4 and count_ 5 give slot 0; after wrapping,
// saveIndex_ 9 and count_ 100 give slot 10, just past the newest.
int ImageHistory::OldestIndexLocked() const { return (saveIndex_ - count_ + Capacity + 1) % Capacity; }

void ImageHistory::Save(const Image& DisplayImg, const Image& SourceImg)
{
    if (DisplayImg.isNull() || DisplayImg.width() <= 0 || DisplayImg.height() <= 0)
        return;
    if (!SourceImg.isNull() && (SourceImg.width() <= 0 || SourceImg.height() <= 0))
        return;

    const quint64 h = SourceImg.isNull() ? 0 : SourceImg.uniqueId();
    bool IsSourceChange;
    {
        std::lock_guard lock(mutex_);
        IsSourceChange = h != lastSourceHash_ || count_ == 0;
    }

    // Encode before taking the lock: an undo never waits for a compression.
    Snapshot entry;
    entry.DisplayData = EncodeHistoryImage(DisplayImg, Quality);
    if (entry.DisplayData.isEmpty())
        return;
    if (IsSourceChange && !SourceImg.isNull()) {
        // Opening a picture records the same image as display and source.
        entry.SourceData = SourceImg.sameObject(DisplayImg) ? entry.DisplayData
                                                           : EncodeHistoryImage(SourceImg, Quality);
        // If the source cannot be encoded, the entry stays an effect change and lastSourceHash_ is
        // unchanged, so the next Save tries the source again.
        if (!entry.SourceData.isEmpty())
            entry.Type = SnapshotType::SourceChange;
        else
            IsSourceChange = false;
    } else {
        IsSourceChange = false;
    }

    ImageSavedHandler listener;
    {
        std::lock_guard lock(mutex_);
        if (entry.Type == SnapshotType::SourceChange)
            lastSourceHash_ = h;
        entry.Timestamp = QDateTime::currentDateTime();
        // New entries go after the newest entry, not after the cursor. A save after some undos
        // therefore keeps the undone states in the ring. When the ring is full, slot i held the
        // oldest entry.
        const int i = (saveIndex_ + 1) % Capacity;
        // The cached source was decoded from the entry being overwritten.
        if (cachedSourceIndex_ == i) {
            cachedSourceImage_ = Image();
            cachedSourceIndex_ = -1;
        }
        buffer_[i] = std::move(entry);
        saveIndex_ = i;
        cursor_ = i;
        if (count_ < Capacity)
            ++count_;
        // The handler is copied under the lock and called after its release, so it may call back
        // into the history without deadlocking on the non-recursive mutex.
        listener = onImageSaved_;
    }
    if (listener)
        listener(DisplayImg, SourceImg, IsSourceChange);
}

Image ImageHistory::FindSourceLocked(int c, const Image& displayImg)
{
    // Only entries from c back to the oldest can hold c's source: anything
    // further back in the ring was recorded after c.
    const int entries = (c - OldestIndexLocked() + Capacity) % Capacity + 1;
    int k = c;
    for (int n = 0; n < entries; ++n, k = (k + Capacity - 1) % Capacity) {
        if (buffer_[k].Type != SnapshotType::SourceChange)
            continue;
        if (cachedSourceIndex_ == k && !cachedSourceImage_.isNull())
            return cachedSourceImage_;
        Image source = DecodeHistoryImage(buffer_[k].SourceData);
        if (source.isNull())
            break;  // unreadable: fall back to the displayed picture below
        cachedSourceImage_ = source;
        cachedSourceIndex_ = k;
        return source;
    }
    // The source has left the ring: the displayed picture stands in for it.
    Image copy = displayImg.makeRasterCopy();
    // Cached with index −1, which no slot matches, so a later walk that also finds no source makes
    // a fresh copy.
    cachedSourceImage_ = copy;
    cachedSourceIndex_ = -1;
    return copy;
}

bool ImageHistory::StepAndLoad(bool forward, Image& DisplayImg, Image& SourceImg)
{
    // Both outputs are cleared first, so every false return leaves them null.
    DisplayImg = Image();
    SourceImg = Image();
    std::lock_guard lock(mutex_);
    if (count_ <= 1)
        return false;
    const int previous = cursor_;
    // At the newest entry Redo stays put, and at the oldest Undo does; both still decode and
    // return true, reloading the current state.
    if (forward) {
        if (cursor_ != saveIndex_)
            cursor_ = (cursor_ + 1) % Capacity;
    } else if (cursor_ == saveIndex_ || cursor_ != OldestIndexLocked()) {
        cursor_ = (cursor_ + Capacity - 1) % Capacity;
    }
    Image display = DecodeHistoryImage(buffer_[cursor_].DisplayData);
    if (display.isNull()) {
        cursor_ = previous;  // the document stays as it is, and so does the cursor
        return false;
    }
    SourceImg = FindSourceLocked(cursor_, display);
    DisplayImg = std::move(display);
    return true;
}

bool ImageHistory::Undo(Image& DisplayImg, Image& SourceImg) { return StepAndLoad(false, DisplayImg, SourceImg); }

bool ImageHistory::Redo(Image& DisplayImg, Image& SourceImg) { return StepAndLoad(true, DisplayImg, SourceImg); }

qint64 ImageHistory::MemoryUsedBytes() const
{
    std::lock_guard lock(mutex_);
    qint64 total = 0;
    // Slots 0 … count_ − 1 are the filled ones: after a clear the first save lands in slot 0 and
    // slots fill in order until count_ reaches Capacity.
    for (int i = 0; i < count_; ++i)
        total += buffer_[i].DisplayData.size() + buffer_[i].SourceData.size();
    return total;
}

void ImageHistory::Clear()
{
    std::lock_guard lock(mutex_);
    for (Snapshot& s : buffer_)
        s = Snapshot();
    saveIndex_ = -1;
    cursor_ = -1;
    count_ = 0;
    lastSourceHash_ = 0;
    cachedSourceImage_ = Image();
    cachedSourceIndex_ = -1;
}

int ImageHistory::Count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

int ImageHistory::Cursor() const
{
    std::lock_guard lock(mutex_);
    return cursor_;
}

int ImageHistory::SaveIndex() const
{
    std::lock_guard lock(mutex_);
    return saveIndex_;
}

Snapshot ImageHistory::SnapshotAt(int i) const
{
    std::lock_guard lock(mutex_);
    // An index outside the ring gives an empty effect-change snapshot.
    return (i >= 0 && i < Capacity) ? buffer_[i] : Snapshot();
}

} // namespace velumbra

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
    const qint64 threshold = std::max<qint64>(1, qint64(w) * h / 1000);
    qint64 count = 0;
    for (int y = 0; y < h; ++y) {
        const TAlphaColor* row = img.constRow(y);
        // Most rows of a photograph are fully opaque: an AND over the row
        // tells so without counting.
        TAlphaColor all = 0xFFFFFFFFu;
        for (int x = 0; x < w; ++x)
            all &= row[x];
        if ((all >> 24) == 0xFFu)
            continue;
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

TImageHistory::TImageHistory() = default;

TImageHistory::~TImageHistory() { Clear(); }

void TImageHistory::SetOnImageSaved(TImageSavedEvent listener)
{
    std::lock_guard lock(FCritical);
    FOnImageSaved = std::move(listener);
}

int TImageHistory::OldestIndexLocked() const { return (FSaveIndex - FCount + Capacity + 1) % Capacity; }

void TImageHistory::Save(const Image& DisplayImg, const Image& SourceImg)
{
    if (DisplayImg.isNull() || DisplayImg.width() <= 0 || DisplayImg.height() <= 0)
        return;
    if (!SourceImg.isNull() && (SourceImg.width() <= 0 || SourceImg.height() <= 0))
        return;

    const quint64 h = SourceImg.isNull() ? 0 : SourceImg.uniqueId();
    bool IsSourceChange;
    {
        std::lock_guard lock(FCritical);
        IsSourceChange = h != FLastSourceHash || FCount == 0;
    }

    // Encode before taking the lock: an undo never waits for a compression.
    TSnapshot entry;
    entry.DisplayData = EncodeHistoryImage(DisplayImg, Quality);
    if (entry.DisplayData.isEmpty())
        return;
    if (IsSourceChange && !SourceImg.isNull()) {
        // Opening a picture records the same image as display and source.
        entry.SourceData = SourceImg.sameObject(DisplayImg) ? entry.DisplayData
                                                           : EncodeHistoryImage(SourceImg, Quality);
        if (!entry.SourceData.isEmpty())
            entry.SnapshotType = TSnapshotType::stSourceChange;
        else
            IsSourceChange = false;
    } else {
        IsSourceChange = false;
    }

    TImageSavedEvent listener;
    {
        std::lock_guard lock(FCritical);
        if (entry.SnapshotType == TSnapshotType::stSourceChange)
            FLastSourceHash = h;
        entry.Timestamp = QDateTime::currentDateTime();
        const int i = (FSaveIndex + 1) % Capacity;
        // The cached source was decoded from the entry being overwritten.
        if (FCachedSourceIndex == i) {
            FCachedSourceImg = Image();
            FCachedSourceIndex = -1;
        }
        FBuffer[i] = std::move(entry);
        FSaveIndex = i;
        FCursor = i;
        if (FCount < Capacity)
            ++FCount;
        listener = FOnImageSaved;
    }
    if (listener)
        listener(DisplayImg, SourceImg, IsSourceChange);
}

Image TImageHistory::FindSourceLocked(int c, const Image& displayImg)
{
    // Only entries from c back to the oldest can hold c's source: anything
    // further back in the ring was recorded after c.
    const int entries = (c - OldestIndexLocked() + Capacity) % Capacity + 1;
    int k = c;
    for (int n = 0; n < entries; ++n, k = (k + Capacity - 1) % Capacity) {
        if (FBuffer[k].SnapshotType != TSnapshotType::stSourceChange)
            continue;
        if (FCachedSourceIndex == k && !FCachedSourceImg.isNull())
            return FCachedSourceImg;
        Image source = DecodeHistoryImage(FBuffer[k].SourceData);
        if (source.isNull())
            break;  // unreadable: fall back to the displayed picture below
        FCachedSourceImg = source;
        FCachedSourceIndex = k;
        return source;
    }
    // The source has left the ring: the displayed picture stands in for it.
    Image copy = displayImg.makeRasterCopy();
    FCachedSourceImg = copy;
    FCachedSourceIndex = -1;
    return copy;
}

bool TImageHistory::StepAndLoad(bool forward, Image& DisplayImg, Image& SourceImg)
{
    DisplayImg = Image();
    SourceImg = Image();
    std::lock_guard lock(FCritical);
    if (FCount <= 1)
        return false;
    const int previous = FCursor;
    if (forward) {
        if (FCursor != FSaveIndex)
            FCursor = (FCursor + 1) % Capacity;
    } else if (FCursor == FSaveIndex || FCursor != OldestIndexLocked()) {
        FCursor = (FCursor + Capacity - 1) % Capacity;
    }
    Image display = DecodeHistoryImage(FBuffer[FCursor].DisplayData);
    if (display.isNull()) {
        FCursor = previous;  // the document stays as it is, and so does the cursor
        return false;
    }
    SourceImg = FindSourceLocked(FCursor, display);
    DisplayImg = std::move(display);
    return true;
}

bool TImageHistory::Undo(Image& DisplayImg, Image& SourceImg) { return StepAndLoad(false, DisplayImg, SourceImg); }

bool TImageHistory::Redo(Image& DisplayImg, Image& SourceImg) { return StepAndLoad(true, DisplayImg, SourceImg); }

qint64 TImageHistory::MemoryUsedBytes() const
{
    std::lock_guard lock(FCritical);
    qint64 total = 0;
    for (int i = 0; i < FCount; ++i)
        total += FBuffer[i].DisplayData.size() + FBuffer[i].SourceData.size();
    return total;
}

void TImageHistory::Clear()
{
    std::lock_guard lock(FCritical);
    for (TSnapshot& s : FBuffer)
        s = TSnapshot();
    FSaveIndex = -1;
    FCursor = -1;
    FCount = 0;
    FLastSourceHash = 0;
    FCachedSourceImg = Image();
    FCachedSourceIndex = -1;
}

int TImageHistory::Count() const
{
    std::lock_guard lock(FCritical);
    return FCount;
}

int TImageHistory::Cursor() const
{
    std::lock_guard lock(FCritical);
    return FCursor;
}

int TImageHistory::SaveIndex() const
{
    std::lock_guard lock(FCritical);
    return FSaveIndex;
}

TSnapshot TImageHistory::SnapshotAt(int i) const
{
    std::lock_guard lock(FCritical);
    return (i >= 0 && i < Capacity) ? FBuffer[i] : TSnapshot();
}

} // namespace velumbra

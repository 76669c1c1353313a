#pragma once
// The document's undo and redo history: the last 100 states, each holding the
// displayed image and, when the photograph changed with it, the source image,
// both kept compressed in memory (JPEG 92 when opaque, PNG when transparency
// matters).

#include <QByteArray>
#include <QDateTime>
#include <array>
#include <functional>
#include <mutex>

#include "engine/image.h"

namespace velumbra {

enum class SnapshotType {
    EffectChange,  //!< the entry holds the displayed image only
    SourceChange,  //!< the entry also holds the source image
};

struct Snapshot {
    QByteArray DisplayData;
    QByteArray SourceData;
    SnapshotType Type = SnapshotType::EffectChange;
    QDateTime Timestamp;
};

//! Told about every recorded state, after the history's lock is released.
using ImageSavedHandler = std::function<void(const Image& DisplayImg, const Image& SourceImg, bool IsSourceChange)>;

//! True when enough pixels are not fully opaque for a lossy, alpha-less
//! encoding to matter: at least max(1, W × H div 1000) of them.
bool HasSignificantTransparency(const Image& img);
//! An image as stored in the history: PNG when transparency is significant,
//! otherwise JPEG with the given quality; empty for no image or on any error.
QByteArray EncodeHistoryImage(const Image& img, int quality = 92);
//! Stored bytes back to a standard image; null for empty or undecodable data.
Image DecodeHistoryImage(const QByteArray& data);

class ImageHistory {
public:
    static constexpr int Capacity = 100;
    static constexpr int Quality = 92;

    ImageHistory();
    ~ImageHistory();
    ImageHistory(const ImageHistory&) = delete;
    ImageHistory& operator=(const ImageHistory&) = delete;

    //! Records a new state after the newest one. Any thread may call it.
    void Save(const Image& DisplayImg, const Image& SourceImg);
    //! Moves one state back (staying at the oldest) and gives its images.
    bool Undo(Image& DisplayImg, Image& SourceImg);
    //! Moves one state forward (staying at the newest) and gives its images.
    bool Redo(Image& DisplayImg, Image& SourceImg);
    //! Bytes held by the encoded images.
    qint64 MemoryUsedBytes() const;
    void Clear();

    void SetOnImageSaved(ImageSavedHandler listener);

    // Read-only views for the gallery's debug output and for tests.
    int Count() const;
    int Cursor() const;
    int SaveIndex() const;
    //! Copy of the entry in ring slot i (0 … 99).
    Snapshot SnapshotAt(int i) const;

private:
    bool StepAndLoad(bool forward, Image& DisplayImg, Image& SourceImg);
    Image FindSourceLocked(int c, const Image& displayImg);
    int OldestIndexLocked() const;

    mutable std::mutex mutex_;
    std::array<Snapshot, Capacity> buffer_;
    int saveIndex_ = -1;
    int cursor_ = -1;
    int count_ = 0;
    quint64 lastSourceHash_ = 0;
    Image cachedSourceImage_;
    int cachedSourceIndex_ = -1;
    ImageSavedHandler onImageSaved_;
};

} // namespace velumbra

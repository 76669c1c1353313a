#pragma once
// The gallery's pictures: every state the user produced and every picture
// added from a file, newest first, kept for the whole run.
//
// Memory stays bounded however many pictures accumulate: each item keeps a
// preview of at most 440 pixels a side in memory, and its full picture is
// encoded (as the history does: JPEG quality 92, PNG when transparency
// matters) into a cache folder that is removed when the store is destroyed.
// Encoding runs on the store's own worker thread; until an item is written
// the store holds the picture itself (usually shared with the document). When
// the folder cannot be written the encoded bytes stay in memory, and when
// encoding fails the picture itself stays: no item is ever dropped.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/image.h"

class QTemporaryDir;

namespace velumbra {

//! True when A and B are different pictures: one missing, different sizes,
//! or a difference among `sampleCount` pixels at pseudo-random positions
//! seeded from both pictures' identities. The same picture object, two
//! missing pictures, or equal samples: false.
bool ImagesDiffer(const Image& a, const Image& b, int sampleCount);

class GalleryStore {
public:
    //! The longer side of the in-memory preview (the hover preview's size).
    static constexpr int kPreviewSide = 440;

    //! The cache folder is made inside `cacheParent` (the system's temporary
    //! folder when empty).
    explicit GalleryStore(const QString& cacheParent = QString());
    ~GalleryStore();
    GalleryStore(const GalleryStore&) = delete;
    GalleryStore& operator=(const GalleryStore&) = delete;

    //! Adds a picture as the newest item (index 0). False, and nothing is
    //! added, for a null or empty picture.
    bool add(const Image& picture);
    //! Reads a picture file and adds it. Empty on success, else the message
    //! to show ("Error loading image: …" or "Failed to load image: …"); the
    //! gallery is then unchanged.
    QString addFile(const QString& fileName);

    int count() const;
    //! The item's preview (fits kPreviewSide × kPreviewSide, proportions kept);
    //! null for an index out of range.
    Image preview(int index) const;
    //! The size of the item's full picture; empty for an index out of range.
    QSize pictureSize(int index) const;
    //! The item's full picture; null for an index out of range or when its
    //! stored copy cannot be read back.
    Image picture(int index) const;

    //! Bytes the store keeps in memory: previews, pictures not yet written and
    //! encoded pictures that could not be written.
    qint64 memoryBytes() const;
    //! Bytes written to the cache folder.
    qint64 diskBytes() const;
    //! The cache folder (empty when none could be made).
    QString cacheFolder() const;
    //! Waits until every item added so far is stored (tests and benchmarks).
    void waitUntilStored();

private:
    struct Stored;  // one full picture, shared by items of the same picture object
    struct Item {
        Image preview;
        std::shared_ptr<Stored> stored;
    };

    void workerLoop();
    static void storeOne(Stored& s, const QString& folder, std::mutex& mutex);

    std::unique_ptr<QTemporaryDir> folder_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<Item> items_;  // oldest first
    std::deque<std::shared_ptr<Stored>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    int nextFileNumber_ = 0;
    std::thread worker_;
};

} // namespace velumbra

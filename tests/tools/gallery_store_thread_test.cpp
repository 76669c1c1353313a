// The gallery store's worker writes pictures while the window keeps adding
// and reading them (also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/fixtures.h"
#include "tools/gallery_store.h"

using namespace velumbra;
using velumbra::test::MakeNoise;
using velumbra::test::SamePixels;

TEST(GalleryStoreThreads, AddingAndReadingWhileTheWorkerStores)
{
    QTemporaryDir parent;
    std::vector<Image> pictures;
    {
        GalleryStore store(parent.path());
        for (int i = 0; i < 24; ++i) {
            pictures.push_back(MakeNoise(40 + i, 30, unsigned(i), true));
            store.add(pictures.back());
            // Reads race the worker: each gives the picture, stored or not.
            EXPECT_TRUE(SamePixels(store.picture(i / 2), pictures[size_t(i - i / 2)]));
            EXPECT_GT(store.memoryBytes() + store.diskBytes(), 0);
        }
        store.waitUntilStored();
        for (int i = 0; i < 24; ++i)
            EXPECT_TRUE(SamePixels(store.picture(i), pictures[size_t(23 - i)])) << i;
        // Destroyed while new pictures are still queued.
        for (int i = 0; i < 5; ++i)
            store.add(MakeNoise(300, 200, unsigned(100 + i), false));
    }
}

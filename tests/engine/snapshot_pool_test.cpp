// Snapshots that reuse their buffers: a reused buffer never changes a picture
// someone still holds, and every snapshot is a new picture to caches.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/image.h"
#include "support/fixtures.h"

namespace velumbra {
namespace {

TEST(SnapshotPool, ReusesOnlyBuffersNobodyHoldsAndGivesEachSnapshotANewIdentity)
{
    SnapshotPool pool;
    Surface canvas(64, 48);
    canvas.clear(0xFF112233u);
    Image first = pool.snapshot(canvas);
    const Argb* firstPixels = first.peekPixels();
    const quint64 firstId = first.uniqueId();

    // Held: a new snapshot goes elsewhere and the held one keeps its content.
    canvas.clear(0xFF445566u);
    const Image second = pool.snapshot(canvas);
    EXPECT_NE(second.peekPixels(), firstPixels);
    EXPECT_EQ(test::PixelAt(first, 5, 5), 0xFF112233u);
    EXPECT_EQ(test::PixelAt(second, 5, 5), 0xFF445566u);

    // Released: its buffer comes back, with the new content and a new identity.
    first = Image();
    canvas.clear(0xFF778899u);
    const Image third = pool.snapshot(canvas);
    EXPECT_EQ(third.peekPixels(), firstPixels);
    EXPECT_NE(third.uniqueId(), firstId);
    EXPECT_EQ(test::PixelAt(third, 63, 47), 0xFF778899u);
    EXPECT_EQ(test::PixelAt(second, 63, 47), 0xFF445566u);

    // Another size never takes a buffer of the wrong size.
    Surface small(8, 8);
    small.clear(0xFF000000u);
    const Image other = pool.snapshot(small);
    EXPECT_EQ(other.size(), QSize(8, 8));
    EXPECT_EQ(test::PixelAt(other, 7, 7), 0xFF000000u);
    EXPECT_TRUE(pool.snapshot(Surface()).isNull());
}

TEST(SnapshotPool, PicturesOutliveTheirPool)
{
    Image kept;
    {
        SnapshotPool pool;
        Surface canvas(16, 16);
        canvas.clear(0xFFABCDEFu);
        kept = pool.snapshot(canvas);
    }
    EXPECT_EQ(test::PixelAt(kept, 15, 15), 0xFFABCDEFu);
}

// A worker snapshots while another thread reads and drops the pictures, as
// a run and the workspace do: every picture read is one whole state.
TEST(SnapshotPool, PicturesHandedToAnotherThreadStayWhole)
{
    SnapshotPool pool;
    std::atomic<bool> done{false};
    std::mutex m;
    std::vector<Image> handed;
    std::thread worker([&] {
        Surface canvas(32, 32);
        for (unsigned i = 0; i < 400; ++i) {
            canvas.clear(0xFF000000u | (i & 0xFFu) * 0x010101u);
            Image snap = pool.snapshot(canvas);
            const std::lock_guard lock(m);
            handed.push_back(std::move(snap));
        }
        done = true;
    });
    int checked = 0;
    while (!done.load() || checked == 0) {
        std::vector<Image> batch;
        {
            const std::lock_guard lock(m);
            batch.swap(handed);
        }
        for (const Image& img : batch) {
            const Argb corner = test::PixelAt(img, 0, 0);
            for (int y = 0; y < 32; y += 7)
                for (int x = 0; x < 32; x += 5)
                    ASSERT_EQ(test::PixelAt(img, x, y), corner);
            ++checked;
        }
    }
    worker.join();
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace velumbra

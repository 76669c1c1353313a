// The history under concurrent use: saves from two threads while a third
// undoes, redoes and asks for the memory used. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "history/image_history.h"
#include "support/fixtures.h"

using namespace velumbra;

TEST(ImageHistoryThreads, ConcurrentSavesAndUndosKeepTheRingConsistent)
{
    ImageHistory history;
    std::atomic<int> heard{0};
    // The listener runs on the saving threads, so it counts with an atomic; each accepted Save
    // should call it once, 1 + 2 × 60 = 121 times in all.
    history.SetOnImageSaved([&](const Image& display, const Image&, bool) {
        EXPECT_FALSE(display.isNull());
        heard.fetch_add(1);
    });
    const Image photo = test::MakeScene(24, 16);
    history.Save(photo, photo);

    constexpr int kPerThread = 60;
    std::atomic<bool> done{false};
    // Width and colour change with k, and offset 7 shifts the second thread's sequence, so the two
    // threads save different states.
    auto saver = [&](int offset) {
        for (int k = 0; k < kPerThread; ++k)
            history.Save(test::MakeSolid(8 + (k + offset) % 16, 8, 0xFF000000u | quint32(k * 4000 + offset)), photo);
    };
    std::thread a(saver, 0), b(saver, 7);
    int undone = 0;
    while (!done.load()) {
        Image d, s;
        if (history.Undo(d, s)) {
            ++undone;
            EXPECT_FALSE(d.isNull());
            EXPECT_FALSE(s.isNull());
        }
        // Redo's result is ignored; it only adds cursor moves between the saves.
        history.Redo(d, s);
        EXPECT_GE(history.MemoryUsedBytes(), 0);
        // The loop stops only once the ring is full and every save has been heard.
        if (history.Count() == ImageHistory::Capacity && heard.load() == 1 + 2 * kPerThread)
            done = true;
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_GT(undone, 0);
    EXPECT_EQ(heard.load(), 1 + 2 * kPerThread);
    EXPECT_EQ(history.Count(), ImageHistory::Capacity);
    // The ring holds 121 states in all, so the newest one sits at slot 120 % Capacity, the same as
    // (2 × 60) % Capacity.
    EXPECT_EQ(history.SaveIndex(), (2 * kPerThread) % ImageHistory::Capacity);
    EXPECT_EQ(history.Cursor(), history.SaveIndex());
}

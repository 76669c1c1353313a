// The repository is used from effect worker threads while the user-interface
// thread replaces the active sheet: readers always get a whole, valid sheet.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "effects/painting/brush_repository.h"

using namespace velumbra;

TEST(BrushRepositoryConcurrencyTest, WorkersCutTipsWhileTheSheetIsReplaced)
{
    ResetRepositoryForTesting();
    const BrushSheet sheets[] = {BrushSheet::Pastel, BrushSheet::Watercolor, BrushSheet::DefaultAllTips};
    for (BrushSheet sheet : sheets)
        SelectBrushSheet(sheet);  // decode the sheets before the race
    WatercolorTexturePixels();  // decode before the race: the test is about the slots
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, cuts{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) {
                const Image sheet = Brushes();
                const auto tips = CutBrushTips(sheet, BrushCutMode::Filtered);
                // Each built-in sheet yields 12, 20 or 40 tips; anything else is a torn read.
                const size_t n = tips.size();
                if (n != 12 && n != 20 && n != 40)
                    bad.fetch_add(1);
                if (!tips.empty())
                    (void)BrushTipAngle(tips.front());
                (void)GlobalBrushCount();
                (void)WatercolorTexturePixels()->size();
                cuts.fetch_add(1);
            }
        });
    for (int i = 0; i < 300 || cuts.load() < 20; ++i) {
        SelectBrushSheet(sheets[i % 3]);
        SetCustomBrushesOn(i % 7 == 0);
        SetCustomBrushesOn(false);
    }
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(bad.load(), 0);
    ResetRepositoryForTesting();
}

// The repository is used from effect worker threads while the user-interface
// thread replaces the active sheet: readers always get a whole, valid sheet.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "effects/painting/brush_repository.h"

using namespace velumbra;

TEST(BrushRepositoryConcurrencyTest, WorkersCutTipsWhileTheSheetIsReplaced)
{
    ResetRepositoryForTesting();
    // Decode the sheets before the race (the test is about the slots), and
    // learn how many tips each one yields when nothing else is going on.
    const BrushSheet sheets[] = {BrushSheet::Pastel, BrushSheet::Watercolor, BrushSheet::DefaultAllTips};
    std::set<size_t> wholeCuts;
    for (BrushSheet sheet : sheets) {
        SelectBrushSheet(sheet);
        wholeCuts.insert(CutBrushTips(Brushes(), BrushCutMode::Filtered).size());
    }
    ASSERT_EQ(wholeCuts.size(), 3u) << "the sheets must be told apart by their tip counts";
    WatercolorTexturePixels();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, cuts{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) {
                const Image sheet = Brushes();
                const auto tips = CutBrushTips(sheet, BrushCutMode::Filtered);
                // A cut yields the tips of one whole sheet; anything else is a torn read.
                if (!wholeCuts.contains(tips.size()))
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

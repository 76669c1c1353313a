// Block draws from the process-wide generator give the same numbers as single
// draws and leave the generator where single draws would.

#include <gtest/gtest.h>

#include <vector>

#include "engine/random.h"

using namespace velumbra;

TEST(RandomBlock, SameNumbersAndFinalStateAsSingleDraws)
{
    // Draw counts below, at and across the size of a reserved block, with
    // empty ranges mixed in (they draw nothing).
    for (int count : {0, 1, 100, 4095, 4096, 4097, 10000}) {
        RandSeed(12345);
        std::vector<int> single;
        for (int k = 0; k < count; ++k)
            single.push_back(k % 7 == 3 ? Random(0) : Random(1 + k % 1000));
        const double singleReal = RandomReal();
        const std::uint32_t singleEnd = RandState();

        RandSeed(12345);
        std::vector<int> block;
        {
            RandomBlock rng;
            for (int k = 0; k < count; ++k)
                block.push_back(k % 7 == 3 ? rng.Random(0) : rng.Random(1 + k % 1000));
            EXPECT_EQ(rng.RandomReal(), singleReal) << count;
        }
        EXPECT_EQ(block, single) << count;
        EXPECT_EQ(RandState(), singleEnd) << count;
    }
}

TEST(RandomBlock, DrawsOfOthersMeanwhileAreNotUndone)
{
    RandSeed(99);
    std::uint32_t afterOther;
    {
        RandomBlock rng;
        rng.Random(10);      // reserves a block
        Random(10);          // another draw from the generator meanwhile
        afterOther = RandState();
    }
    EXPECT_EQ(RandState(), afterOther);
}

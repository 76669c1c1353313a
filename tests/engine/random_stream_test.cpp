// RandomStream: the same values and final state as single draws.

#include <gtest/gtest.h>

#include "engine/random.h"

using namespace velumbra;

TEST(RandomStream, GivesTheValuesAndStateOfSingleDraws)
{
    // Counts around the block size: none, part of one, exactly one, several.
    for (int count : {0, 1, 100, RandomStream::kBlock - 1, RandomStream::kBlock, RandomStream::kBlock + 1, 3 * RandomStream::kBlock + 7}) {
        RandSeed(1969);
        std::vector<double> single;
        for (int i = 0; i < count; ++i)
            single.push_back(i % 3 == 2 ? RandomReal() : double(Random(i % 3 == 0 ? 100 : 7 + i % 50)));
        const std::uint32_t after = RandState();

        RandSeed(1969);
        {
            RandomStream stream;
            for (int i = 0; i < count; ++i) {
                const double v = i % 3 == 2 ? stream.RandomReal() : double(stream.Random(i % 3 == 0 ? 100 : 7 + i % 50));
                ASSERT_EQ(v, single[size_t(i)]) << "draw " << i << " of " << count;
            }
            EXPECT_EQ(stream.Random(0), 0);  // no draw, like Random(0)
        }
        EXPECT_EQ(RandState(), after) << count;
    }
}

TEST(RandomStream, KeepsTheBlockWhenOthersDrewMeanwhile)
{
    RandSeed(5);
    std::uint32_t afterOther;
    {
        RandomStream stream;
        stream.Random(10);
        Random(10);  // another draw lands after the stream's block
        afterOther = RandState();
    }
    EXPECT_EQ(RandState(), afterOther);
}

// The 8-bit pixel helpers over their whole domain, the arithmetic conventions,
// and the process-wide random generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "engine/pixel.h"
#include "engine/random.h"
#include "engine/raster_blend.h"

using namespace velumbra;

TEST(PixelHelpers, Div255RoundIsExactOverTheWholeProductRange)
{
    // Covers every product of two bytes, 0 to 255 × 255. The reference flips where x / 255 crosses
    // one half: x = 127 gives 509 / 510 = 0 and x = 128 gives 511 / 510 = 1.
    for (unsigned x = 0; x <= 255u * 255u; ++x)
        ASSERT_EQ(Div255Round(x), (2 * x + 255) / 510) << x;  // floor(x / 255 + 1/2)
}

TEST(PixelHelpers, PremultiplyRoundsEveryValueAndAlphaToNearest)
{
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned v = 0; v < 256; ++v) {
            // Red, green and blue get v, 255 - v and v / 2, so each channel sees its own value and
            // a swapped channel would fail. Straight values above alpha are included.
            const Argb p = Premultiply(MakeColor(a, v, 255 - v, v / 2));
            ASSERT_EQ(AlphaOf(p), a);
            ASSERT_EQ(RedOf(p), (2 * v * a + 255) / 510) << v << " at alpha " << a;
            ASSERT_EQ(GreenOf(p), (2 * (255 - v) * a + 255) / 510);
            ASSERT_EQ(BlueOf(p), (2 * (v / 2) * a + 255) / 510);
        }
}

TEST(PixelHelpers, UnpremultiplyInvertsPremultiplyForEveryValidPixel)
{
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned p = 0; p <= a; ++p) {
            // Every channel here (p, a - p and p / 2) stays at or below alpha, so the loop walks
            // only pixels that are valid premultiplied values.
            const Argb straight = Unpremultiply(MakeColor(a, p, a - p, p / 2));
            if (a == 0) {
                ASSERT_EQ(straight, 0u);
                continue;
            }
            // Nearest straight value, and going back gives the same premultiplied pixel.
            ASSERT_EQ(RedOf(straight), std::min(255u, (2 * p * 255 + a) / (2 * a))) << p << " at alpha " << a;
            ASSERT_EQ(AlphaOf(straight), a);
            ASSERT_EQ(Premultiply(straight), MakeColor(a, p, a - p, p / 2)) << p << " at alpha " << a;
        }
    // Opaque pixels pass through both untouched.
    for (unsigned v = 0; v < 256; ++v) {
        const Argb c = MakeColor(255, v, 255 - v, (v * 7) & 255);
        ASSERT_EQ(Premultiply(c), c);
        ASSERT_EQ(Unpremultiply(c), c);
    }
}

TEST(PixelHelpers, ColourBytesAndArithmeticConventions)
{
    // Setting the bytes one by one and reading Color shows the packed order, A, R, G, B from the
    // top byte down, so 30, 20 and 10 become 1E, 14 and 0A.
    ArgbBytes rec;
    rec.B = 10;
    rec.G = 20;
    rec.R = 30;
    rec.A = 255;
    EXPECT_EQ(rec.Color, 0xFF1E140Au);
    EXPECT_EQ(MakeColor(255, 30, 20, 10), 0xFF1E140Au);
    EXPECT_EQ(RedOf(rec.Color), 30);
    EXPECT_EQ(BlueOf(rec.Color), 10);

    // Round sends halves to the even neighbour (2.5 → 2, -3.5 → -4), Trunc cuts toward zero and
    // Ceil goes up, as the three columns show.
    const struct {
        double v;
        int round, trunc, ceil;
    } cases[] = {
        {2.5, 2, 2, 3}, {3.5, 4, 3, 4}, {-2.5, -2, -2, -2}, {-3.5, -4, -3, -3}, {0.49, 0, 0, 1},
        {-0.51, -1, 0, 0}, {7.0, 7, 7, 7}, {-7.9, -8, -7, -7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.v), c.round) << c.v;
        EXPECT_EQ(Trunc(c.v), c.trunc) << c.v;
        EXPECT_EQ(Ceil(c.v), c.ceil) << c.v;
    }
    // Div truncates toward zero and Mod keeps the dividend's sign, as C++ / and % do: -7 by 2
    // gives -3 remainder -1, not -4 remainder 1.
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    EXPECT_EQ(Div(7, -2), -3);
    EXPECT_EQ(Mod(7, -2), 1);
    EXPECT_EQ(Clamp(-5, 0, 255), 0);
    EXPECT_EQ(Clamp(300, 0, 255), 255);
    EXPECT_EQ(Clamp(17, 0, 255), 17);
    EXPECT_DOUBLE_EQ(180 * PiOver180, M_PI);
}

// ---------------------------------------------------------------------------

TEST(RandomGenerator, SeededSequencesRepeatAndStayInRange)
{
    // The generator is one state shared by the whole process, so each test seeds it first. The
    // same seed must replay the same thousand draws.
    RandSeed(12345);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i)
        first.push_back(Random(1000));
    RandSeed(12345);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Random(1000), first[size_t(i)]);
    // More than 500 distinct values among a thousand draws from 0 to 999 rules out a constant or a
    // short cycle.
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 500u);  // not stuck

    RandSeed(7);
    for (int n : {1, 2, 3, 10, 255, 1000000, 2147483647}) {
        for (int i = 0; i < 2000; ++i) {
            const int r = Random(n);
            ASSERT_GE(r, 0);
            ASSERT_LT(r, n);
        }
    }
    // A zero or negative bound gives 0.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    double lo = 1, hi = 0, sum = 0;
    for (int i = 0; i < 20000; ++i) {
        const double r = RandomReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        sum += r;
    }
    EXPECT_LT(lo, 0.01);
    EXPECT_GT(hi, 0.99);
    EXPECT_NEAR(sum / 20000, 0.5, 0.02);
    // Every value of a small range turns up about equally often.
    int counts[6] = {};
    // Each of the six values expects 10000 hits. The standard deviation is sqrt(60000 · 1/6 · 5/6)
    // ≈ 91, so 600 allows about six and a half of them.
    for (int i = 0; i < 60000; ++i)
        ++counts[Random(6)];
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 600);
}

TEST(RandomGenerator, LockedSeedIgnoresReseeding)
{
    RandSeed(99);
    SetSeedLocked(true);
    RandSeedUnlessLocked(1);
    Randomize();
    // Right after seeding, RandState reads back the seed itself, so 99 shows that both reseeding
    // calls were ignored while locked.
    EXPECT_EQ(RandState(), 99u);
    // The lock is shared process state, so it is cleared before the test ends. From then on,
    // RandSeedUnlessLocked takes effect again.
    SetSeedLocked(false);
    RandSeedUnlessLocked(1);
    EXPECT_EQ(RandState(), 1u);
}

TEST(RandomGenerator, DrawsFromSeveralThreadsAreEachAtomic)
{
    // Each draw advances the one state by exactly one step, so however the
    // threads interleave, together they draw exactly the values one thread
    // would draw in sequence, and the generator ends in the same state.
    constexpr int kThreads = 4, kDraws = 50000;
    RandSeed(2024);
    std::vector<double> sequential;
    for (int i = 0; i < kThreads * kDraws; ++i)
        sequential.push_back(RandomReal());
    const std::uint32_t endState = RandState();

    RandSeed(2024);
    std::vector<std::vector<double>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[size_t(t)].push_back(RandomReal());
        });
    for (auto& th : threads)
        th.join();
    std::vector<double> all;
    for (const auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    // Which thread gets which value depends on the interleaving, so both lists are sorted and
    // compared as multisets.
    std::sort(all.begin(), all.end());
    std::sort(sequential.begin(), sequential.end());
    EXPECT_EQ(all, sequential);
    EXPECT_EQ(RandState(), endState);
}

TEST(PixelHelpers, PackedByteMultiplyMatchesDiv255RoundForEveryPair)
{
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned v = 0; v < 256; ++v) {
            // ByteMul scales all four lanes of a packed pixel at once. Each lane gets a
            // differently derived byte, so a carry into a neighbouring lane or a swapped lane
            // would show.
            const Argb p = detail::ByteMul(MakeColor(v, 255 - v, v ^ 0x55, v / 3), a);
            ASSERT_EQ(AlphaOf(p), Div255Round(v * a)) << v << " × " << a;
            ASSERT_EQ(RedOf(p), Div255Round((255 - v) * a));
            ASSERT_EQ(GreenOf(p), Div255Round((v ^ 0x55) * a));
            ASSERT_EQ(BlueOf(p), Div255Round((v / 3) * a));
        }
}

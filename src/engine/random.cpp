#include "engine/random.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace velumbra {

namespace {
// A 32-bit linear congruential generator: state' = state × 134775813 + 1.
// Integer draws take the high 32 bits of state × n, so they are uniform and
// cheap; the whole state is one word, which makes atomic draws a CAS loop.
std::atomic<std::uint32_t> gState{0};
std::atomic<bool> gSeedLocked{false};

std::uint32_t NextState()
{
    std::uint32_t cur = gState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = NextRandomState(cur);
    } while (!gState.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return next;
}
} // namespace

void RandSeed(std::uint32_t seed) { gState.store(seed, std::memory_order_relaxed); }
std::uint32_t RandState() { return gState.load(std::memory_order_relaxed); }

int Random(int n)
{
    if (n <= 0)
        return 0;
    const std::uint64_t s = NextState();
    return int((s * std::uint64_t(n)) >> 32);
}

double RandomReal() { return double(NextState()) * (1.0 / 4294967296.0); }

void Randomize()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    RandSeedUnlessLocked(std::uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void SetSeedLocked(bool locked) { gSeedLocked.store(locked); }
bool IsSeedLocked() { return gSeedLocked.load(); }

void RandSeedUnlessLocked(std::uint32_t seed)
{
    if (!gSeedLocked.load())
        RandSeed(seed);
}

namespace {
constexpr std::uint32_t BlockDraws = 4096;
//! The generator stepped BlockDraws times is state × BlockMultiplier + BlockIncrement.
constexpr std::pair<std::uint32_t, std::uint32_t> BlockStep()
{
    std::uint32_t mul = 1, inc = 0;
    for (std::uint32_t k = 0; k < BlockDraws; ++k) {
        mul = mul * 134775813u;
        inc = inc * 134775813u + 1u;
    }
    return {mul, inc};
}
constexpr std::uint32_t BlockMultiplier = BlockStep().first;
constexpr std::uint32_t BlockIncrement = BlockStep().second;
} // namespace

void RandomBlock::Reserve()
{
    std::uint32_t cur = gState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = cur * BlockMultiplier + BlockIncrement;
    } while (!gState.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    state_ = cur;
    blockEnd_ = next;
    left_ = BlockDraws;
    reserved_ = true;
}

RandomBlock::~RandomBlock()
{
    // Give back the unused draws when nobody has drawn since our reservation.
    if (reserved_) {
        std::uint32_t expected = blockEnd_;
        gState.compare_exchange_strong(expected, state_, std::memory_order_relaxed);
    }
}

} // namespace velumbra

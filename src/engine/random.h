#pragma once
// The one process-wide pseudo-random generator that every effect draws from.
// Each draw is atomic, so several threads may draw at once without corrupting
// its state; how their draws interleave is not fixed.

#include <cstdint>

namespace velumbra {

//! Sets the generator's seed (effects that want a repeatable result do this).
void RandSeed(std::uint32_t seed);
//! The current seed value (the generator's whole state).
std::uint32_t RandState();
//! Uniform integer in [0, n); 0 when n ≤ 0.
int Random(int n);
//! Uniform real in [0, 1).
double RandomReal();
//! Seeds from the clock.
void Randomize();

//! When set, reseeding requests from effects (from the clock, the millisecond)
//! are ignored so a run can be reproduced on demand (command line --seed).
void SetSeedLocked(bool locked);
bool IsSeedLocked();
//! Reseed unless the seed is locked.
void RandSeedUnlessLocked(std::uint32_t seed);

//! Draws for one sequential loop on one thread, without an atomic step per
//! draw: the stream takes the shared sequence a block at a time and, when it
//! goes, gives back the part it did not use unless another thread drew in the
//! meantime. A thread drawing alone sees exactly the values that single
//! Random / RandomReal calls would give, and leaves the same state behind.
class RandomStream {
public:
    static constexpr int kBlock = 4096;
    RandomStream() = default;
    ~RandomStream();
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;

    //! Uniform integer in [0, n); 0 when n ≤ 0 (no draw, like Random).
    int Random(int n)
    {
        if (n <= 0)
            return 0;
        const std::uint64_t s = Next();
        return int((s * std::uint64_t(n)) >> 32);
    }
    //! Uniform real in [0, 1).
    double RandomReal() { return double(Next()) * (1.0 / 4294967296.0); }

private:
    std::uint32_t Next()
    {
        if (left_ == 0)
            Refill();
        --left_;
        state_ = state_ * 134775813u + 1u;
        return state_;
    }
    void Refill();
    std::uint32_t state_ = 0;     //!< the last state handed out
    std::uint32_t blockEnd_ = 0;  //!< the shared state after the current block
    int left_ = 0;                //!< draws left in the current block
    bool holding_ = false;
};

} // namespace velumbra

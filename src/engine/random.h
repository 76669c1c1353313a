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

//! One step of the generator: the state after `state`.
constexpr std::uint32_t NextRandomState(std::uint32_t state) { return state * 134775813u + 1u; }

//! The generator's sequence continued privately from a given state, without
//! touching the process-wide generator: a pass can note the state where each
//! piece of work begins and replay its draws later on any thread. Gives the
//! numbers Random and RandomReal would give from that state.
class RandomSequence {
public:
    explicit RandomSequence(std::uint32_t state) : state_(state) {}
    std::uint32_t state() const { return state_; }
    int Random(int n)
    {
        if (n <= 0)
            return 0;
        return int((std::uint64_t(Next()) * std::uint64_t(n)) >> 32);
    }
    double RandomReal() { return double(Next()) * (1.0 / 4294967296.0); }
    void Skip(int draws)
    {
        for (; draws > 0; --draws)
            Next();
    }

private:
    std::uint32_t Next() { return state_ = NextRandomState(state_); }
    std::uint32_t state_;
};

//! A band's own random sequence for effects that paint bands of rows in
//! parallel: the generator's step from a seed drawn for the band, so a run
//! gives the same picture on any number of threads. Unlike RandomSequence, a
//! draw of Random(n) with n <= 0 still takes a step (the bands' pictures
//! depend on it).
class BandRandom {
public:
    explicit BandRandom(std::uint32_t seed = 0) : state_(seed) {}
    int Random(int n)
    {
        state_ = NextRandomState(state_);
        return n <= 0 ? 0 : int((std::uint64_t(state_) * std::uint64_t(n)) >> 32);
    }
    double RandomReal()
    {
        state_ = NextRandomState(state_);
        return state_ * (1.0 / 4294967296.0);
    }

private:
    std::uint32_t state_;
};

//! Draws from the process-wide generator for one thread's tight loop, without
//! an atomic operation per draw: it reserves the next draws of the generator in
//! blocks and hands them out in order, and on destruction returns the draws it
//! did not use (unless another thread has drawn meanwhile). With no other
//! thread drawing, the numbers are exactly those Random and RandomReal would
//! give, and the generator ends in the same state.
class RandomBlock {
public:
    RandomBlock() = default;
    ~RandomBlock();
    RandomBlock(const RandomBlock&) = delete;
    RandomBlock& operator=(const RandomBlock&) = delete;

    //! As Random(n): uniform in [0, n), 0 without a draw when n ≤ 0.
    int Random(int n)
    {
        if (n <= 0)
            return 0;
        return int((std::uint64_t(Next()) * std::uint64_t(n)) >> 32);
    }
    //! As RandomReal().
    double RandomReal() { return double(Next()) * (1.0 / 4294967296.0); }

private:
    std::uint32_t Next()
    {
        if (left_ == 0)
            Reserve();
        --left_;
        state_ = NextRandomState(state_);
        return state_;
    }
    void Reserve();
    std::uint32_t state_ = 0;     //!< the generator's state after the last draw handed out
    std::uint32_t blockEnd_ = 0;  //!< the global state right after our reserved block
    std::uint32_t left_ = 0;      //!< draws left in the block
    bool reserved_ = false;
};

} // namespace velumbra

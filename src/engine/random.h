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

} // namespace velumbra

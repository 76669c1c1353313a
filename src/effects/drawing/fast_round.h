#pragma once
// Rounding for the tight loops of the drawing effects.

namespace velumbra {

//! The same as Round (nearest, ties to even) for |v| < 2^51, without a library
//! call: adding 1.5 × 2^52 leaves no fraction bits, so the addition itself
//! rounds in the current (nearest-even) mode.
inline int RoundInLoop(double v)
{
    constexpr double kShift = 6755399441055744.0;  // 1.5 × 2^52
    return int((v + kShift) - kShift);
}

} // namespace velumbra

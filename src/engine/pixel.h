#pragma once
// Pixel conventions shared by every effect: the 32-bit colour type, row views,
// and the integer and rounding arithmetic the effect formulas assume.

#include <QtGlobal>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velumbra {

//! A colour 0xAARRGGBB. In memory (little-endian) its bytes are B, G, R, A:
//! exactly a pixel of a BGRA 8888 surface.
using Argb = std::uint32_t;

//! Byte view of a Argb in memory order.
union ArgbBytes {
    struct {
        std::uint8_t B, G, R, A;
    };
    Argb Color;
};
static_assert(sizeof(ArgbBytes) == 4);

using ArgbArray = Argb[];
using ArgbRow = Argb*;
//! A pixel buffer: W × H pixels, row-major, no padding (row bytes W × 4).
using PixelBuffer = std::vector<Argb>;
using IntGrid = std::vector<std::vector<int>>;

struct GradientInfo {
    float Angle = 0.0f;          //!< radians
    std::uint8_t Magnitude = 0;  //!< 0 … 255
};

constexpr std::uint8_t AlphaOf(Argb c) { return std::uint8_t(c >> 24); }
constexpr std::uint8_t RedOf(Argb c) { return std::uint8_t(c >> 16); }
constexpr std::uint8_t GreenOf(Argb c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t BlueOf(Argb c) { return std::uint8_t(c); }
constexpr Argb MakeColor(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}

constexpr double PiOver180 = 0.017453292519943295;

//! Round to nearest, ties to the even neighbour (2.5 → 2, 3.5 → 4).
inline int Round(double v) { return int(std::nearbyint(v)); }
inline qint64 Round64(double v) { return qint64(std::nearbyint(v)); }
//! The same as Round for |v| < 2^51, without a library call, for tight loops:
//! adding 1.5 × 2^52 leaves no fraction bits, so the addition itself rounds in
//! the current (nearest-even) mode.
inline int RoundInLoop(double v)
{
    constexpr double shift = 6755399441055744.0;  // 1.5 × 2^52
    return int((v + shift) - shift);
}
//! Round half to even for |v| < 2^22, without a library call: adding and
//! removing 1.5 × 2^23 leaves the float rounded to an integer in the default
//! rounding mode. Gives the same result as Round(v) over that range.
inline int RoundFloatInLoop(float v)
{
    // IEEE arithmetic (no -ffast-math) keeps the compiler from folding the pair away.
    constexpr float shift = 12582912.0f;  // 1.5 × 2^23
    return int((v + shift) - shift);
}
//! Drop the fraction toward zero.
inline int Trunc(double v) { return int(v); }
//! Smallest integer not below v.
inline int Ceil(double v) { return int(std::ceil(v)); }

//! Integer division truncating toward zero, and its remainder (sign of the dividend).
//! C++ already defines / and % this way; the names make formulas read like the design.
constexpr int Div(int a, int b) { return a / b; }
constexpr int Mod(int a, int b) { return a % b; }

template <typename T>
constexpr T Clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

//! Exact x / 255 for x in 0 … 255 × 255, rounded to nearest.
constexpr unsigned Div255Round(unsigned x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

//! Premultiplied → straight colour for one pixel (0 alpha gives transparent black).
Argb Unpremultiply(Argb c);
//! Straight → premultiplied colour for one pixel, rounding to nearest.
Argb Premultiply(Argb c);

} // namespace velumbra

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
using TAlphaColor = std::uint32_t;

//! Byte view of a TAlphaColor in memory order.
union TAlphaColorRec {
    struct {
        std::uint8_t B, G, R, A;
    };
    TAlphaColor Color;
};
static_assert(sizeof(TAlphaColorRec) == 4);

using TAlphaColorArray = TAlphaColor[];
using PAlphaColorArray = TAlphaColor*;
//! A pixel buffer: W × H pixels, row-major, no padding (row bytes W × 4).
using PixelBuffer = std::vector<TAlphaColor>;
using T2DIntArray = std::vector<std::vector<int>>;

struct TGradientInfo {
    float Angle = 0.0f;          //!< radians
    std::uint8_t Magnitude = 0;  //!< 0 … 255
};

constexpr std::uint8_t AlphaOf(TAlphaColor c) { return std::uint8_t(c >> 24); }
constexpr std::uint8_t RedOf(TAlphaColor c) { return std::uint8_t(c >> 16); }
constexpr std::uint8_t GreenOf(TAlphaColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t BlueOf(TAlphaColor c) { return std::uint8_t(c); }
constexpr TAlphaColor MakeColor(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return (TAlphaColor(a) << 24) | (TAlphaColor(r) << 16) | (TAlphaColor(g) << 8) | TAlphaColor(b);
}

constexpr double PiOver180 = 0.017453292519943295;

//! Round to nearest, ties to the even neighbour (2.5 → 2, 3.5 → 4).
inline int Round(double v) { return int(std::nearbyint(v)); }
inline qint64 Round64(double v) { return qint64(std::nearbyint(v)); }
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
TAlphaColor Unpremultiply(TAlphaColor c);
//! Straight → premultiplied colour for one pixel, rounding to nearest.
TAlphaColor Premultiply(TAlphaColor c);

} // namespace velumbra

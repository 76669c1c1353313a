#pragma once
// The 3 × 3 gradient the effects steer their strokes by: Sobel weights
// (1, 2, 1) unless an effect asks for others, and the gradient map of the
// painting effects built from it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/pixel.h"

namespace velumbra {

//! Horizontal and vertical change across a 3 × 3 neighbourhood.
struct Gradient {
    int gx = 0;  //!< right column minus left column
    int gy = 0;  //!< bottom row minus top row
};

//! The gradient at (x, y) of the samples at(x, y), which must not lie on the
//! border; side is the weight of the corner samples, centre the weight of the
//! middle one of each column or row.
template <typename Sample>
inline Gradient GradientAt(const Sample& at, int x, int y, int side = 1, int centre = 2)
{
    Gradient g;
    g.gx = side * at(x + 1, y - 1) + centre * at(x + 1, y) + side * at(x + 1, y + 1)
           - side * at(x - 1, y - 1) - centre * at(x - 1, y) - side * at(x - 1, y + 1);
    g.gy = side * at(x - 1, y + 1) + centre * at(x, y + 1) + side * at(x + 1, y + 1)
           - side * at(x - 1, y - 1) - centre * at(x, y - 1) - side * at(x + 1, y - 1);
    return g;
}

//! The gradient map of a w × h picture of samples at(x, y): each inner cell
//! holds |gx| + |gy| (at most 255) and the gradient's direction plus
//! angleOffset; border cells stay zero.
template <typename Sample>
std::vector<GradientInfo> GradientMap(int w, int h, const Sample& at, double angleOffset = 0.0)
{
    std::vector<GradientInfo> map(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const Gradient g = GradientAt(at, x, y);
            GradientInfo& cell = map[size_t(y) * size_t(w) + size_t(x)];
            cell.Magnitude = std::uint8_t(std::min(std::abs(g.gx) + std::abs(g.gy), 255));
            cell.Angle = float(std::atan2(double(g.gy), double(g.gx)) + angleOffset);
        }
    return map;
}

//! A quarter turn as the drawing effects round it (not π / 2): added to a
//! gradient's direction it gives the direction along the edge. Kept at this
//! value so drawings stay as they are.
constexpr double AlongEdgeTurn = 1.5707;

} // namespace velumbra

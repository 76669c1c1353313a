#pragma once
// Embossing a surface texture (paper, canvas, fabric…) into a picture: the
// picture's brightness is modulated pixel by pixel by the luminance of the
// tiled texture around its mean, so where the texture is darker than its mean
// the picture gets lighter and vice versa, and the average brightness stays.

#include <cstdint>
#include <vector>

#include "engine/image.h"

namespace velumbra {

//! The texture's luminance, Round(0.299 R + 0.587 G + 0.114 B) of each
//! straight colour (ties to even), and its mean (the sum div the pixel count).
struct TextureLuminance {
    int width = 0, height = 0;
    std::vector<std::uint8_t> values;  //!< row-major, width × height
    int mean = 128;
    bool isEmpty() const { return values.empty(); }
    int at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

//! The table of a texture picture; empty (mean 128) for a null one.
TextureLuminance BuildTextureLuminance(const Image& texture);

//! The scale range the texture tool offers (the texture tile's size factor).
constexpr double MinTextureScale = 0.1;
constexpr double MaxTextureScale = 10.0;

//! Modulates the surface in place. With k = strength / 100 and the tile
//! scaled to Round(width × scale) × Round(height × scale) pixels, pixel (x, y)
//! samples the table bilinearly at ((x + phase) mod tile width) / scale and
//! the same for y, and d = k × (mean − t) is added to its colour. Opaque pixels
//! get Round(c + d) on each channel, clamped to 0 … 255; transparent pixels
//! stay as they are; translucent ones get d on their straight colour (d × alpha
//! / 255 on the stored channels, clamped to their alpha), so the result stays
//! a valid premultiplied pixel. The scale is kept within MinTextureScale …
//! MaxTextureScale. Rows are shared out over the cores.
void ModulateByTexture(Surface& surface, const TextureLuminance& texture, double strength, double scale,
                       int phase);

//! The picture with the texture embossed at a random phase (a uniform draw in
//! 0 … min(width, height) − 1 of the texture from the process-wide generator,
//! the same for x and y): what "Apply texture" does. The picture comes back
//! unchanged for a null or empty texture.
Image ApplyTextureOverlay(const Image& picture, const Image& texture, int strength, double scale);

} // namespace velumbra

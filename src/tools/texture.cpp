/*
 * Embosses a texture's brightness into a picture. BuildTextureLuminance reduces the texture to one
 * luminance byte per pixel plus their mean. Modulate tiles that table over the picture, samples it
 * bilinearly and shifts each pixel's colour by strength / 100 times (mean − luminance).
 * ModulateByTexture runs this in place on a surface, while ApplyTextureOverlay builds the table,
 * draws a random phase and writes into a new surface. Rows are handed out through
 * ParallelForRange, and each row reads only tables built before the loop starts.
 */
#include "tools/texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/parallel.h"
#include "engine/pixel.h"
#include "engine/random.h"

namespace velumbra {

namespace {

//! Round half to even in single precision, without a library call.
inline int RoundFloat(float v)
{
#if defined(__SSE__)
    // This conversion follows the current SSE rounding mode, which is round-half-to-even by
    // default.
    return _mm_cvt_ss2si(_mm_set_ss(v));
#else
    return int(std::nearbyint(v));
#endif
}

//! Where one column (or row) of the picture samples the texture.
struct TexelSpan {
    // i0 and i1 are the two neighbouring texels, and f is the weight given to i1.
    int i0, i1;
    float f;
};

TexelSpan Texel(qint64 p, int phase, int tile, float scale, int size)
{
    // e.g. tile 50, p = 7, phase 3: (10 % 50) / 0.5 = 20, so texels 20 and 21 with f = 0. At the
    // last texel, i1 wraps to 0, so the tile's seam blends back into its first texel.
    const float u = float((p + phase) % tile) / scale;
    const int whole = int(u);
    return {whole % size, (whole % size + 1) % size, u - float(whole)};
}

//! Modulates h rows of w pixels from src into dst (which may be the same).
void Modulate(const std::uint8_t* srcBase, qsizetype srcRowBytes, std::uint8_t* dstBase, qsizetype dstRowBytes,
              int w, int h, const TextureLuminance& tex, double strength, double scale, int phase)
{
    // std::clamp passes NaN through unchanged, so NaN is replaced by 1 before clamping.
    scale = std::isnan(scale) ? 1.0 : std::clamp(scale, MinTextureScale, MaxTextureScale);
    const int tw = tex.width, th = tex.height;
    // Tile sides in picture pixels are at least 1, so the modulo in Texel never divides by zero;
    // e.g. 256 × 0.1 gives 26. The `% size` in Texel keeps indices inside the texture when
    // rounding makes the tile a little larger.
    const int tileW = std::max(1, Round(tw * scale)), tileH = std::max(1, Round(th * scale));
    const float s = float(scale);
    phase = std::max(phase, 0);

    // d for every texture luminance t, and the new value of every opaque channel.
    const float k = float(strength / 100.0);
    std::array<float, 256> delta;
    for (int t = 0; t < 256; ++t)
        delta[size_t(t)] = k * float(tex.mean - t);
    // Row t holds Round(c + delta[t]) clamped to 0 … 255 for every channel value c; e.g. strength
    // 50, mean 128, t = 100 gives delta 14, so c = 250 maps to 255.
    std::vector<std::uint8_t> opaque(256 * 256);
    for (int t = 0; t < 256; ++t)
        for (int c = 0; c < 256; ++c)
            opaque[size_t(t) * 256 + size_t(c)] =
                std::uint8_t(std::clamp(RoundFloat(float(c) + delta[size_t(t)]), 0, 255));

    // Column sampling is the same on every row, so it is computed once; a negative width yields an
    // empty table.
    std::vector<TexelSpan> columns(size_t(std::max(w, 0)));
    for (int x = 0; x < w; ++x)
        columns[size_t(x)] = Texel(x, phase, tileW, s, tw);

    // Each pixel is read before it is written and each row touches only its own pixels, so src and
    // dst may be one buffer.
    ParallelForRange(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TexelSpan r = Texel(y, phase, tileH, s, th);
            const std::uint8_t* upper = tex.values.data() + size_t(r.i0) * size_t(tw);
            const std::uint8_t* lower = tex.values.data() + size_t(r.i1) * size_t(tw);
            const Argb* src = reinterpret_cast<const Argb*>(srcBase + y * srcRowBytes);
            Argb* dst = reinterpret_cast<Argb*>(dstBase + y * dstRowBytes);
            for (int x = 0; x < w; ++x) {
                const Argb p = src[x];
                const unsigned a = AlphaOf(p);
                if (a == 0) {
                    dst[x] = p;
                    continue;
                }
                const TexelSpan& c = columns[size_t(x)];
                const float top = float(upper[c.i0]) * (1 - c.f) + float(upper[c.i1]) * c.f;
                const float bottom = float(lower[c.i0]) * (1 - c.f) + float(lower[c.i1]) * c.f;
                // The bilinear sample is rounded back to a table index, so it can share the
                // precomputed tables.
                const int t = std::clamp(RoundFloat(top * (1 - r.f) + bottom * r.f), 0, 255);
                if (a == 255) {
                    const std::uint8_t* to = opaque.data() + size_t(t) * 256;
                    dst[x] = MakeColor(255, to[RedOf(p)], to[GreenOf(p)], to[BlueOf(p)]);
                } else {
                    // The change of the straight colour, on the stored channels.
                    const float d = delta[size_t(t)] * float(a) / 255.0f;
                    auto channel = [&](unsigned v) { return unsigned(std::clamp(RoundFloat(float(v) + d), 0, int(a))); };
                    dst[x] = MakeColor(a, channel(RedOf(p)), channel(GreenOf(p)), channel(BlueOf(p)));
                }
            }
        }
    }, 16);
}

} // namespace

TextureLuminance BuildTextureLuminance(const Image& texture)
{
    TextureLuminance lum;
    if (texture.isNull() || texture.width() <= 0 || texture.height() <= 0)
        return lum;
    const int w = texture.width(), h = texture.height();
    lum.width = w;
    lum.height = h;
    lum.values.resize(size_t(w) * size_t(h));
    // One sum per row lets the threads work without sharing an accumulator.
    std::vector<qint64> rowSums(static_cast<size_t>(h));
    ParallelForRange(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* row = texture.constRow(y);
            std::uint8_t* out = lum.values.data() + size_t(y) * size_t(w);
            qint64 sum = 0;
            for (int x = 0; x < w; ++x) {
                // Translucent pixels are unpremultiplied first so that luminance measures their
                // straight colour.
                const Argb c = AlphaOf(row[x]) == 255 ? row[x] : Unpremultiply(row[x]);
                const int v = Round(0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c));
                out[x] = std::uint8_t(v);
                sum += v;
            }
            rowSums[size_t(y)] = sum;
        }
    }, 16);
    qint64 total = 0;
    for (qint64 s : rowSums)
        total += s;
    // The mean is truncated; e.g. a total of 1001 over 4 pixels gives 250.
    lum.mean = int(total / (qint64(w) * h));
    return lum;
}

void ModulateByTexture(Surface& surface, const TextureLuminance& texture, double strength, double scale, int phase)
{
    if (surface.isNull() || texture.isEmpty())
        return;
    auto* bits = reinterpret_cast<std::uint8_t*>(surface.pixels());
    Modulate(bits, surface.rowBytes(), bits, surface.rowBytes(), surface.width(), surface.height(), texture,
             strength, scale, phase);
}

Image ApplyTextureOverlay(const Image& picture, const Image& texture, int strength, double scale)
{
    if (picture.isNull())
        return picture;
    const TextureLuminance lum = BuildTextureLuminance(texture);
    if (lum.isEmpty())
        return picture;
    // A single phase shifts both axes by the same amount.
    const int phase = Random(std::min(lum.width, lum.height));
    Surface out(picture.width(), picture.height());
    // A failed allocation returns null, whereas a bad texture returns the picture unchanged.
    if (out.isNull())
        return {};
    qsizetype srcRowBytes = 0;
    // The picture's own row stride is read alongside out's, because the two buffers may be laid
    // out differently.
    const auto* src = reinterpret_cast<const std::uint8_t*>(picture.peekPixels(&srcRowBytes));
    Modulate(src, srcRowBytes, reinterpret_cast<std::uint8_t*>(out.pixels()), out.rowBytes(), out.width(),
             out.height(), lum, strength, scale, phase);
    return std::move(out).intoImage();
}

} // namespace velumbra

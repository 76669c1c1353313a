// Stippling (effect 201): black and white dots by Atkinson error diffusion,
// passing on only three quarters of each pixel's error (six neighbours, one
// eighth each), which keeps highlights and shadows clean.

#include <array>
#include <cmath>

#include "effects/drawing/drawing_effects.h"
#include "effects/drawing/fast_round.h"
#include "engine/parallel.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! Luminance 0 … 1 of stored channels, in double precision rounded to single.
struct LuminanceTables {
    std::array<double, 256> r, g, b;
    std::array<float, 256> grey;  //!< luminance of (v, v, v)
    LuminanceTables()
    {
        for (int v = 0; v < 256; ++v) {
            r[v] = 0.299 * v;
            g[v] = 0.587 * v;
            b[v] = 0.114 * v;
        }
        for (int v = 0; v < 256; ++v)
            grey[v] = (*this)(v, v, v);
    }
    float operator()(unsigned R, unsigned G, unsigned B) const { return float((r[R] + g[G] + b[B]) / 255.0); }
};

//! A white or black dot under alpha a, premultiplied.
inline TAlphaColor DotColor(unsigned a, bool white)
{
    const unsigned c = white ? a : 0;
    return MakeColor(a, c, c, c);
}

//! Premultiplied source-over.
inline TAlphaColor SourceOver(TAlphaColor src, TAlphaColor dst)
{
    const unsigned a = AlphaOf(src);
    if (a == 255 || dst == 0)
        return src;
    const unsigned k = 255 - a;
    return MakeColor(a + Div255Round(AlphaOf(dst) * k), RedOf(src) + Div255Round(RedOf(dst) * k),
                     GreenOf(src) + Div255Round(GreenOf(dst) * k), BlueOf(src) + Div255Round(BlueOf(dst) * k));
}

const LuminanceTables& Tables()
{
    static const LuminanceTables t;
    return t;
}

} // namespace

void Stippling(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview)
{
    const float t = float(P1) / 255.0f;  // threshold: the higher, the more pixels turn black

    if (Source.isNull() || Dest.isNull())
        return;
    const int W = Source.width(), H = Source.height();
    if (Dest.width() < W || Dest.height() < H)
        return;
    const LuminanceTables& lum = Tables();

    // A pixel's state is its luminance: the source's at first, and once error
    // has reached it, the luminance of the 8-bit grey it was quantised to. The
    // plane has a margin (one column left, two right, two rows below) that
    // takes the error falling outside the picture, which is thereby lost.
    const size_t stride = size_t(W) + 3;
    std::vector<float> L(stride * (size_t(H) + 2), 0.0f);
    auto lrow = [&](int y) { return L.data() + size_t(y) * stride + 1; };
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TAlphaColor* s = Source.constRow(y);
            float* l = lrow(y);
            for (int x = 0; x < W; ++x)
                l[x] = lum(RedOf(s[x]), GreenOf(s[x]), BlueOf(s[x]));
        }
    }, 16);

    // The diffusion is inherently sequential: every pixel depends on the error
    // of the pixels before it in reading order. The two pixels ahead in the row
    // are carried in registers; rows below are written as the error arrives.
    std::vector<std::uint8_t> ink(size_t(W) * size_t(H));
    const float* grey = lum.grey.data();
    auto quantise = [grey](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return grey[RoundInLoop(double(v) * 255.0)];
    };
    for (int y = 0; y < H; ++y) {
        const float* here = lrow(y);
        float* below = lrow(y + 1);
        float* below2 = lrow(y + 2);
        std::uint8_t* k = ink.data() + size_t(y) * size_t(W);
        float next1 = here[0], next2 = here[1];
        for (int x = 0; x < W; ++x) {
            const float l = next1;
            const float o = l >= t ? 1.0f : 0.0f;
            k[x] = o != 0.0f ? 255 : 0;
            const float e8 = (l - o) / 8.0f;
            next1 = quantise(next2 + e8);
            next2 = quantise(here[x + 2] + e8);
            below[x - 1] = quantise(below[x - 1] + e8);
            below[x] = quantise(below[x] + e8);
            below[x + 1] = quantise(below[x + 1] + e8);
            below2[x] = quantise(below2[x] + e8);
        }
    }

    // The dots keep the source's alpha; colour bytes are scaled by it so the
    // result stays a valid premultiplied picture. They are drawn over Dest
    // (source-over), which on the runner's fresh surface is a plain copy.
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TAlphaColor* s = Source.constRow(y);
            const std::uint8_t* k = ink.data() + size_t(y) * size_t(W);
            TAlphaColor* d = Dest.row(y);
            for (int x = 0; x < W; ++x)
                d[x] = SourceOver(DotColor(AlphaOf(s[x]), k[x] != 0), d[x]);
        }
    }, 16);
}

} // namespace velumbra

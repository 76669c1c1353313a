// Stippling (effect 201): black and white dots by Atkinson error diffusion,
// passing on only three quarters of each pixel's error (six neighbours, one
// eighth each), which keeps highlights and shadows clean.

#include <array>
#include <cmath>

#include "effects/drawing/drawing_effects.h"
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
inline Argb DotColor(unsigned a, bool white)
{
    const unsigned c = white ? a : 0;
    return MakeColor(a, c, c, c);
}

//! Premultiplied source-over.
inline Argb SourceOver(Argb src, Argb dst)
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

void Stippling(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0];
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
            const Argb* s = Source.constRow(y);
            float* l = lrow(y);
            for (int x = 0; x < W; ++x)
                l[x] = lum(RedOf(s[x]), GreenOf(s[x]), BlueOf(s[x]));
        }
    }, 16);

    // The diffusion is inherently sequential: every pixel depends on the error
    // of the pixels before it in reading order, so the loop is kept short on
    // latency: the cells of this row and the row below that several pixels in
    // turn pass error to are carried in registers, and from the second pixel
    // of a row on, the pixel's value is known by its 8-bit grey, whose dot and
    // error come from a table.
    std::vector<std::uint8_t> ink(size_t(W) * size_t(H));
    const float* grey = lum.grey.data();
    auto level = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return RoundInLoop(double(v) * 255.0);
    };
    std::array<float, 256> errorOf{};
    std::array<std::uint8_t, 256> dotOf{};
    for (int g = 0; g < 256; ++g) {
        const float o = grey[g] >= t ? 1.0f : 0.0f;
        dotOf[size_t(g)] = o != 0.0f ? 255 : 0;
        errorOf[size_t(g)] = (grey[g] - o) / 8.0f;
    }
    for (int y = 0; y < H; ++y) {
        const float* here = lrow(y);
        float* below = lrow(y + 1);
        float* below2 = lrow(y + 2);
        std::uint8_t* k = ink.data() + size_t(y) * size_t(W);
        float belowLeft = below[-1], belowHere = below[0];  // cells x − 1 and x of the row below
        int ahead1 = 0;      // level of pixel x + 1
        float ahead2 = 0;    // value of pixel x + 2
        auto pass = [&](int x, float e8) {
            const float belowRight = below[x + 1];
            below[x - 1] = grey[level(belowLeft + e8)];
            belowLeft = grey[level(belowHere + e8)];
            belowHere = grey[level(belowRight + e8)];
            below2[x] = grey[level(below2[x] + e8)];
        };
        {
            // The first pixel of a row may still hold the source's value.
            const float l = here[0];
            const float o = l >= t ? 1.0f : 0.0f;
            k[0] = o != 0.0f ? 255 : 0;
            const float e8 = (l - o) / 8.0f;
            ahead1 = level(here[1] + e8);
            ahead2 = grey[level(here[2] + e8)];
            pass(0, e8);
        }
        for (int x = 1; x < W; ++x) {
            const float e8 = errorOf[size_t(ahead1)];
            k[x] = dotOf[size_t(ahead1)];
            ahead1 = level(ahead2 + e8);
            ahead2 = grey[level(here[x + 2] + e8)];
            pass(x, e8);
        }
        below[W - 1] = belowLeft;
        below[W] = belowHere;
    }

    // The dots keep the source's alpha; colour bytes are scaled by it so the
    // result stays a valid premultiplied picture. They are drawn over Dest
    // (source-over), which on the runner's fresh surface is a plain copy.
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* s = Source.constRow(y);
            const std::uint8_t* k = ink.data() + size_t(y) * size_t(W);
            Argb* d = Dest.row(y);
            for (int x = 0; x < W; ++x)
                d[x] = SourceOver(DotColor(AlphaOf(s[x]), k[x] != 0), d[x]);
        }
    }, 16);
}

} // namespace velumbra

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
    // has reached it, the luminance of the 8-bit grey it was quantised to.
    std::vector<float> L(size_t(W) * size_t(H));
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TAlphaColor* s = Source.constRow(y);
            float* l = L.data() + size_t(y) * size_t(W);
            for (int x = 0; x < W; ++x)
                l[x] = lum(RedOf(s[x]), GreenOf(s[x]), BlueOf(s[x]));
        }
    }, 16);

    // The diffusion is inherently sequential: every pixel depends on the error
    // of the pixels before it in reading order.
    std::vector<std::uint8_t> ink(size_t(W) * size_t(H));
    const float* grey = lum.grey.data();
    auto spread = [&](size_t j, float e8) {
        float v = L[j] + e8;
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        L[j] = grey[RoundInLoop(double(v) * 255.0)];
    };
    for (int y = 0; y < H; ++y) {
        const bool row1 = y + 1 < H, row2 = y + 2 < H;
        const size_t base = size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            const size_t i = base + size_t(x);
            const float l = L[i];
            const float o = l >= t ? 1.0f : 0.0f;
            ink[i] = o != 0.0f ? 255 : 0;
            const float e8 = (l - o) / 8.0f;
            if (x + 1 < W)
                spread(i + 1, e8);
            if (x + 2 < W)
                spread(i + 2, e8);
            if (row1) {
                const size_t d = i + size_t(W);
                if (x >= 1)
                    spread(d - 1, e8);
                spread(d, e8);
                if (x + 1 < W)
                    spread(d + 1, e8);
            }
            if (row2)
                spread(i + 2 * size_t(W), e8);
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

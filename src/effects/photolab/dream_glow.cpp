// Effect 400, Dream glow: a soft-focus glow. A Gaussian-blurred copy of the
// photograph is brightened and screened over the photograph, the screen result
// is mixed back over the photograph by the strength, and the colours can be
// made more vivid. Before the blend the whole picture can be darkened or
// lightened. Works on the stored (premultiplied) channel values.

#include <algorithm>
#include <array>
#include <vector>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

//! Pixels this transparent are left as the source has them.
constexpr int kMaxUntouchedAlpha = 5;

//! Everything the per-pixel pass needs, as tables built once per run.
struct DreamGlowTables {
    //! Blend of one channel, indexed by [unblurred value × 256 + glow value]:
    //! darken/lighten the unblurred value (and darken the glow the same way),
    //! brighten the glow by the exposure, screen the glow over the value and
    //! mix the screen result in by the strength.
    std::vector<std::uint8_t> blend;
    //! Vibrance, indexed by [channel × 256 + luma J], clamped to 0 … 255;
    //! empty when vibrance is off.
    std::vector<std::uint8_t> vibrance;
};

DreamGlowTables MakeTables(int P2, int P3, int P4, int P5)
{
    const int f = 2 * (P5 - 50);               // darken/lighten, -100 … 100
    const float k = 1.0f + float(f) / 100.0f;  // darkening factor when f < 0
    std::array<int, 256> base{}, glow{};
    for (int v = 0; v < 256; ++v) {
        int d = v, g = v;
        if (f < 0) {
            d = Clamp(RoundFloatInLoop(float(v) * k), 0, 255);
            g = d;
        } else if (f > 0) {
            d = Clamp(v + f, 0, 255);  // the glow is not lightened
        }
        if (P2 > 0)
            g = Clamp(g + g * P2 / 200, 0, 255);
        base[size_t(v)] = d;
        glow[size_t(v)] = g;
    }
    DreamGlowTables t;
    t.blend.resize(256 * 256);
    for (int dv = 0; dv < 256; ++dv)
        for (int gv = 0; gv < 256; ++gv) {
            const int d = base[size_t(dv)], g = glow[size_t(gv)];
            const int screen = 255 - (255 - d) * (255 - g) / 255;
            t.blend[size_t(dv * 256 + gv)] = std::uint8_t(Clamp(d + (screen - d) * P3 / 100, 0, 255));
        }
    if (P4 > 0) {
        t.vibrance.resize(256 * 256);
        for (int o = 0; o < 256; ++o)
            for (int J = 0; J < 256; ++J)
                t.vibrance[size_t(o * 256 + J)] = std::uint8_t(Clamp(J + (o - J) * (P4 + 100) / 100, 0, 255));
    }
    return t;
}

//! Screen of the glow over the pixel, mixed in by the strength, then vibrance:
//! rows [y0, y1) of src and glow into dest.
void BlendGlowRows(const Image& src, const Image& glowImage, Surface& dest, const DreamGlowTables& t, int y0, int y1)
{
    const int w = dest.width();
    const std::uint8_t* blend = t.blend.data();
    const std::uint8_t* vibrance = t.vibrance.empty() ? nullptr : t.vibrance.data();
    for (int y = y0; y < y1; ++y) {
        const Argb* s = src.constRow(y);
        const Argb* g = glowImage.constRow(y);
        Argb* d = dest.row(y);
        for (int x = 0; x < w; ++x) {
            const Argb sc = s[x];
            const unsigned a = AlphaOf(sc);
            if (a <= unsigned(kMaxUntouchedAlpha)) {
                d[x] = sc;
                continue;
            }
            const Argb gc = g[x];
            unsigned r = blend[(RedOf(sc) << 8) | RedOf(gc)];
            unsigned gr = blend[(GreenOf(sc) << 8) | GreenOf(gc)];
            unsigned b = blend[(BlueOf(sc) << 8) | BlueOf(gc)];
            if (vibrance) {
                const unsigned J = (77 * r + 150 * gr + 29 * b) >> 8;
                r = vibrance[(r << 8) | J];
                gr = vibrance[(gr << 8) | J];
                b = vibrance[(b << 8) | J];
            }
            // Stored channels never exceed the alpha: for opaque pixels this is
            // the 0 … 255 clamp, for translucent ones it keeps the pixel valid.
            d[x] = (sc & 0xFF000000u) | (std::min(r, a) << 16) | (std::min(gr, a) << 8) | std::min(b, a);
        }
    }
}

} // namespace

void DreamGlow(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    // P1 glow radius (blur sigma), P2 exposure, P3 strength, P4 vibrance,
    // P5 darken/lighten around 50. Previews do the same work on their region.
    const float sigma = float(P1);
    const DreamGlowTables tables = MakeTables(P2, P3, P4, P5);

    if (Source.isNull() || Dest.isNull())
        return;
    if (Source.width() == 0 || Source.height() == 0 || Dest.size() != Source.size()) {
        photolab::CopyImageInto(Source, Dest);
        return;
    }

    const Image glow = GaussianBlur(Source, sigma, sigma, TileMode::Clamp);
    if (glow.isNull() || glow.size() != Source.size()) {
        photolab::CopyImageInto(Source, Dest);
        return;
    }

    photolab::ForEachRowBand(Dest.height(), [&](int y0, int y1) { BlendGlowRows(Source, glow, Dest, tables, y0, y1); });
}

} // namespace velumbra

// Effect 400, Dream glow: a soft-focus glow. A Gaussian-blurred copy of the
// photograph is brightened and screened over the photograph, the screen result
// is mixed back over the photograph by the strength, and the colours can be
// made more vivid. Before the blend the whole picture can be darkened or
// lightened. Works on the stored (premultiplied) channel values.

#include <array>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

//! Pixels this transparent are left as the source has them.
constexpr int kMaxUntouchedAlpha = 5;

struct DreamGlowSettings {
    int exposure = 0;  //!< P2: glow + glow × P2 div 200
    int strength = 0;  //!< P3: percentage of the screen result mixed in
    int vibrance = 0;  //!< P4: saturation boost (P4 + 100) / 100 when > 0
    //! Darken/lighten of the unblurred pixel, then the same darkening and the
    //! exposure of the glow, one table each (built once per run).
    std::array<std::uint8_t, 256> base{};
    std::array<std::uint8_t, 256> glow{};
};

DreamGlowSettings MakeSettings(int P2, int P3, int P4, int P5)
{
    DreamGlowSettings s;
    s.exposure = P2;
    s.strength = P3;
    s.vibrance = P4;
    const int f = 2 * (P5 - 50);            // darken/lighten, -100 … 100
    const float k = 1.0f + float(f) / 100.0f;  // darkening factor when f < 0
    for (int v = 0; v < 256; ++v) {
        int d = v, g = v;
        if (f < 0) {
            d = Clamp(photolab::RoundF(float(v) * k), 0, 255);
            g = d;
        } else if (f > 0) {
            d = Clamp(v + f, 0, 255);  // the glow is not lightened
        }
        if (P2 > 0)
            g = Clamp(g + g * P2 / 200, 0, 255);
        s.base[size_t(v)] = std::uint8_t(d);
        s.glow[size_t(v)] = std::uint8_t(g);
    }
    return s;
}

//! Screen of the glow over the pixel, mixed in by the strength, then vibrance.
//! Rows [y0, y1) of dest are modified in place.
void BlendGlowRows(Surface& dest, const Image& glowImage, const DreamGlowSettings& s, int y0, int y1)
{
    const int w = dest.width();
    for (int y = y0; y < y1; ++y) {
        TAlphaColor* d = dest.row(y);
        const TAlphaColor* g = glowImage.constRow(y);
        for (int x = 0; x < w; ++x) {
            const TAlphaColor dc = d[x];
            const int a = int(AlphaOf(dc));
            if (a <= kMaxUntouchedAlpha)
                continue;
            const TAlphaColor gc = g[x];
            int o[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;  // R, G, B
                const int dv = s.base[(dc >> shift) & 0xFF];
                const int gv = s.glow[(gc >> shift) & 0xFF];
                const int screen = 255 - (255 - dv) * (255 - gv) / 255;
                o[c] = dv + (screen - dv) * s.strength / 100;
            }
            if (s.vibrance > 0) {
                const int J = (77 * o[0] + 150 * o[1] + 29 * o[2]) >> 8;
                for (int& v : o)
                    v = J + (v - J) * (s.vibrance + 100) / 100;
            }
            // Stored channels never exceed the alpha: for opaque pixels this is
            // the 0 … 255 clamp, for translucent ones it keeps the pixel valid.
            d[x] = MakeColor(unsigned(a), unsigned(Clamp(o[0], 0, a)), unsigned(Clamp(o[1], 0, a)),
                             unsigned(Clamp(o[2], 0, a)));
        }
    }
}

} // namespace

void DreamGlow(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview)
{
    // P1 glow radius (blur sigma), P2 exposure, P3 strength, P4 vibrance,
    // P5 darken/lighten around 50. Previews do the same work on their region.
    const float sigma = float(P1);
    const DreamGlowSettings settings = MakeSettings(P2, P3, P4, P5);

    if (Source.isNull() || Dest.isNull())
        return;
    // The destination is the working buffer: it starts as the unblurred copy.
    photolab::CopyImageInto(Source, Dest);
    if (Source.width() == 0 || Source.height() == 0 || Dest.size() != Source.size())
        return;

    const Image glow = GaussianBlur(Source, sigma, sigma, TileMode::Clamp);
    if (glow.isNull() || glow.size() != Source.size())
        return;

    photolab::ForEachRowBand(Dest.height(), [&](int y0, int y1) { BlendGlowRows(Dest, glow, settings, y0, y1); });
}

} // namespace velumbra

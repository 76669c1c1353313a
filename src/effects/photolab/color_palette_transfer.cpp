// Effect 402, Color Palette Transfer: despite its catalogue name, a film-look
// grade. One of five fixed colour matrices (sepia, warm, cool, soft, vivid) is
// applied to every pixel, then the blacks are lifted ("fade"), a fixed
// mid-tone film grain is added, a radial vignette darkens the corners, and the
// result is mixed with the untouched colour. A value of 0 for any slider
// selects a stated substitute rather than switching its element off.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"

namespace velumbra {

namespace {

//! Rows R′, G′, B′ of a preset: a·r + b·g + c·b + d on straight 0 … 1 channels.
using FilmPreset = std::array<std::array<float, 4>, 3>;

constexpr std::array<FilmPreset, 5> kFilmPresets{{
    {{{0.393f, 0.769f, 0.189f, 0.0f}, {0.349f, 0.686f, 0.168f, 0.0f}, {0.272f, 0.534f, 0.131f, 0.0f}}},  // sepia
    {{{1.1f, 0.05f, 0.0f, 0.05f}, {0.1f, 0.95f, 0.05f, 0.08f}, {0.05f, 0.1f, 0.75f, 0.1f}}},             // warm
    {{{0.85f, 0.1f, 0.05f, 0.08f}, {0.05f, 0.9f, 0.1f, 0.08f}, {0.1f, 0.15f, 1.0f, 0.05f}}},             // cool
    {{{1.0f, 0.2f, 0.2f, 0.0f}, {0.2f, 1.0f, 0.2f, 0.0f}, {0.2f, 0.2f, 1.0f, 0.0f}}},                    // soft
    {{{1.05f, 0.1f, -0.05f, 0.03f}, {0.05f, 1.0f, 0.1f, 0.0f}, {0.1f, 0.05f, 1.1f, 0.05f}}},             // vivid
}};

//! Pixels this transparent are copied unchanged.
constexpr int kMaxUntouchedAlpha = 4;

struct FilmSettings {
    FilmPreset preset{};
    float grainAmount = 0;  //!< G / 100 × 0.15
    float fadeAmount = 0;   //!< F / 100 × 0.2
    float mix = 1;          //!< s: share of the graded colour
    float cx = 0, cy = 0;   //!< centre of the vignette
    float cornerDistance = 0;  //!< D, distance of a corner from the centre
    float innerRadius = 0;     //!< r: no vignette inside
};

// Four pixels are graded at once in vector registers; each lane does exactly
// the single-precision arithmetic of one pixel, so the result does not depend
// on where a pixel falls.
using photolab::Clamp4;
using photolab::Min4;
using photolab::Splat;
using photolab::ToFloat;

struct FilmConstants {
    Float4 m[3][4];  //!< the preset, broadcast
    float fadeKeep, vignetteSpan, insideSquared;
};

//! Grades the 4 pixels in[0 … 3] of row y starting at column x0 into out.
void GradeQuad(const Argb* in, Argb* out, int x0, int y, const FilmSettings& s,
               const FilmConstants& k)
{
    UInt4 px;
    std::memcpy(&px, in, sizeof px);
    const UInt4 alpha = px >> 24;
    const Float4 a = ToFloat(alpha);
    // Straight colour c / a (for a = 255 that is c / 255). Nearly transparent
    // lanes compute nonsense that is never stored.
    const Float4 src[3] = {ToFloat((px >> 16) & 0xFFu) / a, ToFloat((px >> 8) & 0xFFu) / a, ToFloat(px & 0xFFu) / a};
    Float4 v[3];
    for (int c = 0; c < 3; ++c) {
        const Float4 graded = Clamp4(k.m[c][0] * src[0] + k.m[c][1] * src[1] + k.m[c][2] * src[2] + k.m[c][3], 0.0f, 1.0f);
        v[c] = graded * k.fadeKeep + s.fadeAmount;  // fade: lift the blacks
    }
    // Grain: a fixed hash of the position, strongest in the mid-tones.
    const UInt4 xs = UInt4{0, 1, 2, 3} + std::uint32_t(x0);
    UInt4 h = xs * 747796405u - std::uint32_t(y) * 1403630843u;
    h ^= h >> 16;
    h *= 0x9E3779B1u;
    const Float4 noise = (ToFloat(h & 0xFFFFu) / 65535.0f - 0.5f) * 2.0f;
    const Float4 luma = 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2];
    const Float4 centred = luma - 0.5f;
    const Float4 weight = 1.0f - (centred < 0 ? -centred : centred) * 2.0f;
    const Float4 grain = noise * s.grainAmount * weight;
    for (Float4& ch : v)
        ch = Clamp4(ch + grain, 0.0f, 1.0f);
    // Vignette: k = 1 − 0.7 t² beyond the inner radius; well inside it the
    // square root is not needed.
    const Float4 dx = ToFloat(xs) - s.cx;
    const float dy = float(y) - s.cy;
    const Float4 d2 = dx * dx + dy * dy;
    Float4 vignette = Splat(1.0f);
    for (int i = 0; i < 4; ++i) {
        if (d2[i] >= k.insideSquared) {
            const float d = std::sqrt(d2[i]);
            if (d > s.innerRadius) {
                const float t = std::clamp((d - s.innerRadius) / k.vignetteSpan, 0.0f, 1.0f);
                vignette[i] = 1.0f - t * t * 0.7f;
            }
        }
    }
    const bool opaque = alpha[0] == 255 && alpha[1] == 255 && alpha[2] == 255 && alpha[3] == 255;
    UInt4 result = alpha << 24;
    for (int c = 0; c < 3; ++c) {
        const Float4 graded = v[c] * vignette;
        // At full strength the mix is the graded colour itself.
        const Float4 mixed = s.mix == 1.0f ? graded : (1.0f - s.mix) * src[c] + s.mix * graded;
        constexpr float kMagic = 12582912.0f;  // round half to even, as RoundFloatInLoop
        const Float4 c8 = Clamp4((mixed * 255.0f + kMagic) - kMagic, 0.0f, 1024.0f);
        // Premultiply again: a × c8 div 255 (c8 itself at a = 255). The
        // product is below 2^18, where float division truncates exactly.
        const Float4 premultiplied = opaque ? c8 : Min4(c8 * a / 255.0f, Splat(255.0f));
        result |= UInt4(__builtin_convertvector(premultiplied, Int4)) << (16 - 8 * c);
    }
    const UInt4 untouched = alpha <= std::uint32_t(kMaxUntouchedAlpha);
    result = untouched ? px : result;
    std::memcpy(out, &result, sizeof result);
}

void GradeRows(const Image& work, Surface& out, const FilmSettings& s, int y0, int y1)
{
    const int w = work.width();
    FilmConstants k;
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 4; ++j)
            k.m[c][j] = Splat(s.preset[size_t(c)][size_t(j)]);
    k.fadeKeep = 1.0f - s.fadeAmount;
    k.vignetteSpan = s.cornerDistance - s.innerRadius;
    k.insideSquared = s.innerRadius * s.innerRadius * 0.999f;
    const int whole = w / 4 * 4;
    for (int y = y0; y < y1; ++y) {
        const Argb* in = work.constRow(y);
        Argb* o = out.row(y);
        for (int x = 0; x < whole; x += 4)
            GradeQuad(in + x, o + x, x, y, s, k);
        if (whole < w) {  // the last pixels of the row, padded to four
            Argb tailIn[4] = {}, tailOut[4];
            std::copy(in + whole, in + w, tailIn);
            GradeQuad(tailIn, tailOut, whole, y, s, k);
            std::copy_n(tailOut, w - whole, o + whole);
        }
    }
}

} // namespace

void ColorPaletteTransfer(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    // P1 preset 0 … 4, P2 grain (20 when 0), P3 vignette (30 when 0),
    // P4 fade (25 when 0), P5 strength (full when 0).
    const int presetIndex = Clamp(P1, 0, 4);
    const int grain = P2 == 0 ? 20 : Clamp(P2, 0, 100);
    const int vignette = P3 == 0 ? 30 : Clamp(P3, 0, 100);
    const int fade = P4 == 0 ? 25 : Clamp(P4, 0, 100);
    const float mix = P5 == 0 ? 1.0f : float(Clamp(P5, 0, 100)) / 100.0f;

    FilmSettings s;
    s.preset = kFilmPresets[size_t(presetIndex)];
    s.grainAmount = float(grain) / 100.0f * 0.15f;
    s.fadeAmount = float(fade) / 100.0f * 0.2f;
    s.mix = mix;

    if (Source.isNull() || Dest.isNull() || Source.width() == 0 || Source.height() == 0)
        return;
    const int width = Source.width(), height = Source.height();
    s.cx = float(width) / 2.0f;
    s.cy = float(height) / 2.0f;
    s.cornerDistance = std::sqrt(s.cx * s.cx + s.cy * s.cy);
    s.innerRadius = s.cornerDistance * (1.0f - float(vignette) / 100.0f * 0.4f);

    // The source is already in the working format (premultiplied BGRA): it is
    // read in place, and the grade is written straight into the destination,
    // which is replaced as a whole.
    if (Dest.size() == Source.size()) {
        photolab::ForEachRowBand(height, [&](int y0, int y1) { GradeRows(Source, Dest, s, y0, y1); });
        return;
    }
    Surface OutSurf(width, height);
    if (OutSurf.isNull())
        return;
    photolab::ForEachRowBand(height, [&](int y0, int y1) { GradeRows(Source, OutSurf, s, y0, y1); });
    Dest.clear(0);
    Dest.drawImage(OutSurf.snapshot());
}

} // namespace velumbra

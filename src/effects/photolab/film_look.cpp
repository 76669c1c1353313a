// Effect 402, Color Palette Transfer: despite its catalogue name, a film-look
// grade. One of five fixed colour matrices (sepia, warm, cool, soft, vivid) is
// applied to every pixel, then the blacks are lifted ("fade"), a fixed
// mid-tone film grain is added, a radial vignette darkens the corners, and the
// result is mixed with the untouched colour. A value of 0 for any slider
// selects a stated substitute rather than switching its element off.

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! Rows R′, G′, B′ of a preset: a·r + b·g + c·b + d on straight 0 … 1 channels.
using TFilmPreset = std::array<std::array<float, 4>, 3>;

constexpr std::array<TFilmPreset, 5> kFilmPresets{{
    {{{0.393f, 0.769f, 0.189f, 0.0f}, {0.349f, 0.686f, 0.168f, 0.0f}, {0.272f, 0.534f, 0.131f, 0.0f}}},  // sepia
    {{{1.1f, 0.05f, 0.0f, 0.05f}, {0.1f, 0.95f, 0.05f, 0.08f}, {0.05f, 0.1f, 0.75f, 0.1f}}},             // warm
    {{{0.85f, 0.1f, 0.05f, 0.08f}, {0.05f, 0.9f, 0.1f, 0.08f}, {0.1f, 0.15f, 1.0f, 0.05f}}},             // cool
    {{{1.0f, 0.2f, 0.2f, 0.0f}, {0.2f, 1.0f, 0.2f, 0.0f}, {0.2f, 0.2f, 1.0f, 0.0f}}},                    // soft
    {{{1.05f, 0.1f, -0.05f, 0.03f}, {0.05f, 1.0f, 0.1f, 0.0f}, {0.1f, 0.05f, 1.1f, 0.05f}}},             // vivid
}};

//! Pixels this transparent are copied unchanged.
constexpr int kMaxUntouchedAlpha = 4;

struct TFilmSettings {
    TFilmPreset preset{};
    float grainAmount = 0;  //!< G / 100 × 0.15
    float fadeAmount = 0;   //!< F / 100 × 0.2
    float mix = 1;          //!< s: share of the graded colour
    float cx = 0, cy = 0;   //!< centre of the vignette
    float cornerDistance = 0;  //!< D, distance of a corner from the centre
    float innerRadius = 0;     //!< r: no vignette inside
};

//! The fixed film grain at a pixel position, in −1 … 1.
inline float GrainNoise(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 747796405u - std::uint32_t(y) * 1403630843u;
    h ^= h >> 16;
    h *= 0x9E3779B1u;
    return (float(h & 0xFFFFu) / 65535.0f - 0.5f) * 2.0f;
}

void GradeRows(const Surface& work, Surface& out, const TFilmSettings& s, int y0, int y1)
{
    // Straight value of a channel of an opaque pixel.
    static const auto kOver255 = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = float(i) / 255.0f;
        return t;
    }();
    const int w = work.width();
    const float fadeKeep = 1.0f - s.fadeAmount;
    const float vignetteSpan = s.cornerDistance - s.innerRadius;
    for (int y = y0; y < y1; ++y) {
        const TAlphaColor* in = work.row(y);
        TAlphaColor* o = out.row(y);
        const float dy = float(y) - s.cy;
        for (int x = 0; x < w; ++x) {
            const TAlphaColor c = in[x];
            const unsigned a = AlphaOf(c);
            if (a <= unsigned(kMaxUntouchedAlpha)) {
                o[x] = c;
                continue;
            }
            float src[3];  // r0, g0, b0
            if (a < 255) {
                src[0] = float(RedOf(c)) / float(a);
                src[1] = float(GreenOf(c)) / float(a);
                src[2] = float(BlueOf(c)) / float(a);
            } else {
                src[0] = kOver255[RedOf(c)];
                src[1] = kOver255[GreenOf(c)];
                src[2] = kOver255[BlueOf(c)];
            }
            float v[3];
            for (int i = 0; i < 3; ++i) {
                const auto& m = s.preset[size_t(i)];
                const float graded = std::clamp(m[0] * src[0] + m[1] * src[1] + m[2] * src[2] + m[3], 0.0f, 1.0f);
                v[i] = graded * fadeKeep + s.fadeAmount;  // fade: lift the blacks
            }
            // Grain, strongest in the mid-tones.
            const float luma = 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2];
            const float weight = 1.0f - std::fabs(luma - 0.5f) * 2.0f;
            const float grain = GrainNoise(x, y) * s.grainAmount * weight;
            for (float& ch : v)
                ch = std::clamp(ch + grain, 0.0f, 1.0f);
            // Vignette.
            const float dx = float(x) - s.cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > s.innerRadius) {
                const float t = std::clamp((d - s.innerRadius) / vignetteSpan, 0.0f, 1.0f);
                const float k = 1.0f - t * t * 0.7f;
                for (float& ch : v)
                    ch *= k;
            }
            unsigned bytes[3];
            for (int i = 0; i < 3; ++i) {
                const float mixed = (1.0f - s.mix) * src[i] + s.mix * v[i];
                int c8 = photolab::RoundF(mixed * 255.0f);
                if (a < 255)
                    c8 = int(a) * c8 / 255;
                bytes[i] = unsigned(Clamp(c8, 0, 255));
            }
            o[x] = MakeColor(a, bytes[0], bytes[1], bytes[2]);
        }
    }
}

} // namespace

void FilmLook(const Image& Source, Surface& Dest, int P1, int P2, int P3, int P4, int P5, bool Preview)
{
    // P1 preset 0 … 4, P2 grain (20 when 0), P3 vignette (30 when 0),
    // P4 fade (25 when 0), P5 strength (full when 0).
    const int presetIndex = Clamp(P1, 0, 4);
    const int grain = P2 == 0 ? 20 : Clamp(P2, 0, 100);
    const int vignette = P3 == 0 ? 30 : Clamp(P3, 0, 100);
    const int fade = P4 == 0 ? 25 : Clamp(P4, 0, 100);
    const float mix = P5 == 0 ? 1.0f : float(Clamp(P5, 0, 100)) / 100.0f;

    TFilmSettings s;
    s.preset = kFilmPresets[size_t(presetIndex)];
    s.grainAmount = float(grain) / 100.0f * 0.15f;
    s.fadeAmount = float(fade) / 100.0f * 0.2f;
    s.mix = mix;

    if (Source.isNull() || Dest.isNull() || Source.width() == 0 || Source.height() == 0)
        return;
    const int width = Source.width(), h = Source.height();
    Surface work(width, h);
    if (work.isNull())
        return;
    photolab::CopyImageInto(Source, work);
    Surface OutSurf(width, h);
    if (OutSurf.isNull())
        return;

    s.cx = float(width) / 2.0f;
    s.cy = float(h) / 2.0f;
    s.cornerDistance = std::sqrt(s.cx * s.cx + s.cy * s.cy);
    s.innerRadius = s.cornerDistance * (1.0f - float(vignette) / 100.0f * 0.4f);

    photolab::ForEachRowBand(h, [&](int y0, int y1) { GradeRows(work, OutSurf, s, y0, y1); });

    // The result reaches the destination on the user-interface thread.
    RunOnUiThread([&] {
        if (Dest.size() != OutSurf.size()) {
            Dest.clear(0);
            Dest.drawImage(OutSurf.snapshot());
            return;
        }
        const int w = Dest.width();
        photolab::ForEachRowBand(Dest.height(), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                std::copy_n(OutSurf.row(y), w, Dest.row(y));
        });
    });
}

} // namespace velumbra

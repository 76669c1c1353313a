// Blend modes on premultiplied pixels (W3C compositing formulas), and
// compositing whole images.

#include <algorithm>
#include <atomic>

#include "engine/parallel.h"
#include "engine/raster_blend.h"

namespace velumbra {

namespace detail {

namespace {
// Read by UseAvx2 and written by AllowAvx2. Relaxed ordering is enough because it is a lone flag.
std::atomic<bool> gAvx2Allowed{true};

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    // The static local is computed once. Non-x86 builds always report false.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// v is in 255² units. Sums at or below 0 give 0 and sums from 255·255 up give 255, so Div255Round
// only sees in-range values.
inline unsigned Div255Clamped(int v) { return v <= 0 ? 0u : (v >= 255 * 255 ? 255u : Div255Round(unsigned(v))); }

//! Separable modes: result = s(1 − da) + d(1 − sa) + sa·da·B(cb, cs), all
//! premultiplied, scaled by 255².
template <BlendMode M>
inline unsigned SeparableChannel(int s, int d, int sa, int da)
{
    // rest holds the source over uncovered destination plus the destination over uncovered source.
    // mixed holds the overlap term B scaled by sa·da. For Multiply with s = d = sa = da = 255,
    // rest is 0 and mixed is 65025, giving 255.
    const int rest = s * (255 - da) + d * (255 - sa);
    int mixed = 0;
    switch (M) {
    case BlendMode::Multiply:
        mixed = s * d;
        break;
    case BlendMode::Screen:
        mixed = s * da + d * sa - s * d;
        break;
    case BlendMode::Overlay:
        mixed = 2 * d <= da ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s);
        break;
    case BlendMode::Darken:
        mixed = std::min(s * da, d * sa);
        break;
    case BlendMode::Lighten:
        mixed = std::max(s * da, d * sa);
        break;
    default:
        break;
    }
    return Div255Clamped(rest + mixed);
}

// The result alpha is the union sa + da − sa·da/255. For example, sa = da = 128 gives 256 −
// Div255Round(16384). Each channel is capped at that alpha so that colour never exceeds alpha.
template <BlendMode M>
inline Argb Separable(Argb s, Argb d)
{
    const int sa = int(s >> 24), da = int(d >> 24);
    const unsigned a = unsigned(sa + da) - Div255Round(unsigned(sa * da));
    auto ch = [&](int shift) {
        return std::min(a, SeparableChannel<M>(int((s >> shift) & 255), int((d >> shift) & 255), sa, da));
    };
    return MakeColor(a, ch(16), ch(8), ch(0));
}

//! Color mode: hue and saturation of the source, luminosity of the destination
//! (SetLum with ClipColor), composited like the separable modes.
Argb ColorBlend(Argb s, Argb d)
{
    // A transparent source returns d unchanged, and a transparent destination returns s. This also
    // keeps the divisions below away from zero.
    const unsigned sa8 = s >> 24, da8 = d >> 24;
    if (sa8 == 0)
        return d;
    if (da8 == 0)
        return s;
    const float sa = float(sa8) / 255.0f, da = float(da8) / 255.0f;
    const float S[3] = {float(RedOf(s)) / 255.0f, float(GreenOf(s)) / 255.0f, float(BlueOf(s)) / 255.0f};
    const float D[3] = {float(RedOf(d)) / 255.0f, float(GreenOf(d)) / 255.0f, float(BlueOf(d)) / 255.0f};
    auto lum = [](const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
    float c[3] = {S[0] / sa, S[1] / sa, S[2] / sa};
    const float cb[3] = {D[0] / da, D[1] / da, D[2] / da};
    // SetLum: shifts the straight source colour so its luminance equals the destination's.
    const float shift = lum(cb) - lum(c);
    for (float& v : c)
        v += shift;
    const float l = lum(c);
    const float lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    // ClipColor: pulls every channel toward l so the minimum reaches 0 and the maximum 1, keeping
    // luminance. The 1e-6 guards skip near-zero divisors.
    if (lo < 0.0f && l - lo > 1e-6f)
        for (float& v : c)
            v = l + (v - l) * l / (l - lo);
    if (hi > 1.0f && hi - l > 1e-6f)
        for (float& v : c)
            v = l + (v - l) * (1.0f - l) / (hi - l);
    const float a = sa + da - sa * da;
    auto out = [&](int i) {
        const float v = (1.0f - sa) * D[i] + (1.0f - da) * S[i] + sa * da * c[i];
        return unsigned(std::clamp(v, 0.0f, a) * 255.0f + 0.5f);
    };
    const unsigned a8 = unsigned(a * 255.0f + 0.5f);
    return MakeColor(a8, std::min(out(0), a8), std::min(out(1), a8), std::min(out(2), a8));
}

} // namespace

// True only when allowed and the processor reports AVX2.
bool UseAvx2() { return gAvx2Allowed.load(std::memory_order_relaxed) && ProcessorHasAvx2(); }
void AllowAvx2(bool allowed) { gAvx2Allowed.store(allowed); }

// SourceOver is s + d·(1 − sa). SourceIn and DestinationIn scale one pixel by the other's alpha. A
// mode outside the enum leaves d.
Argb BlendPixel(BlendMode mode, Argb s, Argb d)
{
    switch (mode) {
    case BlendMode::SourceOver:
        return s + ByteMul(d, 255 - (s >> 24));
    case BlendMode::SourceIn:
        return ByteMul(s, d >> 24);
    case BlendMode::DestinationIn:
        return ByteMul(d, s >> 24);
    case BlendMode::Screen:
        return Separable<BlendMode::Screen>(s, d);
    case BlendMode::Overlay:
        return Separable<BlendMode::Overlay>(s, d);
    case BlendMode::Darken:
        return Separable<BlendMode::Darken>(s, d);
    case BlendMode::Lighten:
        return Separable<BlendMode::Lighten>(s, d);
    case BlendMode::Multiply:
        return Separable<BlendMode::Multiply>(s, d);
    case BlendMode::Color:
        return ColorBlend(s, d);
    }
    return d;
}

void BlendSpan(Argb* d, const Argb* s, int n, BlendMode mode, unsigned opacity)
{
    // At opacity 0, SourceIn and DestinationIn still run, and both turn the destination
    // transparent, because ByteMul by 0 zeroes the scaled source.
    if (opacity == 0 && mode != BlendMode::SourceIn && mode != BlendMode::DestinationIn)
        return;  // a fully transparent source leaves these modes' destination alone
    if (mode == BlendMode::SourceOver) {
        for (int i = 0; i < n; ++i) {
            Argb p = s[i];
            if (opacity < 255)
                p = ByteMul(p, opacity);
            const unsigned a = p >> 24;
            // An opaque pixel replaces the destination and a transparent one is skipped, sparing
            // the multiply.
            if (a == 255)
                d[i] = p;
            else if (a != 0)
                d[i] = p + ByteMul(d[i], 255 - a);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        d[i] = BlendPixel(mode, opacity < 255 ? ByteMul(s[i], opacity) : s[i], d[i]);
}

} // namespace detail

// The placement is clipped to dst, so negative offsets work. For a source 10 wide at x = −3, the
// area starts at 0, is 7 wide and reads from source column 3. Row ranges are split across threads,
// and each thread writes only its own dst rows.
void BlendImage(Surface& dst, const Image& src, int x, int y, BlendMode mode, double opacity)
{
    if (dst.isNull() || src.isNull())
        return;
    const QRect area = QRect(x, y, src.width(), src.height()).intersected(QRect(QPoint(0, 0), dst.size()));
    if (area.isEmpty())
        return;
    const unsigned o = unsigned(Clamp(Round(opacity * 255.0), 0, 255));
    ParallelForRange(area.top(), area.bottom() + 1, [&](int y0, int y1) {
        for (int yy = y0; yy < y1; ++yy)
            detail::BlendSpan(dst.row(yy) + area.left(), src.constRow(yy - y) + (area.left() - x), area.width(), mode,
                              o);
    }, 32);
}

} // namespace velumbra

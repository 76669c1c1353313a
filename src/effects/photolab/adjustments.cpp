// Effect 401, Adjustments: brightness, contrast, saturation, local contrast
// ("structure", a detail boost computed on luminance) and a combined
// blur/sharpen control, all neutral at 50. The structure step works on the
// pixels; the rest is one colour matrix followed by an optional Gaussian blur
// or 3 × 3 sharpening convolution.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "effects/photolab/photolab_effects.h"
#include "effects/photolab/photolab_support.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

//! Luminance of a stored pixel, 0 … 255.
inline int Luma(Argb c) { return (77 * int(RedOf(c)) + 150 * int(GreenOf(c)) + 29 * int(BlueOf(c))) >> 8; }

//! Rows per task of the final pass: each task starts its column sums over
//! 2r + 1 rows and, when sharpening, produces one extra row at either end, so
//! tasks should be a good deal taller than that.
constexpr int kBandGrain = 32;

//! The structure step: each pixel's luminance L is pulled toward an overlay of
//! itself with its boosted local detail (L − M, M the box average of the
//! luminance over a (2r + 1)² window, the border sample repeated outside); the
//! colour follows the luminance ratio. `detailGain` k and `amount` a as in the
//! slider table.
//!
//! Built for a pass that goes down a band of rows: the luminance is averaged
//! along rows once for the whole picture (`rowAverage`), and each band keeps
//! running column sums of that (a `Band`), so the cost does not depend on r.
class Structure {
public:
    Structure(const Image& src, int radius, float detailGain, float amount)
        : src_(src), w_(src.width()), h_(src.height()), r_(radius), rowAverage_(size_t(w_) * size_t(h_))
    {
        const int n = 2 * r_ + 1;
        // Window sums divided by n (all sums are below 255 · n + 1).
        divide_.resize(size_t(255 * n + 1));
        for (size_t sum = 0; sum < divide_.size(); ++sum)
            divide_[sum] = std::uint8_t(int(sum) / n);

        // The new luminance L′ depends only on (L, M): one table per run.
        ratio_.resize(256 * 256);
        for (int l8 = 0; l8 < 256; ++l8)
            for (int m8 = 0; m8 < 256; ++m8) {
                const float l = float(l8) / 255.0f;
                const float d = float(l8 - m8) / 255.0f;
                // Brightening detail is boosted half as much as darkening detail.
                const float dk = d > 0 ? d * detailGain * 0.5f : d * detailGain;
                const float o = std::clamp(dk + 0.5f, 0.0f, 1.0f);
                const float v = l < 0.5f ? 2.0f * l * o : 1.0f - 2.0f * (1.0f - l) * (1.0f - o);
                const int t = RoundFloatInLoop(v * 255.0f);
                const int lNew = l8 + RoundFloatInLoop(float(t - l8) * amount);
                ratio_[size_t(l8) * 256 + size_t(m8)] = l8 < 1 ? 1.0f : float(lNew) / float(l8);
            }

        // Luminance averaged along each row.
        photolab::ForEachRowBand(h_, [&](int y0, int y1) {
            std::vector<std::uint8_t> luma(static_cast<size_t>(w_));
            for (int y = y0; y < y1; ++y) {
                const Argb* in = src_.constRow(y);
                for (int x = 0; x < w_; ++x)
                    luma[size_t(x)] = std::uint8_t(Luma(in[x]));
                std::uint8_t* out = RowAverage(y);
                int sum = 0;
                for (int i = -r_; i <= r_; ++i)
                    sum += luma[size_t(Clamp(i, 0, w_ - 1))];
                for (int x = 0; x < w_; ++x) {
                    out[x] = divide_[size_t(sum)];
                    sum += int(luma[size_t(std::min(x + r_ + 1, w_ - 1))]) - int(luma[size_t(std::max(x - r_, 0))]);
                }
            }
        });
    }

    //! Running state of one band: the rows of the structure result in order
    //! from `first` on, one per Next().
    class Band {
    public:
        Band(const Structure& s, int first) : s_(s), y_(first), sum_(size_t(s.w_), 0), mean_(size_t(s.w_))
        {
            for (int i = -s_.r_; i <= s_.r_; ++i) {
                const std::uint8_t* in = s_.RowAverage(Clamp(first + i, 0, s_.h_ - 1));
                for (int x = 0; x < s_.w_; ++x)
                    sum_[size_t(x)] += in[x];
            }
        }

        //! Writes the next row of the structure result into out.
        void Next(Argb* out)
        {
            const int w = s_.w_, r = s_.r_, h = s_.h_;
            const std::uint8_t* add = s_.RowAverage(std::min(y_ + r + 1, h - 1));
            const std::uint8_t* sub = s_.RowAverage(std::max(y_ - r, 0));
            for (int x = 0; x < w; ++x) {
                mean_[size_t(x)] = s_.divide_[size_t(sum_[size_t(x)])];
                sum_[size_t(x)] += int(add[x]) - int(sub[x]);
            }
            s_.ApplyToRow(s_.src_.constRow(y_), mean_.data(), out);
            ++y_;
        }

    private:
        const Structure& s_;
        int y_;
        std::vector<int> sum_;
        std::vector<std::uint8_t> mean_;
    };

private:
    std::uint8_t* RowAverage(int y) { return &rowAverage_[size_t(y) * size_t(w_)]; }
    const std::uint8_t* RowAverage(int y) const { return &rowAverage_[size_t(y) * size_t(w_)]; }

    //! One row: each channel times its pixel's ratio, rounded, and kept within
    //! 0 … alpha (stored channels never exceed the alpha; for opaque pixels
    //! that is the 0 … 255 clamp).
    void ApplyToRow(const Argb* in, const std::uint8_t* mean, Argb* o) const
    {
        const float* ratio = ratio_.data();
        auto at = [&](int x) { return ratio[size_t(Luma(in[x])) * 256 + mean[x]]; };
        int x = 0;
        for (; x + 4 <= w_; x += 4) {  // four pixels at a time
            UInt4 px;
            std::memcpy(&px, in + x, sizeof px);
            const Float4 k = {at(x), at(x + 1), at(x + 2), at(x + 3)};
            const UInt4 alpha = px >> 24;
            const Float4 a = photolab::ToFloat(alpha);
            UInt4 result = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                const Float4 v = photolab::ToFloat((px >> shift) & 0xFFu) * k;
                const Float4 scaled = photolab::Clamp4(photolab::Round4(v), photolab::Splat(0.0f), a);
                result |= UInt4(__builtin_convertvector(scaled, Int4)) << shift;
            }
            std::memcpy(o + x, &result, sizeof result);
        }
        for (; x < w_; ++x) {
            const Argb c = in[x];
            const float k = at(x);
            const int a = int(AlphaOf(c));
            auto scale = [&](unsigned v) { return unsigned(Clamp(RoundFloatInLoop(float(v) * k), 0, a)); };
            o[x] = MakeColor(unsigned(a), scale(RedOf(c)), scale(GreenOf(c)), scale(BlueOf(c)));
        }
    }

    const Image& src_;
    int w_, h_, r_;
    std::vector<std::uint8_t> rowAverage_;
    std::vector<std::uint8_t> divide_;
    std::vector<float> ratio_;
};

//! 4 × 5 matrices acting on (R, G, B, A, 1): a after b.
ColorMatrix Compose(const ColorMatrix& a, const ColorMatrix& b)
{
    ColorMatrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            float v = j == 4 ? a[size_t(i) * 5 + 4] : 0.0f;
            for (int k = 0; k < 4; ++k)
                v += a[size_t(i) * 5 + size_t(k)] * b[size_t(k) * 5 + size_t(j)];
            out[size_t(i) * 5 + size_t(j)] = v;
        }
    }
    return out;
}

constexpr ColorMatrix kIdentityMatrix{1, 0, 0, 0, 0,  //
                                      0, 1, 0, 0, 0,  //
                                      0, 0, 1, 0, 0,  //
                                      0, 0, 0, 1, 0};

//! Contrast c around mid-grey, brightness offset b, then saturation s (the
//! luminance-preserving saturate matrix with weights 0.213, 0.715, 0.072).
ColorMatrix MakeAdjustmentMatrix(float b, float c, float s)
{
    ColorMatrix m = kIdentityMatrix;
    if (std::fabs(c - 1.0f) > 0.001f) {
        for (int i = 0; i < 3; ++i) {
            m[size_t(i) * 5 + size_t(i)] = c;
            m[size_t(i) * 5 + 4] = (1.0f - c) * 0.5f;
        }
    }
    if (std::fabs(b) > 0.001f) {
        for (int i = 0; i < 3; ++i)
            m[size_t(i) * 5 + 4] += b;
    }
    if (std::fabs(s - 1.0f) > 0.001f) {
        const float lr = 0.213f * (1.0f - s), lg = 0.715f * (1.0f - s), lb = 0.072f * (1.0f - s);
        const ColorMatrix sat{lr + s, lg,     lb,     0, 0,  //
                              lr,     lg + s, lb,     0, 0,  //
                              lr,     lg,     lb + s, 0, 0,  //
                              0,      0,      0,      1, 0};
        m = Compose(sat, m);
    }
    return m;
}

} // namespace

void Adjustments(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
              P4 = input.params[3], P5 = input.params[4];
    // P1 luminosity, P2 contrast, P3 vibrance (saturation), P4 structure,
    // P5 blur (below 50) or sharpen (above 50).
    const float brightness = float(P1 - 50) / 200.0f;               // -0.25 … 0.25
    const float contrast = float(P2) / 50.0f;                       // 0 … 2
    const float saturation = float(P3) / 50.0f;                     // 0 … 2
    const float structureAmount = std::min(float(P4) / 100.0f, 1.0f);
    const int structureRadius = P4 / 10 + 5;
    const float detailGain = float(P4) / 50.0f + 1.0f;
    const float blurSigma = float(50 - P5) / 5.0f;                  // up to 10
    const float sharpen = float(P5 - 50) / 30.0f;                   // up to 5/3

    if (Source.isNull() || Dest.isNull())
        return;
    if (Dest.size() != Source.size()) {
        Surface sized(Source.width(), Source.height());
        Adjustments(input, sized);
        Dest.clear(0);
        Dest.drawImage(std::move(sized).intoImage());
        return;
    }

    // One pass down bands of rows: the base picture (the source, or the
    // structure step's result), the colour matrix (an identity matrix changes
    // no pixel and is left out) and, when sharpening, the 3 × 3 convolution of
    // those rows, so each row is touched once while it is in the cache.
    // Blurring has the whole picture to work on, afterwards, in place.
    std::optional<Structure> structure;
    if (P4 >= 1)
        structure.emplace(Source, structureRadius, detailGain, structureAmount);
    const ColorMatrix matrix = MakeAdjustmentMatrix(brightness, contrast, saturation);
    const bool useMatrix = matrix != kIdentityMatrix;
    const bool sharpening = P5 > 50;
    const int w = Source.width(), h = Source.height();

    ParallelForRange(0, h, [&](int y0, int y1) {
        // Rows of the adjusted picture from `first` on, in order.
        const int first = sharpening ? std::max(y0 - 1, 0) : y0;
        std::optional<Structure::Band> band;
        if (structure)
            band.emplace(*structure, first);
        int next = first;
        auto produce = [&](Argb* out) {
            if (band)
                band->Next(out);
            else
                std::copy_n(Source.constRow(next), w, out);
            if (useMatrix)
                ApplyColorMatrixToRow(out, out, w, matrix);
            ++next;
        };
        if (!sharpening) {
            for (int y = y0; y < y1; ++y)
                produce(Dest.row(y));
            return;
        }
        // Sharpening: rows above and below the picture repeat its edge rows.
        const float q = sharpen;
        RowConvolver3x3 sharpened(w, {0, -q, 0, -q, 4 * q + 1, -q, 0, -q, 0}, 1.0f, 0.0f, TileMode::Clamp, true);
        std::vector<Argb> line(static_cast<size_t>(w));
        produce(line.data());  // row y0 − 1, or row 0 standing in for it
        sharpened.Push(line.data());
        if (y0 > 0)
            produce(line.data());
        sharpened.Push(line.data());
        for (int y = y0; y < y1; ++y) {
            if (y + 1 < h)
                produce(line.data());  // else the last row stands in for the one below it
            sharpened.Push(line.data());
            sharpened.Emit(Dest.row(y));
        }
    }, kBandGrain);

    if (P5 < 50)
        GaussianBlurInPlace(Dest, blurSigma, blurSigma, TileMode::Decal);
}

} // namespace velumbra

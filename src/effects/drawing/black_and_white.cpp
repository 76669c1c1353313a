// Black & White (effect 200): a two-tone ink drawing. An adaptive threshold
// against local and global brightness decides black or white, a second pass
// inks edges, an optional cellular simplification removes specks and fills
// holes, and a majority filter smooths the result.
//
// Neighbourhood sums over clamped windows are computed with separable running
// sums; they are exact integer sums, so the result is the same as summing every
// window pixel by pixel.

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <vector>

#include "effects/drawing/drawing_effects.h"
#include "engine/parallel.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! Window sums of a W × H plane with a per-tap weight along x and along y
//! (kernel of radius r; taps outside repeat the border). out = Σ wy · Σ wx · v.
template <typename In>
void SeparableSum(const In* in, int W, int H, int r, const int* wx, const int* wy, std::vector<int>& tmp,
                  std::vector<int>& out)
{
    tmp.resize(size_t(W) * size_t(H));
    out.resize(size_t(W) * size_t(H));
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const In* row = in + size_t(y) * size_t(W);
            int* t = tmp.data() + size_t(y) * size_t(W);
            for (int x = 0; x < W; ++x) {
                int s = 0;
                if (x >= r && x + r < W) {
                    for (int d = -r; d <= r; ++d)
                        s += wx[d + r] * int(row[x + d]);
                } else {
                    for (int d = -r; d <= r; ++d)
                        s += wx[d + r] * int(row[std::clamp(x + d, 0, W - 1)]);
                }
                t[x] = s;
            }
        }
    }, 8);
    ParallelForRange(0, H, [&](int y0, int y1) {
        std::vector<const int*> rows(size_t(2 * r + 1));
        for (int y = y0; y < y1; ++y) {
            for (int d = -r; d <= r; ++d)
                rows[size_t(d + r)] = tmp.data() + size_t(std::clamp(y + d, 0, H - 1)) * size_t(W);
            int* o = out.data() + size_t(y) * size_t(W);
            std::fill_n(o, W, 0);
            for (int d = 0; d <= 2 * r; ++d) {
                const int w = wy[d];
                const int* t = rows[size_t(d)];
                for (int x = 0; x < W; ++x)
                    o[x] += w * t[x];
            }
        }
    }, 8);
}

//! Sums over the (2r + 1) × (2r + 1) clamped window: running sums along x,
//! then down each band of rows.
template <typename In>
void BoxSum(const In* in, int W, int H, int r, std::vector<std::uint16_t>& tmp, std::vector<std::uint16_t>& out)
{
    tmp.resize(size_t(W) * size_t(H));
    out.resize(size_t(W) * size_t(H));
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const In* row = in + size_t(y) * size_t(W);
            std::uint16_t* t = tmp.data() + size_t(y) * size_t(W);
            int s = 0;
            for (int d = -r; d <= r; ++d)
                s += int(row[std::clamp(d, 0, W - 1)]);
            t[0] = std::uint16_t(s);
            for (int x = 1; x < W; ++x) {
                s += int(row[std::min(x + r, W - 1)]) - int(row[std::max(x - r - 1, 0)]);
                t[x] = std::uint16_t(s);
            }
        }
    }, 16);
    // Sums stay below 81 × 255, so 16 bits hold them.
    ParallelForRange(0, H, [&](int y0, int y1) {
        std::uint16_t* o = out.data() + size_t(y0) * size_t(W);
        std::fill_n(o, W, 0);
        for (int d = -r; d <= r; ++d) {
            const std::uint16_t* t = tmp.data() + size_t(std::clamp(y0 + d, 0, H - 1)) * size_t(W);
            for (int x = 0; x < W; ++x)
                o[x] = std::uint16_t(o[x] + t[x]);
        }
        for (int y = y0 + 1; y < y1; ++y) {
            const std::uint16_t* prev = out.data() + size_t(y - 1) * size_t(W);
            const std::uint16_t* add = tmp.data() + size_t(std::min(y + r, H - 1)) * size_t(W);
            const std::uint16_t* sub = tmp.data() + size_t(std::max(y - r - 1, 0)) * size_t(W);
            std::uint16_t* cur = out.data() + size_t(y) * size_t(W);
            for (int x = 0; x < W; ++x)
                cur[x] = std::uint16_t(prev[x] + add[x] - sub[x]);
        }
    }, 64);
}

} // namespace

void BlackAndWhite(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    const int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2], P4 = input.params[3];
    const bool Preview = input.preview;
    if (Source.isNull())
        return;
    CheckCancellation();
    const int X = Round(P1 * 2.55);  // level of details: threshold offset 192 − X
    const int Y = Round(P2 * 2.55);  // lighten/darken: edge limit 5 × Y − 75
    const int N = Round(P3 * 2.55);  // simplification; 0 switches it off
    const int edgeLimit = 5 * Y - 75;

    const Image& src = Source;  // images are raster and immutable: read in place
    const int W = src.width(), H = src.height();
    if (W <= 0 || H <= 0 || !src.peekPixels() || Dest.width() < W || Dest.height() < H)
        return;
    const size_t n = size_t(W) * size_t(H);
    auto at = [W](int x, int y) { return size_t(y) * size_t(W) + size_t(x); };

    // Luminance, transparent pixels counting as white, then its 3 × 3 blur B.
    std::vector<std::uint8_t> lum(n);
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Argb* s = src.constRow(y);
            std::uint8_t* l = lum.data() + at(0, y);
            for (int x = 0; x < W; ++x)
                l[x] = AlphaOf(s[x]) < 10
                           ? 255
                           : std::uint8_t((299 * RedOf(s[x]) + 587 * GreenOf(s[x]) + 114 * BlueOf(s[x])) / 1000);
        }
    }, 16);
    std::vector<std::uint16_t> tmp, sums;
    BoxSum(lum.data(), W, H, 1, tmp, sums);
    std::vector<std::uint8_t> B(n);
    ParallelForRange(0, H, [&](int y0, int y1) {
        for (size_t i = at(0, y0), end = at(0, y1); i < end; ++i)
            B[i] = std::uint8_t(sums[i] / 9);
    }, 16);

    // Global brightness: the mean of B over up to 50 sampled rows.
    qint64 total = 0, count = 0;
    for (int j = 0; j < std::min(H, 50); ++j) {
        const int r = std::min(H - 1, j * std::max(H / 50, 1));
        for (int x = 0; x < W; ++x)
            total += B[at(x, r)];
        count += W;
    }
    const int G = int(total / count) + 2 * (P4 - 50);

    // O: 255 white, 0 black (one byte per pixel until the picture is assembled).
    std::vector<std::uint8_t> O(n);
    const int k = std::max(H / 20, 1);
    // The destination gets its picture only at the end: a preview shows
    // nothing before then (publishing it would flash an empty pane).
    auto reportRow = [&](int, int value) {
        CheckCancellation();
        if (!Preview)
            SafeUpdateProgress(value);
    };
    //! Runs rowFn over all rows in bands of k, reporting at the first row of each band.
    auto inBands = [&](int progressBase, auto&& rowFn) {
        for (int y0 = 0; y0 < H; y0 += k) {
            reportRow(y0, Round(double(y0) / H * 30) + progressBase);
            ParallelForRange(y0, std::min(y0 + k, H), [&](int a, int b) {
                for (int y = a; y < b; ++y)
                    rowFn(y);
            }, 4);
        }
    };

    // Pass 1, adaptive threshold: about 4 × the local mean plus the global
    // term, over 6.
    std::vector<std::uint16_t>& sum81 = sums;
    BoxSum(B.data(), W, H, 4, tmp, sum81);
    inBands(0, [&](int y) {
        const size_t base = at(0, y);
        for (int x = 0; x < W; ++x) {
            const int b = B[base + x];
            const int T = ((sum81[base + x] - b) / 20 + G + 192 - X) / 6;
            O[base + x] = b > T ? 255 : 0;
        }
    });

    // Pass 2, edge ink: the centre against its 5 × 5 surroundings and the pixel
    // two rows below.
    std::vector<std::uint16_t>& sum25 = sums;
    BoxSum(B.data(), W, H, 2, tmp, sum25);
    inBands(30, [&](int y) {
        const size_t base = at(0, y);
        const std::uint8_t* below = B.data() + at(0, std::min(y + 2, H - 1));
        for (int x = 0; x < W; ++x) {
            const int E = 3 * (31 * B[base + x] - 4 * below[x] - sum25[base + x]);
            if (E < edgeLimit)
                O[base + x] = 0;
        }
    });

    // Pass 3, simplification: white pixels with little white mass around them
    // turn black, dark pixels with much turn white, until the picture settles.
    if (P3 > 0 && !IsEffectCancelled()) {
        std::vector<std::uint8_t> scratch = O;
        const int iterations = Preview ? 3 : 15;
        // Up to the middle of the slider the limits move toward each other
        // over a window of radius 3. Past the point where they meet they would
        // overlap, and pixels between them would flip at every round (specks
        // and rings); there the limits stay where they meet (a weighted
        // majority) and the window grows instead, up to radius 5, so that the
        // upper half simplifies further.
        constexpr int kMeetingN = 127;
        const int radius = N <= kMeetingN ? 3 : 3 + Round((N - kMeetingN) * 2.0 / (255 - kMeetingN));
        const int span = 2 * radius + 1;
        // The weights span − |dx| − |dy| split into (span − 2|dx|) + (span − 2|dy|),
        // halved: 2V = Σ_y triangle_x + Σ_y triangle_y · box_x.
        std::vector<int> tri(size_t(span), 0), box(size_t(span), 1);
        for (int d = -radius; d <= radius; ++d)
            tri[size_t(d + radius)] = span - 2 * std::abs(d);
        std::vector<int> part1, part2, partTmp;
        int blackLimit = 2 * 160 * N, whiteLimit = 2 * 160 * (255 - N);
        if (N > kMeetingN) {
            // The same fractions of the window's whole weight as at kMeetingN
            // with radius 3 (whole weight 175).
            const qint64 weight = qint64(span) * span * span - 2LL * span * radius * (radius + 1);
            blackLimit = int(2LL * 160 * kMeetingN * weight / 175);
            whiteLimit = int(2LL * 160 * (255 - kMeetingN) * weight / 175);
        }
        for (int iteration = 1; iteration <= iterations; ++iteration) {
            CheckCancellation();
            SeparableSum(scratch.data(), W, H, radius, tri.data(), box.data(), partTmp, part1);
            SeparableSum(scratch.data(), W, H, radius, box.data(), tri.data(), partTmp, part2);
            std::atomic<qint64> changed{0};
            ParallelForRange(0, H, [&](int a, int b) {
                qint64 local = 0;
                for (int y = a; y < b; ++y) {
                    const size_t base = at(0, y);
                    for (int x = 0; x < W; ++x) {
                        const size_t i = base + x;
                        const int V2 = part1[i] + part2[i];
                        if (scratch[i] > 128) {
                            if (V2 <= blackLimit) {
                                O[i] = 0;
                                ++local;
                            }
                        } else if (V2 >= whiteLimit) {
                            O[i] = 255;
                            ++local;
                        }
                    }
                }
                changed.fetch_add(local, std::memory_order_relaxed);
            }, 8);
            if (changed.load() <= 10)
                break;
            scratch = O;
            if (!Preview)
                SafeUpdateProgress(Round(double(iteration) / iterations * 40) + 60);
        }

        // Majority filter, in place: each pixel sees the filtered pixels above
        // and to its left, so it runs row after row.
        if (!Preview) {
            for (int y = 0; y < H; ++y) {
                std::uint8_t* rows[3] = {O.data() + at(0, std::max(y - 1, 0)), O.data() + at(0, y),
                                         O.data() + at(0, std::min(y + 1, H - 1))};
                for (int x = 0; x < W; ++x) {
                    const int xl = std::max(x - 1, 0), xr = std::min(x + 1, W - 1);
                    int dark = 0;
                    for (const std::uint8_t* r : rows)
                        dark += (r[xl] < 128) + (r[x] < 128) + (r[xr] < 128);
                    rows[1][x] = dark > 4 ? 0 : 255;
                }
            }
        }
    }

    // Transparency from the source. Pixels made transparent are cleared to 0
    // so the surface holds valid premultiplied pixels.
    ParallelForRange(0, H, [&](int a, int b) {
        for (int y = a; y < b; ++y) {
            const Argb* s = src.constRow(y);
            const std::uint8_t* o = O.data() + at(0, y);
            Argb* d = Dest.row(y);
            for (int x = 0; x < W; ++x)
                d[x] = AlphaOf(s[x]) < 10 ? 0u : (o[x] ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }, 16);

    if (!Preview)
        SafeUpdateProgress(100);
}

} // namespace velumbra

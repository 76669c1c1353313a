// Pencil Sketch 2 (effect 101): paper, stroke geometry, the colour pass,
// cancellation and repeatability, observed on small synthetic pictures.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <QCoreApplication>
#include <QPainter>
#include <cmath>
#include <vector>

#include "effects/drawing/drawing_effects.h"
#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/random.h"
#include "engine/runner.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeScene;
using velumbra::test::MakeSolid;
using velumbra::test::PixelAt;
using velumbra::test::SamePixels;

namespace {

constexpr Argb White = 0xFFFFFFFFu;

struct Params {
    int p1 = 10, p2 = 40, p3 = 30, p4 = 0, p5 = 30;
};

Image RunPencil(const Image& src, Params p = {}, bool preview = false, std::uint32_t seed = 1)
{
    RandSeed(seed);
    Surface dest(src.width(), src.height());
    EffectInput input = EffectInput::FullRun(src, {p.p1, p.p2, p.p3, p.p4, p.p5});
    input.preview = preview;
    PencilSketch2(input, dest);
    return dest.snapshot();
}

//! A connected group of pencilled (non-white) pixels, 8-connected.
struct Mark {
    int pixels = 0;
    double orientation = 0;  //!< principal direction, radians in [0, π), y pointing down
    double length = 0;       //!< extent along that direction, in pixels
};

std::vector<Mark> FindMarks(const Image& img)
{
    const int w = img.width(), h = img.height();
    std::vector<char> seen(size_t(w) * h, 0);
    std::vector<Mark> marks;
    std::vector<std::pair<int, int>> stack, members;
    auto drawn = [&](int x, int y) { return img.constRow(y)[x] != White; };
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * w + x0] || !drawn(x0, y0))
                continue;
            members.clear();
            stack = {{x0, y0}};
            seen[size_t(y0) * w + x0] = 1;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                members.push_back({x, y});
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx] || !drawn(nx, ny))
                            continue;
                        seen[size_t(ny) * w + nx] = 1;
                        stack.push_back({nx, ny});
                    }
            }
            double mx = 0, my = 0;
            for (auto [x, y] : members) {
                mx += x;
                my += y;
            }
            mx /= members.size();
            my /= members.size();
            double sxx = 0, syy = 0, sxy = 0;
            for (auto [x, y] : members) {
                sxx += (x - mx) * (x - mx);
                syy += (y - my) * (y - my);
                sxy += (x - mx) * (y - my);
            }
            Mark m;
            m.pixels = int(members.size());
            m.orientation = 0.5 * std::atan2(2 * sxy, sxx - syy);
            if (m.orientation < 0)
                m.orientation += M_PI;
            double lo = 1e9, hi = -1e9;
            for (auto [x, y] : members) {
                const double t = x * std::cos(m.orientation) + y * std::sin(m.orientation);
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
            m.length = hi - lo + 1;
            marks.push_back(m);
        }
    return marks;
}

//! Distance between two undirected directions.
double AngleGap(double a, double b)
{
    double d = std::fmod(std::abs(a - b), M_PI);
    return std::min(d, M_PI - d);
}

Image FlatGrey(int w, int h, int grey) { return MakeSolid(w, h, 0xFF000000u | grey << 16 | grey << 8 | grey); }

} // namespace

TEST(PencilSketch2, PaperIsTransparentOnlyWhenTheFirst2001PixelsShowTransparency)
{
    // 50 × 50 = 2500 pixels; one transparent pixel at the given index (2000 is
    // the last one examined), and the last eight rows transparent in every case.
    struct Case {
        int transparentIndex;
        bool expectTransparentPaper;
    } cases[] = {{0, true}, {2000, true}, {2001, false}, {-1, false}};
    for (const Case& c : cases) {
        QImage q(50, 50, QImage::Format_ARGB32);
        q.fill(qRgb(200, 200, 200));
        for (int y = 42; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                q.setPixel(x, y, 0);
        if (c.transparentIndex >= 0)
            q.setPixel(c.transparentIndex % 50, c.transparentIndex / 50, 0);
        const Image out = RunPencil(Image::FromQImage(q), {10, 40, 30, 0, 30});
        for (int y = 42; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ(PixelAt(out, x, y), c.expectTransparentPaper ? 0u : White)
                    << "transparent pixel at " << c.transparentIndex << ", checking (" << x << ", " << y << ")";
    }
}

TEST(PencilSketch2, TransparentSourceKeepsTransparentPaper)
{
    const Image out = RunPencil(MakeSolid(40, 30, 0x00000000u), {10, 40, 30, 100, 30});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(PixelAt(out, x, y), 0u);
}

TEST(PencilSketch2, PicturesWithoutInteriorArePlainPaper)
{
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {2, 7}, {7, 2}, {2, 2}};
    for (const Case& c : cases) {
        const Image out = RunPencil(FlatGrey(c.w, c.h, 0));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(PixelAt(out, x, y), White) << c.w << " x " << c.h;
    }
}

TEST(PencilSketch2, WhitePictureGetsNoStroke)
{
    // Every stroke darkens white paper away from a white target, so no group
    // has an improving candidate and nothing is committed.
    const Image out = RunPencil(FlatGrey(60, 50, 255), {10, 40, 10, 100, 80});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(PixelAt(out, x, y), White);
}

TEST(PencilSketch2, WithoutColourPassTheDrawingIsOpaqueGreyAndFollowsTheTarget)
{
    const Image src = MakeScene(120, 90);
    const Image out = RunPencil(src, {10, 40, 30, 0, 30});
    double darkOnDark = 0, darkOnLight = 0;
    int nDark = 0, nLight = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            const Argb c = PixelAt(out, x, y);
            ASSERT_EQ(AlphaOf(c), 255);
            ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) << x << ", " << y;
            const Argb s = PixelAt(src, x, y);
            const int target = (3 * RedOf(s) + 6 * GreenOf(s) + BlueOf(s)) / 10;
            if (target < 80) {
                darkOnDark += 255 - GreenOf(c);
                ++nDark;
            } else if (target > 200) {
                darkOnLight += 255 - GreenOf(c);
                ++nLight;
            }
        }
    ASSERT_GT(nDark, 0);
    ASSERT_GT(nLight, 0);
    // Dark parts of the photograph are pencilled much more than light ones.
    EXPECT_GT(darkOnDark / nDark, 3 * (darkOnLight / nLight) + 20);
}

TEST(PencilSketch2, ColourPassLaysThePhotographsHueOverTheGreyDrawing)
{
    // The same strokes (same seed) with colour intensity 0, 50 and 100: the
    // colour grows with P4 while every pixel keeps the grey drawing's luminosity.
    const Image src = MakeScene(120, 90);
    const Image grey = RunPencil(src, {10, 40, 30, 0, 30}, false, 3);
    double previousChroma = -1;
    for (int p4 : {0, 50, 100}) {
        const Image out = RunPencil(src, {10, 40, 30, p4, 30}, false, 3);
        double chroma = 0;
        int redOnRed = 0, redPixels = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                const Argb c = PixelAt(out, x, y);
                ASSERT_EQ(AlphaOf(c), 255);
                const double lum = 0.3 * RedOf(c) + 0.59 * GreenOf(c) + 0.11 * BlueOf(c);
                ASSERT_NEAR(lum, GreenOf(PixelAt(grey, x, y)), 2.5) << "P4 " << p4 << " at " << x << ", " << y;
                chroma += std::max({RedOf(c), GreenOf(c), BlueOf(c)}) - std::min({RedOf(c), GreenOf(c), BlueOf(c)});
                const Argb s = PixelAt(src, x, y);
                if (RedOf(s) > 150 && GreenOf(s) < 60) {  // the red rectangle
                    ++redPixels;
                    redOnRed += RedOf(c) > GreenOf(c) + 20;
                }
            }
        ASSERT_GT(redPixels, 100);
        if (p4 == 0) {
            EXPECT_EQ(chroma, 0);
        } else {
            EXPECT_GT(chroma, previousChroma * 1.3 + 1000) << "P4 " << p4;
        }
        if (p4 == 100) {
            EXPECT_GT(redOnRed, redPixels * 9 / 10);
        }
        previousChroma = chroma;
    }
}

TEST(PencilSketch2, FlatPicturesAreHatchedOnlyInTheDefaultDirections)
{
    // A flat grey and a ramp too gentle to count as an edge: every stroke runs
    // near 2.64 or 2.74 radians. A picture with strong vertical edges shows
    // the test can tell: there, strokes follow the edges.
    QImage gentle(400, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const int g = 100 + x / 40;
            gentle.setPixel(x, y, qRgb(g, g, g));
        }
    QImage stripes(400, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            stripes.setPixel(x, y, (x / 6) % 2 ? qRgb(40, 40, 40) : qRgb(230, 230, 230));

    struct Case {
        const char* name;
        Image src;
        bool expectDefault;
    } cases[] = {{"flat", FlatGrey(400, 400, 120), true},
                 {"gentle ramp", Image::FromQImage(gentle), true},
                 {"stripes", Image::FromQImage(stripes), false}};
    for (const Case& c : cases) {
        const Image out = RunPencil(c.src, {10, 40, 0, 0, 30}, /*preview=*/true);
        int oriented = 0, nearDefault = 0;
        for (const Mark& m : FindMarks(out)) {
            if (m.pixels < 12 || m.length < 8)
                continue;
            ++oriented;
            if (AngleGap(m.orientation, 2.6415927) < 0.15 || AngleGap(m.orientation, 2.7415926) < 0.15)
                ++nearDefault;
        }
        ASSERT_GT(oriented, 20) << c.name;
        if (c.expectDefault)
            EXPECT_EQ(nearDefault, oriented) << c.name;
        else
            EXPECT_LT(nearDefault, oriented / 4) << c.name;
    }
}

TEST(PencilSketch2, MaxStrokeSizeBoundsStrokeLength)
{
    // P2 = 0 limits strokes to 5 pixels, even with the largest minimum; the
    // default 40 gives strokes up to 45 pixels.
    struct Case {
        int p1, p2;
        double maxLength;
        bool expectLong;
    } cases[] = {{0, 0, 5, false}, {100, 0, 5, false}, {10, 40, 45, true}};
    // (maxLength is checked for the short cases only: long strokes cross often.)
    for (const Case& c : cases) {
        const Image out = RunPencil(FlatGrey(500, 500, 120), {c.p1, c.p2, 0, 0, 30}, /*preview=*/true);
        const std::vector<Mark> marks = FindMarks(out);
        ASSERT_GT(marks.size(), 50u);
        int within = 0;
        double longest = 0;
        for (const Mark& m : marks) {
            within += m.length <= c.maxLength + 0.5;
            longest = std::max(longest, m.length);
        }
        if (c.expectLong) {
            EXPECT_GT(longest, 20) << c.p1 << ", " << c.p2;
        } else {
            // Strokes that happen to touch merge into one mark; nearly all are apart.
            EXPECT_GE(within, int(marks.size() * 95 / 100)) << c.p1 << ", " << c.p2;
        }
    }
}

TEST(PencilSketch2, SameSeedSamePixels)
{
    const Image src = MakeScene(90, 70);
    const Image a = RunPencil(src, {}, false, 7);
    const Image b = RunPencil(src, {}, false, 7);
    const Image c = RunPencil(src, {}, false, 8);
    EXPECT_TRUE(SamePixels(a, b));
    EXPECT_FALSE(SamePixels(a, c));
}

TEST(PencilSketch2, SameSeedSamePixelsOnOneThreadAndOnSeveral)
{
    // 300 rows hold several bands of strokes at these sliders, worked side by
    // side when threads are free.
    const Image src = MakeScene(80, 300);
    Image one;
    {
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        one = RunPencil(src, {10, 20, 30, 0, 30}, false, 5);
    }
    const Image several = RunPencil(src, {10, 20, 30, 0, 30}, false, 5);
    EXPECT_TRUE(SamePixels(one, several));

    // Every band gets its strokes: each sixth of the picture is drawn on.
    for (int part = 0; part < 6; ++part)
        EXPECT_GT(test::PixelsOtherThan(several, QRect(0, part * 50, 80, 50), 0xFFFFFFFFu), 80 * 50 / 10)
            << "rows " << part * 50 << " on";
}

namespace {
std::atomic<int> gTicks{0};
std::atomic<int> gCancelAtTick{-1};
//! A clock that jumps 300 ms per reading and sets Cancel at a chosen reading.
std::uint32_t SteppingClock()
{
    const int n = gTicks.fetch_add(1);
    if (n == gCancelAtTick.load())
        SetCancel(true);
    return std::uint32_t(n) * 300u;
}
} // namespace

TEST(PencilSketch2, CancellationRaisesTheAbortAndLeavesDestUntouched)
{
    // Cancel before the start, and in the middle of the stroke loop.
    for (int cancelAt : {-2, 10}) {
        ResetRunnerStateForTesting();
        gTicks = 0;
        gCancelAtTick = cancelAt;
        SetTickSourceForTesting(SteppingClock);
        if (cancelAt < 0)
            SetCancel(true);
        const Image src = MakeScene(80, 60);
        Surface dest(80, 60);
        EXPECT_THROW(ProcessEffectOnSurface(101, EffectInput::FullRun(src, {10, 40, 30, 50, 30}), dest), EffectCancelled) << cancelAt;
        SetTickSourceForTesting(nullptr);
        SetCancel(false);
        if (cancelAt >= 0) {
            EXPECT_GT(gTicks.load(), cancelAt) << "the loop ran up to the cancel";
        }
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ(dest.row(y)[x], 0u);
    }
}

namespace {
//! Keeps every picture the run showed in the workspace.
class RecordingHost : public HeadlessEffectHost {
public:
    std::vector<Image> shown;
    void setDisplayImage(const Image& image) override
    {
        shown.push_back(image);
        HeadlessEffectHost::setDisplayImage(image);
    }
};
} // namespace

TEST(PencilSketch2, FullRunShowsCompleteSnapshotsAndMatchesTheDirectRun)
{
    ResetRunnerStateForTesting();
    gTicks = 0;
    gCancelAtTick = -1;
    SetTickSourceForTesting(SteppingClock);  // a snapshot at every iteration
    const Image src = MakeScene(100, 80);
    Image result;
    {
        RecordingHost host;
        host.setDocument(src);
        RandSeed(11);
        ProcessEffect(101, {10, 40, 30, 0, 30}, false);
        ASSERT_TRUE(WaitForEffectJobs(20000));
        EXPECT_EQ(host.lastOutcome(), JobOutcome::Published);
        result = host.displayImage();
        // Snapshots arrived (the workspace may skip some that come faster than
        // it redraws), each a whole drawing: opaque grey everywhere.
        ASSERT_GE(host.shown.size(), 2u);
        for (const Image& img : host.shown) {
            ASSERT_EQ(img.size(), QSize(100, 80));
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 100; ++x) {
                    const Argb c = PixelAt(img, x, y);
                    ASSERT_TRUE(AlphaOf(c) == 255 && RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c));
                }
        }
        for (int v : host.progressValues())
            EXPECT_TRUE(v >= -1 && v <= 100) << v;  // a value or hidden
    }
    SetTickSourceForTesting(nullptr);
    const Image direct = RunPencil(src, {10, 40, 30, 0, 30}, false, 11);
    EXPECT_TRUE(SamePixels(result, direct));
}

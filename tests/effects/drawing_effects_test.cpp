// The drawing effects: Pencil Sketch 1 and 3, Black & White, Stippling and
// Felt-tip pen, run directly on tiny synthetic pictures. The test thread is the
// user-interface thread, so the effects' user-interface steps run inline.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "effects/drawing/drawing_effects.h"
#include "effects/painting/brush_repository.h"
#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/random.h"
#include "engine/raster.h"
#include "engine/runner.h"
#include "support/fixtures.h"

using namespace velumbra;
using test::MakeScene;
using test::MakeSolid;
using test::PixelAt;
using test::SamePixels;

namespace {

using Params = std::array<int, 5>;

//! Runs proc on src; with a picture to paint over, the background is kept.
Image RunEffect(EffectProc proc, const Image& src, const Params& p, bool preview = false,
                const Image& paintOver = {})
{
    // Builds a full-run input from the picture and the five sliders, then overrides only the
    // preview flag, the erase flag and the picture to paint over. Every other field keeps what
    // FullRun gives it.
    EffectInput input = EffectInput::FullRun(src, p);
    input.preview = preview;
    // Erase is on exactly when no picture to paint over is given. Passing one makes the effect
    // keep it as the background; this is what the felt-tip tests use to paint onto a shown
    // picture.
    input.eraseBackground = paintOver.isNull();
    input.paintOver = paintOver;
    // The destination always has the source's size, so every result can be compared pixel for
    // pixel with the source or with a reference of the same size.
    Surface dest(src.width(), src.height());
    proc(input, dest);
    return dest.snapshot();
}

// Calls Pencil Sketch 1 directly rather than through the effect table. With the default null
// texture the effect uses its flat fallback grain.
Image RunPencil1(const Image& src, const Params& p, const Image& texture = {})
{
    Surface dest(src.width(), src.height());
    // The five sliders go in their table order. `false` asks for a full run, not a preview.
    PencilSketch1WithTexture(src, dest, p[0], p[1], p[2], p[3], p[4], false, texture);
    return dest.snapshot();
}

// Returns the slider defaults held in the effect table. The entry is read without a check, so
// callers pass only the registered numbers 100, 102, 200, 201 and 202.
Params Defaults(int effect)
{
    const EffectInfo* info = FindEffectInfo(effect);
    return info->defaults;
}

// Visits the picture row by row, top to bottom and left to right, passing each pixel's coordinates
// and stored value. An ASSERT inside f leaves only that call of f, so the loop goes on over the
// remaining pixels.
template <typename F>
void ForEachPixel(const Image& img, F f)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            f(x, y, img.constRow(y)[x]);
}

bool ValidPremultiplied(Argb c)
{
    // Holds only for a premultiplied value: no colour channel may exceed alpha. For example, alpha
    // 128 with red 200 fails.
    return RedOf(c) <= AlphaOf(c) && GreenOf(c) <= AlphaOf(c) && BlueOf(c) <= AlphaOf(c);
}

//! A picture whose left half is opaque and right half has the given alpha.
Image HalfTransparent(int w, int h, int alpha)
{
    // The QImage is straight, not premultiplied, so qRgba gives each pixel's colour unscaled by
    // its alpha.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Gives every pixel a varied colour so edges and tones appear everywhere. For example,
            // at (1, 1) g = 37 + 91 = 128, which gives the colour (128, 127, 128).
            const int g = (x * 37 + y * 91) % 256;
            // Columns below w / 2 are opaque. For w = 50 that is columns 0 to 24, the range
            // BlackAndWhiteGivesOnlyBlackAndWhite checks with x < 25.
            img.setPixel(x, y, qRgba(g, 255 - g, (g * 3) % 256, x < w / 2 ? 255 : alpha));
        }
    return Image::FromQImage(img);
}

// Shared by every test in the file and never reset, so its values keep climbing across tests. Each
// call still returns 100 more than the one before, starting at 100.
std::uint32_t gTick = 0;
//! Every call is 100 ms later: no progress call is dropped by the throttle.
std::uint32_t AdvancingTick() { return gTick += 100; }

class DrawingEffectsTest : public ::testing::Test {
protected:
    // Every test starts from fresh runner state with the advancing clock in place, and with no
    // host unless the test makes one.
    void SetUp() override
    {
        ResetRunnerStateForTesting();
        SetTickSourceForTesting(AdvancingTick);
    }
    void TearDown() override
    {
        // The host is destroyed first, while the test clock is still installed. Only then is the
        // clock removed and the runner state cleared for the next test.
        host.reset();
        SetTickSourceForTesting(nullptr);
        ResetRunnerStateForTesting();
    }
    //! A host whose progress bar sets Cancel once it reaches `at`.
    void CancelAtProgress(int at)
    {
        host.reset();  // a host detaches the runner when it goes
        host = std::make_unique<HeadlessEffectHost>();
        // Only reports from `at` to 100 set Cancel; anything above 100 is ignored. For example,
        // with at = 6 a report of 5 passes and 6 cancels, which PencilSketch1CancelledMidRun
        // relies on.
        host->onProgress = [at](int v) {
            if (v >= at && v <= 100)
                SetCancel(true);
        };
    }
    // Null unless a test creates one. The effects run without a host in most tests, as RunEffect
    // never needs one.
    std::unique_ptr<HeadlessEffectHost> host;
};

// ---------------------------------------------------------------------------
// Registration

TEST_F(DrawingEffectsTest, EffectTableListsTheDrawingEffects)
{
    // These numbers are the ones the rest of the file passes to Defaults, FindEffectProc and
    // ProcessEffect.
    EXPECT_EQ(FindEffectProc(100), &PencilSketch1);
    EXPECT_EQ(FindEffectProc(102), &PencilSketch3);
    EXPECT_EQ(FindEffectProc(200), &BlackAndWhite);
    EXPECT_EQ(FindEffectProc(201), &Stippling);
    EXPECT_EQ(FindEffectProc(202), &FeltTipPen);
}

TEST_F(DrawingEffectsTest, EachEffectRunsThroughTheRunnerOnAWorker)
{
    // Uses the normal clock here, so progress is throttled as in real use rather than by the
    // advancing test ticks.
    SetTickSourceForTesting(nullptr);
    host = std::make_unique<HeadlessEffectHost>();
    const Image scene = MakeScene(90, 70);
    host->setDocument(scene);
    // Five effects, each as a full run and as a preview: ten jobs, each waited for before the next
    // starts.
    for (int effect : {100, 102, 200, 201, 202})
        for (bool preview : {false, true}) {
            const Params d = Defaults(effect);
            // Counting the ended jobs before each start lets the check below demand exactly one
            // more, not merely some.
            const int ended = host->jobsEnded();
            ProcessEffect(effect, d, preview);
            ASSERT_TRUE(WaitForEffectJobs(20000)) << effect;
            // Handles events pending for this thread before the host's counters and images are
            // read.
            QCoreApplication::processEvents();
            ASSERT_EQ(host->jobsEnded(), ended + 1) << effect;
            EXPECT_EQ(host->lastOutcome(), JobOutcome::Published) << effect << (preview ? " preview" : "");
            // A preview's result goes to the host's preview, a full run's result to the displayed
            // picture.
            const Image result = preview ? host->lastPreview() : host->displayImage();
            ASSERT_EQ(result.size(), QSize(90, 70)) << effect;
            // The result must be a new image, not the document object handed back unchanged.
            EXPECT_FALSE(result.sameObject(scene));
            EXPECT_FALSE(IsEffectRunning());
            // Restores the document, so each effect starts from the scene rather than from the
            // previous effect's result.
            host->setDocument(scene);
        }
}

TEST_F(DrawingEffectsTest, PreviewsNeverShowAnEmptyPictureMidRun)
{
    // A host that counts the preview states published without any content.
    struct BlankWatch : HeadlessEffectHost {
        // Counts snapshots in which every pixel has alpha 0.
        int blank = 0;
        void showPreviewSnapshot(const Image& snapshot) override
        {
            bool empty = true;
            ForEachPixel(snapshot, [&](int, int, Argb c) { empty = empty && AlphaOf(c) == 0; });
            // Adds 1 for each fully transparent snapshot, since a bool converts to 0 or 1.
            blank += empty;
            // Passes the snapshot on, so the host keeps its own bookkeeping besides the count.
            HeadlessEffectHost::showPreviewSnapshot(snapshot);
        }
    };
    // A tall picture, so the previews publish several states while the rows are worked.
    const Image scene = MakeScene(300, 420);  // several bands of rows
    for (int effect : {100, 200}) {
        // As in CancelAtProgress, the old host goes before the new one is made.
        host.reset();
        auto watch = std::make_unique<BlankWatch>();
        // A raw pointer is kept because ownership moves into `host` on the next line, and the
        // count must still be read afterwards.
        BlankWatch* w = watch.get();
        host = std::move(watch);
        Params p = Defaults(effect);
        // A preview run on this thread. Each snapshot it publishes passes through BlankWatch while
        // the run is in progress.
        RunEffect(FindEffectProc(effect), scene, p, true);
        EXPECT_EQ(w->blank, 0) << effect;
    }
}

// ---------------------------------------------------------------------------
// Pencil Sketch 1. These cases use the flat fallback grain (grey 128), either
// explicitly or through a texture too small to use, unless they say otherwise.

TEST_F(DrawingEffectsTest, PencilSketch1DrawsWithTheRepositoryPencilTexture)
{
    const Image texture = PencilTexture();
    std::printf("Pencil Sketch 1 grain: %s\n",
                texture.isNull() ? "flat fallback 100 x 100 of grey 128 (the repository has no PencilTexture)"
                                 : qPrintable(QStringLiteral("PencilTexture %1 x %2").arg(texture.width()).arg(texture.height())));
    const Image src = MakeScene(40, 30);
    // The table's entry for 100 must draw exactly what a direct call with the repository texture
    // draws. When that texture is null, both fall to the flat grain.
    EXPECT_TRUE(SamePixels(RunEffect(PencilSketch1, src, Defaults(100)), RunPencil1(src, Defaults(100), texture)));
}

//! Pencil Sketch 1 written out as one plain loop over the turned picture.
Image PencilSketch1Reference(const Image& src, const Params& p, const Image& texture)
{
    // Seeds as the effect does, so that each Random call below meets the same draw, in the same
    // order, as the effect's own.
    RandSeed(1969);
    // Sliders are scaled as follows: P2 doubled, P3 from percent to 0..255 (65 gives 166), P4 to
    // 0..128 (5 gives 6), and P5 clamped to 0..100 as a colour percentage.
    const int EdgeThreshold = p[0], Darkness = 2 * p[1], Brightness = Round(p[2] * 2.55),
              Contrast = Round(p[3] * 1.28), CI = std::clamp(p[4], 0, 100);
    const int W = src.width(), H = src.height();
    const int TexW = texture.width(), TexH = texture.height();
    auto tex = [&](int row, int col) {
        const Argb t = PixelAt(texture, col, row);
        return int(RedOf(t) + GreenOf(t) + BlueOf(t)) / 3;
    };
    // The picture is drawn turned by 30 degrees and turned back afterwards.
    const float a = float(30 * PiOver180);
    // Bounding box of the turned picture. For 40 × 30: RW = ceil(34.64 + 15) = 50 and RH = ceil(20
    // + 25.98) = 46.
    const int RW = Ceil(W * std::fabs(std::cos(double(a))) + H * std::fabs(std::sin(double(a))));
    const int RH = Ceil(W * std::fabs(std::sin(double(a))) + H * std::fabs(std::cos(double(a))));
    // A transparent margin of one pixel round the turned picture: the rim
    // pixels are drawn like the others.
    const int SW = RW + 2, SH = RH + 2;
    Surface turned(SW, SH);
    // Moves the picture's centre to the origin, turns it, then moves it to the centre of the
    // turned surface, which has room for the one-pixel margin.
    QTransform t;
    t.translate(SW / 2.0, SH / 2.0);
    t.rotateRadians(double(a));
    t.translate(-W / 2.0, -H / 2.0);
    DrawImageTransformed(turned, src, t, Sampling::Mitchell);
    // Read unpremultiplied, so the colour differences and tones below are not scaled down by
    // partial alpha.
    const PixelBuffer S = turned.snapshot().readAll(AlphaType::Unpremultiplied);
    // Zero is transparent. Pixels skipped below for low alpha stay this way in the drawing.
    PixelBuffer Out(size_t(RW * RH), 0);
    // Treats a nearly transparent neighbour as opaque white, so a picture's outline differs from
    // its empty surroundings and is drawn as an edge.
    auto px = [&](int x, int y) {
        const Argb c = S[size_t(y * SW + x)];
        return AlphaOf(c) < 10 ? 0xFFFFFFFFu : c;
    };
    // Sum of absolute channel differences, from 0 to 765.
    auto diff = [](Argb a, Argb b) {
        return std::abs(int(RedOf(a)) - int(RedOf(b))) + std::abs(int(GreenOf(a)) - int(GreenOf(b)))
               + std::abs(int(BlueOf(a)) - int(BlueOf(b)));
    };
    auto clampByte = [](int v) { return std::clamp(v, 0, 255); };
    // The grain row and the flag carry over from pixel to pixel and from row to row; only the
    // draws below change them.
    int TexRow = 0;
    bool Flag = false;
    // Walks the turned picture without its margin, so the neighbours at x − 1, y − 1 and y + 1
    // always exist.
    for (int y = 1; y <= SH - 2; ++y) {
        // Starts each row on a grain row from 1 to TexH − 2. With 9 rows, y = 7 gives 1 and y = 8
        // gives 2. The reference needs at least 4 rows because of Random(TexH − 3), and every
        // texture given to it has 9.
        TexRow = y % (TexH - 2) + 1;
        for (int x = 1; x <= SW - 2; ++x) {
            const Argb C = S[size_t(y * SW + x)];
            // Nearly transparent pixels draw nothing and make no draws from the generator.
            if (AlphaOf(C) < 10)
                continue;
            // The left neighbour, not the pixel itself, gives the base colour in both branches.
            const Argb w = px(x - 1, y);
            // Integer luma with weights 3, 6 and 1. For example, (100, 150, 50) gives (300 + 900 +
            // 50) / 10 = 125.
            const int L = (3 * RedOf(C) + 6 * GreenOf(C) + BlueOf(C)) / 10;
            // Sometimes jumps to another grain row and sets the hatching flag. The condition's own
            // draw comes first, so the order of calls matches the effect's.
            if (Random(100) > 91) {
                TexRow = Random(TexH - 3) + 1;
                Flag = Random(100) > 50;
            }
            // D1 compares the pixel with its left and upper-left neighbours, D2 with the pixels
            // above and below-left. Each is a quarter of its two sums.
            const int D1 = (diff(C, w) + diff(C, px(x - 1, y - 1))) / 4;
            const int D2 = (diff(C, px(x, y - 1)) + diff(C, px(x - 1, y + 1))) / 4;
            int out[3];
            // Smooth only when both differences are under the threshold. With threshold 0 no pixel
            // qualifies, which is what PencilSketch1ZeroEdgeThresholdTurnsEverythingIntoEdgeColour
            // relies on.
            if (D1 < EdgeThreshold && D2 < EdgeThreshold) {
                // The grain column follows twice the luma plus a draw of Random(2), held below the
                // texture's width. L = 125 reads near column 250 of 512.
                const int T = tex(TexRow, std::min(Random(2) + 2 * L, TexW - 1));
                // Base channels are rounded down to tens, so 157 becomes 150.
                const int base[3] = {RedOf(w) / 10 * 10, GreenOf(w) / 10 * 10, BlueOf(w) / 10 * 10};
                // Tone offset: luma minus grain, then brightness around 127, plus half the luma
                // when the flag is set, then the contrast term.
                int V = L - T + 2 * (Brightness - 127) + (Flag ? L / 2 : 0);
                V += (L * Contrast) / 64 - Contrast;
                const int grey = clampByte((base[0] + base[1] + base[2]) / 3 + V);
                // Mixes CI percent of the colour with the rest in grey. CI = 0 gives pure grey, as
                // PencilSketch1ColourIntensityZero checks.
                for (int k = 0; k < 3; ++k)
                    out[k] = clampByte((clampByte(base[k] + V) * CI + grey * (100 - CI)) / 100);
            } else {
                // The edge branch draws the flag before the grain row, the reverse of the order
                // above, and the effect must match it.
                Flag = Random(100) > 50;
                TexRow = Random(TexH - 3) + 1;
                // Ink strength is 4 × P2 plus both differences. On an even tone with P2 = 50, E =
                // 200, so (100, 150, 50) becomes (155, 205, 105).
                const int E = 2 * Darkness + D1 + D2;
                const int dark[3] = {clampByte(RedOf(w) - E + 255), clampByte(GreenOf(w) - E + 255),
                                     clampByte(BlueOf(w) - E + 255)};
                const int grey = (dark[0] + dark[1] + dark[2]) / 3;
                for (int k = 0; k < 3; ++k)
                    out[k] = clampByte((CI * dark[k] + (100 - CI) * grey) / 100);
            }
            // Shifted by one to drop the margin. The pixel keeps the turned picture's alpha.
            Out[size_t((y - 1) * RW + x - 1)] = MakeColor(AlphaOf(C), unsigned(out[0]), unsigned(out[1]), unsigned(out[2]));
        }
    }
    // The drawing is straight colour, with 4 bytes per pixel in each row.
    const Image drawn = Image::CopyFromBuffer(Out.data(), RW, RH, RW * 4, AlphaType::Unpremultiplied);
    Surface dest(W, H);
    // The inverse of the first transform: centres the turned drawing on the W × H picture and
    // turns it back by −30 degrees.
    QTransform back;
    back.translate(W / 2.0, H / 2.0);
    back.rotateRadians(-double(a));
    back.translate(-RW / 2.0, -RH / 2.0);
    DrawImageTransformed(dest, drawn, back, Sampling::Mitchell);
    return dest.snapshot();
}

TEST_F(DrawingEffectsTest, PencilSketch1MatchesThePlainRowLoop)
{
    // Turned pictures of 200 rows and more: the drawing is done in bands.
    QImage grain(512, 9, QImage::Format_ARGB32);
    // A grain varying along and across its 9 rows, so a wrong grain row or column changes the
    // pixels.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 512; ++x)
            grain.setPixel(x, y, qRgb(x / 2, (x / 2 + y * 29) % 256, (x * 7 + y) % 256));
    const Image texture = Image::FromQImage(grain);
    // Turned heights are 215 for 170 × 150 and 245 for 160 × 190, both past 200 rows, so the
    // drawing is done in bands.
    const Image scene = MakeScene(170, 150), alpha = HalfTransparent(160, 190, 60);
    // The defaults; threshold 0 with full colour, so every pixel is an edge; and threshold 45 with
    // no colour, giving grey hatching.
    for (const Params& p : {Defaults(100), Params{0, 50, 65, 5, 100}, Params{45, 20, 30, 90, 0}})
        for (const Image* src : {&scene, &alpha})
            EXPECT_TRUE(SamePixels(RunPencil1(*src, p, texture), PencilSketch1Reference(*src, p, texture)))
                << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4];
}

//! A scene inside a faint frame (alpha 5: no picture to Pencil Sketch 1) and a
//! transparent one, each `ring` pixels wide.
Image FramedScene(int w, int h, int ring)
{
    // Premultiplied, so a faint pixel's stored colour is already scaled by alpha 5.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Source mode replaces pixels instead of blending, so the frame keeps alpha 5 and the scene
    // lands unmixed over it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(ring, ring, w - 2 * ring, h - 2 * ring), QColor(200, 120, 60, 5));
    // For 61 × 47 with ring 6: a transparent ring of 6 pixels, a faint band of 6 pixels, and a 37
    // × 23 scene at (12, 12).
    p.drawImage(2 * ring, 2 * ring, MakeScene(w - 4 * ring, h - 4 * ring).qimage());
    p.end();
    return Image::FromQImage(img);
}

TEST_F(DrawingEffectsTest, PencilSketch1MatchesThePlainRowLoopOnAwkwardSizes)
{
    // The drawing is written over the turned picture band by band, and the
    // turned-back picture is read from inside its margin: thin pictures (whose
    // turned rows are mostly empty), odd sizes, a last band of a single row
    // (turned height 200), several bands, and empty and faint borders, whose
    // pixels must come out transparent rather than as what the turned picture
    // held there. A preview draws the same pixels as a full run.
    QImage grain(512, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 512; ++x)
            grain.setPixel(x, y, qRgb((x / 2 + y * 41) % 256, x / 2, (x * 5 + y) % 256));
    const Image texture = Image::FromQImage(grain);
    // Turned sizes include 30 × 50 for 1 × 57, exactly 200 rows for 100 × 173, and 411 × 410 for
    // 301 × 299.
    const struct {
        const char* name;
        Image src;
    } cases[] = {{"1 x 57", MakeScene(1, 57)},       {"83 x 1", MakeScene(83, 1)},
                 {"2 x 2", MakeScene(2, 2)},         {"7 x 5", MakeScene(7, 5)},
                 {"100 x 173", MakeScene(100, 173)}, {"301 x 299", MakeScene(301, 299)},
                 {"framed 61 x 47", FramedScene(61, 47, 6)}};
    for (const auto& c : cases)
        for (const Params& p : {Defaults(100), Params{45, 20, 30, 90, 0}}) {
            // Computed once per case. It reseeds itself, as does the effect, so both runs below
            // meet the same draws.
            const Image reference = PencilSketch1Reference(c.src, p, texture);
            EXPECT_TRUE(SamePixels(RunPencil1(c.src, p, texture), reference)) << c.name << " " << p[0];
            Surface preview(c.src.width(), c.src.height());
            // The preview call must give the same pixels as the full run.
            PencilSketch1WithTexture(c.src, preview, p[0], p[1], p[2], p[3], p[4], true, texture);
            EXPECT_TRUE(SamePixels(preview.snapshot(), reference)) << c.name << " preview " << p[0];
        }
}

TEST_F(DrawingEffectsTest, PencilDrawingsReachEveryEdgeOfThePicture)
{
    // An opaque picture stays opaque up to its last column and row, and the
    // rim is drawn in the tones of the rows and columns next to it: no
    // transparent line, no white border, no dark frame inside it.
    const Image dark = MakeSolid(90, 70, 0xFF505050u);
    // Reads red only. The pencil 3 picture it is used on is grey, so red stands for the tone.
    auto meanGrey = [](const Image& img, int x0, int y0, int x1, int y1) {
        double sum = 0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x, ++n)
                sum += RedOf(PixelAt(img, x, y));
        return sum / n;
    };
    struct Case {
        const char* name;
        Image out;
        unsigned minAlpha;  // Pencil 1 turns the picture and back: its rim is softened alike on every side
    };
    // Pencil 1 needs only alpha 128 at its rim; Pencil 3 must stay fully opaque up to its edges.
    const Case cases[] = {{"pencil 1", RunPencil1(MakeScene(90, 70), Defaults(100)), 128},
                          {"pencil 3", RunEffect(PencilSketch3, dark, Defaults(102)), 255}};
    for (const Case& c : cases) {
        const int w = c.out.width(), h = c.out.height();
        for (int x = 0; x < w; ++x) {
            EXPECT_GE(AlphaOf(PixelAt(c.out, x, 0)), c.minAlpha) << c.name << " top " << x;
            EXPECT_GE(AlphaOf(PixelAt(c.out, x, h - 1)), c.minAlpha) << c.name << " bottom " << x;
        }
        for (int y = 0; y < h; ++y) {
            EXPECT_GE(AlphaOf(PixelAt(c.out, 0, y)), c.minAlpha) << c.name << " left " << y;
            EXPECT_GE(AlphaOf(PixelAt(c.out, w - 1, y)), c.minAlpha) << c.name << " right " << y;
        }
    }
    // Pencil 3 on an even tone: each rim row and column and the one inside it
    // are as dark as the picture's middle, within a band.
    const Image& p3 = cases[1].out;
    const int w = p3.width(), h = p3.height();
    // The middle leaves out a 10-pixel margin, so the rim cannot pull the reference tone toward
    // itself.
    const double middle = meanGrey(p3, 10, 10, w - 11, h - 11);
    // Each strip skips two pixels at both ends, so corners are not counted.
    const struct {
        const char* name;
        int x0, y0, x1, y1;
    } strips[] = {{"top", 2, 0, w - 3, 0},         {"row 1", 2, 1, w - 3, 1},
                  {"bottom", 2, h - 1, w - 3, h - 1}, {"row h-2", 2, h - 2, w - 3, h - 2},
                  {"left", 0, 2, 0, h - 3},        {"column 1", 1, 2, 1, h - 3},
                  {"right", w - 1, 2, w - 1, h - 3}, {"column w-2", w - 2, 2, w - 2, h - 3}};
    // Every rim strip and the one inside it must lie within 40 of the middle tone.
    for (const auto& s : strips)
        EXPECT_NEAR(meanGrey(p3, s.x0, s.y0, s.x1, s.y1), middle, 40) << s.name << " middle " << middle;
}

TEST_F(DrawingEffectsTest, PencilSketch1OnePixelSourceIsTransparent)
{
    // Even a single opaque grey pixel comes out as the fully transparent value 0.
    const Image out = RunPencil1(MakeSolid(1, 1, 0xFF808080u), Defaults(100));
    ASSERT_EQ(out.size(), QSize(1, 1));
    EXPECT_EQ(PixelAt(out, 0, 0), 0u);
}

TEST_F(DrawingEffectsTest, PencilSketch1RepeatsWithTheFixedSeed)
{
    const Image src = MakeScene(48, 36);
    RandSeed(7);
    const Image a = RunPencil1(src, Defaults(100));
    // Another seed before the second run: equal pictures show the effect seeds itself.
    RandSeed(99);  // the effect reseeds itself
    const Image b = RunPencil1(src, Defaults(100));
    EXPECT_TRUE(SamePixels(a, b));
    // A grain texture that varies changes the drawing.
    QImage grain(512, 8, QImage::Format_ARGB32);
    // Columns vary from 0 to 255 and rows shift the green, unlike the flat grey 128 of the
    // fallback.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 512; ++x)
            grain.setPixel(x, y, qRgb(x / 2, (x / 2 + y * 13) % 256, x / 2));
    EXPECT_FALSE(SamePixels(a, RunPencil1(src, Defaults(100), Image::FromQImage(grain))));
}

TEST_F(DrawingEffectsTest, PencilSketch1TexturesUnder4RowsUseTheFlatFallback)
{
    const Image src = MakeScene(40, 30);
    const Image flat = RunPencil1(src, Defaults(100));
    // Each grain of 1, 2 or 3 rows is dark grey 30, which would change the drawing if it were
    // used.
    for (int rows : {1, 2, 3}) {
        QImage tex(512, rows, QImage::Format_ARGB32);
        tex.fill(qRgb(30, 30, 30));
        EXPECT_TRUE(SamePixels(flat, RunPencil1(src, Defaults(100), Image::FromQImage(tex)))) << rows << " rows";
    }
}

TEST_F(DrawingEffectsTest, PencilSketch1ZeroEdgeThresholdTurnsEverythingIntoEdgeColour)
{
    // A uniform picture has no differences: D1 = D2 = 0, E = 4 × P2, so every
    // pixel becomes the colour lightened by 255 − E, whatever the grain.
    const Image src = MakeSolid(40, 40, 0xFF649632u);  // (100, 150, 50)
    // Threshold 0 with full colour. Red 100 − 200 + 255 gives the expected 155.
    const Image out = RunPencil1(src, {0, 50, 65, 5, 100});
    const Argb centre = PixelAt(out, 20, 20);
    // Within 1, since the picture is resampled when turned and again when turned back.
    EXPECT_NEAR(RedOf(centre), 155, 1);
    EXPECT_NEAR(GreenOf(centre), 205, 1);
    EXPECT_NEAR(BlueOf(centre), 105, 1);
    EXPECT_EQ(AlphaOf(centre), 255);
    // With a threshold the same picture is hatched tone instead.
    const Argb smooth = PixelAt(RunPencil1(src, {20, 50, 65, 5, 100}), 20, 20);
    EXPECT_GT(std::abs(int(RedOf(smooth)) - 155), 5);
}

TEST_F(DrawingEffectsTest, PencilSketch1ColourIntensityZeroGivesGreyAndLowAlphaGivesNothing)
{
    // CI = 0: every pixel must come out with equal channels.
    const Image grey = RunPencil1(MakeScene(40, 30), {20, 50, 65, 5, 0});
    ForEachPixel(grey, [](int x, int y, Argb c) {
        ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) << x << "," << y;
    });
    // Alpha 9 is under 10, so every pixel is skipped and the whole result is 0.
    const Image faint = RunPencil1(MakeSolid(20, 20, 0x09FF0000u), Defaults(100));
    ForEachPixel(faint, [](int x, int y, Argb c) { ASSERT_EQ(c, 0u) << x << "," << y; });
}

TEST_F(DrawingEffectsTest, PencilSketch1CancelledMidRun)
{
    // The first report, 5, passes; the next at 6 or above cancels.
    CancelAtProgress(6);
    // Turned, the picture is about 410 rows high, so the row loop reports at least once before it
    // ends.
    const Image src = MakeScene(300, 300);  // the row loop reports every 200 rows
    Surface dest(300, 300);
    // Pencil Sketch 1 stops by throwing EffectCancelled rather than returning.
    EXPECT_THROW(PencilSketch1WithTexture(src, dest, 20, 50, 65, 5, 80, false, {}), EffectCancelled);
    const auto& p = host->progressValues();
    // At least the first report and the one that triggered the cancel.
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p.front(), 5);
    EXPECT_LT(*std::max_element(p.begin(), p.end()), 100);  // it stopped before the end
}

// ---------------------------------------------------------------------------
// Pencil Sketch 3

TEST_F(DrawingEffectsTest, PencilSketch3WithoutContrastAndColourIsPureGreyWithSourceAlpha)
{
    // Contrast and colour are both 0, so the result must be grey; this is checked for full runs
    // and previews alike.
    for (bool preview : {false, true}) {
        const Image src = HalfTransparent(60, 40, 128);
        const Image out = RunEffect(PencilSketch3, src, {20, 80, 30, 0, 0}, preview);
        int darkened = 0;
        ForEachPixel(out, [&](int x, int y, Argb c) {
            const Argb s = PixelAt(src, x, y);
            // Alpha is copied from the source, including the right half's alpha of 128.
            ASSERT_EQ(AlphaOf(c), AlphaOf(s));
            ASSERT_TRUE(ValidPremultiplied(c));
            // Straight colour is used for the darkness count, so half-transparent pixels count by
            // their tone.
            const Argb straight = Unpremultiply(c);
            // Equal channels are checked only where the pixel is opaque.
            if (AlphaOf(c) == 255) {
                ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) << x << "," << y;
            }
            darkened += RedOf(straight) < 250;
        });
        // More than 100 pixels darker than 250 shows the walks drew something.
        EXPECT_GT(darkened, 100) << "the walks drew something";
    }
}

TEST_F(DrawingEffectsTest, PencilSketch3ColourAndContrastPassesBringBackColour)
{
    // Contrast 25 and colour 100 must leave pixels whose red and blue differ.
    const Image out = RunEffect(PencilSketch3, MakeScene(60, 40), {20, 80, 30, 25, 100});
    int coloured = 0;
    ForEachPixel(out, [&](int, int, Argb c) { coloured += RedOf(c) != BlueOf(c); });
    EXPECT_GT(coloured, 50);
}

TEST_F(DrawingEffectsTest, PencilSketch3WhiteAndNearlyWhitePicturesFinish)
{
    // White: no start point can ever be accepted. Nearly white: only one
    // pixel can be, so most searches give up after their bounded tries.
    QImage nearly(64, 64, QImage::Format_ARGB32);
    // Nearly white: all white except one pixel of 250 at (30, 30).
    nearly.fill(0xFFFFFFFFu);
    nearly.setPixel(30, 30, qRgb(250, 250, 250));
    for (const Image& src : {MakeSolid(64, 64, 0xFFFFFFFFu), Image::FromQImage(nearly)}) {
        const auto start = std::chrono::steady_clock::now();
        const Image out = RunEffect(PencilSketch3, src, Defaults(102));
        // The bounded tries must let both runs finish within 20 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // (5, 5) is far from the only darker pixel, so it stays white paper.
        EXPECT_EQ(PixelAt(out, 5, 5), 0xFFFFFFFFu);
    }
}

TEST_F(DrawingEffectsTest, PencilSketch3TransparentPixelsAreTransparentAndTinyPicturesWork)
{
    // A fully transparent source must give 0 at every pixel.
    const Image out = RunEffect(PencilSketch3, MakeSolid(30, 30, 0x00000000u), Defaults(102));
    ForEachPixel(out, [](int x, int y, Argb c) { ASSERT_EQ(c, 0u) << x << "," << y; });
    for (QSize s : {QSize(1, 1), QSize(2, 5), QSize(7, 2)}) {
        const Image tiny = RunEffect(PencilSketch3, MakeSolid(s.width(), s.height(), 0xFF202020u), Defaults(102));
        // On these tiny pictures the first pixel must be opaque white.
        EXPECT_EQ(PixelAt(tiny, 0, 0), 0xFFFFFFFFu) << "no walk fits: white paper";
    }
}

TEST_F(DrawingEffectsTest, PencilSketch3ShowsItsStatesAndStopsWhenCancelled)
{
    // A host is needed here to count the snapshots and intermediate pictures.
    host = std::make_unique<HeadlessEffectHost>();
    // A preview publishes snapshots; a full run, below, publishes intermediate pictures instead.
    RunEffect(PencilSketch3, MakeScene(60, 40), Defaults(102), true);
    EXPECT_GE(host->previewSnapshotCount(), 2);  // during the walks and at the end
    RunEffect(PencilSketch3, MakeScene(60, 40), Defaults(102), false);
    EXPECT_GE(host->intermediateCount(), 2);

    // Replaces the host, so its progress list starts empty for the cancelled run.
    CancelAtProgress(30);
    Surface dest(80, 80);
    EXPECT_THROW(PencilSketch3(EffectInput::FullRun(MakeScene(80, 80), {20, 80, 30, 25, 0}), dest), EffectCancelled);
    // Cancelled at 30, the run never reports 50 or more.
    EXPECT_LT(*std::max_element(host->progressValues().begin(), host->progressValues().end()), 50);
}

TEST_F(DrawingEffectsTest, PencilSketch3GivesTheSamePixelsOnOneThreadAndOnSeveral)
{
    // 400 rows hold several bands of walks at these sliders, so the bands are
    // worked side by side when threads are free.
    const Image src = MakeScene(90, 400);
    // These sliders give several bands of walks over 400 rows.
    const Params params = {60, 80, 30, 25, 40};
    Image one;
    {
        // Holds TBB to a single thread until the end of this block, and no longer.
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        // The same seed before both runs: any difference comes from how the bands are shared
        // between threads.
        RandSeed(11);
        one = RunEffect(PencilSketch3, src, params);
    }
    RandSeed(11);
    const Image several = RunEffect(PencilSketch3, src, params);
    EXPECT_TRUE(SamePixels(one, several));

    // Every band gets its walks: each eighth of the picture is drawn on.
    for (int part = 0; part < 8; ++part)
        EXPECT_GT(test::PixelsOtherThan(several, QRect(0, part * 50, 90, 50), 0xFFFFFFFFu), 90 * 50 / 4)
            << "rows " << part * 50 << " on";
}

// ---------------------------------------------------------------------------
// Black & White

//! Passes 1 and 2 written out window by window, as a reference.
Image ThresholdAndEdgeReference(const Image& src, int P1, int P2, int P4)
{
    // A reference for the first two passes, written out per pixel with no shortcuts.
    const int W = src.width(), H = src.height();
    // P1 = 50 lands on 127.5; BlackAndWhiteLevelOfDetail50IsX127 pins that value at 127.
    const int X = Round(P1 * 2.55), Y = Round(P2 * 2.55);
    // Clamps a coordinate into 0..hi − 1, so windows repeat the border pixels past the edges.
    auto cl = [](int v, int hi) { return std::clamp(v, 0, hi - 1); };
    std::vector<int> lum(size_t(W * H)), B(size_t(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Argb c = PixelAt(src, x, y);
            // Nearly transparent pixels count as white 255. Opaque (100, 150, 50) gives 123650 /
            // 1000 = 123.
            lum[size_t(y * W + x)] = AlphaOf(c) < 10 ? 255 : (299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c)) / 1000;
        }
    // Sum over a (2r + 1) square around (x, y), with clamped edges.
    auto boxSum = [&](const std::vector<int>& v, int x, int y, int r) {
        int s = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                s += v[size_t(cl(y + dy, H) * W + cl(x + dx, W))];
        return s;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B[size_t(y * W + x)] = boxSum(lum, x, y, 1) / 9;
    // The global level G averages up to 50 sampled rows. For H = 47 these are rows 0 to 46; for H
    // = 120 the step is 2, giving rows 0, 2, … 98.
    long total = 0, count = 0;
    for (int j = 0; j < std::min(H, 50); ++j) {
        const int r = std::min(H - 1, j * std::max(H / 50, 1));
        for (int x = 0; x < W; ++x, ++count)
            total += B[size_t(r * W + x)];
    }
    // P4 shifts G by twice its distance from 50, so 40 lowers it by 20.
    const int G = int(total / count) + 2 * (P4 - 50);
    QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int b = B[size_t(y * W + x)];
            // Local threshold: the 80 pixels around the centre in a 9 × 9 window, divided by 20,
            // plus G, plus 192 − X, all divided by 6. On grey 65 with G = 65 this is (5 × 65 + 192
            // − X) / 6.
            const int T = ((boxSum(B, x, y, 4) - b) / 20 + G + 192 - X) / 6;
            bool white = b > T;
            // Edge term. On an even tone it is 3 × (31 − 4 − 25) × b = 6b, which is never below
            // −75, so P2 = 0 inks nothing there.
            const int E = 3 * (31 * b - 4 * B[size_t(cl(y + 2, H) * W + x)] - boxSum(B, x, y, 2));
            if (E < 5 * Y - 75)
                white = false;
            // Nearly transparent source pixels end as 0; all others are pure white or pure black.
            out.setPixel(x, y, AlphaOf(PixelAt(src, x, y)) < 10 ? 0u : (white ? 0xFFFFFFFFu : 0xFF000000u));
        }
    return Image::FromQImage(out);
}

TEST_F(DrawingEffectsTest, BlackAndWhiteWithoutSimplificationIsThresholdPlusEdges)
{
    const Image scene = MakeScene(61, 47);
    const Image withHole = HalfTransparent(21, 9, 5);
    // Twenty-one P1 values, each with three P2 and P4 pairs. P3 is 0 in every set, so no
    // simplification runs.
    for (int p1 = 0; p1 <= 100; p1 += 5)
        for (const Params& p : {Params{p1, 50, 0, 0, 0}, Params{p1, 80, 0, 70, 0}, Params{p1, 0, 0, 50, 0}})
            for (const Image* src : {&scene, &withHole}) {
                // Odd multiples of 5 run as previews; without simplification these must match the
                // same reference.
                const bool preview = p1 % 10 == 5;
                ASSERT_TRUE(SamePixels(RunEffect(BlackAndWhite, *src, p, preview),
                                       ThresholdAndEdgeReference(*src, p[0], p[1], p[3])))
                    << p[0] << " " << p[1] << " " << p[3] << (preview ? " preview" : "");
            }
}

//! The simplification and majority filter written out window by window.
Image SimplifyReference(const Image& passes12, const Image& src, int P3, bool preview)
{
    // Simplification strength N is P3 scaled to 0..255.
    const int W = passes12.width(), H = passes12.height(), N = Round(P3 * 2.55);
    auto cl = [](int v, int hi) { return std::clamp(v, 0, hi - 1); };
    std::vector<int> O(size_t(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            O[size_t(y * W + x)] = RedOf(PixelAt(passes12, x, y));
    // Each round reads the previous round's values from scratch and writes into O, so no pixel
    // sees a change made earlier in the same round.
    std::vector<int> scratch = O;
    const int iterations = preview ? 3 : 15;
    // Past N = 127 the limits stay at their meeting point and the window grows.
    const int r = N <= 127 ? 3 : 3 + Round((N - 127) * 2.0 / 128), span = 2 * r + 1;
    // For N up to 127 the window has radius 3; past that it grows, reaching radius 3 + Round(2) =
    // 5 at N = 255.
    long blackLimit = 160L * N, whiteLimit = 160L * (255 - N);
    if (N > 127) {
        long weight = 0;
        // Total window weight. For radius 3, 49 × 7 − 2 × 7 × 12 = 175; for radius 5 it is 671.
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                weight += span - std::abs(dx) - std::abs(dy);
        // Dividing weight by 175 scales the values N = 127 gives to the wider window, so both
        // limits stay where they meet.
        blackLimit = 2L * 160 * 127 * weight / 175;
        whiteLimit = 2L * 160 * 128 * weight / 175;
    } else {
        // Doubled to match the doubled sums they are compared with. At N = 127 a white pixel turns
        // black when V is at most 20320, under half of 255 × 175 = 44625.
        blackLimit *= 2;
        whiteLimit *= 2;
    }
    for (int it = 1; it <= iterations; ++it) {
        int changed = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Weighted sum of 0 and 255 values, with weight falling by 1 per step of
                // city-block distance from the centre.
                long V = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx)
                        V += (span - std::abs(dx) - std::abs(dy)) * scratch[size_t(cl(y + dy, H) * W + cl(x + dx, W))];
                const int c = scratch[size_t(y * W + x)];
                // A white pixel turns black when too little weighted white surrounds it; a black
                // pixel turns white when enough does.
                if (c > 128 && 2 * V <= blackLimit) {
                    O[size_t(y * W + x)] = 0;
                    ++changed;
                } else if (c <= 128 && 2 * V >= whiteLimit) {
                    O[size_t(y * W + x)] = 255;
                    ++changed;
                }
            }
        // Stops once a round changes at most 10 pixels. That round's changes are already in O.
        if (changed <= 10)
            break;
        scratch = O;
    }
    // Only full runs apply the 3 × 3 majority. It reads and writes O in place, so pixels already
    // decided above and to the left feed the later ones.
    if (!preview)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int dark = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        dark += O[size_t(cl(y + dy, H) * W + cl(x + dx, W))] < 128;
                // Black when more than 4 of the 9 pixels, centre included, are dark.
                O[size_t(y * W + x)] = dark > 4 ? 0 : 255;
            }
    QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.setPixel(x, y, AlphaOf(PixelAt(src, x, y)) < 10 ? 0u : (O[size_t(y * W + x)] ? 0xFFFFFFFFu : 0xFF000000u));
    return Image::FromQImage(out);
}

TEST_F(DrawingEffectsTest, BlackAndWhiteSimplificationFollowsTheWeightedWhiteMass)
{
    const Image scene = MakeScene(57, 43);  // opaque: passes 1 and 2 give every pixel's colour
    // 49 and 50 give N of 125 and 127, on the radius-3 side; 60 and 100 lie past it, and 100 also
    // widens the window.
    for (int p3 : {10, 35, 49, 50, 60, 100})
        for (bool preview : {false, true}) {
            // Passes 1 and 2 use the same P1, P2 and P4 as the run, so only the simplification can
            // differ.
            const Image passes12 = ThresholdAndEdgeReference(scene, 60, 50, 40);
            ASSERT_TRUE(SamePixels(RunEffect(BlackAndWhite, scene, {60, 50, p3, 40, 0}, preview),
                                   SimplifyReference(passes12, scene, p3, preview)))
                << p3 << (preview ? " preview" : "");
        }
}

TEST_F(DrawingEffectsTest, BlackAndWhiteGivesOnlyBlackAndWhite)
{
    // The right half has alpha 4, under 10, so those pixels must come out cleared.
    const Image src = HalfTransparent(50, 40, 4);
    for (int p3 : {0, 40, 100})
        for (bool preview : {false, true}) {
            const Image out = RunEffect(BlackAndWhite, src, {50, 50, p3, 0, 0}, preview);
            ForEachPixel(out, [&](int x, int y, Argb c) {
                if (x < 25)
                    ASSERT_TRUE(c == 0xFFFFFFFFu || c == 0xFF000000u) << x << "," << y << " P3 " << p3;
                else
                    ASSERT_EQ(c, 0u) << "transparent source pixels end cleared";
            });
        }
}

TEST_F(DrawingEffectsTest, BlackAndWhiteLevelOfDetail50IsX127)
{
    // Uniform grey 65 with P2 = 0 (no edge ink) and P4 = 50 (G = 65): the
    // threshold is (5 × 65 + 192 − X) div 6, 65 for X = 127 (black) and 64 for
    // X = 128 (white).
    const Image grey = MakeSolid(12, 12, 0xFF414141u);
    struct Case { int p1; Argb expected; };
    // P1 = 50 must give black, and 51 white.
    for (Case c : {Case{50, 0xFF000000u}, Case{51, 0xFFFFFFFFu}})
        EXPECT_EQ(PixelAt(RunEffect(BlackAndWhite, grey, {c.p1, 0, 0, 50, 0}), 6, 6), c.expected) << c.p1;
}

TEST_F(DrawingEffectsTest, BlackAndWhiteUpperSimplificationSmoothsWithoutBreakingThePicture)
{
    // A dark disc on a mid-grey ground, both grainy: a photograph's subject.
    QImage photo(160, 120, QImage::Format_ARGB32);
    // A fixed linear congruential sequence, so the grain is the same on every run.
    std::uint32_t grain = 12345;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            grain = grain * 1103515245u + 12345u;
            // Noise from −30 to 30 around each tone.
            const int noise = int((grain >> 16) % 61) - 30;
            // A dark disc of radius 35 centred at (80, 60), on a ground of 150.
            const bool disc = (x - 80) * (x - 80) + (y - 60) * (y - 60) < 35 * 35;
            const int g = std::clamp((disc ? 60 : 150) + noise, 0, 255);
            photo.setPixel(x, y, qRgb(g, g, g));
        }
    const Image src = Image::FromQImage(photo);
    struct Figures {
        int isolated = 0;    // pixels unlike all eight neighbours
        int boundary = 0;    // neighbouring pairs of different colour
        double discDark = 0, groundDark = 0;
    };
    // Skips the outer ring of pixels, so all eight neighbours exist.
    auto measure = [](const Image& out) {
        Figures f;
        int disc = 0, ground = 0;
        auto dark = [&](int x, int y) { return PixelAt(out, x, y) == 0xFF000000u; };
        for (int y = 1; y < out.height() - 1; ++y)
            for (int x = 1; x < out.width() - 1; ++x) {
                int unlike = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        unlike += dark(x + dx, y + dy) != dark(x, y);
                f.isolated += unlike == 8;
                f.boundary += (dark(x + 1, y) != dark(x, y)) + (dark(x, y + 1) != dark(x, y));
                // Only the inner disc (radius under 30) and the ground beyond radius 40 are
                // scored; the band between, where the outline lies, counts for neither.
                const int d2 = (x - 80) * (x - 80) + (y - 60) * (y - 60);
                if (d2 < 30 * 30)
                    f.discDark += dark(x, y), ++disc;
                else if (d2 > 40 * 40)
                    f.groundDark += dark(x, y), ++ground;
            }
        // These become the fraction of black pixels in each zone.
        f.discDark /= disc;
        f.groundDark /= ground;
        return f;
    };
    Figures previous;
    for (int p3 : {50, 60, 75, 90, 100}) {
        const Figures f = measure(RunEffect(BlackAndWhite, src, {50, 50, p3, 50, 0}));
        EXPECT_GT(f.discDark, 0.9) << "P3 " << p3 << ": the subject stays black";
        EXPECT_LT(f.groundDark, 0.1) << "P3 " << p3 << ": the ground stays white";
        // From P3 = 50 upward, specks and boundary length must never grow from one step to the
        // next.
        if (p3 > 50) {
            EXPECT_LE(f.isolated, previous.isolated) << "P3 " << p3;
            EXPECT_LE(f.boundary, previous.boundary) << "P3 " << p3 << ": no rings, no specks";
        }
        previous = f;
    }
}

TEST_F(DrawingEffectsTest, BlackAndWhiteSimplificationRemovesSpecksAndOneRowPicturesWork)
{
    // White paper with a single dark dot: passes 1 and 2 ink it, the
    // simplification (preview: 3 rounds, full: 15 and the majority filter)
    // takes it away again.
    QImage img(31, 31, QImage::Format_ARGB32);
    img.fill(0xFFFFFFFFu);
    img.setPixel(15, 15, qRgb(0, 0, 0));
    const Image dot = Image::FromQImage(img);
    // Without simplification the dot stays inked.
    EXPECT_EQ(PixelAt(RunEffect(BlackAndWhite, dot, {50, 50, 0, 50, 0}), 15, 15), 0xFF000000u);
    // With P3 = 60 the dot must go, in a 3-round preview and in a full run alike.
    for (bool preview : {false, true})
        EXPECT_EQ(PixelAt(RunEffect(BlackAndWhite, dot, {50, 50, 60, 50, 0}, preview), 15, 15), 0xFFFFFFFFu);

    // A single row must still give a picture of the same size.
    const Image row = RunEffect(BlackAndWhite, MakeScene(40, 1), {50, 50, 50, 0, 0});
    ASSERT_EQ(row.size(), QSize(40, 1));
}

TEST_F(DrawingEffectsTest, BlackAndWhiteCancelledMidRun)
{
    // Cancels at the first report of 10 or more.
    CancelAtProgress(10);
    Surface dest(40, 200);
    EXPECT_THROW(BlackAndWhite(EffectInput::FullRun(MakeScene(40, 200), {50, 50, 50, 0, 0}), dest), EffectCancelled);
    // A pixel halfway down must still have alpha 0, the value it has in an unwritten destination.
    EXPECT_EQ(AlphaOf(dest.row(100)[20]), 0) << "nothing was written";
}

// ---------------------------------------------------------------------------
// Stippling

//! The diffusion written out on pixel bytes, as a reference.
Image StipplingReference(const Image& src, int P1)
{
    const int W = src.width(), H = src.height();
    // Works on a copy of the source's pixels, diffusing each pixel's error forward as the loop
    // goes.
    std::vector<Argb> px = src.readAll();
    // Luma from 0 to 1, computed in double precision and then narrowed to float, as the threshold
    // test below does.
    auto lum = [](Argb c) {
        return float((0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c)) / 255);
    };
    // The threshold stays at or below 100 / 255, so bright pixels never fall under it.
    const float t = float(P1) / 255.0f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Argb& c = px[size_t(y * W + x)];
            const float L = lum(c);
            // A pixel at the threshold counts as white; StipplingPixelAtTheThresholdTurnsWhite
            // checks this.
            const float o = L >= t ? 1.0f : 0.0f;
            const unsigned v = unsigned(std::trunc(o * 255));
            c = MakeColor(AlphaOf(c), v, v, v);
            // The Atkinson pattern: an eighth of the error goes to each of six neighbours, so
            // three quarters of it is passed on.
            const float e8 = (L - o) / 8;
            const int nx[6] = {x + 1, x + 2, x - 1, x, x + 1, x}, ny[6] = {y, y, y + 1, y + 1, y + 1, y + 2};
            for (int k = 0; k < 6; ++k) {
                // Neighbours outside the picture are skipped. Rows only go down, so y never needs
                // a lower bound.
                if (nx[k] < 0 || nx[k] >= W || ny[k] >= H)
                    continue;
                Argb& n = px[size_t(ny[k] * W + nx[k])];
                // The neighbour is replaced at once by a grey holding its luma plus the error,
                // rounded to a byte. Its later luma reads that grey.
                const float l2 = std::clamp(lum(n) + e8, 0.0f, 1.0f);
                const unsigned g = unsigned(Round(l2 * 255.0));
                n = MakeColor(AlphaOf(n), g, g, g);
            }
        }
    for (Argb& c : px)  // dots under partial alpha are scaled by it
        c = RedOf(c) ? MakeColor(AlphaOf(c), AlphaOf(c), AlphaOf(c), AlphaOf(c)) : (c & 0xFF000000u);
    return Image::CopyFromBuffer(px.data(), W, H, W * 4);
}

TEST_F(DrawingEffectsTest, StipplingMatchesTheDiffusionPixelByPixel)
{
    const Image scene = MakeScene(53, 29);
    const Image alpha = HalfTransparent(19, 11, 100);
    // A single column, two columns and a single row put the skipped neighbours at every side.
    const Image column = MakeScene(1, 7), narrow = MakeScene(2, 5), row = MakeScene(6, 1);
    // P1 = 0 sets the threshold to 0, so everything is white; 100 is the darkest setting.
    for (int p1 : {0, 13, 50, 100})
        for (const Image* src : {&scene, &alpha, &column, &narrow, &row}) {
            const Image out = RunEffect(Stippling, *src, {p1, 0, 0, 0, 0});
            EXPECT_TRUE(SamePixels(out, StipplingReference(*src, p1))) << p1;
            ForEachPixel(out, [&](int x, int y, Argb c) {
                ASSERT_EQ(AlphaOf(c), AlphaOf(PixelAt(*src, x, y))) << "alpha is the source's";
                // Each channel is either 0 or equal to alpha: a premultiplied black or white dot.
                ASSERT_TRUE(RedOf(c) == 0 || RedOf(c) == AlphaOf(c));
                ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c));
            });
        }
}

TEST_F(DrawingEffectsTest, StipplingDarkeningZeroIsAllWhite)
{
    // With threshold 0 every luma passes, so the whole opaque scene turns white.
    const Image out = RunEffect(Stippling, MakeScene(40, 30), {0, 0, 0, 0, 0});
    ForEachPixel(out, [](int x, int y, Argb c) { ASSERT_EQ(c, 0xFFFFFFFFu) << x << "," << y; });
}

TEST_F(DrawingEffectsTest, StipplingPixelAtTheThresholdTurnsWhite)
{
    // Find greys whose luminance equals a threshold P1 / 255 exactly.
    int found = 0;
    // Searches for greys whose float luma equals a threshold exactly, using the same expression as
    // the reference.
    for (int p1 = 1; p1 <= 100; ++p1)
        for (int v = 0; v < 256; ++v) {
            const float L = float((0.299 * v + 0.587 * v + 0.114 * v) / 255);
            // p1 starts at 1, so v = 0, whose luma is 0, never matches, and g − 1 cannot wrap
            // below zero.
            if (L != float(p1) / 255.0f)
                continue;
            ++found;
            const unsigned g = unsigned(v);
            EXPECT_EQ(PixelAt(RunEffect(Stippling, MakeSolid(1, 1, MakeColor(255, g, g, g)), {p1, 0, 0, 0, 0}), 0, 0),
                      0xFFFFFFFFu) << p1;
            // One step darker falls below the threshold and turns black.
            EXPECT_EQ(PixelAt(RunEffect(Stippling, MakeSolid(1, 1, MakeColor(255, g - 1, g - 1, g - 1)), {p1, 0, 0, 0, 0}), 0, 0),
                      0xFF000000u) << p1;
        }
    // More than 10 exact matches ensure the equality case was actually tested.
    EXPECT_GT(found, 10);
}

// ---------------------------------------------------------------------------
// Felt-tip pen

TEST_F(DrawingEffectsTest, FeltTipWhitePictureGivesWhitePaper)
{
    const Image white = MakeSolid(40, 30, 0xFFFFFFFFu);
    // A preview of white paper stays white.
    ForEachPixel(RunEffect(FeltTipPen, white, Defaults(202), true),
                 [](int x, int y, Argb c) { ASSERT_EQ(c, 0xFFFFFFFFu) << x << "," << y; });
    // Erase background is on without a host: a full run starts from white too.
    ForEachPixel(RunEffect(FeltTipPen, white, Defaults(202), false),
                 [](int x, int y, Argb c) { ASSERT_EQ(c, 0xFFFFFFFFu) << x << "," << y; });
}

TEST_F(DrawingEffectsTest, FeltTipTransparentSourceGivesTransparentResult)
{
    // Fully transparent sources must give 0 in previews and full runs alike.
    for (bool preview : {false, true})
        ForEachPixel(RunEffect(FeltTipPen, MakeSolid(30, 30, 0x00000000u), Defaults(202), preview),
                     [](int x, int y, Argb c) { ASSERT_EQ(c, 0u) << x << "," << y; });
}

TEST_F(DrawingEffectsTest, FeltTipDrawsStrokesAndContoursOnAPhotograph)
{
    const Image src = MakeScene(80, 60);
    // A preview with the contour pass at 100.
    const Image out = RunEffect(FeltTipPen, src, {65, 70, 30, 5, 100}, true);
    int tinted = 0, dark = 0;
    ForEachPixel(out, [&](int, int, Argb c) {
        tinted += c != 0xFFFFFFFFu;
        dark += RedOf(c) + GreenOf(c) + BlueOf(c) < 200;
    });
    // More than half the pixels must be tinted, and more than 20 nearly black.
    EXPECT_GT(tinted, 80 * 60 / 2);
    EXPECT_GT(dark, 20);
}

TEST_F(DrawingEffectsTest, FeltTipDensityAndWidthSlidersWorkOverTheirWholeRange)
{
    const Image src = MakeScene(160, 120);
    auto run = [&](int density, int width) {
        // Each run starts from seed 5, so slider changes alone make the difference.
        RandSeed(5);
        return RunEffect(FeltTipPen, src, {density, 70, 30, width, 0});  // no contour pass
    };
    auto meanGrey = [](const Image& img) {
        double sum = 0;
        ForEachPixel(img, [&](int, int, Argb c) { sum += (RedOf(c) + GreenOf(c) + BlueOf(c)) / 3.0; });
        return sum / (double(img.width()) * img.height());
    };
    // More density adds strokes up to the top of the slider, but the layers of
    // ink never pile up into a black picture.
    double previous = 255;
    // Densities stepping up to the top of the slider.
    for (int density : {65, 76, 85, 100}) {
        const Image out = run(density, 5);
        const double grey = meanGrey(out);
        // Half a grey level of slack for rounding.
        EXPECT_LE(grey, previous + 0.5) << density << ": more density, at least as much ink";
        EXPECT_GT(grey, 110) << density << ": still a drawing, not a dark mass";
        // Above 76, each density must differ from the one 9 below: 85 from 76, and 100 from 91.
        if (density > 76)
            EXPECT_FALSE(SamePixels(out, run(density - 9, 5))) << density << ": the slider still does something";
        previous = grey;
    }
    // Every width from 0 to 8 draws its own stroke, thin to thick.
    previous = 256;
    // Width 0 only has to be darker than 256, the value `previous` starts from; each width after
    // must be darker than the last.
    for (int width = 0; width <= 8; ++width) {
        const double grey = meanGrey(run(65, width));
        EXPECT_LT(grey, previous) << "width " << width;
        previous = grey;
    }
}

TEST_F(DrawingEffectsTest, FeltTipWithBackgroundKeptMultipliesOntoTheCurrentPicture)
{
    const Image shown = MakeScene(50, 40);

    // A white source lays no strokes: the result is the picture painted over.
    const Image white = MakeSolid(50, 40, 0xFFFFFFFFu);
    // A white source gives back exactly the picture painted over.
    EXPECT_TRUE(SamePixels(RunEffect(FeltTipPen, white, {65, 70, 30, 5, 0}, false, shown), shown));
    const Image patch = MakeSolid(50, 40, 0xFF336699u);
    // A different picture to paint over, so the result follows the kept background rather than any
    // fixed picture.
    EXPECT_TRUE(SamePixels(RunEffect(FeltTipPen, white, {65, 70, 30, 5, 0}, false, patch), patch));

    // Strokes only darken what is there, so a second application darkens further.
    const Image once = RunEffect(FeltTipPen, shown, Defaults(202), false, shown);
    // Every channel may be at most 1 above the original, allowing for rounding, and more than a
    // quarter of the pixels must be darker.
    long darker = 0;
    ForEachPixel(once, [&](int x, int y, Argb c) {
        const Argb s = PixelAt(shown, x, y);
        ASSERT_LE(RedOf(c), RedOf(s) + 1);
        ASSERT_LE(GreenOf(c), GreenOf(s) + 1);
        ASSERT_LE(BlueOf(c), BlueOf(s) + 1);
        darker += RedOf(c) + GreenOf(c) + BlueOf(c) < RedOf(s) + GreenOf(s) + BlueOf(s);
    });
    EXPECT_GT(darker, 50 * 40 / 4);
    // Painting over the first result darkens it again.
    const Image twice = RunEffect(FeltTipPen, shown, Defaults(202), false, once);
    long sumOnce = 0, sumTwice = 0;
    ForEachPixel(once, [&](int, int, Argb c) { sumOnce += RedOf(c) + GreenOf(c) + BlueOf(c); });
    ForEachPixel(twice, [&](int, int, Argb c) { sumTwice += RedOf(c) + GreenOf(c) + BlueOf(c); });
    EXPECT_LT(sumTwice, sumOnce);
}

TEST_F(DrawingEffectsTest, FeltTipStopsQuietlyWhenCancelled)
{
    // Cancelled before the strokes: nothing is drawn, the bar is left alone.
    SetCancel(true);
    // Cancelled before any stroke, the destination keeps 0 everywhere.
    const Image untouched = RunEffect(FeltTipPen, MakeScene(40, 40), Defaults(202));
    ForEachPixel(untouched, [](int x, int y, Argb c) { ASSERT_EQ(c, 0u) << x << "," << y; });

    // Cancelled during the strokes: the loops stop, the finishing step runs.
    SetCancel(false);
    // A new host that cancels at 40.
    CancelAtProgress(40);
    Surface dest(60, 200);
    // Unlike the pencil and black-and-white effects, a cancelled felt-tip run returns without
    // throwing.
    EXPECT_NO_THROW(FeltTipPen(EffectInput::FullRun(MakeScene(60, 200), {65, 70, 30, 5, 40}), dest));
    const auto& p = host->progressValues();
    ASSERT_FALSE(p.empty());
    // Cancelled at 40, the reports never reach 80.
    EXPECT_LT(*std::max_element(p.begin(), p.end()), 80);
}

TEST_F(DrawingEffectsTest, FeltTipGivesTheSamePixelsOnOneThreadAsOnAll)
{
    // Tall pictures, painted in several waves of bands; a translucent one over
    // a kept background; the defaults and both ends of the sliders.
    const Image scene = MakeScene(170, 430), translucent = HalfTransparent(170, 430, 120);
    // Each case gives a source, its sliders, and an optional picture to paint over.
    const struct {
        const Image* src;
        Params p;
        const Image* paintOver;
    } cases[] = {
        {&scene, Defaults(202), nullptr},
        {&scene, {100, 100, 100, 100, 100}, nullptr},
        {&scene, {0, 30, 0, 0, 100}, nullptr},
        {&translucent, Defaults(202), &scene},
    };
    for (const auto& c : cases) {
        // A null image when no picture is painted over, so RunEffect turns erase on.
        const Image over = c.paintOver ? *c.paintOver : Image();
        RandSeed(7);
        Image single;
        {
            // The single-thread run, limited to this block.
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            single = RunEffect(FeltTipPen, *c.src, c.p, false, over);
        }
        // The generator's state after the run shows how many draws were made.
        const std::uint32_t stateAfterSingle = RandState();
        RandSeed(7);
        const Image all = RunEffect(FeltTipPen, *c.src, c.p, false, over);
        EXPECT_TRUE(SamePixels(single, all)) << c.p[0] << "," << c.p[4];
        // Threads must not change the number of draws, nor their order as seen in the pixels.
        EXPECT_EQ(RandState(), stateAfterSingle) << "the same number of draws";
        // The result must differ from its background, whether white paper or the picture painted
        // over.
        EXPECT_FALSE(SamePixels(all, over.isNull() ? MakeSolid(170, 430, 0xFFFFFFFFu) : over)) << "strokes were laid";
        ForEachPixel(all, [](int x, int y, Argb px) { ASSERT_TRUE(ValidPremultiplied(px)) << x << "," << y; });
    }
}

TEST_F(DrawingEffectsTest, FeltTipCancelledMidwayPaintsNoFurther)
{
    // The picture is painted top to bottom in waves of rows, each starting
    // only when the run is not cancelled: cancelled halfway, the lower rows
    // keep the blank paper.
    CancelAtProgress(50);
    // 1200 rows, enough for several waves of bands.
    const Image src = MakeScene(120, 1200);
    Surface dest(120, 1200);
    // No exception: the effect stops quietly.
    EXPECT_NO_THROW(FeltTipPen(EffectInput::FullRun(src, Defaults(202)), dest));
    const Image out = dest.snapshot();
    long paintedTop = 0, paintedBottom = 0;
    // The top 300 rows must be painted and rows from 800 on untouched. Rows 300 to 799, where the
    // cancel lands, are not checked.
    ForEachPixel(out, [&](int, int y, Argb c) {
        if (y < 300)
            paintedTop += c != 0xFFFFFFFFu;
        else if (y >= 800)
            paintedBottom += c != 0xFFFFFFFFu;
    });
    EXPECT_GT(paintedTop, 120 * 300 / 2);
    EXPECT_EQ(paintedBottom, 0);
    const auto& p = host->progressValues();
    ASSERT_FALSE(p.empty());
    // Cancelled at 50, the reports stay below 75.
    EXPECT_LT(*std::max_element(p.begin(), p.end()), 75);
}

} // namespace

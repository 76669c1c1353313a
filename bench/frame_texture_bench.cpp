// Frames and textures on a 12 MP picture: a plain frame (one picture, and
// the picture with its source as the window frames them), the texture
// overlay, and the brushstrokes frame with the time to its first pictures.
// Read them against "Reference/JpegRoundTrip/12MP" (effects_bench.cpp) and
// the painting effects' full runs, measured in the same run.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_support.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/brushstrokes_frame.h"
#include "engine/random.h"
#include "tools/frame.h"
#include "tools/texture.h"

using namespace velumbra;
using namespace velumbra::bench;

namespace {

constexpr int Margin = 150;  // the frame panel's default

void PlainFrame(benchmark::State& state, bool withSource)
{
    EnsureApplication();
    const Image& picture = BenchPicture(Size12MP.width(), Size12MP.height());
    const Image frame = FrameList().front().Picture;
    for (auto _ : state) {
        const FramedPictures framed = FramePictures(picture, withSource ? picture : Image(), frame, Margin, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(framed.result.constRow(0));
    }
}

void TextureOverlay(benchmark::State& state)
{
    EnsureApplication();
    const Image& picture = BenchPicture(Size12MP.width(), Size12MP.height());
    const Image texture = TextureList().front().Picture;
    for (auto _ : state) {
        RandSeed(1);
        const Image textured = ApplyTextureOverlay(picture, texture, 50, 1.0);
        benchmark::DoNotOptimize(textured.constRow(0));
    }
}

//! The whole job; counters: when the first picture (the plain border) and the
//! first picture with strokes were handed to the window, in milliseconds.
void BrushstrokesFrameRun(benchmark::State& state)
{
    EnsureApplication();
    const Image& picture = BenchPicture(Size12MP.width(), Size12MP.height());
    const Image atlas = TemplateMatchingBrushes();
    double firstPicture = 0, firstStrokes = 0;
    for (auto _ : state) {
        RandSeed(1);
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        int shown = 0;
        auto show = [&](const Image&) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (shown == 0)
                firstPicture = ms;
            else if (shown == 1)
                firstStrokes = ms;
            ++shown;
        };
        const BrushstrokesFramed framed =
            PaintBrushstrokesFrame(picture, picture, atlas, 0xFFFFFFFFu, Margin, BrushstrokesFrameBrushSize, show);
        benchmark::DoNotOptimize(framed.display.constRow(0));
    }
    state.counters["first_picture_ms"] = firstPicture;
    state.counters["first_strokes_ms"] = firstStrokes;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("Tool/Frame/12MP", PlainFrame, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Tool/Frame/12MP/with-source", PlainFrame, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Tool/Texture/12MP", TextureOverlay)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Tool/BrushstrokesFrame/12MP", BrushstrokesFrameRun)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

} // namespace

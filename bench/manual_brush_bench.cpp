// The manual brush on a 24 MP picture: one 100-pixel stroke of a 100-pixel
// brush, applied with a per-pixel effect (401 Adjustments) and with painting
// effects (303 Impasto, 305 Stochastic). Each stroke is read against the
// same effect run on a picture of the stroke's work rectangle (the patch the
// brush computes), and against copying the 24 MP picture once (the brush
// makes a new result picture of the full size).

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "effects/effect_table.h"
#include "engine/random.h"
#include "engine/runner.h"
#include "tools/manual_brush.h"

using namespace velumbra;
using namespace velumbra::bench;

namespace {

constexpr QSize Size24MP{6000, 4000};

//! A horizontal stroke of `length` view pixels through the middle of the
//! picture shown at zoom 1, brush size 100, softness 50.
Image StrokeMask(QSize canvas, int length)
{
    BrushMask mask(canvas, 100, 0.5);
    const QPointF start(canvas.width() / 2.0 - length / 2.0, canvas.height() / 2.0);
    mask.beginStroke(start);
    mask.strokeTo(start + QPointF(length, 0));
    mask.commitStroke();
    return mask.frozenMask();
}

//! The view canvas: a 1600 × 1000 workspace over the middle of the picture.
constexpr QSize Canvas{1600, 1000};
QPointF CanvasPan() { return {-(Size24MP.width() - Canvas.width()) / 2.0, -(Size24MP.height() - Canvas.height()) / 2.0}; }

void BrushStrokeOn24MP(benchmark::State& state, int effect)
{
    EnsureApplication();
    const Image& picture = BenchPicture(Size24MP.width(), Size24MP.height());
    const auto& p = FindEffectInfo(effect)->defaults;
    BrushStroke stroke;
    stroke.source = picture;
    stroke.base = picture;
    stroke.mask = StrokeMask(Canvas, 100);
    stroke.pan = CanvasPan();
    stroke.effectNumber = effect;
    stroke.parameters = p;
    const QRect work = BrushWorkRect(MaskBounds(stroke.mask), 1.0, stroke.pan, picture.size());
    for (auto _ : state) {
        RandSeed(1);
        const BrushResult r = ApplyBrushStroke(stroke);
        if (r.status != BrushResult::Status::Applied)
            state.SkipWithError("the stroke was not applied");
        benchmark::DoNotOptimize(r.image.peekPixels());
    }
    state.counters["patch_px"] = double(work.width()) * work.height();
}

//! The same effect on a picture of the work rectangle's size.
void EffectOnPatch(benchmark::State& state, int effect)
{
    EnsureApplication();
    const Image& picture = BenchPicture(Size24MP.width(), Size24MP.height());
    const QRect work = BrushWorkRect(MaskBounds(StrokeMask(Canvas, 100)), 1.0, CanvasPan(), picture.size());
    const Image patch = picture.subset(work);
    const auto& p = FindEffectInfo(effect)->defaults;
    for (auto _ : state) {
        RandSeed(1);
        Surface dest(patch.width(), patch.height());
        dest.drawImage(patch);
        ProcessEffectOnSurface(effect, EffectInput::FullRun(patch, p), dest);
        benchmark::DoNotOptimize(dest.pixels());
    }
    state.counters["patch_px"] = double(work.width()) * work.height();
}

//! Copying the 24 MP picture into a new one: the least a stroke costs.
void Copy24MP(benchmark::State& state)
{
    const Image& picture = BenchPicture(Size24MP.width(), Size24MP.height());
    for (auto _ : state) {
        Surface copy(picture.width(), picture.height());
        qsizetype rowBytes = 0;
        const Argb* pixels = picture.peekPixels(&rowBytes);
        copy.writePixels(pixels, rowBytes, picture.width(), picture.height());
        benchmark::DoNotOptimize(std::move(copy).intoImage().peekPixels());
    }
}

} // namespace

BENCHMARK_CAPTURE(BrushStrokeOn24MP, 401, 401)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EffectOnPatch, 401, 401)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BrushStrokeOn24MP, 303, 303)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EffectOnPatch, 303, 303)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BrushStrokeOn24MP, 305, 305)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EffectOnPatch, 305, 305)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Copy24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

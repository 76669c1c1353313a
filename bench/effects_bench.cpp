// Effect timings: every effect of the table below, full runs on 2 MP and
// 12 MP pictures and preview runs on the 200 × 200 preview region, at the
// catalogue's defaults. "Reference/JpegRoundTrip" decodes and re-encodes the
// same picture as JPEG, so effect figures can be read as ratios to it.
//
// Every drawing and painting effect of the effect table is timed; the
// photo-lab effects have their own benchmarks (photolab_bench.cpp).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <array>
#include <QImageReader>
#include <QImageWriter>

#include "bench_support.h"
#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/random.h"
#include "engine/runner.h"

using namespace velumbra;
using namespace velumbra::bench;

namespace {

//! The effects timed here: the table's drawing and painting effects.
std::vector<int> BenchmarkedEffects()
{
    std::vector<int> numbers;
    for (const EffectInfo& e : EffectCatalogue())
        if (e.family() != PhotoLabFamily)
            numbers.push_back(e.number);
    return numbers;
}

void FullRun(benchmark::State& state, int effect, QSize size)
{
    EnsureApplication();
    const EffectInfo* info = FindEffectInfo(effect);
    const auto& p = info->defaults;
    const Image& src = BenchPicture(size.width(), size.height());
    for (auto _ : state) {
        RandSeed(1);
        Surface dest(src.width(), src.height());
        ProcessEffectOnSurface(effect, EffectInput::FullRun(src, p), dest);
        benchmark::DoNotOptimize(dest.pixels());
    }
    state.counters["MP"] = double(size.width()) * size.height() / 1e6;
}

//! Times preview runs of proc on region while `document` is the loaded picture.
void TimePreview(benchmark::State& state, EffectProc proc, const std::array<int, 5>& p, const Image& region,
                 const Image& document)
{
    for (auto _ : state) {
        RandSeed(1);
        Surface dest(region.width(), region.height());
        EffectInput input = EffectInput::FullRun(region, p);
        input.preview = true;
        input.wholeSize = document.size();
        proc(input, dest);
        benchmark::DoNotOptimize(dest.pixels());
    }
}

void PreviewRun(benchmark::State& state, int effect)
{
    EnsureApplication();
    const EffectInfo* info = FindEffectInfo(effect);
    const auto& p = info->defaults;
    EffectProc proc = FindEffectProc(effect);
    if (!proc) {
        state.SkipWithError("effect not in the table");
        return;
    }
    // The region the preview pane shows at zoom 1, as the runner cuts it. The
    // whole picture is the loaded document: previews that scale their work by
    // the region's share of the picture (Watercolor, Oil Pastel) read it.
    const Image& whole = BenchPicture(Size12MP.width(), Size12MP.height());
    TimePreview(state, proc, p, whole.subset(QRect(0, 0, PreviewRegion, PreviewRegion)), whole);
}

//! A preview of a picture no larger than the pane: the region is the whole
//! picture, so no effect scales its work down.
void PreviewOfSmallPicture(benchmark::State& state, int effect)
{
    EnsureApplication();
    const EffectInfo* info = FindEffectInfo(effect);
    EffectProc proc = FindEffectProc(effect);
    if (!proc) {
        state.SkipWithError("effect not in the table");
        return;
    }
    const Image& whole = BenchPicture(PreviewRegion, PreviewRegion);
    TimePreview(state, proc, info->defaults, whole, whole);
}

void JpegRoundTrip(benchmark::State& state, QSize size)
{
    EnsureApplication();
    const Image& src = BenchPicture(size.width(), size.height());
    QByteArray jpeg;
    {
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QImageWriter(&buf, "jpeg").write(src.qimage());
    }
    for (auto _ : state) {
        QBuffer in(&jpeg);
        in.open(QIODevice::ReadOnly);
        QImage decoded = QImageReader(&in, "jpeg").read();
        QByteArray out;
        QBuffer outBuf(&out);
        outBuf.open(QIODevice::WriteOnly);
        QImageWriter writer(&outBuf, "jpeg");
        writer.setQuality(95);
        writer.write(decoded);
        benchmark::DoNotOptimize(out.data());
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("Reference/JpegRoundTrip/2MP", JpegRoundTrip, Size2MP)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Reference/JpegRoundTrip/12MP", JpegRoundTrip, Size12MP)
        ->Unit(benchmark::kMillisecond);
    for (int n : BenchmarkedEffects()) {
        const std::string name = "Effect/" + std::to_string(n);
        benchmark::RegisterBenchmark((name + "/preview200").c_str(), PreviewRun, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/preview200/small-picture").c_str(), PreviewOfSmallPicture, n)
            ->Unit(benchmark::kMillisecond);
        // A run longer than the minimum time is timed once.
        benchmark::RegisterBenchmark((name + "/full/2MP").c_str(), FullRun, n, Size2MP)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/full/12MP").c_str(), FullRun, n, Size12MP)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

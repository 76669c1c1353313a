// Photo-lab effects against decoding a JPEG of the same picture in the same
// run: 12 MP at default parameters, and previews of 200 × 200. Real time and
// process CPU time are both reported (CPU / real shows how many cores worked).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cmath>

#include "bench_support.h"
#include "effects/effect_table.h"
#include "engine/image.h"
#include "engine/raster.h"
#include "engine/runner.h"

using namespace velumbra;

namespace {

//! The shared photograph-like 12 MP test picture.
const QImage& BenchPicture() { return bench::BenchPicture(bench::Size12MP.width(), bench::Size12MP.height()).qimage(); }

const QByteArray& BenchJpeg()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        BenchPicture().save(&buf, "JPEG", 90);
        return out;
    }();
    return bytes;
}

const Image& BenchImage() { return bench::BenchPicture(bench::Size12MP.width(), bench::Size12MP.height()); }

//! Loading a picture as the program does: decode, then the standard pixel format.
void BM_DecodeJpeg12MP(benchmark::State& state)
{
    const QByteArray& jpeg = BenchJpeg();
    for (auto _ : state) {
        QBuffer buf(const_cast<QByteArray*>(&jpeg));
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf, "JPEG");
        Image img = Image::FromQImage(reader.read());
        benchmark::DoNotOptimize(img.width());
    }
}

void RunEffectOn(benchmark::State& state, const Image& src)
{
    const int number = int(state.range(0));
    const EffectProc proc = FindEffectProc(number);
    const EffectInfo* info = FindEffectInfo(number);
    if (!proc || !info) {
        state.SkipWithError("effect not in the table");
        return;
    }
    const auto& p = info->defaults;
    for (auto _ : state) {
        Surface dest(src.width(), src.height());
        proc(EffectInput::FullRun(src, p), dest);
        benchmark::DoNotOptimize(dest.pixels());
    }
}

//! One argument per photo-lab effect of the effect table.
void PhotolabEffects(benchmark::internal::Benchmark* b)
{
    for (const EffectInfo& e : EffectCatalogue())
        if (e.family() == PhotoLabFamily)
            b->Arg(e.number);
}

void BM_Photolab12MP(benchmark::State& state) { RunEffectOn(state, BenchImage()); }

void BM_PhotolabPreview200(benchmark::State& state)
{
    static const Image region = BenchImage().subset(QRect(1200, 1400, 200, 200));
    RunEffectOn(state, region);
}

//! The engine operations the effects spend most of their time in, at the
//! default settings: 400's blur (sigma 40), 401's colour matrix and sharpening.
void BM_EnginePart12MP(benchmark::State& state)
{
    const Image& src = BenchImage();
    const ColorMatrix m{1.1f, 0.05f, 0, 0, 0.01f, 0, 1.1f, 0, 0, 0.01f, 0, 0, 1.1f, 0, 0.01f, 0, 0, 0, 1, 0};
    const float q = 2.0f / 30.0f;
    for (auto _ : state) {
        Image out;
        switch (state.range(0)) {
        case 0: out = GaussianBlur(src, 40, 40, TileMode::Clamp); break;
        case 1: out = ApplyColorMatrix(src, m); break;
        default: out = Convolve3x3(src, {0, -q, 0, -q, 4 * q + 1, -q, 0, -q, 0}); break;
        }
        benchmark::DoNotOptimize(out.width());
    }
}

} // namespace

BENCHMARK(BM_EnginePart12MP)
    ->ArgName("blur40_matrix_sharpen")->Arg(0)->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_DecodeJpeg12MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Photolab12MP)
    ->Apply(PhotolabEffects)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PhotolabPreview200)
    ->Apply(PhotolabEffects)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

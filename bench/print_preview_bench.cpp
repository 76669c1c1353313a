// Redrawing the print panel's page preview of a 12-megapixel picture, as every
// change of a setting does: drawn from the picture itself, against drawn from
// the small Mitchell-filtered copy the panel makes once when it opens (whose
// making is timed too).

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "output/page_preview.h"

using namespace velumbra;
using namespace velumbra::bench;

namespace {

const QSize kPreviewArea(309, 323);
const PrintSettings kSettings{PrintScaling::BestFit, 10, 300, true};

//! Reference: the preview drawn straight from the whole picture.
void BM_PrintPreviewFromPicture(benchmark::State& state)
{
    const Image& picture = BenchPicture(Size12MP.width(), Size12MP.height());
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPagePreview(kPreviewArea, A4Paper(), picture, picture.size(), kSettings));
}
BENCHMARK(BM_PrintPreviewFromPicture)->Unit(benchmark::kMillisecond);

//! Making the panel's copy, once per opening.
void BM_PrintPreviewMakeCopy(benchmark::State& state)
{
    const Image& picture = BenchPicture(Size12MP.width(), Size12MP.height());
    for (auto _ : state)
        benchmark::DoNotOptimize(PreviewSourceFor(picture, kPreviewArea));
}
BENCHMARK(BM_PrintPreviewMakeCopy)->Unit(benchmark::kMillisecond);

//! What each change of a setting costs.
void BM_PrintPreviewFromCopy(benchmark::State& state)
{
    const Image& picture = BenchPicture(Size12MP.width(), Size12MP.height());
    const Image copy = PreviewSourceFor(picture, kPreviewArea);
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPagePreview(kPreviewArea, A4Paper(), copy, picture.size(), kSettings));
}
BENCHMARK(BM_PrintPreviewFromCopy)->Unit(benchmark::kMillisecond);

} // namespace

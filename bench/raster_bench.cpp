// Raster module timings on a 12 MP picture, each beside the reference it is
// judged against in the same run:
//   Mitchell drawing turned by 30° vs QPainter's smooth (bilinear) drawing;
//   Gaussian blur at sigma 5 and 40 vs a plain copy of the picture.
// Compare the figures as ratios (run with --benchmark_repetitions and take medians);
// CPU time is the whole process's, so CPU / real shows how many cores worked.

#include <benchmark/benchmark.h>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "engine/raster.h"

using namespace velumbra;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

//! A 12 MP photograph-like picture: gradients, shapes and fine noise.
const Image& Picture()
{
    static const Image img = [] {
        QImage q(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&q);
        QLinearGradient sky(0, 0, 0, kHeight);
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(1, QColor(70, 110, 50));
        p.fillRect(q.rect(), sky);
        QRadialGradient sun(kWidth * 0.7, kHeight * 0.3, kWidth / 6);
        sun.setColorAt(0, QColor(255, 250, 220));
        sun.setColorAt(1, QColor(255, 200, 120, 0));
        p.fillRect(q.rect(), sun);
        p.setBrush(QColor(40, 30, 35));
        p.drawEllipse(QPointF(kWidth * 0.3, kHeight * 0.6), kWidth * 0.15, kHeight * 0.2);
        p.end();
        std::uint32_t s = 1;
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<Argb*>(q.scanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                s = s * 1664525u + 1013904223u;
                row[x] ^= (s >> 24) & 0x0F0F0Fu;  // texture: low bits of each channel
            }
        }
        return Image::FromQImage(q);
    }();
    return img;
}

QTransform Turn30(QSize* bounds)
{
    QTransform t;
    t.rotate(30);
    const QRectF r = t.mapRect(QRectF(0, 0, kWidth, kHeight));
    t *= QTransform::fromTranslate(-r.left(), -r.top());
    *bounds = r.toAlignedRect().size();
    return t;
}

void BM_MitchellTurn30(benchmark::State& state)
{
    const Image& src = Picture();
    QSize size;
    const QTransform t = Turn30(&size);
    Surface dst(size.width(), size.height());
    for (auto _ : state) {
        DrawImageTransformed(dst, src, t, Sampling::Mitchell);
        benchmark::DoNotOptimize(dst.pixels());
    }
}
BENCHMARK(BM_MitchellTurn30)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_QPainterSmoothTurn30(benchmark::State& state)
{
    const Image& src = Picture();
    QSize size;
    const QTransform t = Turn30(&size);
    Surface dst(size.width(), size.height());
    for (auto _ : state) {
        QPainter p(&dst.qimage());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(t);
        p.drawImage(0, 0, src.qimage());
        p.end();
        benchmark::DoNotOptimize(dst.pixels());
    }
}
BENCHMARK(BM_QPainterSmoothTurn30)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MitchellPreview200(benchmark::State& state)
{
    // The whole picture shrunk into a 200 × 150 preview (filtered, not point-sampled).
    const Image& src = Picture();
    Surface dst(200, 150);
    for (auto _ : state) {
        DrawImageRect(dst, src, QRectF(src.rect()), QRectF(0, 0, 200, 150), Sampling::Mitchell);
        benchmark::DoNotOptimize(dst.pixels());
    }
}
BENCHMARK(BM_MitchellPreview200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GaussianBlur(benchmark::State& state)
{
    const Image& src = Picture();
    const double sigma = double(state.range(0));
    for (auto _ : state) {
        Image out = GaussianBlur(src, sigma, sigma, TileMode::Clamp);
        benchmark::DoNotOptimize(out.peekPixels());
    }
}
BENCHMARK(BM_GaussianBlur)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GaussianBlurInPlace(benchmark::State& state)
{
    const Image& src = Picture();
    Surface s(kWidth, kHeight);
    s.drawImage(src);
    const double sigma = double(state.range(0));
    for (auto _ : state) {
        GaussianBlurInPlace(s, sigma, sigma, TileMode::Decal);
        benchmark::DoNotOptimize(s.pixels());
    }
}
BENCHMARK(BM_GaussianBlurInPlace)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PlainCopy(benchmark::State& state)
{
    // The reference for the blur: a new image holding a copy of the picture.
    const Image& src = Picture();
    for (auto _ : state) {
        Image out = src.makeRasterCopy();
        benchmark::DoNotOptimize(out.peekPixels());
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

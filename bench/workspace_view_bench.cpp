// Drawing a 24-megapixel picture in the workspace: the scaled picture for a
// zoom is built once (Mitchell), then panning only copies from it. A frame of
// a zoom gesture (nearest sampling straight from the picture) is the reference.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "engine/image.h"
#include "engine/raster.h"

using namespace velumbra;

namespace {

const Image& Picture24MP()
{
    static const Image img = [] {
        QImage q(6000, 4000, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < q.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(q.scanLine(y));
            for (int x = 0; x < q.width(); ++x)
                row[x] = 0xFF000000u | (quint32(x * 7 + y) & 0xFF) << 16 | (quint32(x ^ y) & 0xFF) << 8 | (y & 0xFF);
        }
        return Image::FromQImage(q);
    }();
    return img;
}

constexpr double kFitZoom = 0.22;  // 6000 × 4000 into a 1340 × 900 view
const QSize kView(1340, 900);

QSize FitSize() { return {int(6000 * kFitZoom), int(4000 * kFitZoom)}; }

//! Building the cached picture for best fit with Mitchell sampling.
void BM_BuildScaledCacheMitchell(benchmark::State& state)
{
    const Image& src = Picture24MP();
    for (auto _ : state) {
        QImage cache(FitSize(), QImage::Format_ARGB32_Premultiplied);
        cache.fill(Qt::transparent);
        DrawImageRect(cache, src, QRectF(src.rect()), QRectF(QPointF(0, 0), QSizeF(FitSize())), Sampling::Mitchell);
        benchmark::DoNotOptimize(cache.constBits());
    }
}
BENCHMARK(BM_BuildScaledCacheMitchell)->Unit(benchmark::kMillisecond);

//! One frame of a zoom gesture: nearest sampling straight from the picture.
void BM_GestureFrameNearest(benchmark::State& state)
{
    const Image& src = Picture24MP();
    QImage frame(kView, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(FitSize())), src.qimage());
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_GestureFrameNearest)->Unit(benchmark::kMillisecond);

//! One frame of panning: a copy from the cached picture.
void BM_PanFrameFromCache(benchmark::State& state)
{
    const Image& src = Picture24MP();
    QImage cache(FitSize(), QImage::Format_ARGB32_Premultiplied);
    cache.fill(Qt::transparent);
    DrawImageRect(cache, src, QRectF(src.rect()), QRectF(QPointF(0, 0), QSizeF(FitSize())), Sampling::Mitchell);
    QImage frame(kView, QImage::Format_ARGB32_Premultiplied);
    int shift = 0;
    for (auto _ : state) {
        QPainter p(&frame);
        p.drawImage(QPointF(shift++ % 50, 10), cache);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_PanFrameFromCache)->Unit(benchmark::kMillisecond);

} // namespace

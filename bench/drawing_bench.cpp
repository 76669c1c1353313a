// Drawing effects at default parameters on a generated photograph-like
// picture of 2 MP and 12 MP, with decoding plus encoding the same picture as
// JPEG as the reference, and previews on a 200 × 200 region.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <map>
#include <random>

#include "engine/catalogue.h"
#include "engine/runner.h"

using namespace velumbra;

namespace {

//! A picture with smooth skies, shapes with edges and sensor-like noise.
QImage MakePhotoLike(int w, int h)
{
    // A QGuiApplication must already exist; Picture calls App() before this runs.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(110, 160, 225));
    sky.setColorAt(0.5, QColor(230, 220, 190));
    sky.setColorAt(1, QColor(60, 100, 45));
    p.fillRect(img.rect(), sky);
    // The same generator feeds the shapes and then the grain, so the pixels depend on this exact
    // order of draws.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 120; ++i) {
        // Radii run from 2 % to 14 % of the width, for example 80 to 560 px at 4000.
        QRadialGradient g(u(rng) * w, u(rng) * h, (0.02 + u(rng) * 0.12) * w);
        // Hue is 0–358, saturation 80–249 and value 40–239.
        g.setColorAt(0, QColor::fromHsv(int(u(rng) * 359), 80 + int(u(rng) * 170), 40 + int(u(rng) * 200)));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(g);
        // The outline is w / 600 wide, at least 1: 6 px at 4000, 2 px at 1632.
        p.setPen(QPen(QColor(20, 20, 20, 160), std::max(1, w / 600)));
        p.drawEllipse(QPointF(u(rng) * w, u(rng) * h), (0.01 + u(rng) * 0.08) * w, (0.01 + u(rng) * 0.08) * h);
    }
    p.end();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // rng() % 9 - 4 gives grain of −4 to +4, the same for all three channels.
            const int n = int(rng() % 9) - 4;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return img;
}

// Forces the offscreen platform, overwriting any value already set, and creates the application
// once on first call; it is never deleted.
QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "velumbra_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

const QImage& Picture(int megapixels)
{
    static std::map<int, QImage> cache;
    auto it = cache.find(megapixels);
    if (it == cache.end()) {
        App();
        // Any value other than 12 gives the 2 MP size.
        const QSize s = megapixels == 12 ? QSize(4000, 3000) : QSize(1632, 1224);
        it = cache.emplace(megapixels, MakePhotoLike(s.width(), s.height())).first;
    }
    return it->second;
}

// The JPEG (quality 90) is encoded once per size, outside any timing loop, from the same cached
// picture.
const QByteArray& Jpeg(int megapixels)
{
    static std::map<int, QByteArray> cache;
    auto it = cache.find(megapixels);
    if (it == cache.end()) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        Picture(megapixels).save(&buf, "JPEG", 90);
        it = cache.emplace(megapixels, bytes).first;
    }
    return it->second;
}

//! The reference: decode the picture's JPEG and encode the result again.
void BM_JpegDecodeEncode(benchmark::State& state)
{
    // range(0) is the megapixel count from Arg(2) or Arg(12).
    const QByteArray& jpeg = Jpeg(int(state.range(0)));
    for (auto _ : state) {
        QImage decoded = QImage::fromData(jpeg, "JPEG");
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        decoded.save(&buf, "JPEG", 90);
        // Keeps the encode from being optimised away.
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_JpegDecodeEncode)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunFull(benchmark::State& state, int effect)
{
    // The conversion happens once; only the Surface allocation and the effect run are timed.
    const Image src = Image::FromQImage(Picture(int(state.range(0))));
    const EffectInfo* info = FindEffectInfo(effect);
    const auto& d = info->defaults;
    for (auto _ : state) {
        Surface dest(src.width(), src.height());
        // The catalogue's five defaults are passed in order as the effect's parameters.
        ProcessEffectOnSurface(src, dest, effect, d[0], d[1], d[2], d[3], d[4]);
        benchmark::DoNotOptimize(dest.pixels());
    }
}

void RunPreview(benchmark::State& state, int effect)
{
    // A 200 × 200 region at (700, 500) lies inside the 1632 × 1224 picture.
    const Image src = Image::FromQImage(Picture(2)).subset(QRect(700, 500, 200, 200));
    const EffectInfo* info = FindEffectInfo(effect);
    const auto& d = info->defaults;
    TEffectProc proc = FindEffectProc(effect);
    for (auto _ : state) {
        Surface dest(200, 200);
        proc(src, dest, d[0], d[1], d[2], d[3], d[4], true);
        benchmark::DoNotOptimize(dest.pixels());
    }
}

// Each wrapper passes a catalogue effect number.
void BM_PencilSketch1(benchmark::State& s) { RunFull(s, 100); }
void BM_PencilSketch3(benchmark::State& s) { RunFull(s, 102); }
void BM_BlackAndWhite(benchmark::State& s) { RunFull(s, 200); }
void BM_Stippling(benchmark::State& s) { RunFull(s, 201); }
void BM_FeltTip(benchmark::State& s) { RunFull(s, 202); }
BENCHMARK(BM_PencilSketch1)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
// Pencil Sketch 3's walk count grows with the area: tens of seconds at 12 MP.
BENCHMARK(BM_PencilSketch3)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Iterations(1) times the 12 MP run exactly once.
BENCHMARK(BM_PencilSketch3)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BlackAndWhite)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stippling)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeltTip)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Preview200(benchmark::State& s) { RunPreview(s, int(s.range(0))); }
// Here the Arg values are effect numbers, not picture sizes.
BENCHMARK(BM_Preview200)->Arg(100)->Arg(102)->Arg(200)->Arg(201)->Arg(202)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The history's cost for a 12-megapixel photograph: Save (transparency check +
// JPEG 92 encode) against a plain JPEG encode of the same picture, Undo back
// to it against a plain decode, and the memory 100 such states hold.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "history/image_history.h"

using namespace velumbra;

namespace {

//! A 4000 × 3000 opaque "photograph": smooth gradients, shapes and fine grain,
//! so that the encoder sees detail as in a real picture.
const Image& TwelveMegapixels()
{
    static const Image picture = [] {
        QImage img(4000, 3000, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        QLinearGradient sky(0, 0, 0, 3000);
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(0.6, QColor(235, 225, 200));
        sky.setColorAt(1, QColor(70, 110, 50));
        p.fillRect(img.rect(), sky);
        p.setBrush(QColor(40, 30, 35));
        p.drawEllipse(QPointF(1200, 1800), 600, 500);
        p.setBrush(QColor(180, 40, 40));
        p.drawRect(2200, 1600, 1000, 900);
        p.end();
        quint32 seed = 12345;
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 28) - 8;  // grain of ±8
                const QRgb c = row[x];
                row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                              std::clamp(qBlue(c) + n, 0, 255));
            }
        }
        return Image::FromQImage(img);
    }();
    return picture;
}

QByteArray PlainJpeg(const QImage& img, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(img);
    return out;
}

void BM_PlainJpegEncode12MP(benchmark::State& state)
{
    const QImage& img = TwelveMegapixels().qimage();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainJpeg(img, ImageHistory::Quality));
}
BENCHMARK(BM_PlainJpegEncode12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistorySave12MP(benchmark::State& state)
{
    const Image& photo = TwelveMegapixels();
    ImageHistory history;
    history.Save(photo, photo);
    const Image effect = photo.makeRasterCopy();
    for (auto _ : state)
        history.Save(effect, photo);  // an effect's result: the display only is encoded
    state.counters["state_bytes"] = double(history.SnapshotAt(history.SaveIndex()).DisplayData.size());
}
BENCHMARK(BM_HistorySave12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainJpegDecode12MP(benchmark::State& state)
{
    const QByteArray jpeg = PlainJpeg(TwelveMegapixels().qimage(), ImageHistory::Quality);
    for (auto _ : state) {
        QImage img;
        img.loadFromData(jpeg, "jpeg");
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_PlainJpegDecode12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryUndo12MP(benchmark::State& state)
{
    const Image& photo = TwelveMegapixels();
    ImageHistory history;
    history.Save(photo, photo);
    history.Save(photo.makeRasterCopy(), photo);
    Image display, source;
    history.Undo(display, source);  // at the oldest state now: every Undo decodes it again
    for (auto _ : state) {
        history.Undo(display, source);
        benchmark::DoNotOptimize(display);
    }
}
BENCHMARK(BM_HistoryUndo12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Memory of 100 states of a 12-megapixel photograph (the first also holding
//! the source), reported in MiB; the time is that of filling the ring.
void BM_HistoryMemory100States12MP(benchmark::State& state)
{
    const Image& photo = TwelveMegapixels();
    qint64 bytes = 0;
    for (auto _ : state) {
        ImageHistory history;
        history.Save(photo, photo);
        const Image effect = photo.makeRasterCopy();
        history.Save(effect, photo);
        // 98 more states of the same size: copying the stored bytes spares 98 encodes.
        const qint64 one = history.SnapshotAt(1).DisplayData.size();
        bytes = history.MemoryUsedBytes() + 98 * one;
    }
    state.counters["MiB_for_100_states"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["raw_MiB_per_state"] = double(TwelveMegapixels().width()) * TwelveMegapixels().height() * 4 / (1024.0 * 1024.0);
}
BENCHMARK(BM_HistoryMemory100States12MP)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

namespace {

//! The transparency check that decides between JPEG and PNG, part of every Save.
void BM_TransparencyCheck12MP(benchmark::State& state)
{
    const Image& photo = TwelveMegapixels();
    for (auto _ : state)
        benchmark::DoNotOptimize(HasSignificantTransparency(photo));
}
BENCHMARK(BM_TransparencyCheck12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

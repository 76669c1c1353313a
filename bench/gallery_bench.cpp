// The gallery's memory for 24-megapixel pictures: what one item costs in
// memory once its picture is stored (store accounting and the process's
// resident memory), on disk in the cache folder, and the time add() takes on
// the window's thread against the history's Save of the same picture.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

#include "bench_support.h"
#include "history/image_history.h"
#include "tools/gallery_store.h"

using namespace velumbra;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kItems = 8;

//! Resident memory of the process in bytes.
double ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

void BM_GalleryItems24MP(benchmark::State& state)
{
    bench::EnsureApplication();
    const Image& photo = bench::BenchPicture(kWidth, kHeight);
    double addMs = 0, storeBytes = 0, rssGrowth = 0, diskBytes = 0;
    for (auto _ : state) {
        QTemporaryDir parent;
        auto store = std::make_unique<GalleryStore>(parent.path());
        const double before = ResidentBytes();
        QElapsedTimer clock;
        for (int i = 0; i < kItems; ++i) {
            Image picture = photo.makeRasterCopy();  // each state is a picture of its own
            clock.start();
            store->add(picture);
            addMs += double(clock.nsecsElapsed()) / 1e6;
            // The document moves on: the store is the picture's last holder.
            picture = Image();
            store->waitUntilStored();
        }
        storeBytes = double(store->memoryBytes());
        rssGrowth = ResidentBytes() - before;
        diskBytes = double(store->diskBytes());
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["add_ms"] = addMs / double(kItems * state.iterations());
    state.counters["store_MiB_per_item"] = storeBytes / kItems / mib;
    state.counters["rss_MiB_per_item"] = rssGrowth / kItems / mib;
    state.counters["disk_MiB_per_item"] = diskBytes / kItems / mib;
    state.counters["raw_MiB_per_item"] = double(kWidth) * kHeight * 4 / mib;
    state.counters["rss_MiB_for_200"] = 200 * rssGrowth / kItems / mib;
}
BENCHMARK(BM_GalleryItems24MP)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

//! The reference: the history's Save of one such picture (an effect's result).
void BM_HistorySave24MP(benchmark::State& state)
{
    const Image& photo = bench::BenchPicture(kWidth, kHeight);
    ImageHistory history;
    history.Save(photo, photo);
    const Image effect = photo.makeRasterCopy();
    for (auto _ : state)
        history.Save(effect, photo);
}
BENCHMARK(BM_HistorySave24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

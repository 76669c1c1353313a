// Reading and writing a 12 MP JPEG file with the program's own routines
// (ReadPictureFile, WritePictureFile: checks, orientation, camera record,
// 300-dpi marking, write through a temporary file), straight through
// libjpeg-turbo and, in the same run, through Qt's plugin as before
// (VELUMBRA_JPEG_VIA_QT). The picture is the shared 12 MP bench picture, or
// the photograph VELUMBRA_BENCH_PHOTO scaled to 12 MP.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "bench_support.h"
#include "document/image_files.h"

using namespace velumbra;

namespace {

const Image& Picture() { return bench::BenchPicture(bench::Size12MP.width(), bench::Size12MP.height()); }

//! A 12 MP JPEG file written once by the program itself.
const QString& PictureFile()
{
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString name = dir.filePath("picture.jpg");
        if (!WritePictureFile(Picture(), name).ok())
            return QString();
        return name;
    }();
    return file;
}

void SetWay(bool viaQt)
{
    if (viaQt)
        qputenv("VELUMBRA_JPEG_VIA_QT", "1");
    else
        qunsetenv("VELUMBRA_JPEG_VIA_QT");
}

void BM_ReadJpegFile12MP(benchmark::State& state)
{
    SetWay(state.range(0) == 1);
    const QString& file = PictureFile();
    for (auto _ : state) {
        const Result<DecodedPicture> read = ReadPictureFile(file);
        if (!read.ok())
            state.SkipWithError("the picture could not be read");
        benchmark::DoNotOptimize(read->image.width());
    }
    SetWay(false);
    state.SetLabel(state.range(0) == 1 ? "Qt plugin" : "direct");
}
BENCHMARK(BM_ReadJpegFile12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteJpegFile12MP(benchmark::State& state)
{
    SetWay(state.range(0) == 1);
    const Image& picture = Picture();
    QTemporaryDir dir;
    const QString file = dir.filePath("out.jpg");
    for (auto _ : state) {
        if (!WritePictureFile(picture, file).ok())
            state.SkipWithError("the picture could not be written");
    }
    SetWay(false);
    state.SetLabel(state.range(0) == 1 ? "Qt plugin" : "direct");
}
BENCHMARK(BM_WriteJpegFile12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

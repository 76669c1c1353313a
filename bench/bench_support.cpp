/*
 * Builds the benchmarks' test pictures and keeps one per size, and makes sure a QGuiApplication
 * exists before any painting. MakeBenchPicture paints gradients, a sun, hills, shapes and lines
 * with QPainter, then adds seeded grain to every pixel. BenchPicture makes each (w, h) picture
 * once under a mutex, either by calling MakeBenchPicture or by loading and scaling the photograph
 * named in the environment. Both paths call EnsureApplication first, and it creates the
 * application at most once per process.
 */
#include "bench_support.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <map>
#include <mutex>
#include <random>

namespace velumbra::bench {

Image MakeBenchPicture(int w, int h)
{
    EnsureApplication();
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(110, 160, 225));
    sky.setColorAt(0.55, QColor(235, 225, 200));
    sky.setColorAt(1, QColor(80, 115, 55));
    p.fillRect(img.rect(), sky);
    // The radius is at least 4, so very narrow pictures still get a sun; at w = 1632 it is 181.
    QRadialGradient sun(w * 0.78, h * 0.2, std::max(4, w / 9));
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 205, 130, 0));
    p.fillRect(img.rect(), sun);
    p.setPen(Qt::NoPen);
    QPainterPath hills;
    hills.moveTo(0, h * 0.68);
    hills.cubicTo(w * 0.25, h * 0.5, w * 0.45, h * 0.8, w * 0.7, h * 0.6);
    hills.cubicTo(w * 0.85, h * 0.5, w * 0.95, h * 0.62, w, h * 0.6);
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    p.setBrush(QColor(70, 110, 55));
    p.drawPath(hills);
    p.setBrush(QColor(40, 30, 35));
    p.drawEllipse(QPointF(w * 0.3, h * 0.6), w * 0.12, h * 0.16);
    p.setBrush(QColor(180, 40, 40));
    p.drawRect(QRectF(w * 0.55, h * 0.55, w * 0.2, h * 0.25));
    // The pen is w / 400 wide but never under 1: 10 px at 4000, 4 px at 1632.
    p.setPen(QPen(QColor(20, 20, 20), std::max(1, w / 400)));
    // Twelve slanted lines step by 0.08 w; the last runs from 0.93 w to 0.98 w, so all stay inside
    // the picture.
    for (int k = 0; k < 12; ++k)
        p.drawLine(QPointF(w * (0.05 + 0.08 * k), h * 0.9), QPointF(w * (0.1 + 0.08 * k), h * 0.62));
    p.end();

    // Fine grain, as a camera gives.
    std::mt19937 rng(12345);
    // The fixed seed and the row-major walk give the same grain for the same size, which is why
    // the same size always yields the same pixels.
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = noise(rng);
            const QRgb c = row[x];
            // Each channel gets the same offset, clamped to 0–255; qRgb writes alpha 255.
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return Image::FromQImage(img);
}

const Image& BenchPicture(int w, int h)
{
    static std::mutex mutex;
    // A std::map keyed by (w, h) keeps its entries in place on later inserts and never erases any,
    // so the returned reference stays valid after the lock is released.
    static std::map<std::pair<int, int>, Image> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find({w, h});
    if (it == cache.end()) {
        // VELUMBRA_BENCH_PHOTO names a photograph to time on instead of the
        // generated picture (scaled to each size).
        Image picture;
        const QString photo = qEnvironmentVariable("VELUMBRA_BENCH_PHOTO");
        if (!photo.isEmpty()) {
            EnsureApplication();
            const QImage loaded(photo);
            if (loaded.isNull())
                qFatal("VELUMBRA_BENCH_PHOTO: cannot read %s", qPrintable(photo));
            // IgnoreAspectRatio stretches the photograph to exactly w × h.
            picture = Image::FromQImage(loaded.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        } else {
            picture = MakeBenchPicture(w, h);
        }
        it = cache.emplace(std::make_pair(w, h), picture).first;
    }
    return it->second;
}

void EnsureApplication()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // An application made elsewhere is kept as it is.
        if (QCoreApplication::instance())
            return;
        // A platform already chosen in the environment is respected.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because the application keeps referring to them for its whole
        // life.
        static int argc = 1;
        static char name[] = "velumbra_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // lives for the whole process
    });
}

} // namespace velumbra::bench

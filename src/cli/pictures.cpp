// Reading and writing picture files for the command line.

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>

#include "cli/cli.h"

namespace velumbra::cli {

Image SamplePicture()
{
    // A generated landscape (sky, sun, hills, a house and a tree) until the
    // embedded sample photograph is available.
    const int w = 960, h = 640;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(110, 160, 225));
    sky.setColorAt(0.6, QColor(235, 225, 200));
    sky.setColorAt(1, QColor(90, 120, 60));
    p.fillRect(img.rect(), sky);
    QRadialGradient sun(w * 0.78, h * 0.2, w * 0.12);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 210, 140, 0));
    p.fillRect(img.rect(), sun);
    p.setPen(Qt::NoPen);
    QPainterPath hills;
    hills.moveTo(0, h * 0.7);
    hills.cubicTo(w * 0.25, h * 0.5, w * 0.45, h * 0.8, w * 0.7, h * 0.6);
    hills.cubicTo(w * 0.85, h * 0.5, w * 0.95, h * 0.62, w, h * 0.6);
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    p.setBrush(QColor(70, 110, 55));
    p.drawPath(hills);
    p.setBrush(QColor(200, 190, 170));
    p.drawRect(QRectF(w * 0.45, h * 0.5, w * 0.16, h * 0.18));
    p.setBrush(QColor(150, 50, 40));
    p.drawPolygon(QPolygonF({QPointF(w * 0.43, h * 0.5), QPointF(w * 0.53, h * 0.38), QPointF(w * 0.63, h * 0.5)}));
    p.setBrush(QColor(60, 45, 35));
    p.drawRect(QRectF(w * 0.51, h * 0.6, w * 0.03, h * 0.08));
    p.setBrush(QColor(90, 60, 40));
    p.drawRect(QRectF(w * 0.2, h * 0.45, w * 0.02, h * 0.2));
    p.setBrush(QColor(40, 90, 45));
    p.drawEllipse(QPointF(w * 0.21, h * 0.4), w * 0.08, h * 0.12);
    p.end();
    return Image::FromQImage(img);
}

Image ReadPicture(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        Failure(QStringLiteral("cannot read '%1': no such file").arg(path));
    if (!info.isFile())
        Failure(QStringLiteral("cannot read '%1': not a file").arg(path));
    QImageReader::setAllocationLimit(2048);  // megabytes: large photographs are fine
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        Failure(QStringLiteral("cannot read '%1': %2").arg(path, reader.errorString()));
    return Image::FromQImage(img);
}

bool IsWritableExtension(const QString& suffix)
{
    const QString s = suffix.toLower();
    return s == QLatin1String("png") || s == QLatin1String("jpg") || s == QLatin1String("jpeg") ||
           s == QLatin1String("webp");
}

void WritePicture(const Image& image, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QByteArray format = suffix == QLatin1String("jpg") ? QByteArray("jpeg") : suffix.toLatin1();
    QImage out = image.qimage().copy();
    // Pictures are marked at 300 dots per inch.
    out.setDotsPerMeterX(11811);
    out.setDotsPerMeterY(11811);
    if (format == "jpeg") {
        // JPEG has no alpha: lay transparent parts on white paper.
        QImage flat(out.size(), QImage::Format_RGB32);
        flat.setDotsPerMeterX(11811);
        flat.setDotsPerMeterY(11811);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, out);
        p.end();
        out = flat;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Failure(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
    QImageWriter writer(&file, format);
    if (format == "jpeg" || format == "webp")
        writer.setQuality(95);
    if (!writer.write(out)) {
        file.cancelWriting();
        Failure(QStringLiteral("cannot write '%1': %2").arg(path, writer.errorString()));
    }
    if (!file.commit())
        Failure(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
}

} // namespace velumbra::cli

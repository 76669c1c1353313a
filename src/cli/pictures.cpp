// Reading and writing picture files for the command line.

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include "cli/cli.h"
#include "effects/painting/brush_repository.h"

namespace velumbra::cli {

Image SamplePicture()
{
    const Image photo = DefaultImage();
    if (photo.isNull())
        Failure(QStringLiteral("the built-in sample picture is missing from this build"));
    return photo;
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

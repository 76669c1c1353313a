// Reading and writing picture files for the command line.

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "cli/cli.h"
#include "document/image_files.h"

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
    // The program's own reader: orientation, colour profile, size limit.
    const LoadedPicture loaded = LoadPictureFile(path);
    if (loaded.image.isNull()) {
        QString why = loaded.error;
        const QString loadingPrefix = QStringLiteral("Error loading image: ");
        if (why.startsWith(loadingPrefix))
            why = why.mid(loadingPrefix.size());
        else
            why = QStringLiteral("not a picture it can decode");
        Failure(QStringLiteral("cannot read '%1': %2").arg(path, why));
    }
    return loaded.image;
}

bool IsWritableExtension(const QString& suffix)
{
    const QString s = suffix.toLower();
    return s == QLatin1String("png") || s == QLatin1String("jpg") || s == QLatin1String("jpeg") ||
           s == QLatin1String("webp");
}

void WritePicture(const Image& image, const QString& path)
{
    Image out = image;
    if (QFileInfo(path).suffix().toLower().startsWith(QLatin1String("jp")) && !image.isOpaque()) {
        // JPEG has no alpha: lay transparent parts on white paper.
        Surface flat(image.width(), image.height());
        flat.clear(0xFFFFFFFFu);
        flat.drawImage(image);
        out = flat.snapshot();
    }
    // The program's writer: quality 80, ".jpg" and ".png" marked at 300 dpi,
    // written through a temporary file.
    const QString message = WriteImageFile(out, path);
    if (!message.isEmpty()) {
        const QString prefix = QStringLiteral("Error saving image: ");
        Failure(QStringLiteral("cannot write '%1': %2")
                    .arg(path, message.startsWith(prefix) ? message.mid(prefix.size()) : message));
    }
}

} // namespace velumbra::cli

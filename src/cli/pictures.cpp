// Reading and writing picture files for the command line.

#include <QFileInfo>

#include "cli/cli.h"
#include "document/image_files.h"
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

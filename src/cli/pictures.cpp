// Reading and writing picture files for the command line.

#include <QFileInfo>

#include "cli/cli.h"
#include "document/file_access.h"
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

Image ReadPicture(const QString& path, QByteArray* exif)
{
    // The program's own reader: formats by content, damage, orientation,
    // colour profile, size limit.
    Result<DecodedPicture> read = ReadPictureFile(path);
    if (!read)
        Failure(QStringLiteral("cannot read '%1': %2").arg(Shown(path), read.error()));
    if (exif)
        *exif = read->exif;
    return read->image;
}

bool IsWritableExtension(const QString& suffix)
{
    const QString s = suffix.toLower();
    return s == QLatin1String("png") || s == QLatin1String("jpg") || s == QLatin1String("jpeg") ||
           s == QLatin1String("webp");
}

void WritePicture(const Image& image, const QString& path, const QByteArray& exif)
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
    // ordinary files only, written through a temporary file.
    const Status written = WritePictureFile(out, path, exif);
    if (!written)
        Failure(QStringLiteral("cannot write '%1': %2").arg(Shown(path), written.error()));
}

} // namespace velumbra::cli

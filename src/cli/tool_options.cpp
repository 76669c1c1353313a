// Option values the retouching commands share: numbers within a range,
// colours, seeds and pictures chosen from an embedded list or a file.

#include <QFileInfo>

#include "cli/cli.h"
#include "effects/painting/brush_repository.h"

namespace velumbra::cli {

// Whole number within min … max inclusive; spaces around it are allowed, while fractions, empty
// text or overflow end in a usage error naming --option.
int ParseIntOption(const QString& text, const QString& option, int min, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        UsageError(QStringLiteral("--%1 must be a whole number from %2 to %3, not '%4'").arg(option).arg(min).arg(max).arg(text));
    return v;
}

// As ParseIntOption for real numbers; the negated range test also refuses NaN.
double ParseRealOption(const QString& text, const QString& option, double min, double max)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !(v >= min && v <= max))
        UsageError(QStringLiteral("--%1 must be a number from %2 to %3, not '%4'").arg(option).arg(min).arg(max).arg(text));
    return v;
}

// Six hex digits become an opaque colour ('00FF00' gives 0xFF00FF00); eight are taken as AARRGGBB
// exactly as written.
Argb ParseColourOption(const QString& text, const QString& option)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok || (digits.size() != 6 && digits.size() != 8))
        UsageError(QStringLiteral("--%1 must be a colour as RRGGBB or AARRGGBB hexadecimal digits, not '%2'")
                       .arg(option, text));
    return digits.size() == 6 ? (0xFF000000u | v) : Argb(v);
}

std::uint32_t ParseSeedOption(const QString& text)
{
    bool ok = false;
    // Read as 64 bits so values above 2^32 − 1 are refused instead of wrapping.
    const qulonglong s = text.trimmed().toULongLong(&ok);
    if (!ok || s > 0xFFFFFFFFull)
        UsageError(QStringLiteral("--seed must be a whole number from 0 to 4294967295"));
    return std::uint32_t(s);
}

// A number that names no existing file picks the list entry counting from 1 ('3' gives list[2]);
// otherwise a case-insensitive name match is tried, again only when no such file exists, and
// anything else is read as a picture file.
Image ChooseNamedPicture(const std::vector<NamedPicture>& list, const QString& value, const QString& kind)
{
    bool isNumber = false;
    const int n = value.trimmed().toInt(&isNumber);
    if (isNumber && !QFileInfo::exists(value)) {
        if (n < 1 || n > int(list.size()))
            UsageError(QStringLiteral("there is no %1 %2; 'velumbra-cli list --%1s' shows the %3 embedded ones")
                           .arg(kind)
                           .arg(n)
                           .arg(list.size()));
        return list[size_t(n - 1)].Picture;
    }
    for (const NamedPicture& p : list)
        if (p.Name.compare(value.trimmed(), Qt::CaseInsensitive) == 0 && !QFileInfo::exists(value))
            return p.Picture;
    // A picture file, read by the program's reader with its size limits.
    const Image picture = ReadPicture(value);
    return picture;
}

} // namespace velumbra::cli

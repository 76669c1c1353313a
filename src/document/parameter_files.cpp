/*
 * Writes and reads the parameter table as a sectioned text file, with one section of five names
 * and five values for each of its 10 × 20 entries. Writing builds the whole text, with a
 * byte-order mark and CR LF line ends, and hands it to the atomic file writer. Reading checks the
 * size and rejects NUL bytes and invalid UTF-8. It then walks the lines, tracking the current
 * section and filling a copy of the table, which replaces the caller's table only once the parse
 * succeeds. The Save and Load functions wrap these calls in the window's messages.
 */
#include "document/parameter_files.h"

#include "document/file_access.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace velumbra {

namespace {

constexpr int kRows = 10;
constexpr int kColumns = 20;

//! Removes blanks and control characters (everything up to U+0020) at both ends.
QStringView TrimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

//! A plain decimal integer with an optional sign; nothing else is accepted.
std::optional<int> ParseInteger(QStringView s)
{
    if (s.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    const bool negative = s[0] == u'-';
    if (s[0] == u'-' || s[0] == u'+')
        ++i;
    // A lone sign is not a number.
    if (i == s.size())
        return std::nullopt;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
        // Stops as soon as the digits pass 2^31, so v cannot overflow; 2^31 itself still passes,
        // so '-2147483648' gives INT_MIN while '2147483648' fails the range test below.
        if (v > qint64(1) << 31)
            return std::nullopt;
    }
    v = negative ? -v : v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

QString& NameField(EffectParameters& p, int k)
{
    switch (k) {
    case 1: return p.Name1;
    case 2: return p.Name2;
    case 3: return p.Name3;
    case 4: return p.Name4;
    // Callers pass only 1 to 5 from FieldNumber, so the default case stands for 5.
    default: return p.Name5;
    }
}

//! 1 … 5 when key is prefix followed by one digit 1 … 5, else 0.
int FieldNumber(QStringView key, QStringView prefix)
{
    // 'Value3' with the prefix 'Value' gives 3, while 'Value6', 'Value' and 'Value12' give 0.
    if (key.size() != prefix.size() + 1 || !key.startsWith(prefix))
        return 0;
    const char16_t d = key.back().unicode();
    return (d >= u'1' && d <= u'5') ? int(d - u'0') : 0;
}

} // namespace

QByteArray ParametersFileContent(const ParameterTable& params)
{
    QString text;
    text.reserve(64 * 1024);
    const QLatin1StringView eol("\r\n");
    text += QLatin1StringView("# Velumbra Parameters File") + eol;
    text += QLatin1StringView("# Format: [Effect_Category_Index]") + eol;
    text += eol;
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kColumns; ++j) {
            const EffectParameters& p = params[i][j];
            text += QStringLiteral("[Effect_%1_%2]").arg(i).arg(j) + eol;
            for (int k = 1; k <= 5; ++k)
                text += QStringLiteral("Name%1=").arg(k) + p.name(k) + eol;
            for (int k = 1; k <= 5; ++k)
                text += QStringLiteral("Value%1=%2").arg(k).arg(p.value(k)) + eol;
            text += eol;
        }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

Status WriteParameterFile(const QString& fileName, const ParameterTable& params)
{
    return WriteFileAtomically(fileName, ParametersFileContent(params));
}

QString SaveParameters(const QString& fileName, const ParameterTable& params)
{
    const Status written = WriteParameterFile(fileName, params);
    return written ? QString() : QStringLiteral("Error saving parameters: ") + written.error();
}

Status ParseParameters(const QByteArray& content, ParameterTable& params, ParameterFileReport* report)
{
    if (content.size() > kMaxParametersFileBytes)
        return Status::failure(QStringLiteral("the file is larger than 1 MiB and is not a parameter file"));
    if (content.contains('\0'))
        return Status::failure(QStringLiteral("the file is not a text file"));
    // Stateless, so an incomplete sequence at the very end also counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(content);
    if (decoder.hasError())
        return Status::failure(QStringLiteral("the file is not UTF-8 text"));
    // A leading byte-order mark is dropped, since the writer adds one.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Work on a copy: a refused file leaves the table as it was.
    ParameterTable result = params;
    ParameterFileReport found;
    int i = -1, j = -1;
    int lineNumber = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Running while start <= n makes one pass after a final line end, which yields an empty line,
    // so a last line without an ending is read too.
    while (start <= n) {
        // CR, LF and CR LF all end a line.
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView t = TrimBlanks(QStringView(text).mid(start, end - start));
        // In 'a\r\nb' the first line ends at 1 and the next starts at 3; a lone CR or LF advances
        // by one.
        start = end + ((end + 1 < n && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);
        ++lineNumber;

        if (t.isEmpty() || t.startsWith(u'#'))
            continue;
        if (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']')) {
            const QStringView inner = t.mid(1, t.size() - 2);
            if (inner.startsWith(u"Effect_")) {
                // 'Effect_3_7' splits into 'Effect', '3' and '7'; any other shape is ignored.
                const auto parts = inner.split(u'_');
                if (parts.size() == 3) {
                    const auto row = ParseInteger(parts[1]), column = ParseInteger(parts[2]);
                    if (row && column) {
                        const bool inside = *row >= 0 && *row < kRows && *column >= 0 && *column < kColumns;
                        // A numbered section outside the table sets no current entry, so its keys
                        // are skipped until a valid header comes.
                        i = inside ? *row : -1;
                        j = inside ? *column : -1;
                        found.sections += inside ? 1 : 0;
                    }
                }
                // Otherwise the section stays as it was.
            }
            continue;
        }
        // Keys before any valid section are ignored.
        if (i < 0 || j < 0)
            continue;
        const qsizetype eq = t.indexOf(u'=');
        // Lines without '=', or with nothing before it, are skipped silently.
        if (eq <= 0)
            continue;
        // Blanks around the key and the value are trimmed, so 'Value1 = 40' works.
        const QStringView key = TrimBlanks(t.left(eq));
        const QStringView value = TrimBlanks(t.mid(eq + 1));
        EffectParameters& entry = result[i][j];
        if (const int k = FieldNumber(key, u"Name")) {
            NameField(entry, k) = value.toString();
        } else if (const int k = FieldNumber(key, u"Value")) {
            // '150' is stored as 100 and '-5' as 0; a value that is not a whole number becomes 0
            // after the warning.
            const std::optional<int> number = ParseInteger(value);
            if (!number)
                found.warnings << QStringLiteral("line %1: %2 \"%3\" is not a whole number; it is read as 0")
                                      .arg(lineNumber)
                                      .arg(key.toString(), value.toString());
            // A file must not feed an effect a value it was never designed for.
            entry.setValue(k, std::clamp(number.value_or(0), 0, 100));
        }
    }
    // Only now is the caller's table replaced, and the report is written only on success.
    params = std::move(result);
    if (report)
        *report = std::move(found);
    return {};
}

QString ApplyParameters(const QByteArray& content, ParameterTable& params)
{
    return ParseParameters(content, params).error();
}

Status ReadParameterFile(const QString& fileName, ParameterTable& params, ParameterFileReport* report)
{
    QFile file;
    if (const Status opened = OpenForReading(file, fileName); !opened)
        return opened;
    // Checked before reading. The read takes one byte past the limit, so a file that grew in the
    // meantime still fails the size test in ParseParameters.
    if (file.size() > kMaxParametersFileBytes)
        return Status::failure(QStringLiteral("the file is larger than 1 MiB and is not a parameter file"));
    const QByteArray content = file.read(kMaxParametersFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Status::failure(file.errorString());
    return ParseParameters(content, params, report);
}

QString LoadParameters(const QString& fileName, ParameterTable& params)
{
    if (!QFile::exists(fileName))
        return {};
    const Status read = ReadParameterFile(fileName, params);
    return read ? QString() : QStringLiteral("Error loading parameters: ") + read.error();
}

} // namespace velumbra

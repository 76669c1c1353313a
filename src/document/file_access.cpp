/*
 * Converts between Qt file names and the raw bytes the system uses, and builds opening, checking
 * and writing on those bytes. Each operation first turns its QString into bytes with
 * NativeFileName, where a lone U+DC80 … U+DCFF stands for one undecodable byte, and
 * FileNameFromNative turns system bytes back the same way. CheckWritableFile and
 * WriteFileAtomically both follow a link to its final target with FollowLinks before judging it,
 * so the file behind the link is what gets replaced. WriteFileAtomically writes a uniquely named
 * file beside the target, syncs it and renames it over the target, removing the temporary file on
 * every failure after its creation.
 */
#include "document/file_access.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumbra {

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

//! Length of the valid UTF-8 sequence starting at p (at most n bytes), or 0.
int Utf8SequenceLength(const unsigned char* p, qsizetype n)
{
    const unsigned char b = p[0];
    int length = 0;
    char32_t min = 0;
    if (b < 0x80)
        return 1;
    // Continuation bytes 0x80 … 0xBF and bytes from 0xF8 up match no lead pattern and are refused.
    if ((b & 0xE0) == 0xC0)
        length = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        length = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        length = 4, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the data is invalid rather than read past.
    if (n < length)
        return 0;
    // The lead byte keeps 0x7F >> length bits. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29
    // = 0xE9, at least 0x80, so length 2; the overlong C0 80 gives 0, below 0x80, and is refused.
    char32_t c = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// 'a/b' gives 'a', a bare 'b' gives '.', '/b' gives '/'.
QByteArray FolderOf(const QByteArray& native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return native.left(slash);
}

// With no '/' lastIndexOf gives −1, so the whole name is returned.
QByteArray BaseNameOf(const QByteArray& native) { return native.mid(native.lastIndexOf('/') + 1); }

//! realpath() of the bytes; empty when it cannot be resolved (errno set).
QByteArray RealPath(const QByteArray& native)
{
    // With a null buffer realpath allocates the result, which is copied and released with free.
    char* resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

//! The file a name leads to: the name itself, or the end of its chain of
//! links. An empty result and a reason when the chain leads nowhere.
Result<QByteArray> FollowLinks(const QByteArray& native)
{
    struct stat st {};
    // A name that cannot be lstat'ed or is no link comes back unchanged, so a missing name passes
    // through for the caller to judge.
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return native;
    // realpath resolves the whole chain at once into an absolute name; ENOENT then means the chain
    // ends at a missing file.
    const QByteArray target = RealPath(native);
    if (target.isEmpty())
        return Result<QByteArray>::failure(errno == ENOENT
                                               ? QStringLiteral("it is a link to a file that does not exist")
                                               : SystemReason(errno));
    return target;
}

QString NotAnOrdinaryFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a pipe, not an ordinary file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not an ordinary file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not an ordinary file");
    return QStringLiteral("it is not an ordinary file");
}

//! Writes everything, going on after interruptions; errno is left set on failure.
bool WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // At most 2^30 bytes per call; a short write just advances the pointer for the next round.
        const ssize_t n = ::write(fd, data, size_t(std::min<qsizetype>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

QByteArray NativeFileName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype start = 0;
    // Only U+DC80 … U+DCFF can stand for a byte; everything else is copied in whole runs by the
    // UTF-8 conversion.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < 0xDC80 || c > 0xDCFF)
            continue;
        // A lone low surrogate (no high surrogate before it) stands for a raw byte.
        if (i > 0 && QChar::isHighSurrogate(name[i - 1].unicode()))
            continue;
        out += QStringView(name).mid(start, i - start).toUtf8();
        // The byte is the offset from U+DC00: 'a', U+DCFF, 'b' becomes the bytes 61 FF 62.
        out += char(c - 0xDC00);
        start = i + 1;
    }
    out += QStringView(name).mid(start).toUtf8();
    return out;
}

QString FileNameFromNative(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0, validStart = 0;
    while (i < n) {
        // Valid sequences are only skipped; they are decoded later as one run from validStart.
        const int length = Utf8SequenceLength(p + i, n - i);
        if (length > 0) {
            i += length;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + validStart, i - validStart);
        // Bytes below 0x80 are always valid, so only 0x80 … 0xFF arrive here, giving U+DC80 …
        // U+DCFF, exactly what NativeFileName turns back into bytes.
        out += QChar(char16_t(0xDC00 + p[i]));
        ++i;
        validStart = i;
    }
    out += QString::fromUtf8(bytes.constData() + validStart, n - validStart);
    return out;
}

QString DisplayFileName(const QString& name)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (QChar::isSurrogate(c)) {
            // A high surrogate followed by a low one is a real character and both stay; any other
            // surrogate, including the raw-byte markers, becomes U+FFFD.
            const bool pair = QChar::isHighSurrogate(c) && i + 1 < out.size() && QChar::isLowSurrogate(out[i + 1].unicode());
            if (pair)
                ++i;
            else
                out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

Status OpenForReading(QFile& file, const QString& name)
{
    int fd;
    do
        fd = ::open(NativeFileName(name).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Status::failure(errno == ENOENT ? QStringLiteral("no such file") : SystemReason(errno));
    struct stat st {};
    // Opening a folder read-only succeeds, so it is caught by its mode.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Status::failure(QStringLiteral("it is a folder"));
    }
    // With AutoCloseHandle the QFile closes the descriptor itself; only a failed hand-over closes
    // it here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Status::failure(file.errorString());
    }
    return {};
}

FileIdentity IdentityOf(const QString& name)
{
    struct stat st {};
    FileIdentity id;
    // stat follows links, so two names for one file give equal identities; an empty name or failed
    // stat leaves exists false, and such identities never compare equal.
    if (!name.isEmpty() && ::stat(NativeFileName(name).constData(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.exists = true;
    }
    return id;
}

QString ResolvedOutputName(const QString& name)
{
    const QByteArray native = NativeFileName(name);
    const QByteArray whole = RealPath(native);
    if (!whole.isEmpty())
        return FileNameFromNative(whole);
    // For a new file only the folder is resolved and the base name appended, with no second slash
    // after '/': 'out/new.png' with out a link to /data/out gives '/data/out/new.png'. An
    // unresolvable folder is kept as given.
    QByteArray folder = RealPath(FolderOf(native));
    if (folder.isEmpty())
        folder = FolderOf(native);
    return FileNameFromNative(folder + (folder.endsWith('/') ? "" : "/") + BaseNameOf(native));
}

Status CheckWritableFile(const QString& name)
{
    const Result<QByteArray> target = FollowLinks(NativeFileName(name));
    if (!target)
        return target.status();
    struct stat st {};
    // A missing target is fine, as it will be created; ENOTDIR means a part of the path is not a
    // folder.
    if (::stat(target->constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Status::failure(NotAnOrdinaryFile(st.st_mode));
    } else if (errno != ENOENT) {
        return Status::failure(errno == ENOTDIR ? QStringLiteral("the folder does not exist") : SystemReason(errno));
    }
    const QByteArray folder = FolderOf(*target);
    if (::stat(folder.constData(), &st) != 0)
        return Status::failure(errno == ENOENT || errno == ENOTDIR ? QStringLiteral("the folder does not exist")
                                                                   : SystemReason(errno));
    if (!S_ISDIR(st.st_mode))
        return Status::failure(QStringLiteral("the folder does not exist"));
    // A new file appears in the folder: it must be writable and searchable.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return Status::failure(SystemReason(errno));
    return {};
}

Status MakeFolders(const QString& name)
{
    const QByteArray native = NativeFileName(name);
    if (native.isEmpty())
        return Status::failure(QStringLiteral("no folder name given"));
    // Each prefix ending before a '/' and then the whole name is created: 'a/b/c' makes 'a',
    // 'a/b', 'a/b/c'. Starting at 1 skips the empty prefix of an absolute name.
    for (qsizetype at = 1; at <= native.size(); ++at) {
        if (at < native.size() && native[at] != '/')
            continue;
        const QByteArray part = native.left(at);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            return Status::failure(error == ENOTDIR ? QStringLiteral("a file is in the way") : SystemReason(error));
        }
    }
    struct stat st {};
    // EEXIST is accepted above for any entry, folder or not, so this confirms the last one is a
    // folder.
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Status::failure(QStringLiteral("a file is in the way"));
    return {};
}

Status WriteFileAtomically(const QString& name, const QByteArray& bytes)
{
    if (name.isEmpty())
        return Status::failure(QStringLiteral("no file name given"));
    const Result<QByteArray> followed = FollowLinks(NativeFileName(name));
    if (!followed)
        return followed.status();
    const QByteArray target = followed.value();

    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        return Status::failure(NotAnOrdinaryFile(existing.st_mode));
    if (!exists && errno != ENOENT)
        return Status::failure(errno == ENOTDIR ? QStringLiteral("the folder does not exist") : SystemReason(errno));

    // The new file sits beside the old one, so the rename cannot cross file
    // systems; O_EXCL makes sure it is ours. The mode follows the umask.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The suffix is 40 random bits in base 36; up to 100 names are tried, going on only when a
        // name is taken or the call was interrupted.
        temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0)
        return Status::failure(errno == ENOENT ? QStringLiteral("the folder does not exist") : SystemReason(errno));

    // Closes and removes the temporary file; the error number is passed in so close cannot change
    // it.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return Status::failure(SystemReason(error));
    };
    // The new file takes the old one's permission bits; EPERM is tolerated and the umask mode then
    // stays.
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0 && errno != EPERM)
        return fail(errno);
    if (!WriteAll(fd, bytes.constData(), bytes.size()))
        return fail(errno);
    // Some file systems report a full disk only here.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return fail(errno);
    // An interrupted close is taken as closed.
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Status::failure(SystemReason(error));
    }
    // Something may have taken the name's place meanwhile: only a missing
    // name or an ordinary file is replaced.
    struct stat now {};
    // lstat does not follow links, so a link or other non-ordinary entry placed there since the
    // first check stops the rename; a missing name passes.
    if (::lstat(target.constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temporary.constData());
        return Status::failure(NotAnOrdinaryFile(now.st_mode));
    }
    // rename replaces the target in one step; on failure the old contents are untouched.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Status::failure(SystemReason(error));
    }
    return {};
}

} // namespace velumbra

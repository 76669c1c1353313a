// Files as the system sees them: names that are not UTF-8, and writes that
// land only on ordinary files, in one piece, with the system's reasons.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "document/file_access.h"

using namespace velumbra;

namespace {

// Joins the folder's encoded path to the raw name bytes without passing the name through QString,
// so names that are not UTF-8 reach the system exactly as given.
QByteArray Native(const QTemporaryDir& dir, const char* name) { return QFile::encodeName(dir.path()) + '/' + name; }

// Opens by the raw bytes with the system call and hands the descriptor to QFile, which then closes
// it, so this check does not depend on how Qt would encode the name; any failure returns a marker
// text that no test content equals.
QByteArray ReadAll(const QByteArray& native)
{
    QFile f;
    const int fd = ::open(native.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return f.readAll();
}

mode_t TypeOf(const QByteArray& native)
{
    struct stat st {};
    // lstat reports a link itself rather than what it leads to, and a name that does not exist
    // gives 0, which the cases use for paths that must stay absent.
    return ::lstat(native.constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

TEST(FileNames, BytesThatAreNotUtf8SurviveTheRoundTrip)
{
    const std::vector<QByteArray> names = {
        "plain.png", "caf\xC3\xA9.jpg", "\xF0\x9F\x8E\xA8.png",  // valid UTF-8, a character outside the BMP
        "latin1-caf\xE9.jpg", "\xFF\xFE", "cut-\xE2\x82.png",    // a Latin-1 byte, two stray bytes, a cut sequence
        "overlong-\xC0\xAF", "surrogate-\xED\xA0\x80",            // forms UTF-8 forbids
    };
    for (const QByteArray& name : names) {
        // The trace shows the name in hex, since several names do not print.
        SCOPED_TRACE(name.toHex().toStdString());
        const QString decoded = FileNameFromNative(name);
        // Decoding and encoding again must give back the very bytes, including the forms UTF-8
        // forbids, or the file could not be found again.
        EXPECT_EQ(NativeFileName(decoded), name);
        // The form shown to people must not carry U+DCFF, a code point in the low-surrogate range.
        EXPECT_FALSE(DisplayFileName(decoded).contains(QChar(0xDCFF)));
    }
    EXPECT_EQ(FileNameFromNative("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    // A byte that does not decode is shown as the replacement character U+FFFD after the readable
    // part.
    EXPECT_EQ(DisplayFileName(FileNameFromNative("a\xE9")), QString::fromUtf8("a\xEF\xBF\xBD"));
}

TEST(FileNames, AFileNamedInLatin1CanBeReadAndWritten)
{
    QTemporaryDir dir;
    // The name ends in a Latin-1 byte, so the write is checked by raw bytes through ReadAll and
    // then through the module's own reader and identity.
    const QByteArray native = Native(dir, "caf\xE9.txt");
    const QString name = FileNameFromNative(native);
    ASSERT_TRUE(WriteFileAtomically(name, "hello").ok());
    EXPECT_EQ(ReadAll(native), "hello");
    QFile file;
    ASSERT_TRUE(OpenForReading(file, name).ok());
    EXPECT_EQ(file.readAll(), "hello");
    EXPECT_TRUE(IdentityOf(name).exists);
}

// Whatever the name leads to, only an ordinary file is ever replaced; links
// are followed and stay links.
TEST(WriteFileAtomically, ReplacesOnlyOrdinaryFiles)
{
    QTemporaryDir dir;
    const QByteArray target = Native(dir, "target.txt");
    ASSERT_TRUE(WriteFileAtomically(QFile::decodeName(target), "old").ok());
    ASSERT_EQ(::symlink(target.constData(), Native(dir, "link.txt").constData()), 0);
    ASSERT_EQ(::symlink(Native(dir, "nowhere").constData(), Native(dir, "dangling.txt").constData()), 0);
    ASSERT_EQ(::mkfifo(Native(dir, "fifo").constData(), 0644), 0);
    ASSERT_EQ(::mkdir(Native(dir, "folder").constData(), 0755), 0);
    ASSERT_EQ(::symlink(Native(dir, "fifo").constData(), Native(dir, "link-to-fifo").constData()), 0);
    // Creating a character device needs root, so the device case and its entry in the final
    // listing exist only then.
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::mknod(Native(dir, "null").constData(), S_IFCHR | 0666, makedev(1, 3)), 0);

    struct Case {
        const char* name;
        bool written;
        const char* reason;  // part of the reason when refused
        mode_t typeAfter;
    };
    // written says whether both the check and the write must succeed; typeAfter is what lstat must
    // find afterwards, 0 for nothing at all. The order matters: target.txt is rewritten before
    // link.txt writes through its link.
    const std::vector<Case> cases = {
        {"new.txt", true, "", S_IFREG},
        {"target.txt", true, "", S_IFREG},
        {"link.txt", true, "", S_IFLNK},  // the file it leads to gets the bytes
        {"dangling.txt", false, "does not exist", S_IFLNK},
        {"fifo", false, "pipe", S_IFIFO},
        {"link-to-fifo", false, "pipe", S_IFLNK},
        {"folder", false, "folder", S_IFDIR},
        {"missing/inside.txt", false, "folder does not exist", 0},
        {"target.txt/inside.txt", false, "folder does not exist", 0},
        {"null", false, "device", S_IFCHR},
    };
    for (const Case& c : cases) {
        if (!root && c.typeAfter == S_IFCHR)
            continue;
        SCOPED_TRACE(c.name);
        const QString name = dir.filePath(c.name);
        // The check and the real write run on the same name and must agree in every case, so the
        // check does not promise a write that would then be refused.
        const Status checked = CheckWritableFile(name);
        const Status written = WriteFileAtomically(name, QByteArray("new ") + c.name);
        EXPECT_EQ(checked.ok(), c.written) << checked.error().toStdString();
        EXPECT_EQ(written.ok(), c.written) << written.error().toStdString();
        if (!c.written) {
            // A refusal must name its reason, and both calls must give the same one.
            EXPECT_TRUE(written.error().contains(QLatin1String(c.reason))) << written.error().toStdString();
            EXPECT_TRUE(checked.error().contains(QLatin1String(c.reason))) << checked.error().toStdString();
        }
        // Whatever was refused keeps its type; a followed link is still a link.
        EXPECT_EQ(TypeOf(Native(dir, c.name)), c.typeAfter);
    }
    // target.txt first holds "new target.txt", then the link.txt case writes through the link, so
    // it ends as "new link.txt".
    EXPECT_EQ(ReadAll(target), "new link.txt");
    // Nothing was left behind: no temporary files beside the targets.
    QStringList expected = {"dangling.txt", "fifo", "folder", "link-to-fifo", "link.txt", "new.txt", "target.txt"};
    if (root)
        expected << "null";
    expected.sort();
    // Hidden and System are included so hidden temporary files, the fifo and the device all appear
    // in the listing.
    QStringList present = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    present.sort();
    EXPECT_EQ(present, expected);
}

TEST(WriteFileAtomically, KeepsPermissionsAndGivesTheSystemsReason)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("kept.txt");
    ASSERT_TRUE(WriteFileAtomically(name, "first").ok());
    // The mode is changed between writes; the second write replaces the file and must carry this
    // mode over.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0604), 0);
    ASSERT_TRUE(WriteFileAtomically(name, "second").ok());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    // The 07777 mask compares the permission and special bits, leaving out the file type.
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A write that runs out of room (a file-size limit binds root too) keeps
    // the old contents and says why, in the system's words.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit the kernel sends SIGXFSZ, whose default action ends the process; ignoring it
    // turns the overflow into a write that fails with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A limit of 1024 bytes against 4096 bytes of content.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status tooBig = WriteFileAtomically(name, QByteArray(4096, 'x'));
    // The limit and handler are restored before the checks, so later steps write freely.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(tooBig.ok());
    // The message is exactly the system's text for EFBIG.
    EXPECT_EQ(tooBig.error(), QString::fromLocal8Bit(strerror(EFBIG)));
    EXPECT_EQ(ReadAll(QFile::encodeName(name)), "second");
    // Only the target remains, so the partly written temporary file was removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
}

TEST(FileIdentity, NamesThatLeadToTheSameFileAreTheSame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("photos"));
    const QString photo = dir.filePath("photos/in.png");
    ASSERT_TRUE(WriteFileAtomically(photo, "x").ok());
    // A relative link is resolved from the link's own folder, so "alias" leads to the photos
    // folder.
    ASSERT_EQ(::symlink("photos", Native(dir, "alias").constData()), 0);
    ASSERT_EQ(::symlink("photos/in.png", Native(dir, "link.png").constData()), 0);
    // The hard link is a second name for the same file.
    ASSERT_EQ(::link(QFile::encodeName(photo).constData(), Native(dir, "hard.png").constData()), 0);

    // Four routes to the same file: a linked folder, a linked file, a hard link and a path with
    // "..".
    for (const char* other : {"alias/in.png", "link.png", "hard.png", "photos/../photos/in.png"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(IdentityOf(dir.filePath(other)), IdentityOf(photo));
    }
    // Two identities of a name that does not exist do not compare equal, so missing files are
    // never matched.
    EXPECT_FALSE(IdentityOf(dir.filePath("photos/other.png")) == IdentityOf(dir.filePath("photos/other.png")));
    // Files still to be written compare by their resolved folder.
    EXPECT_EQ(ResolvedOutputName(dir.filePath("alias/new.png")), ResolvedOutputName(dir.filePath("photos/new.png")));
    // A link to a file is followed too, so it resolves to the photo's own name.
    EXPECT_EQ(ResolvedOutputName(dir.filePath("link.png")), ResolvedOutputName(photo));
    // Names are compared rather than files, so a hard link keeps its own distinct name.
    EXPECT_NE(ResolvedOutputName(dir.filePath("hard.png")), ResolvedOutputName(photo));
}

#pragma once
// Files as the operating system sees them: names in the file system's own
// encoding, writing a file in one piece, and the checks that keep a write from
// landing on something that is not an ordinary file.
//
// File names are bytes on Linux and need not be valid UTF-8. A name read from
// the system is turned into a QString with each byte that is not part of valid
// UTF-8 kept as the lone surrogate U+DC80 + byte, and turned back the same
// way, so such a file can still be opened, written and told apart.

#include <QByteArray>
#include <QString>
#include <sys/types.h>

#include "engine/result.h"

class QFile;

namespace velumbra {

//! The bytes of a file name for the operating system (see above).
QByteArray NativeFileName(const QString& name);
//! A file name from the operating system (see above).
QString FileNameFromNative(const QByteArray& bytes);
//! The name as it is shown in messages: undecodable bytes become U+FFFD.
QString DisplayFileName(const QString& name);

//! Opens the file for reading (following links); the reason when it cannot be.
Status OpenForReading(QFile& file, const QString& name);

//! Which file a name leads to, links followed: device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
    bool operator==(const FileIdentity& o) const
    {
        return exists && o.exists && device == o.device && inode == o.inode;
    }
};
FileIdentity IdentityOf(const QString& name);

//! The name with its folder resolved through links and made absolute, and the
//! file itself followed when it is a link: two names that would be written to
//! the same place give the same string.
QString ResolvedOutputName(const QString& name);

//! Whether `name` can be written as a new or replaced file: its folder exists
//! and can be written, and the name (links followed) is missing or an
//! ordinary file. Folders, pipes, devices and sockets are never replaced.
Status CheckWritableFile(const QString& name);

//! Makes the folder and any missing folders above it.
Status MakeFolders(const QString& name);

//! Writes the bytes to `name` in one piece: into a new file beside it, made
//! durable, then renamed over it, so the old contents stay until the new are
//! complete. A link is followed (the file it leads to is replaced, the link
//! stays); an existing file keeps its permissions. Refuses anything but an
//! ordinary file. The reason is the operating system's ("No space left on
//! device").
Status WriteFileAtomically(const QString& name, const QByteArray& bytes);

} // namespace velumbra

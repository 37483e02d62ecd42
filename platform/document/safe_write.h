#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// Replacing a file so that a crash, a kill or a full disk at any moment leaves either the old or the new
// contents, never a mixture, and nothing else beside it.
//
// The new bytes go to an unnamed file (O_TMPFILE) in the target's folder, which the kernel drops by itself
// when the writer dies; it takes over the old file's mode, its "user." attributes and, where the system
// allows it, its owner and group; it is synced and then renamed over the old file, and the folder synced.
// Where the file system has no unnamed files, a hidden file created with O_EXCL|O_NOFOLLOW takes its
// place. A path that is a symbolic link is followed: the file it points to is replaced and the link stays.
// On failure the old file is untouched and the Error says why.
//
// A rename would split a file with other names (hard links: they would keep the old contents) and would
// give another user's file to this one, so such a file is rewritten in place where it may be written: its
// old contents are first copied to a hidden ".<name>.qvbackup-XXXXXX" beside it and synced; a failed write
// puts them back, a crash in the middle of the write leaves them there, and a finished write removes them.
//
// A writer killed in the instant between naming its file and the rename leaves a hidden
// ".<name>.qvsave-XXXXXX" beside the target; the next safe write of that target removes it (a file still
// locked by a live writer is left alone), and so does the next start, from the journal of named files the
// killed process kept in its journal folder.
namespace SafeWrite {

inline const QString ErrorDomain = QStringLiteral("SafeWrite");

enum ErrorCode {
    WriteFailed = 1, // a system call failed; the message names it and the file
    NotAFile = 2, // the target exists but is not a regular file
};

// Writes data to path. A new file gets newFileMode less the umask.
Result<void> writeFile(const QString& path, const QByteArray& data, int newFileMode = 0666);

// What goes with the new contents, set on the new file before it takes the old one's place, so that a
// reader never sees the new contents with the old attributes or mode.
struct Options {
    int newFileMode = 0666;
    // Mode bits added to the kept (or new) mode.
    int addedModeBits = 0;
    // Attributes by the program's names ("Quorvel:Language"); no value removes one the old file had.
    // Failures (a file system without attributes) are not errors.
    QList<QPair<QString, std::optional<QByteArray>>> attributes;
};
Result<void> writeFile(const QString& path, const QByteArray& data, const Options& options);

// The file a write to path replaces: path with its symbolic links followed (also when the last link
// points to a file that does not exist yet).
QString resolvedTarget(const QString& path);

// True for the names of the hidden files a safe write makes beside its target.
bool isTemporaryName(const QString& fileName);

// The private folder where this process journals the hidden files it names until they are renamed into
// place; without one (the default) nothing is journalled.
void setJournalFolder(const QString& folder);
// Removes the hidden files that the journals in `folder` of writers no longer running still name, and
// those journals. A journal still locked by its writer is left alone.
void removeTemporariesOfEndedWriters(const QString& folder);

// Tests: work done after the new file is named and before it replaces the target.
void setBeforeRenameHookForTesting(std::function<void()> hook);

} // namespace SafeWrite
} // namespace qv

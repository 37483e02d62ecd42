#pragma once

#include "platform/error.h"

#include <QString>
#include <QStringList>

namespace qv {

// Copying, replacing and removing whole files and folder trees. Symbolic links inside a copied tree are
// copied as links, never followed. Failures come back as Errors of FileOperationsErrorDomain whose
// message names the path and the system's reason.
inline const QString FileOperationsErrorDomain = QStringLiteral("FileOperations");

enum FileOperationsErrorCode {
    FileOperationFailed = 1,
    TargetExists = 2,
    SourceMissing = 3,
};

// Whether a copy waits for each file it writes to reach the disk. Deferred is for callers that make a whole
// batch of copies durable at once with syncFileSystems() before anything depends on them.
enum class CopySync { EachFile, Deferred };

// Copies the file or folder at `source` to `target`, which must not exist; its parent must. A copy that
// fails half-way is removed again.
Result<void> copyItem(const QString& source, const QString& target, CopySync sync = CopySync::EachFile);

// Waits until everything written to the file systems that hold these paths is on the disk.
Result<void> syncFileSystems(const QStringList& paths);

// Puts a copy of `source` at `target`, whether or not something is there: the copy is made beside the
// target under a temporary name and then swapped in, so the old item is removed only once the new one is
// complete. When anything fails, the target is left as it was.
Result<void> replaceItemWithCopy(const QString& source, const QString& target);

// Puts the item at `staged` (a sibling made by the caller) in the place of `target` by swapping the two,
// then removes the old one. A missing target is simply replaced.
Result<void> swapItemIntoPlace(const QString& staged, const QString& target);

// Renames the item; fails (TargetExists) when something is at `target` already, also an empty folder.
Result<void> moveItem(const QString& source, const QString& target);

// Removes the file, link or folder tree; a missing item is no error.
Result<void> removeItem(const QString& path);

// A free name beside `path` for staging a new copy of it: "<folder>/.<name>.<random>".
QString temporarySiblingPath(const QString& path);

} // namespace qv

#pragma once

#include "platform/error.h"

#include <QString>

namespace qv {

// Where the program keeps and finds its files. Every caller goes through these functions.
namespace Paths {

inline const QString ErrorDomain = QStringLiteral("Paths");

enum ErrorCode {
    SystemError = 1, // a system call failed; the message names it
    SymbolicLink = 2, // a private folder's path is a symbolic link
    NotAFolder = 3, // a private folder's path is something other than a folder
    WrongOwner = 4, // a private folder belongs to another user
    NotPrivate = 5, // a private folder lets others write into it (or, when only checked, enter it)
};

// The user's support folder, $XDG_DATA_HOME/Quorvel (~/.local/share/Quorvel), created when missing.
QString supportFolder();
// The same path, never created.
QString supportFolderPath();

// The user's settings folder, $XDG_CONFIG_HOME/Quorvel (~/.config/Quorvel), created when missing.
QString configFolder();

// The user's state folder, $XDG_STATE_HOME/Quorvel (~/.local/state/Quorvel): what the program keeps
// between launches and may not lose (autosaved text, window restoration). Private like the temporary
// folder: made and checked by ensurePrivateFolder().
Result<QString> stateFolder();

// The folder of the running program (build/bin in a build tree, /usr/bin installed).
QString programFolder();

// The shipped resources (languages, grammars, themes, Defaults.plist): $QV_RESOURCES_DIR when set, else
// share/quorvel beside the program's bin folder, which is also where a build tree keeps its copy.
QString sharedSupportFolder();

// The program's private temporary folder (what run commands see as QV_TMPDIR): quorvel-<uid> in the
// system's temporary folder ($TMPDIR or /tmp), made and checked by ensurePrivateFolder(). When that path
// is refused (another user made it first, it is a symbolic link, others may write into it), a fresh
// folder made with mkdtemp beside it takes its place for the rest of the process. Every call checks the
// folder again; the error says why neither could be had, and no refused path is ever handed out.
Result<QString> privateTemporaryFolder();
// The folder privateTemporaryFolder() hands out (the fixed path until a fresh one replaced it), neither
// created nor checked: for telling whether a path lies in it, never for writing.
QString privateTemporaryFolderPath();
// Whether privateTemporaryFolder() hands out a fresh folder of this process, which it removes at its end.
bool privateTemporaryFolderIsFresh();

// Makes the folder with mode 0700 when it is missing. An existing one must be a real folder (not a
// symbolic link) owned by the user that no one else may write into (what others may have put there
// cannot be trusted); a mode that lets others only read or enter it is narrowed to 0700. Returns the
// path, or why it is refused. Checks are made on the opened folder, so the path cannot be swapped
// between check and use.
Result<QString> ensurePrivateFolder(const QString& path);

// Checks without making or changing anything that an existing folder is private as it stands: a real
// folder owned by the user that no one else may enter. For folders the program does not own, such as
// the runtime folder.
Result<QString> checkPrivateFolder(const QString& path);

} // namespace Paths
} // namespace qv

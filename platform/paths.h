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
// system's temporary folder ($TMPDIR or /tmp), made and checked by ensurePrivateFolder().
Result<QString> privateTemporaryFolder();
// Its path, neither created nor checked.
QString privateTemporaryFolderPath();

// Makes the folder with mode 0700 when it is missing. An existing one must be a real folder (not a
// symbolic link) owned by the user; a wider mode is narrowed to 0700. Returns the path, or why it is
// refused. Checks are made on the opened folder, so the path cannot be swapped between check and use.
Result<QString> ensurePrivateFolder(const QString& path);

} // namespace Paths
} // namespace qv

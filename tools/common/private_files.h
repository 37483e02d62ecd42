#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::tools {

// The exchange files of a run live in the folder that QV_TMPDIR names. Other users must not be able to plant
// or swap files there, so the folder is used only when it is private, and its files are never reached through
// a symbolic link.

// True when path names a folder (not a symbolic link) owned by the current user that neither group nor others
// can write.
bool isPrivateDirectory(const std::string& path);

// The value of QV_TMPDIR when it names a private folder (isPrivateDirectory), else nullopt.
std::optional<std::string> privateTempDirectory();

// True when the text is one or more ASCII digits; such a text is safe as part of a file name.
bool isDecimalDigits(std::string_view text);

// Reads a whole regular file owned by the current user, refusing a symbolic link in the last path component
// (O_NOFOLLOW) and anything that is not a regular file. Returns nullopt when the file cannot be read.
std::optional<std::string> readPrivateFile(const std::string& path);

// Replaces the file at path with the content: writes a new file with a unique name in the same folder (created
// with O_EXCL, mode 0600) and renames it over path, so readers never see a half-written file and a symbolic
// link at path is replaced, not followed. Returns false on failure, leaving the old file in place.
bool writeFileAtomically(const std::string& path, std::string_view content);

// Deletes the file at path (a symbolic link there is removed itself, not its target). False on failure.
bool removeFile(const std::string& path);

} // namespace qv::tools

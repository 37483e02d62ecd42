#pragma once

#include <QString>

#include <optional>

namespace qv {

// The text of the browser's go-to prompt read as a place: an absolute path ("~" for the home folder), a
// path inside the root folder, or else the root's entry whose name matches the text best (its characters
// in order). Nothing when the text names nothing. Symbolic links of an absolute path are resolved.
std::optional<QString> resolveGoToPath(const QString& text, const QString& rootFolder);

// A longer text for the prompt: the typed path completed by at most one component (a folder with its "/"),
// a relative path within the root folder. A text that starts with "~" keeps it. Nothing without a match or
// when the names found share nothing more than what was typed.
std::optional<QString> completeGoToPath(const QString& text, const QString& rootFolder);

} // namespace qv

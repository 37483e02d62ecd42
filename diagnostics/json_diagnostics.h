#pragma once

#include "diagnostics/lint_info.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <optional>

namespace qv {

// What is quoted when a parser script's answer cannot be read.
struct ScriptErrorInfo {
    QString invocation; // the command line that ran the script
    QString input; // the text it was given
    bool isExplicitLint = false;
};

// Reads the JSON answer of an output parser script: an array of diagnostic objects ("message", "type",
// "location", "file", "fixes", "children", "messageID", "matchedLocations"; other keys pass through).
//
// Messages are trimmed; the type words "error", "warning", "notice"/"note", "runtime_error" and
// "runtime_warning" become annotation types; every member of every "location" object, at any depth,
// becomes a whole number of at least 0 (a number its integer part, true 1, anything else the integer its
// text begins with), so a location holds only numbers and is clamped to the text only where it is placed.
// Matched locations count bytes of the script's input unless they say "byteOffsets": false. Their
// "link" may be empty (the diagnostic's own), a "quorvel:" or http(s) address, or a "file:" address, which
// becomes a "quorvel:" one so that it opens in the editor; any other link is dropped.
//
// Output with text after the array (progress lines) is read up to the last "]" that gives valid JSON.
// Unreadable output, a root that is no array, an element that is no object or "fixes" that is no array
// give one configuration record quoting the script's input and output when the lint was asked for or
// the lint info is updated manually, else no records. Empty data gives nullopt.
std::optional<QVariantList> parseJSONDiagnostics(
    const QByteArray& data, const LintInfo& lintInfo, const ScriptErrorInfo& errorInfo);

} // namespace qv

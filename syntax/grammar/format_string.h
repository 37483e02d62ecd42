#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace qv {

// Answers the value of a format-string variable by name; nullopt when it has none.
using FormatStringVariables = std::function<std::optional<QString>(const QString& name)>;

// Computes text from a format string: "$1", "${name}", case transformations ("${1:/upcase}"),
// conditions ("${1:+text}", "${1:?yes:no}", "${1:-else}") and replacements of a variable's value
// ("${1/regex/format/options}", options "i", "s", "m", "e" and "g"), with backslash escapes. Missing
// values give empty text.
QString resolveFormatString(const QString& format, const FormatStringVariables& variables);

} // namespace qv

#pragma once

#include "foundation/onig_result.h"
#include "platform/error.h"

#include <QList>
#include <QString>
#include <optional>

// Replacing regular-expression matches with a template, as find-and-replace, snippets, linters and the
// console do.
//
// The template language: "$1", "\1", "${1}" insert group 1 ("$0", "$&" the whole match), "$name" and
// "${name}" the named group; without braces a reference too long for the match's groups loses digits or
// letters from its end, which then stand as plain text ("$12" with two groups is group 1, then "2").
// "\U" and "\L" upper- or lower-case up to "\E" (or the end), "\u" and "\l" the next character; "\n" and
// "\t" are a line feed and a tab, and a backslash before any other character stands for that character
// ("\$1" is the text "$1"). Everything else is copied.
//
// The matches are those of one search of the same, unedited text, in ascending order, without overlap.
// When the running thread is asked to stop (QThread::requestInterruption), every remaining replacement
// becomes the template's text; such callers discard the result.
namespace qv {

// Error domain of templates whose references cannot be resolved.
inline const QString RegexTemplateErrorDomain = QStringLiteral("RegexTemplate");

// Replaces each match in `text` in place. `replacedRanges` receives, per match, the range its replacement
// occupies in the final text. `reusableBackrefMatches` carries the template's parsed tokens between calls
// with the same template: an empty slot receives them, a filled one is used as it is.
//
// A reference without braces that names no group of a match fails with "no such backreference 5 in
// pattern" or "No backreference named x in pattern": replacements made before that match stay, the rest
// are not made. A reference in braces to a missing group inserts nothing.
Result<void> replaceRegexMatches(QString& text, const QList<OnigResult>& matches, const QString& templ,
    QList<Range>* replacedRanges = nullptr, std::optional<QList<OnigResult>>* reusableBackrefMatches = nullptr);

// The same on a copy; with no matches `text` itself (shared, not copied). `error`, when given, receives
// the failure.
QString stringByReplacingRegexMatches(const QString& text, const QList<OnigResult>& matches, const QString& templ,
    QList<Range>* replacedRanges = nullptr, std::optional<QList<OnigResult>>* reusableBackrefMatches = nullptr,
    std::optional<Error>* error = nullptr);

class RegexPattern;
// Every match of `pattern` in `text` replaced with `templ`.
QString replaceRegex(const QString& text, const RegexPattern& pattern, const QString& templ);

} // namespace qv

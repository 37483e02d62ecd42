#pragma once

#include "platform/range.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class CharacterSet;

// Text helpers the completion modules share for turning signatures into placeholder templates, where each
// editable field stands between "<#" and "#>". Positions count UTF-16 code units. No state is kept.

// Replaces every "___<prefix><i>___" by values[i], in list order, each value working on the result of the
// ones before it (so a value holding a later token is expanded too). The template itself when `values` is
// empty; a null template gives a null string.
QString substitutePlaceholderTokens(const QString& text, const QStringList& values, const QString& prefix);

// The list in `text` over [start, start + length) as a parenthesised list of placeholders: the list is cut
// at `separator` outside `open`/`close` nesting (a null bracket is never counted), each piece trimmed and
// wrapped as "<#piece#>", empty pieces dropped. A last piece equal to `ellipsis` joins the placeholder before
// it ("<#int b, ...#>"), or stands alone when it is the only one. The pieces are joined with `joiner`,
// filled into `format` (one "%1"), and every line feed is removed from the result.
QString parameterListTemplate(const QString& text, Index start, Index length, QChar separator, QChar open, QChar close,
    const std::optional<QString>& ellipsis, const QString& format, const QString& joiner);

// The first balanced `open`...`close` group in `range` of `text`. True with *outRange over the group
// (brackets included), or true with *outRange {NotFound, 0} when no opening bracket was seen; false for a
// closing bracket before any opening one, a group left open at the range's end, or (with `allowed`) a
// character outside that set. *outRange is written only when the answer is true. Characters after the
// group are not examined.
bool findBracketGroup(const QString& text, QChar open, QChar close, Range* outRange, const CharacterSet* allowed,
    Range range);

// The comma-separated pieces of `text`, trimmed, empty ones dropped; commas inside a group of an enabled
// bracket kind do not cut. Inside a group only that kind's brackets are counted. Nullopt when the text
// ends inside a group; an empty list for an empty text.
std::optional<QStringList> splitTopLevelList(
    const QString& text, bool parentheses, bool braces, bool squareBrackets, bool angleBrackets);

// "<" as "&lt;" and ">" as "&gt;"; ampersands and quotes stay. Null for null.
QString escapeAngleBrackets(const QString& text);

} // namespace qv

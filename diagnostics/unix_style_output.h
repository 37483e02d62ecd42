#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace qv {

// Reads compiler and interpreter output of the usual unix form ("file:line:column: type: message",
// "File x, line 3") into diagnostic records, one per diagnostic line, in text order. Besides file,
// line, column, type and message, a record tells which text belongs to it ("matchedRange": the line, a
// message found below it, indented continuation lines) and how the console colours its parts
// ("matchedLocations": the type's scope over the diagnostic's lines, the notice scope over a source echo
// with its caret line and over long continuations, and a link over the file:line:column text). A bare
// "...error: ..." line without a place gives a record with no file and no message. Only the first 50,000
// characters of `range` are searched. A line that overlaps text of `claimed` (what earlier lint infos
// of the same output took) is skipped. Ranges are UTF-16 units of `text`.
QVariantList parseUnixStyleTextOutput(const QString& text, Range range, const QList<Range>& claimed);

// How much of the range the text parsers search.
inline constexpr Index TextOutputSearchLimit = 50000;

} // namespace qv

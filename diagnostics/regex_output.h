#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace qv {

// Reads linter output with a linter's own pattern: each match is one record, its named groups giving
// "file", "message" (else the whole match), the type ("error", "warning", "note" groups, "runtime" for a
// program's runtime error such as an interpreter's exception, else a type word in the message), "line"/"column" (or zero-based "zeroLine"/"zeroColumn"), "endLine", "endColumn",
// "offset" with "length" or "endOffset", "code" and "messageID". A match overlapping `claimed` text is
// skipped. Only the first 50,000 characters of `range` are searched.
//
// The pattern comes from language data: a search that Oniguruma gives up on (its retry limit) drops the
// pattern for good, and every parse with it answers one configuration record naming the linter instead.
// A pattern that does not compile is logged and gives nothing.
QVariantList parseTextOutput(const QString& text, Range range, const QString& pattern, const QList<Range>& claimed,
    const QString& linterName = {});

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>

namespace qv {

// Where console output marks a source line with a caret line below its echo ("^~~~", "~~~  ~~~"): finds
// `line` (a line of the document) echoed on a line of its own in `consoleText`, reads the markers under
// it, and answers the marked range within `line`, with the gaps between marked runs as exclusion ranges
// relative to the result's start. A line under the echo that holds three or more kinds of character is no
// marker line; the next echo is tried. Range::invalid() when no marked echo is found.
Range asciiHighlightedRange(const QString& line, const QString& consoleText, QList<Range>* exclusionRanges = nullptr);

} // namespace qv

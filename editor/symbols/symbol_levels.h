#pragma once

#include "editor/symbols/symbol_record.h"

#include <QList>

namespace qv {

// Gives every record, in list order, its extent ("range") and nesting level. A symbol's extent is its
// scopeRange, or for "greedy" settings runs on to the next symbol (1: any symbol that is not an
// annotation; 2: the next one of the same kind), never beyond the extent that encloses it; an extent that
// reaches the end of the text is one longer, so that a caret at the very end is inside it. The level is the
// settings' fixed "level" or the number of enclosing extents. Any thread, over records no other thread reads.
void computeLevelsForSymbols(QList<SymbolRecord>& symbols, Index textLength);

} // namespace qv

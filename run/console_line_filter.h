#pragma once

#include "foundation/range_array.h"

#include <QString>
#include <QStringView>

namespace qv {

// The lines of `text` that do not contain `filter` (compared without regard to case), each with its
// terminator, as ranges moved by `offset`; touching ranges are joined. Lines end as the text system ends
// them (LF, CR, CR LF, U+2028, U+2029, U+0085). Any thread.
RangeArray linesWithoutText(QStringView text, Index offset, const QString& filter);

// Appends `range` to ranges sorted by location that all end at or before its start, joining it to the
// last one when they touch.
void appendJoiningRange(RangeArray& ranges, Range range);

} // namespace qv

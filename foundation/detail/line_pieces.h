#pragma once

// The line-piece walk shared by the UTF-16 and the UTF-8 strings. Internal to foundation/.

#include "platform/range.h"

#include <QList>
#include <algorithm>

namespace qv::detail {

// The pieces of `range` from its location to each following line end (cut at the range's end), with
// the extra empty items of getLinesWithRange(). `lineEnd(p)` gives the line end of the empty range at p;
// `endsWithNewline` tells whether the range's last unit is a newline character.
template <typename LineEnd>
QList<Range> linePieces(Range range, bool includeExtraEmptyLine, LineEnd lineEnd, bool endsWithNewline)
{
    QList<Range> lines;
    for (Index p = range.location; p < range.end();) {
        const Index end = std::min<Index>(lineEnd(p), range.end());
        lines.append({ p, end - p });
        p = end;
    }
    if (includeExtraEmptyLine) {
        if (lines.isEmpty())
            lines.append({ range.location, 0 });
        else if (endsWithNewline)
            lines.append({ range.end(), 0 });
    }
    return lines;
}

} // namespace qv::detail

#pragma once

// The line-piece walk shared by the UTF-16 and the UTF-8 strings. Internal to foundation/.

#include "platform/range.h"

#include <algorithm>

namespace qv::detail {

// Calls `piece` with each piece of `range` from its location to each following line end (cut at the
// range's end), then with the extra empty items of getLinesWithRange(). `lineEnd(p)` gives the line end
// of the empty range at p; `endsWithNewline` tells whether the range's last unit is a newline character.
template <typename LineEnd, typename Piece>
void forEachLinePiece(Range range, bool includeExtraEmptyLine, LineEnd lineEnd, bool endsWithNewline, Piece piece)
{
    for (Index p = range.location; p < range.end();) {
        const Index end = std::min<Index>(lineEnd(p), range.end());
        piece(Range { p, end - p });
        p = end;
    }
    if (includeExtraEmptyLine) {
        if (range.length == 0)
            piece(Range { range.location, 0 });
        else if (endsWithNewline)
            piece(Range { range.end(), 0 });
    }
}

} // namespace qv::detail

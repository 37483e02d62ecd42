/*
 * Splits a run into plain and underlined stretches, one per call: the run is cut at the first
 * editable range that meets it, and the caller asks again from where the returned stretch ends.
 */
#include "editor/view/editable_range_underline.h"

#include "foundation/color_extensions.h"

#include <algorithm>

namespace qv {

Attributes editableRangeUnderlineAttributes(const Attributes& attributes, Range* effectiveRange,
    const QList<Range>& editableRanges, const std::function<std::optional<QColor>(Index)>& foregroundAt)
{
    // Without an effective range there is no way to tell the caller where an underline stops, so
    // the attributes go back unchanged.
    if (!effectiveRange)
        return attributes;
    const Range run = *effectiveRange;
    std::optional<Range> piece;
    Range found;
    for (const Range& editable : editableRanges) {
        const Index start = std::max(editable.location, run.location);
        const Index end = std::min(editable.end(), run.end());
        if (end <= start)
            continue;
        const Range part { start, end - start };
        if (!piece) {
            piece = part;
            found = part;
            if (part.location == run.location)
                break;
            continue;
        }
        if (part.location == piece->location) {
            piece->length = std::min(piece->length, part.length);
            found = part;
            break;
        }
        if (part.location > piece->location && part.location < piece->end())
            piece->length = part.location - piece->location;
    }
    if (!piece)
        return attributes;
    // The gap before the range comes first: for the run {10, 20} and an editable range {15, 5},
    // this call gives {10, 5} plain, and the next, starting at 15, underlines {15, 5}.
    if (piece->location > run.location) {
        *effectiveRange = { run.location, piece->location - run.location };
        return attributes;
    }
    *effectiveRange = *piece;
    Attributes underlined = attributes;
    underlined.insert(UnderlineStyleAttributeName, int(UnderlineStyleSingle));
    if (const std::optional<QColor> colour = foregroundAt ? foregroundAt(found.location) : std::nullopt)
        underlined.insert(UnderlineColorAttributeName, ColorExtensions::colorWithOpacity(*colour, 0.4));
    return underlined;
}

} // namespace qv

/*
 * Compares search records field by field; createdBy compares by address, and a finder since
 * destroyed reads as null, the same as no finder.
 */
#include "find/finder/text_finder_search.h"

#include "find/finder/text_finder.h"

namespace qv {

bool operator==(const TextFinderSearch& a, const TextFinderSearch& b)
{
    return a.searchString == b.searchString && a.operation == b.operation && a.matchingType == b.matchingType
        && a.replacement == b.replacement && a.ignoreCase == b.ignoreCase && a.wrapAround == b.wrapAround
        && a.createdBy.data() == b.createdBy.data() && a.finalized == b.finalized;
}

} // namespace qv

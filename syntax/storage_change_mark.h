#pragma once

#include "platform/range.h"

#include <limits>

namespace qv {

// A low-water mark of changes, for caches derived from a storage's text and scopes: the storage lowers
// every live mark to the first location whose characters or scopes (of any key) changed; its holder
// raises it to NoChange once it has caught up. A new mark starts at 0.
struct StorageChangeMark {
    static constexpr Index NoChange = std::numeric_limits<Index>::max();
    Index lowest = 0;
};

} // namespace qv

#pragma once

#include "platform/range.h"
#include "syntax/scope.h"

#include <cstdint>
#include <optional>

namespace qv::detail {

// The anchor offset of a region whose begin matched empty at the end of the line before its first line
// (a fenced block's language region opens there): "\G" at its start. The region is open at that line's
// start, so a parse that starts again there continues it rather than matching its begin anew.
inline constexpr std::uint16_t AnchorAtStartOpenedAtLineEnd = Scope::NoAnchor - 1;
// The largest offset kept as it is.
inline constexpr std::uint16_t MaxAnchorOffset = Scope::NoAnchor - 2;

// Where "\G" matches in the scope, as an offset from its start; none when nowhere.
inline std::optional<Index> anchorOffset(const Scope& scope)
{
    const std::uint16_t stored = scope.gAnchorLocation();
    if (stored == Scope::NoAnchor)
        return std::nullopt;
    return stored == AnchorAtStartOpenedAtLineEnd ? 0 : Index(stored);
}

} // namespace qv::detail

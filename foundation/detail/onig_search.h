#pragma once

// Internal to foundation/: the search underneath OnigRegexp and the string operations.

#include "foundation/onig_result.h"

#include <optional>

namespace qv::detail {

struct OnigSearch {
    // Searches the bytes `utf8Range` of `subject` for a match that begins inside `utf8StartRange` (its end
    // included) and may run to the end of `utf8Range`. Offsets of the result are reported plus
    // `rangeOffset`. With `utf8EndLimit` (a byte offset of `subject`, for patterns where canLimitEnd()),
    // a match may not end after that offset although the pattern still sees the text behind it.
    static std::optional<OnigResult> run(const OnigRegexp& regexp, const UTF8String& subject, Range utf8Range,
        Range utf8StartRange, OnigOptions options, Index rangeOffset, std::optional<Index> utf8EndLimit = std::nullopt);

    static bool canLimitEnd(const OnigRegexp& regexp);
};

} // namespace qv::detail

#pragma once

#include <QFlags>

namespace qv {

// Options of the literal string searches, with the values the searches have always had.
enum class StringSearchOption : unsigned {
    CaseInsensitive = 1,
    Literal = 2,
    Backwards = 4,
    Anchored = 8,
};
Q_DECLARE_FLAGS(StringSearchOptions, StringSearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(StringSearchOptions)

} // namespace qv

#pragma once

#include "tools/common/json.h"

#include <string_view>

namespace qv::tools::framlex {

// Turns the output of lldb's "frame variable -s" (or "target variable -s") into an array of variable
// records: {"name", "value", "type", "kind", "raw_value", "description", "display_name"}, each present only
// when the line shows it.
//
// A top-level line starts with its scope ("ARG:", "LOCAL:", "GLOBAL:", "STATIC:" or "Return value:"); lines
// without one are skipped. A line that ends in "{" takes the lines up to the matching "}" line as its
// children: they replace "value" (whose text moves to "description"). A line "..." inside a child list adds
// the record {"name": "..."} for children lldb did not print; a child named [N] is named N when N is its
// index in its list. Text that matches nothing gives an empty array.
Json parseVariables(std::u16string_view text);

} // namespace qv::tools::framlex

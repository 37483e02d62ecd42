#pragma once

#include "tools/common/json.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace qv::tracolin {

struct Context;
class GraphemeText;

namespace bashdb {

// Frame records from bashdb's backtrace ("->0 in file `t.sh' at line 5", "##1 main() called from file ...").
// Fewer than three frame lines give the placeholder frame {"frame_number": 0, "name": "bashdb"}.
tools::Json where(const Context& context);

// Variable records from a "name=value" listing as bash prints it, filtered (QV_DEBUGGER_VARIABLES_SHOW_ALL,
// QV_VARIABLES_TMP, the source of the program QV_FILE names) and sorted by name.
tools::Json variables(const Context& context);

// Reads all name=value entries from position on, in input order.
tools::Json readBashVariables(const GraphemeText& text, std::size_t& position);

// Reads one value at character start: quoted ('…', "…", $'…', kept as printed), an array "( [k]=v … )" as
// records, or a plain value to the end of its line. Sets position to the character after the value.
tools::Json readBashValue(const GraphemeText& text, std::size_t start, std::size_t& position);

// The records that the name rules let through (see the .cpp for the rules). programNames are the names of the
// debugger's locals that the program being run sets too: those are the program's and show.
tools::Json filterBashVariables(
    const tools::Json& records, bool showAll, const std::set<std::string>& programNames = {});

// The names of the debugger's listing locals ("item", "key", …) that a bash program's source assigns, loops
// over, declares or reads into.
std::set<std::string> namesTheProgramSets(std::string_view source);

// The records whose name is not in names.
tools::Json dropListedVariables(const tools::Json& records, const std::set<std::string>& names);

} // namespace bashdb
} // namespace qv::tracolin

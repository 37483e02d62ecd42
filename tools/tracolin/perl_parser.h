#pragma once

#include "tools/common/json.h"

#include <cstddef>

namespace qv::tracolin {

struct Context;
class GraphemeText;

namespace perl {

// Frame records from the Perl debugger's position line ("pkg::sub(file:line):") and its "T" stack trace
// ("... called from file 'f' line n"); the current frame first.
tools::Json where(const Context& context);

// Variable records from a dump of "name = value" lines (values possibly parenthesised, indented lists),
// sorted by name.
tools::Json variables(const Context& context);

// Reads one value that starts at character start of text: a quoted string (quotes and backslashes kept), a
// parenthesised list (an array of records), or a plain value up to the end of its line. Sets position to the
// character after the value.
tools::Json readPerlValue(const GraphemeText& text, std::size_t start, std::size_t& position);

} // namespace perl
} // namespace qv::tracolin

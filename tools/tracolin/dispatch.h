#pragma once

#include <iosfwd>

namespace qv::tracolin {

struct Context;

// Runs one command line (`tracolin <debugger> <command> [extra]`): prints the usage, a debugger's command list or
// the parser's JSON answer (pretty-printed, "/" written as "\/", no line feed after it) on out. Returns the exit
// status, which is always 0.
int run(const Context& context, std::ostream& out);

} // namespace qv::tracolin

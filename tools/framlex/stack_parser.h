#pragma once

#include "tools/common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::tools::framlex {

// Turns the output of lldb's "bt" (or "thread backtrace all") into an array of frame records: "thread",
// "frame_number" (a number), "name", "current" (1 or 0), "thread_description", "file", "line" (a string),
// "stop_reason" and "stop_type", each present only when known. Frame lines count only after a thread line.
// Returns nullopt when the text holds a "Process N stopped" line or a source line marked "->": that is the
// stop report of a running command, not a backtrace.
std::optional<Json> parseStack(std::u16string_view text);

// The name of a frame's function text as lldb prints it ("void f<int>(x=1, y=2)"): the text without its argument
// list, "operator()" keeping its "()".
std::u16string functionName(std::u16string_view function);

struct StopReason {
    std::u16string text;
    std::optional<std::string> type; // "breakpoint", "signal", "error" or "step"; nullopt leaves it as it was
};

// Rewrites lldb's stop reason for display: "breakpoint 1.1" -> "Stopped at Breakpoint 1.1" (breakpoint),
// "signal SIGSTOP" -> "Signal SIGSTOP" (signal), "EXC_..." unchanged (error), "step over" -> "Step Over" (step);
// any other reason gets the part before its first ":" title-cased.
StopReason rewriteStopReason(std::u16string_view reason);

// Title case: each word of lower-case letters gets an upper-case first letter, then the small words ("a",
// "the", "in", "of" ...) become lower case, the first word included. Other words stay as they are.
std::u16string titleCase(std::u16string_view text);

} // namespace qv::tools::framlex

#pragma once

#include "tools/common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::tracolin {

struct Context;

namespace node {

// Frame records from the pause message of the Node.js debugger script: a line "backtrace:<base64>" whose
// payload is the JSON array [callFrames, textBacktrace]. Bad base64, bad JSON or a bad root answer one error
// record.
tools::Json where(const Context& context);

// Variable records from the script's variables file, QV_TMPDIR/node_debug_vars_<QV_RUNID>.json. Waits up to
// context.variablesFileTimeout for the file to appear and parse, then deletes it.
tools::Json variables(const Context& context);

// Turns the items of the variables file into records; arrayMode keeps only index-named items.
tools::Json buildVariables(const tools::Json& items, bool arrayMode, bool showAll);

// Decodes standard base64 (padding optional); nullopt on any other character.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace node
} // namespace qv::tracolin

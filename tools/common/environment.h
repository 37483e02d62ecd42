#pragma once

#include <optional>
#include <string>

namespace qv::tools {

// The value of an environment variable of this process, or nullopt when it is not set. The value is sanitised
// to UTF-8.
std::optional<std::string> environmentVariable(const std::string& name);

// The current working folder, or "" when it cannot be found.
std::string currentDirectory();

} // namespace qv::tools

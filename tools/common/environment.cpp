/*
 * Reads two pieces of process state and reports a failed lookup in the return value.
 */
#include "tools/common/environment.h"

#include "tools/common/text_encoding.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qv::tools {

std::optional<std::string> environmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // Only an unset variable gives nullopt; one set to nothing still yields a value.
    if (!value)
        return std::nullopt;
    return sanitizeUtf8(value);
}

std::string currentDirectory()
{
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

} // namespace qv::tools

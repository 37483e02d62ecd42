#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qv::tracolin {

// Everything a parser may read besides files: standard input, the command line, the environment and the
// current folder. main() fills it from the process; tests fill it by hand.
struct Context {
    std::istream* input = nullptr;
    // The command line, entry 0 being the program's invocation path.
    std::vector<std::string> arguments;
    std::function<std::optional<std::string>(const std::string&)> environment;
    std::string currentDirectory;
    // How long the Node.js variables operation waits for its file to appear and parse.
    std::chrono::milliseconds variablesFileTimeout { 4000 };

    std::optional<std::string> env(const std::string& name) const
    {
        return environment ? environment(name) : std::nullopt;
    }
    // The folder named by QV_TMPDIR when it is private to this user (see tools/common/private_files.h).
    std::optional<std::string> privateTempDirectory() const;
    // True when QV_DEBUGGER_VARIABLES_SHOW_ALL is exactly "1".
    bool showAllVariables() const { return env("QV_DEBUGGER_VARIABLES_SHOW_ALL") == "1"; }
};

} // namespace qv::tracolin

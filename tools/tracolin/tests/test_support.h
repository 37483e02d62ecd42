#pragma once

#include "tools/common/json.h"
#include "tools/tracolin/context.h"

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>

namespace qv::tracolin::test {

// A context over a text input and a fixed environment.
struct FakeRun {
    std::istringstream input;
    std::map<std::string, std::string> environment;
    Context context;

    explicit FakeRun(const std::string& text, std::vector<std::string> arguments = { "tracolin" })
        : input(text)
    {
        context.input = &input;
        context.arguments = std::move(arguments);
        context.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end())
                return std::nullopt;
            return found->second;
        };
        context.currentDirectory = std::filesystem::current_path().string();
    }
};

// A private temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string readDataFile(const std::string& name);

// Runs the built tracolin with the arguments (entry 0 excluded), standard input from a text and the given
// environment added to ours; returns its standard output and sets status to its exit status.
std::string runTool(const std::vector<std::string>& arguments, const std::string& input, int& status,
    const std::map<std::string, std::string>& environment = {});

// Compact JSON of a value, for comparing whole answers.
inline std::string compact(const tools::Json& value)
{
    return tools::writeJson(value);
}

// A named input and the text a parser should make of it.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Checks each case: parse(input) must give the expected text.
void expectEachCase(std::span<const TextCase> cases, const std::function<std::string(const std::string&)>& parse);

} // namespace qv::tracolin::test

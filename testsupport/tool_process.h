#pragma once

#include <string>
#include <vector>

namespace qv::testing {

struct ProcessResult {
    int exitCode = -1; // the exit status, or -1 when the program could not start or was killed
    std::string standardOutput;
    std::string standardError;
};

// Runs program with the arguments (no shell), feeds it input on standard input and collects both output
// streams. workingDirectory "" keeps the current one.
ProcessResult runProcess(
    const std::vector<std::string>& command, const std::string& input = {}, const std::string& workingDirectory = {});

// The first executable of that name on PATH, or "" when there is none.
std::string findProgram(const std::string& name);

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }
    // Writes a file below the folder (creating its parent folders) and returns its full path.
    std::string write(const std::string& relativePath, const std::string& content) const;

private:
    std::string m_path;
};

} // namespace qv::testing

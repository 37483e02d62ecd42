/*
 * Supplies the tests with temporary folders, captured data, runs of the built tool and a loop over
 * case tables. runTool writes the input to a file in a TempDir, starts the tool with files as
 * standard input and output, waits for it and reads the output back before the folder goes. A
 * folder, data file or process that cannot be had raises std::runtime_error.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qv::tracolin::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tracolin.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern must be writable and holds the real
    // path only afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    ::chmod(m_path.c_str(), 0700);
}

TempDir::~TempDir()
{
    // With an error code, remove_all does not throw on a filesystem error, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string readDataFile(const std::string& name)
{
    // Binary mode keeps CR bytes, which the terminal dumps rely on.
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test data " + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string runTool(const std::vector<std::string>& arguments, const std::string& input, int& status,
    const std::map<std::string, std::string>& environment)
{
    TempDir dir;
    const std::string inputPath = dir.path() + "/stdin";
    const std::string outputPath = dir.path() + "/stdout";
    // The temporary stream closes at the end of this statement, so the input is complete before
    // the child opens it.
    std::ofstream(inputPath, std::ios::binary) << input;

    std::vector<std::string> args { QV_TRACOLIN_PATH };
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers refer into args, which must not grow from here on.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // Splits at the first '=', so A=b=c gives the name A and the value b=c.
        merged[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment)
        merged[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : merged)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    // Output to a file cannot block the child while the parent only waits, as a full pipe would.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start tracolin");
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A child ended by a signal has no exit status and yields -1.
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream out(outputPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(out), {});
}

void expectEachCase(std::span<const TextCase> cases, const std::function<std::string(const std::string&)>& parse)
{
    for (const auto& c : cases) {
        // Names the case in a failure message; EXPECT_EQ then lets the loop continue.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.input), c.expected);
    }
}

} // namespace qv::tracolin::test

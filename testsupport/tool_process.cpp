/*
 * Runs a program with given input while collecting its two output streams, looks programs up on
 * the PATH, and keeps a temporary folder that is removed with its object.
 */
#include "testsupport/tool_process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::testing {

namespace {

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

// An empty command returns a default result without starting anything. Failing pipes or a failing
// fork throw, while a folder or program that cannot be used shows up as exit code 127 from the
// child.
ProcessResult runProcess(
    const std::vector<std::string>& command, const std::string& input, const std::string& workingDirectory)
{
    ProcessResult result;
    if (command.empty())
        return result;
    // The copies dup2() makes lose the close-on-exec flag, so the program keeps just its three
    // standard streams. Were it to inherit the write end of its own input, it would never see the
    // end of that input.
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execvp() needs the closing null pointer.
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(inPipe[0], STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // _exit() skips the exit handlers and stream buffers copied from the parent.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    // A child that does not read its input must not block the writer: write only when the pipe takes it.
    ::signal(SIGPIPE, SIG_IGN);
    // A descriptor becomes -1 once closed, and poll() passes over negative ones.
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    std::size_t written = 0;
    if (input.empty())
        closeIfOpen(inFd);
    // Ends when both outputs reach their end, that is, when no process holds their write ends any
    // more.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 }, { inFd, POLLOUT, 0 } };
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can come with data still in the pipe, so reading goes on until read()
            // returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.standardOutput : result.standardError).append(buffer, std::size_t(n));
            else
                closeIfOpen(i == 0 ? outFd : errFd);
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += std::size_t(n);
            // Closing tells the child its input is complete; a write error, as when the child
            // closed its end, stops the feeding too.
            if (n < 0 || written == input.size())
                closeIfOpen(inFd);
        }
    }
    closeIfOpen(inFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal has no exit status and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        // With "/usr/bin:/bin" the ends are 8 and 13; start then becomes 14, past the size of 13,
        // and the loop stops. Empty entries are skipped.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp() replaces the six X in place, so the string then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-tooltest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TemporaryFolder::write(const std::string& relativePath, const std::string& content) const
{
    // The path has to be relative: an absolute one would replace the folder when joined.
    const std::filesystem::path file = std::filesystem::path(m_path) / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

} // namespace qv::testing

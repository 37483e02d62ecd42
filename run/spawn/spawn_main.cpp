// quorvel-spawn REPORT_FD PROGRAM ARG0 [ARG...]
//
// Starts a run's program as its own child and tells the editor how it ended. Linux keeps a process's
// peak resident size across exec, so a program exec'd straight from a fork of the editor would report the
// editor's peak as its own; forked from this small process, it starts from this one's.
//
// Writes to REPORT_FD "pid N\n" once the program is forked, and "exit STATUS PEAK_KIB\n" once it has
// ended (STATUS as wait(2) gives it; the peak covers the program and the descendants it waited for), then
// ends as the program did. It uses the C library alone, so that it stays small.
//
// The editor reads the report until the program has ended: when the report's reader goes first, the editor
// has died (a kill -9, a crash), and no one will stop the program or read its terminal. Then the program's
// process group is asked to end (SIGTERM) and, after a grace period, killed with this process.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The signals a terminal or a stop sends the whole group: the program decides what they do, and this
// process waits for it to end. SIGPIPE: a closed report must not end it either.
constexpr int WaitedOutSignals[] = { SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE };

void setWaitedOutSignals(void (*handler)(int))
{
    for (const int sig : WaitedOutSignals)
        std::signal(sig, handler);
}

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// How long the program's group has to end on SIGTERM once the editor has gone.
constexpr int OrphanGraceMilliseconds = 2000;

// Returns once the program has ended, or ends its group when the editor goes first. Without pidfds (a
// kernel before 5.3) it only returns once the program has ended.
void watchProgramAndEditor(pid_t child, int report)
{
    const int program = int(::syscall(SYS_pidfd_open, child, 0));
    if (program < 0)
        return;
    pollfd fds[2] = { { program, POLLIN, 0 }, { report, 0, 0 } };
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // This process ignores SIGTERM: the rest of its group hears it.
            ::kill(0, SIGTERM);
            pollfd ended { program, POLLIN, 0 };
            while (::poll(&ended, 1, OrphanGraceMilliseconds) < 0 && errno == EINTR) { }
            ::kill(0, SIGKILL);
        }
    }
    ::close(program);
}

[[noreturn]] void execProgram(const char* program, char** argv)
{
    ::execve(program, argv, environ);
    if (errno == ENOEXEC) {
        // A script without a "#!" line runs in the shell, as execvp(3) runs it.
        int count = 0;
        while (argv[count])
            ++count;
        char** shArgv = static_cast<char**>(std::calloc(size_t(count) + 2, sizeof(char*)));
        if (shArgv) {
            static char sh[] = "/bin/sh";
            shArgv[0] = sh;
            shArgv[1] = const_cast<char*>(program);
            for (int i = 1; i < count; ++i)
                shArgv[i + 1] = argv[i];
            ::execve("/bin/sh", shArgv, environ);
        }
    }
    const int error = errno;
    static const char prefix[] = "Quorvel: execvp(3) failed, error: ";
    writeAll(STDERR_FILENO, prefix, sizeof prefix - 1);
    if (const char* text = ::strerrordesc_np(error))
        writeAll(STDERR_FILENO, text, std::strlen(text));
    writeAll(STDERR_FILENO, "\n", 1);
    // The message reaches the terminal's reader before the terminal closes.
    ::sleep(1);
    ::_exit(255);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 127;
    const int report = std::atoi(argv[1]);
    const char* program = argv[2];
    char** programArgv = argv + 3;

    setWaitedOutSignals(SIG_IGN);
    const pid_t child = ::fork();
    if (child == 0) {
        setWaitedOutSignals(SIG_DFL);
        ::close(report);
        execProgram(program, programArgv);
    }
    if (child < 0) {
        // The program still runs, in this process: only its peak is unknown.
        ::close(report);
        setWaitedOutSignals(SIG_DFL);
        execProgram(program, programArgv);
    }
    char line[64];
    writeAll(report, line, size_t(std::snprintf(line, sizeof line, "pid %d\n", int(child))));

    watchProgramAndEditor(child, report);
    int status = 0;
    rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 255;
    }
    writeAll(report, line,
        size_t(std::snprintf(line, sizeof line, "exit %d %ld\n", status, static_cast<long>(usage.ru_maxrss))));
    ::close(report);

    if (WIFSIGNALED(status)) {
        // Ended by the same signal, without a core dump of its own.
        const rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        const int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(sig);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

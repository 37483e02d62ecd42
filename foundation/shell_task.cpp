/*
 * Runs child processes and gathers their exit status, standard output and standard error. A shell
 * command becomes a bash call to executeTask(), which starts the child through spawn(), lets
 * collect() read it to its end and hands the result to deliver(), either on the calling thread or
 * on a detached one. launchServer() shares only spawn() and passes the open pipes on to its
 * caller. The provider of the default environment is shared between threads and kept under a
 * mutex. Each child leads its own process group, so collect() can kill it together with the
 * descendants that stayed in that group.
 */
#include "foundation/shell_task.h"

#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/tool_process_groups.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;
// The longest poll or sleep in one round of collect(), so the child's end, the deadline and a
// cancellation are noticed about this soon.
constexpr auto PollInterval = std::chrono::milliseconds(10);
// After the child ended, a grandchild may hold the pipes open; wait this long for them to close.
constexpr auto DrainLimit = std::chrono::milliseconds(550);

// Guards s_environmentProvider, which shell commands read on whatever thread runs them.
QMutex s_environmentMutex;
ShellTask::EnvironmentProvider s_environmentProvider;

// A byte-order mark names the encoding; otherwise the output is read as UTF-8, each byte that is not
// part of valid UTF-8 becoming U+FFFD, so that a few stray bytes do not garble the rest.
QString decodeOutput(const QByteArray& bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    // All the bytes are present in this one call, so no decoder state has to be carried over to a
    // later one.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// Uses the main thread only when asked to and when a QCoreApplication exists; otherwise the
// completion runs right here. A std::exception from it ends in the log, since one escaping from
// the detached thread of an asynchronous run would terminate the program.
void deliver(const ShellTask::Completion& completion, ShellTaskResult result, bool onMainThread)
{
    if (!completion)
        return;
    // The closure holds its own copies of the completion and the result, so it does not depend on
    // the caller's variables.
    auto call = [completion, result = std::move(result)] {
        try {
            completion(result);
        } catch (const std::exception& e) {
            qCWarning(QuorvelLog, "Caught exception in %s: %s", "ShellTask completion", e.what());
        }
    };
    if (onMainThread && QCoreApplication::instance())
        runOnMainThread(std::move(call));
    else
        call();
}

// The text goes where the caller will look for it: into the bytes under RawOutput, into the
// decoded field otherwise.
ShellTaskResult failure(ShellTask::Options options, const QString& errorText)
{
    ShellTaskResult r;
    r.status = 255;
    r.notStarted = true;
    if (options & ShellTask::Option::RawOutput)
        r.errorData = errorText.toUtf8();
    else
        r.errorOutput = errorText;
    return r;
}

// Plain numbers without a destructor: whoever holds a Child must get both read ends closed and the
// process reaped. collect() does so; launchServer() passes that duty to its caller.
struct Child {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
};

// A running child: reads both pipes until the child has ended and the pipes closed (or the drain
// limit passed), enforcing the deadline and the cancellation test. Signals go to the child's group
// only while the child is not yet reaped, so its group id cannot have been reused.
ShellTaskResult collect(
    Child child, double timeoutSeconds, ShellTask::Options options, const std::function<bool()>& cancelled)
{
    ShellTaskResult result;
    // Both streams gather as raw bytes and are decoded once at the end, because a single read may
    // stop in the middle of a multi-byte character.
    QByteArray out;
    QByteArray err;
    bool outOpen = true;
    bool errOpen = true;
    bool reaped = false;
    int waitStatus = 0;
    bool hasDeadline = timeoutSeconds > 0;
    const Clock::time_point deadline = hasDeadline
        ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds))
        : Clock::time_point();
    Clock::time_point reapedAt;

    char buffer[65536];
    while (true) {
        pollfd fds[2];
        int n = 0;
        if (outOpen)
            fds[n++] = { child.outFd, POLLIN, 0 };
        if (errOpen)
            fds[n++] = { child.errFd, POLLIN, 0 };
        // Waiting on both pipes together keeps the child from blocking on one full pipe while only
        // the other is read. The timeout lets the checks below run even when the child prints
        // nothing.
        if (n > 0) {
            int ready = ::poll(fds, nfds_t(n), int(PollInterval.count()));
            if (ready > 0) {
                for (int i = 0; i < n; ++i) {
                    // A hang-up is read as well: remaining data comes out first, then a read
                    // returning 0 marks the pipe as closed.
                    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    // The index does not tell the streams apart: once standard output is closed,
                    // standard error sits at fds[0].
                    const bool isOut = fds[i].fd == child.outFd;
                    // EINTR and EAGAIN leave the pipe open for the next round; end of file or
                    // another error takes it out of the poll set.
                    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (got > 0) {
                        (isOut ? out : err).append(buffer, got);
                    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                        (isOut ? outOpen : errOpen) = false;
                    }
                }
            }
        } else if (reaped) {
            break;
        } else {
            // Both pipes are closed but the child still runs; without this pause the loop would
            // spin.
            std::this_thread::sleep_for(PollInterval);
        }

        if (!reaped) {
            // WNOHANG leaves the loop free to read and to check the deadline while the child runs.
            // ECHILD means there is no such child left to wait for, so it must count as ended or
            // the loop could go on forever.
            pid_t r = ToolProcessGroups::reap(child.pid, &waitStatus, WNOHANG);
            if (r == child.pid || (r < 0 && errno == ECHILD)) {
                reaped = true;
                // Starts the drain period. If bash runs "sleep 100 &", the shell ends at once
                // while the sleep holds the pipes open, and the loop stops about 550 ms after this
                // moment.
                reapedAt = Clock::now();
            }
        }
        if (!reaped) {
            if (hasDeadline && Clock::now() >= deadline) {
                ::killpg(child.pid, SIGKILL);
                // The loop goes on after the kill until the child is reaped, so output already
                // printed is still collected. Clearing hasDeadline makes this signal go out once.
                result.timedOut = true;
                hasDeadline = false;
            }
            // Asked again each round until the child is reaped. An empty function, as asynchronous
            // runs pass, never cancels.
            if ((options & ShellTask::Option::KillWhenCancelled) && cancelled && cancelled()) {
                ::killpg(child.pid, SIGKILL);
                result.cancelled = true;
            }
        } else if ((!outOpen && !errOpen) || Clock::now() - reapedAt > DrainLimit) {
            break;
        }
    }
    ::close(child.outFd);
    ::close(child.errFd);

    // "exit 3" gives 3 here; a child ended by SIGKILL after a time-out gives 9, with timedOut
    // telling it from an exit status of 9.
    if (WIFEXITED(waitStatus))
        result.status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        result.status = WTERMSIG(waitStatus);
    if (options & ShellTask::Option::RawOutput) {
        result.outputData = out;
        result.errorData = err;
    } else {
        result.output = decodeOutput(out);
        result.errorOutput = decodeOutput(err);
    }
    return result;
}

// `inputPipe`: standard input is a pipe whose writing end, close-on-exec, is handed back there; else it is
// `input` (or /dev/null when that is empty).
std::optional<Child> spawn(const QString& launchPath, const QStringList& arguments,
    const std::optional<ShellTask::Environment>& environment, const QString& workingFolder, const QByteArray& input,
    QString* error, int* inputPipe = nullptr)
{
    // The pipes are close-on-exec so that a child started meanwhile by another thread does not
    // inherit a write end and hold back the end of file. The copies dup2 makes below lose that
    // flag and so reach this child.
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return std::nullopt;
    }
    // Standard input comes from an anonymous in-memory file: nothing on disk for others to see.
    int inFd = -1;
    int inWriter = -1;
    if (inputPipe) {
        int inPipe[2];
        if (::pipe2(inPipe, O_CLOEXEC) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            // No process exists yet, so the four pipe ends opened above are all there is to
            // release.
            for (const int fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
                ::close(fd);
            return std::nullopt;
        }
        inFd = inPipe[0];
        inWriter = inPipe[1];
    } else if (!input.isEmpty()) {
        inFd = ::memfd_create("ShellTask-input", MFD_CLOEXEC);
        if (inFd >= 0) {
            // A write may take only part: if 3000 of 5000 bytes go through, the next round offers
            // the remaining 2000 from offset 3000. The seek afterwards is needed because the child
            // shares this file offset and would otherwise start reading at the end.
            qsizetype written = 0;
            while (written < input.size()) {
                ssize_t w = ::write(inFd, input.constData() + written, size_t(input.size() - written));
                if (w <= 0 && errno != EINTR)
                    break;
                if (w > 0)
                    written += w;
            }
            ::lseek(inFd, 0, SEEK_SET);
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    const QByteArray folder = QFile::encodeName(workingFolder);
    // File actions run in the child in the order added and before the program is loaded, so a
    // relative launchPath is looked up from workingFolder.
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored and blocked signals survive an exec. The child therefore gets default handling of
    // these three and an empty mask, whatever the launching thread has set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    // Group 0 means a new group whose id equals the child's pid, which is why collect() can pass
    // that pid to killpg().
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attributes set above take effect only with their matching flag here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The storage is filled completely before pointers into it are taken, and must stay unchanged
    // until the launch. The launch path doubles as argv[0].
    std::vector<QByteArray> argStorage;
    argStorage.push_back(QFile::encodeName(launchPath));
    for (const QString& a : arguments)
        argStorage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStorage;
    std::vector<char*> envp;
    char** envArray = environ;
    // A given environment replaces the inherited one as a whole, so an empty map starts the child
    // with no variables.
    if (environment) {
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            envStorage.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
        for (QByteArray& e : envStorage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        envArray = envp.data();
    }

    pid_t pid = -1;
    // PATH is not searched, unlike with posix_spawnp. Failure comes back as the return value, not
    // through errno.
    const int rc = ::posix_spawn(&pid, argStorage.front().constData(), &actions, &attributes, argv.data(), envArray);
    // The parent's copies of the write ends are closed below whether or not the launch worked;
    // while one stayed open, the reader would never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (inFd >= 0)
        ::close(inFd);
    if (rc != 0) {
        *error = QString::fromLocal8Bit(std::strerror(rc));
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (inWriter >= 0)
            ::close(inWriter);
        return std::nullopt;
    }
    // From here on the child is to be reaped through ToolProcessGroups, as collect() does.
    ToolProcessGroups::add(pid);
    if (inputPipe)
        *inputPipe = inWriter;
    return Child { pid, outPipe[0], errPipe[0] };
}

} // namespace

std::optional<ShellTaskServer> ShellTask::launchServer(const QString& launchPath, const QStringList& arguments,
    const std::optional<Environment>& environment, QString* error)
{
    QString workingFolder;
    if (environment && environment->contains(QStringLiteral("PWD")))
        workingFolder = QDir::cleanPath(environment->value(QStringLiteral("PWD")));
    // spawn() writes its error text without a null check, so it gets a local string and `error`
    // may be null.
    QString failed;
    int input = -1;
    // Passing &input makes spawn() open a pipe for standard input and ignore the empty byte array.
    const std::optional<Child> child = spawn(launchPath, arguments, environment, workingFolder, {}, &failed, &input);
    if (!child) {
        if (error)
            *error = failed;
        return std::nullopt;
    }
    return ShellTaskServer { child->pid, input, child->outFd, child->errFd };
}

// An empty provider brings back the program's own environment for shell commands.
void ShellTask::setDefaultEnvironment(EnvironmentProvider provider)
{
    QMutexLocker lock(&s_environmentMutex);
    s_environmentProvider = std::move(provider);
}

// Returns a copy, so the provider runs outside the lock and may itself call
// setDefaultEnvironment() without a deadlock.
ShellTask::EnvironmentProvider ShellTask::defaultEnvironment()
{
    QMutexLocker lock(&s_environmentMutex);
    return s_environmentProvider;
}

void ShellTask::executeShellCommand(
    const QString& commandLine, double timeoutSeconds, Options options, Completion completion)
{
    std::optional<Environment> environment;
    // The provider is asked anew for each command, on the calling thread.
    if (auto provider = defaultEnvironment())
        environment = provider();
    executeTask(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), commandLine }, environment, {}, nullptr,
        timeoutSeconds, options, std::move(completion));
}

QString ShellTask::executeShellCommand(const QString& commandLine, double timeoutSeconds)
{
    QString output;
    // Capturing `output` by reference works only because the empty options make the call
    // synchronous: the completion has run before this function returns.
    executeShellCommand(commandLine, timeoutSeconds, {}, [&output](const ShellTaskResult& r) {
        if (r.status == 0 && !r.notStarted && !r.timedOut)
            output = r.output;
    });
    return output;
}

// Checks the working folder, launches, then waits here or on a new thread. When the launch fails,
// `pid` is left untouched and the result has notStarted set.
void ShellTask::executeTask(const QString& launchPath, const QStringList& arguments,
    const std::optional<Environment>& environment, const QByteArray& inputData, pid_t* pid, double timeoutSeconds,
    Options options, Completion completion)
{
    const bool async = options & Option::Asynchronous;
    const bool mainQueue = options & Option::MainQueue;

    QString workingFolder;
    if (environment && environment->contains(QStringLiteral("PWD"))) {
        workingFolder = QDir::cleanPath(environment->value(QStringLiteral("PWD")));
        if (!QFileInfo(workingFolder).isDir()) {
            deliver(completion,
                failure(options,
                    QStringLiteral(
                        "Error: ShellTask: The working directory \"%1\" does not exist or is not a directory.")
                        .arg(workingFolder)),
                mainQueue);
            return;
        }
    }

    QString error;
    std::optional<Child> child = spawn(launchPath, arguments, environment, workingFolder, inputData, &error);
    if (!child) {
        qCWarning(QuorvelLog, "Caught ShellTask Exception: %s: %s", qPrintable(launchPath), qPrintable(error));
        deliver(completion, failure(options, QString()), async);
        return;
    }
    // Written before any waiting starts, so the id is set by the time the completion runs.
    if (pid)
        *pid = child->pid;

    if (!async) {
        // The cancellation test belongs to the calling thread, so it is evaluated here.
        auto cancelled
            = [] { return isCurrentThreadCancelled() || QThread::currentThread()->isInterruptionRequested(); };
        // A synchronous run delivers on the calling thread before returning, even with MainQueue
        // set.
        deliver(completion, collect(*child, timeoutSeconds, options, cancelled), false);
        return;
    }
    // The thread outlives this call, so it captures values only. It passes no cancellation test,
    // which leaves KillWhenCancelled without effect here.
    std::thread([child = *child, timeoutSeconds, options, completion = std::move(completion), mainQueue] {
        setCurrentThreadName(QStringLiteral("ShellTask"));
        deliver(completion, collect(child, timeoutSeconds, options, {}), mainQueue);
    }).detach();
}

} // namespace qv

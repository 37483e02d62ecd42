/*
 * Keeps tool processes running between requests and talks to them over a socket pair, one line out
 * and one line back. ask() finds or makes the Server for a program, its arguments and environment,
 * claims it, starts the process if none is running, then sends the request and waits for the
 * answer. Without an answer the process is stopped, so the next request starts a new one. The
 * table's lock covers the map; a server's `busy` lock covers its process, socket and buffer, while
 * the atomic `group` can be read without it.
 */
#include "completion/modules/script_server.h"

#include "foundation/spawn_attributes.h"
#include "platform/background_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv {

namespace {

constexpr int PollSliceMs = 50;

struct Server {
    std::mutex busy; // one request at a time
    pid_t pid = 0;
    std::atomic<pid_t> group { 0 }; // the pid, also for stopAll() while a request runs
    int socket = -1; // the tool's standard input and output
    QByteArray pending; // read past the end of an answer
};

struct ServerTable {
    QMutex lock;
    std::map<QString, std::shared_ptr<Server>> servers;
};

void stop(Server& server);

// Never deleted, so a thread still running at exit finds it valid. The routine added with it ends
// the processes when the application object goes.
ServerTable& table()
{
    static ServerTable* shared = [] {
        auto* created = new ServerTable;
        qAddPostRoutine(&ScriptServer::stopAll);
        return created;
    }();
    return *shared;
}

// The NUL separator keeps the arguments "a", "b c" apart from "a b", "c". A changed variable gives
// another server, since a running process keeps the environment it started with.
QString keyOf(const QString& program, const QStringList& arguments, const ShellTask::Environment& environment)
{
    QStringList parts { program };
    parts += arguments;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        parts.append(it.key() + u'=' + it.value());
    return parts.join(QChar(0));
}

void stop(Server& server)
{
    if (server.socket >= 0)
        ::close(server.socket);
    // Cleared before the process is reaped: after waitpid() the system may give the number to
    // another process, which stopAll() must not signal.
    server.group = 0;
    if (server.pid > 0) {
        ::kill(-server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
    }
    server.pid = 0;
    server.socket = -1;
    server.pending.clear();
}

bool isRunning(Server& server)
{
    if (server.pid <= 0)
        return false;
    if (::waitpid(server.pid, nullptr, WNOHANG) == 0)
        return true;
    // The number is free once reaped, so stop() must not signal it; it then only closes the socket
    // and clears the buffer.
    server.pid = 0; // reaped
    stop(server);
    return false;
}

bool start(Server& server, const QString& program, const QStringList& arguments, const ShellTask::Environment& environment)
{
    // Close-on-exec keeps the parent's end out of the child; the dup2 copies do not inherit the
    // flag, so the child keeps its input and output.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Requests name their own folders: the server starts in one that stays.
    posix_spawn_file_actions_addchdir_np(&actions, "/");

    posix_spawnattr_t attributes;
    initChildSpawnAttributes(&attributes);

    std::vector<QByteArray> argumentBytes { QFile::encodeName(program) };
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variableBytes;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        if (it.key() != QLatin1String("PWD"))
            variableBytes.push_back((it.key() + u'=' + it.value()).toLocal8Bit());
    variableBytes.push_back("PWD=/");
    std::vector<char*> envp;
    for (QByteArray& variable : variableBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
        environment.isEmpty() ? environ : envp.data());
    // The parent's copy of the child's end is closed with the rest, else readLine() would not see
    // the end when the tool exits.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    server.pid = pid;
    server.group = pid;
    server.socket = ends[0];
    server.pending.clear();
    return true;
}

bool cancelled()
{
    return isCurrentThreadCancelled() || QThread::currentThread()->isInterruptionRequested();
}

bool writeAll(Server& server, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        if (deadline.hasExpired() || cancelled())
            return false;
        pollfd descriptor { server.socket, POLLOUT, 0 };
        const int ready = ::poll(&descriptor, 1, PollSliceMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        // MSG_NOSIGNAL turns writing to an ended tool into an error return instead of SIGPIPE;
        // MSG_DONTWAIT keeps a full socket from blocking past the deadline.
        const ssize_t count = ::send(server.socket, bytes.constData() + written, size_t(bytes.size() - written),
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (count > 0)
            written += count;
    }
    return true;
}

std::optional<QByteArray> readLine(Server& server, const QDeadlineTimer& deadline)
{
    for (;;) {
        // Looked at before the deadline, so a line already received is still returned. With
        // "[1]\n[2" pending, "[1]" is returned and "[2" stays.
        if (const qsizetype end = server.pending.indexOf('\n'); end >= 0) {
            QByteArray line = server.pending.left(end);
            server.pending.remove(0, end + 1);
            return line;
        }
        if (deadline.hasExpired() || cancelled())
            return std::nullopt;
        pollfd descriptor { server.socket, POLLIN, 0 };
        const int ready = ::poll(&descriptor, 1, PollSliceMs);
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t count = ::recv(server.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            return std::nullopt; // the server ended
        if (count > 0)
            server.pending.append(buffer, count);
    }
}

} // namespace

std::optional<QByteArray> ScriptServer::ask(const QString& program, const QStringList& arguments,
    const ShellTask::Environment& environment, const QByteArray& request, double timeoutSeconds)
{
    // A line break inside the request would make it two for the server, and later answers would no
    // longer match their requests.
    if (request.contains('\n') || !QDir::isAbsolutePath(program))
        return std::nullopt;
    std::shared_ptr<Server> server;
    {
        ServerTable& servers = table();
        QMutexLocker locker(&servers.lock);
        std::shared_ptr<Server>& slot = servers.servers[keyOf(program, arguments, environment)];
        if (!slot)
            slot = std::make_shared<Server>();
        server = slot;
    }
    // 1.5 seconds become 1500 ms; zero or less becomes -1, which never expires.
    const QDeadlineTimer deadline(timeoutSeconds > 0 ? qint64(timeoutSeconds * 1000) : qint64(-1));
    std::unique_lock busy(server->busy, std::defer_lock);
    // Waiting for another request is part of this one's time.
    while (!busy.try_lock()) {
        if (deadline.hasExpired() || cancelled())
            return std::nullopt;
        QThread::msleep(10);
    }
    if (!isRunning(*server) && !start(*server, program, arguments, environment))
        return std::nullopt;
    std::optional<QByteArray> answer;
    if (writeAll(*server, request + '\n', deadline))
        answer = readLine(*server, deadline);
    // A late answer would otherwise be read as the reply to the next request. Cancelling therefore
    // also costs the running process and its caches.
    if (!answer)
        stop(*server);
    return answer;
}

void ScriptServer::stopAll()
{
    ServerTable& servers = table();
    QMutexLocker locker(&servers.lock);
    for (auto& [key, server] : servers.servers) {
        // A server in the middle of a request is killed here; the request then fails and reaps it.
        if (const pid_t group = server->group; group > 0)
            ::kill(-group, SIGKILL);
        // Only tried: waiting here for a request would hold the table's lock and block other
        // callers.
        if (std::unique_lock busy { server->busy, std::try_to_lock })
            stop(*server);
    }
    servers.servers.clear();
}

pid_t ScriptServer::processId(const QString& program, const QStringList& arguments, const ShellTask::Environment& environment)
{
    std::shared_ptr<Server> server;
    {
        ServerTable& servers = table();
        QMutexLocker locker(&servers.lock);
        const auto found = servers.servers.find(keyOf(program, arguments, environment));
        if (found == servers.servers.end())
            return 0;
        server = found->second;
    }
    // Waits for a request in progress, but with the table's lock already released.
    std::lock_guard busy(server->busy);
    return isRunning(*server) ? server->pid : 0;
}

} // namespace qv

/*
 * Keeps one process-wide set of process group ids behind a mutex, so that a signal goes out only
 * for an id still listed. Ids enter through add() or addProcess() and leave through remove(),
 * reap() or killAll(). Reaping and signalling take the same lock, so an id that reap() has freed
 * cannot be signalled afterwards.
 */
#include "platform/tool_process_groups.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <sys/wait.h>

namespace qv::ToolProcessGroups {

namespace {

struct Groups {
    std::mutex lock;
    std::set<pid_t> groups;
};

// Never destroyed: a tool's thread may still reap while the program's statics go.
Groups& groups()
{
    static auto* shared = new Groups;
    return *shared;
}

} // namespace

void add(pid_t group)
{
    // killpg() with 0 means the caller's own group, so killAll() would hit the program itself.
    if (group <= 0)
        return;
    Groups& g = groups();
    std::lock_guard locked(g.lock);
    g.groups.insert(group);
}

void remove(pid_t group)
{
    Groups& g = groups();
    std::lock_guard locked(g.lock);
    g.groups.erase(group);
}

pid_t reap(pid_t leader, int* status, int options)
{
    Groups& g = groups();
    // Held through waitpid(): without WNOHANG every other call here would block until the leader
    // ends.
    std::lock_guard locked(g.lock);
    pid_t reaped;
    do
        reaped = ::waitpid(leader, status, options);
    while (reaped < 0 && errno == EINTR);
    // ECHILD means there is no such child left to wait for, so the id goes too; a result of 0
    // (still running) keeps it listed.
    if (reaped == leader || (reaped < 0 && errno == ECHILD))
        g.groups.erase(leader);
    return reaped;
}

bool signal(pid_t leader, int signal)
{
    Groups& g = groups();
    std::lock_guard locked(g.lock);
    if (leader <= 0 || !g.groups.contains(leader))
        return false;
    ::killpg(leader, signal);
    ::kill(leader, signal);
    return true;
}

void killAll()
{
    Groups& g = groups();
    std::lock_guard locked(g.lock);
    for (const pid_t group : g.groups)
        ::killpg(group, SIGKILL);
    g.groups.clear();
}

void addProcess(QProcess* process)
{
    // Shared by the handlers below, and zeroed by the first that forgets it: when destroyed
    // follows finished, a second remove() could drop a new tool that was given the same id.
    auto group = std::make_shared<pid_t>(0);
    QObject::connect(process, &QProcess::started, process, [process, group] {
        *group = pid_t(process->processId());
        add(*group);
    });
    const auto forget = [group] {
        if (*group > 0)
            remove(std::exchange(*group, 0));
    };
    QObject::connect(process, &QProcess::finished, process, forget);
    QObject::connect(process, &QObject::destroyed, forget);
}

std::size_t count()
{
    Groups& g = groups();
    std::lock_guard locked(g.lock);
    return g.groups.size();
}

} // namespace qv::ToolProcessGroups

#pragma once

#include <sys/types.h>

#include <cstddef>

class QProcess;

namespace qv {

// The process groups of the tools the program starts (linters and their parser scripts, completion and
// debugger helpers): each tool leads a group of its own, so that ending it takes its children along,
// and whatever is still listed when the program quits is killed with it; an orderly quit leaves no tool
// running. A group is listed once its leader has started and leaves the list before the leader is
// reaped, so a group id the system may give out again is never signalled. Thread-safe.
namespace ToolProcessGroups {

void add(pid_t group);
// For a leader that another part reaps (QProcess): called before it can be reaped.
void remove(pid_t group);
// waitpid(2) of the leader, with WNOHANG in the options; a reaped leader leaves the list in the same step. Answers waitpid's result.
pid_t reap(pid_t leader, int* status, int options);
// Sends `signal` to a listed group and to its leader (which may have left the group), under the lock
// that reap() takes: nothing, and false, once the leader has been reaped and its id may name another.
bool signal(pid_t leader, int signal);
// Sends SIGKILL to every group listed, and forgets them.
// Main thread: a QProcess is reaped there, and leaves the list in the same turn of the event loop.
void killAll();
// Lists a QProcess that leads a group of its own from its start until it finished or is destroyed.
void addProcess(QProcess* process);
std::size_t count();

} // namespace ToolProcessGroups
} // namespace qv

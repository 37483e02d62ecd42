#pragma once

#include "foundation/shell_task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace qv {

// A completion tool kept running between requests, so that its start (an interpreter, its libraries and
// what they learn about the project) is paid once rather than per request. Each request is one line written
// to the tool's standard input and answered by one line on its standard output. The tool runs without a
// shell, leads its own process group and ends when its standard input closes, so it never outlives the
// program. A server is started on first use, and again after it ended; one that fails a request (ends,
// answers late, or its caller is cancelled) is killed, so the next request gets a fresh one. Requests to
// one server wait for each other. Any thread.
class ScriptServer {
public:
    ScriptServer() = delete;

    // The answer line (without its line feed) to `request` (one line, without line feed) from the server
    // running `program` with `arguments` in `environment`; nullopt when it could not start, ended, took more
    // than `timeoutSeconds`, or the calling thread was cancelled.
    static std::optional<QByteArray> ask(const QString& program, const QStringList& arguments,
        const ShellTask::Environment& environment, const QByteArray& request, double timeoutSeconds);

    // Ends every server (at the program's end; tests).
    static void stopAll();

    // Tests: the process of the server for these settings, 0 when none runs.
    static pid_t processId(const QString& program, const QStringList& arguments, const ShellTask::Environment& environment);
};

} // namespace qv

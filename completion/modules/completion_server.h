#pragma once

#include "foundation/shell_task.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

// A completion tool kept running between requests, so that what it loaded for one (an interpreter, its
// libraries and their caches) serves the next. It is started by the first request and again after it died
// or hung. Requests and answers are JSON objects, each after a line holding its length in bytes; an
// answer carries the "id" of its request. One request is written at a time, but a caller that is
// cancelled leaves without its answer, which the next caller skips; a tool that leaves a request
// unanswered past the caller's limit is killed. It ends with the program: its input closes when the
// program's descriptors do, and the quit kills the tool groups. Thread-safe.
class CompletionServer {
public:
    // What a request came to: the answer, or how the tool failed (as a finished ShellTask's result: a status
    // and the end of its error output for a tool that ended, timedOut, notStarted, cancelled).
    struct Reply {
        std::optional<QJsonObject> answer;
        ShellTaskResult result;
    };

    CompletionServer(QString program, QStringList arguments, ShellTask::Environment environment);
    ~CompletionServer();
    CompletionServer(const CompletionServer&) = delete;
    CompletionServer& operator=(const CompletionServer&) = delete;

    const QString& program() const { return m_program; }
    const QStringList& arguments() const { return m_arguments; }
    const ShellTask::Environment& environment() const { return m_environment; }

    // Sends `request` (its "id" is set here) and waits for its answer until `limit` has passed since it was
    // sent or the calling thread is cancelled. The id it was sent with goes to `id`. `stoppedForHanging`,
    // asked when the caller is cancelled, tells whether it was stopped because the tool took too long: the
    // tool is then ended at once.
    Reply request(QJsonObject request, std::chrono::milliseconds limit, qint64* id = nullptr,
        const std::function<bool()>& stoppedForHanging = {});

    // The running tool's process id; 0 when none runs. Tests.
    pid_t pid() const;
    // Ends the tool now (its input closed, its group killed); the next request starts another.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Sent {
        qint64 id;
        Clock::time_point at;
    };

    bool startLocked(QString* error);
    // Ends the tool: kills its group unless it was reaped (`reaped`: it was, never signal it), reaps it,
    // closes the pipes.
    void endLocked(bool reaped = false);
    bool reapedLocked(int* status);
    // Reads what the tool wrote; false once its output has closed.
    bool readLocked(short outEvents, short errEvents);
    std::optional<QJsonObject> takeAnswerLocked();
    ShellTaskResult endedResultLocked();

    const QString m_program;
    const QStringList m_arguments;
    const ShellTask::Environment m_environment;

    mutable std::mutex m_lock;
    ShellTaskServer m_child;
    QByteArray m_output;
    QByteArray m_errorTail;
    std::deque<Sent> m_unanswered;
};

} // namespace qv

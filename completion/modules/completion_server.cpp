#include "completion/modules/completion_server.h"

#include "platform/background_thread.h"
#include "platform/tool_process_groups.h"

#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(50);
// How long a tool whose output closed may take to end before it is killed.
constexpr auto EndLimit = std::chrono::milliseconds(500);
// The last bytes of the tool's error output are kept: its last line says why it ended.
constexpr qsizetype ErrorTailSize = 4096;
// An answer longer than this is not believed: the tool writes something else than answers.
constexpr qint64 AnswerSizeLimit = 512LL * 1024 * 1024;

// Ids are unique across servers and their restarts: an id names one request of one tool's life.
std::atomic<qint64> s_lastId { 0 };

bool callerCancelled()
{
    return isCurrentThreadCancelled() || QThread::currentThread()->isInterruptionRequested();
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return WTERMSIG(waitStatus);
    return 0;
}

} // namespace

CompletionServer::CompletionServer(QString program, QStringList arguments, ShellTask::Environment environment)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_environment(std::move(environment))
{
}

CompletionServer::~CompletionServer()
{
    std::lock_guard lock(m_lock);
    endLocked();
}

pid_t CompletionServer::pid() const
{
    std::lock_guard lock(m_lock);
    return std::max<pid_t>(m_child.pid, 0);
}

void CompletionServer::stop()
{
    std::lock_guard lock(m_lock);
    endLocked();
}

bool CompletionServer::startLocked(QString* error)
{
    // Writing to a tool that has just ended must fail with EPIPE, not end the program.
    static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    Q_UNUSED(ignored);
    const std::optional<ShellTaskServer> child = ShellTask::launchServer(m_program, m_arguments, m_environment, error);
    if (!child)
        return false;
    m_child = *child;
    // Requests are written as far as the pipe takes them, between reads of the answers, so that a tool
    // writing a long answer while a long request comes never waits for this side, nor this side for it.
    ::fcntl(m_child.input, F_SETFL, ::fcntl(m_child.input, F_GETFL) | O_NONBLOCK);
    m_output.clear();
    m_errorTail.clear();
    m_unanswered.clear();
    return true;
}

bool CompletionServer::reapedLocked(int* status)
{
    int waitStatus = 0;
    const pid_t reaped = ToolProcessGroups::reap(m_child.pid, &waitStatus, WNOHANG);
    if (reaped == m_child.pid) {
        *status = statusOf(waitStatus);
        return true;
    }
    // Reaped elsewhere (or never ours): nothing to wait for any more.
    if (reaped < 0 && errno == ECHILD) {
        *status = 0;
        return true;
    }
    return false;
}

void CompletionServer::endLocked(bool reaped)
{
    if (m_child.pid <= 0 && m_child.output < 0)
        return;
    // Its input closed first: a tool between requests ends by itself.
    closeFd(m_child.input);
    int status = 0;
    reaped = reaped || reapedLocked(&status);
    if (!reaped)
        ::killpg(m_child.pid, SIGKILL);
    while (!reaped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        reaped = reapedLocked(&status);
    }
    closeFd(m_child.output);
    closeFd(m_child.error);
    m_child = {};
    m_output.clear();
    m_unanswered.clear();
}

bool CompletionServer::readLocked(short outEvents, short errEvents)
{
    char buffer[65536];
    if (m_child.error >= 0 && (errEvents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t got = ::read(m_child.error, buffer, sizeof buffer);
        if (got > 0) {
            m_errorTail.append(buffer, got);
            if (m_errorTail.size() > ErrorTailSize)
                m_errorTail.remove(0, m_errorTail.size() - ErrorTailSize);
        }
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            closeFd(m_child.error);
    }
    if (outEvents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::read(m_child.output, buffer, sizeof buffer);
        if (got > 0)
            m_output.append(buffer, got);
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            return false;
    }
    return true;
}

std::optional<QJsonObject> CompletionServer::takeAnswerLocked()
{
    const qsizetype end = m_output.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    bool number = false;
    const qint64 size = m_output.left(end).trimmed().toLongLong(&number);
    if (!number || size < 0 || size > AnswerSizeLimit) {
        // Not an answer's length: the rest cannot be read as answers either.
        m_output.clear();
        return QJsonObject();
    }
    if (m_output.size() - end - 1 < size)
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(m_output.mid(end + 1, size));
    m_output.remove(0, end + 1 + size);
    return json.isObject() ? json.object() : QJsonObject();
}

ShellTaskResult CompletionServer::endedResultLocked()
{
    // The tool's output closed: it ends, and what it said last on its error output says why.
    const Clock::time_point limit = Clock::now() + EndLimit;
    int status = 0;
    while (!reapedLocked(&status)) {
        if (Clock::now() >= limit) {
            ::killpg(m_child.pid, SIGKILL);
            while (!reapedLocked(&status))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (m_child.error >= 0) {
        pollfd fd { m_child.error, POLLIN, 0 };
        if (::poll(&fd, 1, 50) <= 0)
            break;
        readLocked(0, fd.revents);
    }
    ShellTaskResult result;
    result.status = status;
    result.errorData = m_errorTail;
    endLocked(true);
    return result;
}

CompletionServer::Reply CompletionServer::request(QJsonObject request, std::chrono::milliseconds limit, qint64* id,
    const std::function<bool()>& stoppedForHanging)
{
    std::lock_guard lock(m_lock);
    Reply reply;
    if (m_child.pid > 0) {
        int status = 0;
        if (reapedLocked(&status)) {
            // Ended since the last request: started afresh.
            endLocked(true);
        } else if (!m_unanswered.empty() && Clock::now() - m_unanswered.front().at > limit) {
            // A request its caller stopped waiting for is still unanswered past the limit: the tool hangs.
            endLocked();
        }
    }
    if (m_child.pid <= 0) {
        QString error;
        if (!startLocked(&error)) {
            reply.result.status = 255;
            reply.result.notStarted = true;
            reply.result.errorData = error.toUtf8();
            return reply;
        }
    }
    const qint64 sentId = ++s_lastId;
    if (id)
        *id = sentId;
    request.insert(QStringLiteral("id"), sentId);
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    const QByteArray frame = QByteArray::number(body.size()) + '\n' + body;
    const Clock::time_point sentAt = Clock::now();
    const Clock::time_point deadline = sentAt + limit;
    m_unanswered.push_back({ sentId, sentAt });
    qsizetype written = 0;
    while (true) {
        while (std::optional<QJsonObject> answer = takeAnswerLocked()) {
            if (answer->isEmpty()) {
                // Garbled output: the tool is ended and reported as giving no list.
                endLocked();
                reply.result.status = 0;
                return reply;
            }
            const qint64 answered = answer->value(QStringLiteral("id")).toInteger();
            while (!m_unanswered.empty() && m_unanswered.front().id <= answered)
                m_unanswered.pop_front();
            if (answered == sentId) {
                reply.answer = std::move(*answer);
                return reply;
            }
        }
        if (callerCancelled()) {
            // A request not sent at all is forgotten; one written in part would garble the next, and a tool
            // the caller gave up on as hanging is not asked again.
            if (written == 0)
                m_unanswered.pop_back();
            else if (written < frame.size() || (stoppedForHanging && stoppedForHanging()))
                endLocked();
            reply.result.cancelled = true;
            return reply;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            endLocked();
            reply.result.timedOut = true;
            return reply;
        }
        pollfd fds[3] = { { m_child.output, POLLIN, 0 }, { m_child.error, POLLIN, 0 },
            { written < frame.size() ? m_child.input : -1, POLLOUT, 0 } };
        const auto wait = std::min<Clock::duration>(PollInterval, deadline - now);
        const int ready = ::poll(fds, 3, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR) {
            endLocked();
            reply.result.status = 255;
            return reply;
        }
        if (ready <= 0)
            continue;
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::write(m_child.input, frame.constData() + written, size_t(frame.size() - written));
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = frame.size(); // a tool that closed its input ends: its output closing says how

        }
        if (!readLocked(fds[0].revents, fds[1].revents)) {
            reply.result = endedResultLocked();
            return reply;
        }
    }
}

} // namespace qv

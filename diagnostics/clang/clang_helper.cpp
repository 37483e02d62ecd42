#include "diagnostics/clang/clang_helper.h"

#include "diagnostics/clang/clang_compile_flags.h"
#include "diagnostics/clang/clang_controller.h"
#include "diagnostics/clang/clang_helper_protocol.h"
#include "editor/annotations/editor_annotation.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv {

namespace Protocol = ClangHelperProtocol;

// One helper process. Its reader thread started it (so that the parent-death signal the helper asks for
// follows this thread, which lives as long as the helper does), reads its answers and notes its end.
struct ClangHelper::Instance {
    int fd = -1; // the program's end of the socket that is the helper's standard input and output
    std::timed_mutex writeLock;

    std::mutex lock; // guards everything below
    std::condition_variable_any changed;
    bool spawned = false;
    pid_t pid = 0;
    bool exited = false; // not yet reaped
    bool ended = false;
    bool killedForTime = false;
    QString cause; // why it ended or never started
    QSet<quint64> waiting;
    QHash<quint64, QVariantMap> answers;
    // Every request not yet answered (the helper answers cancelled ones too), by when its answer is due.
    QHash<quint64, std::chrono::steady_clock::time_point> due;
    // The cancels of requests whose callers gave up, which the cancel writer sends as soon as no other
    // message is being written: a cancel must reach the helper while it still works on the request, not
    // whenever the program next has something to say.
    QList<quint64> pendingCancels;
    std::thread cancelWriter;

    // A request is overdue: the helper hangs. Under the lock.
    bool isHung() const
    {
        const auto now = std::chrono::steady_clock::now();
        return std::any_of(due.cbegin(), due.cend(), [&](const auto& deadline) { return deadline < now; });
    }
    // Kills a hung helper, so that its reader notes the end. Under the lock.
    void killForTime(const QString& why)
    {
        killedForTime = true;
        if (cause.isEmpty())
            cause = why;
        if (!exited)
            ::kill(pid, SIGKILL);
    }

    void run(const QString& program);
    void end(const QString& why);
    // Queues the cancel of a request whose caller gave up waiting for it.
    void cancel(quint64 id);
    // The cancel writer's loop, until the helper ended.
    void writeCancels();
};

void ClangHelper::Instance::cancel(quint64 id)
{
    std::lock_guard guard(lock);
    pendingCancels.append(id);
    changed.notify_all();
}

void ClangHelper::Instance::writeCancels()
{
    setCurrentThreadName(QStringLiteral("Clang Cancels"));
    std::unique_lock guard(lock);
    while (true) {
        changed.wait(guard, [this] { return ended || !pendingCancels.isEmpty(); });
        if (ended)
            return;
        // Waits for a message being written (never under the state's lock, which the reader needs).
        guard.unlock();
        std::lock_guard writing(writeLock);
        guard.lock();
        const QList<quint64> cancels = std::exchange(pendingCancels, {});
        guard.unlock();
        for (const quint64 id : cancels)
            if (fd < 0 || !Protocol::writeMessage(fd, { { Protocol::OperationKey, QStringLiteral("cancel") }, { Protocol::IdKey, id } }))
                break;
        guard.lock();
    }
}

namespace {

QString endCause(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("crashed (signal %1)").arg(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return QStringLiteral("crashed (exit status %1)").arg(WEXITSTATUS(status));
    return QStringLiteral("ended");
}

QString timeLimitCause(std::chrono::milliseconds limit)
{
    return QStringLiteral("timed out (no answer in %1 s)").arg(double(limit.count()) / 1000);
}

} // namespace

void ClangHelper::Instance::end(const QString& why)
{
    std::lock_guard guard(lock);
    ended = true;
    if (cause.isEmpty())
        cause = why;
    changed.notify_all();
}

void ClangHelper::Instance::run(const QString& program)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        end(QStringLiteral("could not start: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    const QByteArray path = QFile::encodeName(program);
    const QByteArray parent = QByteArray::number(getpid());
    char* argv[] = { const_cast<char*>(path.constData()), const_cast<char*>(parent.constData()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // A group of its own, as the program's other tools have: the program's group is its starter's (a
    // shell, a test runner), and when that group is left without a parent outside it while one of its
    // members is stopped, the kernel hangs up and continues every member; a helper stopped then (in a
    // debugger, say) would end, and one in a group the user stops from a terminal would stop too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = 0;
    const int error = posix_spawn(&child, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        end(QStringLiteral("could not start: %1").arg(QString::fromLocal8Bit(strerror(error))));
        return;
    }
    {
        std::lock_guard guard(lock);
        fd = ends[0];
        pid = child;
        spawned = true;
        changed.notify_all();
    }
    cancelWriter = std::thread([this] { writeCancels(); });
    while (const std::optional<QVariantMap> message = Protocol::readMessage(ends[0])) {
        const quint64 id = message->value(Protocol::IdKey).toULongLong();
        std::lock_guard guard(lock);
        due.remove(id);
        if (waiting.contains(id)) {
            answers.insert(id, *message);
            changed.notify_all();
        }
    }
    // The stream ended or broke. A helper that crashed closes its end while it exits, a moment before the
    // kernel reports the exit; one still running after that moment sent what could not be read, and is
    // ended too.
    siginfo_t info {};
    const auto stillRunning = [&] {
        info = {};
        return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    for (int pass = 0; pass < 200 && stillRunning(); ++pass)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stillRunning()) {
        {
            std::lock_guard guard(lock);
            if (cause.isEmpty())
                cause = QStringLiteral("crashed (sent an answer that could not be read)");
        }
        ::kill(child, SIGKILL);
    }
    // Known to have ended before it is reaped, so that no kill can reach another process with its number.
    waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT);
    {
        std::lock_guard guard(lock);
        exited = true;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    end(endCause(status));
    cancelWriter.join();
    std::lock_guard writing(writeLock);
    ::close(ends[0]);
    std::lock_guard guard(lock);
    fd = -1;
}

ClangHelper& ClangHelper::shared()
{
    static ClangHelper* helper = new ClangHelper(programPath()); // used by threads until the very end
    return *helper;
}

QString ClangHelper::programPath()
{
    return QDir::cleanPath(Paths::programFolder() + QStringLiteral("/../lib/quorvel/quorvel-clang"));
}

ClangHelper::ClangHelper(QString program)
    : m_program(std::move(program))
{
}

ClangHelper::~ClangHelper()
{
    stop();
}

std::shared_ptr<ClangHelper::Instance> ClangHelper::running(QString* failure)
{
    std::unique_lock guard(m_lock);
    if (m_instance) {
        std::lock_guard instanceGuard(m_instance->lock);
        // A helper that let a request pass its limit, also one whose caller gave up waiting, is replaced.
        if (!m_instance->ended && m_instance->isHung()) {
            qCWarning(QuorvelLog).noquote() << "The libclang helper left a request unanswered past its limit and is stopped.";
            m_instance->killForTime(QStringLiteral("timed out"));
        } else if (!m_instance->ended) {
            return m_instance;
        }
    }
    if (!QFileInfo(m_program).isExecutable()) {
        *failure = QStringLiteral("could not start: %1 is missing").arg(m_program);
        return nullptr;
    }
    auto instance = std::make_shared<Instance>();
    std::thread([instance, program = m_program] { instance->run(program); }).detach();
    std::unique_lock instanceGuard(instance->lock);
    instance->changed.wait(instanceGuard, [&] { return instance->spawned || instance->ended; });
    if (!instance->spawned) {
        *failure = instance->cause;
        return nullptr;
    }
    m_instance = instance;
    return instance;
}

std::optional<QVariantMap> ClangHelper::call(QVariantMap request, std::chrono::milliseconds limit, QString* failure,
    QList<Protocol::Attachment> attachments)
{
    QString cause;
    const std::shared_ptr<Instance> instance = running(&cause);
    if (!instance) {
        *failure = cause;
        return std::nullopt;
    }
    quint64 id = 0;
    {
        std::lock_guard guard(m_lock);
        id = m_nextId++;
    }
    request.insert(Protocol::IdKey, id);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::lock_guard guard(instance->lock);
        instance->waiting.insert(id);
        instance->due.insert(id, deadline);
    }
    {
        // A caller cancelled while another message is being written gives up rather than wait for it: a
        // helper slow to read would otherwise keep every completion typed past waiting here, each with its
        // copy of the text. A helper gone meanwhile is noticed by its reader, which the wait below hears.
        std::unique_lock writing(instance->writeLock, std::defer_lock);
        while (!writing.try_lock_for(std::chrono::milliseconds(20))) {
            if (isCurrentThreadCancelled()) {
                std::lock_guard guard(instance->lock);
                instance->waiting.remove(id);
                instance->due.remove(id);
                return std::nullopt;
            }
        }
        if (instance->fd >= 0)
            Protocol::writeMessage(instance->fd, request, attachments);
    }
    attachments.clear();
    std::unique_lock guard(instance->lock);
    instance->changed.wait_until(guard, currentThreadStopToken(), deadline,
        [&] { return instance->answers.contains(id) || instance->ended; });
    instance->waiting.remove(id);
    if (instance->answers.contains(id))
        return instance->answers.take(id);
    if (instance->ended) {
        *failure = instance->killedForTime ? timeLimitCause(limit) : instance->cause;
        return std::nullopt;
    }
    if (isCurrentThreadCancelled()) {
        guard.unlock();
        instance->cancel(id);
        return std::nullopt;
    }
    // Hung: killed, so that the next request meets a fresh helper.
    *failure = timeLimitCause(limit);
    qCWarning(QuorvelLog).noquote() << "The libclang helper" << *failure << "and is stopped.";
    instance->killForTime(*failure);
    return std::nullopt;
}

void ClangHelper::post(const QVariantMap& message)
{
    std::shared_ptr<Instance> instance;
    {
        std::lock_guard guard(m_lock);
        instance = m_instance;
    }
    if (!instance)
        return;
    std::lock_guard writing(instance->writeLock);
    if (instance->fd >= 0)
        Protocol::writeMessage(instance->fd, message);
}

void ClangHelper::stop()
{
    std::shared_ptr<Instance> instance;
    {
        std::lock_guard guard(m_lock);
        instance.swap(m_instance);
    }
    if (!instance)
        return;
    // Its input ends: the helper exits, and its reader notes the end.
    std::lock_guard writing(instance->writeLock);
    if (instance->fd >= 0)
        ::shutdown(instance->fd, SHUT_RDWR);
}

pid_t ClangHelper::processId() const
{
    std::lock_guard guard(m_lock);
    if (!m_instance)
        return 0;
    std::lock_guard instanceGuard(m_instance->lock);
    return m_instance->ended ? 0 : m_instance->pid;
}

QVariantMap ClangHelper::parseSettings()
{
    const UserDefaults& defaults = UserDefaults::standard();
    return {
        { ClangController::FlagsFromUserKey, defaults.boolForKey(ClangController::FlagsFromUserKey) },
        { ClangController::AutomaticFlagsKey, defaults.boolForKey(ClangController::AutomaticFlagsKey) },
        { ClangController::ExtraFlagsKey, defaults.stringForKey(ClangController::ExtraFlagsKey) },
        { QStringLiteral("compiler"), ClangCompileFlags::discoveryCompiler() },
    };
}

// ---- Completion

std::optional<ClangCompletionAnswer> ClangHelper::complete(const ClangCompletionRequest& request, QString* failure)
{
    if (request.position < 0 || request.position > request.text.length())
        return std::nullopt;
    // The helper parses the preamble and the text as one; the text goes from the request's own bytes.
    const QByteArray preamble = request.preamble.toUtf8();
    const std::optional<QVariantMap> answer = shared().call(
        {
            { Protocol::OperationKey, QStringLiteral("complete") },
            { QStringLiteral("grammar"), request.grammarName },
            { QStringLiteral("path"), request.filePath },
            { QStringLiteral("flags"), request.compileFlags },
            { QStringLiteral("position"), qlonglong(request.preamble.size() + request.position) },
            { QStringLiteral("settings"), parseSettings() },
        },
        CompletionTimeLimit, failure, { { QStringLiteral("text"), { preamble, request.text.toUtf8() } } });
    if (!answer || !answer->contains(QStringLiteral("parsed")))
        return std::nullopt;
    return ClangCompletionAnswer { answer->value(QStringLiteral("parsed")).toBool(),
        answer->value(QStringLiteral("unitPath")).toString(),
        Protocol::decodeResults(answer->value(QStringLiteral("results")).toByteArray()) };
}

void ClangHelper::documentWillClose(const QString& documentPath)
{
    if (!documentPath.isEmpty())
        shared().post({ { Protocol::OperationKey, QStringLiteral("close") }, { QStringLiteral("path"), documentPath } });
}

// ---- Linting

void ClangHelper::shutDown()
{
    // The lint threads' calls end at once when cancelled.
    ClangController::shutDown();
    shared().stop();
}

ClangHelperLinter::ClangHelperLinter(QString documentKey)
    : m_documentKey(std::move(documentKey))
{
}

QVariantMap ClangHelperLinter::failureRecord(const QString& cause)
{
    return { { QStringLiteral("message"),
                 QStringLiteral("Quorvel: The linter \"%1\" %2.").arg(ClangController::linterName(), cause) },
        { QStringLiteral("type"), int(EditorAnnotationType::Configuration) } };
}

void ClangHelperLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    m_thread = ClangController::startLintThread(document, completion, [key = m_documentKey, completion](ClangController::LintJob& job) {
        // The text is the lint's own copy: it goes once written, while the helper parses.
        QList<Protocol::Attachment> text { { QStringLiteral("text"), { std::exchange(job.snapshot, {}).text().toUtf8() } } };
        QString failure;
        const std::optional<QVariantMap> answer = ClangHelper::shared().call(
            {
                { Protocol::OperationKey, QStringLiteral("lint") },
                { QStringLiteral("document"), key },
                { QStringLiteral("grammar"), job.grammarName },
                { QStringLiteral("path"), job.path },
                { QStringLiteral("flags"), job.flags },
                { QStringLiteral("settings"), ClangHelper::parseSettings() },
            },
            ClangHelper::LintTimeLimit, &failure, std::move(text));
        if (answer)
            ClangController::deliverLint(completion, answer->value(QStringLiteral("records")).toList());
        else if (!failure.isEmpty())
            ClangController::deliverLint(completion, { failureRecord(failure) });
        else
            ClangController::deliverLint(completion, {});
    });
}

void ClangHelperLinter::cancelLint()
{
    if (const std::shared_ptr<BackgroundThread> thread = m_thread.lock())
        thread->cancel();
    m_thread.reset();
}

} // namespace qv

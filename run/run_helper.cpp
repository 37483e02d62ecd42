/*
 * Finds the PATH that runs get by asking the user's login shell, and settles which python a run
 * command starts. At most one probe is under way: its thread runs determinePathVariable and passes
 * the answer to finishProbe, which stores it in the shared PathState, wakes blocked threads and
 * runs queued work on the main thread. Apart from the atomic `abandoned`, that state is used under
 * one lock, and a generation counter exposes answers that a refresh has overtaken. Other threads
 * block for the answer, while the main thread gets a fallback at once. The python functions keep
 * no state here.
 */
#include "run/run_helper.h"

#include "foundation/shell_words.h"
#include "platform/main_thread.h"
#include "platform/notification_center.h"
#include "platform/observer_token.h"
#include "platform/user_defaults.h"
#include "run/process.h"
#include "run/python_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

namespace {

const QString AutomaticallyDeterminePathKey = QStringLiteral("AutomaticallyDeterminePATH");
const QString PathKey = QStringLiteral("PATH");

// `guarded` records whether a guard was given at all, because a QPointer whose object died looks
// the same as one that began as null. Without it, work queued with no guard would be dropped.
struct Waiter {
    QPointer<QObject> guard;
    bool guarded = false;
    std::function<void()> work;
};

// Never destroyed: a probe thread may still be waiting for the shell while a quitting program's statics go.
struct PathState {
    std::mutex lock;
    // Told whenever a probe ends, for the threads that wait for its answer.
    std::condition_variable answered;
    std::optional<QString> path;
    // Stays set until a refresh, so that a shell that gave no answer is not started again for each
    // run.
    bool determinationFailed = false;
    bool probing = false;
    // Counts the times the PATH was forgotten: a probe started before the last of them is not believed.
    quint64 generation = 0;
    std::optional<LoginShell> loginShell;
    std::vector<Waiter> waiting;
    std::thread probe;
    // Set while the application object goes away: the probe gives up and nobody waits for it any more.
    std::atomic<bool> abandoned { false };
    QCoreApplication* abandonWith = nullptr;
};

PathState& pathState()
{
    static PathState* state = new PathState;
    return *state;
}

// The probe ignores everything the shell prints on its terminal (banners, prompts, the echoed line).
class IgnoringDelegate : public ProcessDelegate {
public:
    void processDidReadData(Process&, const QByteArray&) override { }
    void processDidReadStderrData(Process&, const QByteArray&) override { }
};

bool automaticDetermination()
{
    const QVariant value = UserDefaults::standard().objectForKey(AutomaticallyDeterminePathKey);
    return value.isValid() ? value.toBool() : true;
}

QString fallbackPath()
{
    const QString own = qEnvironmentVariable("PATH");
    return own.isEmpty() ? RunHelper::DefaultPath : own;
}

void postChange()
{
    // Observers (the Shell pane) expect the main thread; without an application there is no other.
    if (QCoreApplication::instance())
        NotificationCenter::defaultCenter().postOnMainThread(RunHelper::PathVariableDidChangeNotification);
    else
        NotificationCenter::defaultCenter().post(RunHelper::PathVariableDidChangeNotification);
}

// Keeps a recorded failure, unlike a refresh. Raising the generation makes finishProbe discard the
// answer of a probe that is already under way.
void forgetPath()
{
    PathState& state = pathState();
    std::lock_guard lock(state.lock);
    state.path.reset();
    ++state.generation;
}

// Each public entry point that depends on the setting calls this; call_once makes the first call
// register the one observer, whatever thread it comes from.
void observeSetting()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static ObserverToken token = UserDefaults::standard().observe(AutomaticallyDeterminePathKey, [](const QVariant&) {
            forgetPath();
            postChange();
        });
    });
}

void runWaiters(std::vector<Waiter> waiters)
{
    for (Waiter& waiter : waiters) {
        runOnMainThread([waiter = std::move(waiter)] {
            if (!waiter.guarded || waiter.guard)
                waiter.work();
        });
    }
}

// Runs when the application object is destroyed: the probe stops waiting for the shell and its thread is
// joined, so that no thread of ours outlives the program's objects.
void abandonProbe()
{
    PathState& state = pathState();
    std::thread probe;
    {
        // The thread object is moved out under the lock but joined after its release: finishProbe
        // takes the same lock before its thread can end, so joining while holding it would
        // deadlock.
        std::lock_guard lock(state.lock);
        state.abandoned = true;
        state.abandonWith = nullptr;
        probe = std::move(state.probe);
        state.waiting.clear();
    }
    state.answered.notify_all();
    if (probe.joinable())
        probe.join();
    // Reset so that an application object created later in the same process can probe again.
    state.abandoned = false;
}

void finishProbe(quint64 generation, std::optional<QString> path);

// With the lock held: starts the probe unless one runs or none is due.
void startProbe(PathState& state)
{
    if (state.probing || state.path || state.determinationFailed || state.abandoned)
        return;
    state.probing = true;
    const quint64 generation = state.generation;
    const LoginShell shell = state.loginShell.value_or(LoginShell::current());
    // `abandonWith` remembers the application the routine was registered for, so a second probe
    // under the same application does not register it twice.
    if (QCoreApplication* application = QCoreApplication::instance();
        application && state.abandonWith != application && isMainThread()) {
        state.abandonWith = application;
        qAddPostRoutine(abandonProbe);
    }
    // The previous probe has answered: its thread has nothing left to do but end. When it is the one
    // asking (its answer came too late), it ends on its own.
    if (state.probe.joinable()) {
        if (state.probe.get_id() == std::this_thread::get_id())
            state.probe.detach();
        else
            state.probe.join();
    }
    state.probe = std::thread([generation, shell] { finishProbe(generation, RunHelper::determinePathVariable(shell)); });
}

void finishProbe(quint64 generation, std::optional<QString> path)
{
    PathState& state = pathState();
    std::vector<Waiter> settled;
    bool changed = false;
    {
        std::lock_guard lock(state.lock);
        state.probing = false;
        if (state.abandoned)
            return;
        // A probe started at generation 4 and overtaken by one refresh finds 5 here: its answer is
        // dropped and neither a path nor a failure is recorded.
        if (generation == state.generation) {
            state.path = std::move(path);
            state.determinationFailed = !state.path;
            changed = true;
        }
        // Forgotten while the shell was asked: a new probe answers those that wait, unless none is due.
        if (automaticDetermination() && !state.path && !state.determinationFailed && !state.waiting.empty())
            startProbe(state);
        // Waiters stay queued when a new probe has just been started for them. Otherwise they are
        // taken out under the lock and run after its release, since their work may ask for the
        // PATH and so need the lock itself.
        if (!state.probing)
            settled = std::exchange(state.waiting, {});
    }
    state.answered.notify_all();
    if (changed)
        postChange();
    runWaiters(std::move(settled));
}

} // namespace

LoginShell LoginShell::current()
{
    LoginShell shell;
    // An id without an account entry gives null here, and an entry may have empty fields, so shell
    // and home each fall back separately below.
    if (const passwd* account = ::getpwuid(::getuid())) {
        if (account->pw_shell && *account->pw_shell)
            shell.program = QFile::decodeName(account->pw_shell);
        if (account->pw_dir && *account->pw_dir)
            shell.home = QFile::decodeName(account->pw_dir);
    }
    if (shell.program.isEmpty())
        shell.program = QStringLiteral("/bin/sh");
    if (shell.home.isEmpty())
        shell.home = QDir::homePath();
    return shell;
}

void RunHelper::setLoginShell(const std::optional<LoginShell>& shell)
{
    PathState& state = pathState();
    std::lock_guard lock(state.lock);
    state.loginShell = shell;
}

// Loops because a wake-up does not promise an answer: when the PATH was forgotten during the
// probe, the woken thread finds neither a path nor a failure and starts the next probe itself. The
// main thread leaves after the first pass with the fallback.
QString RunHelper::automaticallyDeterminedPathVariable()
{
    observeSetting();
    if (!automaticDetermination()) {
        clearAutomaticallyDeterminedPathVariable();
        return UserDefaults::standard().stringForKey(PathKey);
    }
    PathState& state = pathState();
    const bool mayWait = !isMainThread();
    std::unique_lock lock(state.lock);
    for (;;) {
        if (state.path)
            return *state.path;
        if (state.determinationFailed || state.abandoned)
            return fallbackPath();
        startProbe(state);
        if (!mayWait)
            return fallbackPath();
        state.answered.wait(lock);
        // The setting may have been switched off during the wait, in which case the user's own
        // PATH counts and no further probe should start.
        if (!automaticDetermination())
            return UserDefaults::standard().stringForKey(PathKey);
    }
}

void RunHelper::determinePathVariableInBackground()
{
    observeSetting();
    if (!automaticDetermination())
        return;
    PathState& state = pathState();
    std::lock_guard lock(state.lock);
    startProbe(state);
}

// The check and the queueing happen under one lock, so a probe cannot finish between them and
// leave the work behind unrun.
void RunHelper::whenPathVariableIsKnown(const QObject* guard, std::function<void()> work)
{
    observeSetting();
    if (automaticDetermination()) {
        PathState& state = pathState();
        std::lock_guard lock(state.lock);
        if (!state.path && !state.determinationFailed && !state.abandoned) {
            state.waiting.push_back({ QPointer<QObject>(const_cast<QObject*>(guard)), guard != nullptr, std::move(work) });
            startProbe(state);
            return;
        }
    }
    // Reached with the lock released, so `work` may itself ask for the PATH.
    work();
}

void RunHelper::refreshAutomaticallyDeterminedPathVariable()
{
    {
        PathState& state = pathState();
        std::lock_guard lock(state.lock);
        state.determinationFailed = false;
        state.path.reset();
        ++state.generation;
    }
    postChange();
}

// Does nothing while no path is stored, so the repeated calls made with automatic determination
// off post one change at most and not one per request.
void RunHelper::clearAutomaticallyDeterminedPathVariable()
{
    {
        PathState& state = pathState();
        std::lock_guard lock(state.lock);
        if (!state.path || state.determinationFailed)
            return;
        state.path.reset();
        ++state.generation;
    }
    postChange();
}

std::optional<QString> RunHelper::determinePathVariable(const LoginShell& shell)
{
    // The shell writes its PATH into an inherited pipe (descriptor 3): nothing on disk, and what the
    // profile prints on the terminal cannot mix into it.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    const int readFd = pipeFds[0];
    ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    // The probe starts from the default PATH and not the program's own, so what the shell reports
    // is what its startup files build up.
    const Process::Environment environment = {
        { QStringLiteral("PATH"), DefaultPath },
        { QStringLiteral("TERM"), QStringLiteral("dumb") },
        { QStringLiteral("HOME"), shell.home },
        { QStringLiteral("PWD"), shell.home },
    };
    // Login and interactive together, since users set their PATH in either kind of startup file.
    auto probe = Process::create(shell.program, { QStringLiteral("-l"), QStringLiteral("-i") }, environment, 80, 20);
    probe->setInheritedDescriptor(pipeFds[1]);
    IgnoringDelegate delegate;
    probe->start(&delegate);
    // The line waits in the terminal until the shell has finished its startup files and reads
    // input. Unsetting HISTFILE keeps it out of the user's history, and `exit` ends the shell.
    probe->writeData("unset HISTFILE; printf '%s\\n' \"$PATH\" >&3; exit\n");

    QByteArray data;
    bool complete = false;
    int goneCount = 0;
    QElapsedTimer timer;
    timer.start();
    while (!complete) {
        if (timer.elapsed() > ProbeTimeoutMilliseconds || pathState().abandoned)
            break;
        pollfd p { readFd, POLLIN, 0 };
        // The short poll lets the loop look at the timeout and at `abandoned` about every 10 ms
        // even when the shell stays silent.
        if (::poll(&p, 1, 10) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(readFd, buffer, sizeof buffer)) > 0)
                data.append(buffer, n);
            if (n == 0 || data.contains('\n'))
                complete = true;
        }
        const pid_t pid = probe->pid();
        // A shell that has gone gets five rounds before the loop gives up, so that a line it wrote
        // just before exiting is still read from the pipe.
        if (!complete && pid > 0 && ::kill(pid, 0) != 0 && ++goneCount >= 5)
            break;
    }
    probe->stop();
    ::close(readFd);

    const QString path = QString::fromUtf8(data.left(data.indexOf('\n'))).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return pathByRemovingDuplicates(path);
}

// Order is kept because the first match wins in a PATH search: "/a:/b:/a" gives "/a:/b". With
// empty entries "/a::/b:" gives "/a::/b", the second empty one being a repeat.
QString RunHelper::pathByRemovingDuplicates(const QString& path)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& entry : path.split(QLatin1Char(':'))) {
        if (!seen.contains(entry)) {
            seen.insert(entry);
            kept.append(entry);
        }
    }
    return kept.join(QLatin1Char(':'));
}

// Only the python word's range is replaced, so the rest of the command stays as the user wrote it.
// For a linter's runner the python comes from the linted document's command and environment, and
// failing to find it is an error; in the other cases the unchanged command is left for the shell
// to resolve.
std::optional<QString> RunHelper::runCommandForProposedCommand(const QString& command, const Environment& environment,
    bool runnerHasDocument, const std::function<std::optional<LintedDocumentRun>()>& lintedDocument)
{
    QString name;
    const Range range = PythonHelper::pythonOverrideRangeInRunCommand(command, &name);
    if (!range.isValid() || range.isEmpty())
        return command;
    auto withPath = [&](const QString& path) {
        QString result = command;
        result.replace(range.location, range.length,
            QLatin1Char('\'') + stringByEscapingSingleQuotesInShellCommand(path) + QLatin1Char('\''));
        return result;
    };
    if (!runnerHasDocument && lintedDocument) {
        if (const std::optional<LintedDocumentRun> linted = lintedDocument()) {
            const QString path
                = PythonHelper::pythonPathForRunCommand(linted->runCommand, linted->environment, false, true);
            if (path.isEmpty())
                return std::nullopt;
            return withPath(path);
        }
    }
    const QString path
        = PythonHelper::pythonPathForBinaryName(name, environment, runnerHasDocument, !runnerHasDocument);
    return path.isEmpty() ? command : withPath(path);
}

// Status 127 is the shell's "command not found", but a program started by the script can cause it
// too. The console must therefore name the very python word of the command, in bash's wording
// ("python3: command not found") or the shorter one of other shells ("python3: not found").
std::optional<PythonAdvice> RunHelper::adviceForFailedRun(
    const QString& runCommand, int status, const QString& consoleText)
{
    QString name;
    if (status != 127 || !PythonHelper::pythonOverrideRangeInRunCommand(runCommand, &name).isValid())
        return std::nullopt;
    if (!consoleText.contains(name + QLatin1String(": command not found"))
        && !consoleText.contains(name + QLatin1String(": not found")))
        return std::nullopt;
    return PythonAdvice { QStringLiteral("Python is not installed on your system."),
        QStringLiteral("Install it with the command “apt install python3” in a terminal, then run "
                       "the file again.") };
}

} // namespace qv

#include "run/run_helper.h"

#include "foundation/shell_words.h"
#include "platform/notification_center.h"
#include "platform/observer_token.h"
#include "platform/user_defaults.h"
#include "run/process.h"
#include "run/python_helper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace qv {

namespace {

const QString AutomaticallyDeterminePathKey = QStringLiteral("AutomaticallyDeterminePATH");
const QString PathKey = QStringLiteral("PATH");

// Recursive: the setting's observer may run while a request holds the lock on the same thread.
std::recursive_mutex s_lock;
std::optional<QString> s_path;
bool s_determinationFailed = false;
bool s_observing = false;
std::optional<LoginShell> s_loginShell;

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

void postChange()
{
    NotificationCenter::defaultCenter().post(RunHelper::PathVariableDidChangeNotification);
}

void forgetPath()
{
    std::lock_guard lock(s_lock);
    s_path.reset();
}

} // namespace

LoginShell LoginShell::current()
{
    LoginShell shell;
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
    std::lock_guard lock(s_lock);
    s_loginShell = shell;
}

QString RunHelper::automaticallyDeterminedPathVariable()
{
    std::lock_guard lock(s_lock);
    if (!s_observing) {
        s_observing = true;
        static ObserverToken token
            = UserDefaults::standard().observe(AutomaticallyDeterminePathKey, [](const QVariant&) {
                  forgetPath();
                  postChange();
              });
    }
    if (!automaticDetermination()) {
        clearAutomaticallyDeterminedPathVariable();
        return UserDefaults::standard().stringForKey(PathKey);
    }
    if (!s_path && !s_determinationFailed) {
        s_path = determinePathVariable(s_loginShell.value_or(LoginShell::current()));
        if (!s_path)
            s_determinationFailed = true;
        postChange();
    }
    if (s_path)
        return *s_path;
    const QString own = qEnvironmentVariable("PATH");
    return own.isEmpty() ? DefaultPath : own;
}

void RunHelper::refreshAutomaticallyDeterminedPathVariable()
{
    {
        std::lock_guard lock(s_lock);
        s_determinationFailed = false;
        s_path.reset();
    }
    postChange();
}

void RunHelper::clearAutomaticallyDeterminedPathVariable()
{
    {
        std::lock_guard lock(s_lock);
        if (!s_path || s_determinationFailed)
            return;
        s_path.reset();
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
    const Process::Environment environment = {
        { QStringLiteral("PATH"), DefaultPath },
        { QStringLiteral("TERM"), QStringLiteral("dumb") },
        { QStringLiteral("HOME"), shell.home },
        { QStringLiteral("PWD"), shell.home },
    };
    auto probe = Process::create(shell.program, { QStringLiteral("-l"), QStringLiteral("-i") }, environment, 80, 20);
    probe->setInheritedDescriptor(pipeFds[1]);
    IgnoringDelegate delegate;
    probe->start(&delegate);
    probe->writeData("unset HISTFILE; printf '%s\\n' \"$PATH\" >&3; exit\n");

    QByteArray data;
    bool complete = false;
    int goneCount = 0;
    QElapsedTimer timer;
    timer.start();
    while (!complete) {
        if (timer.elapsed() > ProbeTimeoutMilliseconds)
            break;
        pollfd p { readFd, POLLIN, 0 };
        if (::poll(&p, 1, 10) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(readFd, buffer, sizeof buffer)) > 0)
                data.append(buffer, n);
            if (n == 0 || data.contains('\n'))
                complete = true;
        }
        const pid_t pid = probe->pid();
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

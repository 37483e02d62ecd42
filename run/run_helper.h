#pragma once

#include "foundation/shell_task.h"

#include <QString>

class QObject;

#include <functional>
#include <optional>

namespace qv {

// The shell the PATH probe starts and the home folder it starts in.
struct LoginShell {
    QString program;
    QString home;
    // The account's shell and home folder (getpwuid), "/bin/sh" and $HOME when the account names none.
    static LoginShell current();
};

// What the run of a bare python should tell the user after it failed.
struct PythonAdvice {
    QString message;
    QString informativeText;
};

// The linted document's own run command and run environment, for the runner of a linter.
struct LintedDocumentRun {
    QString runCommand;
    ShellTask::Environment environment;
};

// Which PATH runs get, and which python a run command starts. The PATH is by default what the user's
// login shell sets up: found once by starting that shell on a pseudo-terminal on a thread of its own, held
// for the life of the program and forgotten when the setting changes or on refresh. A slow profile never
// holds up the main thread: it goes on with the program's own PATH until the shell answers, and what must
// start with the shell's PATH waits for it (whenPathVariableIsKnown). Class operations only; thread-safe.
class RunHelper {
public:
    using Environment = ShellTask::Environment;

    RunHelper() = delete;

    // Posted (sender nullptr) through the default notification center when the PATH in effect is
    // computed or forgotten.
    static inline const QString PathVariableDidChangeNotification
        = QStringLiteral("RunHelperAutomaticallyDeterminedPathVariableDidChange");
    static inline const QString DefaultPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    static constexpr int ProbeTimeoutMilliseconds = 3000;

    // The PATH in effect. With "AutomaticallyDeterminePATH" on (the default) the login shell's, probed
    // on first use; the program's own PATH or the default while the probe failed. Until the shell has
    // answered, the main thread gets the program's own PATH at once, while another thread waits for the
    // answer (up to about ProbeTimeoutMilliseconds). With the setting off, the "PATH" setting (empty when
    // unset).
    static QString automaticallyDeterminedPathVariable();
    // Starts probing the login shell on a thread of its own, unless the PATH is known, being probed or
    // failed, or automatic determination is off. At launch, so that the answer is there when a run needs it.
    static void determinePathVariableInBackground();
    // Runs `work` on the main thread once the PATH in effect is settled: at once (before returning) when no
    // probe is due, else when the shell answers, starting the probe if none runs. Dropped when `guard` is
    // destroyed first. Main thread.
    static void whenPathVariableIsKnown(const QObject* guard, std::function<void()> work);
    // Forgets the PATH and a failed probe, so the next request probes again.
    static void refreshAutomaticallyDeterminedPathVariable();
    // Forgets the PATH unless the probe failed.
    static void clearAutomaticallyDeterminedPathVariable();

    // Which shell the probe starts; by default LoginShell::current().
    static void setLoginShell(const std::optional<LoginShell>& shell);

    // Starts the login shell and returns the PATH it reports, without duplicates; nothing when it does
    // not answer within ProbeTimeoutMilliseconds.
    static std::optional<QString> determinePathVariable(const LoginShell& shell);

    // Repeated entries removed, first occurrence kept; an empty entry counts like any other.
    static QString pathByRemovingDuplicates(const QString& path);

    // The run command with a leading bare python word replaced by the quoted path of the python found,
    // the command unchanged when none is found, or nothing for a linter's runner whose document's python
    // cannot be found. `lintedDocument` is given for the runner of a linter (which has no document).
    static std::optional<QString> runCommandForProposedCommand(const QString& command, const Environment& environment,
        bool runnerHasDocument, const std::function<std::optional<LintedDocumentRun>()>& lintedDocument = {});

    // Advice after a failed run whose command starts with a python word and whose console shows that the
    // shell found no python.
    static std::optional<PythonAdvice> adviceForFailedRun(
        const QString& runCommand, int status, const QString& consoleText);
};

} // namespace qv

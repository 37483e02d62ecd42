#pragma once

#include "debugger/debugger_log.h"
#include "debugger/debugger_stderr_pipe.h"
#include "foundation/shell_task.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qv {

// The adapter script of a debugger bundle ("debugger.sh" in "<name>.qvDebugger" in the Debuggers folder)
// as a debug run asks it: each abstract operation ("prompt-pattern", "step-over", "breakpoint-set", ...)
// is the script's first argument, and what it prints is the answer. Also keeps what belongs to the
// protocol for one debug run: the options, the standard-error pipe and the debugger log.
//
// Main thread. Every run blocks the caller until the script ends, at most TimeoutSeconds.
class DebuggerScript {
public:
    using Environment = ShellTask::Environment;
    // The script of a debugger name; empty when the name names none (only a single path component is a
    // name: "../../x" names nothing).
    using ScriptPathResolver = std::function<QString(const QString& debuggerName)>;

    static constexpr double TimeoutSeconds = 10;
    // The status with which a script tells that the debugger cannot work: the run stops with the
    // debugger-failed alert.
    static constexpr int DebuggerFailedStatus = 57;
    static inline const QString StderrScope = QStringLiteral("console.debugger.debugger-script.stderr");
    static inline const QString StderrPipeVariable = QStringLiteral("QV_DEBUGGER_CLIENT_STDERR");

    // Without a resolver, the language controller's debuggerScriptPathForDebuggerName().
    explicit DebuggerScript(ScriptPathResolver resolver = {});

    void setDebugger(const QString& name) { m_debugger = name; }
    const QString& debugger() const { return m_debugger; }
    QString scriptPath() const;
    // The debug environment: the run's environment, given when debugging begins; until then scripts get
    // the program's own.
    void setEnvironment(const Environment& environment) { m_environment = environment; }
    const std::optional<Environment>& environment() const { return m_environment; }

    // A script exited with DebuggerFailedStatus.
    void setDebuggerFailedHandler(std::function<void()> handler) { m_debuggerFailed = std::move(handler); }
    // A script wrote to standard error: the text without surrounding line breaks, plus "\n".
    void setStderrHandler(std::function<void(const QString& line)> handler) { m_stderr = std::move(handler); }
    // For tests: the limit of one run.
    void setTimeout(double seconds) { m_timeoutSeconds = seconds; }

    // Runs the script with the arguments (the operation first). `environment` absent: the program's own.
    // `input` is written to its standard input as UTF-8. The answer is standard output without leading
    // and trailing line breaks; nothing when there is no debugger, the script exits non-zero or runs
    // over the limit (all logged).
    std::optional<QString> run(const std::optional<Environment>& environment, const QStringList& arguments,
        const std::optional<QString>& input = std::nullopt);
    // The same with the debug environment.
    std::optional<QString> run(const QStringList& arguments, const std::optional<QString>& input = std::nullopt)
    {
        return run(m_environment, arguments, input);
    }
    // The answer of an operation that takes no further arguments, or an empty text.
    QString answer(const QString& operation) { return run({ operation }).value_or(QString()); }

    // An option of the current debugger (qlonglong, double or text), or an invalid QVariant. The first
    // lookup of a debug run asks "options"; an answer that did not come leaves them unasked.
    QVariant option(const QString& name);
    // Nothing for a null debugger name; otherwise the current debugger's option.
    QVariant option(const QString& name, const QString& debuggerName);
    // The option as a flag or a number: a missing option is false or 0.
    bool boolOption(const QString& name) { return option(name).toBool(); }
    bool hasOption(const QString& name) { return option(name).isValid(); }

    // {QV_DEBUGGER_CLIENT_STDERR: path of a new private pipe} the first time in a debug run; empty
    // afterwards or when the pipe cannot be made. The pipe's folder is made inside `parentFolder`
    // (empty: the program's private temporary folder).
    Environment extraEnvironment(const QString& parentFolder = {});
    const QString& stderrFilePath() const { return m_pipe.path(); }

    DebuggerLog& log() { return m_log; }
    const DebuggerLog& log() const { return m_log; }

    // Debugging stopped: forgets the options, the debugger name and the environment and removes the
    // pipe. The log stays.
    void clear();

private:
    std::optional<QString> runScript(const std::optional<Environment>& environment, const QStringList& arguments,
        const std::optional<QString>& input);

    ScriptPathResolver m_resolver;
    QString m_debugger;
    std::optional<Environment> m_environment;
    std::optional<QVariantMap> m_options;
    DebuggerStderrPipe m_pipe;
    DebuggerLog m_log;
    double m_timeoutSeconds = TimeoutSeconds;
    std::function<void()> m_debuggerFailed;
    std::function<void(const QString&)> m_stderr;
};

} // namespace qv

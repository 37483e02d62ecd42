#pragma once

#include "debugger/debugger_script.h"
#include "debugger/prompt_process.h"
#include "run/runner_delegate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class Runner;

// A document's debug controller as far as the run needs it: the debugger's adapter script (options,
// patterns, the standard-error pipe, the log) and the prompt process on the debugger's client, started
// when the run begins debugging and stopped with it. Lives as a child of its runner. Main thread.
class DebugController : public QObject, public RunnerDebugController {
public:
    explicit DebugController(Runner& runner, DebuggerScript::ScriptPathResolver resolver = {});
    ~DebugController() override;

    // Gives the runner a controller of its own (the program does it for every runner).
    static DebugController* install(Runner& runner);

    // RunnerDebugController
    void setDebugger(const QString& name) override;
    QString debugger() const override;
    void beginDebugging(
        std::shared_ptr<Process> client, const Process::Environment& environment, const QString& filePath) override;
    void stop() override;
    bool didLaunch() const override { return m_didLaunch; }
    pid_t pid() const override;
    QVariant debuggerOption(const QString& name) const override;
    Process::Environment debuggerExtraEnvironment() override;
    int outputLinesToSkip() const override { return m_outputLinesToSkip; }
    void setOutputLinesToSkip(int lines) override { m_outputLinesToSkip = lines; }
    QString terminationPattern() const override { return m_terminationPattern; }
    QString ignorePattern() const override;
    void handleTerminationPatternOutput(const QString& line) override;
    void sendUserCommand(const QString& command) override;

    DebuggerScript& script() { return *m_script; }
    const DebuggerLog& debuggerLog() const { return m_script->log(); }
    // The debugger process of the debug run going on, or null.
    PromptProcess* promptProcess() const { return m_promptProcess; }
    const QString& promptString() const { return m_promptString; }
    bool verboseDebugger() const;

private:
    void launch();
    void debuggerDidFinishLaunching();
    void setupHooks();
    void appendToConsole(const QString& text, const QString& scope);
    void tellDebuggerFailed();
    QString filePathOfRun() const;

    Runner& m_runner;
    // The script runs from const lookups of the run too (options are asked on first use).
    std::unique_ptr<DebuggerScript> m_script;
    QPointer<PromptProcess> m_promptProcess;
    QString m_filePath;
    QString m_promptPattern;
    // Asked again on use while the script gave no answer (an empty answer is one).
    mutable std::optional<QString> m_ignorePattern;
    QString m_messagePattern;
    QString m_terminationPattern;
    QString m_continuePattern;
    QString m_pauseCommand;
    QString m_promptString;
    int m_outputLinesToSkip = 0;
    bool m_didLaunch = false;
};

} // namespace qv

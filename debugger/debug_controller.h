#pragma once

#include "debugger/debug_document_link.h"
#include "debugger/debugger_script.h"
#include "debugger/prompt_process.h"
#include "platform/notification_center.h"
#include "run/console_links.h"
#include "run/runner_delegate.h"

#include <QElapsedTimer>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class Runner;

// A document's debugger front end: the debugger's adapter script (options, patterns, the standard-error
// pipe, the log) and the prompt process on the debugger's client, started when the run begins debugging
// and stopped with it; it tells paused from running (by the prompt, or by polling "where"), sends the
// editors' breakpoints and runs and steps the program. Lives as a child of its runner. Main thread.
class DebugController : public QObject, public RunnerDebugController, public ConsoleDebugController {
public:
    // What the program was last told to do.
    enum class Action { None = 0, Launch = 1, Continue = 2, UserPause = 3, StepOver = 4, StepIn = 5, StepOut = 6 };
    // A script that never launched, stopped by the user this long after debugging began with an empty
    // console, counts as a debugger that failed.
    static constexpr int FailedLaunchSeconds = 3;
    static constexpr int UnpauseDelayMs = 600;
    static constexpr int MaxUnsuccessfulPolls = 5;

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

    // ConsoleDebugController
    void debuggerRunPause() override;
    void debuggerStepOver() override { stepOver(); }
    void debuggerStepIn() override { stepIn(); }
    void debuggerStepOut() override { stepOut(); }
    bool validateDebuggerAction(const QString& action) const override;

    void setDocumentLink(std::unique_ptr<DebugDocumentLink> link) { m_documents = std::move(link); }

    // Running and stepping.
    void run();
    void stepOver();
    void stepIn();
    void stepOut();
    bool canDoUserPause() const;
    void doUserPause();
    Action lastDebuggerAction() const { return m_lastAction; }

    // Breakpoints; an empty path is the debugged file.
    void setBreakpoint(const QString& filePath, quint64 line, bool temporary);
    void clearBreakpoint(const QString& filePath, quint64 line);
    // Queues the command; when the program runs freely and the debugger shows its prompt only while
    // paused, interrupts it first and lets it continue once the command is answered.
    void sendCommandWithPossibleInterrupt(const QString& command, PromptProcess::CommandOptions options,
        const QVariant& context, PromptProcess::CommandHandler handler = {});
    // The context of the commands that debugging sends on its own: they do not make the program run.
    static QVariant internalCommandContext();

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    bool isUserInterfacePaused() const { return m_userInterfacePaused; }
    void setUserInterfacePaused(bool paused);
    // The line of the debugged file the program stands at while paused (as loaded), 0 for none.
    quint64 currentLine() const { return m_currentLine; }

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
    void setupPauseHooks();
    void doDebuggerSetup();
    void sendWhere(PromptProcess::CommandHandler handler);
    // Reads the locations the "where-parse" answer gives; true when it names where the program stands.
    bool setLocations(const QString& json);
    QString whereParse(const QString& answer);
    QString storedCommand(std::optional<QString>& stored, const QString& operation);
    void sendMovingCommand(const QString& command);
    void unpauseUserInterface();
    void editorDidAddBreakpoint(const Notification& notification);
    void editorDidRemoveBreakpoint(const Notification& notification);
    QString breakpointPath(const QString& filePath) const;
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
    bool m_didSendLaunchCommand = false;
    bool m_paused = false;
    bool m_userInterfacePaused = false;
    Action m_lastAction = Action::None;
    QString m_whereCommand;
    std::optional<QString> m_continueCommand;
    std::optional<QString> m_stepOverCommand;
    std::optional<QString> m_stepInCommand;
    std::optional<QString> m_stepOutCommand;
    int m_unsuccessfulPolls = 0;
    QString m_lastPollAnswer;
    quint64 m_currentLine = 0;
    QElapsedTimer m_launchTime;
    QTimer* m_unpauseTimer = nullptr;
    std::unique_ptr<DebugDocumentLink> m_documents;
    ObserverToken m_addObserver;
    ObserverToken m_removeObserver;
};

} // namespace qv

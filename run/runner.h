#pragma once

#include "run/process.h"
#include "run/run_output_buffer.h"
#include "run/runner_delegate.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace qv {

class UserDefaults;

// Turns the Run, Compile, Debug and installer commands of a document into child processes: has the
// file saved, runs the language's compile script, then the run command through the user's shell on a
// pseudo-terminal; shows the output in the console, sends typed input, measures the run and reports its
// end with a status (0-255, 256 + signal, or a RunStatus). Main thread; the process thread only hands
// output to the buffer.
class Runner : public QObject, public ProcessDelegate {
public:
    // What run() does; any other value debugs when the language can and a breakpoint is set.
    enum Mode {
        DefaultMode = 100,
        DebugMode = 102,
        RunWithoutDebuggerMode = 103,
        CompileOnlyMode = 104,
        InstallerMode = 105,
        PlainMode = -1,
    };

    // The answer to the debugger-failure alert.
    enum class DebuggerFailedChoice { TryAgain, RunWithoutDebugging, Close, ShowLog };

    // Returns true for "Stop", false for "Continue Run"; may spin an event loop.
    using LargeOutputAlert = std::function<bool()>;
    // Shows the alert for the debugger and calls the handler with the choice.
    using DebuggerFailedAlert
        = std::function<void(const QString& debugger, std::function<void(DebuggerFailedChoice)> handler)>;
    using EnvironmentProvider = std::function<Process::Environment(const RunnerLanguage*)>;

    static constexpr int CompilingOutputIntervalMs = 200;
    static constexpr int RunningOutputIntervalMs = 50;
    static constexpr int StatisticsIntervalMs = 1000;
    static constexpr qint64 LargeOutputCharacters = 10'000'000;
    // Output held for the console beyond this makes the program wait on its terminal.
    static constexpr qint64 MaxBufferedBytes = 16 * 1024 * 1024;
    static constexpr int PipeWaits = 20;
    static constexpr int HandOverIntervalMs = 50;
    // A flood of output is shown one turn of the event loop at a time, each turn one append of what the
    // console shows in OutputTurnMs at the rate it has been showing output, so that typed keys and
    // painting come between turns. Output held beyond one turn's worth, taken from the buffer or not,
    // makes the program wait on its terminal: the echo of a typed key queues behind little.
    static constexpr int OutputTurnMs = 10;
    static constexpr qsizetype MinTurnCharacters = 16 * 1024;
    static constexpr qsizetype MaxTurnCharacters = 1024 * 1024;

    // Work done on every new runner once it is built, such as giving it its debug controller.
    using InitBlock = std::function<void(Runner&)>;
    static void addInitBlock(InitBlock block);

    explicit Runner(QObject* parent = nullptr);
    ~Runner() override;

    void setDelegate(RunnerDelegate* delegate) { m_delegate = delegate; }
    RunnerDelegate* delegate() const { return m_delegate; }
    void setConsole(RunnerConsole* console) { m_console = console; }
    RunnerConsole* console() const { return m_console; }
    void setDebugController(RunnerDebugController* controller) { m_debugController = controller; }
    RunnerDebugController* debugController() const { return m_debugController; }
    // Where "Shell", "ShellArguments" and the like are read; the standard defaults when unset.
    void setDefaults(UserDefaults* defaults) { m_defaults = defaults; }

    // Starts a run in the mode; a run still going ends first, silently.
    void run(int mode = DefaultMode);
    // The user's Stop.
    void stop();
    // Ends the run with the status and tells the console and the delegate (not for Replaced).
    void stopRunningWithStatus(int status);
    // The time shown for the run that ended: its CPU time, or for a debug run the time it took.
    double shownRunSeconds(float cpuSeconds) const;
    // Builds and starts the run command; also used to run again after the debugger failed.
    void executeRunCommand(const QString& filePath, const std::optional<QString>& compilerVariable);
    // The debugger did not start: the run ends with 1 and the alert offers to run again.
    void debuggerFailedWithFilePath(const QString& filePath);

    // Called by the console after every change of its text: hands the text not yet handed on to the
    // delegate for diagnostics, at most every HandOverIntervalMs while the receiver works elsewhere.
    void dispatchRunOutput(Range editedRange, Index delta);
    // Hands the whole console text on again, after removing what diagnostics added to it.
    void redispatchRunOutput();

    // Typed input for the program; the terminal echoes it back as output.
    void sendInput(const QString& text);
    void sendInputData(const QByteArray& data);
    void sendDebuggerCommand(const QString& command);
    QString historicalDebuggerCommand(bool older);

    // Moves buffered output to the console; the output timer's step.
    void emptyReadData();
    // The statistics timer's step.
    void taskStatistics();

    bool isRunning() const { return m_running; }
    bool isCompiling() const { return m_compiling; }
    bool isDebugging() const { return m_debugging; }
    // True while the user's Stop ends the run.
    bool isUserStopping() const { return m_userStopping; }
    bool isLiveConsoleRun() const { return m_liveConsoleRun; }
    void setLiveConsoleRun(bool live) { m_liveConsoleRun = live; }
    bool lastRunWasLiveConsoleRun() const { return m_lastRunWasLiveConsoleRun; }
    void setUseDebuggerProcessStatistics(bool use) { m_useDebuggerProcessStatistics = use; }
    quint64 runId() const { return m_runId; }
    QString filePath() const { return m_filePath; }
    QStringConverter::Encoding encoding() const { return m_encoding; }
    std::optional<QString> pipedString() const { return m_pipedString; }
    QString outputString() const { return m_outputString; }
    pid_t pid() const;

    // ---- For tests and benchmarks

    void setLargeOutputThreshold(qint64 characters) { m_largeOutputThreshold = characters; }
    void setLargeOutputAlert(LargeOutputAlert alert) { m_largeOutputAlert = std::move(alert); }
    void setDebuggerFailedAlert(DebuggerFailedAlert alert) { m_debuggerFailedAlert = std::move(alert); }
    void setEnvironmentProvider(EnvironmentProvider provider) { m_environmentProvider = std::move(provider); }
    void setStatisticsScriptPath(const QString& path) { m_statisticsScriptPath = path; }
    void setInstallerScriptPath(const QString& path) { m_installerScriptPath = path; }
    // How many console updates the run has made.
    int consoleUpdateCount() const { return m_consoleUpdates; }

    // ProcessDelegate
    void processDidReadData(Process& process, const QByteArray& data) override;
    void processDidReadStderrData(Process& process, const QByteArray& data) override;
    bool processDidReadStderrDataOfShellTask(Process& process, const QByteArray& data) override;
    bool processShouldPauseReading(Process& process) override;
    void processDidExit(Process& process, int status, float cpuSeconds, std::uint64_t maxMemory) override;
    void processDidStop(Process& process, float cpuSeconds, std::uint64_t maxMemory) override;

protected:
    bool event(QEvent* event) override;

private:
    enum class LargeOutput { NotAsked, Stop, Continue, Showing };
    struct PipeReader;

    static std::vector<InitBlock>& initBlocks();

    void runWithFilePath(const QString& path);
    void compile(const QString& path, const QStringList& flags, const std::optional<RunnerLanguage>& language,
        Process::Environment environment);
    void finishCompilingWithStatus(int status);
    void startTask(const QStringList& arguments, const Process::Environment& environment, int columns, int rows,
        const QString& extraStderrPath, int options, int outputInterval);
    void flushOutput(bool atEnd);
    void scheduleFlush(int delayMs);
    void takeScheduledTurn();
    static QEvent::Type turnEventType();
    // Process thread: output that may be the echo of typed input, or that makes a turn's worth, asks for
    // a turn at once instead of at the output timer's next step.
    void requestTurnIfDue();
    // What one turn shows, from the rate output has been shown at.
    qsizetype turnCharacters() const;
    void noteShowRate(qsizetype characters, qint64 nanoseconds);
    bool hasOutputToShow() const;
    void showPieces(QList<OutputPiece> pieces);
    void dropUnshownOutput();
    void applyDebuggerPatterns(Range appended);
    bool askLargeOutput();
    std::optional<QString> startPipeReader(const QString& pipeCommand);
    void releasePipeReader();
    void joinFinishedPipeReaders(bool all);
    void stopStatisticsScripts();
    void doneEditing(const std::shared_ptr<ConsoleInfo>& info);
    void appendToConsole(const QString& text, const QString& scope, bool breakLine);
    QString consoleText() const;
    Process::Environment environment(const std::optional<RunnerLanguage>& language) const;
    std::optional<RunnerLanguage> language();
    QString shell() const;
    UserDefaults& defaults() const;

    RunnerDelegate* m_delegate = nullptr;
    RunnerConsole* m_console = nullptr;
    RunnerDebugController* m_debugController = nullptr;
    UserDefaults* m_defaults = nullptr;

    std::shared_ptr<Process> m_task;
    RunOutputBuffer m_output;
    QList<OutputPiece> m_unshown; // taken from the buffer, waiting for the next turn of the event loop
    std::atomic<qint64> m_unshownLength { 0 }; // read by the process thread
    // What this run has given the console: the console itself drops its oldest text past its scrollback
    // limit, so its length does not tell how much a run printed. Read by the process thread.
    std::atomic<qint64> m_shownThisRun { 0 };
    bool m_flushScheduled = false;
    // Characters the console shows per millisecond, averaged over the turns that showed enough to tell;
    // 0 until then.
    double m_showRate = 0;
    std::atomic<qint64> m_backlogLimit { 4 * MinTurnCharacters }; // read by the process thread
    std::atomic<bool> m_turnRequested { false }; // by the process thread, not yet taken
    // The program has ended and what it wrote last is still being shown, slice by slice.
    bool m_draining = false;
    // Since the current task (the compile step, then the program) started: the run bar's time is the time
    // the user waited, not the child's CPU time.
    QElapsedTimer m_taskClock;
    QTimer m_dataTimer;
    QTimer m_statisticsTimer;
    std::vector<QProcess*> m_statisticsScripts;
    std::vector<std::unique_ptr<PipeReader>> m_pipeReaders;

    QStringConverter::Encoding m_encoding = QStringConverter::Utf8;
    quint64 m_runId = 0;
    QString m_filePath;
    QString m_inputTempFile;
    std::optional<QString> m_compilerVariable;
    QString m_compileStdout;
    QString m_outputString;
    std::optional<QString> m_pipedString;
    QString m_pipeFifoPath;
    bool m_waitingForPipedString = false;
    int m_pipeWaitCount = 0;
    qint64 m_taskStatisticsSkip = 0;
    LargeOutput m_largeOutput = LargeOutput::NotAsked;
    qint64 m_largeOutputThreshold = LargeOutputCharacters;
    std::atomic<bool> m_sendInputPending { false }; // read by the process thread
    bool m_running = false;
    bool m_waitingForPath = false; // the run waits for the login shell's PATH (a stop ends it there)
    bool m_compiling = false;
    bool m_usesCompileScript = false;
    bool m_compileOnly = false;
    bool m_runningInstaller = false;
    bool m_debugging = false;
    bool m_liveConsoleRun = false;
    bool m_lastRunWasLiveConsoleRun = false;
    bool m_useDebuggerProcessStatistics = false;
    bool m_userStopping = false;
    int m_consoleUpdates = 0;

    // Handing console text to diagnostics.
    Range m_dispatchedRange; // the prefix already handed on
    Range m_pendingDispatchRange; // under processing; empty when none
    std::shared_ptr<ConsoleInfo> m_dispatchedInfo;
    std::optional<qint64> m_runOutputTimeMs;
    bool m_dispatchedOutputLastHandledOnMainThread = true;
    bool m_dispatchingRunOutput = false;
    bool m_newConsoleOutputWhileWaiting = false;

    LargeOutputAlert m_largeOutputAlert;
    DebuggerFailedAlert m_debuggerFailedAlert;
    EnvironmentProvider m_environmentProvider;
    QString m_statisticsScriptPath;
    QString m_installerScriptPath;
};

} // namespace qv

#pragma once

#include "debugger/debug_document_link.h"
#include "debugger/debugger_locations.h"
#include "debugger/debugger_variables_merge.h"
#include "debugger/debugger_script.h"
#include "debugger/prompt_process.h"
#include "platform/notification_center.h"
#include "run/console_links.h"
#include "run/runner_delegate.h"

#include <QElapsedTimer>
#include <QSet>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class DebuggerBar;
class DebuggerHover;
class Runner;

// A document's debugger front end: the debugger's adapter script (options, patterns, the standard-error
// pipe, the log) and the prompt process on the debugger's client, started when the run begins debugging
// and stopped with it; it tells paused from running (by the prompt, or by polling "where"), sends the
// editors' breakpoints and runs and steps the program. Lives as a child of its runner. Main thread.
class DebugController : public QObject, public RunnerDebugController, public ConsoleDebugController {
    Q_OBJECT
public:
    // What the program was last told to do.
    enum class Action { None = 0, Launch = 1, Continue = 2, UserPause = 3, StepOver = 4, StepIn = 5, StepOut = 6 };
    // A script that never launched, stopped by the user this long after debugging began with an empty
    // console, counts as a debugger that failed.
    static constexpr int FailedLaunchSeconds = 3;
    static constexpr int UnpauseDelayMs = 600;
    // How long after the termination pattern the run stops, for the program's last output to arrive.
    static constexpr int TerminationStopDelayMs = 300;
    // A debugger that shows no prompt this long after it started is reported in the console.
    static constexpr int AnswerLimitMs = 15000;
    // The run's status from group 1 of the termination pattern: a number, or a signal's name.
    static int terminationStatusOf(const QString& group);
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
    // Kept when debugging stops before the run ends (a debugger that ends with the program's end, while
    // the program's process still reports its status).
    bool didLaunchInRun() const override { return m_didLaunchInRun; }
    pid_t pid() const override;
    QVariant debuggerOption(const QString& name) const override;
    Process::Environment debuggerExtraEnvironment() override;
    int outputLinesToSkip() const override { return m_outputLinesToSkip; }
    void setOutputLinesToSkip(int lines) override { m_outputLinesToSkip = lines; }
    QString terminationPattern() const override { return m_terminationPattern; }
    QString ignorePattern() const override;
    void handleTerminationPatternOutput(const QString& line) override;
    // A command typed at the debugger prompt: remembered in the history, sent, its answer shown as the
    // command's result. A line of only blanks is ignored.
    void sendUserCommand(const QString& command) override;
    // The history entry the up (older) and down arrow keys show; empty past either end.
    QString historicalUserCommand(bool older) override;
    int awaitingUserCommand() const { return m_awaitingUserCommand; }

    // ConsoleDebugController
    void debuggerRunPause() override;
    void debuggerStepOver() override { stepOver(); }
    void debuggerStepIn() override { stepIn(); }
    void debuggerStepOut() override { stepOut(); }
    bool validateDebuggerAction(const QString& action) const override;
    bool replMode() const override { return m_replMode; }
    // Typed while in REPL mode: straight to the debugger.
    void sendInput(const QString& text) override;
    void setLeftViewControlSegmentOn(bool on) override;
    void setRightViewControlSegmentOn(bool on) override;
    void updateViewControlImages() override;
    // Clears the console and shows the debugger log there (a line saying why when it is empty).
    void showDebuggerLog() override;
    // Debuggers offer no completion of typed commands: a beep, and the command stays as typed.
    void getTabCompletionForCommand(const QString& command, std::function<void(const QString&)> handler) override;

    void setDocumentLink(std::unique_ptr<DebugDocumentLink> link) { m_documents = std::move(link); }
    DebugDocumentLink* documentLink() const { return m_documents.get(); }

    // ---- The pane's controls
    DebuggerBar* bar() const;
    // The run/pause and step controls follow the paused look.
    void updateButtonsIsPaused(bool paused);
    void setStepEnabled(bool enabled);
    // While running, the run/pause control stays off when the program cannot be paused by the user.
    void setRunPauseEnabled(bool enabled);
    // A segment of the view control was clicked: 0 the stack and variables, 1 the console text.
    void debuggerViewControlClicked(int segment);
    void showConsoleArea();
    void showConsoleText();
    void showVariablesView();
    // REPL output goes to the console as it comes.
    void displayReplOutput(const QString& text);
    static constexpr int ReplDelayMs = 300;
    int didEnterReplModeCounter() const { return m_didEnterReplModeCounter; }
    // The hover pop-up of variables under the mouse.
    DebuggerHover* hover() const { return m_hover; }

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
    bool isUserInterfacePaused() const override { return m_userInterfacePaused; }
    void setUserInterfacePaused(bool paused);
    // The running look of the location, the stack and the variables.
    void clearShownLocation();
    bool takesTypedTextForProgram() override;
    // The line of the debugged file the program stands at while paused (as loaded), 0 for none.
    quint64 currentLine() const { return m_currentLine; }

    // ---- Locations: where the program stands, and the frames of its threads
    // Reads a "where-parse" answer (nullopt when it holds no array; the complaint goes to the log).
    std::optional<QJsonArray> locationsFromJSONOutput(const QString& json);
    // Applies the frames: marks the current line in its document and builds the stack. True when the
    // paused state is to be shown; false for no frames, or when a frame of a shown file stood in for the
    // current one and the debugger was asked to switch to it.
    bool setLocations(const std::optional<QJsonArray>& frames);
    DebuggerCurrentLocation currentLocationOf(const DebuggerFrames& frames, QString* annotation);
    bool filePathFromDebuggerIsEqualToPath(const QString& debuggerPath, const QString& path) const;
    const DebuggerStack& stack() const { return m_stack; }
    // The "index" of the frame the frames list selects; -1 for none.
    qint64 selectedFrameIndex() const { return m_selectedFrameIndex; }
    // The file (empty: the debugged one) and line the mark stands at, and its text.
    struct ShownLocation {
        std::optional<QString> file;
        quint64 line = 0;
        QString annotation;
        int annotationType = 2;
    };
    const std::optional<ShownLocation>& shownLocation() const { return m_shownLocation; }
    const QString& alternateFile() const { return m_alternateFile; }
    void clearAlternateDocument() override;
    // Makes the frame current: through the script's "select-frame", or, without one, by showing it in
    // place of the debugger's own frame (no variables meanwhile).
    bool selectStackFrame(const DebuggerFrame& frame, bool allowSetLocations = true);
    // A frame picked in the frames list.
    bool selectStackFrameByClick(const DebuggerFrame& frame);
    qint64 simulatedCurrentStackFrame() const { return m_simulatedFrame; }
    void setShouldOpenExternalFilesForStack(bool open) { m_shouldOpenExternalFilesForStack = open; }

    // ---- Variables of the current frame
    void requestVariablesUpdate();
    void requestVariablesUpdateWithDepth(quint64 depth);
    void setJSONVariables(const std::optional<QString>& text);
    void sortVariablesArray();
    const DebuggerVariables& variables() const { return m_variables; }
    quint64 activeVariablesDepth() const { return m_activeVariablesDepth; }
    // The depth the next listing needs so that every expanded container whose ancestors are expanded
    // too shows its members.
    quint64 desiredVariablesDepth() const { return depthNeeded(m_expandedVariables); }
    static quint64 depthNeeded(const QSet<QString>& expanded);
    const std::optional<QString>& lastVariables() const { return m_lastVariables; }
    bool variablesDisplayTypes() const { return m_variablesDisplayTypes; }

    // ---- The outlines of the pane
    // Identifiers of the containers the user expanded; kept across steps and runs of the document.
    QSet<QString>& expandedVariables() { return m_expandedVariables; }
    // The user is about to expand a container: when its members were not listed, a deeper listing is
    // asked and awaited briefly (ExpansionWaitMs), so that the members show at once when the debugger is quick.
    static constexpr int ExpansionWaitMs = 160;
    void variablesWillUserExpand(const DebuggerVariable& container);
    // The top row and the selection of the variables outline when the program last went on.
    struct VariablesOutlineState {
        QString scrollItem;
        int scrollOffset = 0;
        QSet<QString> selected;
    };
    std::optional<VariablesOutlineState>& savedVariablesOutlineState() { return m_savedOutlineState; }
    // Variable actions on a variable given with its containers, top level first.
    void printVariable(const DebuggerVariables& path);
    bool canSetVariable(const DebuggerVariables& path);
    void setVariableValue(const DebuggerVariables& path, const QString& text);
    void watchVariable(const DebuggerVariables& path);
    // The watch command of the variable; empty when the debugger has none.
    QString watchCommand(const DebuggerVariables& path);
    // Settings of the variables view, per debugger where the debugger is known.
    bool variablesShowAll() const { return m_variablesShowAll; }
    bool displaysVariables() const { return !m_dontDisplayVariables; }
    void toggleShowTypes();
    void toggleShowAllVariables();
    void setVariablesSortMode(int mode);
    void toggleDisplayVariables();
    // Flips "HoverVariables" and closes the hover pop-up.
    void toggleHoverVariables();
    // The frames list's selected row was clicked again: shows where the program stands.
    void showCurrentFrameDocument();
    // A document became active: selects the first frame in its file (nullopt: the debugged file).
    void selectStackFrameForFile(const std::optional<QString>& filePath);
    std::optional<DebuggerFrame> stackFrameForFile(const QString& filePath) const;

Q_SIGNALS:
    // The frames list is to show stack() anew.
    void stackChanged();
    // The variables changed as the merge says (a whole reload when structureChanged).
    void variablesChanged(const qv::DebuggerVariablesChange& change);
    // Only how the variables look changed (types shown or not).
    void variablesDisplayChanged();
    // The variables are about to go (the program goes on): the outline keeps its state.
    void variablesWillBeDropped();

public:

    DebuggerScript& script() { return *m_script; }
    RunnerConsole* runnerConsole() const;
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
    QString whereParse(const QString& answer);
    bool substituteFrame(bool selectFrame);
    void showStack(const DebuggerStack& stack);
    void dropStackAndVariables();
    void ensurePane();
    QString storedCommand(std::optional<QString>& stored, const QString& operation);
    void sendMovingCommand(const QString& command);
    void unpauseUserInterface();
    void editorDidAddBreakpoint(const Notification& notification);
    void editorDidRemoveBreakpoint(const Notification& notification);
    QString breakpointPath(const QString& filePath) const;
    void reportDebuggerWithoutAnswer();
    void appendToConsole(const QString& text, const QString& scope);
    void setupReplHooks();
    void replStatusChanged(int status);
    void replOutput(const QString& text);
    void enterReplMode();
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
    // The exit status the debugger reported for the program, while the run waits for its last output.
    std::optional<int> m_terminationStatus;
    bool m_didLaunch = false;
    bool m_didLaunchInRun = false;
    // The debugger has shown its prompt at least once.
    bool m_debuggerAnswered = false;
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

    // Locations.
    struct LastLocation {
        quint64 line = 0;
        std::optional<QString> file; // the other file; nullopt for the debugged file
        DebuggerFrames locations;
        std::optional<QString> document; // where the line was highlighted ("" the debugged document)
        std::optional<QString> highlightedLineDocument;
    };
    std::optional<LastLocation> m_lastLocation;
    std::optional<ShownLocation> m_shownLocation;
    QString m_alternateFile;
    bool m_forceNewLocation = false;
    qint64 m_simulatedFrame = -1;
    qint64 m_realFrame = -1;
    qint64 m_selectedFrameIndex = -1;
    std::optional<QString> m_savedVariables;
    bool m_shouldOpenExternalFilesForStack = false;
    bool m_disableStackSwitching = false;
    bool m_skipVariablesUntilNewLocation = false;
    DebuggerStack m_stack;
    QString m_pendingAnnotation;
    DebuggerCurrentLocation m_pendingLocation;

    // Variables.
    DebuggerVariables m_variables;
    std::optional<QString> m_lastVariables;
    quint64 m_activeVariablesDepth = 0;
    QSet<QString> m_expandedVariables;
    bool m_variablesDisplayTypes = true;
    bool m_variablesShowAll = false;
    QStringList m_userCommandHistory;
    qsizetype m_userCommandHistoryIndex = -1; // -1: not walking
    int m_awaitingUserCommand = 0;
    bool m_variablesDidUpdateForExpansion = false;
    std::optional<VariablesOutlineState> m_savedOutlineState;
    bool m_selectingFrameForFile = false;
    QString m_variablesCommand;
    bool m_dontDisplayVariables = false;
    QElapsedTimer m_launchTime;
    QTimer* m_unpauseTimer = nullptr;
    QTimer* m_answerTimer = nullptr;
    // The delay of the next running look; -1 for UnpauseDelayMs.
    int m_unpauseDelayMs = -1;
    std::unique_ptr<DebugDocumentLink> m_documents;
    QPointer<DebuggerBar> m_bar;
    DebuggerHover* m_hover = nullptr;
    bool m_replMode = false;
    int m_didEnterReplModeCounter = 0;
    QTimer* m_replTimer = nullptr;
    std::optional<QString> m_replCollection;
    ObserverToken m_addObserver;
    ObserverToken m_removeObserver;
};

} // namespace qv

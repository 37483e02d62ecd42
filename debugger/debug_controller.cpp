/*
 * Drives a command-line debugger through a PromptProcess: a DebuggerScript supplies the command
 * texts and output patterns, and what the debugger prints comes back through hooks and command
 * handlers. beginDebugging() resets the state of a run, installs the hooks, sends the breakpoints
 * and launches; stop() takes it all down again. m_paused follows the program itself, while
 * m_userInterfacePaused follows what the user sees and lags behind when the program goes on.
 * Commands sent without the internal context count as moving the program and make the shown
 * location stale. Work that could end a run is often posted to the event loop and checks the run's
 * id when it arrives.
 */
#include "debugger/debug_controller.h"

#include "debugger/debugger_bar.h"
#include "debugger/debugger_hover.h"
#include "debugger/debugger_pane.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_split_view.h"
#include "run/run_command.h"
#include "run/run_end.h"
#include "run/runner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string.h>

namespace qv {

namespace {

const QString MessageTag = QStringLiteral("message");
const QString TerminationTag = QStringLiteral("termination");
const QString ContinueTag = QStringLiteral("continue");
// Marks the controller's own questions and breakpoint commands. The CommandQueued hook compares a
// command's context with it to tell them from commands that move the program.
const QString InternalCommand = QStringLiteral("qv.debugger.internal-command");
const QString OriginalLineKey = QStringLiteral("originalLine");
const QString BreakpointKey = QStringLiteral("breakpoint");
const QString ArrayKey = QStringLiteral("array");
constexpr int RunningStatus = 1;
constexpr int PausedStatus = 6;

} // namespace

DebugController::DebugController(Runner& runner, DebuggerScript::ScriptPathResolver resolver)
    : QObject(&runner)
    , m_runner(runner)
    , m_script(std::make_unique<DebuggerScript>(std::move(resolver)))
{
    m_unpauseTimer = new QTimer(this);
    m_unpauseTimer->setSingleShot(true);
    connect(m_unpauseTimer, &QTimer::timeout, this, [this] { unpauseUserInterface(); });
    m_replTimer = new QTimer(this);
    m_replTimer->setSingleShot(true);
    connect(m_replTimer, &QTimer::timeout, this, [this] { enterReplMode(); });
    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, this, [this] { reportDebuggerWithoutAnswer(); });
    m_hover = new DebuggerHover(*this);
    m_script->setDebuggerFailedHandler([this] { tellDebuggerFailed(); });
    // Posted rather than appended in place, so the console is not written to from inside the
    // script call that produced the line. The line is captured by value because the reference need
    // not live that long.
    m_script->setStderrHandler([this](const QString& line) {
        QTimer::singleShot(0, this, [this, line] { appendToConsole(line, DebuggerScript::StderrScope); });
    });
}

// The process is deleted here and not left to QObject's destructor, because its hooks capture this
// object and read members that would already be destroyed by then.
DebugController::~DebugController()
{
    if (m_promptProcess) {
        m_promptProcess->stop();
        delete m_promptProcess.data();
    }
}

// The runner is the controller's QObject parent and deletes it, so callers must not delete the
// returned pointer.
DebugController* DebugController::install(Runner& runner)
{
    auto* controller = new DebugController(runner);
    runner.setDebugController(controller);
    return controller;
}

void DebugController::setDebugger(const QString& name)
{
    // Named as a run begins: nothing of that run has launched yet.
    if (!name.isEmpty())
        m_didLaunchInRun = false;
    m_script->setDebugger(name);
}

QString DebugController::debugger() const
{
    return m_script->debugger();
}

// Zero means that no debugger process is attached.
pid_t DebugController::pid() const
{
    return m_promptProcess ? m_promptProcess->pid() : 0;
}

QVariant DebugController::debuggerOption(const QString& name) const
{
    return m_script->option(name, m_script->debugger().isEmpty() ? QString() : m_script->debugger());
}

Process::Environment DebugController::debuggerExtraEnvironment()
{
    return m_script->extraEnvironment();
}

// Asks the script on first use and keeps the answer until stop() resets it. If the script gives no
// answer nothing is kept, so the next call asks again; with no debugger named the script is not
// asked at all.
QString DebugController::ignorePattern() const
{
    if (!m_ignorePattern && !m_script->debugger().isEmpty())
        m_ignorePattern = m_script->run({ QStringLiteral("ignore-pattern") });
    return m_ignorePattern.value_or(QString());
}

bool DebugController::verboseDebugger() const
{
    // The option counts by being present: its value is not read, and the user's default matters
    // only when the debugger does not define it.
    if (m_script->hasOption(QStringLiteral("verbose_debugger")))
        return true;
    return UserDefaults::standard().boolForKey(QStringLiteral("VerboseDebugger"));
}

// m_filePath is set only from beginDebugging() to stop(); outside that span the runner's own path
// is used.
QString DebugController::filePathOfRun() const
{
    return m_filePath.isEmpty() ? m_runner.filePath() : m_filePath;
}

void DebugController::tellDebuggerFailed()
{
    // Told on the next turn of the event loop: the script may have been asked while the run was being
    // built, which must not be torn down under its own feet.
    const quint64 runId = m_runner.runId();
    // The path and the run's id are taken now, since both may have changed when the timer fires.
    // Then there are three cases: the same run still going is told of the failure, with no run
    // going debugging is just stopped, and a newer run is left alone.
    const QString path = filePathOfRun();
    QTimer::singleShot(0, this, [this, runId, path] {
        if (m_runner.runId() == runId && m_runner.isRunning())
            m_runner.debuggerFailedWithFilePath(path);
        else if (!m_runner.isRunning())
            stop();
    });
}

void DebugController::appendToConsole(const QString& text, const QString& scope)
{
    if (RunnerConsole* console = m_runner.console())
        console->appendString(text, { scope }, true);
}

// ---- Beginning and ending

void DebugController::beginDebugging(
    std::shared_ptr<Process> client, const Process::Environment& environment, const QString& filePath)
{
    // A debugger still attached is stopped first, because the resets below do not touch its
    // process and the new one would replace the only pointer to it.
    if (m_promptProcess)
        stop();
    if (auto* console = dynamic_cast<Console*>(m_runner.console()))
        console->setDebugController(this);
    setUserInterfacePaused(false);
    m_script->setEnvironment(environment);
    // Both display settings are stored as maps keyed by the debugger's name. A debugger without an
    // entry shows types and does not show all variables.
    m_variablesDisplayTypes = UserDefaults::standard()
                                  .objectForKey(QStringLiteral("DebuggerVariablesDisplayTypes"))
                                  .toMap()
                                  .value(debugger(), true)
                                  .toBool();
    m_variablesShowAll = UserDefaults::standard()
                             .objectForKey(QStringLiteral("DebuggerVariablesShowAll"))
                             .toMap()
                             .value(debugger(), false)
                             .toBool();
    m_promptPattern = m_script->answer(QStringLiteral("prompt-pattern"));
    m_ignorePattern = m_script->run({ QStringLiteral("ignore-pattern") });
    m_messagePattern = m_script->answer(QStringLiteral("message-pattern"));
    m_terminationPattern = m_script->answer(QStringLiteral("termination-pattern"));
    m_continuePattern = m_script->answer(QStringLiteral("continue-pattern"));
    m_script->log().reset();
    m_launchTime.start();
    m_didLaunch = false;
    // Unlike m_didLaunch, this flag is not cleared by stop(), so after debugging has ended it
    // still tells whether the run got as far as launching.
    m_didLaunchInRun = false;
    m_didSendLaunchCommand = false;
    m_filePath = filePath;

    m_outputLinesToSkip = int(m_script->option(QStringLiteral("skip_first_n_output_lines")).toLongLong());
    m_runner.setUseDebuggerProcessStatistics(m_script->boolOption(QStringLiteral("client_is_main_process")));
    if (m_pauseCommand.isEmpty())
        m_pauseCommand = m_script->answer(QStringLiteral("pause")).trimmed();

    // A pattern the script leaves empty is not registered. An empty regular expression would match
    // every line, and each line of output would then be taken for a message, an exit or a request
    // to continue.
    QList<PromptProcess::MessagePattern> messagePatterns;
    if (!m_terminationPattern.isEmpty())
        messagePatterns.append({ m_terminationPattern, TerminationTag });
    if (!m_messagePattern.isEmpty())
        messagePatterns.append({ m_messagePattern, MessageTag });
    if (!m_continuePattern.isEmpty())
        messagePatterns.append({ m_continuePattern, ContinueTag });
    // The same script option decides in setupPauseHooks() how a pause is recognised, so the way
    // commands wait and the way pauses are found have to change together.
    const PromptProcess::Options options = m_script->boolOption(QStringLiteral("prompt_indicates_paused"))
        ? PromptProcess::Options(PromptProcess::Option::WriteOnlyAtPrompt)
        : PromptProcess::Options(PromptProcess::Option::PromptKeepsCommandsWaiting);
    m_promptProcess = new PromptProcess(std::move(client), options, m_promptPattern, messagePatterns, this);
    ensurePane();
    m_hover->setActive(true);
    updateButtonsIsPaused(false);
    setRunPauseEnabled(true);
    // The hooks go in before doDebuggerSetup() queues its first command: they notice the first
    // prompt and react to what is queued. setupHooks() also clears m_debuggerAnswered, which must
    // happen before the answer timer starts.
    setupHooks();
    doDebuggerSetup();
    m_answerTimer->start(AnswerLimitMs);
}

// Only reports: the debugger is left running and a later prompt is handled as usual. The
// single-shot timer is started once in beginDebugging() and cancelled by stop(), so the message
// appears at most once for each debugger started.
void DebugController::reportDebuggerWithoutAnswer()
{
    // A debugger that hangs, or prints what its prompt pattern never matches, would otherwise leave the
    // run "Running..." with an empty pane and nothing said.
    if (!m_promptProcess || m_debuggerAnswered)
        return;
    const QString message = QStringLiteral("The debugger \"%1\" has not answered within %2 seconds: it may be waiting for "
                                           "something, or print what its bundle does not expect. Stop ends the run.")
                                .arg(debugger())
                                .arg(AnswerLimitMs / 1000);
    m_script->log().appendError(message);
    appendToConsole(message + QLatin1Char('\n'), QStringLiteral("console.debugger.message.no-answer"));
}

void DebugController::ensurePane()
{
    auto* console = dynamic_cast<Console*>(m_runner.console());
    QWidget* view = console ? console->debuggerView() : nullptr;
    // Can be called for every run. The pane is looked for among the view's children and the bar
    // through m_bar, so a new view gets its own pane while an existing bar is kept.
    if (!view || (view->findChild<DebuggerPane*>() && m_bar))
        return;
    auto* layout = view->layout() ? view->layout() : new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!view->findChild<DebuggerPane*>())
        layout->addWidget(new DebuggerPane(*this, view));
    if (!m_bar) {
        m_bar = new DebuggerBar(*this);
        console->setDebuggerControls(m_bar);
        if (ConsoleSplitView* split = console->splitView()) {
            setLeftViewControlSegmentOn(!split->isDebuggerViewCollapsed());
            setRightViewControlSegmentOn(!split->isConsoleViewCollapsed());
        }
        updateViewControlImages();
    }
}

// Existing breakpoints are sent before launch(), so they are queued ahead of the command that
// starts the program. The observers then pass on breakpoints added or removed while the debugger
// is attached.
void DebugController::doDebuggerSetup()
{
    if (m_documents) {
        for (const DebugDocumentLink::FileBreakpoint& breakpoint : m_documents->breakpoints())
            setBreakpoint(breakpoint.filePath, breakpoint.line, breakpoint.temporary);
        m_documents->setRecordingLineAdjustments(true);
    }
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_addObserver = center.addObserver(EditorDidAddBreakpointNotification, nullptr,
        [this](const Notification& notification) { editorDidAddBreakpoint(notification); });
    m_removeObserver = center.addObserver(EditorDidRemoveBreakpointNotification, nullptr,
        [this](const Notification& notification) { editorDidRemoveBreakpoint(notification); });
    launch();
}

void DebugController::setupHooks()
{
    using Kind = PromptProcess::HookKind;
    PromptProcess& process = *m_promptProcess;
    m_unsuccessfulPolls = 0;
    m_lastPollAnswer.clear();
    m_debuggerAnswered = false;
    process.addHook(Kind::StatusChanged, {}, [this](const QString&, const QVariant& status) {
        if (PromptProcess::Status(status.toInt()) == PromptProcess::Status::AtPrompt)
            m_debuggerAnswered = true;
    });
    // Sorts each queued command into one of three kinds: the where command, the controller's other
    // questions, and everything else, which is taken to move the program. A "continue" from run(),
    // for example, carries no context and so ends the paused state here.
    process.addHook(Kind::CommandQueued, {}, [this](const QString& text, const QVariant& context) {
        // Tested before the context, because where is itself sent with the internal context: the
        // test below would return without cancelling the variables listing.
        if (text == m_whereCommand) {
            // A listing for the frame that is about to be left is no use.
            if (m_promptProcess && !m_variablesCommand.isEmpty())
                m_promptProcess->cancelCommand(m_variablesCommand);
            return;
        }
        if (text == m_variablesCommand || context == internalCommandContext())
            return;
        // The program is about to move.
        setPaused(false);
        // Where it stood when it was never shown paused (its first line, read at launch) goes with it.
        if (!m_userInterfacePaused)
            clearShownLocation();
        if (m_promptProcess)
            m_promptProcess->cancelAllCommands();
        m_shouldOpenExternalFilesForStack = false;
        // Lets the polling in setupPauseHooks() begin again if it had given up on the previous
        // place.
        m_unsuccessfulPolls = 0;
    });
    process.addHook(Kind::Message, {}, [this](const QString& line, const QVariant& tag) {
        if (tag == MessageTag) {
            // In verbose mode the OutputText hook already prints the debugger's output to the
            // console, so the matched line is not added a second time.
            if (!verboseDebugger())
                appendToConsole(line + QLatin1Char('\n'), QStringLiteral("console.debugger.message.debugger.") + debugger());
        } else if (tag == TerminationTag) {
            handleTerminationPatternOutput(line);
        } else if (tag == ContinueTag) {
            run();
        }
    });
    setupPauseHooks();
    // The run's status is taken from the first source that has one: the reported termination, then
    // the debugger's own exit status if it counts as the client, then Stopped. A debugger that
    // exits with 0 after reporting status 3 ends the run with 3.
    process.addHook(Kind::Exited, {}, [this](const QString&, const QVariant& info) {
        const int status = info.toInt();
        // The member is cleared first, so that stop() finds no process to kill or stop again. The
        // object itself is deleted later because this hook is still being called from it.
        QPointer<PromptProcess> process = m_promptProcess;
        m_promptProcess.clear();
        if (process)
            process->deleteLater();
        // The run's end stops debugging too; the failure alert keeps the debugger's name for its Try Again.
        if (!m_didLaunch || status == DebuggerScript::DebuggerFailedStatus) {
            // stop() is not called here: the posted step either tells the runner or, if no run is
            // going any more, calls stop() itself.
            tellDebuggerFailed();
            return;
        }
        // A debugger that ends after it reported the program's exit ends the run with that status.
        if (m_runner.isRunning())
            m_runner.stopRunningWithStatus(m_terminationStatus ? *m_terminationStatus
                    : m_script->boolOption(QStringLiteral("client_is_main_process"))
                    ? status
                    : int(RunStatus::Stopped));
        stop();
    });
    process.addHook(Kind::OutputText, {}, [this](const QString& text, const QVariant&) {
        m_script->log().append(text);
        if (verboseDebugger())
            appendToConsole(text, QStringLiteral("console.debugger.log.verbose-debugger"));
    });
    process.addHook(Kind::PromptChanged, {}, [this](const QString&, const QVariant& prompt) {
        // A prompt is an answer, though the commands written at it keep the debugger busy until the
        // program stops: a program that waits for its input before its first stop is not a silent debugger.
        m_debuggerAnswered = true;
        m_promptString = prompt.toString();
    });
    // For such a debugger the bytes of each command about to be written are also sent to the run's
    // input.
    if (m_script->boolOption(QStringLiteral("send_debugger_commands_to_server"))) {
        process.addHook(Kind::WillWriteCommand, {}, [this](const QString&, const QVariant& bytes) {
            m_runner.sendInputData(bytes.toByteArray());
        });
    }
}

// There are two ways to start. A debugger set up at its first line already stands in the program,
// so it is asked where it is and run() sends the launch command later; any other debugger gets the
// launch command at once.
void DebugController::launch()
{
    if (!m_promptProcess)
        return;
    m_whereCommand = m_script->answer(QStringLiteral("where"));
    if (m_script->boolOption(QStringLiteral("setup_at_first_line"))) {
        if (m_whereCommand.isEmpty()) {
            debuggerDidFinishLaunching();
            return;
        }
        m_promptProcess->sendCommand(m_whereCommand, PromptProcess::CommandOption::RetryOnce, internalCommandContext(),
            [this](const QString& answer) {
                debuggerDidFinishLaunching();
                const QString parsed = whereParse(answer);
                if (setLocations(locationsFromJSONOutput(parsed)) && m_currentLine != 0
                    && !(m_documents && m_documents->hasBreakpointAtLine(m_currentLine)))
                    run();
            });
        return;
    }
    const QString command = m_script->answer(QStringLiteral("launch"));
    m_didSendLaunchCommand = true;
    m_lastAction = Action::Launch;
    if (!command.isEmpty())
        m_promptProcess->sendCommand(command);
    debuggerDidFinishLaunching();
}

void DebugController::debuggerDidFinishLaunching()
{
    // The pause hooks call this at many prompts; only the first call after beginDebugging() has an
    // effect.
    if (m_didLaunch)
        return;
    m_didLaunch = true;
    m_didLaunchInRun = true;
    updateButtonsIsPaused(m_userInterfacePaused);
    if (m_documents)
        m_documents->setStatus(RunningStatus, QStringLiteral("Running..."));
    else if (RunnerDelegate* delegate = m_runner.delegate())
        delegate->showRunProgress(QStringLiteral("Running..."));
}

// Ends debugging and puts the state back for the next beginDebugging(). It may be called with no
// process attached: the process steps are then skipped and the rest is reset again.
void DebugController::stop()
{
    // A debugger that never got going, stopped by the user a while after it began with nothing to show.
    QString failedPath;
    // Such a stop is reported as a failed launch only if the user asked for it, the console is
    // still empty, and the debugger has logged errors or never launched. The path has to be read
    // here, before m_filePath is cleared below.
    if (m_promptProcess && (m_script->log().hasErrors() || !m_didLaunch) && m_runner.isUserStopping()
        && m_runner.console() && m_runner.console()->length() == 0 && m_launchTime.isValid()
        && m_launchTime.elapsed() > FailedLaunchSeconds * 1000)
        failedPath = filePathOfRun();
    if (m_promptProcess) {
        QPointer<PromptProcess> process = m_promptProcess;
        // Cleared before the process is stopped, so hooks or handlers that run meanwhile find no
        // debugger and send it nothing more.
        m_promptProcess.clear();
        // Only the debugger's own process group and the descendants that left it, and only while the
        // debugger has not been reaped: a pid that is not the debugger's is never signalled.
        if (process->status() != PromptProcess::Status::None
            && m_script->boolOption(QStringLiteral("kill_child_processes")))
            process->killProcessTree();
        process->stop();
        process->deleteLater();
    }
    // With the process pointer already cleared, this call does not take the early return for an
    // unchanged look: the prompt and the shown location are removed in either case, and no
    // "Running..." status is set.
    setUserInterfacePaused(false);
    m_paused = false;
    m_unpauseTimer->stop();
    m_answerTimer->stop();
    m_didLaunch = false;
    m_didSendLaunchCommand = false;
    m_lastAction = Action::None;
    m_awaitingUserCommand = 0;
    m_replMode = false;
    m_replTimer->stop();
    m_replCollection.reset();
    if (m_bar) {
        m_bar->runPauseButton()->setEnabled(false);
        setStepEnabled(false);
    }
    if (m_hover)
        m_hover->setActive(false);
    m_whereCommand.clear();
    m_continueCommand.reset();
    m_stepOverCommand.reset();
    m_stepInCommand.reset();
    m_stepOutCommand.reset();
    m_currentLine = 0;
    m_shouldOpenExternalFilesForStack = false;
    m_skipVariablesUntilNewLocation = false;
    m_simulatedFrame = -1;
    m_realFrame = -1;
    m_savedVariables.reset();
    m_variablesCommand.clear();
    m_activeVariablesDepth = 0;
    dropStackAndVariables();
    if (m_documents && !m_alternateFile.isEmpty())
        m_documents->selectTab(QString());
    clearAlternateDocument();
    m_lastLocation.reset();
    m_shownLocation.reset();
    m_filePath.clear();
    m_promptPattern.clear();
    m_ignorePattern.reset();
    m_messagePattern.clear();
    m_terminationPattern.clear();
    m_continuePattern.clear();
    m_pauseCommand.clear();
    m_promptString.clear();
    m_outputLinesToSkip = 0;
    m_terminationStatus.reset();
    if (m_documents) {
        m_documents->setHighlightedLine(0);
        m_documents->setRecordingLineAdjustments(false);
    }
    m_addObserver.reset();
    m_removeObserver.reset();
    // Comes after the steps above that still read the script's log and its options.
    m_script->clear();
    if (!failedPath.isEmpty()) {
        // Told once the run has finished stopping.
        QTimer::singleShot(0, this, [this, failedPath] { m_runner.debuggerFailedWithFilePath(failedPath); });
    }
}

// Turns the first group of the termination pattern into a run status: a signal name becomes 256
// plus the signal's number, anything else is read as a decimal exit status.
int DebugController::terminationStatusOf(const QString& group)
{
    // A signal's name ("SIGSEGV") ends the run as the signal would have ended it without the debugger.
    if (group.startsWith(QLatin1String("SIG"))) {
        // For "SIGSEGV" the prefix is cut off and "SEGV" is found at signal 11, which gives 267.
        // The loop covers the classic signals 1 to 31; a name it does not find gives 0.
        const QByteArray name = group.mid(3).toLatin1();
        for (int signal = 1; signal < 32; ++signal) {
            if (const char* abbreviation = ::sigabbrev_np(signal); abbreviation && name == abbreviation)
                return 256 + signal;
        }
        return 0;
    }
    // An exit status of "3" gives 3. Text that is not a number, such as an empty group, gives 0.
    return group.toInt();
}

void DebugController::handleTerminationPatternOutput(const QString& line)
{
    const bool hidden = UserDefaults::standard().boolForKey(QStringLiteral("DebuggerHideTerminationMessage"));
    int status = 0;
    // The Message hook delivers only the line and its tag, so the pattern is matched once more to
    // get its first group. The status stays 0 if the pattern does not compile or does not match.
    if (const OnigRegexpPtr regexp = OnigRegexp::compile(m_terminationPattern)) {
        if (const std::optional<OnigResult> match = regexp->search(line))
            status = terminationStatusOf(match->stringAt(1));
    }
    if (!hidden) {
        // The scope is built now, because stop() may have cleared the script, and with it the
        // debugger's name, before the delayed line is written.
        const QString scope = QStringLiteral("console.debugger.termination.debugger.") + debugger();
        QTimer::singleShot(100, this, [this, line, scope] { appendToConsole(line + QLatin1Char('\n'), scope); });
    }
    // In this case only debugging ends. The runner is not told to stop, and no termination status
    // is kept.
    if (m_script->boolOption(QStringLiteral("termination_pattern_only_kills_client"))) {
        stop();
        return;
    }
    // The program's last output travels to the run on a path of its own (the run's terminal, or a copy
    // of a FIFO) and may not have reached it when the debugger reports the exit: the run ends a moment
    // later, so that output is not cut off.
    m_terminationStatus = status;
    // The id keeps a late timer from ending a newer run with this run's status. If the debugger
    // exits during the delay, the Exited hook ends the run with m_terminationStatus and the timer
    // then finds nothing running.
    const quint64 runId = m_runner.runId();
    QTimer::singleShot(TerminationStopDelayMs, this, [this, runId, status] {
        if (m_runner.runId() != runId || !m_runner.isRunning())
            return;
        if (const std::optional<RunEndMessage> message = RunEnd::signalMessage(status))
            appendToConsole(message->text, message->scopeName);
        m_runner.stopRunningWithStatus(status);
    });
}


} // namespace qv

namespace qv {

QVariant DebugController::internalCommandContext()
{
    return InternalCommand;
}

// ---- Paused and running

void DebugController::setupPauseHooks()
{
    using Kind = PromptProcess::HookKind;
    PromptProcess& process = *m_promptProcess;
    if (m_script->boolOption(QStringLiteral("prompt_indicates_paused"))) {
        // The prompt shows only while the program is paused.
        process.addHook(Kind::StatusChanged, {}, [this](const QString&, const QVariant& status) {
            if (PromptProcess::Status(status.toInt()) != PromptProcess::Status::AtPrompt || m_paused)
                return;
            // Set before where is asked. The prompt that follows its answer calls this hook again,
            // and without the flag it would ask again without end.
            setPaused(true);
            debuggerDidFinishLaunching();
            sendWhere([this](const QString& answer) {
                const QString parsed = whereParse(answer).trimmed();
                // When the script's parsing yields nothing, the raw answer itself is read as JSON.
                // The interface turns to the paused look only if a location comes out of it;
                // m_paused is set either way.
                if (setLocations(locationsFromJSONOutput(parsed.isEmpty() ? answer : parsed))) {
                    setUserInterfacePaused(true);
                    requestVariablesUpdate();
                }
            });
        });
        return;
    }
    // Otherwise "where" is asked at every prompt until it names a place, and a typed command that keeps
    // the debugger busy streams its output.
    setupReplHooks();
    // New output from a busy command may mean that the program has moved, so the poll count starts
    // afresh and the status hooks are called again to ask where.
    process.addHook(Kind::IntermediateOutput, {}, [this](const QString&, const QVariant&) {
        m_unsuccessfulPolls = 0;
        if (m_promptProcess)
            m_promptProcess->refireStatusChangedHooks();
    });
    // Here a prompt alone proves nothing, so m_paused is set only after where has named a place.
    // Until then each prompt may lead to another poll.
    process.addHook(Kind::StatusChanged, {}, [this](const QString&, const QVariant& status) {
        if (PromptProcess::Status(status.toInt()) != PromptProcess::Status::AtPrompt || m_paused
            || m_unsuccessfulPolls > MaxUnsuccessfulPolls)
            return;
        debuggerDidFinishLaunching();
        sendWhere([this](const QString& answer) {
            // Two failed polls in a row with the same answer end the polling; a different answer
            // only raises the count by one. The count is tested first because a reset leaves
            // m_lastPollAnswer in place, and an answer from before the reset must not condemn the
            // first new poll.
            if (m_unsuccessfulPolls != 0 && answer == m_lastPollAnswer) {
                // The same useless answer again: no more polls until something new happens.
                m_unsuccessfulPolls = 10000;
                return;
            }
            if (setLocations(locationsFromJSONOutput(whereParse(answer)))) {
                m_unsuccessfulPolls = 0;
                setPaused(true);
                setUserInterfacePaused(true);
                requestVariablesUpdate();
                return;
            }
            ++m_unsuccessfulPolls;
            m_lastPollAnswer = answer;
        });
    });
}

void DebugController::sendWhere(PromptProcess::CommandHandler handler)
{
    // If the debugger has no where command the handler is never called, so the pause hooks do not
    // switch the interface to the paused look.
    if (!m_promptProcess || m_whereCommand.isEmpty())
        return;
    using Option = PromptProcess::CommandOption;
    m_promptProcess->sendCommand(m_whereCommand, Option::Cancellable | Option::RetryOnce | Option::ReplaceQueued,
        internalCommandContext(), std::move(handler));
}

QString DebugController::whereParse(const QString& answer)
{
    return m_script->run({ QStringLiteral("where-parse"), m_promptString }, answer).value_or(QString());
}

// Records only the program's own state. On a pause the caller changes the look once a location is
// known; when the program goes on, the look follows through the timer.
void DebugController::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        // A pause that comes in time cancels the pending change to the running look, which keeps
        // the old look in place during a quick step.
        m_unpauseTimer->stop();
        return;
    }
    m_userCommandHistoryIndex = -1;
    m_hover->clearHover();
    // The running look comes a little later: a step that pauses again at once does not flicker.
    m_unpauseTimer->start(m_unpauseDelayMs < 0 ? UnpauseDelayMs : m_unpauseDelayMs);
    // A delay set in this member serves a single resume. With 0 the look changes on the next turn
    // of the event loop, and the resume after that uses UnpauseDelayMs again, since a negative
    // value means the default.
    m_unpauseDelayMs = -1;
}

void DebugController::unpauseUserInterface()
{
    setUserInterfacePaused(false);
}

bool DebugController::takesTypedTextForProgram()
{
    // The program went on by a control (not a typed command, whose answer is still awaited) and the
    // paused look only lingers: a prompt it printed at once is answered by the program's reader.
    if (m_paused || !m_userInterfacePaused || !m_didLaunch || m_awaitingUserCommand > 0 || !m_promptProcess)
        return false;
    // The running look is put on now instead of when the timer fires, and true tells the caller
    // that the text belongs to the program. After a step, for instance, m_paused is already false
    // while the interface still looks paused.
    m_unpauseTimer->stop();
    setUserInterfacePaused(false);
    return true;
}

void DebugController::setUserInterfacePaused(bool paused)
{
    auto* console = dynamic_cast<Console*>(m_runner.console());
    // An unchanged look is skipped only while a debugger is attached; stop() and beginDebugging()
    // call without one and rely on the full reset. An unchanged paused look still restores a
    // prompt the console has lost.
    if (m_promptProcess && paused == m_userInterfacePaused) {
        if (paused && console && !console->debuggerPromptRange().isValid())
            console->displayDebuggerPrompt(m_promptString);
        return;
    }
    m_userInterfacePaused = paused;
    updateButtonsIsPaused(paused);
    if (paused) {
        if (m_documents)
            m_documents->setStatus(PausedStatus, QStringLiteral("Paused"));
        if (console) {
            console->displayDebuggerPrompt(m_promptString);
            if (!console->splitView() || !console->splitView()->isDebuggerViewSuppressed())
                console->setDebuggerViewCollapsed(false);
        }
        return;
    }
    // Without a debugger, or before the launch has finished, the status is left alone, so ending a
    // run does not announce that it is running.
    if (m_documents && m_promptProcess && m_didLaunch)
        m_documents->setStatus(RunningStatus, QStringLiteral("Running..."));
    if (console)
        console->removeDebuggerPrompt();
    clearShownLocation();
}

void DebugController::clearShownLocation()
{
    m_currentLine = 0;
    if (m_documents) {
        m_documents->setHighlightedLine(0);
        if (!m_alternateFile.isEmpty())
            m_documents->clearHighlightedLine(m_alternateFile);
    }
    m_shownLocation.reset();
    auto* console = dynamic_cast<Console*>(m_runner.console());
    if (console && UserDefaults::standard().boolForKey(QStringLiteral("AutomaticallyHideDebuggerView")))
        console->setDebuggerViewCollapsed(true);
    dropStackAndVariables();
}

// ---- Running and stepping

QString DebugController::storedCommand(std::optional<QString>& stored, const QString& operation)
{
    // The script is asked once for each operation until stop() resets the stored value. An empty
    // answer is stored too, so a debugger that lacks the operation is not asked at every step.
    if (!stored)
        stored = m_script->answer(operation);
    return *stored;
}

// Sent without a context on purpose: that is what makes the CommandQueued hook treat the program
// as moving. An empty command is dropped, and the paused state then stays as it is.
void DebugController::sendMovingCommand(const QString& command)
{
    if (m_promptProcess && !command.isEmpty())
        m_promptProcess->sendCommand(command);
}

void DebugController::run()
{
    if (!m_promptProcess)
        return;
    QString command;
    // A debugger set up at its first line has not had its launch command yet, so the first call
    // sends "launch" and later calls send "continue". In the other case launch() has already set
    // the flag and every call continues.
    if (m_didSendLaunchCommand) {
        command = storedCommand(m_continueCommand, QStringLiteral("continue"));
        m_lastAction = Action::Continue;
    } else {
        command = m_script->answer(QStringLiteral("launch"));
        m_didSendLaunchCommand = true;
    }
    sendMovingCommand(command);
}

void DebugController::stepOver()
{
    if (!m_promptProcess)
        return;
    m_lastAction = Action::StepOver;
    sendMovingCommand(storedCommand(m_stepOverCommand, QStringLiteral("step-over")));
}

void DebugController::stepIn()
{
    if (!m_promptProcess)
        return;
    m_lastAction = Action::StepIn;
    sendMovingCommand(storedCommand(m_stepInCommand, QStringLiteral("step-in")));
    // A step into another file may open it.
    m_shouldOpenExternalFilesForStack = true;
}

void DebugController::stepOut()
{
    if (!m_promptProcess)
        return;
    m_lastAction = Action::StepOut;
    sendMovingCommand(storedCommand(m_stepOutCommand, QStringLiteral("step-out")));
    // As in stepIn(), the flag is set after the command is sent, because the CommandQueued hook
    // clears it for every moving command.
    m_shouldOpenExternalFilesForStack = true;
}

// A pause command of the debugger's own outranks disable_user_pause, which only rules out
// interrupting the program by a signal or Ctrl-C.
bool DebugController::canDoUserPause() const
{
    if (!m_pauseCommand.isEmpty())
        return true;
    return !m_script->option(QStringLiteral("disable_user_pause")).toBool();
}

void DebugController::doUserPause()
{
    if (!m_promptProcess)
        return;
    if (!m_pauseCommand.isEmpty()) {
        m_promptProcess->sendCommand(m_pauseCommand);
        return;
    }
    if (!canDoUserPause())
        return;
    // The program the debugger runs is interrupted itself; with no child or several, the debugger's
    // terminal turns Ctrl-C into an interrupt of whatever is in its foreground.
    if (m_promptProcess->interruptSoleChild())
        return;
    m_promptProcess->sendDirectInputChars(QString(QChar(0x03)));
}

void DebugController::debuggerRunPause()
{
    // Goes by the look and not by m_paused, so the button does what it shows. Pressed while the
    // paused look still lingers after a step, it continues.
    if (m_userInterfacePaused) {
        run();
        return;
    }
    doUserPause();
    // Keeps sendCommandWithPossibleInterrupt() from interrupting again: it does so only after a
    // launch or a continue.
    m_lastAction = Action::UserPause;
}

// ---- Breakpoints

QString DebugController::breakpointPath(const QString& filePath) const
{
    // An empty path stands for the file being run.
    return filePath.isEmpty() ? m_filePath : filePath;
}

void DebugController::setBreakpoint(const QString& filePath, quint64 line, bool temporary)
{
    if (!m_promptProcess)
        return;
    // Setting a breakpoint must not open other files, even if an earlier step had allowed it.
    m_shouldOpenExternalFilesForStack = false;
    const QString command = m_script
                                ->run({ QStringLiteral("breakpoint-set"), breakpointPath(filePath), QString::number(line),
                                    temporary ? QStringLiteral("1") : QStringLiteral("0") })
                                .value_or(QString());
    // The script gave no command for this breakpoint, so there is nothing to send.
    if (command.isEmpty())
        return;
    sendCommandWithPossibleInterrupt(command, PromptProcess::CommandOption::RetryOnce, internalCommandContext(),
        [this, temporary](const QString&) {
            // A temporary breakpoint set while paused is where the program runs to.
            if (temporary && m_paused)
                run();
        });
}

// Works in one or two steps. If the script has a listing command, it is sent first and the
// debugger's answer becomes the last argument of breakpoint-clear, so the script can find the
// breakpoint in it; otherwise breakpoint-clear is asked with just the path and line.
void DebugController::clearBreakpoint(const QString& filePath, quint64 line)
{
    if (!m_promptProcess)
        return;
    const QString path = breakpointPath(filePath);
    const QString lineText = QString::number(line);
    QStringList listArguments { QStringLiteral("breakpoint-list") };
    if (!path.isEmpty())
        listArguments.append(path);
    listArguments.append(lineText);
    const QString list = m_script->run(listArguments).value_or(QString());
    auto clearArguments = [path, lineText](const std::optional<QString>& listing) {
        QStringList arguments { QStringLiteral("breakpoint-clear") };
        if (!path.isEmpty())
            arguments.append(path);
        arguments.append(lineText);
        if (listing)
            arguments.append(*listing);
        return arguments;
    };
    if (!list.isEmpty()) {
        sendCommandWithPossibleInterrupt(list, PromptProcess::CommandOption::RetryOnce, internalCommandContext(),
            [this, clearArguments](const QString& listing) {
                // Runs when the listing arrives, which may be after debugging has ended, so the
                // process is checked again. The path and line were copied into clearArguments and
                // do not depend on the caller's references.
                const QString clear = m_script->run(clearArguments(listing)).value_or(QString());
                if (m_promptProcess && !clear.isEmpty())
                    m_promptProcess->sendCommand(clear, PromptProcess::CommandOption::RetryOnce, internalCommandContext());
            });
        return;
    }
    const QString clear = m_script->run(clearArguments(std::nullopt)).value_or(QString());
    if (!clear.isEmpty())
        sendCommandWithPossibleInterrupt(clear, PromptProcess::CommandOption::RetryOnce, internalCommandContext());
}

// Sends a command that needs a prompt even while the program runs. If the prompt shows only during
// a pause and the last action was a launch or continue, the program is interrupted, the command
// answered and the program continued; otherwise the command is simply queued. After a step no
// interrupt is made.
void DebugController::sendCommandWithPossibleInterrupt(const QString& command, PromptProcess::CommandOptions options,
    const QVariant& context, PromptProcess::CommandHandler handler)
{
    if (!m_promptProcess)
        return;
    // A paused program whose debugger is busy answering a listing is not running: it is not interrupted
    // (and not continued afterwards).
    if (m_didLaunch && !m_paused && m_promptProcess->status() != PromptProcess::Status::AtPrompt
        && m_script->boolOption(QStringLiteral("prompt_indicates_paused"))
        && (m_lastAction == Action::Launch || m_lastAction == Action::Continue) && canDoUserPause()) {
        // Written at the prompt of the interrupted debugger; its answer lets the program go on.
        m_promptProcess->sendCommand(command, options, context, [this, handler](const QString& answer) {
            if (handler)
                handler(answer);
            run();
        });
        // Interrupts only after the command is queued, so it is already waiting when the prompt
        // appears. doUserPause() is called directly and leaves m_lastAction unchanged, unlike
        // debuggerRunPause().
        doUserPause();
        return;
    }
    m_promptProcess->sendCommand(command, options, context, std::move(handler));
}

void DebugController::editorDidAddBreakpoint(const Notification& notification)
{
    if (!m_promptProcess || !m_documents)
        return;
    const std::optional<QString> path = m_documents->filePathOfBreakpointSender(notification.sender);
    // A sender for which the documents give no path is ignored.
    if (!path)
        return;
    setBreakpoint(*path, notification.userInfo.value(OriginalLineKey).toULongLong(),
        m_documents->isTemporaryBreakpoint(notification.userInfo.value(BreakpointKey)));
}

void DebugController::editorDidRemoveBreakpoint(const Notification& notification)
{
    if (!m_promptProcess || !m_documents)
        return;
    const std::optional<QString> path = m_documents->filePathOfBreakpointSender(notification.sender);
    if (!path)
        return;
    // Several removed breakpoints arrive as a list under "array", while a single one has its
    // fields directly in userInfo. The key's presence is tested and not the list's length, so an
    // empty list clears nothing.
    QVariantList entries = notification.userInfo.value(ArrayKey).toList();
    if (!notification.userInfo.contains(ArrayKey))
        entries = { notification.userInfo };
    for (const QVariant& entry : std::as_const(entries))
        clearBreakpoint(*path, entry.toMap().value(OriginalLineKey).toULongLong());
}

} // namespace qv

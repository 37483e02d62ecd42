#include "debugger/debug_controller.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "platform/user_defaults.h"
#include "run/run_command.h"
#include "run/runner.h"

#include <QTimer>

namespace qv {

namespace {

const QString MessageTag = QStringLiteral("message");
const QString TerminationTag = QStringLiteral("termination");
const QString ContinueTag = QStringLiteral("continue");

} // namespace

DebugController::DebugController(Runner& runner, DebuggerScript::ScriptPathResolver resolver)
    : QObject(&runner)
    , m_runner(runner)
    , m_script(std::make_unique<DebuggerScript>(std::move(resolver)))
{
    m_script->setDebuggerFailedHandler([this] { tellDebuggerFailed(); });
    m_script->setStderrHandler([this](const QString& line) {
        QTimer::singleShot(0, this, [this, line] { appendToConsole(line, DebuggerScript::StderrScope); });
    });
}

DebugController::~DebugController()
{
    if (m_promptProcess) {
        m_promptProcess->stop();
        delete m_promptProcess.data();
    }
}

DebugController* DebugController::install(Runner& runner)
{
    auto* controller = new DebugController(runner);
    runner.setDebugController(controller);
    return controller;
}

void DebugController::setDebugger(const QString& name)
{
    m_script->setDebugger(name);
}

QString DebugController::debugger() const
{
    return m_script->debugger();
}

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

QString DebugController::ignorePattern() const
{
    if (!m_ignorePattern && !m_script->debugger().isEmpty())
        m_ignorePattern = m_script->run({ QStringLiteral("ignore-pattern") });
    return m_ignorePattern.value_or(QString());
}

bool DebugController::verboseDebugger() const
{
    if (m_script->hasOption(QStringLiteral("verbose_debugger")))
        return true;
    return UserDefaults::standard().boolForKey(QStringLiteral("VerboseDebugger"));
}

QString DebugController::filePathOfRun() const
{
    return m_filePath.isEmpty() ? m_runner.filePath() : m_filePath;
}

void DebugController::tellDebuggerFailed()
{
    // Told on the next turn of the event loop: the script may have been asked while the run was being
    // built, which must not be torn down under its own feet.
    const quint64 runId = m_runner.runId();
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
    if (m_promptProcess)
        stop();
    m_script->setEnvironment(environment);
    m_promptPattern = m_script->answer(QStringLiteral("prompt-pattern"));
    m_ignorePattern = m_script->run({ QStringLiteral("ignore-pattern") });
    m_messagePattern = m_script->answer(QStringLiteral("message-pattern"));
    m_terminationPattern = m_script->answer(QStringLiteral("termination-pattern"));
    m_continuePattern = m_script->answer(QStringLiteral("continue-pattern"));
    m_script->log().reset();
    m_didLaunch = false;
    m_filePath = filePath;

    m_outputLinesToSkip = int(m_script->option(QStringLiteral("skip_first_n_output_lines")).toLongLong());
    m_runner.setUseDebuggerProcessStatistics(m_script->boolOption(QStringLiteral("client_is_main_process")));
    if (m_pauseCommand.isEmpty())
        m_pauseCommand = m_script->answer(QStringLiteral("pause")).trimmed();

    QList<PromptProcess::MessagePattern> messagePatterns;
    if (!m_terminationPattern.isEmpty())
        messagePatterns.append({ m_terminationPattern, TerminationTag });
    if (!m_messagePattern.isEmpty())
        messagePatterns.append({ m_messagePattern, MessageTag });
    if (!m_continuePattern.isEmpty())
        messagePatterns.append({ m_continuePattern, ContinueTag });
    const PromptProcess::Options options = m_script->boolOption(QStringLiteral("prompt_indicates_paused"))
        ? PromptProcess::Options(PromptProcess::Option::WriteOnlyAtPrompt)
        : PromptProcess::Options(PromptProcess::Option::PromptKeepsCommandsWaiting);
    m_promptProcess = new PromptProcess(std::move(client), options, m_promptPattern, messagePatterns, this);
    setupHooks();
    launch();
}

void DebugController::setupHooks()
{
    using Kind = PromptProcess::HookKind;
    PromptProcess& process = *m_promptProcess;
    process.addHook(Kind::Message, {}, [this](const QString& line, const QVariant& tag) {
        if (tag == MessageTag) {
            if (!verboseDebugger())
                appendToConsole(line + QLatin1Char('\n'), QStringLiteral("console.debugger.message.debugger.") + debugger());
        } else if (tag == TerminationTag) {
            handleTerminationPatternOutput(line);
        }
    });
    process.addHook(Kind::Exited, {}, [this](const QString&, const QVariant& info) {
        const int status = info.toInt();
        QPointer<PromptProcess> process = m_promptProcess;
        m_promptProcess.clear();
        if (process)
            process->deleteLater();
        // The run's end stops debugging too; the failure alert keeps the debugger's name for its Try Again.
        if (!m_didLaunch || status == DebuggerScript::DebuggerFailedStatus) {
            tellDebuggerFailed();
            return;
        }
        if (m_runner.isRunning())
            m_runner.stopRunningWithStatus(m_script->boolOption(QStringLiteral("client_is_main_process"))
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
        m_promptString = prompt.toString();
    });
    if (m_script->boolOption(QStringLiteral("send_debugger_commands_to_server"))) {
        process.addHook(Kind::WillWriteCommand, {}, [this](const QString&, const QVariant& bytes) {
            m_runner.sendInputData(bytes.toByteArray());
        });
    }
}

void DebugController::launch()
{
    if (!m_promptProcess)
        return;
    if (m_script->boolOption(QStringLiteral("setup_at_first_line"))) {
        const QString where = m_script->answer(QStringLiteral("where"));
        if (where.isEmpty()) {
            debuggerDidFinishLaunching();
            return;
        }
        m_promptProcess->sendCommand(
            where, PromptProcess::CommandOption::RetryOnce, {}, [this](const QString&) { debuggerDidFinishLaunching(); });
        return;
    }
    const QString command = m_script->answer(QStringLiteral("launch"));
    if (m_promptProcess)
        m_promptProcess->sendCommand(command);
    debuggerDidFinishLaunching();
}

void DebugController::debuggerDidFinishLaunching()
{
    if (m_didLaunch)
        return;
    m_didLaunch = true;
    if (RunnerDelegate* delegate = m_runner.delegate())
        delegate->showRunProgress(QStringLiteral("Running..."));
}

void DebugController::stop()
{
    if (m_promptProcess) {
        QPointer<PromptProcess> process = m_promptProcess;
        m_promptProcess.clear();
        process->stop();
        process->deleteLater();
    }
    m_didLaunch = false;
    m_filePath.clear();
    m_promptPattern.clear();
    m_ignorePattern.reset();
    m_messagePattern.clear();
    m_terminationPattern.clear();
    m_continuePattern.clear();
    m_pauseCommand.clear();
    m_promptString.clear();
    m_outputLinesToSkip = 0;
    m_script->clear();
}

void DebugController::handleTerminationPatternOutput(const QString& line)
{
    const bool hidden = UserDefaults::standard().boolForKey(QStringLiteral("DebuggerHideTerminationMessage"));
    int status = 0;
    if (const OnigRegexpPtr regexp = OnigRegexp::compile(m_terminationPattern)) {
        if (const std::optional<OnigResult> match = regexp->search(line)) {
            const QString group = match->stringAt(1);
            status = group.toInt();
        }
    }
    if (!hidden) {
        const QString scope = QStringLiteral("console.debugger.termination.debugger.") + debugger();
        QTimer::singleShot(100, this, [this, line, scope] { appendToConsole(line + QLatin1Char('\n'), scope); });
    }
    if (m_script->boolOption(QStringLiteral("termination_pattern_only_kills_client")))
        stop();
    else
        m_runner.stopRunningWithStatus(status);
}

void DebugController::sendUserCommand(const QString& command)
{
    if (m_promptProcess)
        m_promptProcess->sendCommand(command);
}

} // namespace qv

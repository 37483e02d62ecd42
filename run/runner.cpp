/*
 * Carries a run from saving the file through an optional compile step to the running program, its
 * output and its end. run() stops the previous run, takes a new id, lets the delegate save and
 * waits for the PATH; runWithFilePath then compiles or goes straight to executeRunCommand, and
 * both start a shell through startTask. The process thread fills m_output, the main thread shows
 * it in slices, and shared atomic counts tell the reader when to pause. processDidExit drains the
 * rest, then goes on from compile to run or ends the run. Deferred work checks the run id or the
 * process.
 */
#include "run/runner.h"

#include "controls/alert.h"
#include "foundation/regex_scanner.h"
#include "foundation/shell_words.h"
#include "languages/language_controller.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_command.h"
#include "run/run_environment.h"
#include "run/run_helper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

const QString StdoutScope = QStringLiteral("console.stdout");
const QString ErrorScope = QStringLiteral("console.error");

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + stringByEscapingSingleQuotesInShellCommand(text) + QLatin1Char('\'');
}

// `ok` turns false when the text has a character the encoding cannot represent, such as "€" in
// Latin-1; the bytes are returned all the same, so the caller decides whether to use them.
QByteArray encoded(const QString& text, QStringConverter::Encoding encoding, bool* ok = nullptr)
{
    QStringEncoder encoder(encoding);
    QByteArray bytes = encoder.encode(text);
    if (ok)
        *ok = !encoder.hasError();
    return bytes;
}

bool isCompiledDebugger(const QString& debugger)
{
    return debugger == QLatin1String("lldb") || debugger == QLatin1String("gdb") || debugger == QLatin1String("jdb");
}

} // namespace

// Reads the copy of the output that `tee` writes into the run's FIFO, on a thread of its own. The FIFO
// is opened without waiting, so the reader can always be told to give up through its cancel pipe.
struct Runner::PipeReader {
    std::thread thread;
    int cancelRead = -1;
    int cancelWrite = -1;
    std::atomic<bool> done = false;

    // The order matters: the thread polls both descriptors of its loop until it is cancelled, so
    // the cancel pipe may be closed only after the join.
    ~PipeReader()
    {
        cancel();
        if (thread.joinable())
            thread.join();
        for (int fd : { cancelRead, cancelWrite })
            if (fd >= 0)
                ::close(fd);
    }
    // The byte is never read back, so the pipe stays readable and the cancel holds for later polls
    // too. Cancelling twice does no harm.
    void cancel()
    {
        if (cancelWrite >= 0) {
            const char byte = 0;
            ssize_t ignored = ::write(cancelWrite, &byte, 1);
            (void)ignored;
        }
    }
    // Everything the writers put into the FIFO until the last of them closed it; nothing when cancelled
    // before any writer came.
    static std::optional<QByteArray> read(int fd, int cancelFd)
    {
        QByteArray bytes;
        bool sawWriter = false;
        for (;;) {
            // The FIFO is looked at before the cancel pipe, so bytes already waiting in it are
            // collected even after a cancel.
            pollfd fds[2] = { { fd, POLLIN, 0 }, { cancelFd, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents & POLLIN) {
                char buffer[65536];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    sawWriter = true;
                    bytes.append(buffer, n);
                    continue;
                }
                // The FIFO is non-blocking, so EAGAIN only means that a writer is connected but
                // has nothing ready. A read of 0 means that the last writer has closed it, which
                // ends the loop.
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                break;
            }
            // On Linux a FIFO reports a hang-up only after a writer has come and gone, so the wait
            // for the first writer does not end here.
            if (fds[0].revents & (POLLHUP | POLLERR))
                break;
            if (fds[1].revents)
                return sawWriter ? std::optional<QByteArray>(bytes) : std::nullopt;
        }
        return bytes;
    }
};

Runner::Runner(QObject* parent)
    : QObject(parent)
{
    m_dataTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dataTimer, &QTimer::timeout, this, &Runner::emptyReadData);
    connect(&m_statisticsTimer, &QTimer::timeout, this, &Runner::taskStatistics);
    // The blocks run last, when the timers are set up and connected, so they get a working runner.
    for (const InitBlock& block : initBlocks())
        block(*this);
}

// A static inside the function is created on first use, so a block can be registered while other
// static objects are still being built. Blocks added later affect only runners created after them.
std::vector<Runner::InitBlock>& Runner::initBlocks()
{
    static std::vector<InitBlock> blocks;
    return blocks;
}

void Runner::addInitBlock(InitBlock block)
{
    initBlocks().push_back(std::move(block));
}

// The process is stopped first, because it calls back into this object. All pipe readers are then
// told to give up before any is joined, so that the joins do not wait for one after another.
Runner::~Runner()
{
    if (m_task) {
        m_task->stop();
        m_task.reset();
    }
    stopStatisticsScripts();
    if (!m_inputTempFile.isEmpty())
        QFile::remove(m_inputTempFile);
    releasePipeReader();
    joinFinishedPipeReaders(true);
}

UserDefaults& Runner::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

QString Runner::shell() const
{
    const QString shell = defaults().stringForKey(QStringLiteral("Shell"));
    return shell.isEmpty() ? QStringLiteral("/bin/bash") : shell;
}

std::optional<RunnerLanguage> Runner::language()
{
    return m_delegate ? m_delegate->languageForRunner(*this) : std::nullopt;
}

// An installed provider replaces the standard environment entirely; only the run id is added to
// either of them. The provider gets a pointer into the caller's optional, or null without a
// language.
Process::Environment Runner::environment(const std::optional<RunnerLanguage>& language) const
{
    const RunnerLanguage* definition = language ? &*language : nullptr;
    Process::Environment environment = m_environmentProvider ? m_environmentProvider(definition)
                                                             : RunEnvironment::environmentForLanguage(definition);
    // Scripts name their per-run exchange files after it.
    if (m_runId != 0)
        environment.insert(QStringLiteral("QV_RUNID"), QString::number(m_runId));
    return environment;
}

pid_t Runner::pid() const
{
    return m_task ? m_task->pid() : 0;
}

// Without a console the runner keeps the text itself in m_outputString, so callers need not care
// which of the two holds the output.
QString Runner::consoleText() const
{
    return m_console ? m_console->text() : m_outputString;
}

void Runner::appendToConsole(const QString& text, const QString& scope, bool breakLine)
{
    if (m_console)
        m_console->appendString(text, { scope }, breakLine);
    else
        m_outputString += text;
}

// ---- Starting a run

void Runner::run(int mode)
{
    // Remembered first, because stopRunningWithStatus clears the flag.
    const bool live = m_liveConsoleRun;
    // `Replaced` ends the old run without telling the delegate that it finished and without ending
    // the console's run, since a new one follows at once.
    stopRunningWithStatus(int(RunStatus::Replaced));
    joinFinishedPipeReaders(false);
    m_largeOutput = LargeOutput::NotAsked;
    m_shownThisRun = 0;
    m_running = true;
    m_liveConsoleRun = live;
    m_lastRunWasLiveConsoleRun = live;

    const std::optional<RunnerLanguage> language = this->language();
    m_debugging = false;
    m_runningInstaller = false;
    switch (mode) {
    case DebugMode:
        m_debugging = true;
        break;
    case CompileOnlyMode:
        m_compileOnly = true;
        break;
    case InstallerMode:
        // The installer is offered for documents only. The check comes after the old run was
        // stopped, so this return leaves nothing running.
        if (!m_delegate || !m_delegate->isDocument()) {
            m_running = false;
            return;
        }
        m_runningInstaller = true;
        break;
    case RunWithoutDebuggerMode:
    case PlainMode:
        break;
    default:
        // A language can only come from the delegate, so testing `language` first also covers a
        // missing delegate.
        m_debugging = language && !language->debuggerScriptPath.isEmpty() && m_delegate->hasBreakpoints();
        break;
    }
    if (!language || m_liveConsoleRun)
        m_debugging = false;
    if (m_liveConsoleRun && m_console)
        m_console->setHidesTextChanges(true);

    m_compileStdout.clear();
    if (m_console) {
        m_console->clear();
    } else {
        m_outputString.clear();
    }

    // The three compiled-program debuggers need what a compile script builds. Without one the user
    // gets the message and the run goes on without debugging, instead of failing.
    if (m_debugging && m_debugController) {
        m_debugController->setDebugger(language->debugger);
        if (!language->compilerScript && isCompiledDebugger(language->debugger)) {
            appendToConsole(QStringLiteral("Error: The selected debugger \"%1\" cannot be used with the current "
                                           "language configuration, as it requires the use of a compatible "
                                           "compile script. It is recommended that you only use debuggers with "
                                           "the default language configurations. You can reset the language "
                                           "configurations to the defaults within Preferences -> Languages.\n\n")
                                .arg(language->debugger),
                QStringLiteral("console.error.debugger.") + language->debugger, true);
            m_debugging = false;
        }
    } else if (!m_debugController) {
        m_debugging = false;
    }

    if (m_delegate) {
        if (Runner* mirrored = m_delegate->mirroredConsoleRunner(); mirrored && mirrored->debugController())
            mirrored->debugController()->clearAlternateDocument();
    }
    if (m_console) {
        if (!m_runningInstaller)
            m_console->setTerminalForced(m_debugging);
        if (!m_debugging)
            m_console->unsuppressSplitViews();
    }

    // Taken only after the old run has been stopped, because its clean-up finds the debugger's
    // exchange files by the old id. From here on, a callback holding another id knows that its run
    // is over.
    m_runId = RunCommand::nextRunId();
    if (!m_delegate) {
        stopRunningWithStatus(int(RunStatus::Stopped));
        return;
    }
    const quint64 id = m_runId;
    QPointer<Runner> self(this);
    // The delegate may call back much later, for instance after asking the user for a file name.
    // By then the runner may be gone, or the run stopped or replaced, so all three are checked. An
    // empty path means that nothing was saved and ends the run.
    m_delegate->saveForRunner(*this, m_liveConsoleRun, [self, id](const QString& path) {
        if (!self || self->m_runId != id || !self->m_running)
            return;
        if (path.isEmpty()) {
            self->stopRunningWithStatus(int(RunStatus::Stopped));
            return;
        }
        // A run started while the login shell is still asked for its PATH starts once it answers.
        const auto start = [self, id, path] {
            if (!self || self->m_runId != id || !self->m_running)
                return;
            self->m_waitingForPath = false;
            self->runWithFilePath(path);
        };
        // An environment provider does not depend on the login shell's PATH, so there is nothing
        // to wait for.
        if (self->m_environmentProvider) {
            start();
            return;
        }
        // Set before the call, because `start` may run inside it and clear the flag again. While
        // it is set, stop() can end a run that has no process yet.
        self->m_waitingForPath = true;
        RunHelper::whenPathVariableIsKnown(self, start);
    });
}

// The encoding is settled here, before startTask builds the decoders from it. An installer run
// skips the compile step even when the language has a compile script.
void Runner::runWithFilePath(const QString& path)
{
    m_filePath = path;
    const std::optional<RunnerLanguage> language = this->language();
    m_encoding = language ? language->outputEncoding : QStringConverter::Utf8;
    const QStringList flags = argumentsArrayWithUnclosedQuote(m_delegate->compilerFlagsForRunner(*this));
    m_usesCompileScript = m_delegate->shouldUseCompilerScriptForRunner(*this);
    if (!m_usesCompileScript || m_runningInstaller) {
        executeRunCommand(path, std::nullopt);
        return;
    }
    m_compilerVariable.reset();
    if (!m_liveConsoleRun)
        m_delegate->showRunProgress(QStringLiteral("Compiling..."));
    Process::Environment environment = this->environment(language);
    RunEnvironment::updateEnvironmentForFilePath(environment, path);
    m_delegate->runnerWillUseEnvironment(*this, environment);
    compile(path, flags, language, std::move(environment));
}

void Runner::compile(const QString& path, const QStringList& flags, const std::optional<RunnerLanguage>& language,
    Process::Environment environment)
{
    m_compiling = true;
    // Set after the delegate has seen the environment, so the compile script has the file's folder
    // as PWD whatever the delegate changed.
    environment.insert(QStringLiteral("PWD"), QFileInfo(path).absolutePath());
    const QStringList arguments
        = RunCommand::shellArguments(defaults().stringArrayForKey(QStringLiteral("CompileShellArguments")),
              defaults().boolForKey(QStringLiteral("RunAsLoginShell")))
        + RunCommand::compileArguments(shell(), language ? language->compileScriptPath : QString(), flags);
    startTask(arguments, environment, 0, 0, {}, 0, CompilingOutputIntervalMs);
}

// Everything is reset and both clocks are started before the process, because its callbacks can
// arrive on another thread as soon as it runs. A turn request left over from the last run would
// otherwise keep this one from asking for its own.
void Runner::startTask(const QStringList& arguments, const Process::Environment& environment, int columns, int rows,
    const QString& extraStderrPath, int options, int outputInterval)
{
    m_output.reset(m_encoding);
    dropUnshownOutput();
    m_turnRequested = false;
    m_task = Process::create(shell(), arguments, environment, columns, rows, m_encoding, extraStderrPath, options);
    m_dataTimer.start(outputInterval);
    m_taskClock.start();
    m_task->start(this);
}

// On success the last line the compile script wrote to stdout is kept and later passed to the run
// command as $compiler. From "note\n/tmp/a.out\n", trimming leaves the last break at 4, so mid(5)
// gives "/tmp/a.out"; with no break the position is -1 and the whole text is taken.
void Runner::finishCompilingWithStatus(int status)
{
    m_compiling = false;
    m_dataTimer.stop();
    if (status == 0) {
        const QString trimmed = m_compileStdout.trimmed();
        const qsizetype lastBreak
            = std::max(trimmed.lastIndexOf(QLatin1Char('\n')), trimmed.lastIndexOf(QLatin1Char('\r')));
        m_compileStdout = trimmed.mid(lastBreak + 1);
        if (m_compileOnly) {
            QString text = consoleText();
            qsizetype end = text.size();
            if (text.endsWith(QLatin1String("\r\n")))
                end -= 2;
            else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
                end -= 1;
            // In a compile-only run that last line is removed from the console again. For
            // "warn\n/tmp/a.out\n" (16 characters) `end` is 15 and `start` is 5, the character
            // before it is a line break and the text matches, so 11 characters go. The line-start
            // test keeps the end of a longer line from being cut off.
            const qsizetype start = end - m_compileStdout.size();
            const bool atLineStart = start == 0
                || (start > 0 && (text[start - 1] == QLatin1Char('\n') || text[start - 1] == QLatin1Char('\r')));
            if (!m_compileStdout.isEmpty() && start >= 0 && atLineStart
                && QStringView(text).mid(start, m_compileStdout.size()) == m_compileStdout) {
                if (m_console)
                    m_console->deleteCharacters(Range(start, text.size() - start));
                else
                    m_outputString.truncate(start);
            }
            stopRunningWithStatus(int(RunStatus::CompileSucceeded));
        } else {
            // The compiler's messages make room for the program's output.
            if (m_console)
                m_console->clear();
            else
                m_outputString.clear();
            executeRunCommand(m_filePath, m_compileStdout);
        }
        return;
    }
    // 15 is the number of SIGTERM: the compile step was ended from outside and did not fail on its
    // own.
    if (status == 15) {
        if (!m_liveConsoleRun)
            stopRunningWithStatus(int(RunStatus::CompileStopped));
        return;
    }
    if (m_console && m_console->length() > 0)
        m_console->forceTerminalMode();
    const std::optional<RunnerLanguage> language = this->language();
    // The shell reports 127 for a command it cannot find, so the language's installer is started
    // when it has one.
    if (status == 127 && language && language->installer) {
        run(InstallerMode);
        return;
    }
    stopRunningWithStatus(int(RunStatus::CompileFailed));
}

// Builds the shell command from the inside out: the proposed command, then its arguments, the
// output copy, the marker and the input redirection. The environment grows alongside, and the
// delegate sees it after everything except the debugger client has been added. A command that
// cannot be built ends the run with InvalidRunCommand before any process exists.
void Runner::executeRunCommand(const QString& filePath, const std::optional<QString>& compilerVariable)
{
    m_compilerVariable = compilerVariable;
    m_delegate->runnerWillExecuteRunCommand(*this);
    if (m_console) {
        m_console->beginRunning();
        if (!m_liveConsoleRun)
            m_console->focusTextView();
    }
    const std::optional<RunnerLanguage> language = this->language();
    if (!m_liveConsoleRun)
        m_delegate->showRunProgress(
            m_debugging ? QStringLiteral("Starting Debugger...") : QStringLiteral("Running..."));
    m_taskStatisticsSkip = 0;
    Process::Environment environment = this->environment(language);

    const std::optional<QString> proposed = RunHelper::runCommandForProposedCommand(
        m_delegate->runCommandForRunner(*this), environment, m_delegate->isDocument());
    if (!proposed) {
        stopRunningWithStatus(int(RunStatus::InvalidRunCommand));
        return;
    }
    QString command = LanguageController::quotedRunCommand(*proposed);
    const QString shell = this->shell();
    if (m_runningInstaller) {
        const QString installer = m_installerScriptPath.isEmpty()
            ? Paths::sharedSupportFolder() + QStringLiteral("/installer.sh")
            : m_installerScriptPath;
        command = quoted(shell) + QLatin1Char(' ') + quoted(installer);
    }
    // Stored before a debug run swaps `command` for the debugger script, so that the script can
    // still learn which command it is to debug.
    environment.insert(QStringLiteral("QV_RUN_COMMAND"), command);
    if (m_debugging) {
        command = quoted(shell) + QLatin1Char(' ') + quoted(language ? language->debuggerScriptPath : QString())
            + QStringLiteral(" debugger-server");
        // The debugger's own shell script comes first among the processes, so the statistics leave
        // out one more.
        m_taskStatisticsSkip = 1;
    }

    const QStringList shellArguments
        = RunCommand::shellArguments(defaults().stringArrayForKey(QStringLiteral("ShellArguments")),
            defaults().boolForKey(QStringLiteral("RunAsLoginShell")));
    RunEnvironment::updateEnvironmentForFilePath(environment, filePath);
    environment.insert(QStringLiteral("compiler"), compilerVariable.value_or(QString()));

    const QStringList programArguments = m_runningInstaller && language && language->installer
        ? *language->installer
        : argumentsArrayWithUnclosedQuote(m_delegate->argumentsForRunner(*this));
    const std::optional<QString> withArguments = RunCommand::commandWithArguments(command, programArguments);
    if (!withArguments) {
        stopRunningWithStatus(int(RunStatus::InvalidRunCommand));
        return;
    }
    command = *withArguments;
    // Kept before the pipe, marker and input are wrapped around the command, because the debugger
    // client below needs the command without them.
    const QString clientCommand = command;

    if (const std::optional<QString> pipe = m_delegate->pipeCommandForRunner(*this)) {
        const std::optional<QString> accepted
            = RunHelper::runCommandForProposedCommand(*pipe, environment, m_delegate->isDocument());
        // The copy is optional: if the pipe command is refused or no FIFO can be made, the run
        // goes on with its plain command.
        if (accepted) {
            if (const std::optional<QString> fifo = startPipeReader(*accepted))
                command = RunCommand::pipedCommand(command, *fifo, *accepted);
        }
    }
    command = RunCommand::markedCommand(shell, command);
    // Set to empty first, so that the variable exists in each run and names a file only when the
    // debugger takes its input that way.
    environment.insert(QStringLiteral("QV_INPUT"), QString());

    if (!m_runningInstaller) {
        if (const std::optional<QString> input = m_delegate->inputStringForRunner(*this)) {
            Result<QString> folder = Paths::privateTemporaryFolder();
            Result<QString> written = folder ? RunCommand::writeInputFile(*folder, m_runId, encoded(*input, m_encoding))
                                             : Result<QString>(folder.error());
            // A failed write only costs the program its input; the run still starts.
            if (!written) {
                qWarning().noquote()
                    << QStringLiteral("Failed to write temporary input file. Error: %1").arg(written.error().message);
            } else {
                m_inputTempFile = *written;
                // Some debuggers need standard input for themselves and open the program's input
                // file by its name; the others get it by redirection.
                if (m_debugging && m_debugController
                    && m_debugController->debuggerOption(QStringLiteral("input_using_environment")).toBool())
                    environment.insert(QStringLiteral("QV_INPUT"), m_inputTempFile);
                else
                    command = RunCommand::commandWithInput(command, m_inputTempFile);
            }
        }
    }

    const QStringList arguments = shellArguments + QStringList { QStringLiteral("-c"), command };
    // Merged late, so that the debugger's own variables win over the ones set above; the delegate
    // may still change them.
    if (m_debugging && m_debugController)
        environment.insert(m_debugController->debuggerExtraEnvironment());
    m_delegate->runnerWillUseEnvironment(*this, environment);
    int columns = 80;
    int rows = 20;
    m_delegate->runnerWillUseTerminalSize(*this, columns, rows);

    startTask(arguments, environment, columns, rows, environment.value(QStringLiteral("QV_DEBUGGER_CLIENT_STDERR")),
        m_console ? 0 : int(Process::NoTerminal), RunningOutputIntervalMs);
    m_statisticsTimer.start(StatisticsIntervalMs);

    if (m_console && !defaults().boolForKey(QStringLiteral("AutomaticallyHideDebuggerView")))
        m_console->setDebuggerViewCollapsed(!m_debugging);

    if (m_debugging && m_debugController) {
        const QStringList clientArguments
            = shellArguments + QStringList { QStringLiteral("-c"), RunCommand::debuggerClientCommand(clientCommand) };
        std::shared_ptr<Process> client = Process::create(
            shell, clientArguments, environment, 1000, 20, m_encoding, {}, int(Process::MergedStderr));
        const quint64 id = m_runId;
        // The client starts in the next pass of the event loop, after the server's process has
        // been started and this call has returned. If the run was stopped or replaced in between,
        // the client is dropped without being started.
        QTimer::singleShot(0, this, [this, id, client, environment, filePath] {
            if (m_runId == id && m_running && m_debugController)
                m_debugController->beginDebugging(client, environment, filePath);
        });
    }
}

// Makes a FIFO in the private temporary folder and a thread that collects what is written to it.
// The result reaches m_pipedString on the main thread, and processDidExit waits a little for it.
// On failure, the FIFO and descriptors made so far are released and nothing is returned.
std::optional<QString> Runner::startPipeReader(const QString& pipeCommand)
{
    Result<QString> folder = Paths::privateTemporaryFolder();
    if (!folder) {
        qWarning().noquote() << "No private folder for the output copy:" << folder.error().message;
        return std::nullopt;
    }
    QString path;
    // mkfifo fails with EEXIST and does not reuse an existing name, so up to 100 names are tried:
    // for run 7 they are qv_pipe_7_0, qv_pipe_7_1 and so on. Other errors would repeat with the
    // next name, so they end the search.
    for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
        const QString candidate = *folder + QStringLiteral("/qv_pipe_%1_%2").arg(m_runId).arg(attempt);
        if (::mkfifo(QFile::encodeName(candidate).constData(), 0600) == 0)
            path = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (path.isEmpty()) {
        qWarning().noquote() << "Could not create the output copy's FIFO:" << std::strerror(errno);
        return std::nullopt;
    }
    // Opened before the command starts: opening a FIFO for writing blocks until it has a reader.
    // O_NONBLOCK lets this open return although no writer is there yet.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ::unlink(QFile::encodeName(path).constData());
        return std::nullopt;
    }
    auto reader = std::make_unique<PipeReader>();
    int cancel[2];
    if (::pipe2(cancel, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return std::nullopt;
    }
    reader->cancelRead = cancel[0];
    reader->cancelWrite = cancel[1];
    m_waitingForPipedString = true;
    m_pipeWaitCount = 0;
    m_pipeFifoPath = path;

    const quint64 id = m_runId;
    const QStringConverter::Encoding encoding = m_encoding;
    QPointer<Runner> self(this);
    // The plain pointer stays valid for the whole life of the thread, because the reader's
    // destructor joins it before the members go.
    PipeReader* raw = reader.get();
    reader->thread = std::thread([self, id, fd, path, encoding, raw] {
        ::pthread_setname_np(::pthread_self(), "fifo_queue");
        const std::optional<QByteArray> bytes = PipeReader::read(fd, raw->cancelRead);
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        std::optional<QString> text;
        if (bytes)
            text = QStringDecoder(encoding).decode(*bytes);
        // Set when the thread has finished its reading and its clean-up, so a later join of this
        // reader is short.
        raw->done = true;
        runOnMainThread(self.data(), [self, id, text] {
            if (!self)
                return;
            // A result that arrives after its run was replaced must not become the new run's piped
            // text.
            if (self->m_runId == id) {
                self->m_pipedString = text;
                self->m_pipeFifoPath.clear();
            }
            self->m_waitingForPipedString = false;
        });
    });
    m_pipeReaders.push_back(std::move(reader));
    (void)pipeCommand;
    return path;
}

// Only asks the threads to end. They are joined later, so stopping a run does not hold up the main
// thread.
void Runner::releasePipeReader()
{
    for (const auto& reader : m_pipeReaders)
        reader->cancel();
    m_pipeFifoPath.clear();
}

// Erasing a reader runs its destructor, which joins the thread. With `all` false only finished
// readers go, so starting a run does not wait for one that is still reading.
void Runner::joinFinishedPipeReaders(bool all)
{
    std::erase_if(m_pipeReaders, [all](const std::unique_ptr<PipeReader>& reader) { return all || reader->done; });
}

// ---- Output and input

void Runner::processDidReadData(Process&, const QByteArray& data)
{
    m_output.appendStdout(data);
    requestTurnIfDue();
}

void Runner::processDidReadStderrData(Process&, const QByteArray& data)
{
    m_output.appendStderr(data);
    requestTurnIfDue();
}

void Runner::requestTurnIfDue()
{
    // Typed input waits for its echo, and a turn's worth of output (where the reader stops) for its turn;
    // other output waits for the output timer. One request stands until a turn takes the output.
    const bool due = m_sendInputPending.load()
        || m_unshownLength.load() + m_output.pendingLength() >= m_backlogLimit.load();
    // The exchange lets one caller through: of many reads that arrive before the next turn, the
    // first posts an event and the rest find the flag already set.
    if (!due || m_turnRequested.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] { scheduleFlush(0); }, Qt::QueuedConnection);
}

// Without a console both streams go through the stdout decoder and become pieces of one kind, so
// the collected text is a single stream.
bool Runner::processDidReadStderrDataOfShellTask(Process& process, const QByteArray& data)
{
    if (m_console)
        processDidReadStderrData(process, data);
    else
        processDidReadData(process, data);
    return true;
}

// Pauses strictly above the backlog limit, while requestTurnIfDue already asks for a turn at the
// limit. A reader that pauses has therefore asked for the turn that will let it go on.
bool Runner::processShouldPauseReading(Process&)
{
    // Output still in the buffer is as unshown as output taken from it (before the marker only the
    // shell speaks, and the buffer must fill until the marker comes).
    return m_output.isFull(MaxBufferedBytes)
        || (m_output.sawMarker() && m_unshownLength.load() + m_output.pendingLength() > m_backlogLimit.load());
}

// Only the Stop button sets `stop`, so an alert that is suppressed or closed in another way lets
// the run continue.
bool Runner::askLargeOutput()
{
    if (m_largeOutputAlert)
        return m_largeOutputAlert();
    bool stop = false;
    AlertOptions options;
    options.message = QStringLiteral("Large output to the console detected. Would you like to stop the run?");
    options.informativeText = QStringLiteral("Continuing the run may hang the application.");
    options.style = AlertStyle::Warning;
    options.suppressToken = QStringLiteral("LargeConsoleOutput");
    options.suppressUntilQuit = true;
    options.buttons = { { QStringLiteral("Stop"), [&stop] { stop = true; } }, { QStringLiteral("Continue Run"), {} } };
    Alert::quickMessage(options);
    return stop;
}

// During the final drain processDidExit takes the turns itself, so the timer stays out of its way.
void Runner::emptyReadData()
{
    if (!m_draining)
        flushOutput(false);
}

// Requests from the reader, the timer and the last turn fold into one scheduled turn. The flag is
// cleared when that turn begins, so the turn can schedule its successor.
void Runner::scheduleFlush(int delayMs)
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    if (delayMs == 0) {
        // Queued behind the paint that the last turn asked for (a low-priority event too): what a turn
        // shows is drawn before the next one starts.
        QCoreApplication::postEvent(this, new QEvent(turnEventType()), Qt::LowEventPriority);
        return;
    }
    QTimer::singleShot(delayMs, this, [this] { takeScheduledTurn(); });
}

void Runner::takeScheduledTurn()
{
    m_flushScheduled = false;
    if (!m_draining)
        flushOutput(false);
}

QEvent::Type Runner::turnEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool Runner::event(QEvent* event)
{
    if (event->type() != turnEventType())
        return QObject::event(event);
    takeScheduledTurn();
    return true;
}

// The size follows the measured speed: m_showRate is in characters per millisecond, so the product
// is what should fit into OutputTurnMs. Before the first measurement a fixed size is used, and the
// clamp keeps one odd measurement from making turns tiny or huge.
qsizetype Runner::turnCharacters() const
{
    if (m_showRate <= 0)
        return 4 * MinTurnCharacters;
    return std::clamp<qsizetype>(qsizetype(m_showRate * OutputTurnMs), MinTurnCharacters, MaxTurnCharacters);
}

void Runner::noteShowRate(qsizetype characters, qint64 nanoseconds)
{
    // A small append tells more about the cost of an append than about the rate.
    if (characters < MinTurnCharacters || nanoseconds <= 0)
        return;
    // 50000 characters in 5 ms (5000000 ns) give 10000 per millisecond. With an old rate of 8000
    // the new one is 0.7 * 8000 + 0.3 * 10000 = 8600, so a single slow or fast turn shifts it only
    // in part.
    const double rate = double(characters) * 1e6 / double(nanoseconds);
    m_showRate = m_showRate <= 0 ? rate : 0.7 * m_showRate + 0.3 * rate;
    // The reader may get ahead by one turn's worth, so the backlog stays about as large as what
    // the next turn can show.
    m_backlogLimit = turnCharacters();
}

// False before the marker, however much is held: such text is left to the final flush, which takes
// it without the marker. It is also false while the alert is up or after Stop, since waiting for a
// drain would then not end.
bool Runner::hasOutputToShow() const
{
    return m_largeOutput != LargeOutput::Showing && m_largeOutput != LargeOutput::Stop && m_output.sawMarker()
        && (m_unshownLength.load() > 0 || m_output.pendingLength() > 0);
}

void Runner::dropUnshownOutput()
{
    m_unshown.clear();
    m_unshownLength = 0;
}

// One turn of showing output. It asks about large output if needed, joins what the last turn left
// over with what has arrived, shows one slice and schedules the next turn for the rest. With
// `atEnd` everything is shown in one go, including text that never reached the marker.
void Runner::flushOutput(bool atEnd)
{
    // The alert runs an event loop in which the timers still fire, so this method can be entered
    // again while it is open.
    if (m_largeOutput == LargeOutput::Showing)
        return;
    if (m_largeOutput == LargeOutput::Stop) {
        m_output.discard();
        dropUnshownOutput();
        return;
    }
    // The larger of the console's length and the characters shown in this run is taken, so
    // deleting text from the console does not lower the count. Waiting output is added, so the
    // question comes before the text is laid out.
    if (!atEnd && !m_draining && m_console && m_largeOutput == LargeOutput::NotAsked
        && std::max<qint64>(m_console->length(), m_shownThisRun.load()) + m_output.pendingLength()
                + m_unshownLength.load()
            > m_largeOutputThreshold) {
        // No lock is held while the alert is up: the process thread fills the buffer until it is full
        // and then leaves the program waiting on its terminal; timers and Stop keep working.
        const quint64 id = m_runId;
        m_largeOutput = LargeOutput::Showing;
        QPointer<Runner> self(this);
        const bool stop = askLargeOutput();
        // While the alert was open, the run may have ended or been replaced, or the runner
        // destroyed. The answer then applies to nothing, apart from leaving the `Showing` state
        // that would block further flushes.
        if (!self || m_runId != id || !m_running) {
            if (self && m_largeOutput == LargeOutput::Showing)
                m_largeOutput = stop ? LargeOutput::Stop : LargeOutput::Continue;
            return;
        }
        if (stop) {
            // Set before stop() is called, because stopping flushes once more; that flush now
            // discards its output and leaves the message as the last text.
            m_largeOutput = LargeOutput::Stop;
            m_output.discard();
            dropUnshownOutput();
            appendToConsole(QStringLiteral("Run stopped due to excessively large output."), ErrorScope, true);
            this->stop();
            return;
        }
        m_largeOutput = LargeOutput::Continue;
    }
    // A program kept waiting at the limit has more to say as soon as it may: the next turn comes before
    // the output timer's.
    const qint64 backlogLimit = m_backlogLimit.load();
    const bool readerWaited = !atEnd && m_unshownLength.load() + m_output.pendingLength() > backlogLimit;
    // Cleared before the output is taken. Data that arrives just after the take can then ask for a
    // turn of its own; clearing it later could swallow that request.
    m_turnRequested = false;
    // The rest of the last turn is older than anything in the buffer, so it goes first.
    QList<OutputPiece> pieces = std::exchange(m_unshown, {});
    const QList<OutputPiece> taken = atEnd ? m_output.takeAtEnd() : m_output.take();
    for (const OutputPiece& piece : taken) {
        if (!pieces.isEmpty() && pieces.last().isStderr == piece.isStderr)
            pieces.last().text += piece.text;
        else
            pieces.append(piece);
    }
    // What is taken stays counted as unshown until it is shown: the reader, which pauses on that count,
    // must not read on while a turn shows what it took.
    qint64 unshownLength = 0;
    for (const OutputPiece& piece : std::as_const(pieces))
        unshownLength += piece.text.size();
    m_unshownLength = unshownLength;
    // The first output after typed input is its echo: the user's change, however late it comes.
    const bool showsOutput = !pieces.isEmpty();
    try {
        if (atEnd) {
            if (!pieces.isEmpty())
                showPieces(std::move(pieces));
            m_unshownLength = 0;
        } else if (!pieces.isEmpty()) {
            // One append: whole pieces up to the turn's size, the last one cut (never inside a pair of
            // surrogates; a control sequence cut here waits in the console for its rest).
            QList<OutputPiece> slice;
            qsizetype room = turnCharacters();
            while (!pieces.isEmpty() && room > 0) {
                OutputPiece& first = pieces.first();
                if (first.text.size() <= room) {
                    room -= first.text.size();
                    slice.append(pieces.takeFirst());
                    continue;
                }
                qsizetype cut = room;
                // A high surrogate just before the cut would lose its partner, so the cut moves
                // back by one. If that leaves nothing, as with room for 1 character and an emoji
                // in front, both halves are taken; an empty slice would make no progress, and the
                // same turn would come again and again.
                if (cut > 0 && first.text.at(cut - 1).isHighSurrogate())
                    --cut;
                if (cut == 0)
                    cut = std::min<qsizetype>(2, first.text.size());
                slice.append({ first.text.left(cut), first.isStderr });
                first.text.remove(0, cut);
                room = 0;
            }
            qsizetype sliceLength = 0;
            for (const OutputPiece& piece : std::as_const(slice))
                sliceLength += piece.text.size();
            // Stored before anything is shown: if showPieces throws, only the slice is lost, and
            // the handler below counts the rest again from here.
            m_unshown = std::move(pieces);
            QElapsedTimer clock;
            clock.start();
            showPieces(std::move(slice));
            noteShowRate(sliceLength, clock.nsecsElapsed());
            unshownLength -= sliceLength;
            m_unshownLength = unshownLength;
            // The reader reads on while the rest waits for its turn, instead of at its next poll.
            if (readerWaited && m_task && unshownLength + m_output.pendingLength() <= backlogLimit)
                m_task->resumeReading();
            // The rest is shown in the next turn, after the input and painting that wait.
            if (!m_unshown.isEmpty())
                scheduleFlush(0);
            else if (readerWaited)
                scheduleFlush(Process::PausedPollMilliseconds);
        }
    } catch (const std::exception& error) {
        qint64 length = 0;
        for (const OutputPiece& piece : std::as_const(m_unshown))
            length += piece.text.size();
        m_unshownLength = length;
        qWarning().noquote() << QStringLiteral("Caught exception in Runner::emptyReadData: %1").arg(error.what());
    }
    // Cleared after showing, because showPieces reads the flag to tell the user's echo from the
    // program's own output.
    if (showsOutput)
        m_sendInputPending = false;
}

void Runner::showPieces(QList<OutputPiece> pieces)
{
    if (m_debugging && !m_compiling && m_debugController) {
        // Drops the debugger's own opening lines. With one line to skip, "banner\nhello" loses 7
        // characters and leaves "hello". A piece without a line break is dropped whole and the
        // count stays, because the line continues in the next piece.
        while (!pieces.isEmpty() && m_debugController->outputLinesToSkip() > 0) {
            QString& text = pieces.first().text;
            const qsizetype newline = text.indexOf(QLatin1Char('\n'));
            if (newline < 0) {
                pieces.removeFirst();
                continue;
            }
            m_debugController->setOutputLinesToSkip(m_debugController->outputLinesToSkip() - 1);
            text.remove(0, newline + 1);
            if (text.isEmpty())
                pieces.removeFirst();
        }
        if (pieces.isEmpty())
            return;
    }
    if (m_compiling) {
        for (const OutputPiece& piece : pieces)
            if (!piece.isStderr)
                m_compileStdout += piece.text;
    }
    ++m_consoleUpdates;
    for (const OutputPiece& piece : pieces)
        m_shownThisRun += piece.text.size();
    if (!m_console) {
        for (const OutputPiece& piece : pieces)
            m_outputString += stringByRemovingANSIEscapeSequences(piece.text);
        return;
    }
    m_console->setProgrammaticTextChange(!m_sendInputPending);
    Range appended = Range::invalid();
    m_console->beginEditing();
    for (const OutputPiece& piece : pieces) {
        Range lines = Range::invalid();
        m_console->appendString(piece.text, { piece.scopeName() }, false, &lines);
        if (!lines.isValid())
            continue;
        // Joins the ranges of the appended lines into one that spans them all: location 10, length
        // 5 and location 15, length 20 become location 10, length 25.
        if (!appended.isValid())
            appended = lines;
        else
            appended = Range(std::min(appended.location, lines.location),
                std::max(appended.end(), lines.end()) - std::min(appended.location, lines.location));
    }
    m_console->endEditing();
    // Applied after endEditing, since the patterns may delete text from the console again.
    if (m_debugging && !m_compiling && m_debugController && appended.isValid() && !appended.isEmpty())
        applyDebuggerPatterns(appended);
}

// Looks for two debugger patterns in the newly appended lines. A termination match cuts the
// console off and informs the debug controller; otherwise lines that match the ignore pattern are
// deleted. At most LineLimit characters of a line are searched, so one huge line cannot stall the
// main thread.
void Runner::applyDebuggerPatterns(Range appended)
{
    constexpr qsizetype LineLimit = 5000;
    constexpr qsizetype IgnoreLimit = 9999;
    struct Line {
        Range range; // with its terminator
        qsizetype contentLength;
    };
    // The range includes the line break and contentLength does not: "ab\ncd" gives range (0, 3)
    // with content 2 and range (3, 2) with content 2. Deleting uses the first, matching the
    // second.
    auto linesOf = [](const QString& text, Range range) {
        std::vector<Line> lines;
        qsizetype at = range.location;
        const qsizetype end = std::min<qsizetype>(range.end(), text.size());
        while (at < end) {
            const qsizetype newline = text.indexOf(QLatin1Char('\n'), at);
            const qsizetype stop = newline < 0 || newline >= end ? end : newline + 1;
            qsizetype content = stop - at;
            if (content > 0 && text[stop - 1] == QLatin1Char('\n'))
                --content;
            lines.push_back({ Range(at, stop - at), content });
            at = stop;
        }
        return lines;
    };
    // Only the appended lines are read (they start at a line's start): the console may be long.
    const Index base = std::min<Index>(appended.location, m_console->length());
    const QString text = m_console->substring(Range(base, std::min<Index>(appended.end(), m_console->length()) - base));
    const Range all(0, text.size());
    if (m_debugController->debuggerOption(QStringLiteral("apply_termination_pattern_to_client")).toBool()) {
        const QString pattern = m_debugController->terminationPattern();
        if (!pattern.isEmpty()) {
            for (const Line& line : linesOf(text, all)) {
                Range match;
                QString found;
                const Range searched(line.range.location, std::min(line.contentLength, LineLimit));
                if (!RegexScanner::scanPattern(pattern, text, searched, &found, 1, &match))
                    continue;
                const QString lineText = text.mid(line.range.location, line.contentLength);
                // Positions in `text` start at the appended part, so `base` turns them into
                // console positions. Everything from the match to the end of the console goes,
                // later lines included.
                const Index from = base + match.location;
                m_console->deleteCharacters(Range(from, m_console->length() - from));
                m_debugController->handleTerminationPatternOutput(lineText);
                return;
            }
        }
    }
    const QString ignore = m_debugController->ignorePattern();
    if (ignore.isEmpty() || appended.length > IgnoreLimit)
        return;
    // `text` is a copy and does not shrink with the console, so the length already deleted is
    // subtracted. With base 100 and matching lines (0, 5) and (5, 7), the second deletion is at
    // 100 + 5 - 5 = 100.
    qsizetype removed = 0;
    for (const Line& line : linesOf(text, all)) {
        const Range searched(line.range.location, std::min(line.contentLength, LineLimit));
        if (!RegexScanner::scanPattern(ignore, text, searched, nullptr, 0, nullptr))
            continue;
        m_console->deleteCharacters(Range(base + line.range.location - removed, line.range.length));
        removed += line.range.length;
    }
}

// Hands new console text to the delegate for diagnostics, one range at a time. m_dispatchedRange
// is what has been dealt with and m_pendingDispatchRange what the delegate is working on. An edit
// inside either of them takes back what it made stale; further text waits until doneEditing is
// called or the interval has passed.
void Runner::dispatchRunOutput(Range editedRange, Index delta)
{
    const QVariant enabled = defaults().objectForKey(QStringLiteral("DiagnosticsFromConsole"));
    if (m_dispatchingRunOutput || (enabled.isValid() && !enabled.toBool()))
        return;
    // The edited range as it was before the edit: location 10, length 8 and delta 3 give location
    // 10, length 5.
    const Range before(editedRange.location, std::max<Index>(0, editedRange.length - delta));
    if (!m_pendingDispatchRange.isEmpty()
        && (m_pendingDispatchRange.intersects(before)
            || (before.isEmpty() && m_pendingDispatchRange.contains(before.location)))) {
        // The delegate is working on text that has just changed. Clearing the console pointer
        // tells it so, and also makes doneEditing leave the range undispatched.
        m_pendingDispatchRange = Range(m_pendingDispatchRange.location, 0);
        if (m_dispatchedInfo)
            m_dispatchedInfo->console = nullptr;
    }
    // Text from the edit onwards has to be handed over again: with 0 to 100 dispatched and an edit
    // at 60, the dispatched length becomes 60.
    if (m_dispatchedRange.end() > editedRange.location)
        m_dispatchedRange.length = std::max<Index>(0, editedRange.location - m_dispatchedRange.location);
    if (!m_delegate || !m_delegate->wantsConsoleOutput())
        return;
    if (!m_console || !m_pendingDispatchRange.isEmpty()) {
        m_newConsoleOutputWhileWaiting = true;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!m_dispatchedOutputLastHandledOnMainThread && m_runOutputTimeMs
        && now - *m_runOutputTimeMs < HandOverIntervalMs) {
        const qint64 stamp = *m_runOutputTimeMs;
        QTimer::singleShot(int(stamp + HandOverIntervalMs - now), this, [this, editedRange, delta, stamp] {
            // Several edits may each have set a timer for the same stamp. The first to fire renews
            // the time, and the others then find a different stamp and do nothing.
            if (m_runOutputTimeMs == stamp)
                dispatchRunOutput(editedRange, delta);
        });
        return;
    }
    m_runOutputTimeMs = now;
    const Index start = m_dispatchedRange.end();
    m_pendingDispatchRange = Range(start, std::max<Index>(0, m_console->length() - start));
    auto info = std::make_shared<ConsoleInfo>();
    info->console = m_console;
    info->range = m_pendingDispatchRange;
    info->editedRange = editedRange;
    info->delta = delta;
    info->runtime = m_usesCompileScript && !m_compiling;
    info->compile = m_usesCompileScript && m_compiling;
    // The handler is stored in the info itself, so a shared pointer in it would keep the info
    // alive for good.
    std::weak_ptr<ConsoleInfo> weakInfo = info;
    QPointer<Runner> self(this);
    info->doneEditingHandler = [self, weakInfo] {
        if (std::shared_ptr<ConsoleInfo> info = weakInfo.lock(); self && info)
            self->doneEditing(info);
    };
    m_dispatchedInfo = info;
    // Marks made by the delegate during this call edit the console and lead back here; the flag
    // stops that recursion.
    m_dispatchingRunOutput = true;
    m_delegate->runnerDidProduceConsoleOutput(*this, info);
    m_dispatchingRunOutput = false;
    // doneEditing resets m_dispatchedInfo, so a difference here means that the delegate finished
    // within the call. The next output then needs no throttling.
    m_dispatchedOutputLastHandledOnMainThread = m_dispatchedInfo != info;
}

void Runner::doneEditing(const std::shared_ptr<ConsoleInfo>& info)
{
    // A late call for an earlier hand-over must not touch the ranges of the current one.
    if (info != m_dispatchedInfo)
        return;
    if (info->console) {
        // With 0 to 60 dispatched and 60 to 100 pending, the dispatched range becomes 0 to 100 and
        // the pending one is empty at 100. After a stale hand-over this is skipped, so its text is
        // offered again.
        m_dispatchedRange
            = Range(m_dispatchedRange.location, m_pendingDispatchRange.end() - m_dispatchedRange.location);
        m_pendingDispatchRange = Range(m_pendingDispatchRange.end(), 0);
    }
    m_dispatchedInfo.reset();
    if (m_newConsoleOutputWhileWaiting && m_console && !m_dispatchingRunOutput) {
        m_newConsoleOutputWhileWaiting = false;
        const Index start = m_dispatchedRange.end();
        dispatchRunOutput(Range(start, std::max<Index>(0, m_console->length() - start)), 0);
    }
}

void Runner::redispatchRunOutput()
{
    if (!m_console)
        return;
    m_console->beginEditing();
    m_console->removeDiagnostics();
    m_console->endEditing();
    // An edit at 0 over the whole length counts as a change of everything, so the dispatched range
    // shrinks to nothing and all text is handed over anew.
    dispatchRunOutput(Range(0, m_console->length()), 0);
}

void Runner::sendInput(const QString& text)
{
    // Set before the bytes are written, because the echo can reach the process thread at once and
    // must find the flag.
    m_sendInputPending = true;
    bool ok = false;
    const QByteArray bytes = encoded(text, m_encoding, &ok);
    if (ok)
        sendInputData(bytes);
}

void Runner::sendInputData(const QByteArray& data)
{
    if (m_task)
        m_task->writeData(data);
}

void Runner::sendDebuggerCommand(const QString& command)
{
    if (m_debugController)
        m_debugController->sendUserCommand(command);
}

QString Runner::historicalDebuggerCommand(bool older)
{
    return m_debugController ? m_debugController->historicalUserCommand(older) : QString();
}

// ---- Statistics and the end of a run

void Runner::taskStatistics()
{
    // A live run hides its text changes at first. One that still runs at the first tick of this
    // timer is shown from then on like an ordinary run.
    if (m_liveConsoleRun && m_running) {
        m_liveConsoleRun = false;
        if (m_console)
            m_console->setHidesTextChanges(false);
        if (m_delegate)
            m_delegate->showRunProgress(QStringLiteral("Running..."));
        emptyReadData();
    }
    const pid_t pid
        = m_debugging && m_useDebuggerProcessStatistics && m_debugController ? m_debugController->pid() : this->pid();
    // No process means nothing to measure, so the timer stops. The checks below only skip this
    // tick, as the window or the debugger may be ready by the next.
    if (pid < 1) {
        m_statisticsTimer.stop();
        return;
    }
    if (m_delegate && !m_delegate->isEditorInWindow())
        return;
    if (m_debugging && m_debugController && !m_debugController->didLaunch())
        return;
    // A measuring script may take longer than the interval. At most one older script stays beside
    // the new one, and it is disconnected before the kill so that its end does not call `forget`
    // as well.
    while (m_statisticsScripts.size() > 1) {
        QProcess* old = m_statisticsScripts.front();
        m_statisticsScripts.erase(m_statisticsScripts.begin());
        old->disconnect(this);
        old->kill();
        old->waitForFinished(1000);
        old->deleteLater();
    }
    qint64 skip = m_taskStatisticsSkip;
    if (m_debugging && m_debugController)
        skip += m_debugController->debuggerOption(QStringLiteral("ignore_first_n_child_process_statistics")).toInt();

    auto* script = new QProcess(this);
    script->setStandardErrorFile(QProcess::nullDevice());
    m_statisticsScripts.push_back(script);
    auto forget = [this, script] {
        std::erase(m_statisticsScripts, script);
        script->deleteLater();
    };
    connect(script, &QProcess::finished, this, [this, script, skip, forget] {
        const QString output = QString::fromUtf8(script->readAllStandardOutput());
        forget();
        if (m_delegate)
            m_delegate->displayStatistics(RunEnd::parseStatistics(output, int(skip)));
    });
    // QProcess sends no `finished` when a program fails to start, so the script is released here.
    // Other errors are followed by `finished`, which would release it a second time if they were
    // not left out.
    connect(script, &QProcess::errorOccurred, this, [this, forget](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        forget();
        if (m_delegate)
            m_delegate->displayStatistics(std::nullopt);
    });
    const QString path = m_statisticsScriptPath.isEmpty() ? RunEnd::statisticsScriptPath() : m_statisticsScriptPath;
    script->start(shell(), { path, QString::number(pid) });
}

void Runner::stopStatisticsScripts()
{
    // The list is emptied first, so nothing reached from here sees a script that is about to be
    // deleted.
    for (QProcess* script : std::exchange(m_statisticsScripts, {})) {
        script->disconnect(this);
        script->kill();
        script->waitForFinished(1000);
        delete script;
    }
}

void Runner::processDidExit(Process& process, int status, float cpuSeconds, std::uint64_t maxMemory)
{
    // An exit that was delayed below, or that belongs to a replaced run, no longer matches the
    // current process and is ignored.
    if (!m_task || &process != m_task.get())
        return;
    if (status == -1)
        status = int(RunStatus::ProcessError);
    // The copy of the output may arrive shortly after the exit. The waits grow by 10 ms each (0,
    // 10, 20, 30, 40 ms make 100 ms for the first five) and their number is bounded, so a stuck
    // pipe cannot keep the run open. The process is held weakly, so a run stopped meanwhile drops
    // the call.
    if (m_waitingForPipedString && m_pipeWaitCount < PipeWaits) {
        const int delay = m_pipeWaitCount * 10;
        ++m_pipeWaitCount;
        std::weak_ptr<Process> weak = process.weak_from_this();
        QTimer::singleShot(delay, this, [this, weak, status, cpuSeconds, maxMemory] {
            if (std::shared_ptr<Process> process = weak.lock())
                processDidExit(*process, status, cpuSeconds, maxMemory);
        });
        return;
    }
    m_waitingForPipedString = false;
    // What the program wrote last is shown in slices like the rest; the run ends once all of it is shown.
    if (hasOutputToShow()) {
        m_draining = true;
        flushOutput(false);
        // Comes back through the event loop after each slice, so input and painting get their turn
        // while much output is left.
        if (hasOutputToShow()) {
            std::weak_ptr<Process> weak = process.weak_from_this();
            QTimer::singleShot(0, this, [this, weak, status, cpuSeconds, maxMemory] {
                if (std::shared_ptr<Process> process = weak.lock())
                    processDidExit(*process, status, cpuSeconds, maxMemory);
            });
            return;
        }
    }
    m_draining = false;
    flushOutput(true);
    // The output has been flushed by now, so m_compileStdout is complete when its last line is
    // picked.
    if (m_compiling) {
        finishCompilingWithStatus(status);
        return;
    }
    if (m_debugging && m_useDebuggerProcessStatistics)
        return;
    // Showing the last output can reach the debug controller through a termination pattern, so the
    // process is checked once more before the run is ended.
    if (!m_task)
        return;
    // A debug run that ended before its debugger launched did not run as asked: it ends once, with 1,
    // and the alert offers to run again.
    if (m_debugging && status == 0 && m_debugController && !m_debugController->didLaunchInRun()) {
        debuggerFailedWithFilePath(m_filePath);
        return;
    }
    // Appended before the run is stopped, so that the text the delegate receives at the end
    // contains the message.
    if (const std::optional<RunEndMessage> message = RunEnd::signalMessage(status))
        appendToConsole(message->text, message->scopeName, false);
    stopRunningWithStatus(status);
    if (m_delegate)
        m_delegate->displayRunTime(shownRunSeconds(cpuSeconds), maxMemory);
    const std::optional<RunnerLanguage> language = this->language();
    if (language) {
        if (const std::optional<RunEndMessage> message = RunEnd::errorsMessage(language->errors, status))
            appendToConsole(QLatin1Char('\n') + message->text, message->scopeName, false);
    }
    // The run has ended by now and the command was not found. An installer run is left out, as it
    // would otherwise start itself over and over.
    if (status == 127 && !m_runningInstaller && language && language->installer)
        run(InstallerMode);
}

void Runner::processDidStop(Process&, float cpuSeconds, std::uint64_t maxMemory)
{
    if (m_delegate)
        m_delegate->displayRunTime(shownRunSeconds(cpuSeconds), maxMemory);
}

double Runner::shownRunSeconds(float cpuSeconds) const
{
    // The time a run took, as the user waited for it; the CPU time only when the run's start is unknown.
    return m_taskClock.isValid() ? double(m_taskClock.elapsed()) / 1000 : double(cpuSeconds);
}

// The single way out of a run, also used when nothing is running. The last output is shown first,
// then timers, debugger and process go, then temporary files. The delegate hears of the end while
// m_running is still true, and the flags are cleared after that.
void Runner::stopRunningWithStatus(int status)
{
    // A run that ends by another's word than the user's (a debugger that saw its program end): what the
    // program wrote last may still be in the run's terminal, ahead of the reader, and is shown too.
    if (m_task && status != int(RunStatus::Stopped) && status != int(RunStatus::Replaced))
        m_task->readWaitingOutput();
    m_draining = false;
    // With the large-output alert open a flush would return without doing anything, so the held
    // text is dropped here.
    if (m_largeOutput == LargeOutput::Showing) {
        m_output.discard();
        dropUnshownOutput();
    } else {
        flushOutput(true);
    }
    m_dataTimer.stop();
    if (m_console) {
        m_console->setHidesTextChanges(false);
        if (status != int(RunStatus::Replaced))
            m_console->endRunning();
        m_console->setDebuggerViewCollapsed(true);
    }
    if (m_debugController && m_running)
        m_debugController->stop();
    m_statisticsTimer.stop();
    if (m_task) {
        m_task->stop();
        m_task.reset();
    }
    stopStatisticsScripts();
    // Removed only after the process has been stopped, since the program may read its input file
    // until then.
    if (!m_inputTempFile.isEmpty()) {
        QFile::remove(m_inputTempFile);
        m_inputTempFile.clear();
    }
    if (m_debugging)
        RunEnvironment::removeDebuggerExchangeFiles(m_runId);
    // Not sent for a replaced run, nor when no run was going on, so a repeated stop does not
    // report a second end.
    if (status != int(RunStatus::Replaced) && m_delegate && m_running)
        m_delegate->runnerDidFinishRunning(*this, status, consoleText());
    m_running = false;
    m_waitingForPath = false;
    m_liveConsoleRun = false;
    m_compileOnly = false;
    m_compiling = false;
    m_pipedString.reset();
    releasePipeReader();
}

// A runner that mirrors another one's console passes the request on to it. Otherwise there is
// something to stop only if a process exists or the run still waits for the PATH.
void Runner::stop()
{
    if (m_delegate && m_delegate->isDocument() && !m_delegate->isStopEnabled())
        return;
    if (m_delegate) {
        if (Runner* mirrored = m_delegate->mirroredConsoleRunner(); mirrored && mirrored != this) {
            mirrored->stop();
            return;
        }
    }
    if (m_task || (m_running && m_waitingForPath)) {
        // The flag is up only during the stop, so code called from there can tell that the user
        // asked for it. The old value is put back, so a nested stop does not clear it early.
        const bool wasStopping = std::exchange(m_userStopping, true);
        stopRunningWithStatus(int(RunStatus::Stopped));
        m_userStopping = wasStopping;
    }
}

// Ends the run with status 1 and then offers what to do next. The debugger's name and the compile
// result are copied first, so the choice still works with this run's values when the user answers
// later.
void Runner::debuggerFailedWithFilePath(const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    const QString debugger = m_debugController ? m_debugController->debugger() : QString();
    const std::optional<QString> compilerVariable = m_compilerVariable;
    stopRunningWithStatus(1);

    QPointer<Runner> self(this);
    auto handler = [self, debugger, compilerVariable, filePath](DebuggerFailedChoice choice) {
        if (!self)
            return;
        switch (choice) {
        case DebuggerFailedChoice::TryAgain:
            if (self->m_debugController)
                self->m_debugController->setDebugger(debugger);
            break;
        case DebuggerFailedChoice::RunWithoutDebugging:
            if (self->m_delegate)
                self->m_delegate->clearBreakpoints();
            self->m_debugging = false;
            break;
        case DebuggerFailedChoice::ShowLog:
            if (self->m_debugController)
                self->m_debugController->showDebuggerLog();
            return;
        case DebuggerFailedChoice::Close:
            return;
        }
        // Trying again and running without debugging both go straight to executeRunCommand with
        // the earlier compile result, so the file is neither saved nor compiled again. The stop
        // cleared m_running, so it has to be set here.
        self->m_running = true;
        self->m_largeOutput = LargeOutput::NotAsked;
        self->executeRunCommand(filePath, compilerVariable);
    };
    // Shown from the event loop, so the code that noticed the failure has returned before an alert
    // opens.
    QTimer::singleShot(0, this, [self, debugger, handler] {
        if (!self)
            return;
        if (self->m_debuggerFailedAlert) {
            self->m_debuggerFailedAlert(debugger, handler);
            return;
        }
        // For these two the likely cause is the system's ptrace limit, which the user can change
        // and then try again. For other debuggers the first button runs the file without
        // debugging.
        const bool native = debugger == QLatin1String("gdb") || debugger == QLatin1String("lldb");
        AlertOptions options;
        options.message = QStringLiteral("Something may have gone wrong when starting the debugger.");
        options.informativeText = native
            ? QStringLiteral("The system may not allow the debugger to attach to the program: see the ptrace "
                             "restriction in /proc/sys/kernel/yama/ptrace_scope (1 lets a debugger trace only "
                             "its own children, 2 and 3 need administrator rights). If debugging is allowed, "
                             "something else may be preventing the debugger from starting.")
            : QStringLiteral("If debugging isn't working as expected, you can see if there are any errors in the "
                             "debugger log, and send the log to the maintainers of this debugger's support.");
        options.style = AlertStyle::Critical;
        options.suppressToken = QStringLiteral("debuggerFailed");
        options.suppressUntilQuit = true;
        options.suppressDefaultButton = QStringLiteral("Close");
        options.buttons = {
            { native ? QStringLiteral("Try Again") : QStringLiteral("Run Without Debugging"),
                [handler, native] {
                    handler(native ? DebuggerFailedChoice::TryAgain : DebuggerFailedChoice::RunWithoutDebugging);
                } },
            { QStringLiteral("Close"), [handler] { handler(DebuggerFailedChoice::Close); } },
            { QStringLiteral("Show Debugger Log"), [handler] { handler(DebuggerFailedChoice::ShowLog); } },
        };
        Alert::quickMessage(options);
    });
}

} // namespace qv

/*
 * Runs a language's external linter over a document and hands its text or its records to the lint
 * pass. A compile script goes through the linter's own runner, which asks for what it needs by the
 * delegate methods; a lint command is first given a file path, then waits for the PATH to be
 * known, and is then started as a process here. Both meet again in finishWithStatus(), which puts
 * the document's path back in place of the copy's and chooses between raw output, parser script
 * and missing-tool message. The pending completion is the shared state that tells whether an
 * answer is still wanted: complete() takes it away, so a lint answers once at most, and late
 * signals find nothing to do. One timer covers the whole way and is started afresh for the command
 * and for the parser script.
 */
#include "diagnostics/runner_linter.h"

#include "diagnostics/json_diagnostics.h"
#include "diagnostics/parser_script.h"
#include "diagnostics/unix_style_output.h"
#include "documents/document.h"
#include "documents/document_runner_save.h"
#include "editor/annotations/editor_annotation_view_services.h"
#include "editor/view/editor.h"
#include "foundation/shell_words.h"
#include "languages/language_controller.h"
#include "platform/tool_process_groups.h"
#include "platform/user_defaults.h"
#include "run/run_command.h"
#include "run/run_environment.h"
#include "run/run_helper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace qv {

namespace {

const QString CommandNotFoundPattern = QStringLiteral(" (\\S+?): command not found");

// toolMissing() strips a linter's name to these characters to learn whether the name is one plain
// word.
bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The program a name stands for on the environment's PATH; empty when there is none.
QString resolvedProgram(const QString& name, const Process::Environment& environment)
{
    // A name with a slash is a path already and is not looked for on the PATH, as in a shell.
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo file(name);
        return file.isFile() && file.isExecutable() ? name : QString();
    }
    const QString path = environment.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // An empty entry stands for the current folder, as shells have it: "/usr/bin::/bin" is
    // searched as "/usr/bin", "." and "/bin". The first executable file wins, so the order of the
    // entries counts.
    for (const QString& folder : path.split(QLatin1Char(':'))) {
        const QFileInfo file((folder.isEmpty() ? QStringLiteral(".") : folder) + QLatin1Char('/') + name);
        if (file.isFile() && file.isExecutable())
            return file.filePath();
    }
    return {};
}

} // namespace

// The `defaults` pointer stays null here, and the methods that need settings then turn to
// UserDefaults::standard(). Code that calls the other entries tests them first, so a caller may
// leave them empty.
RunnerLinter::Services RunnerLinter::defaultServices()
{
    Services services;
    services.shippedLintInfos = [](const LanguageRef& language) -> QVariantList {
        const auto bundled = LanguageController::shared().bundledLanguage(language);
        // A language that was not shipped gives an empty list, so none of its linters counts as
        // shipped in startCommand() or toolMissing().
        return bundled ? bundled->definition.value(QStringLiteral("Diagnostics")).toList() : QVariantList();
    };
    services.setLintInfoKey = [](const QString& key, const QVariant& value, const QString& uuid, const LanguageRef& language) {
        LanguageController::shared().setDiagnosticKey(key, value, uuid, language);
    };
    services.parserScript = [](const LanguageRef& language, const QString& uuid) {
        return LanguageController::shared().diagnosticsScriptPathForLanguage(language, uuid, true);
    };
    // A search page: only web addresses go to the desktop.
    services.openUrl = [](const QUrl& url) {
        if (url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    };
    services.showPreferences = [](const QString& languageUUID, const QString& lintUUID) {
        EditorAnnotationViewServices::shared().showDiagnosticsPreferences({ languageUUID, lintUUID });
    };
    return services;
}

// Nothing starts here. The given info is only kept as the answer of info() until the pass sets its
// own list.
RunnerLinter::RunnerLinter(const LintInfo& info, QString compileFlags, Services services)
    : m_services(std::move(services))
    , m_compileFlags(std::move(compileFlags))
    , m_firstInfo(info)
{
    m_runner.setDelegate(this);
    if (m_services.defaults)
        m_runner.setDefaults(m_services.defaults);
}

RunnerLinter::~RunnerLinter()
{
    // The tool is stopped before the copy it may be reading is removed. The delegate is taken back
    // last, because the runner is a member and is destroyed only after this body: it must not call
    // into an object that is half gone.
    stopProcess();
    removeCopy();
    m_runner.setDelegate(nullptr);
}

LintInfo RunnerLinter::info() const
{
    // The first lint info served decides; the one the linter was made for until the pass sets them.
    return lintInfo().isEmpty() ? m_firstInfo : lintInfo().constFirst().toMap();
}

QString RunnerLinter::filePath() const
{
    // While a copy is in use, the document's own path is the answer. Only startCommand() sets
    // m_filePath, so a compile-script lint falls through to the runner's path.
    if (!m_copy.original.isEmpty())
        return m_copy.original;
    return m_filePath.isEmpty() ? m_runner.filePath() : m_filePath;
}

// Returns before the result is known, even when it fails at once: complete() posts the answer to
// the event loop.
void RunnerLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    m_document = &document;
    // Set before anything below can fail, since failedToStart() and complete() do nothing without
    // a completion.
    m_completion = std::move(completion);
    if (lintInfoType(info()) == LintType::CompileScript) {
        startTimeLimit();
        // The runner calls back through the delegate methods and ends in runnerDidFinishRunning().
        m_runner.run(Runner::CompileOnlyMode);
        return;
    }
    // A new file in a folder not made yet: the tool would start in no folder, and no save can place it.
    const QString documentPath = document.filePath();
    const QString folder = QFileInfo(documentPath).absolutePath();
    if (!documentPath.isEmpty() && !QFileInfo(folder).isDir()) {
        failedToStart(QStringLiteral("the folder \"%1\" does not exist").arg(folder));
        return;
    }
    // From here on: a save that never answers counts against the limit too.
    startTimeLimit();
    // The path and the PATH variable may both arrive after the pass has let go of this linter, so
    // the callbacks hold a guarded pointer and not `this`.
    QPointer<RunnerLinter> self(this);
    saveForRunner(m_runner, true, [self](const QString& path) {
        if (!self)
            return;
        // No path means there is no file to lint. The lint ends now instead of waiting for its
        // time limit.
        if (path.isEmpty()) {
            self->finishWithStatus(int(RunStatus::TemporaryFileNotWritten), QString(), std::nullopt);
            return;
        }
        // The linter finds its tool on the login shell's PATH: while the shell is still asked, it waits.
        RunHelper::whenPathVariableIsKnown(self, [self, path] {
            // The time limit or cancelLint() may have taken the completion during the wait; the
            // tool must not be started then.
            if (self && self->m_completion)
                self->startCommand(path);
        });
    });
}

void RunnerLinter::cancelLint()
{
    // Dropped before the runner and the process are stopped, so that a finish reported because of
    // the stop has nobody left to answer.
    m_completion = {};
    if (m_timeLimit)
        m_timeLimit->stop();
    m_runner.stop();
    stopProcess();
    removeCopy();
}

// Prepares the environment, decides between the user's shell and a direct start, and connects the
// signals before the process starts. Each early return has given an answer first, so the lint does
// not hang until its time limit.
void RunnerLinter::startCommand(const QString& path)
{
    m_filePath = path;
    const std::optional<RunnerLanguage> language = languageForRunner(m_runner);
    Process::Environment environment = RunEnvironment::environmentForLanguage(language ? &*language : nullptr);
    RunEnvironment::updateEnvironmentForFilePath(environment, path);
    const QString command = lintInfoTrimmedCommand(info());
    // Put in only for the next call: runnerWillUseEnvironment() moves it to QV_DIAGNOSTICS_COMMAND
    // and gives QV_RUN_COMMAND the document's own run command, or removes it.
    environment.insert(QStringLiteral("QV_RUN_COMMAND"), command);
    runnerWillUseEnvironment(m_runner, environment);

    QString program;
    QStringList arguments;
    if (commandNeedsShell(command)) {
        const QString uuid = lintInfoUUID(info());
        const QVariantList shipped = m_services.shippedLintInfos && document()
            ? m_services.shippedLintInfos(document()->currentLanguage())
            : QVariantList();
        // The UUID alone decides. A shipped entry whose command text was changed still counts as
        // shipped, which is why the message tells the user to copy it.
        const bool isShipped = std::any_of(shipped.cbegin(), shipped.cend(),
            [&uuid](const QVariant& entry) { return lintInfoUUID(entry.toMap()) == uuid; });
        if (isShipped) {
            complete(QVariantList { QVariantMap {
                { QStringLiteral("message"),
                    QStringLiteral("Quorvel: The command of \"%1\" needs a shell, which a shipped linter is not "
                                   "given. Copy the entry to change its command.")
                        .arg(info().value(LintInfoKey::Name).toString()) },
                { QStringLiteral("type"), int(EditorAnnotationType::Configuration) } } });
            return;
        }
        // The user's own command text: their shell reads it, as a run command.
        const QString shell = (m_services.defaults ? *m_services.defaults : UserDefaults::standard())
                                  .stringForKey(QStringLiteral("Shell"));
        program = shell.isEmpty() ? QStringLiteral("/bin/bash") : shell;
        // The command stays one argument, so the shell does all the splitting and expanding. If
        // the shell cannot find the program it exits with 127, the same status that the direct way
        // gives below.
        arguments = { QStringLiteral("-c"), command };
    } else {
        arguments = commandArguments(command, environment);
        // A command without words has nothing to run and ends as a run with no output, not as a
        // missing tool.
        if (arguments.isEmpty()) {
            finishWithStatus(0, QString(), std::nullopt);
            return;
        }
        // Looked up here with the PATH the tool will get, because QProcess would search this
        // program's own PATH. It also tells a missing tool from one that fails to start.
        program = resolvedProgram(arguments.constFirst(), environment);
        if (program.isEmpty()) {
            const QString name = arguments.constFirst();
            // 127 is the status a shell gives for an unknown command, so both ways lead to
            // toolMissing().
            finishWithStatus(127, QStringLiteral("%1: command not found\n").arg(name), std::nullopt);
            return;
        }
        arguments.removeFirst();
    }

    // A folder that is gone (a new file in a folder not made yet) is said as such: the tool is there.
    const QString folder = QFileInfo(path).absolutePath();
    // This is the folder of the file the tool will read, which for a private copy can differ from
    // the document's folder tested in lintDocument().
    if (!QFileInfo(folder).isDir()) {
        failedToStart(QStringLiteral("the folder \"%1\" does not exist").arg(folder));
        return;
    }
    QProcess* process = newProcess(environment);
    process->setWorkingDirectory(folder);
    // Linters print findings on either channel; merged, they are read as one text in the order
    // they arrive.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A tool that reads its standard input gets end of file at once instead of waiting until the
    // time limit.
    process->setStandardInputFile(QProcess::nullDevice());
    const QStringConverter::Encoding encoding = language ? language->outputEncoding : QStringConverter::Utf8;
    m_output.clear();
    // The decoder lives as long as the run because it keeps state: a character whose bytes are
    // split between two reads is put together by the second.
    m_decoder.emplace(encoding);
    m_outputLimit = 0;
    // One output serves all the lint infos, so the most generous cap among them holds: one
    // script-mode info beside a regex one raises it to twenty times the text limit.
    for (const QVariant& served : lintInfo().isEmpty() ? QVariantList { m_firstInfo } : lintInfo())
        m_outputLimit = std::max(m_outputLimit, outputLimit(lintInfoOutputMode(served.toMap())));
    m_droppedLines = 0;
    m_outputCut = false;
    connect(process, &QProcess::readyRead, this, [this, process] { readOutput(process); });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus exitStatus) {
        process->deleteLater();
        // Takes what was still waiting when the process ended, so this must come before the output
        // and the cut flag are looked at. The process may still be read, as deleteLater() only
        // acts once control is back in the event loop.
        readOutput(process);
        const QString name = info().value(LintInfoKey::Name).toString();
        const QString shownName = name.isEmpty() ? lintInfoTrimmedCommand(info()) : name;
        // Notices travel beside the output, through extraRecords(), because the output itself is
        // still plain text that has to be parsed.
        const auto notice = [this](const QString& message) {
            m_notices.append(QVariantMap { { QStringLiteral("message"), message },
                { QStringLiteral("type"), int(EditorAnnotationType::Configuration) } });
        };
        m_notices.clear();
        if (m_outputCut) {
            notice(QStringLiteral("Quorvel: \"%1\" printed more than %2 characters: the %3 lines after them were not "
                                  "read, so their results are not shown.")
                       .arg(shownName, QLocale::system().toString(m_outputLimit),
                           QLocale::system().toString(m_droppedLines)));
        }
        // A tool killed by a signal did not finish its work: what it printed, if anything, is not all there is,
        // and no findings must not read as a clean file. (Our own stops disconnect before they kill.)
        if (exitStatus == QProcess::CrashExit) {
            notice(QStringLiteral("Quorvel: The linter \"%1\" crashed (%2), so its results are missing or incomplete.")
                       .arg(shownName, QString::fromLocal8Bit(::strsignal(exitCode))));
        }
        const QString output = std::exchange(m_output, QString());
        // For a killed process Qt gives the signal number as the exit code. Adding 256 keeps it
        // apart from real exit codes, which end at 255: signal 11 becomes 267. The output goes in
        // twice, once as the result and once as the parser script's input.
        finishWithStatus(exitStatus == QProcess::NormalExit ? exitCode : 256 + exitCode, output, output);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished(), which deals with them. Only a
        // failed start has no finished() to wait for.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        // The program was found on the PATH before the start: whatever failed, it was not its absence.
        failedToStart(process->errorString());
    });
    // Started afresh, so the tool has the whole limit and not just what the save and the wait for
    // the PATH have left.
    startTimeLimit();
    process->start(program, arguments);
}

qsizetype RunnerLinter::outputLimit(int outputMode)
{
    return outputMode == LintOutputMode::UnixStyle || outputMode == LintOutputMode::Regex ? TextOutputSearchLimit
                                                                                         : 20 * TextOutputSearchLimit;
}

// Empties what has arrived so far and is called again for more. Past the cap it goes on reading
// and throws the text away, so that QProcess does not pile it up in its own buffer.
void RunnerLinter::readOutput(QProcess* process)
{
    char buffer[65536];
    for (;;) {
        const qint64 got = process->read(buffer, sizeof buffer);
        if (got <= 0)
            return;
        if (m_outputCut) {
            m_droppedLines += std::count(buffer, buffer + got, '\n');
            continue;
        }
        m_output += m_decoder->decode(QByteArrayView(buffer, got));
        if (m_output.size() <= m_outputLimit)
            continue;
        // Cut at the last line break within the cap, so that no half line is read as a finding.
        const qsizetype lineEnd = m_output.lastIndexOf(QLatin1Char('\n'), m_outputLimit - 1);
        // With a cap of 10 and "abcd\nefg\nhijk\nl", the last line break within the cap is at
        // index 8, so 9 characters are kept and one dropped line break is counted. Without any
        // line break the text is cut hard at the cap.
        const qsizetype keep = lineEnd >= 0 ? lineEnd + 1 : m_outputLimit;
        m_droppedLines = QStringView(m_output).mid(keep).count(QLatin1Char('\n'));
        m_output.truncate(keep);
        // truncate() keeps the memory allocated; this gives back what the dropped part took.
        m_output.squeeze();
        m_outputCut = true;
    }
}

// Makes the timer on first use and restarts it on later calls, so each call gives the full limit
// again.
void RunnerLinter::startTimeLimit()
{
    if (!m_timeLimit) {
        m_timeLimit = new QTimer(this);
        m_timeLimit->setSingleShot(true);
        connect(m_timeLimit, &QTimer::timeout, this, &RunnerLinter::timeLimitPassed);
    }
    // Zero or a negative limit becomes one millisecond, as a timer cannot run for a negative time.
    m_timeLimit->start(std::max(1, m_services.timeLimitMs));
}

void RunnerLinter::timeLimitPassed()
{
    if (!m_completion)
        return;
    const LintInfo served = info();
    // Left invalid for an automatic lint, which the pass receives as an answer without text or
    // records.
    QVariant answer;
    // A lint the user asked for, or one only they start, says why it ended; an automatic one ends quietly.
    if (m_isExplicitLint || (lintInfoUpdateMode(served) & LintUpdate::Manually)) {
        const QString name = served.value(LintInfoKey::Name).toString();
        answer = QVariantList { QVariantMap {
            { QStringLiteral("message"),
                QStringLiteral("Quorvel: The linter \"%1\" did not finish within %2 seconds and was stopped.")
                    .arg(name.isEmpty() ? lintInfoTrimmedCommand(served) : name)
                    .arg(m_services.timeLimitMs / 1000.0) },
            { QStringLiteral("type"), int(EditorAnnotationType::Configuration) } } };
    }
    // Answering first takes the completion away. If the runner then reports its end because it was
    // stopped, finishWithStatus() finds nobody waiting and gives no second answer.
    complete(answer);
    m_runner.stop();
    stopProcess();
}

// Only reports: it leaves the linter's update mode and the record of missing tools alone, unlike
// toolMissing().
void RunnerLinter::failedToStart(const QString& reason)
{
    if (!m_completion)
        return;
    const QString name = info().value(LintInfoKey::Name).toString();
    complete(QVariantList { QVariantMap {
        { QStringLiteral("message"),
            QStringLiteral("Quorvel: The linter \"%1\" could not start: %2.")
                .arg(name.isEmpty() ? lintInfoTrimmedCommand(info()) : name, reason) },
        { QStringLiteral("type"), int(EditorAnnotationType::Configuration) } } });
}

// The new process replaces m_process, so stopProcess() reaches only the latest one; the parser
// script is started after its command has finished. The child makes itself the leader of a new
// group, whose number is then its own process number, and killpg() in stopProcess() relies on
// that. The modifier runs between fork and exec, where only calls that are async-signal-safe, such
// as setpgid(), are allowed.
QProcess* RunnerLinter::newProcess(const Process::Environment& environment)
{
    auto* process = new QProcess(this);
    m_process = process;
    // Filled from `environment` alone, so the tool sees the lint's variables and not those this
    // program was started with.
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process->setProcessEnvironment(processEnvironment);
    // A group of its own, so that stopping a lint takes the tool's children along.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    ToolProcessGroups::addProcess(process);
    return process;
}

void RunnerLinter::stopProcess()
{
    if (!m_process)
        return;
    // Disconnected before the kill, so that the end of the process does not come back as a crash
    // of the linter.
    m_process->disconnect(this);
    // Not reaped while it runs: the group is still the tool's.
    if (m_process->state() != QProcess::NotRunning && m_process->processId() > 0)
        ::killpg(pid_t(m_process->processId()), SIGKILL);
    // Reaches the tool itself if it was stopped so early that its group did not exist yet.
    m_process->kill();
}

// The common end of the runner's lints and of those started here. The order matters: paths are put
// right first, so that a parser script reads the document's path too, then the copy goes, and only
// then is it asked whether anyone still wants the answer.
void RunnerLinter::finishWithStatus(int status, const QString& givenOutput, const std::optional<QString>& givenPiped)
{
    // What the tool says of the copy it read, it says of the document's file.
    QString output = givenOutput;
    std::optional<QString> piped = givenPiped;
    if (!m_copy.original.isEmpty()) {
        output.replace(m_copy.path, m_copy.original);
        if (piped)
            piped->replace(m_copy.path, m_copy.original);
        removeCopy();
    }
    if (!m_completion)
        return; // stopped at its time limit or cancelled: nothing more is wanted
    // Only asks whether there is a parser script. The quoted command line is not used here, since
    // parseWithScript() starts the script without a shell.
    if (const std::optional<QString> pipe = pipeCommandForRunner(m_runner)) {
        const bool stopped = status == int(RunStatus::CompileStopped) || status == int(RunStatus::Stopped);
        // A stopped run leaves half an output, so the script is given none at all.
        const QString input = stopped ? QString() : piped.value_or(QString());
        if (status == 127) {
            // Passed along because the shell's complaint in it may name the program that is
            // missing.
            toolMissing(input);
            return;
        }
        parseWithScript(input);
        return;
    }
    if (status == 127) {
        toolMissing(QString());
        return;
    }
    // Any other status is passed over on purpose, since many linters exit with a non-zero status
    // just because they found something.
    complete(output);
}

// Starts the script as a second process after the command has ended, feeds it the whole output,
// and answers with the records it prints as JSON.
void RunnerLinter::parseWithScript(const QString& input)
{
    LintableDocument* lintable = document();
    const QString script = lintable && m_services.parserScript
        ? m_services.parserScript(lintable->currentLanguage(), lintInfoUUID(info()))
        : QString();
    const std::optional<RunnerLanguage> language = languageForRunner(m_runner);
    ShellTask::Environment environment = RunEnvironment::environmentForLanguage(language ? &*language : nullptr);
    environment.insert(QStringLiteral("QV_DIAGNOSTICS_DIR"), QFileInfo(script).absolutePath());
    const std::optional<ParserScriptCommand> command
        = script.isEmpty() ? std::nullopt : ParserScriptCommand::forScript(script, environment);
    const QString program = command ? command->resolvedProgram(environment) : QString();
    // No script, no way to run it, or no interpreter on the PATH: the answer is an empty list of
    // records.
    if (program.isEmpty()) {
        complete(QVariantList());
        return;
    }
    QProcess* process = newProcess(environment);
    // Copied into the handler, because the input is needed again once the script has finished.
    const ScriptErrorInfo errorInfo { command->commandLine, input, m_isExplicitLint };
    connect(process, &QProcess::finished, this, [this, process, errorInfo](int, QProcess::ExitStatus) {
        process->deleteLater();
        // The script's exit status plays no part: its standard output alone decides, and output
        // that gives no value counts as no records.
        QVariantList records = parseJSONDiagnostics(process->readAllStandardOutput(), info(), errorInfo).value_or(QVariantList());
        for (QVariant& record : records) {
            QVariantMap map = record.toMap();
            // Each record carries the text the script was given, so a reader of the record can get
            // at the tool's raw output.
            map.insert(QStringLiteral("interpretedString"), errorInfo.input);
            record = map;
        }
        complete(records);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        // Without this answer a script that cannot start would keep the lint waiting until its
        // time limit.
        complete(QVariantList());
    });
    // The script gets a full limit of its own, whatever the command has used.
    startTimeLimit();
    process->start(program, command->arguments);
    process->write(input.toUtf8());
    // A script that reads its input to the end would wait forever if the channel stayed open.
    // QProcess closes it only after the text just written has gone out.
    process->closeWriteChannel();
}

// Decides how loudly a missing tool is reported. The first miss of a shipped linter is noted in
// the settings and, unless the user asked for the lint, ends without a message. Other misses give
// a configuration message with one or two buttons.
void RunnerLinter::toolMissing(const QString& input)
{
    LintableDocument* lintable = document();
    const LanguageRef language = lintable ? lintable->currentLanguage() : nullptr;
    const QString uuid = lintInfoUUID(info());
    const QVariantList shipped = m_services.shippedLintInfos && language ? m_services.shippedLintInfos(language) : QVariantList();
    const bool isShipped = std::any_of(
        shipped.cbegin(), shipped.cend(), [&uuid](const QVariant& entry) { return lintInfoUUID(entry.toMap()) == uuid; });
    bool recentlyPrompted = false;
    if (isShipped) {
        UserDefaults& defaults = m_services.defaults ? *m_services.defaults : UserDefaults::standard();
        QVariantMap installation = defaults.dictionaryForKey(InstallationInfoKey);
        QVariantMap record = installation.value(uuid).toMap();
        // The record is kept per lint UUID, and a status in it marks a miss seen before. The miss
        // is noted for an explicit lint as well, which then goes on to the message.
        if (!record.contains(QStringLiteral("status"))) {
            record.insert(QStringLiteral("status"), 127);
            installation.insert(uuid, record);
            defaults.setObject(installation, InstallationInfoKey);
            if (!m_isExplicitLint) {
                // The first miss of a shipped linter is silent: it waits to be asked for.
                if (m_services.setLintInfoKey)
                    m_services.setLintInfoKey(LintInfoKey::UpdateMode, 4, uuid, language);
                complete(QVariantList());
                return;
            }
        }
        const QDateTime prompted = record.value(QStringLiteral("prompted")).toDateTime();
        // A prompt noted 400 ms ago counts as recent, one noted 1,500 ms ago does not. A record
        // without a time gives an invalid date and so counts as not recent.
        recentlyPrompted = prompted.isValid() && prompted.msecsTo(QDateTime::currentDateTime()) < 1000;
    }

    QString name = info().value(LintInfoKey::Name).toString();
    if (pipeCommandForRunner(m_runner)) {
        const QRegularExpressionMatch found = QRegularExpression(CommandNotFoundPattern).match(input);
        QString wordsOnly = name;
        wordsOnly.removeIf([](QChar c) { return !isNameCharacter(c); });
        if (found.hasMatch() && wordsOnly.compare(name, Qt::CaseInsensitive) != 0)
            name = found.captured(1);
    }
    // Without a usable name the message would say nothing, so the lint ends with no records.
    if (name.isEmpty() || name == QLatin1String("(null)")) {
        complete(QVariantList());
        return;
    }

    const QString message = recentlyPrompted
        ? QStringLiteral("Quorvel: Install %1 on your system for helpful tips.").arg(name)
        : QStringLiteral("Quorvel: Could not find \"%1\" on your system.").arg(name);
    // The buttons can be pressed long after this linter is gone, so their blocks hold copies of
    // what they need and never `this`.
    const Services services = m_services;
    const LintInfo served = info();
    const std::function<void()> install = [services, name, served, language] {
        // The button installs nothing itself; it opens a web search for the tool.
        if (services.openUrl)
            services.openUrl(Editor::webSearchUrl(QString(), QStringLiteral("install %1 debian").arg(name)));
        if (lintInfoUpdateMode(served) == LintUpdate::Manually && services.setLintInfoKey)
            services.setLintInfoKey(LintInfoKey::UpdateMode, 1, lintInfoUUID(served), language);
    };
    // The blocks travel inside a QVariant under the exact type std::function<void()>, and whoever
    // takes them out must ask for that type. A bare lambda would be stored as another one.
    QVariantList fixes { QVariantMap { { QStringLiteral("title"), QStringLiteral("Install") },
        { QStringLiteral("block"), QVariant::fromValue(install) } } };
    // The second button needs a language to act on; without one the message has only "Install".
    if (language && !language->uuid().isEmpty()) {
        const QString languageUUID = language->uuid();
        std::function<void()> second;
        QString title;
        if (recentlyPrompted) {
            title = QStringLiteral("Later");
            second = [services, uuid, language] {
                if (services.setLintInfoKey)
                    services.setLintInfoKey(LintInfoKey::UpdateMode, 4, uuid, language);
            };
        } else {
            title = QStringLiteral("Configure");
            second = [services, languageUUID, uuid] {
                if (services.showPreferences)
                    services.showPreferences(languageUUID, uuid);
            };
        }
        fixes.append(QVariantMap { { QStringLiteral("title"), title }, { QStringLiteral("block"), QVariant::fromValue(second) } });
    }
    complete(QVariantList { QVariantMap { { QStringLiteral("message"), message },
        { QStringLiteral("type"), int(EditorAnnotationType::Configuration) }, { QStringLiteral("fixes"), fixes } } });
}

// The one place where the completion is called. Taking it out of the member makes any later call
// do nothing.
void RunnerLinter::complete(const QVariant& output)
{
    if (m_timeLimit)
        m_timeLimit->stop();
    CompletionHandler completion = std::exchange(m_completion, {});
    if (!completion)
        return;
    // Answered from the event loop: the pass may let go of this linter, and with it of the runner or
    // process whose signal is being handled now.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion, output] { completion(output); }, Qt::QueuedConnection);
}

// ---- The runner's questions

void RunnerLinter::saveForRunner(Runner& runner, bool, std::function<void(const QString& path)> completion)
{
    // Saving works on the document behind the editor; without one, the path the editor itself
    // gives is passed on as it is.
    Document* owner = document() ? document()->document() : nullptr;
    if (!owner) {
        // A free-standing editor has no file to lint.
        completion(document() ? document()->filePath() : QString());
        return;
    }
    QPointer<RunnerLinter> self(this);
    saveDocumentForLinting(*owner, runner, [self, owner, &completion](const QString& path) {
        // A path other than the document's own is a private copy. Both paths are kept, one to be
        // replaced in the output and removed, the other to be shown instead. When the tool reads
        // the document's file itself nothing is noted, so removeCopy() will not delete it.
        if (self && !owner->filePath().isEmpty() && path != owner->filePath())
            self->m_copy = { path, owner->filePath() };
        completion(path);
    });
}

void RunnerLinter::removeCopy()
{
    if (!m_copy.path.isEmpty()) {
        QFile::remove(m_copy.path);
        // The copy's folder of its own goes with it (unless another lint of the document uses it now).
        const QString folder = QFileInfo(m_copy.path).absolutePath();
        const Result<QString> shared = Document::temporaryCopyFolder();
        // rmdir() only removes an empty folder, so one that still holds another lint's copy stays.
        // The shared folder is left in place even when it is empty.
        if (!shared || folder != *shared)
            QDir().rmdir(folder);
    }
    m_copy = {};
}

std::optional<RunnerLanguage> RunnerLinter::languageForRunner(Runner&)
{
    return document() ? RunnerLanguage::fromDefinition(document()->currentLanguage(), LanguageController::shared())
                      : std::nullopt;
}

bool RunnerLinter::shouldUseCompilerScriptForRunner(Runner&)
{
    return lintInfoType(info()) == LintType::CompileScript;
}

QString RunnerLinter::compilerFlagsForRunner(Runner&)
{
    return m_compileFlags;
}

QString RunnerLinter::runCommandForRunner(Runner&)
{
    // Goes together with shouldUseCompilerScriptForRunner(): a lint either uses the compile script
    // or has a command, not both.
    return lintInfoType(info()) == LintType::CompileScript ? QString() : lintInfoTrimmedCommand(info());
}

std::optional<QString> RunnerLinter::pipeCommandForRunner(Runner&)
{
    // One script can answer for one lint info only. With several, or in another output mode, the
    // raw output goes to the pass.
    if (lintInfo().size() > 1 || lintInfoOutputMode(info()) != LintOutputMode::Script
        || lintInfoType(info()) == LintType::CompileScript)
        return std::nullopt;
    LintableDocument* lintable = document();
    const QString script = lintable && m_services.parserScript
        ? m_services.parserScript(lintable->currentLanguage(), lintInfoUUID(info()))
        : QString();
    if (script.isEmpty())
        return std::nullopt;
    // Quoted so that a shell reads the path as one word: /a b/parse.py becomes '/a b/parse.py'.
    return QLatin1Char('\'') + stringByEscapingSingleQuotesInShellCommand(script) + QLatin1Char('\'');
}

// Must run after the file was saved for the lint, because QV_ORIGINAL_FILE depends on the copy
// noted then.
void RunnerLinter::runnerWillUseEnvironment(Runner& runner, Process::Environment& environment)
{
    const auto command = environment.constFind(QStringLiteral("QV_RUN_COMMAND"));
    // Saved under its own name first, since QV_RUN_COMMAND is overwritten or removed just below.
    if (command != environment.cend())
        environment.insert(QStringLiteral("QV_DIAGNOSTICS_COMMAND"), *command);
    Document* owner = document() ? document()->document() : nullptr;
    if (owner && !owner->runCommand().isEmpty())
        environment.insert(QStringLiteral("QV_RUN_COMMAND"), owner->runCommand());
    else
        environment.remove(QStringLiteral("QV_RUN_COMMAND"));
    environment.insert(QStringLiteral("QV_DIAGNOSTICS"), QStringLiteral("1"));
    if (!m_copy.original.isEmpty())
        environment.insert(QStringLiteral("QV_ORIGINAL_FILE"), m_copy.original);
    const QString suggested = environment.value(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE"));
    // Keeps the file name but moves it to the lint's temporary folder, so a lint does not write
    // over the result of a real build: "/home/me/a.out" with a QV_TMPDIR of "/tmp/q" becomes
    // "/tmp/q/a.out".
    if (!suggested.isEmpty())
        environment.insert(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE"),
            environment.value(QStringLiteral("QV_TMPDIR")) + QLatin1Char('/') + QFileInfo(suggested).fileName());
    (void)runner;
}

void RunnerLinter::runnerDidFinishRunning(Runner& runner, int status, const QString& consoleText)
{
    finishWithStatus(status, consoleText, runner.pipedString());
}

// ---- Commands without a shell

QStringList RunnerLinter::commandArguments(const QString& command, const Process::Environment& environment)
{
    // Values are put back escaped, character by character, so that the splitter takes them literally.
    static const QRegularExpression variable(QStringLiteral("^\\$(?:\\{(QV_\\w+)\\}|(QV_\\w+))"));
    QString text;
    QChar quote;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        // An escaped character is copied along with its backslash, so `\$QV_FILE` is not filled in
        // and `\"` does not end a quote. Inside single quotes a backslash is an ordinary
        // character.
        if (c == QLatin1Char('\\') && quote != QLatin1Char('\'')) {
            text += c;
            if (i + 1 < command.size())
                text += command.at(++i);
            continue;
        }
        // A quote is closed only by its own kind, so the apostrophe in "it's" opens nothing. The
        // quote mark itself is still copied below, because the splitter needs it.
        if ((c == QLatin1Char('\'') || c == QLatin1Char('"')) && (quote.isNull() || quote == c)) {
            quote = quote.isNull() ? c : QChar();
        } else if (c == QLatin1Char('$') && quote != QLatin1Char('\'')) {
            // The pattern takes the longest name it can: `$QV_FILEx` asks for QV_FILEx, and only
            // `${QV_FILE}x` ends the name early. `$HOME` does not match and stays as plain text.
            const QRegularExpressionMatch match = variable.match(QStringView(command).mid(i));
            if (match.hasMatch()) {
                const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
                for (const QChar v : environment.value(name)) {
                    text += QLatin1Char('\\');
                    text += v;
                }
                // One less than the match, as the loop adds one itself: `${QV_FILE}` has 10
                // characters, so i moves on by 9 here.
                i += match.capturedLength() - 1;
                continue;
            }
        }
        text += c;
    }
    return argumentsArrayWithUnclosedQuote(text);
}

// Follows the same quote and backslash rules as commandArguments(), and the two must stay in step.
// `a | b` needs a shell, while `grep "a|b"` and `a \| b` do not.
bool RunnerLinter::commandNeedsShell(const QString& command)
{
    QChar quote;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\\') && quote != QLatin1Char('\'')) {
            ++i;
            continue;
        }
        if ((c == QLatin1Char('\'') || c == QLatin1Char('"')) && (quote.isNull() || quote == c)) {
            quote = quote.isNull() ? c : QChar();
            continue;
        }
        if (quote == QLatin1Char('\''))
            continue;
        if (c == QLatin1Char('`') || (c == QLatin1Char('$') && i + 1 < command.size() && command.at(i + 1) == QLatin1Char('(')))
            return true;
        // Wildcards, `~` and variables such as `$HOME` are not among these: a command that has
        // only those runs without a shell and gets them as literal text.
        if (quote.isNull() && QStringLiteral("|<>;&").contains(c))
            return true;
    }
    return false;
}

} // namespace qv

#include "diagnostics/lint_controller.h"

#include "diagnostics/json_diagnostics.h"
#include "diagnostics/location_range.h"
#include "diagnostics/parser_script.h"
#include "diagnostics/pid_linter.h"
#include "languages/language_controller.h"
#include "platform/tool_process_groups.h"
#include "run/run_environment.h"
#include "run/runner_delegate.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace qv {

// False means that no script runs and nothing was registered, so the caller still has to deal with
// the output. True means that the answer comes later, from the finished handler or the watchdog.
bool LintController::runScriptWithPath(const QString& scriptPath, const QString& output, Range parseRange,
    const LintInfo& info, LintableDocument* document, const QString& lintedFilePath,
    const std::shared_ptr<ConsoleInfo>& console)
{
    if (!document || scriptPath.isEmpty())
        return false;
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty())
        return false;
    const std::optional<RunnerLanguage> language
        = RunnerLanguage::fromDefinition(document->currentLanguage(), LanguageController::shared());
    ShellTask::Environment environment = RunEnvironment::environmentForLanguage(language ? &*language : nullptr);
    // Set before the command is built, because both the command and the lookup of its program use
    // this environment.
    environment.insert(QStringLiteral("QV_DIAGNOSTICS_DIR"), QFileInfo(scriptPath).absolutePath());
    const std::optional<ParserScriptCommand> command = ParserScriptCommand::forScript(scriptPath, environment);
    if (!command)
        return false;
    const QString program = command->resolvedProgram(environment);
    if (program.isEmpty())
        return false;

    // The range is clipped to the output: (80,50) over 100 characters becomes (80,20). Its start
    // is kept as inputStart, since the script counts from the start of the part it is given.
    const Range whole(0, output.size());
    const Range range = intersectionRange(parseRange, whole);
    const QString input = range == whole ? output : output.mid(range.location, range.length);

    auto* process = new QProcess(this);
    // Starts out empty, so the script gets the variables built above and not the application's
    // own.
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process->setProcessEnvironment(processEnvironment);
    process->setProgram(program);
    process->setArguments(command->arguments);
    // Its own process group, so that a script stopped for taking too long takes its children along.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    ToolProcessGroups::addProcess(process);
    process->start();
    // This blocks the calling thread for up to five seconds. Nothing has been registered yet, so
    // on failure only the process object needs to be disposed of.
    if (!process->waitForStarted(5000) || process->processId() < 1) {
        process->deleteLater();
        return false;
    }
    // Closing the channel gives the script its end of input once the text is written. A script
    // that reads to the end would otherwise wait until the watchdog stops it.
    process->write(input.toUtf8());
    process->closeWriteChannel();

    const auto stand = std::make_shared<PidLinter>(process);
    stand->setLintInfo({ info });
    std::shared_ptr<Linter> linter = stand;
    m_runningLinters[identifier].insert(linter);
    updateLintingShown(identifier);

    const std::weak_ptr<Linter> weak = linter;
    QPointer<LintableDocument> guarded(document);
    const QString commandLine = command->commandLine;
    const Index inputStart = range.location;
    // As a child of the process the timer is deleted with it, so it cannot fire with a dangling
    // process pointer.
    auto* watchdog = new QTimer(process);
    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, this, [this, weak, identifier, info, lintedFilePath, process, console] {
        const std::shared_ptr<Linter> running = weak.lock();
        const auto set = m_runningLinters.find(identifier);
        // The script has been answered for or withdrawn already.
        if (!running || set == m_runningLinters.end() || !set->count(running))
            return;
        if (console && console->doneEditingHandler)
            console->doneEditingHandler();
        // The child made itself a group leader, so its process id is also the group's id.
        if (process->state() != QProcess::NotRunning && process->processId() > 0)
            ::killpg(pid_t(process->processId()), SIGKILL); // not reaped yet: the group is still the script's
        parserScriptTimedOut(identifier, running, info, lintedFilePath);
    });
    watchdog->start(m_parserScriptTimeLimit);
    connect(process, &QProcess::finished, this,
        [this, weak, identifier, info, guarded, lintedFilePath, process, output, input, inputStart, commandLine, console](
            int exitCode, QProcess::ExitStatus exitStatus) {
            // Deletion waits for the event loop, so the output can still be read below.
            process->deleteLater();
            const std::shared_ptr<Linter> running = weak.lock();
            const auto set = m_runningLinters.find(identifier);
            if (!running || set == m_runningLinters.end() || !set->count(running)) {
                if (console && console->doneEditingHandler && !running)
                    console->doneEditingHandler();
                return; // timed out or cancelled: whoever removed it answered for it
            }
            // Removed before its records are applied, so that interpretOutput finds it no longer
            // running.
            set->erase(running);
            if (set->empty())
                m_runningLinters.erase(set);
            updateLintingShown(identifier);
            // The document was closed while the script ran, and there is nowhere to put the
            // records.
            if (!guarded) {
                if (console && console->doneEditingHandler)
                    console->doneEditingHandler();
                return;
            }
            QVariantList records;
            // A crash, a non-zero exit code or unreadable JSON leaves the list empty.
            // interpretOutput is still called, so the pass gets its answer.
            if (exitStatus == QProcess::NormalExit && exitCode == 0) {
                ScriptErrorInfo errorInfo { commandLine, input, false };
                records = parseJSONDiagnostics(process->readAllStandardOutput(), info, errorInfo).value_or(QVariantList());
                // The script saw just the clipped part, so the conversion is told where that part
                // began in the whole output.
                convertMatchedLocations(records, input, inputStart);
                for (QVariant& record : records) {
                    QVariantMap map = record.toMap();
                    // Records carry the whole output, not the part. toMap returns a copy, hence
                    // the write back into the list.
                    map.insert(QStringLiteral("interpretedString"), output);
                    record = map;
                }
            }
            interpretOutput(records, lintInfoUUID(info), guarded.data(), lintedFilePath, console, false, true);
        });
    return true;
}

void LintController::parserScriptTimedOut(
    const QString& identifier, const std::shared_ptr<Linter>& linter, const LintInfo& info, const QString& lintedFilePath)
{
    const auto set = m_runningLinters.find(identifier);
    if (set != m_runningLinters.end()) {
        set->erase(linter);
        if (set->empty())
            m_runningLinters.erase(set);
    }
    updateLintingShown(identifier);
    // Looked up afresh, as the document may have been closed while the script ran.
    LintableDocument* document = documentForIdentifier(identifier);
    if (!document)
        return;
    const QString uuid = lintInfoUUID(info);
    // What the lint info found before stays: the script said nothing new.
    for (const AnnotationEntryPtr& entry : m_addedAnnotations.value(identifier)) {
        if (entry->lintUUID == uuid)
            entry->doNotRemove = true;
    }
    // The timeout is reported where the user asked for the lint, by an explicit pass or a
    // diagnostic run manually. In automatic passes it stays silent.
    if (m_explicitPasses.contains(identifier) || (lintInfoUpdateMode(info) & LintUpdate::Manually)) {
        // The limit is in milliseconds; dividing by 1000.0 keeps fractions, so 2500 is shown as
        // 2.5.
        const QVariantMap message { { QStringLiteral("message"),
                                        QStringLiteral("Quorvel: The output parser script of the diagnostic \"%1\" did not "
                                                       "answer within %2 seconds and was stopped.")
                                            .arg(info.value(LintInfoKey::Name).toString())
                                            .arg(m_parserScriptTimeLimit / 1000.0) },
            { QStringLiteral("type"), 8 } };
        interpretOutput(QVariantList { message }, uuid, document, lintedFilePath);
    } else {
        // No lint info: only the document's other results are applied, and the pass ends.
        interpretOutput(QVariantList(), QString(), document, lintedFilePath);
    }
}

} // namespace qv

/*
 * Runs a debugger's shell script once per question and turns its exit status, output and error
 * text into an answer, log entries and handler calls. run() guards runScript(), which finds the
 * script, executes it through the configured shell and sorts the result. option() fetches its
 * table by the same route and keeps it until clear(). A debug run therefore starts with
 * setDebugger() and ends with clear(), so that the next one begins without old options or an old
 * pipe.
 */
#include "debugger/debugger_script.h"

#include "debugger/debugger_options.h"
#include "debugger/debugger_output_decoding.h"
#include "foundation/crash_report.h"
#include "languages/language_controller.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QDebug>

#include <exception>

namespace qv {

namespace {

// Strips line-break characters from both ends and nothing else, so blanks and tabs survive: "\r\n
// a \n" gives "  a ". For a text made only of line breaks the two positions meet and the result is
// empty.
QString trimmedOfLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto lineBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029)
            || c == QChar(0x85) || c == QChar(0x0B) || c == QChar(0x0C);
    };
    while (start < end && lineBreak(text[start]))
        ++start;
    while (end > start && lineBreak(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

DebuggerScript::DebuggerScript(ScriptPathResolver resolver)
    : m_resolver(std::move(resolver))
{
    // Calling an empty std::function throws, so a default is filled in here and scriptPath() can
    // call the resolver unchecked.
    if (!m_resolver)
        m_resolver = [](const QString& name) {
            return LanguageController::shared().debuggerScriptPathForDebuggerName(name);
        };
}

QString DebuggerScript::scriptPath() const
{
    return m_debugger.isEmpty() ? QString() : m_resolver(m_debugger);
}

std::optional<QString> DebuggerScript::run(
    const std::optional<Environment>& environment, const QStringList& arguments, const std::optional<QString>& input)
{
    if (m_debugger.isEmpty())
        return std::nullopt;
    // Exceptions derived from std::exception, including those a handler throws inside runScript(),
    // end here as a log entry, a crash report and no answer, so callers have a single failure to
    // check for.
    try {
        return runScript(environment, arguments, input);
    } catch (const std::exception& exception) {
        static const QString method = QStringLiteral("DebuggerScript::run");
        m_log.append(QStringLiteral("Caught exception in %1: %2").arg(method, QString::fromLocal8Bit(exception.what())));
        CrashReport::saveCrashReportWithException(exception, method);
        return std::nullopt;
    }
}

std::optional<QString> DebuggerScript::runScript(
    const std::optional<Environment>& environment, const QStringList& arguments, const std::optional<QString>& input)
{
    const QString script = scriptPath();
    if (script.isEmpty()) {
        m_log.appendError(QStringLiteral("The debugger \"%1\" has no script.").arg(m_debugger));
        return std::nullopt;
    }
    const QString configuredShell = UserDefaults::standard().stringForKey(QStringLiteral("Shell"));
    const QString shell = configuredShell.isEmpty() ? QStringLiteral("/bin/bash") : configuredShell;
    const QStringList shellArguments = QStringList { script } + arguments;

    // The callback writes to this local by reference, so it has to run before executeTask returns;
    // the code below reads the result at once.
    ShellTaskResult result;
    ShellTask::executeTask(shell, shellArguments, environment, input ? input->toUtf8() : QByteArray(), nullptr,
        m_timeoutSeconds, ShellTask::Option::RawOutput, [&result](const ShellTaskResult& finished) { result = finished; });

    const QString invocation = shell + QLatin1Char(' ') + shellArguments.join(QLatin1Char(' '));
    const QString output = decodeDebuggerOutput(result.outputData);
    const QString errorOutput = decodeDebuggerOutput(result.errorData);
    const bool failed = result.status != 0 || result.timedOut || result.notStarted;
    if (failed) {
        // A run that timed out or never started can still carry status 0; it is logged as 255 so
        // that the entry does not report a non-zero status of 0.
        const int status = result.status != 0 ? result.status : 255;
        m_log.append(QStringLiteral("debugger.sh exited with non-zero status %1. Invocation: %2").arg(status).arg(invocation));
        if (!result.outputData.isEmpty())
            m_log.append(QStringLiteral("debugger.sh stdout (%1 bytes): %2").arg(result.outputData.size()).arg(output));
    }
    // Error text is logged for successful runs too. The size counts the raw bytes, before
    // decoding.
    if (!result.errorData.isEmpty()) {
        m_log.append(QStringLiteral("debugger.sh stderr produced %1 bytes. Invocation: %2")
                         .arg(result.errorData.size())
                         .arg(invocation));
        m_log.append(QStringLiteral("debugger.sh stderr: %1").arg(errorOutput));
    }
    // A timeout is excluded so that a status left by an interrupted run is not taken for the
    // script's own verdict.
    if (!result.timedOut && result.status == DebuggerFailedStatus && m_debuggerFailed)
        m_debuggerFailed();
    if (failed)
        return std::nullopt;

    // Failed runs have returned by now, so the handler gets error text from successful runs only,
    // and nothing when the text is just line breaks.
    const QString stderrLine = trimmedOfLineBreaks(errorOutput);
    if (!stderrLine.isEmpty() && m_stderr)
        m_stderr(stderrLine + QLatin1Char('\n'));
    return trimmedOfLineBreaks(output);
}

QVariant DebuggerScript::option(const QString& name)
{
    // Only an answer fills the cache. After a failed request the next lookup asks again, and may
    // block for the whole limit again.
    if (!m_options) {
        const std::optional<QString> answer = run(std::nullopt, { QStringLiteral("options") });
        if (!answer)
            return {};
        m_options = parseDebuggerOptions(*answer);
    }
    return m_options->value(name);
}

QVariant DebuggerScript::option(const QString& name, const QString& debuggerName)
{
    return debuggerName.isNull() ? QVariant() : option(name);
}

DebuggerScript::Environment DebuggerScript::extraEnvironment(const QString& parentFolder)
{
    // A path that is already set means the variable was handed out earlier in this run; create()
    // would refuse a second pipe.
    if (!m_pipe.path().isEmpty())
        return {};
    QString folder = parentFolder;
    if (folder.isEmpty()) {
        const Result<QString> temporary = Paths::privateTemporaryFolder();
        if (!temporary) {
            qWarning().noquote() << "No private folder for the debugger's standard error:" << temporary.error().message;
            return {};
        }
        folder = *temporary;
    }
    const Result<QString> path = m_pipe.create(folder);
    if (!path) {
        qWarning().noquote() << path.error().message;
        return {};
    }
    return { { StderrPipeVariable, *path } };
}

void DebuggerScript::clear()
{
    m_options.reset();
    m_debugger.clear();
    m_environment.reset();
    m_pipe.remove();
}

} // namespace qv

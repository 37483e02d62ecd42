#include "completion/modules/python_completion_module.h"

#include "completion/modules/script_completion_module.h"
#include "completion/modules/script_server.h"
#include "run/python_helper.h"
#include "syntax/scopes_protocol.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

namespace {

bool servesRequests(const QString& script)
{
    QFile file(script);
    return file.open(QIODevice::ReadOnly) && file.read(1'000'000).contains("\"--serve\"");
}

// The request of a completion script, sent to the script's server for this Python and environment.
std::optional<CompletionList> askServer(const QString& python, const QString& script, Range range,
    const ScopesProtocol& scopes, const QString& filePath, const ShellTask::Environment& environment)
{
    const TextString& string = scopes.string();
    if (range.location == NotFound || range.location > string.length())
        return std::nullopt;
    const QString text = string.toQString();
    const ScriptCompletionModule::DocumentFile file(filePath, text.toUtf8());
    const ScriptCompletionModule::CaretPosition caret = ScriptCompletionModule::caretPosition(text, range.location);
    const QString folder = QFileInfo(file.path()).absolutePath();
    const QJsonObject request {
        { QStringLiteral("path"), file.path() },
        { QStringLiteral("line"), caret.line },
        { QStringLiteral("column"), caret.column },
        { QStringLiteral("lineText"), caret.lineText },
        { QStringLiteral("folder"), !file.path().isEmpty() && QFileInfo(folder).isDir() ? folder : QString() },
        { QStringLiteral("text"), text },
    };
    const std::optional<QByteArray> answer = ScriptServer::ask(python, { script, QStringLiteral("--serve") },
        environment, QJsonDocument(request).toJson(QJsonDocument::Compact), ScriptCompletionModule::timeoutSeconds());
    if (!answer || answer->trimmed().isEmpty())
        return std::nullopt;
    return ScriptCompletionModule::candidatesFromAnswer(*answer);
}

} // namespace

QString PythonCompletionModule::scriptPath()
{
    return ScriptCompletionModule::completionScriptsDirectory() + QStringLiteral("/jedi.py");
}

std::optional<QVariantMap> PythonCompletionModule::contextForCompletion(QObject* document)
{
    return ScriptCompletionModule::documentContext(document);
}

std::optional<CompletionEntryList> PythonCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>&, CompletionContext& context)
{
    const QString script = scriptPath();
    if (!QFileInfo(script).isFile())
        return std::nullopt;
    const ScriptCompletionModule::DocumentSettings settings = ScriptCompletionModule::documentSettings(context);
    const QString python = PythonHelper::pythonPathForRunCommand(settings.runCommand, settings.environment, false, true);
    if (python.isEmpty())
        return std::nullopt;
    const std::optional<CompletionList> items = servesRequests(script)
        ? askServer(python, script, range, scopes, filePath, settings.environment)
        // A "jedi.py" from before the server (the folder is the user's and keeps older copies) runs per request.
        : ScriptCompletionModule::runScript(python, script, range, scopes, filePath, settings.environment);
    if (!items)
        return std::nullopt;
    return CompletionEntryList { CompletionEntry::withItems(*items, ScriptCompletionModule::EntryScope) };
}

} // namespace qv

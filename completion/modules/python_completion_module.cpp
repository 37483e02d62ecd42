#include "completion/modules/python_completion_module.h"

#include "completion/modules/script_completion_module.h"
#include "run/python_helper.h"

#include <QFileInfo>

namespace qv {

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
    if (python.isEmpty()) {
        setToolName(QStringLiteral("python3"));
        setToolFailure(QStringLiteral("python3"), QStringLiteral("is missing (no Python on the PATH)"));
        return std::nullopt;
    }
    const QString tool = QFileInfo(python).fileName();
    setToolName(tool);
    QString failure;
    const std::optional<CompletionList> items
        = ScriptCompletionModule::runScript(python, script, range, scopes, filePath, settings.environment, &failure);
    if (!failure.isEmpty())
        setToolFailure(tool, failure);
    if (!items)
        return std::nullopt;
    return CompletionEntryList { CompletionEntry::withItems(*items, ScriptCompletionModule::EntryScope) };
}

} // namespace qv

#include "completion/modules/python_completion_module.h"

#include "completion/controller/completion_controller.h"
#include "completion/modules/completion_server.h"
#include "completion/modules/script_completion_module.h"
#include "platform/main_thread.h"
#include "run/python_helper.h"
#include "syntax/scopes_protocol.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QThreadPool>

namespace qv {

namespace {

// Where a candidate came from, for its description: the server's interpreter, the completion request and
// the candidate's place in its answer.
const QString ServerKey = QStringLiteral("_pythonServer");
const QString RequestKey = QStringLiteral("_pythonRequest");
const QString IndexKey = QStringLiteral("_pythonIndex");

struct Servers {
    std::mutex lock;
    QHash<QString, std::shared_ptr<CompletionServer>> byInterpreter;
    // Scripts (by path and time of change) that answered a request as a server only with their exit.
    QSet<QString> runOnce;
};

// Never destroyed: a completion thread may still ask while the program's statics go. The servers end with
// the program all the same, when its descriptors close.
Servers& servers()
{
    static auto* shared = new Servers;
    return *shared;
}

// The server for an interpreter, the script and the environment; one that ran with another script or
// environment is ended (once its last request returns) and replaced.
std::shared_ptr<CompletionServer> serverFor(const QString& python, const QString& script, const ShellTask::Environment& environment)
{
    Servers& all = servers();
    std::lock_guard lock(all.lock);
    std::shared_ptr<CompletionServer>& server = all.byInterpreter[python];
    const QStringList arguments { script, QStringLiteral("--serve") };
    if (!server || server->arguments() != arguments || server->environment() != environment)
        server = std::make_shared<CompletionServer>(python, arguments, environment);
    return server;
}

// How long a request may go unanswered: the script's limit, and never past the time the completion
// gathering gives a module.
std::chrono::milliseconds requestLimit()
{
    const auto script = std::chrono::milliseconds(qint64(ScriptCompletionModule::timeoutSeconds() * 1000));
    return std::min(script, CompletionController::moduleTimeLimit());
}

// A script written before the server (a copy kept in the user's completion scripts folder) prints one answer
// to its arguments and ends: run once per request, as such scripts are.
QString scriptVersion(const QString& script)
{
    return script + u'@' + QString::number(QFileInfo(script).lastModified().toMSecsSinceEpoch());
}

bool runsOnce(const QString& script)
{
    Servers& all = servers();
    std::lock_guard lock(all.lock);
    return all.runOnce.contains(scriptVersion(script));
}

void setRunsOnce(const QString& script)
{
    Servers& all = servers();
    std::lock_guard lock(all.lock);
    all.runOnce.insert(scriptVersion(script));
}

// Whether a server that gave no answer ended as a script that does not serve does: by itself, well.
bool endedWithoutServing(const ShellTaskResult& result)
{
    return result.status == 0 && !result.timedOut && !result.notStarted && !result.cancelled;
}

double seconds(std::chrono::milliseconds limit)
{
    return std::chrono::duration<double>(limit).count();
}

} // namespace

QString PythonCompletionModule::scriptPath()
{
    return ScriptCompletionModule::completionScriptsDirectory() + QStringLiteral("/jedi.py");
}

std::shared_ptr<CompletionServer> PythonCompletionModule::serverForInterpreter(const QString& python)
{
    Servers& all = servers();
    std::lock_guard lock(all.lock);
    return all.byInterpreter.value(python);
}

void PythonCompletionModule::stopServers()
{
    QHash<QString, std::shared_ptr<CompletionServer>> ended;
    {
        Servers& all = servers();
        std::lock_guard lock(all.lock);
        ended.swap(all.byInterpreter);
    }
    for (const std::shared_ptr<CompletionServer>& server : std::as_const(ended))
        server->stop();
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
    const TextString& string = scopes.string();
    if (range.location == NotFound || range.location > string.length())
        return std::nullopt;
    ScriptCompletionModule::DocumentSettings settings = ScriptCompletionModule::documentSettings(context);
    const QString python = PythonHelper::pythonPathForRunCommand(settings.runCommand, settings.environment, false, true);
    if (python.isEmpty()) {
        setToolName(QStringLiteral("python3"));
        setToolFailure(QStringLiteral("python3"), QStringLiteral("is missing (no Python on the PATH)"));
        return std::nullopt;
    }
    const QString tool = QFileInfo(python).fileName();
    setToolName(tool);
    if (runsOnce(script))
        return completionsOfOneRun(python, script, range, scopes, filePath, settings.environment);

    // The caret as jedi counts: a 1-based line, and a 1-based column in characters of the line.
    const QString text = string.toQString();
    const QStringView before = QStringView(text).left(range.location);
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    QJsonObject request {
        { QStringLiteral("op"), QStringLiteral("complete") },
        { QStringLiteral("line"), before.count(u'\n') + 1 },
        { QStringLiteral("column"), qint64(before.mid(lineStart).toUcs4().size()) + 1 },
        { QStringLiteral("source"), text },
    };
    // A document without a folder is completed as text alone.
    if (filePath.contains(u'/')) {
        request.insert(QStringLiteral("path"), filePath);
        request.insert(QStringLiteral("folder"), QFileInfo(filePath).absolutePath());
    }
    // Each request says where it is; the server runs where it was started.
    settings.environment.remove(QStringLiteral("PWD"));
    const std::shared_ptr<CompletionServer> server = serverFor(python, script, settings.environment);
    const std::chrono::milliseconds limit = requestLimit();
    qint64 id = 0;
    // The gathering names a module that passed its time limit before it stops it.
    const CompletionServer::Reply reply = server->request(std::move(request), limit, &id, [this] { return toolFailure().has_value(); });
    const QJsonValue answer = reply.answer ? reply.answer->value(QStringLiteral("items")) : QJsonValue();
    if (!answer.isArray()) {
        if (!reply.answer && endedWithoutServing(reply.result)) {
            setRunsOnce(script);
            return completionsOfOneRun(python, script, range, scopes, filePath, settings.environment);
        }
        const QString failure = ScriptCompletionModule::failureOfRun(reply.result, false, seconds(limit));
        if (!failure.isEmpty())
            setToolFailure(tool, failure);
        return std::nullopt;
    }
    const std::optional<CompletionList> items = ScriptCompletionModule::candidatesFromArray(answer.toArray());
    if (!items)
        return std::nullopt;
    for (qsizetype i = 0; i < items->size(); ++i) {
        Completion& item = *items->at(i);
        item.extraData.insert(ServerKey, python);
        item.extraData.insert(RequestKey, id);
        item.extraData.insert(IndexKey, i);
    }
    return CompletionEntryList { CompletionEntry::withItems(*items, ScriptCompletionModule::EntryScope) };
}

std::optional<CompletionEntryList> PythonCompletionModule::completionsOfOneRun(const QString& python, const QString& script,
    Range range, const ScopesProtocol& scopes, const QString& filePath, const ShellTask::Environment& environment)
{
    QString failure;
    const std::optional<CompletionList> items
        = ScriptCompletionModule::runScript(python, script, range, scopes, filePath, environment, &failure);
    if (!failure.isEmpty())
        setToolFailure(QFileInfo(python).fileName(), failure);
    if (!items)
        return std::nullopt;
    return CompletionEntryList { CompletionEntry::withItems(*items, ScriptCompletionModule::EntryScope) };
}

std::optional<bool> PythonCompletionModule::shouldProvideDescriptionForCompletion(const Completion& completion)
{
    if (!completion.extraData.contains(RequestKey))
        return std::nullopt;
    return !completion.description.isValid() || completion.description.isNull();
}

bool PythonCompletionModule::describeCompletion(const Completion& completion, const std::function<void(const QVariant&)>& handler)
{
    if (!completion.extraData.contains(RequestKey))
        return false;
    const std::shared_ptr<CompletionServer> server = serverForInterpreter(completion.extraData.value(ServerKey).toString());
    if (!server) {
        handler(QVariant());
        return true;
    }
    const QJsonObject request {
        { QStringLiteral("op"), QStringLiteral("describe") },
        { QStringLiteral("of"), completion.extraData.value(RequestKey).toLongLong() },
        { QStringLiteral("index"), completion.extraData.value(IndexKey).toLongLong() },
    };
    // The server may still be busy with a completion: asked off the main thread, answered on it.
    startOnThreadPool(*backgroundPool(), [server, request, handler] {
        const CompletionServer::Reply reply = server->request(request, requestLimit());
        const QJsonValue text = reply.answer ? reply.answer->value(QStringLiteral("description")) : QJsonValue();
        const QVariant description = text.isString() && !text.toString().isEmpty() ? QVariant(text.toString()) : QVariant();
        runOnMainThread([handler, description] { handler(description); });
    });
    return true;
}

} // namespace qv

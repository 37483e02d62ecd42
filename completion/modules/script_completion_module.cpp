/*
 * Gets completion candidates from an external script: dynamicCompletions() resolves the script's
 * path inside the completion folder, picks an interpreter, has runScript() run it on the
 * document's text and wraps the candidates in one entry. The document itself is read beforehand by
 * documentContext(), whose plain values documentSettings() later turns back into a run
 * environment. failureOfRun() tells a failure that should be named from a cancelled run or an
 * empty answer. The script name is guarded by the object's own lock; the folder and timeout
 * overrides are shared by the whole process.
 */
#include "completion/modules/script_completion_module.h"

#include "documents/document.h"
#include "documents/document_language_services.h"
#include "editor/document/document_editor.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/python_helper.h"
#include "run/run_environment.h"
#include "syntax/scopes_protocol.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(completionScripts, "qv.completion.scripts")

std::mutex& folderLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<double>& timeoutOverride()
{
    static std::atomic<double> seconds { 0 };
    return seconds;
}

// Takes no lock itself: callers must hold folderLock() for as long as they use the reference.
QString& folderOverride()
{
    static QString path;
    return path;
}

// Copies the shipped folder's files into `to`, keeping what is there.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // `source` starts with `from`, so the rest keeps its slash: from "/s/C", the file
        // "/s/C/lib/a.py" goes to `to` + "/lib/a.py". A `from` that ended in a slash would lose
        // that separator.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else if (!QFileInfo::exists(target))
            QFile::copy(source, target);
    }
}

// One path component: no folder part, not "." or "..".
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\0') && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// documentContext() writes these two entries and documentSettings() reads them back, so both must
// use the same keys.
const QString LanguageDirectoryKey = QStringLiteral("languageDirectory");
const QString ScriptDirectoryKey = QStringLiteral("languageScriptDirectory");

struct ContextLanguage : RunLanguage {
    QString directory;
    QString scripts;
    QString languageDirectory() const override { return directory; }
    QString scriptDirectory() const override { return scripts; }
};

} // namespace

// -- The folder --

QString ScriptCompletionModule::completionScriptsDirectory()
{
    // Held through the copy too, so a second thread waits for the complete folder and does not
    // find it half filled.
    std::lock_guard lock(folderLock());
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString folder = Paths::supportFolder() + QStringLiteral("/Completion");
    // Only a missing folder is filled. One that exists is left as it is, so a script deleted by
    // the user does not come back.
    if (!QFileInfo(folder).isDir()) {
        const QString shipped = Paths::sharedSupportFolder() + QStringLiteral("/Completion");
        if (QFileInfo(shipped).isDir())
            copyFolder(shipped, folder);
    }
    return folder;
}

void ScriptCompletionModule::setTimeoutSeconds(double seconds)
{
    timeoutOverride() = seconds;
}

double ScriptCompletionModule::timeoutSeconds()
{
    return timeoutOverride() > 0 ? timeoutOverride().load() : TimeoutSeconds;
}

void ScriptCompletionModule::setCompletionScriptsDirectory(const QString& path)
{
    std::lock_guard lock(folderLock());
    folderOverride() = path;
}

// -- The script --

void ScriptCompletionModule::setScript(const QString& script)
{
    std::lock_guard lock(m_lock);
    if (isPlainFileName(script)) {
        m_script = script;
    } else {
        if (!script.isEmpty())
            qCWarning(completionScripts) << "Refused the completion script name" << script;
        m_script.clear();
    }
}

QString ScriptCompletionModule::script() const
{
    std::lock_guard lock(m_lock);
    return m_script;
}

QString ScriptCompletionModule::scriptPath() const
{
    const QString name = script();
    if (!isPlainFileName(name))
        return {};
    const QString folder = completionScriptsDirectory();
    const QString path = folder + u'/' + name;
    // A link may point elsewhere: the script must still lie in the folder.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The folder is resolved too, as it may itself be reached through a link. The slash in the
    // prefix test matters: without it "/a/Completion2/x.py" would pass for a folder
    // "/a/Completion". A path that does not exist has an empty canonical form and is refused.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || canonicalFolder.isEmpty() || !canonical.startsWith(canonicalFolder + u'/'))
        return {};
    return canonical;
}

QString ScriptCompletionModule::interpreterForScript(const QString& path, const QString& firstLine)
{
    static const QRegularExpression shebang(QStringLiteral("^#!([^\\n\\s]+)"));
    const QRegularExpressionMatch match = shebang.match(firstLine);
    if (match.hasMatch() && match.captured(1).startsWith(u'/'))
        return match.captured(1);
    // A relative program waits until the extensions have been tried: "#!python3" in "a.py" gives
    // /usr/bin/python3, in "a.txt" it gives "python3". The suffix is compared in lower case, so
    // "A.PY" counts as Python.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("py"))
        return QStringLiteral("/usr/bin/python3");
    if (extension == QLatin1String("sh")) {
        const QString shell = UserDefaults::standard().stringForKey(QStringLiteral("Shell"));
        return shell.isEmpty() ? QStringLiteral("/bin/bash") : shell;
    }
    if (extension == QLatin1String("perl"))
        return QStringLiteral("/usr/bin/perl");
    if (extension == QLatin1String("rb"))
        return QStringLiteral("/usr/bin/ruby");
    if (extension == QLatin1String("php"))
        return QStringLiteral("/usr/bin/php");
    return match.hasMatch() ? match.captured(1) : QString();
}

// -- The document --

QVariantMap ScriptCompletionModule::documentContext(QObject* object)
{
    QVariantMap context;
    auto* editor = qobject_cast<DocumentEditor*>(object);
    auto* document = qobject_cast<Document*>(editor ? editor->document() : object);
    if (!document)
        return context;
    const QString uuid = document->currentLanguageUUID();
    if (!uuid.isEmpty()) {
        context.insert(QStringLiteral("language"), uuid);
        if (const std::optional<RunnerLanguage> language = DocumentLanguageServices::shared().runnerLanguage(uuid)) {
            context.insert(LanguageDirectoryKey, language->languageDirectory());
            context.insert(ScriptDirectoryKey, language->scriptDirectory());
        }
    }
    if (!document->runCommand().isEmpty())
        context.insert(QStringLiteral("runCommand"), document->runCommand());
    return context;
}

ScriptCompletionModule::DocumentSettings ScriptCompletionModule::documentSettings(CompletionContext& context)
{
    QVariantMap values;
    {
        std::lock_guard lock(context);
        values = context.object().values;
    }
    DocumentSettings settings;
    settings.runCommand = values.value(QStringLiteral("runCommand")).toString();
    if (values.contains(QStringLiteral("language"))) {
        ContextLanguage language;
        language.directory = values.value(LanguageDirectoryKey).toString();
        language.scripts = values.value(ScriptDirectoryKey).toString();
        settings.environment = RunEnvironment::environmentForLanguage(&language);
    } else {
        settings.environment = RunEnvironment::environmentForLanguage(nullptr);
    }
    return settings;
}

std::optional<QVariantMap> ScriptCompletionModule::contextForCompletion(QObject* document)
{
    return documentContext(document);
}

// -- The copy of an unsaved document --

ScriptCompletionModule::DocumentFile::DocumentFile(const QString& filePath, const QByteArray& text)
    : m_path(filePath)
{
    // A path with a folder is handed on as it is, and an empty one stays empty. No copy is made,
    // so m_folder stays empty and the destructor removes nothing.
    if (filePath.isEmpty() || filePath.contains(u'/'))
        return;
    const Result<QString> temporary = Paths::privateTemporaryFolder();
    if (!temporary) {
        qCWarning(completionScripts).noquote()
            << QStringLiteral("Could not create Quorvel temp directory. Error: %1").arg(temporary.error().message);
        return;
    }
    // A folder of our own inside the private folder keeps the document's name free for the tool to see.
    QTemporaryDir folder(*temporary + QStringLiteral("/completion-XXXXXX"));
    if (!folder.isValid()) {
        qCWarning(completionScripts).noquote()
            << QStringLiteral("Could not create Quorvel temp directory. Error: %1").arg(folder.errorString());
        return;
    }
    // The QTemporaryDir is a local and would delete the folder on leaving the constructor. Removal
    // passes to the destructor through m_folder, which is set before the file is opened so that a
    // failed write is cleaned up too.
    folder.setAutoRemove(false);
    m_folder = folder.path();
    const QString name = isPlainFileName(filePath) ? filePath : QStringLiteral("untitled");
    m_path = m_folder + u'/' + name;
    const QByteArray encoded = QFile::encodeName(m_path);
    // O_EXCL and O_NOFOLLOW make the open fail if something already has that name, a link
    // included, so nothing existing is written to.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // write() may take only part of the bytes: of 10000, a first call taking 4096 leaves `done` at
    // 4096 and the next one starts there. An interrupted call is repeated, zero bytes count as
    // failure, and an empty text needs no call.
    for (qsizetype done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += std::max<ssize_t>(n, 0);
    }
    if (fd >= 0)
        ::close(fd);
    if (!written)
        qCWarning(completionScripts).noquote()
            << QStringLiteral("Could not save temporary file for code completion. Error: %1").arg(QString::fromLocal8Bit(strerror(errno)));
}

ScriptCompletionModule::DocumentFile::~DocumentFile()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

// -- Running --

std::optional<CompletionList> ScriptCompletionModule::candidatesFromAnswer(const QByteArray& answer)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (!json.isArray()) {
        qCWarning(completionScripts) << "A completion script answered JSON that is not an array";
        return std::nullopt;
    }
    return candidatesFromArray(json.array());
}

std::optional<CompletionList> ScriptCompletionModule::candidatesFromArray(const QJsonArray& array)
{
    CompletionList items;
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            qCWarning(completionScripts) << "A completion script answered an array holding something other than objects";
            return std::nullopt;
        }
        // An object that makes no candidate is skipped and the rest are kept, unlike a non-object,
        // which discards the whole answer.
        if (CompletionPtr item = Completion::fromDictionary(element.toObject().toVariantMap()))
            items.append(item);
    }
    return items;
}

QString ScriptCompletionModule::failureOfRun(const ShellTaskResult& result, bool answered, double timeoutSeconds)
{
    // The order decides the wording: a cancelled run is silent, and a timeout is named before the
    // exit status is looked at. With an answer that could be read, a non-zero status does not
    // count as a failure. For status 1 and error output ending in "ImportError: no x\n", trimming
    // drops the last newline and the result is "crashed (exit status 1): ImportError: no x".
    if (result.cancelled)
        return {};
    if (result.timedOut)
        return QStringLiteral("timed out (no answer in %1 s)").arg(timeoutSeconds);
    // The last line the tool wrote to its error output says why (a traceback ends with it), kept short.
    QString said = QString::fromUtf8(result.errorData.isEmpty() ? result.errorOutput.toUtf8() : result.errorData)
                       .trimmed()
                       .section(u'\n', -1)
                       .left(160);
    if (result.notStarted)
        return said.isEmpty() ? QStringLiteral("could not be started") : QStringLiteral("could not be started: ") + said;
    if (answered)
        return {};
    if (result.status != 0)
        return QStringLiteral("crashed (exit status %1)").arg(result.status) + (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    return QStringLiteral("gave an answer that is not a completion list");
}

std::optional<CompletionList> ScriptCompletionModule::runScript(const QString& interpreter, const QString& scriptPath,
    Range range, const ScopesProtocol& scopes, const QString& filePath, ShellTask::Environment environment,
    QString* failure)
{
    const TextString& string = scopes.string();
    if (range.location == NotFound || range.location > string.length())
        return std::nullopt;
    const QString text = string.toQString();
    // Must live until the task has ended, since its destructor deletes the copy the tool reads.
    const DocumentFile file(filePath, text.toUtf8());
    // Lines are found in UTF-16 units but the column counts whole characters. For "ab\ncd" and
    // location 4 one newline lies before the caret, so `line` is 2, `start` 3, `lineText` "c" and
    // `column` 2. An emoji made of two units adds one to the column.
    Index start = range.location;
    int line = 1;
    for (Index i = 0; i < range.location; ++i)
        if (text.at(i) == u'\n')
            ++line;
    while (start > 0 && text.at(start - 1) != u'\n')
        --start;
    const QString lineText = text.mid(start, range.location - start);
    const QString column = QString::number(QStringView(lineText).toUcs4().size() + 1);
    const QString folder = QFileInfo(file.path()).absolutePath();
    // PWD is removed when there is no folder to name, as a value already in the environment would
    // point the tool elsewhere.
    if (!file.path().isEmpty() && QFileInfo(folder).isDir())
        environment.insert(QStringLiteral("PWD"), folder);
    else
        environment.remove(QStringLiteral("PWD"));
    // Stays unset for a run that did not start, timed out or was cancelled, so a partial answer is
    // not parsed. The handler fills these locals by reference, and the code after the call relies
    // on it having run by then.
    std::optional<QByteArray> output;
    ShellTaskResult ran;
    const double timeout = timeoutSeconds();
    ShellTask::executeTask(interpreter,
        { scriptPath, file.path(), QString::number(line), column, lineText }, environment, text.toUtf8(), nullptr,
        timeout, ShellTask::Option::RawOutput | ShellTask::Option::KillWhenCancelled,
        [&output, &ran](const ShellTaskResult& result) {
            ran = result;
            if (!result.notStarted && !result.timedOut && !result.cancelled)
                output = result.outputData;
        });
    std::optional<CompletionList> items;
    // Parsed whatever the exit status. Blank output leaves `items` unset even for a good run;
    // `answered` then keeps that from being reported as a failure.
    if (output && !output->trimmed().isEmpty())
        items = candidatesFromAnswer(*output);
    // An empty answer from a tool that ended well is "nothing to offer".
    const bool answered = items || (output && output->trimmed().isEmpty() && ran.status == 0);
    if (failure)
        *failure = failureOfRun(ran, answered, timeout);
    return items;
}

std::optional<CompletionEntryList> ScriptCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>&, CompletionContext& context)
{
    const QString path = scriptPath();
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString firstLine = QString::fromUtf8(file.readLine(4096));
    QString interpreter = interpreterForScript(path, firstLine);
    if (interpreter.isEmpty())
        return std::nullopt;
    const DocumentSettings settings = documentSettings(context);
    const QString program = QFileInfo(interpreter).fileName();
    // Only these exact names are swapped for the Python of the document's run command;
    // "python3.11" in a "#!" line is kept.
    if (program == QLatin1String("python") || program == QLatin1String("python3")) {
        const QString python = PythonHelper::pythonPathForRunCommand(settings.runCommand, settings.environment, false, true);
        if (!python.isEmpty())
            interpreter = python;
    }
    // Taken after the swap, so the name and a failure refer to the program that really runs.
    const QString tool = QFileInfo(interpreter).fileName();
    setToolName(tool);
    QString failure;
    const std::optional<CompletionList> items
        = runScript(interpreter, path, range, scopes, filePath, settings.environment, &failure);
    if (!failure.isEmpty())
        setToolFailure(tool, failure);
    if (!items)
        return std::nullopt;
    return CompletionEntryList { CompletionEntry::withItems(*items, EntryScope) };
}

} // namespace qv

/*
 * Builds the variables that a run's scripts and programs see, and answers whether a compiler can
 * be found. environmentForLanguage() makes the base map; the file and debugger functions then
 * insert into a map the caller passes, replacing entries of the same name. The unsaved-folder
 * provider and the compiler answer are shared state under one mutex, which is released before
 * calling out to other code. Debugger exchange files are cleared separately, by run id.
 */
#include "run/run_environment.h"

#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_helper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <unistd.h>

namespace qv {

namespace {

QMutex s_lock;
std::function<QString()> s_unsavedFolder;
enum class Answer { Undetermined, No, Yes };
Answer s_developerTools = Answer::Undetermined;
qint64 s_lastCheckMs = 0;
constexpr qint64 RecheckMilliseconds = 15000;

// QVariant would turn a boolean into "true" or "false"; scripts get 1 or 0 instead.
QString variableValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

// The private temporary folder; why there is none is logged.
Result<QString> temporaryFolder()
{
    Result<QString> folder = Paths::privateTemporaryFolder();
    if (!folder)
        qWarning().noquote()
            << QStringLiteral("Failed to create temporary directory. Error: %1").arg(folder.error().message);
    return folder;
}

// The name as the run commands pass it, in the file's folder where they run: a name that begins with
// "-" gets "./" in front, so that no tool reads it as an option.
QString commandLineFileName(const QString& name)
{
    return name.startsWith(u'-') ? QStringLiteral("./") + name : name;
}

// The setting is a dictionary keyed by debugger name; a debugger without an entry counts as false.
bool debuggerSetting(const QString& key, const QString& debuggerName)
{
    return UserDefaults::standard().dictionaryForKey(key).value(debuggerName).toBool();
}

} // namespace

QString RunEnvironment::developerFolder()
{
    return Paths::sharedSupportFolder() + QStringLiteral("/Developer");
}

// An empty function is allowed and removes the provider, since the provider is tested before it is
// called.
void RunEnvironment::setUnsavedFolderProvider(std::function<QString()> provider)
{
    QMutexLocker lock(&s_lock);
    s_unsavedFolder = std::move(provider);
}

// The user's variables go in first, so those set unconditionally afterwards, such as PATH and
// QV_VERSION, override them. HOME is the exception: the user's value is kept. The language may be
// null, in which case the script and language folders are not set here.
RunEnvironment::Environment RunEnvironment::environmentForLanguage(const RunLanguage* language)
{
    Environment environment;
    const QVariantMap userVariables = UserDefaults::standard().dictionaryForKey(QStringLiteral("Environment"));
    for (auto it = userVariables.cbegin(); it != userVariables.cend(); ++it)
        environment.insert(it.key(), variableValue(it.value()));

    const QString developerBin = developerFolder() + QStringLiteral("/bin");
    const QString loginPath = RunHelper::automaticallyDeterminedPathVariable();
    const QString userPath = userVariables.value(QStringLiteral("PATH")).toString();
    QString path = loginPath;
    if (!path.isEmpty()) {
        // Login folders come first, then the user's, then the developer folder, so a tool in the
        // login PATH wins over one of the same name further back. A login PATH of "/usr/bin" and a
        // user PATH of "/opt/x" give "/usr/bin:/opt/x:" followed by the developer bin folder.
        if (!userPath.isEmpty())
            path += QLatin1Char(':') + userPath;
        path += QLatin1Char(':') + developerBin;
    } else {
        path = developerBin;
    }
    // Replaces the plain user PATH that the loop above copied in.
    environment.insert(QStringLiteral("PATH"), path);

    static const QString ownHome = qEnvironmentVariable("HOME");
    if (!environment.contains(QStringLiteral("HOME")) && !ownHome.isEmpty())
        environment.insert(QStringLiteral("HOME"), ownHome);
    // Without a private folder the variable is empty, and the scripts refuse it rather than use a path
    // someone else may control.
    const Result<QString> temporary = temporaryFolder();
    environment.insert(QStringLiteral("QV_TMPDIR"), temporary ? *temporary : QString());
    std::function<QString()> unsavedFolder;
    {
        // The provider is copied under the lock and called after its release. The mutex is not
        // recursive, so a provider that came back into a function taking this lock would otherwise
        // deadlock.
        QMutexLocker lock(&s_lock);
        unsavedFolder = s_unsavedFolder;
    }
    if (unsavedFolder)
        environment.insert(QStringLiteral("QV_UNSAVED_DIR"), unsavedFolder());
    environment.insert(QStringLiteral("QV_DEVELOPER_DIR"), developerFolder());
    if (language) {
        const QString scripts = language->scriptDirectory();
        const QString folder = language->languageDirectory();
        if (!scripts.isEmpty())
            environment.insert(QStringLiteral("QV_SCRIPTS_DIR"), scripts);
        if (!folder.isEmpty())
            environment.insert(QStringLiteral("QV_LANGUAGE_DIR"), folder);
    }
    const QString version = QCoreApplication::applicationVersion();
    // The version compiled in stands in when the application has not set one.
    environment.insert(QStringLiteral("QV_VERSION"), version.isEmpty() ? QStringLiteral(QV_PROJECT_VERSION) : version);
    return environment;
}

// For "/p/main.c" this sets the name to "main.c", PWD to "/p" and the suggested output to
// "/p/main", unless the preference moves output to the temporary folder.
void RunEnvironment::updateEnvironmentForFilePath(Environment& environment, const QString& path)
{
    const QFileInfo file(path);
    environment.insert(QStringLiteral("QV_FILE"), path);
    environment.insert(QStringLiteral("QV_FILENAME"), commandLineFileName(file.fileName()));
    environment.insert(QStringLiteral("filename"), commandLineFileName(file.fileName()));
    environment.insert(QStringLiteral("PWD"), file.path());
    // Only the last suffix is cut, so "a.test.c" gives "a.test". A name like ".c" has nothing
    // before its dot and is used whole, as the output path would otherwise end in "/".
    const QString baseName = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
    QString outputFolder = file.path();
    if (UserDefaults::standard().boolForKey(QStringLiteral("WriteCompilerOutputFilesToTemporaryDirectory"))) {
        // Without a private folder the program is written beside its source.
        if (const Result<QString> temporary = temporaryFolder())
            outputFolder = *temporary;
    }
    environment.insert(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE"), outputFolder + QLatin1Char('/') + baseName);
}

// QV_DEBUGGING is set in every case. The rest needs a debugger name, because the two display flags
// are stored per debugger; the sort mode is one value shared by all of them.
void RunEnvironment::addDebuggerVariables(
    Environment& environment, const QString& debuggerName, const QString& debuggerDirectory)
{
    environment.insert(QStringLiteral("QV_DEBUGGING"), QStringLiteral("1"));
    if (debuggerName.isEmpty())
        return;
    if (!debuggerDirectory.isEmpty())
        environment.insert(QStringLiteral("QV_DEBUGGER_DIR"), debuggerDirectory);
    auto flag = [&](const char* key) {
        return debuggerSetting(QLatin1String(key), debuggerName) ? QStringLiteral("1") : QStringLiteral("0");
    };
    environment.insert(QStringLiteral("QV_DEBUGGER_VARIABLES_SHOW_TYPES"), flag("DebuggerVariablesDisplayTypes"));
    environment.insert(QStringLiteral("QV_DEBUGGER_VARIABLES_SHOW_ALL"), flag("DebuggerVariablesShowAll"));
    environment.insert(QStringLiteral("QV_DEBUGGER_VARIABLES_SORT_MODE"),
        QString::number(UserDefaults::standard().integerForKey(QStringLiteral("DebuggerVariablesSortMode"))));
}

void RunEnvironment::removeDebuggerExchangeFiles(quint64 runId)
{
    const Result<QString> folder = Paths::privateTemporaryFolder();
    if (!folder)
        return;
    // The id must stand between "_" and ".", so for run 16384 both "x_debug_16384.log" and
    // "x_debug_in_16384.fifo" match, but "x_debug_163840.log" does not.
    const QRegularExpression exchange(
        QStringLiteral("^[A-Za-z0-9]+_debug_(?:[a-z]+_)?%1\\.[A-Za-z0-9.]+$").arg(runId));
    QDir dir(*folder);
    // QDir::Files lists regular files only; QDir::System adds FIFOs and sockets.
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (exchange.match(name).hasMatch())
            dir.remove(name);
    }
}

// Looks for cc, gcc or clang in the folders of the login PATH. A yes is kept until the program
// ends, while a no is checked again once more than 15 seconds have passed, so tools installed
// meanwhile are noticed.
bool RunEnvironment::hasDeveloperTools()
{
    QMutexLocker lock(&s_lock);
    if (s_developerTools == Answer::Yes)
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (s_developerTools == Answer::Undetermined || now - s_lastCheckMs > RecheckMilliseconds) {
        // Stamped before the lock is released, so that while an earlier no is being rechecked,
        // other callers get that answer instead of searching too. Before the first answer, each
        // caller searches for itself.
        s_lastCheckMs = now;
        lock.unlock();
        const QString path = RunHelper::automaticallyDeterminedPathVariable();
        bool found = false;
        for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            for (const char* compiler : { "cc", "gcc", "clang" })
                if (QFileInfo(dir + QLatin1Char('/') + QLatin1String(compiler)).isExecutable())
                    found = true;
        lock.relock();
        s_developerTools = found ? Answer::Yes : Answer::No;
    }
    return s_developerTools == Answer::Yes;
}

} // namespace qv

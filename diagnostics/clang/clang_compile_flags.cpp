/*
 * Gathers the flags libclang needs to read a C-family file much as its project builds it. There
 * are three routes, and the caller picks among them: a compile command from a compilation
 * database, the verbose output of a preprocessing run, and a fallback of language flags with
 * libclang's own headers. The first two cut a full command line down to what matters for parsing
 * and then filter it. No results are kept between calls, so a caller that wants to avoid repeated
 * searches or compiler runs has to remember the answer itself.
 */
#include "diagnostics/clang/clang_compile_flags.h"

#include "foundation/shell_task.h"
#include "foundation/shell_words.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "run/run_helper.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <dlfcn.h>

namespace qv {

namespace {

// Bounds the compiler run, as the calling thread waits for it.
constexpr double DiscoveryTimeoutSeconds = 10;

// Takes over the CXString. Its characters belong to it, so they are copied before it is disposed
// of, and a string must be passed here only once.
QString takeString(const Libclang* clang, CXString string)
{
    const char* text = clang->clang_getCString(string);
    QString result = text ? QString::fromUtf8(text) : QString();
    clang->clang_disposeString(string);
    return result;
}

// Options whose value is a path read relative to the folder the compiler runs in.
const QStringList& pathOptions()
{
    static const QStringList options { "-I", "-isystem", "-iquote", "-idirafter", "-include" };
    return options;
}

QString absolutePath(const QString& path, const QString& directory)
{
    // With "../inc" and the folder "/p/build" this gives "/p/inc". An empty folder leaves a
    // relative path as it is.
    return QDir::isAbsolutePath(path) || directory.isEmpty() ? path : QDir::cleanPath(directory + u'/' + path);
}

bool isSourceFile(const QString& argument, const QString& directory, const QString& filePath)
{
    // Canonical paths are compared as well, because a build may have named the file through a
    // symbolic link.
    const QString path = absolutePath(argument, directory);
    return path == filePath || QFileInfo(path).canonicalFilePath() == QFileInfo(filePath).canonicalFilePath();
}

} // namespace

QStringList ClangCompileFlags::defaultFlagsForGrammar(const QString& grammarName)
{
    // Splitting at dots keeps "objc++" whole, and comparing the entire component keeps
    // "source.css" from being taken for C.
    const QStringList components = grammarName.split(u'.');
    if (components.size() < 2 || components.first() != QLatin1String("source"))
        return {};
    const QString& language = components.at(1);
    if (language == QLatin1String("c"))
        return { QStringLiteral("-x"), QStringLiteral("c") };
    // The shipped C++ grammar is source.cpp.
    if (language == QLatin1String("c++") || language == QLatin1String("cpp"))
        return { QStringLiteral("-x"), QStringLiteral("c++") };
    if (language == QLatin1String("objc"))
        return { QStringLiteral("-ObjC") };
    if (language == QLatin1String("objc++"))
        return { QStringLiteral("-ObjC++") };
    return {};
}

// ---- Compilation database

QString ClangCompileFlags::compilationDatabaseFolderForFile(const QString& filePath)
{
    // A bare name would be resolved against the program's working folder and could pick up an
    // unrelated project's database.
    if (!QDir::isAbsolutePath(filePath))
        return {};
    QDir folder = QFileInfo(filePath).absoluteDir();
    while (true) {
        // For /p/src/a.c the order is /p/src, /p/src/build, /p, /p/build, / and /build, so a
        // nearer database wins.
        for (const QString& candidate : { folder.path(), folder.filePath(QStringLiteral("build")) })
            if (QFileInfo(candidate + QStringLiteral("/compile_commands.json")).isFile())
                return candidate;
        // A parent folder that does not exist ends the climb as well as the root does.
        if (folder.isRoot() || !folder.cdUp())
            return {};
    }
}

QStringList ClangCompileFlags::compilationDatabaseFlagsForFile(
    const Libclang* clang, const QString& filePath, const QString& folder)
{
    const QString databaseFolder = folder.isEmpty() ? compilationDatabaseFolderForFile(filePath) : folder;
    if (!clang || databaseFolder.isEmpty())
        return {};
    CXCompilationDatabase_Error error = CXCompilationDatabase_NoError;
    CXCompilationDatabase database
        = clang->clang_CompilationDatabase_fromDirectory(databaseFolder.toUtf8().constData(), &error);
    // The handle is freed here even when an error came along with it.
    if (!database || error != CXCompilationDatabase_NoError) {
        if (database)
            clang->clang_CompilationDatabase_dispose(database);
        return {};
    }
    QStringList flags;
    // The database names files as the build saw them, which may be through other links than the editor's.
    QStringList names { filePath };
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != filePath)
        names.append(canonical);
    for (const QString& name : names) {
        CXCompileCommands commands
            = clang->clang_CompilationDatabase_getCompileCommands(database, name.toUtf8().constData());
        if (!commands)
            continue;
        // Kept apart from the flags, because a command whose arguments are all edited away still
        // ends the search.
        const bool found = clang->clang_CompileCommands_getSize(commands) > 0;
        if (found) {
            // The command belongs to the list it came from, so its strings are copied before that
            // list is disposed of; it needs no disposal of its own.
            CXCompileCommand command = clang->clang_CompileCommands_getCommand(commands, 0);
            QStringList arguments;
            const unsigned count = clang->clang_CompileCommand_getNumArgs(command);
            for (unsigned i = 0; i < count; ++i)
                arguments.append(takeString(clang, clang->clang_CompileCommand_getArg(command, i)));
            // Passes the name that matched, so that the source file among the arguments is
            // recognised as the database spells it.
            flags = editedCompileCommand(
                arguments, takeString(clang, clang->clang_CompileCommand_getDirectory(command)), name);
        }
        clang->clang_CompileCommands_dispose(commands);
        if (found)
            break;
    }
    clang->clang_CompilationDatabase_dispose(database);
    return flags;
}

QStringList ClangCompileFlags::editedCompileCommand(
    const QStringList& arguments, const QString& directory, const QString& filePath)
{
    // These options concern the files a build writes, for which a parse has no use.
    static const QStringList dropped { "-c", "-MMD", "-MD", "-M", "-MM", "-MP" };
    static const QStringList droppedWithValue { "-o", "-MF", "-MT", "-MQ" };
    // For example "cc -I../inc -c -o a.o ../a.c", run in /p/build for /p/a.c, leaves "-I/p/inc" to
    // be filtered.
    QStringList kept;
    for (qsizetype i = 1; i < arguments.size(); ++i) { // the compiler goes
        const QString& argument = arguments[i];
        if (dropped.contains(argument))
            continue;
        // The value goes with its option; left behind, the output's name would look like another
        // input file.
        if (droppedWithValue.contains(argument)) {
            ++i;
            continue;
        }
        if (!argument.startsWith(u'-') && isSourceFile(argument, directory, filePath))
            continue;
        // Both words are consumed together, so the value is not itself examined as an argument.
        if (pathOptions().contains(argument) && i + 1 < arguments.size()) {
            kept << argument << absolutePath(arguments[i + 1], directory);
            ++i;
            continue;
        }
        QString joined = argument;
        for (const QString& option : pathOptions()) {
            // Handles values joined to their option, as in "-I../inc". "-include" is left out
            // because longer words that begin with it, such as "-include-pch", are options of
            // their own and must not be torn apart.
            if (option != QLatin1String("-include") && argument.size() > option.size() && argument.startsWith(option)) {
                joined = option + absolutePath(argument.mid(option.size()), directory);
                break;
            }
        }
        kept << joined;
    }
    return allowedCompileFlags(kept);
}

// ---- The system compiler

QString ClangCompileFlags::discoveryCompiler()
{
    // findExecutable() looks in these folders alone, but falls back to the process's own PATH when
    // the list is empty. The outer loop runs over names, so a clang late on the PATH wins over an
    // earlier cc.
    const QStringList folders = RunHelper::automaticallyDeterminedPathVariable().split(u':', Qt::SkipEmptyParts);
    for (const char* name : { "clang", "cc" }) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name), folders);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

std::optional<QStringList> ClangCompileFlags::systemCompileFlagsForFilePath(
    const QString& filePath, const QString& grammarName, const QString& fileContents, const QString& compiler)
{
    if (compiler.isEmpty())
        return std::nullopt;
    // An unsaved document is preprocessed through a copy that only this user can read; QTemporaryFile
    // makes it with O_EXCL and mode 0600, and removes it when it goes.
    std::unique_ptr<QTemporaryFile> copy;
    QString path = filePath;
    // The passed contents are used only when nothing exists at the path. For a saved file the
    // version on disk will do, since the run is read for flags and search folders and not for its
    // preprocessed text.
    if (!QFileInfo::exists(filePath)) {
        const Result<QString> folder = Paths::privateTemporaryFolder();
        if (!folder)
            return std::nullopt;
        // The suffix is kept so that the compiler can still tell the language when the grammar
        // gives no flags.
        const QString suffix = QFileInfo(filePath).suffix();
        copy = std::make_unique<QTemporaryFile>(
            *folder + QStringLiteral("/quorvel.XXXXXX") + (suffix.isEmpty() ? QString() : u'.' + suffix));
        if (!copy->open() || copy->write(fileContents.toUtf8()) < 0 || !copy->flush())
            return std::nullopt;
        // Closing leaves the file in place; it is removed when the object is destroyed, so the
        // object has to live until the compiler has run.
        copy->close();
        path = copy->fileName();
    }
    const QStringList languageFlags = defaultFlagsForGrammar(grammarName);
    // -v prints the commands and search lists to standard error and -E stops after preprocessing,
    // whose output is thrown away.
    QStringList arguments { QStringLiteral("-v"), QStringLiteral("-E") };
    arguments += languageFlags;
    arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << path;
    // The callback writes to this local by reference and the value is read right after the call,
    // so executeTask() has to finish its callback before it returns.
    ShellTaskResult result;
    ShellTask::executeTask(compiler, arguments, std::nullopt, QByteArray(), nullptr, DiscoveryTimeoutSeconds, {},
        [&result](const ShellTaskResult& finished) { result = finished; });
    copy.reset();
    if (result.status != 0 || result.timedOut || result.notStarted)
        return std::nullopt;
    return flagsFromVerboseOutput(
        result.errorOutput, languageFlags, [](const QString& file) { return QFileInfo(file).isFile(); });
}

std::optional<QStringList> ClangCompileFlags::flagsFromVerboseOutput(const QString& errorOutput,
    const QStringList& languageFlags, const std::function<bool(const QString&)>& fileExists)
{
    static const QRegularExpression quotedHeading(
        QStringLiteral("\"\\.\\.\\.\" search starts here:"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression angleHeading(
        QStringLiteral("<\\.\\.\\.> search starts here:"), QRegularExpression::CaseInsensitiveOption);

    const QStringList lines = errorOutput.split(u'\n');
    QStringList commandLine;
    QStringList searchFlags;
    // 0 before any heading, 1 in the list for quoted includes, 2 in the list for angle includes.
    // Folder lines met in state 0 add nothing.
    int state = 0;
    qsizetype firstHeading = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first rule looks before any heading for a line that starts with an absolute path to
        // a program named exactly "clang". A name such as "clang-18" does not match and is left to
        // the second rule below.
        if (state == 0 && commandLine.isEmpty()) {
            const QStringList words = argumentsArrayWithUnclosedQuote(lines[i]);
            if (words.size() > 1 && words.first().startsWith(u'/')
                && QFileInfo(words.first()).fileName() == QLatin1String("clang")) {
                commandLine = words;
                continue;
            }
        }
        const QString line = lines[i].trimmed();
        if (line.contains(quotedHeading) || line.contains(angleHeading)) {
            state = line.contains(quotedHeading) ? 1 : 2;
            if (firstHeading < 0)
                firstHeading = i;
        } else if (line.contains(QLatin1String("End of search list"))) {
            break;
        } else if (line.startsWith(u'/')) {
            QString folder = line;
            bool framework = false;
            // A note after the folder is cut off and decides the option: "/L/Frameworks (framework
            // directory)" in the angle list becomes "-iframework/L/Frameworks", while a plain
            // folder there gets -isystem.
            const qsizetype note = line.indexOf(QLatin1String(" ("));
            if (note >= 0) {
                framework = line.mid(note).contains(QLatin1String("framework"), Qt::CaseInsensitive);
                folder = line.left(note);
            }
            if (state == 1)
                searchFlags.append((framework ? QStringLiteral("-F") : QStringLiteral("-iquote")) + folder);
            else if (state == 2)
                searchFlags.append((framework ? QStringLiteral("-iframework") : QStringLiteral("-isystem")) + folder);
        }
    }
    // Another compiler (cc) names its own front end on an indented line before the search list.
    if (commandLine.isEmpty()) {
        // The folders of the search list are indented absolute paths too, so the scan stops at the
        // first heading. Asking for a second word and an existing file keeps other indented lines
        // from passing as a command.
        const qsizetype end = firstHeading < 0 ? lines.size() : firstHeading;
        for (qsizetype i = 0; i < end; ++i) {
            if (!lines[i].startsWith(u' ') && !lines[i].startsWith(u'\t'))
                continue;
            const QStringList words = argumentsArrayWithUnclosedQuote(lines[i]);
            if (words.size() > 1 && words.first().startsWith(u'/') && fileExists(words.first())) {
                commandLine = words;
                break;
            }
        }
    }
    // Either part alone is enough to go on; with neither, the caller has to use its fallback.
    if (commandLine.isEmpty() && searchFlags.isEmpty())
        return std::nullopt;

    // Options whose value is the next word. Both words are copied together, since a value on its
    // own would be dropped for lacking a dash.
    static const QStringList withValue { "-isysroot", "-I", "-F", "-framework", "-iframework", "-include",
        "--include-directory", "-isystem", "-iquote" };
    static const QRegularExpression wordRun(QStringLiteral("^\\w+"));
    QStringList commandFlags;
    bool warnings = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QString& argument = commandLine[i];
        // Words without a dash are the program, the inputs and the values of options that are not
        // kept.
        if (!argument.startsWith(u'-'))
            continue;
        // An option at the very end has no value to take, and reading one would run past the list.
        if (i + 1 < commandLine.size()) {
            if (argument == QLatin1String("-o")) {
                ++i;
                continue;
            }
            if (withValue.contains(argument)) {
                commandFlags << argument << commandLine[++i];
                continue;
            }
            // "-internal-isystem" and "-internal-externc-isystem" are options of clang's inner
            // front end, which its ordinary command line does not take. They become "-isystem", so
            // "-internal-isystem /usr/include" turns into "-isystem /usr/include"; other spellings
            // with this ending stay as they are.
            if (argument.endsWith(QLatin1String("-isystem"))) {
                commandFlags << (argument.startsWith(QLatin1String("-internal-")) ? QStringLiteral("-isystem") : argument)
                             << commandLine[++i];
                continue;
            }
        }
        if (argument.startsWith(QLatin1String("-I/")) || argument.startsWith(QLatin1String("-F/"))) {
            commandFlags << argument;
        } else if (argument.startsWith(QLatin1String("-W"))
            && wordRun.match(QStringView(argument).mid(1)).capturedLength() > 2) {
            // The word characters after the dash must number more than two: "-Wall" has four and
            // passes, while "-W" has one and the linker's "-Wl,..." has two.
            commandFlags << argument;
            warnings = true;
        }
    }
    QStringList flags;
    // The compiler asked may know warnings that libclang does not, and each unknown name would
    // otherwise raise a warning of its own.
    if (warnings)
        flags << QStringLiteral("-Wno-unknown-warning-option");
    // The command's own folders come before those of the search list, so they are searched first
    // where both use the same option.
    flags << languageFlags << allowedCompileFlags(commandFlags) << allowedCompileFlags(searchFlags);
    return flags;
}

// ---- When discovery fails

QStringList ClangCompileFlags::fallbackCompileFlagsForFilePath(const Libclang* clang, const QString& grammarName)
{
    QStringList flags = defaultFlagsForGrammar(grammarName);
    // Headers such as stddef.h come with the compiler and not with the system, so without this
    // folder even simple code may fail to parse fully.
    const QString resources = resourceIncludeFolder(clang);
    if (!resources.isEmpty())
        flags << QStringLiteral("-isystem") << resources;
    return flags;
}

QString ClangCompileFlags::resourceIncludeFolder(const Libclang* clang)
{
    if (!clang)
        return {};
    static const QRegularExpression versionPattern(QStringLiteral("(\\d+)\\.\\d+\\.\\d+"));
    // "clang version 18.1.3" gives "18.1.3" as the whole match and "18" as the first group; both
    // are tried as folder names below.
    const QRegularExpressionMatch version = versionPattern.match(takeString(clang, clang->clang_getClangVersion()));
    if (!version.hasMatch())
        return {};
    Dl_info info {};
    // dladdr() tells which file holds the address of a function, here the library that
    // clang_createIndex() was loaded from.
    if (!dladdr(reinterpret_cast<void*>(clang->clang_createIndex), &info) || !info.dli_fname)
        return {};
    const QString library = QString::fromLocal8Bit(info.dli_fname);
    // libclang looks in lib/clang/<version> beside the folder it was loaded from; distributions that keep
    // it in the system's library folder keep its headers under their LLVM folder. Newer versions name the
    // folder after the major version alone.
    const QString major = version.captured(1);
    // Two steps up lead from the library to its prefix: /opt/llvm/lib/libclang.so gives
    // /opt/llvm/lib/clang/. The second entry does the same once symbolic links are resolved, as
    // the link and its target may lie under different prefixes.
    const QStringList bases { QFileInfo(QFileInfo(library).absolutePath()).absolutePath() + QStringLiteral("/lib/clang/"),
        QFileInfo(QFileInfo(QFileInfo(library).canonicalFilePath()).absolutePath()).absolutePath()
            + QStringLiteral("/lib/clang/"),
        QStringLiteral("/usr/lib/llvm-%1/lib/clang/").arg(major), QStringLiteral("/usr/lib/clang/") };
    // Within a base the full version is tried before the major one, and the first folder that
    // exists ends the search.
    for (const QString& base : bases)
        for (const QString& name : { version.captured(0), major }) {
            const QFileInfo folder(base + name + QStringLiteral("/include"));
            if (folder.isDir())
                return folder.canonicalFilePath();
        }
    return {};
}

} // namespace qv

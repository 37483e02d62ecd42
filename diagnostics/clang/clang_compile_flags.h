#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

struct Libclang;

// Where the compile flags of a C-family translation unit come from, besides the user's own: the project's
// compilation database (compile_commands.json), the search folders the C compiler on the login PATH reports
// when it preprocesses the file verbosely, and, when that fails, libclang's own headers. Every flag taken
// from a file or a program passes allowedCompileFlags() before it is returned; the language flags are the
// program's own. Any thread; the calls that read files or run the compiler block it.
class ClangCompileFlags {
public:
    ClangCompileFlags() = delete;

    // The language flags of a grammar scope name: "source.c…" -> "-x c", "source.c++…" and "source.cpp…" -> "-x c++",
    // "source.objc…" -> "-ObjC", "source.objc++…" -> "-ObjC++"; none for any other name.
    static QStringList defaultFlagsForGrammar(const QString& grammarName);

    // ---- Compilation database

    // The folder of the nearest compile_commands.json above the file: each folder from the file's own up
    // to "/", and at each level its "build" folder too. Empty when there is none.
    static QString compilationDatabaseFolderForFile(const QString& filePath);
    // The flags of the file's first compile command in the database of `folder` (empty: the nearest one
    // found above the file), edited by editedCompileCommand(). Empty when there is no database or no
    // command for the file, or libclang is missing.
    static QStringList compilationDatabaseFlagsForFile(
        const Libclang* clang, const QString& filePath, const QString& folder = {});
    // A compile command's arguments as libclang needs them: without the compiler, the source file and
    // the output and dependency-file options (-o, -c, -MF, -MT, -MQ, -MMD, -MD), relative include paths
    // made absolute against the command's folder, then only the allowed flags.
    static QStringList editedCompileCommand(const QStringList& arguments, const QString& directory, const QString& filePath);

    // ---- The system compiler

    // The C compiler that reports the search folders: "clang" on the login PATH, else "cc"; empty for none.
    static QString discoveryCompiler();
    // The language flags, the compiler's own -isystem/-iquote/-I/-W flags and its search folders, from a
    // verbose preprocessing run of the file (an unsaved one through a private copy that is removed
    // afterwards). Nullopt when there is no compiler, it fails or tells nothing.
    static std::optional<QStringList> systemCompileFlagsForFilePath(const QString& filePath,
        const QString& grammarName, const QString& fileContents, const QString& compiler = discoveryCompiler());
    // The flags in the standard error text of "<compiler> -v -E -x <language> -o /dev/null <file>".
    // `fileExists` decides whether a command line found by the second rule names a real compiler.
    static std::optional<QStringList> flagsFromVerboseOutput(const QString& errorOutput, const QStringList& languageFlags,
        const std::function<bool(const QString&)>& fileExists);

    // ---- When discovery fails

    // The language flags and libclang's own resource include folder (when it is known).
    static QStringList fallbackCompileFlagsForFilePath(const Libclang* clang, const QString& grammarName);
    // "<resource folder>/include" of the loaded libclang, found from where the library was loaded and the
    // version it reports, as libclang finds it itself; empty when libclang is missing or the folder is not there.
    static QString resourceIncludeFolder(const Libclang* clang);
};

} // namespace qv

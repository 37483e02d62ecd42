/*
 * Keeps one list of libclang function names and turns it into a table of typed function pointers.
 * The list is a macro that takes another macro: here it is expanded to declare the members, and in
 * libclang.cpp to look each name up in the loaded library, so the two can't drift apart. load()
 * builds a table from a list of library names, get() keeps the outcome of one such load for the
 * whole process, and libclang() hands out a reference to it. Calling code has to see a non-null
 * get() before it uses libclang().
 */
#pragma once

#include <QStringList>

#include <clang-c/CXCompilationDatabase.h>
#include <clang-c/Index.h>
#include <optional>

namespace qv {

// libclang's functions, taken from the library when first asked for. The library and the LLVM under it
// are large (some 150 MB to map and relocate), and only C-family documents need them (their tokens,
// diagnostics and completions): a program that linked them would pay for that at every start.
#define QV_LIBCLANG_FUNCTIONS(X)                                                                                       \
    X(clang_createIndex)                                                                                               \
    X(clang_disposeIndex)                                                                                              \
    X(clang_parseTranslationUnit2)                                                                                     \
    X(clang_disposeTranslationUnit)                                                                                    \
    X(clang_getCString)                                                                                                \
    X(clang_disposeString)                                                                                             \
    X(clang_getFile)                                                                                                   \
    X(clang_File_isEqual)                                                                                              \
    X(clang_getLocationForOffset)                                                                                      \
    X(clang_getSpellingLocation)                                                                                       \
    X(clang_getNullRange)                                                                                              \
    X(clang_equalRanges)                                                                                               \
    X(clang_getRangeStart)                                                                                             \
    X(clang_getRangeEnd)                                                                                               \
    X(clang_getNullCursor)                                                                                             \
    X(clang_Cursor_isNull)                                                                                             \
    X(clang_equalCursors)                                                                                              \
    X(clang_hashCursor)                                                                                                \
    X(clang_getCursor)                                                                                                 \
    X(clang_getCursorKind)                                                                                             \
    X(clang_getCursorLocation)                                                                                         \
    X(clang_getCursorExtent)                                                                                           \
    X(clang_getCursorSpelling)                                                                                         \
    X(clang_Cursor_getSpellingNameRange)                                                                               \
    X(clang_getCursorReferenced)                                                                                       \
    X(clang_getCursorSemanticParent)                                                                                   \
    X(clang_visitChildren)                                                                                             \
    X(clang_getClangVersion)                                                                                           \
    X(clang_defaultEditingTranslationUnitOptions)                                                                      \
    X(clang_reparseTranslationUnit)                                                                                    \
    X(clang_getFileName)                                                                                               \
    X(clang_getNumDiagnostics)                                                                                         \
    X(clang_getDiagnostic)                                                                                             \
    X(clang_disposeDiagnostic)                                                                                         \
    X(clang_getDiagnosticSpelling)                                                                                     \
    X(clang_getDiagnosticOption)                                                                                       \
    X(clang_getDiagnosticSeverity)                                                                                     \
    X(clang_getDiagnosticLocation)                                                                                     \
    X(clang_getDiagnosticNumRanges)                                                                                    \
    X(clang_getDiagnosticRange)                                                                                        \
    X(clang_getDiagnosticNumFixIts)                                                                                    \
    X(clang_getDiagnosticFixIt)                                                                                        \
    X(clang_getChildDiagnostics)                                                                                       \
    X(clang_getNumDiagnosticsInSet)                                                                                    \
    X(clang_getDiagnosticInSet)                                                                                        \
    X(clang_CompilationDatabase_fromDirectory)                                                                         \
    X(clang_CompilationDatabase_getCompileCommands)                                                                    \
    X(clang_CompilationDatabase_dispose)                                                                               \
    X(clang_CompileCommands_getSize)                                                                                   \
    X(clang_CompileCommands_getCommand)                                                                                \
    X(clang_CompileCommands_dispose)                                                                                   \
    X(clang_CompileCommand_getDirectory)                                                                               \
    X(clang_CompileCommand_getNumArgs)                                                                                 \
    X(clang_CompileCommand_getArg)                                                                                     \
    X(clang_codeCompleteAt)                                                                                            \
    X(clang_defaultCodeCompleteOptions)                                                                                \
    X(clang_disposeCodeCompleteResults)                                                                                \
    X(clang_getNumCompletionChunks)                                                                                    \
    X(clang_getCompletionChunkKind)                                                                                    \
    X(clang_getCompletionChunkText)                                                                                    \
    X(clang_getCompletionPriority)                                                                                     \
    X(clang_getCompletionParent)                                                                                       \
    X(clang_getCompletionAvailability)

// Holds plain pointers and no handle to the library, so a copy is cheap and stays valid as long as
// the library stays mapped. A default-constructed table has nothing but null pointers. load()
// gives a table out only when every name was found, so what get() points to needs no null check
// for single functions. The other side of this is that one absent name rejects the whole library:
// each name added to the list raises what the installed libclang must export, and turns off
// everything built on get() where it doesn't.
struct Libclang {
// For clang_createIndex this gives "decltype(&::clang_createIndex) clang_createIndex = nullptr;".
// The leading :: takes the type from the global function in the clang-c headers, not from the
// member of the same name being declared. decltype doesn't evaluate its operand, so naming the
// function here makes no reference that the linker would have to satisfy. The pointer's signature
// follows the headers the program is built with, while the lookup by name at run time can't check
// it, so headers and library have to agree.
#define QV_LIBCLANG_POINTER(name) decltype(&::name) name = nullptr;
    // The list puts nothing between its entries, so the macro passed in has to bring its own
    // semicolon. Members keep the C names, and a call reads libclang().clang_createIndex(...). To
    // add a function, add its name to the list alone, with a backslash on each line but the last.
    // The name must be declared by one of the clang-c headers included above, or this expansion
    // doesn't compile.
    QV_LIBCLANG_FUNCTIONS(QV_LIBCLANG_POINTER)
#undef QV_LIBCLANG_POINTER

    // The library's functions, loaded on the first call; null when the library or one of them is missing
    // (said once in the log). Any thread.
    static const Libclang* get();
    // Loads the first of the libraries that loads and takes the functions from it; nothing (and a line in
    // the log) when none loads or it lacks one of them.
    static std::optional<Libclang> load(const QStringList& names);
};

// The functions once get() has answered with them.
inline const Libclang& libclang()
{
    // Dereferences without a check, so calling this while get() answers null is undefined
    // behaviour. One successful check is enough for the rest of the process: get() keeps its table
    // in a function-local static const, which C++ initialises once even when threads race for it,
    // and later calls return the same address. A failed load is kept just the same and isn't tried
    // again, so a libclang installed while the program runs is found only after a restart. Calling
    // load() directly bypasses this and loads anew each time.
    return *Libclang::get();
}

} // namespace qv

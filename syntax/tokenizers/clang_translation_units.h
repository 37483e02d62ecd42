#pragma once

#include "syntax/scope_selector.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

typedef struct CXTranslationUnitImpl* CXTranslationUnit; // libclang's handle

namespace qv {

class UTF8String;

// The owner of libclang translation units that the Clang tokenizer borrows: the linting subsystem installs
// its controller (which shares one unit per document with the linter and completion); until it does, a
// plain owner parses afresh for every request.
class ClangTranslationUnits {
public:
    using Release = std::function<void()>;
    // The unit (null when there is none: libclang failed, or the thread was cancelled), the path it was
    // parsed under and a closure that gives the unit back early. The unit is the caller's until release
    // is called or the block returns.
    using Block = std::function<void(CXTranslationUnit unit, const QString& path, const Release& release)>;

    virtual ~ClangTranslationUnits() = default;

    // Parses the text as the unsaved contents of the file (a bare file name is placed in the temporary
    // folder) with the allowed ones of the caller's flags, and calls the block once on this thread.
    virtual void translationUnitWithString(const UTF8String& text, const QString& grammarName, const QString& filePath,
        const QStringList& compileFlags, const Block& block)
        = 0;

    static std::shared_ptr<ClangTranslationUnits> shared();
    static void setShared(std::shared_ptr<ClangTranslationUnits> units);

    // C, Objective-C, C++ and Objective-C++ grammars.
    static bool handlesGrammar(const QString& grammarName);
    static ScopeSelector::Ptr handledScopeSelector();
    // The language option ("-x" and its value) for a handled grammar.
    static QStringList languageFlags(const QString& grammarName);
};

// The compile flags that may reach libclang in this process: include paths, macros, the language and
// standard, warnings and code-generation options, and "-include" with a file that exists. Everything else (plugins and loads, options passed to
// other tools, response files, other tool folders or configurations) is left out and listed in `refused`.
QStringList allowedCompileFlags(const QStringList& flags, QStringList* refused = nullptr);

} // namespace qv

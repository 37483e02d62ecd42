#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The language and grammar lookups a document makes when it chooses its language and stores it with its
// file. shared() answers from the program's language and grammar controllers; tests give their own.
// Main thread only.
class DocumentLanguageServices {
public:
    virtual ~DocumentLanguageServices() = default;
    static DocumentLanguageServices& shared();

    virtual bool hasLanguage(const QString& uuid) const = 0;
    // The language's "Grammar", "RunCommand" and "CompilerFlags"; empty when it has none.
    virtual QString languageGrammar(const QString& uuid) const = 0;
    virtual QString languageRunCommand(const QString& uuid) const = 0;
    virtual QString languageCompilerFlags(const QString& uuid) const = 0;
    // The language's "FileExtensions", the preferred first.
    virtual QStringList languageFileExtensions(const QString& uuid) const = 0;
    // The preferred enabled language for the extension (any case), or for the grammar; empty when none.
    virtual QString languageUUIDForFileExtension(const QString& extension) const = 0;
    virtual QString languageUUIDForGrammarName(const QString& grammarName) const = 0;
    // Grammars whose first-line pattern matches the start of the text.
    virtual QStringList grammarNamesForFileContents(const QString& text) const = 0;
    // The scope name of the grammar of that name, trying shorter "source." and "text." names too; empty
    // when there is none.
    virtual QString grammarScopeNameForName(const QString& name) const = 0;
    // Grammars registered for the extension or the path.
    virtual QStringList grammarNamesForFileExtension(const QString& extension, const QString& path) const = 0;
};

} // namespace qv

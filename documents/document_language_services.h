#pragma once

#include "run/runner_delegate.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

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

    // Imports a grammar file into the user's grammars; its scope name, or an empty string when the file is
    // no grammar.
    virtual QString importGrammarFile(const QString& path)
    {
        (void)path;
        return {};
    }

    // ---- What a language switch reads and records

    // The file extension the grammar's files have; empty when none.
    virtual QString grammarFileExtension(const QString& scopeName) const
    {
        (void)scopeName;
        return {};
    }

    // Any value of the language's definition ("CustomTabMode", "Templates", "ConsoleType", ...).
    virtual QVariant languageValue(const QString& uuid, const QString& key) const
    {
        (void)uuid;
        (void)key;
        return {};
    }
    // A language that exists and is "Enabled".
    virtual bool isLanguageEnabled(const QString& uuid) const { return hasLanguage(uuid); }
    // The language can be debugged: it has a debugger adapter script.
    virtual bool hasDebuggerScript(const QString& uuid) const
    {
        (void)uuid;
        return false;
    }
    // Sets "LastUsed" to now, counts "UseCount" up and saves the language a little later.
    virtual void noteLanguageUse(const QString& uuid) { (void)uuid; }
    // Stores the value into the language and saves it.
    virtual void setLanguageValue(const QVariant& value, const QString& key, const QString& uuid)
    {
        (void)value;
        (void)key;
        (void)uuid;
    }
    // What a run reads of the language; nothing for an unknown language.
    virtual std::optional<RunnerLanguage> runnerLanguage(const QString& uuid) const
    {
        (void)uuid;
        return std::nullopt;
    }
    // Every language, the most recently used first.
    virtual QStringList languageUUIDsByMostRecent() const { return {}; }
    // The template text with its placeholders expanded for the path; nothing when it expands to nothing.
    virtual std::optional<QString> templateString(const QString& text, const QString& path) const
    {
        (void)path;
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
};

} // namespace qv

#pragma once

#include <QString>

namespace qv {

// What the language store needs of the grammar registry: importing the grammars a language bundle
// carries, and finding the file of a grammar to export it with its language.
class LanguageGrammarRegistry {
public:
    virtual ~LanguageGrammarRegistry() = default;

    // Loads the grammar file and copies it into the user's grammars; false when it is not a grammar
    // with a scope name. The registry keeps the copy's name one path component inside its folder.
    virtual bool importGrammarFileAtPath(const QString& path) = 0;
    // The file of the registered grammar whose scope name is exactly `scopeName`, or an empty string.
    virtual QString grammarPathForScopeName(const QString& scopeName) const = 0;
};

} // namespace qv

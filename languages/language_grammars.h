#pragma once

#include "languages/language_grammar_registry.h"

namespace qv {

class GrammarController;
class LanguageController;

// The grammar registry as the language store sees it.
class GrammarControllerLanguageRegistry : public LanguageGrammarRegistry {
public:
    explicit GrammarControllerLanguageRegistry(GrammarController& grammars)
        : m_grammars(grammars)
    {
    }

    bool importGrammarFileAtPath(const QString& path) override;
    QString grammarPathForScopeName(const QString& scopeName) const override;

private:
    GrammarController& m_grammars;
};

// Joins the two at start-up: the grammar registry turns a file's language attribute into that language's
// grammar, and the language store imports and finds grammars through the registry. The controllers must
// outlive each other's use (both are the program's shared ones).
void connectLanguagesAndGrammars(LanguageController& languages, GrammarController& grammars);

} // namespace qv

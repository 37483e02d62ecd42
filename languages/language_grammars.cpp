/*
 * Adapts the grammar controller to the interface the language store uses and wires the two
 * together in both directions: the store reaches grammars through the adapter, and the grammar
 * controller reaches languages through a callback.
 */
#include "languages/language_grammars.h"

#include "languages/language_controller.h"
#include "languages/language_definition.h"
#include "syntax/grammar/grammar_controller.h"

namespace qv {

bool GrammarControllerLanguageRegistry::importGrammarFileAtPath(const QString& path)
{
    return m_grammars.importGrammarFileAtPath(path) != nullptr;
}

QString GrammarControllerLanguageRegistry::grammarPathForScopeName(const QString& scopeName) const
{
    const GrammarPtr grammar = m_grammars.grammarWithName(scopeName, true, false);
    return grammar ? grammar->path() : QString();
}

void connectLanguagesAndGrammars(LanguageController& languages, GrammarController& grammars)
{
    // The static keeps the adapter alive after this call returns, since the store is handed a
    // plain pointer.
    static GrammarControllerLanguageRegistry* registry = nullptr;
    delete registry;
    registry = new GrammarControllerLanguageRegistry(grammars);
    languages.setGrammarRegistry(registry);
    grammars.setLanguageGrammarLookup([&languages](const QString& uuid) {
        const LanguageRef language = languages.languageWithUUID(uuid);
        return language ? language->grammar() : QString();
    });
}

} // namespace qv

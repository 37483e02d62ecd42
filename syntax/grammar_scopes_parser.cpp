/*
 * Answers a text storage's parser questions through one GrammarController, which is held by
 * reference and so must outlive this object. Parsing turns the grammar name into a grammar and the
 * include variables into an IncludeVariables map, then hands both to the controller with the
 * caller's range and scopes. The findsNothing queries are shortcuts that need no parse: true means
 * a parse would have nothing to add, false only that this is not known.
 */
#include "syntax/grammar_scopes_parser.h"

#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar/parse_lines.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

namespace qv {

GrammarScopesParser::GrammarScopesParser(GrammarController& controller)
    : m_controller(controller)
{
}

void GrammarScopesParser::parseLineBounds(const UTF8String& text, Index* start, Index* end, Range range) const
{
    ParseLineBounds(text, start, end, range, false, false);
}

Index GrammarScopesParser::parseLineEnd(const UTF8String& text, Index location) const
{
    Index end = location;
    // The asked range is empty and the start is not wanted, hence the null pointer; end begins at
    // location.
    ParseLineBounds(text, nullptr, &end, { location, 0 }, true, false);
    return end;
}

GrammarPtr GrammarScopesParser::grammarForName(const QString& grammarName) const
{
    if (GrammarPtr grammar = m_controller.grammarWithName(grammarName, true))
        return grammar;
    if (GrammarPtr grammar = m_controller.addExtendedGrammarWithName(grammarName))
        return grammar;
    // Reached only when neither lookup above gave a grammar, so a known name is not covered by an
    // empty one.
    return m_controller.addEmptyGrammarWithName(grammarName);
}

IncludeVariables GrammarScopesParser::includeVariablesFromMap(const std::optional<QVariantMap>& variables)
{
    IncludeVariables converted;
    if (!variables)
        return converted;
    for (auto it = variables->begin(); it != variables->end(); ++it) {
        // Values with no text form are dropped without notice. A number does convert, so 3 goes in
        // as "3".
        if (it.value().canConvert<QString>())
            converted.insert(it.key(), it.value().toString());
    }
    return converted;
}

std::unique_ptr<Scopes> GrammarScopesParser::parseString(const UTF8String& text, const QString& grammarName,
    Range range, const QList<ScopePtr>& precedingScopes, QList<ScopePtr>* succeedingScopes,
    const std::optional<QVariantMap>& includeVariables, const AssertionHandler& assertionHandler)
{
    // Stays empty when the caller gave no handler; wrapping an empty one would make the wrapper
    // call nothing and throw.
    GrammarAssertionHandler handler;
    if (assertionHandler) {
        handler = [assertionHandler](const ScopeSelector& selector, Index location, Index length, Range* answered) {
            return assertionHandler(selector, { location, length }, answered);
        };
    }
    return m_controller.parseString(text, grammarForName(grammarName), range, precedingScopes, succeedingScopes,
        includeVariablesFromMap(includeVariables), handler);
}

bool GrammarScopesParser::findsNothingWithGrammar(const QString& grammarName) const
{
    return grammarName.isEmpty() || grammarName == ScopeName::unnamedMatchName()->text();
}

bool GrammarScopesParser::findsNothingInsideRootWithGrammar(const QString& grammarName) const
{
    // Only a grammar already loaded is looked at: the answer must not load one on the asking thread.
    const GrammarPtr grammar = m_controller.grammars().value(grammarName);
    // Whatever cannot be told from a loaded grammar answers false, which leaves the caller to
    // parse.
    if (!grammar || !grammar->loaded || !grammar->rootPattern || !grammar->injections.isEmpty())
        return false;
    const std::shared_ptr<GrammarPatternArray>& rules = grammar->rootPattern->patterns();
    if (!rules || rules->size() > 0 || (grammar->patterns && grammar->patterns->size() > 0))
        return false;
    const ScopeNameList names { ScopeName::scopeNameWithString(grammar->scopeName()) };
    // Compares pointers, not contents: only the very same array coming back counts as nothing
    // injected.
    return m_controller.patternsWithInjections(rules, names, nullptr, nullptr) == rules;
}

std::shared_ptr<GrammarPattern> GrammarScopesParser::rootPatternForGrammar(const QString& grammarName) const
{
    const GrammarPtr grammar = grammarForName(grammarName);
    return grammar ? grammar->rootPattern : nullptr;
}

std::shared_ptr<GrammarPatternArray> GrammarScopesParser::patternsWithInjections(
    const std::shared_ptr<GrammarPatternArray>& list, const ScopeNameList& nameStack,
    const std::optional<QVariantMap>& includeVariables) const
{
    // A missing map becomes an empty one, and the local lives until the call below returns.
    const IncludeVariables converted = includeVariablesFromMap(includeVariables);
    return m_controller.patternsWithInjections(list, nameStack, &converted, nullptr);
}

} // namespace qv

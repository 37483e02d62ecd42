#pragma once

#include "syntax/grammar/grammar.h"
#include "syntax/scopes_parser.h"

namespace qv {

class GrammarController;

// The grammar engine as the storage's parser: parse lines cut at 2000 characters, grammars looked up in
// the registry (loading them; an extended or an empty grammar when the name has none), parses through
// the registry's parser. Installed with ScopesParser::setShared by the application.
class GrammarScopesParser : public ScopesParser {
public:
    explicit GrammarScopesParser(GrammarController& controller);

    void parseLineBounds(const UTF8String& text, Index* start, Index* end, Range range) const override;
    Index parseLineEnd(const UTF8String& text, Index location) const override;
    std::unique_ptr<Scopes> parseString(const UTF8String& text, const QString& grammarName, Range range,
        const QList<ScopePtr>& precedingScopes, QList<ScopePtr>* succeedingScopes,
        const std::optional<QVariantMap>& includeVariables, const AssertionHandler& assertionHandler) override;
    // No name, or the name of unnamed matches (keys whose scopes are all set by hand).
    bool findsNothingWithGrammar(const QString& grammarName) const override;
    // A loaded grammar whose root has no rules, with no injections of its own or from other grammars.
    bool findsNothingInsideRootWithGrammar(const QString& grammarName) const override;
    std::shared_ptr<GrammarPattern> rootPatternForGrammar(const QString& grammarName) const override;
    std::shared_ptr<GrammarPatternArray> patternsWithInjections(const std::shared_ptr<GrammarPatternArray>& list,
        const ScopeNameList& nameStack, const std::optional<QVariantMap>& includeVariables) const override;

    // The grammar of the name: loaded, else extended from the nearest one, else an empty one.
    GrammarPtr grammarForName(const QString& grammarName) const;
    // Text values of the storage's include variables name grammars whose rules stand in.
    static IncludeVariables includeVariablesFromMap(const std::optional<QVariantMap>& variables);

private:
    GrammarController& m_controller;
};

} // namespace qv

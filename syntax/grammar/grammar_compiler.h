#pragma once

#include "syntax/grammar/grammar.h"

#include <QSet>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

// An include not resolved yet: "#name", "scope#name", "$self", "$base" or a grammar scope name, with the
// scope name of the grammar it was written in and any repository written next to it.
class IncludeGrammarPattern : public GrammarPattern {
public:
    IncludeGrammarPattern(QString include, QString self)
        : GrammarPattern(Kind::Include)
        , m_include(std::move(include))
        , m_self(std::move(self))
    {
    }
    const QString& include() const { return m_include; }
    const QString& self() const { return m_self; }
    GrammarRepository repository;

private:
    QString m_include;
    QString m_self;
};

// What one load of a grammar file shares between its passes: the compile pass, which turns rule
// dictionaries into rules; the include pass, which replaces includes by the rules they name; and the
// collection of injections.
class GrammarLoadContext {
public:
    // Gives the grammar of a scope name, loading it when needed; may give an unfinished grammar of the
    // same chain of loads. Null when there is none.
    using GrammarByName = std::function<GrammarPtr(const QString& scopeName)>;

    GrammarLoadContext(std::shared_ptr<Grammar> grammar, GrammarByName grammarByName);

    // Compiles every rule of the file into the grammar, keeping the other keys as information, and makes
    // the root rule when the file has top-level rules.
    void compile(const QVariantMap& file);
    // Replaces includes in the rule lists by the rules they name.
    void resolveIncludes();
    // The injection entries the grammar contributes: its own "injectionSelector" and every injection
    // rule (the file's and those written inside rules).
    std::vector<GrammarInjection> injectionEntries() const;

    // Compiles one rule dictionary that stands in a rule list (no include resolution).
    std::shared_ptr<GrammarPattern> compileRule(const QVariantMap& rule);

    const std::shared_ptr<Grammar>& grammar() const { return m_grammar; }

    // An injection entry for a rule: its own list when it has a match, else its sub-rules (descending
    // through single match-less containers); selected by "@R:<scope name>&(<selector>)".
    static std::optional<GrammarInjection> makeInjection(
        const std::shared_ptr<GrammarPattern>& rule, const QString& scopeName, const QString& selector);

private:
    enum class Resolution { Replace, Leave, Remove, Placeholder };
    struct Resolved {
        Resolution resolution = Resolution::Remove;
        std::shared_ptr<GrammarPattern> target;
    };

    std::shared_ptr<GrammarPatternArray> compileList(const QVariantList& list);
    std::shared_ptr<GrammarPattern> compileEntry(const QVariant& entry, bool inPatternsList);
    GrammarRepository compileRepository(const QVariantMap& repository);
    std::shared_ptr<const GrammarCaptures> compileCaptures(const QVariantMap& captures);
    void compileInjections(const QVariantMap& injections, const QString& scopePart);
    QString nextIdentifier();
    // A list of the load's rule graph.
    std::shared_ptr<GrammarPatternArray> newList(GrammarPatternArray::Patterns rules = {});
    // The grammar of a scope name, for an include; its rule graph is kept as long as this one's.
    GrammarPtr includedGrammar(const QString& scopeName);

    Resolved resolve(
        const IncludeGrammarPattern& include, const std::vector<const GrammarPattern*>& ancestors, int depth);
    void resolveIncludesInList(GrammarPatternArray& list, std::vector<const GrammarPattern*>& ancestors);
    void resolveIncludesInRule(
        const std::shared_ptr<GrammarPattern>& rule, std::vector<const GrammarPattern*>& ancestors);

    std::shared_ptr<Grammar> m_grammar;
    QString m_scopeName;
    GrammarByName m_grammarByName;
    long long m_ruleCounter = -1;
    // Rules to the repositories written inside their dictionaries.
    QHash<const GrammarPattern*, GrammarRepository> m_localRepositories;
    // Selector (for rule injections "<scope>&(<selector>)") to compiled rule.
    QMap<QString, std::shared_ptr<GrammarPattern>> m_injectionTable;
    QSet<const void*> m_visited;
};

// Finishing at publication: match-less containers are spliced into the lists that hold them, then every
// reachable list is made ready. Lists that are ready already (published grammars) are left alone.
void expandExtraContainersInGrammar(Grammar& grammar);
void makeGrammarReadyForUse(Grammar& grammar);

} // namespace qv

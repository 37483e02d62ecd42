#pragma once

#include "syntax/grammar_pattern.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace qv {

class ScopeSelector;

// The rule lists one load of a grammar made. Includes turn a grammar's rules into a graph with cycles (a
// rule whose sub-rules include the rule again), which reference counting alone never frees. The graph
// is shared by the grammar records of the load and by the registry that published them, which keeps it
// for its own life because scopes made with a grammar it has since replaced may still be parsed on.
// When the last of them goes, every list of the load still alive is emptied, which breaks the cycles;
// the graphs of other grammars whose rules the load included are kept until then.
class GrammarRuleGraph {
public:
    GrammarRuleGraph() = default;
    GrammarRuleGraph(const GrammarRuleGraph&) = delete;
    GrammarRuleGraph& operator=(const GrammarRuleGraph&) = delete;
    ~GrammarRuleGraph();

    void addList(const std::shared_ptr<GrammarPatternArray>& list) { m_lists.push_back(list); }
    void addDependency(std::shared_ptr<const GrammarRuleGraph> graph);
    // Set when the grammar is published: only published graphs become dependencies, so a grammar that
    // includes another of its own chain of loads never holds it (they go together).
    bool isPublished() const { return m_published; }
    void setPublished() { m_published = true; }

private:
    std::vector<std::weak_ptr<GrammarPatternArray>> m_lists;
    std::vector<std::shared_ptr<const GrammarRuleGraph>> m_dependencies;
    bool m_published = false;
};

// The rules of a repository by name, in the order of their names: the include pass walks them in that
// order, and its result may depend on the order (a rule reached from two places is resolved once).
using GrammarRepository = QMap<QString, std::shared_ptr<GrammarPattern>>;

// One grammar as the registry holds it: the keys of its file that are not rules ("scopeName", "name",
// "path", "fileTypes", "firstLineMatch", "hideFromUser", "injectionSelector" and any other), with the
// rule parts compiled. A grammar of the index that was never loaded is the same record with only the
// index entry's keys and no rules (isLoaded() false).
//
// Published grammars are shared and never change; the registry replaces a grammar by a changed copy.
struct Grammar {
    // Null for grammars made without rule files (the empty grammars).
    std::shared_ptr<GrammarRuleGraph> ruleGraph;
    QVariantMap info;
    // The top-level rules; null when the file has none.
    std::shared_ptr<GrammarPatternArray> patterns;
    // The root rule (match "\G", named after the scope name, the top-level rules as its sub-rules) and a
    // list holding only it, where parsing starts.
    std::shared_ptr<GrammarPattern> rootPattern;
    std::shared_ptr<GrammarPatternArray> rootPatternArray;
    GrammarRepository repository;
    // The file's "injections", selector text to compiled rule.
    QMap<QString, std::shared_ptr<GrammarPattern>> injections;
    bool loaded = false;

    QString scopeName() const { return info.value(QStringLiteral("scopeName")).toString(); }
    QString name() const { return info.value(QStringLiteral("name")).toString(); }
    QString path() const { return info.value(QStringLiteral("path")).toString(); }
    QVariant value(const QString& key) const { return info.value(key); }
    bool isLoaded() const { return loaded; }
};

using GrammarPtr = std::shared_ptr<const Grammar>;

// Rules that a grammar injects into the scopes its selector matches.
struct GrammarInjection {
    std::shared_ptr<GrammarPatternArray> patterns;
    std::shared_ptr<const ScopeSelector> injectionSelector;
    // The grammar whose load made the entry (loading it again replaces them); empty for entries added
    // from outside.
    QString origin;
    // The root grammars (scope names) whose text the entry may inject into, from the grammar's
    // "injectTo"; empty for any root.
    QStringList roots;
};

} // namespace qv

#pragma once

#include "foundation/primitive_run_array.h"
#include "platform/range.h"
#include "platform/text/text_attributes.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// Attribute runs over a text: one attribute dictionary (or none) per position.
using AttributesRunArray = RunArray<Attributes>;

// Options of a scopes key.
namespace ScopesOption {
// Holes snap to whole parse lines, and holes within 256 characters of each other merge.
inline constexpr qint64 LineHoles = 1;
// Holes snap to the enclosing word scopes and to word boundaries; removing manual scopes repairs the
// ancestors of the scopes left.
inline constexpr qint64 ScopeWordHoles = 2;
} // namespace ScopesOption

// A stretch of text whose scopes are out of date, with the change in length that the edits inside it
// made and that the key's scopes have not yet absorbed. Positions are those of the current text.
struct ScopesHole {
    Range range;
    Index delta = 0;

    friend bool operator==(const ScopesHole&, const ScopesHole&) = default;
    QString description() const;
};

// A key's dependency on the scopes of another key: the selector (whose key is the key depended upon)
// picks regions, parsed with grammarName (mode 0) or restarting the parse state behind them (mode 1).
// Shared between a storage and its copies; never changed after creation.
struct ScopesDependency {
    // (dependency's grammar name, name of the first picked scope) -> grammar name to use, or nullopt.
    using GrammarNameProvider = std::function<std::optional<QString>(const QString&, const QString&)>;

    ScopeSelector::Ptr selector;
    std::optional<QString> grammarName;
    qint64 mode = 0;
    GrammarNameProvider grammarNameProvider;
};
using ScopesDependencyPtr = std::shared_ptr<const ScopesDependency>;

// Everything a scoped text storage keeps per scopes key: the scopes, the grammar producing them, the
// holes where they are stale, the key's attribute layer and the key's wiring to other keys.
// Owned by the storage (shared with the parse jobs it starts); main thread except where a parse job
// says otherwise.
class ScopesInfo {
public:
    ScopesInfo(QString key, QString grammarName);

    // A copy for another storage: the whole (range.length == RunArrayEnd) with scopes and holes, or the
    // scopes of a range without holes; attributes copied or left empty. Threads, semaphores and include
    // variables are not copied.
    std::shared_ptr<ScopesInfo> copyFromRange(Range range, bool copyScopes, bool copyAttributes) const;

    const QString& key() const { return m_key; }
    const QString& grammarName() const { return m_grammarName; }
    Scopes& scopes() { return *m_scopes; }
    const Scopes& scopes() const { return *m_scopes; }
    AttributesRunArray& scopesAttributes() { return m_scopesAttributes; }
    const AttributesRunArray& scopesAttributes() const { return m_scopesAttributes; }
    // Attribute name -> priority of the attributes this key contributes.
    const QHash<QString, int>& scopesAttributesKeysAndPriorities() const { return m_priorities; }
    void setScopesAttributesKeysAndPriorities(QHash<QString, int> priorities) { m_priorities = std::move(priorities); }

    // Sorted by location, disjoint.
    QList<ScopesHole>& holes() { return m_holes; }
    const QList<ScopesHole>& holes() const { return m_holes; }

    qint64 options() const { return m_options; }
    void setOptions(qint64 options) { m_options = options; }
    bool hasOption(qint64 option) const { return (m_options & option) != 0; }

    const QList<ScopesDependencyPtr>& dependencies() const { return m_dependencies; }
    void setDependencies(QList<ScopesDependencyPtr> dependencies) { m_dependencies = std::move(dependencies); }
    // Keys that depend on this one.
    const QStringList& dependentScopes() const { return m_dependentScopes; }
    QStringList& dependentScopes() { return m_dependentScopes; }

    const std::optional<QVariantMap>& includeVariables() const { return m_includeVariables; }
    void setIncludeVariables(std::optional<QVariantMap> variables) { m_includeVariables = std::move(variables); }

private:
    QString m_key;
    QString m_grammarName;
    std::unique_ptr<Scopes> m_scopes;
    AttributesRunArray m_scopesAttributes;
    QHash<QString, int> m_priorities;
    QList<ScopesHole> m_holes;
    qint64 m_options = 0;
    QList<ScopesDependencyPtr> m_dependencies;
    QStringList m_dependentScopes;
    std::optional<QVariantMap> m_includeVariables;
};

using ScopesInfoPtr = std::shared_ptr<ScopesInfo>;

} // namespace qv

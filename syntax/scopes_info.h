#pragma once

#include "foundation/primitive_run_array.h"
#include "platform/background_thread.h"
#include "platform/range.h"
#include "platform/text/text_attributes.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

namespace qv {

// Attribute runs over a text: one attribute dictionary (or none) per position.
using AttributesRunArray = RunArray<Attributes>;

// The font style the syntax colourer writes into a key's attributes: an int of the bits below.
inline const QString FontStyleAttributeName = QStringLiteral("FontStyle");
constexpr int FontStyleBold = 1;
constexpr int FontStyleItalic = 2;
constexpr int FontStyleUnderline = 4;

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

// A background parse of a key: its thread and the range it parses (positions of the text it was started
// on). The storage keeps it until it has finished; a key refers to it weakly.
struct ScopesParseThread {
    explicit ScopesParseThread(Range parseRange);
    BackgroundThread thread;
    Range parseRange;
    // Tells parses apart without holding them (a parse thread must never own its own handle).
    quint64 serial;
};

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
    // The stretch the layer's attributes were last generated for, which a large text's layer keeps (see
    // ensureScopeAttributesInRange); invalid before the first generation. Edits before it move it.
    Range attributesBand() const { return m_attributesBand; }
    void setAttributesBand(Range band) { m_attributesBand = band; }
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

    // -- The key's background parse --

    // The running background parse, or null (also once it ended without handing back a result).
    std::shared_ptr<ScopesParseThread> thread() const { return m_thread.lock(); }
    void setThread(const std::shared_ptr<ScopesParseThread>& thread) { m_thread = thread; }
    // Cancels the running background parse and forgets it: its result will be dropped.
    void cancelThread();
    // The completion of the last background parse, for a main thread that waited for it. Any thread.
    std::function<void()> takeThreadDoneBlock();
    void setThreadDoneBlock(std::function<void()> block);
    // Released once when the key's background parse ends; every waiter releases it again after waking.
    std::shared_ptr<std::counting_semaphore<>> semaphore() const;
    void setSemaphore(std::shared_ptr<std::counting_semaphore<>> semaphore);
    // Held by a resolution off the main thread (on a copy of a storage) for each pass.
    std::recursive_mutex& lock() const { return m_lock; }

private:
    QString m_key;
    QString m_grammarName;
    std::unique_ptr<Scopes> m_scopes;
    AttributesRunArray m_scopesAttributes;
    Range m_attributesBand = Range::invalid();
    QHash<QString, int> m_priorities;
    QList<ScopesHole> m_holes;
    qint64 m_options = 0;
    QList<ScopesDependencyPtr> m_dependencies;
    QStringList m_dependentScopes;
    std::optional<QVariantMap> m_includeVariables;
    std::weak_ptr<ScopesParseThread> m_thread;
    mutable QMutex m_threadLock; // guards m_threadDoneBlock and m_semaphore
    std::function<void()> m_threadDoneBlock;
    std::shared_ptr<std::counting_semaphore<>> m_semaphore;
    mutable std::recursive_mutex m_lock;
};

using ScopesInfoPtr = std::shared_ptr<ScopesInfo>;

} // namespace qv

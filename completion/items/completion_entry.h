#pragma once

#include "completion/items/completion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

// The candidates of one target in a completion entry.
struct CompletionEntryGroup {
    // None means the empty text: the group used when there is no target.
    std::optional<QString> target;
    CompletionList items;
    // Its "display" holds the default values of the placeholders "___P0___", "___P1___", ...
    QVariantMap placeholderDefaults;
    // Other targets whose candidates also belong to this one, one level further away.
    QStringList include;

    QString targetText() const { return target.value_or(QString()); }
};

class CompletionEntry;
using CompletionEntryPtr = std::shared_ptr<CompletionEntry>;
using CompletionEntryList = QList<CompletionEntryPtr>;

// A completion entry: a language's static completions (grammar-support "completions") and every module's
// dynamic answer share this form. A static entry starts as its dictionary and is processed once, under its
// own lock, into groups of items; a dynamic entry is made with its items and is processed from the start.
class CompletionEntry {
public:
    // A static entry, to be processed before use.
    static CompletionEntryPtr fromDictionary(const QVariantMap& dictionary);
    // A dynamic entry: one group of items for no target, with an optional scope selector.
    static CompletionEntryPtr withItems(CompletionList items, const QString& scope = {});
    static CompletionEntryPtr withGroups(QList<CompletionEntryGroup> groups, const QString& scope = {});

    // Identifiers of the modules whose contexts receive a static entry (["default"] when absent or empty).
    const QStringList& completionModules() const { return m_completionModules; }

    // Processes a static entry once: the module named by "processWithModule" (found through `findModule`)
    // may rewrite the dictionary first; then its item dictionaries become candidates.
    using DictionaryRewriter = std::function<void(const QString& moduleIdentifier, QVariantMap& entry)>;
    void processIfNeeded(const DictionaryRewriter& rewrite);
    bool isProcessed() const { return m_processed.load(std::memory_order_acquire); }

    // Static entries of the grammar-support "completions" array, shared by every controller of the process:
    // the same array gives the same entries, so each is processed and sorted once.
    static CompletionEntryList sharedEntriesForGrammarSupport(const QVariantList& completions);

    // Read after processing.
    const QList<CompletionEntryGroup>& groups() const { return m_groups; }
    // Sorts the groups by target once (ignoring case, then literally; no target counts as the empty text).
    void sortIfNeeded();
    bool isSorted() const { return m_sorted.load(std::memory_order_acquire); }
    // The index of the first group of the sorted groups whose target is exactly the target; -1 for none.
    qsizetype firstGroupWithTarget(const QString& target) const;
    // The comparison groups are sorted by.
    static int compareTargets(const QString& a, const QString& b);
    const QString& scope() const { return m_scope; }
    const QString& dependency() const { return m_dependency; }
    bool deleteDependency() const { return m_deleteDependency; }
    bool deleteEqualString() const { return m_deleteEqualString; }

private:
    void readDictionary();

    std::mutex m_lock;
    std::atomic<bool> m_processed { false };
    std::atomic<bool> m_sorted { false };
    QVariantMap m_dictionary; // until processed
    QStringList m_completionModules { QStringLiteral("default") };
    QList<CompletionEntryGroup> m_groups;
    QString m_scope;
    QString m_dependency;
    bool m_deleteDependency = false;
    bool m_deleteEqualString = false;
};

} // namespace qv

/*
 * Turns completion dictionaries and ready-made item lists into entries made of groups of
 * candidates, one group per target. An entry built from a dictionary keeps it unread until
 * processIfNeeded turns it into groups; sortIfNeeded then orders these so that
 * firstGroupWithTarget can do a binary search. Processing has to come before sorting: the sorted
 * flag is set once, so groups read after it would stay in dictionary order. Both steps take the
 * entry's own lock and publish their result through an atomic flag.
 */
#include "completion/items/completion_entry.h"

#include <QHash>

#include <algorithm>

namespace qv {

CompletionEntryList CompletionEntry::sharedEntriesForGrammarSupport(const QVariantList& completions)
{
    struct Known {
        QVariantList completions; // keeps the array's storage, and so its address, taken
        CompletionEntryList entries;
    };
    static std::mutex lock;
    // The key is the address of the array's shared storage, so a look-up compares no contents; two
    // equal arrays with separate storage get separate entries.
    static QHash<const void*, Known> known;
    // An empty list may have a null data pointer, which would match the one in a newly made Known.
    if (completions.isEmpty())
        return {};
    std::lock_guard guard(lock);
    if (!known.contains(completions.constData())) {
        // Arrays that only this table still holds belong to grammar support that was replaced.
        known.removeIf([](const QHash<const void*, Known>::iterator& it) { return it->completions.isDetached(); });
    }
    Known& found = known[completions.constData()];
    // A new Known holds an empty list, so the addresses differ and the entries are built; on a
    // later hit they are equal.
    if (found.completions.constData() != completions.constData()) {
        found.completions = completions;
        found.entries.clear();
        for (const QVariant& entry : completions)
            found.entries.append(fromDictionary(entry.toMap()));
    }
    return found.entries;
}

// Case only breaks ties, so the result is zero for identical texts alone: "Git" and "git" sort
// next to each other but stay distinct.
int CompletionEntry::compareTargets(const QString& a, const QString& b)
{
    if (int c = a.compare(b, Qt::CaseInsensitive))
        return c;
    return a.compare(b, Qt::CaseSensitive);
}

void CompletionEntry::sortIfNeeded()
{
    // The acquire pairs with the release store below: a thread that sees true also sees the sorted
    // groups without locking.
    if (m_sorted.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_lock);
    if (m_sorted.load(std::memory_order_relaxed))
        return;
    // A stable sort keeps groups with the same target in dictionary order.
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const CompletionEntryGroup& a, const CompletionEntryGroup& b) {
        return compareTargets(a.targetText(), b.targetText()) < 0;
    });
    m_sorted.store(true, std::memory_order_release);
}

// Works only on sorted groups. The lower bound may land on a neighbour, hence the exact
// comparison: with "", "git" and "git remote", the target "git" gives 1 and "Git" gives -1.
qsizetype CompletionEntry::firstGroupWithTarget(const QString& target) const
{
    const auto found = std::lower_bound(m_groups.begin(), m_groups.end(), target,
        [](const CompletionEntryGroup& group, const QString& t) { return compareTargets(group.targetText(), t) < 0; });
    if (found == m_groups.end() || found->targetText() != target)
        return -1;
    return found - m_groups.begin();
}

CompletionEntryPtr CompletionEntry::fromDictionary(const QVariantMap& dictionary)
{
    auto entry = std::make_shared<CompletionEntry>();
    entry->m_dictionary = dictionary;
    // Read here and not in readDictionary, so the modules are known before processing; a rewriter
    // that changes this key has no effect on them.
    entry->m_completionModules = dictionary.value(QStringLiteral("completionModules")).toStringList();
    if (entry->m_completionModules.isEmpty())
        entry->m_completionModules = { QStringLiteral("default") };
    return entry;
}

CompletionEntryPtr CompletionEntry::withGroups(QList<CompletionEntryGroup> groups, const QString& scope)
{
    auto entry = std::make_shared<CompletionEntry>();
    entry->m_groups = std::move(groups);
    entry->m_scope = scope;
    // Makes processIfNeeded return at once, so no rewriter runs and the empty dictionary is not
    // read.
    entry->m_processed = true;
    return entry;
}

CompletionEntryPtr CompletionEntry::withItems(CompletionList items, const QString& scope)
{
    CompletionEntryGroup group;
    group.items = std::move(items);
    return withGroups({ std::move(group) }, scope);
}

void CompletionEntry::processIfNeeded(const DictionaryRewriter& rewrite)
{
    if (m_processed.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_lock);
    if (m_processed.load(std::memory_order_relaxed))
        return;
    const QString module = m_dictionary.value(QStringLiteral("processWithModule")).toString();
    // The rewriter runs while m_lock is held and must not process or sort this same entry, as the
    // mutex is not recursive.
    if (!module.isEmpty() && rewrite)
        rewrite(module, m_dictionary);
    readDictionary();
    m_processed.store(true, std::memory_order_release);
}

void CompletionEntry::readDictionary()
{
    m_scope = m_dictionary.value(QStringLiteral("scope")).toString();
    m_dependency = m_dictionary.value(QStringLiteral("dependency")).toString();
    m_deleteDependency = m_dictionary.value(QStringLiteral("deleteDependency")).toBool();
    m_deleteEqualString = m_dictionary.value(QStringLiteral("deleteEqualString")).toBool();
    for (const QVariant& element : m_dictionary.value(QStringLiteral("array")).toList()) {
        const QVariantMap groupDictionary = element.toMap();
        CompletionEntryGroup group;
        if (groupDictionary.contains(QStringLiteral("target")))
            group.target = groupDictionary.value(QStringLiteral("target")).toString();
        group.placeholderDefaults = groupDictionary.value(QStringLiteral("placeholderDefaults")).toMap();
        group.include = groupDictionary.value(QStringLiteral("include")).toStringList();
        for (const QVariant& item : groupDictionary.value(QStringLiteral("items")).toList()) {
            // An item is either a dictionary or a ready candidate, which is shared and not copied.
            // The type check keeps out values that merely convert to a map; null candidates and
            // other values are dropped.
            if (item.canConvert<QVariantMap>() && item.typeId() == QMetaType::QVariantMap)
                group.items.append(Completion::fromDictionary(item.toMap()));
            else if (item.canConvert<CompletionPtr>() && item.value<CompletionPtr>())
                group.items.append(item.value<CompletionPtr>());
        }
        m_groups.append(std::move(group));
    }
}

} // namespace qv

#include "completion/controller/completion_merge.h"

#include <QHash>
#include <QSet>

#include <QPartialOrdering>

#include <algorithm>
#include <functional>

namespace qv {

int compareCandidates(const Completion& a, const Completion& b)
{
    if (int c = a.string.compare(b.string, Qt::CaseInsensitive))
        return c;
    if (int c = a.string.compare(b.string, Qt::CaseSensitive))
        return c;
    if (a.deleteEqualString != b.deleteEqualString)
        return a.deleteEqualString ? -1 : 1;
    return 0;
}

namespace {

int compareIdentity(const CompletionPtr& a, const CompletionPtr& b)
{
    return std::less<const Completion*>()(a.get(), b.get()) ? -1 : (a.get() == b.get() ? 0 : 1);
}

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The index of a candidate whose string is `string` and that has deleteEqualString unset, found by binary
// search in candidate order; -1 when there is none.
qsizetype findProvider(const CompletionList& list, const QString& string)
{
    Completion probe;
    probe.string = string;
    qsizetype low = 0;
    qsizetype high = list.size() - 1;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        const int c = compareCandidates(*list.at(middle), probe);
        if (c == 0)
            return middle;
        if (c < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// From `index` down while the string is `string`, then up from the one after it: the first without a
// dependency.
qsizetype providerAround(const CompletionList& list, qsizetype down, qsizetype up, const QString& string)
{
    for (qsizetype j = down; j >= 0 && list.at(j)->string == string; --j)
        if (list.at(j)->dependency.isEmpty())
            return j;
    for (qsizetype j = up; j < list.size() && list.at(j)->string == string; ++j)
        if (list.at(j)->dependency.isEmpty())
            return j;
    return -1;
}

} // namespace

DuplicateComparator duplicateComparatorForKey(const QString& key)
{
    if (key == QLatin1String("string"))
        return [](const CompletionPtr& a, const CompletionPtr& b) { return sign(a->string.compare(b->string)); };
    if (key == QLatin1String("identifier")) {
        return [](const CompletionPtr& a, const CompletionPtr& b) {
            const bool aHas = !a->identifier.isEmpty();
            const bool bHas = !b->identifier.isEmpty();
            if (!aHas && !bHas)
                return compareIdentity(a, b);
            if (aHas != bHas)
                return aHas ? 1 : -1;
            return sign(a->identifier.compare(b->identifier));
        };
    }
    return [key](const CompletionPtr& a, const CompletionPtr& b) {
        const QVariant va = a->objectForKey(key);
        const QVariant vb = b->objectForKey(key);
        const QPartialOrdering order = QVariant::compare(va, vb);
        if (order == QPartialOrdering::Less)
            return -1;
        if (order == QPartialOrdering::Greater)
            return 1;
        if (order == QPartialOrdering::Equivalent || va == vb)
            return 0;
        return compareIdentity(a, b);
    };
}

namespace {

// What a row shows of a candidate, and its kind: two candidates alike in all of it are one row.
QString rowKey(const Completion& c)
{
    return c.string + QChar(0) + c.display + QChar(0) + c.insertion + QChar(0) + c.kind;
}

// How much a candidate says: the one that says most of a row's candidates stays (a static one, from the
// language's own lists, before a dynamic one that is alike).
int richness(const Completion& c)
{
    return (c.insertion.isEmpty() ? 0 : 8) + (c.description.isValid() ? 4 : 0) + (c.type.isEmpty() ? 0 : 2) + (c.dynamic ? 0 : 1);
}

CompletionList oneRowPerTextAndKind(CompletionList list, bool memberAccess)
{
    QSet<QString> offeredStrings; // strings a module offered (not a word of the document)
    for (const CompletionPtr& candidate : std::as_const(list))
        if (!candidate->wordCompletion)
            offeredStrings.insert(candidate->string);
    QHash<QString, qsizetype> rows;
    QSet<QString> words;
    CompletionList kept;
    kept.reserve(list.size());
    for (CompletionPtr& candidate : list) {
        if (candidate->wordCompletion) {
            // A word the document shows is no member, and no second row beside a module's candidate.
            if ((memberAccess && !offeredStrings.isEmpty()) || offeredStrings.contains(candidate->string)
                || words.contains(candidate->string))
                continue;
            words.insert(candidate->string);
            kept.append(std::move(candidate));
            continue;
        }
        const QString key = rowKey(*candidate);
        const auto found = rows.constFind(key);
        if (found == rows.constEnd()) {
            rows.insert(key, kept.size());
            kept.append(std::move(candidate));
        } else if (richness(*candidate) > richness(*kept.at(*found))) {
            kept[*found] = std::move(candidate);
        }
    }
    return kept;
}

} // namespace

bool cleanDeliveredCompletions(
    CompletionList& list, const CompletionDelivery& delivery, const std::function<bool()>& isCancelled)
{
    const auto cancelled = [&] { return isCancelled && isCancelled(); };
    if (cancelled())
        return false;

    // Collect first, remove afterwards, so that the walk sees the whole list.
    std::vector<bool> remove(size_t(list.size()), false);
    bool removesAny = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        Completion& candidate = *list[i];
        if (delivery.finished && candidate.temporary) {
            remove[size_t(i)] = removesAny = true;
            continue;
        }
        if (candidate.dependency.isEmpty())
            continue;
        const QString& dependency = candidate.dependency;
        qsizetype provider = -1;
        if (dependency == candidate.string) {
            provider = providerAround(list, i - 1, i + 1, dependency);
        } else {
            const qsizetype found = findProvider(list, dependency);
            if (found >= 0)
                provider = providerAround(list, found, found + 1, dependency);
        }
        if (provider >= 0) {
            candidate.missingDependency = false;
            if (candidate.deleteDependency)
                remove[size_t(provider)] = removesAny = true;
            if (candidate.inheritDependencyDescription)
                candidate.description = list.at(provider)->description;
        } else if (candidate.needsExtraCompletionRangeCalculation) {
            candidate.missingDependency = true;
        } else {
            remove[size_t(i)] = removesAny = true;
        }
    }
    if (cancelled())
        return false;
    if (removesAny) {
        CompletionList kept;
        kept.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!remove[size_t(i)])
                kept.append(std::move(list[i]));
        list = std::move(kept);
    }

    CompletionList removed;
    for (const QString& key : delivery.duplicateKeys) {
        const DuplicateComparator compare = duplicateComparatorForKey(key);
        std::stable_sort(list.begin(), list.end(),
            [&](const CompletionPtr& a, const CompletionPtr& b) { return compare(a, b) < 0; });
        CompletionList kept;
        kept.reserve(list.size());
        for (CompletionPtr& candidate : list) {
            if (!kept.isEmpty() && compare(kept.last(), candidate) == 0) {
                // A module's candidate says more than the same text found as a word of the document, whichever
                // was delivered first.
                if (kept.last()->wordCompletion && !candidate->wordCompletion)
                    std::swap(kept.last(), candidate);
                if (delivery.onlyRemoveDynamic)
                    removed.append(std::move(candidate));
                continue;
            }
            kept.append(std::move(candidate));
        }
        list = std::move(kept);
    }
    // Only dynamic duplicates really go.
    for (CompletionPtr& candidate : removed)
        if (!candidate->dynamic)
            list.append(std::move(candidate));

    list = oneRowPerTextAndKind(std::move(list), delivery.memberAccess);

    if (!delivery.wordsCloseBy.isEmpty()) {
        for (const CompletionPtr& candidate : list)
            if (delivery.wordsCloseBy.contains(candidate->string))
                candidate->closeBy = true;
    }
    return true;
}

} // namespace qv

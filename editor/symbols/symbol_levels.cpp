/*
 * Works out how far each symbol extends and how deeply it is nested, in one pass over the list.
 * The settings are first boiled down to Traits, shared between records with the same dictionary.
 * The pass then keeps a stack of enclosing ranges, lengthens greedy symbols up to a later symbol
 * or the end of their parent, and writes range and level into the records. It relies on the list
 * being in text order, with an enclosing symbol before those inside it.
 */
#include "editor/symbols/symbol_levels.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

namespace qv {

namespace {

// Equal ranges enclose each other, so a second symbol on the same range nests in the first.
bool encloses(Range outer, Range inner)
{
    return outer.location <= inner.location && inner.end() <= outer.end();
}

// What the extents read of each record's settings, looked up once per settings dictionary: the records
// of one settings entry share its dictionary, so a list of thousands of symbols holds only a few distinct
// ones (records whose kind rules changed the kind hold their own).
struct Traits {
    quint64 greedy = 0;
    // Kept apart from `kind` because a kind that is present but empty still counts as one in
    // greedyEnd().
    bool hasKind = false;
    QString kind;
    std::optional<Index> level;
};

Traits traitsOf(const QVariantMap& settings)
{
    static const QString greedyKey = QStringLiteral("greedy");
    static const QString kindKey = QStringLiteral("kind");
    static const QString levelKey = QStringLiteral("level");
    Traits t;
    t.greedy = settings.value(greedyKey).toULongLong();
    const auto kind = settings.constFind(kindKey);
    t.hasKind = kind != settings.constEnd();
    if (t.hasKind)
        t.kind = kind->toString();
    const auto level = settings.constFind(levelKey);
    if (level != settings.constEnd())
        t.level = level->toLongLong();
    return t;
}

// The pointers returned lead into `store`, so the caller must keep it alive. A deque leaves its
// elements in place when it grows at the end; a vector would move them. The stored map copies keep
// the shared data alive for later comparisons.
std::vector<const Traits*> traitsOf(const QList<SymbolRecord>& symbols, std::deque<std::pair<QVariantMap, Traits>>& store)
{
    // Only the first entries are searched: they are the shared dictionaries; the rest are one record's own.
    constexpr size_t SharedEntries = 16;
    std::vector<const Traits*> traits(symbols.size());
    size_t last = 0;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        const QVariantMap& settings = symbols[i].settings;
        const Traits* found = nullptr;
        // Neighbouring records often share a dictionary, so the last hit is tried before the
        // search.
        if (last < store.size() && store[last].first.isSharedWith(settings))
            found = &store[last].second;
        for (size_t k = 0; !found && k < std::min(store.size(), SharedEntries); ++k) {
            // Compares the shared data, not the contents: equal dictionaries built separately get
            // separate Traits.
            if (store[k].first.isSharedWith(settings)) {
                found = &store[k].second;
                last = k;
            }
        }
        if (!found) {
            store.emplace_back(settings, traitsOf(settings));
            found = &store.back().second;
            last = store.size() - 1;
        }
        traits[i] = found;
    }
    return traits;
}

// The end of a greedy symbol at `index`: where the next symbol that ends it begins.
Index greedyEnd(
    const QList<SymbolRecord>& symbols, const std::vector<const Traits*>& traits, qsizetype index, Index textLength)
{
    const SymbolRecord& record = symbols[index];
    const Traits& own = *traits[index];
    if (index == symbols.size() - 1)
        return textLength;
    const bool byKind = own.greedy == 2 && own.hasKind;
    // A greedy value of 2 with a kind runs to the next symbol of that kind, and 1 to the next
    // symbol that is no annotation. Without a kind, other nonzero values act like 1; with one,
    // they run to the end of the text.
    if (own.greedy != 1 && !byKind && own.hasKind)
        return textLength;
    for (qsizetype next = index + 1; next < symbols.size(); ++next) {
        const SymbolRecord& candidate = symbols[next];
        const Traits& other = *traits[next];
        // Shared Traits settle the kind without comparing strings; the comparison catches the same
        // kind in another dictionary.
        if (byKind ? !(other.hasKind && (&other == &own || other.kind == own.kind)) : candidate.isAnnotation)
            continue;
        if (!candidate.scopeRange.isValid())
            return textLength;
        // A symbol keeps at least its own match: matched from 10 to 30 with the next one at 15, it
        // ends at 30.
        return std::max(record.scopeRange.end(), candidate.scopeRange.location);
    }
    return textLength;
}

} // namespace

void computeLevelsForSymbols(QList<SymbolRecord>& symbols, Index textLength)
{
    std::deque<std::pair<QVariantMap, Traits>> store;
    const std::vector<const Traits*> traits = traitsOf(symbols, store);
    QList<Range> stack;
    std::optional<Range> previous;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        SymbolRecord& record = symbols[i];
        const Range matched = record.scopeRange;
        // For ranges 0 to 100, 10 to 30 and 40 to 60 in a longer text, the first is pushed when
        // the second arrives and still encloses the third, so the levels are 0, 1 and 1.
        if (previous && encloses(*previous, matched)) {
            if (!stack.contains(*previous))
                stack.append(*previous);
        } else {
            while (!stack.isEmpty() && !encloses(stack.last(), matched))
                stack.removeLast();
        }
        Index end = matched.end();
        // The look-ahead reads scopeRange, which this pass leaves alone, so ranges already written
        // do not disturb it. The parent's end then limits the result.
        if (traits[i]->greedy != 0) {
            end = greedyEnd(symbols, traits, i, textLength);
            if (!stack.isEmpty())
                end = std::min(end, stack.last().end());
        }
        Index length = std::max<Index>(end - matched.location, 0);
        // A symbol reaching the end of the text also covers the position after the last character:
        // in a text of 50, one starting at 40 gets length 11.
        if (matched.location + length == textLength)
            ++length;
        record.range = Range(matched.location, length);
        // A level from the settings replaces the stack depth for this record alone; symbols inside
        // it are still counted by nesting.
        record.level = std::int32_t(traits[i]->level ? *traits[i]->level : stack.size());
        // With no previous range, the next symbol cannot nest in this one and is measured against
        // the ranges already on the stack.
        if (record.noNested)
            previous.reset();
        else
            previous = record.range;
    }
}

} // namespace qv

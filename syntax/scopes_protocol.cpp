/*
 * Answers questions about the scopes of a text by building on two basic operations: applying a
 * selector over a range, and enumerating the scopes of a key. Selector results are first flattened
 * into stretches in text order. Coverage tests, range expansion and windowed search then walk
 * these from one end to the other. Expansion and search ask for small windows first and larger
 * ones only while the answer is still open, so a long text is not queried at once. Where applying
 * a selector yields no result, the queries treat it as no match. All progress is kept in local
 * variables, so calls don't depend on each other.
 */
#include "syntax/scopes_protocol.h"

#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Passed as the end location when no range is given, so that no position lies beyond it.
constexpr Index Everything = std::numeric_limits<Index>::max();

// One run of text, or a point when the length is zero, with the entries that matched there.
// stretchesOf stores no stretch without entries, so callers may take the front entry unchecked.
struct Stretch {
    Range range;
    ScopeSelectorResult::Entries entries;
};

// The matched runs and points of the result within the range, in text order.
std::vector<Stretch> stretchesOf(const ScopeSelectorResult& result, Range range)
{
    std::vector<Stretch> stretches;
    result.enumerateMatches(range, [&](Range r, const ScopeSelectorResult::Entries& entries) {
        // Runs without entries are unmatched text. Leaving them out makes them show up as gaps
        // between stretches, which is what covers and expandRange look for.
        if (!entries.empty())
            stretches.push_back({ r, entries });
    });
    // The walks with a cursor need ascending locations. The sort is stable, so a point and a run
    // at the same location keep the order in which they were reported.
    std::stable_sort(stretches.begin(), stretches.end(),
        [](const Stretch& a, const Stretch& b) { return a.range.location < b.range.location; });
    return stretches;
}

// Whether matched runs cover every position of the range; a zero-length range needs a match at its point.
bool covers(const ScopeSelectorResult& result, Range range)
{
    const std::vector<Stretch> stretches = stretchesOf(result, range);
    if (range.length == 0) {
        return std::any_of(
            stretches.begin(), stretches.end(), [&](const Stretch& s) { return s.range.location == range.location; });
    }
    // The cursor is the end of the text covered so far. For the range [10, 20), runs [10, 14) and
    // [14, 20) move it to 14 and then 20, so the range is covered. With [10, 14) and [16, 20) the
    // second run starts behind 14, which leaves a gap.
    Index cursor = range.location;
    for (const Stretch& s : stretches) {
        if (s.range.length == 0)
            continue;
        if (s.range.location > cursor)
            return false;
        cursor = std::max(cursor, s.range.end());
    }
    return cursor >= range.end();
}

// Copies the descriptors in entry order, so that searchInWindows can compare two stretches by
// their lists.
std::vector<ScopeDescriptor> descriptorsOf(const ScopeSelectorResult::Entries& entries)
{
    std::vector<ScopeDescriptor> descriptors;
    descriptors.reserve(entries.size());
    for (const auto& e : entries)
        descriptors.push_back(e.descriptor);
    return descriptors;
}

} // namespace

std::optional<ScopeSelectorResult> ScopesProtocol::applyScopeSelector(const ScopeSelector& selector, Range range) const
{
    return applyScopeSelector(selector, range, range.end());
}

bool ScopesProtocol::matchesScopeSelector(const ScopeSelector& selector, Range range) const
{
    const std::optional<ScopeSelectorResult> result = applyScopeSelector(selector, range, range.end());
    if (!result)
        return false;
    // With a hypothetical insertion, the range tested starts at the same location but has the
    // inserted text's length, and the length of the given range no longer counts. An empty
    // insertion therefore needs a match at that very point.
    if (const std::optional<QString>& insertion = selector.hypotheticalInsertionString())
        return covers(*result, { range.location, insertion->size() });
    return covers(*result, range);
}

QByteArray ScopesProtocol::scopeStringForKey(const QString& key, Index index) const
{
    const ScopeSelector::Ptr all = ScopeSelector::compile(QStringLiteral("*"), key);
    const std::optional<ScopeSelectorResult> result = applyScopeSelector(*all, { index, 1 }, index);
    if (!result)
        return {};
    QByteArray path;
    // Each stretch overwrites the path, so the last one in the single-character range decides. The
    // path stays empty when nothing matched.
    for (const Stretch& s : stretchesOf(*result, { index, 1 }))
        path = s.entries.front().descriptor.selectorString();
    return path;
}

void ScopesProtocol::enumerateScopesForKey(
    const QString& key, QStringView name, Range range, const Scopes::ScopeBlock& block) const
{
    enumerateScopesForKey(key, name, range, range.end(), block);
}

void ScopesProtocol::enumerateScopesForKey(const QString& key, QStringView name, const Scopes::ScopeBlock& block) const
{
    enumerateScopesForKey(key, name, Scopes::AllPositions, Everything, block);
}

void ScopesProtocol::enumerateScopesForKey(const QString& key, Range range, const Scopes::ScopeBlock& block) const
{
    enumerateScopesForKey(key, QStringView(), range, range.end(), block);
}

void ScopesProtocol::enumerateScopesEntirelyWithinRange(
    const QString& key, QStringView name, Range range, const ScopeStopBlock& block) const
{
    // Widened by one position on both sides, except before position 0, so that scopes touching the
    // edges are enumerated too. For [5, 8) the query is [4, 9). The test in the block then keeps
    // scopes within the original bounds, including an empty one at 8.
    const Range widened
        = range.location == 0 ? Range { 0, range.length + 1 } : Range { range.location - 1, range.length + 2 };
    enumerateScopesForKey(key, name, widened, range.end(), [&](const ScopePtr& scope, Index, bool& stop) {
        const Range r = scope->range();
        if (range.location <= r.location && r.end() <= range.end())
            block(scope, stop);
    });
}

void ScopesProtocol::enumerateChildScopesForKey(const QString& key, const Scope& parent, QStringView name,
    const QStringList& blockScopes, const ScopeStopBlock& block) const
{
    // The full path a descendant's ancestors must begin with. The parent itself is enumerated as
    // well but drops out, because its own ancestors are one name shorter than this path.
    ScopeNameList path = parent.ancestors();
    path.append(parent.name());
    enumerateScopesEntirelyWithinRange(key, name, parent.range(), [&](const ScopePtr& child, bool& stop) {
        const ScopeNameList& ancestors = child->ancestors();
        // The size check has to come first, since std::equal reads as many elements from the
        // ancestors as the path has.
        if (ancestors.size() < path.size() || !std::equal(path.begin(), path.end(), ancestors.begin()))
            return;
        // Only the names between the parent and the child are tested against the prefixes. The
        // child's own name is not, so a scope that matches a prefix is still reported itself,
        // while the scopes below it are skipped.
        for (qsizetype i = path.size(); i < ancestors.size(); ++i) {
            for (const QString& prefix : blockScopes) {
                if (Scope::scopeNameMatchesScopePrefix(ancestors[i]->text(), prefix))
                    return;
            }
        }
        block(child, stop);
    });
}

QList<const ScopeName*> ScopesProtocol::rootScopeGrammarNamesForKey(const QString& key, Range range) const
{
    const ScopeSelector::Ptr roots = ScopeSelector::compile(QStringLiteral("s:*"), key);
    const std::optional<ScopeSelectorResult> result = applyScopeSelector(*roots, range, range.end());
    if (!result)
        return {};
    std::vector<ScopeDescriptor> descriptors = result->allObjects();
    // Shallower scopes come first. Names of equal depth keep the order the result gave them.
    std::stable_sort(descriptors.begin(), descriptors.end(),
        [](const ScopeDescriptor& a, const ScopeDescriptor& b) { return a.depth() < b.depth(); });
    QList<const ScopeName*> names;
    for (const ScopeDescriptor& d : descriptors)
        names.append(d.name());
    return names;
}

Range ScopesProtocol::expandRange(Range range, const ScopeSelector& selector) const
{
    return expandRange(range, selector, { 0, string().length() }, true);
}

Range ScopesProtocol::expandRange(Range range, const ScopeSelector& selector, Range bounds, bool checkRangeItself) const
{
    // An invalid range tells the caller that the starting range itself doesn't match. With the
    // check turned off, a range that doesn't match can still grow from its edges.
    if (checkRangeItself && !matchesScopeSelector(selector, range))
        return Range::invalid();
    Index start = range.location;
    Index length = range.length;
    Index chunk = 512;
    // The farthest edge known from scopes already met, which lets the next window jump there
    // instead of growing by the chunk alone.
    std::optional<Index> limit;

    // Backwards, in windows that double; a scope covering a whole window lets the next reach its start.
    while (start > bounds.location) {
        // Keeps the window within the bounds, and not empty, since start is still greater than
        // bounds.location.
        chunk = std::min(chunk, start - bounds.location);
        Range window { start - chunk, chunk };
        // With start at 2000, the first window is [1488, 2000). If a scope from 100 covers all of
        // it, the limit is 100. The next window would be [464, 1488) but is stretched to [100,
        // 1488).
        if (limit && *limit < start - chunk)
            window = { *limit, start - *limit };
        Index newStart = start;
        if (const std::optional<ScopeSelectorResult> result = applyScopeSelector(selector, window)) {
            newStart = window.location;
            Index cursor = window.location;
            for (const Stretch& s : stretchesOf(*result, window)) {
                if (s.range.length == 0)
                    continue;
                // A gap cuts off everything before it, so the start can reach back only to the run
                // behind the gap, and limits taken from earlier runs no longer apply.
                if (s.range.location > cursor) {
                    newStart = s.range.location;
                    limit.reset();
                }
                if (s.range == window) {
                    for (const auto& e : s.entries) {
                        const Index from = std::max(e.descriptor.range().location, bounds.location);
                        if (!limit || from < *limit)
                            limit = from;
                    }
                }
                cursor = std::max(cursor, s.range.end());
            }
            // The matches stop short of the window's end, so nothing adjoins the current start. It
            // stays where it is, and the loop ends.
            if (cursor < window.end()) {
                newStart = window.end();
                limit.reset();
            }
        }
        // The length grows by as much as the start moves back, which keeps the end fixed.
        length += start - newStart;
        chunk *= 2;
        const bool whole = newStart == window.location;
        start = newStart;
        if (!whole)
            break;
    }

    // Forwards, the same way.
    limit.reset();
    // The chunk size carries over from the backward pass and is not set back to 512.
    Index end = start + length;
    while (end < bounds.end()) {
        const Index w = std::min(chunk, bounds.end() - end);
        Range window { end, w };
        if (limit && *limit > end + w)
            window.length = *limit - end;
        const std::optional<ScopeSelectorResult> result = applyScopeSelector(selector, window);
        if (!result)
            break;
        const Range first = result->firstRange();
        // Only a run that begins exactly at the current end may extend it. A later match would
        // leave a gap.
        if (first.location != end)
            break;
        end = std::min(end + first.length, window.end());
        if (end < window.end())
            break;
        for (const Stretch& s : stretchesOf(*result, window)) {
            for (const auto& e : s.entries) {
                const Index to = std::min(e.descriptor.range().end(), bounds.end());
                if (!limit || to > *limit)
                    limit = to;
            }
        }
        chunk = 2 * w;
    }
    return { start, end - start };
}

ScopeDescriptor ScopesProtocol::firstScopeInRange(
    Range range, const ScopeSelector& selector, const DescriptorTest& test) const
{
    return searchInWindows(range, selector, test, false);
}

ScopeDescriptor ScopesProtocol::lastScopeInRange(
    Range range, const ScopeSelector& selector, const DescriptorTest& test) const
{
    return searchInWindows(range, selector, test, true);
}

// Looks at a single position at the near end first, then at windows that grow by 256, 1024 and so
// on, until a descriptor passes the test or the far end is reached. An empty range gets one query
// at its point. Returns a default descriptor when nothing passes.
ScopeDescriptor ScopesProtocol::searchInWindows(
    Range range, const ScopeSelector& selector, const DescriptorTest& test, bool fromEnd) const
{
    const Index rangeStart = range.location;
    const Index rangeEnd = range.end();
    const Index textLength = string().length();
    Range window = range.length == 0 ? Range { fromEnd ? rangeEnd : rangeStart, 0 }
                                     : Range { fromEnd ? rangeEnd - 1 : rangeStart, 1 };
    Index chunk = 256;
    std::vector<std::vector<ScopeDescriptor>> visited;
    for (;;) {
        // The text's length is passed as the location for full scope ranges, not the window's end,
        // because the ordering below compares where scopes start and end.
        if (const std::optional<ScopeSelectorResult> result = applyScopeSelector(selector, window, textLength)) {
            std::vector<Stretch> stretches = stretchesOf(*result, window);
            if (fromEnd)
                std::reverse(stretches.begin(), stretches.end());
            for (const Stretch& s : stretches) {
                std::vector<ScopeDescriptor> descriptors = descriptorsOf(s.entries);
                // The same list of descriptors can turn up in many stretches. Once all of its
                // descriptors have failed the test, it isn't tested again.
                if (std::find(visited.begin(), visited.end(), descriptors) != visited.end())
                    continue;
                std::vector<ScopeDescriptor> sorted = descriptors;
                std::stable_sort(
                    sorted.begin(), sorted.end(), [fromEnd](const ScopeDescriptor& a, const ScopeDescriptor& b) {
                        const Range ra = a.range();
                        const Range rb = b.range();
                        // From the end, the scope that ends last wins, and among equal ends the
                        // one that starts later: [5, 20) comes before [3, 20). Forwards, the
                        // earliest start wins, then the longer scope: [5, 20) comes before [5, 9).
                        if (fromEnd)
                            return ra.end() != rb.end() ? ra.end() > rb.end() : ra.location > rb.location;
                        return ra.location != rb.location ? ra.location < rb.location : ra.length > rb.length;
                    });
                for (const ScopeDescriptor& d : sorted) {
                    if (!test || test(d))
                        return d;
                }
                // The unsorted list is stored, since the lookup above compares lists in entry
                // order.
                visited.push_back(std::move(descriptors));
            }
        }
        if (fromEnd ? window.location <= rangeStart : window.end() >= rangeEnd)
            return {};
        if (fromEnd) {
            const Index to = std::min(window.location + 1, rangeEnd);
            Index from = window.location - chunk;
            if (from - rangeStart < chunk / 2)
                from = rangeStart;
            window = { from, to - from };
        } else {
            // Each window shares one position with the previous one. A remainder shorter than half
            // a chunk is added to the window, and an overshoot is cut back by the same test. For
            // [0, 1000) the windows are [0, 1), [0, 257) and [256, 1000).
            const Index from = std::max(window.end() - 1, rangeStart);
            Index to = window.end() + chunk;
            if (rangeEnd - to < chunk / 2)
                to = rangeEnd;
            window = { from, to - from };
        }
        chunk *= 4;
    }
}

ValuedRangeList ScopesProtocol::legacyApplyScopeSelector(const ScopeSelector& selector, Range range,
    std::vector<ScopeDescriptor>* matched, Index ensureFullScopeRangesToLocation) const
{
    if (const std::optional<ScopeSelectorResult> result
        = applyScopeSelector(selector, range, ensureFullScopeRangesToLocation))
        return result->valuedRangeListFromRange(range, matched);
    // Without a result, the list is built from the range's length alone and `matched` is left
    // untouched.
    return ValuedRangeList(range.length);
}

} // namespace qv

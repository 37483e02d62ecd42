// Edits and patching of a scopes collection: the edit log, merging a re-parse, the mutation of manual
// scopes, coalescing and ancestor fixing.

#include "foundation/character_set.h"
#include "foundation/string_words.h"
#include "syntax/scope_mutation_policy.h"

#include "foundation/range_mutation_policy.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"
#include "syntax/scopes_edited_range_info.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>

namespace qv {

namespace {


// The edit replaced the old text [P, E) by N characters.
struct Edit {
    Index P;
    Index L;
    Index N;
    Index E() const { return P + L; }
    Index D() const { return N - L; }
};

// The range of a manual scope [b, c) after the edit under its policy; nullopt when it is deleted.
std::optional<Range> rangeUnderPolicy(Range r, const Edit& e, std::uint16_t p)
{
    const Range after = rangeAfterEdit(r, Range{e.P, e.L}, e.N, RangeMutationPolicy::fromInt(p));
    if (!after.isValid())
        return std::nullopt;
    return after;
}

// The candidate range of a word scope, without the policy; nullopt when it was wholly covered.
std::optional<Range> wordCandidate(Range r, const Edit& e)
{
    const Index b = r.location;
    const Index c = r.end();
    const Index len = r.length;
    const Index P = e.P;
    const Index E = e.E();
    if (P < b && b < E && E < c)
        return Range{P + e.N, c + e.D() - (P + e.N)};
    if (b < P && P < c && c < E)
        return Range{b, P - b};
    if (len == 0 && e.L == 0 && b == P)
        return Range{b + e.N, 0};
    if (b > P || (len > 0 && b == P)) {
        if (c < E || (len > 0 && c == E)) {
            if (b == P && len == e.L && len > 0)
                return Range{P, e.N};
            return std::nullopt;
        }
        if (b >= E) {
            if (e.L == 0 && len > 0 && b == P)
                return Range{b, len + e.N};
            return Range{b + e.D(), len};
        }
    }
    if (c < E || (c == E && e.L == 0)) {
        if (e.L == 0 && len > 0 && c == P)
            return Range{b, len + e.N};
        return r;
    }
    return Range{b, len + e.D()};
}

bool isWordAt(const WordRuleText& text, Range r) { return r.length > 0 && r.end() <= text.length() && text.isWord(r); }

// A word scope keeps covering one whole word, or dies.
std::optional<Range> rangeUnderWordRule(Range r, const Edit& e, const WordRuleText& text)
{
    const std::optional<Range> candidate = wordCandidate(r, e);
    if (candidate && candidate->length > 0) {
        if (candidate->end() > text.length() || text.isWord(*candidate))
            return candidate;
        const CharacterSet& word = CharacterSet::wordCharacterSet();
        Range run = text.rangeOfCharactersFromSet(word, *candidate);
        if (run.location != NotFound) {
            run = intersectionRange(run, *candidate);
            const Range rest{run.end(), candidate->end() - run.end()};
            const bool more = rest.length > 0 && text.rangeOfCharacterFromSet(word, rest).location != NotFound;
            if (run.length > 0 && isWordAt(text, run) && !more)
                return run;
        }
        return std::nullopt;
    }
    if (isWordAt(text, r))
        return r;
    if (candidate)
        return Range{candidate->location, 0};
    return std::nullopt;
}

} // namespace

// Finds elements of a large collection without reading every one of them.
class ScopesPatcher {
public:
    // The index of the element, found by its place in the sort order (the unsorted tail, and any element
    // out of place, by a scan of the pointers); -1 when the collection does not hold it. The element is
    // held by the caller, so it lies in no packed chunk: the search reads packed chunks in place and
    // leaves them packed.
    static Index indexOf(const Scopes& scopes, const Scope* scope)
    {
        const detail::ScopeSequence& data = scopes.m_scopes;
        const Index sorted = std::min(scopes.m_sortIndex, scopes.count());
        const auto order = [&](Index i) { return data.peek(i, [&](const Scope& s) { return Scope::sortOrder(s, *scope); }); };
        Index first = 0;
        for (Index to = sorted; first < to;) {
            const Index mid = first + (to - first) / 2;
            if (order(mid) < 0)
                first = mid + 1;
            else
                to = mid;
        }
        for (Index at = first; at < sorted && order(at) == 0; ++at) {
            if (data.unpackedAt(at) == scope)
                return at;
        }
        for (Index i = sorted; i < scopes.count(); ++i) {
            if (data.unpackedAt(i) == scope)
                return i;
        }
        for (Index i = 0; i < sorted; ++i) {
            if (data.unpackedAt(i) == scope)
                return i;
        }
        return -1;
    }
};

Index Scopes::indexOfScope(const Scope* scope) const
{
    return ScopesPatcher::indexOf(*this, scope);
}

void Scopes::registerEditedRangeOffset(Index offset, Index delta)
{
    if (!m_editedRangeInfo)
        m_editedRangeInfo = ScopesEditedRangeInfo::create();
    m_editedRangeInfo->appendEdit(offset, delta);
}

// Freezes each scope at the sorted indexes where it stands: later log entries no longer move it.
static void freezeScopes(Scopes& scopes, const std::vector<Index>& indexes,
                         const ScopesEditedRangeInfoPtr& log)
{
    const std::uint64_t logCount = log ? log->editedRangeCount() : 0;
    for (Index i : indexes) {
        const ScopePtr scope = scopes.scopeAt(i);
        scope->range();
        if (logCount > 0)
            scope->setDiscardedEdit(std::uint32_t(logCount));
        else
            scope->setEditedRangeInfo({});
    }
}

// Removes the elements at the sorted indexes and shifts the indexes of `refresh` to match.
static void removeFrozenIndexes(Scopes& scopes, const std::vector<Index>& indexes, std::set<Index>* refresh)
{
    scopes.removeScopesAtIndexes(indexes);
    if (!refresh || indexes.empty())
        return;
    std::set<Index> shifted;
    std::size_t k = 0;
    for (Index i : *refresh) {
        while (k < indexes.size() && indexes[k] < i)
            ++k;
        if (k == indexes.size() || indexes[k] != i)
            shifted.insert(shifted.end(), i - Index(k));
    }
    *refresh = std::move(shifted);
}

static void sortUnique(std::vector<Index>& indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
}

// Removes the elements at the indexes, freezing each removed scope where it stands, and shifts the
// indexes of `refresh` to match.
static void removeIndexes(Scopes& scopes, std::vector<Index> indexes, std::set<Index>* refresh,
                          const ScopesEditedRangeInfoPtr& log)
{
    sortUnique(indexes);
    freezeScopes(scopes, indexes, log);
    removeFrozenIndexes(scopes, indexes, refresh);
}

void Scopes::applyPatch(Scopes& patch, Range parsedRange, Index delta, const QList<ScopePtr>* relevantScopes,
                        const WordRuleText& text, PatchEnd end)
{
    const Edit edit{parsedRange.location, std::max<Index>(parsedRange.length - delta, 0), parsedRange.length};
    const Index P = edit.P;
    const Index L = edit.L;
    const Index D = delta;
    // Where the old scopes the parse replaced are taken to end: with a stale rest, none runs on past the
    // parse.
    const bool staleRest = end == PatchEnd::LeavesRestStale;
    const Index oldEnd = staleRest ? std::numeric_limits<Index>::max() : P + L;

    // The scopes the patch concerns, found outside an editing group (after any stitching): a query outside
    // editing answers from the memo's tables, one inside walks every mark.
    struct Concerned {
        ScopePtr scope;
        Index index;
    };
    std::vector<Concerned> concerned;
    auto findConcerned = [&] {
        if (relevantScopes) {
            for (const ScopePtr& scope : *relevantScopes)
                concerned.push_back({scope, ScopesPatcher::indexOf(*this, scope.get())});
        } else {
            enumerateCore(nullptr, P > 0 ? Range{P - 1, L + 1} : Range{0, L},
                          [&](const ScopePtr& scope, Index i, bool&) { concerned.push_back({scope, i}); });
        }
    };
    // Old scopes that a parse found to be one: the earlier one is stretched over the later one. In an
    // editing group of its own, so that the scopes the patch concerns are then found outside one as well.
    if (m_scopesWithScopeToPatch.countOfObjects() > 0) {
        beginEditing();
        detachLazyCopies();
        for (const ScopePtr& o : m_scopesWithScopeToPatch.allObjects()) {
            const std::optional<ScopePtr> k = m_scopesWithScopeToPatch.anyKeyForObject(o);
            if (!k)
                continue;
            const ScopePtr g = sourceOfCopy(o);
            const ScopePtr h = *k == o ? g : sourceOfCopy(*k);
            const Range gr = g->range();
            const Range hr = h->range();
            if (gr.location > hr.location)
                continue;
            const Index gi = ScopesPatcher::indexOf(*this, g.get());
            if (gi < 0)
                continue;
            ScopePtr u = g->copy();
            u->setRange({gr.location, hr.end() - gr.location});
            u->setUnclosed(h->isUnclosed());
            u->setEndMatchIsStartOfLine(h->endMatchIsStartOfLine());
            u->setEditedRangeInfo(m_editedRangeInfo);
            m_scopes.set(gi, u); // of g's start and depth: only the steps that read its end change
            markedEndChangedAt(gi);
            ensureOverlapForScopeAtIndex(gi);
            {
                std::lock_guard lock(m_copiedScopesLock);
                if (m_copiedScopes)
                    m_copiedScopes->replaceKey(g, u);
            }
            if (h != g) {
                if (const Index hi = ScopesPatcher::indexOf(*this, h.get()); hi >= 0)
                    removeScopesInRange({hi, 1});
            }
        }
        m_scopesWithScopeToPatch.removeAllObjects();
        endEditing();
    }
    if (!relevantScopes)
        findConcerned();

    beginEditing();
    patch.beginEditing();
    detachLazyCopies();
    patch.detachLazyCopies();

    // The parser keyed continuations by the copies it was handed: key them by their sources.
    {
        std::lock_guard lock(m_copiedScopesLock);
        if (m_copiedScopes) {
            m_copiedScopes->forEachKey([&](const ScopePtr& source) {
                for (const ScopePtr& copy : m_copiedScopes->objectsForKey(source))
                    patch.m_scopesWithScopeToPatch.replaceKey(copy, source);
            });
        }
    }

    if (!m_editedRangeInfo || m_editedRangeInfo->editedRangeCount() == 0)
        registerEditedRangeOffset(0, 0);
    const std::uint64_t logCount = m_editedRangeInfo->editedRangeCount();

    std::set<Index> refresh;
    std::vector<Index> removals;
    // Old scopes joined with their continuations, by index, and the joined scopes that stand for them.
    std::vector<std::pair<Index, ScopePtr>> joined;
    if (relevantScopes)
        findConcerned();

    auto removePatchScope = [&patch](const ScopePtr& scope) {
        for (Index i = 0; i < patch.count(); ++i) {
            if (patch.m_scopes[i] == scope) {
                patch.removeScopesInRange({i, 1});
                return;
            }
        }
    };
    auto collect = [&](Index i) {
        if (i >= 0)
            removals.push_back(i);
    };
    auto exempt = [&](const Concerned& item) {
        if (D == 0)
            return;
        item.scope->setLastEdit(std::uint32_t(logCount + 1));
        if (item.index >= 0)
            refresh.insert(item.index);
    };

    for (const Concerned& item : concerned) {
        const ScopePtr& r = item.scope;
        const Range old = r->range();
        const Index b = old.location;
        const Index c = old.end();

        if (r->isManualScope()) {
            if (c < P) {
                exempt(item);
                continue;
            }
            if (b > P + L)
                continue; // moved by the log entry like every later scope
            collect(item.index);
            const std::optional<Range> moved = r->isWord() ? rangeUnderWordRule(old, edit, text)
                                                           : rangeUnderPolicy(old, edit, r->mutationPolicy());
            if (moved) {
                ScopePtr u = r->copy();
                u->setRange(*moved);
                patch.m_scopes.append(std::move(u));
            }
            continue;
        }

        // Behind the parse, in the stale rest: moved by the log entry, and parsed again later.
        if (staleRest && b >= P + L)
            continue;
        const std::vector<ScopePtr> continuations = patch.m_scopesWithScopeToPatch.objectsForKey(r);
        if (b < P && c <= oldEnd) {
            // Ends inside the parsed text: joined with its continuation, if the parse continued it.
            if (c <= P && !r->isUnclosed() && !(old.length > 0 && c == P && r->endMatchIsStartOfLine()))
                continue;
            if (continuations.empty()) {
                exempt(item);
                continue;
            }
            const ScopePtr x = continuations.size() > 1 && continuations[0]->isUnclosed() ? continuations[1]
                                                                                          : continuations[0];
            removePatchScope(x);
            const ScopePtr u = relevantScopes ? r : r->copy();
            u->setRange({b, x->range().end() - b});
            u->setUnclosed(x->isUnclosed());
            u->setEndMatchIsStartOfLine(!x->isUnclosed() && x->endMatchIsStartOfLine());
            if (!relevantScopes) {
                patch.m_scopes.append(u);
                collect(item.index);
                if (item.index >= 0)
                    joined.emplace_back(item.index, u);
            } else if (item.index >= 0) {
                markedEndChangedAt(item.index);
            }
        } else if (b < P && c > oldEnd) {
            // Spans the parsed text: closed and possibly re-opened inside it.
            ScopePtr closing;
            ScopePtr reopening;
            for (const ScopePtr& x : continuations) {
                removePatchScope(x);
                (x->isUnclosed() ? reopening : closing) = x;
            }
            ScopePtr u = r->copy();
            if (!closing) {
                u->setRange({b, old.length + D});
            } else {
                u->setRange({b, closing->range().end() - b});
                u->setUnclosed(false);
                u->setEndMatchIsStartOfLine(closing->endMatchIsStartOfLine());
                if (reopening) {
                    ScopePtr second = r->copy();
                    const Index from = reopening->range().location;
                    second->setRange({from, c + D - from});
                    second->setGAnchorLocation(reopening->gAnchorLocation());
                    patch.m_scopes.append(std::move(second));
                }
            }
            if (item.index >= 0)
                joined.emplace_back(item.index, u);
            patch.m_scopes.append(std::move(u));
            collect(item.index);
        } else if (P <= b && b < P + L) {
            // Starts inside the parsed text: replaced by the parse, unless it runs on past it.
            collect(item.index);
            if (c > oldEnd && !continuations.empty()) {
                const ScopePtr& x = continuations.front();
                removePatchScope(x);
                ScopePtr u = r->copy();
                const Index from = x->range().location;
                u->setRange({from, c + D - from});
                u->setGAnchorLocation(x->gAnchorLocation());
                u->setRootScopeRank(x->rootScopeRank());
                patch.m_scopes.append(std::move(u));
            }
        } else if (b == P + L && old.length == 0) {
            // An empty scope at the old end: it lives on only where the parse continued it. Its location
            // is given in the new text's coordinates, like the continuation's end.
            collect(item.index);
            if (!continuations.empty()) {
                const ScopePtr& x = continuations.front();
                removePatchScope(x);
                ScopePtr u = r->copy();
                u->setRange({b + D, x->range().end() - (b + D)});
                u->setUnclosed(x->isUnclosed());
                u->setEndMatchIsStartOfLine(x->endMatchIsStartOfLine());
                patch.m_scopes.append(std::move(u));
            }
        }
    }

    sortUnique(removals);
    freezeScopes(*this, removals, m_editedRangeInfo);
    if (D != 0)
        registerEditedRangeOffset(P + L, D);
    patch.sort();
    // Re-parsing a line mostly gives as many scopes of each name as it had: the new ones then take the
    // places of the old ones, and the scopes of the rest of the text stay where they are.
    if (replaceScopesInPlace(patch, removals)) {
        for (Index i : refresh)
            ensureOverlapForScopeAtIndex(i);
    } else {
        // The scopes that stay open across the parse (the root and the blocks around the parse of a piece
        // of a long text) are joined copies of the same start and depth: they take their old places, so
        // that neither they nor the scopes behind them move, and the walk's steps up to them stay.
        std::vector<Index> swapped;
        std::vector<Index> taken;
        for (const auto& [index, scope] : joined) {
            if (!sortsInPlaceOf(index, *scope))
                continue;
            const Index at = ScopesPatcher::indexOf(patch, scope.get());
            if (at < 0)
                continue;
            scope->setEditedRangeInfo(m_editedRangeInfo);
            m_scopes.set(index, scope);
            markedEndChangedAt(index);
            swapped.push_back(index);
            taken.push_back(at);
        }
        if (!swapped.empty()) {
            sortUnique(taken);
            patch.removeScopesAtIndexes(taken);
            sortUnique(swapped);
            std::vector<Index> rest;
            std::set_difference(removals.begin(), removals.end(), swapped.begin(), swapped.end(), std::back_inserter(rest));
            removals = std::move(rest);
            // Their marks are found again once the removals have moved them.
            refresh.insert(swapped.begin(), swapped.end());
        }
        // The groups whose new scopes are as many as their removed ones (a re-parse of lines mostly gives
        // that for all but a few groups: a brace adds a block and its punctuation) take those places, so
        // that only the other groups' scopes are removed and placed one by one.
        bool placedInPlace = false;
        if (!removals.empty() && patch.count() > 0) {
            std::vector<Index> placed;
            const std::vector<Index> inPlace = replaceGroupsInPlace(patch, removals, &placed);
            if (!inPlace.empty()) {
                patch.removeScopesAtIndexes(placed);
                std::vector<Index> rest;
                std::set_difference(removals.begin(), removals.end(), inPlace.begin(), inPlace.end(), std::back_inserter(rest));
                removals = std::move(rest);
                placedInPlace = true;
                for (const Index h : inPlace) {
                    if (h > 0)
                        refresh.insert(h - 1);
                    refresh.insert(h);
                }
            }
        }
        // Where each group's removed scopes stood once they are gone: the group's new scopes land there.
        GroupHints hints;
        hints.reserve(removals.size());
        for (std::size_t k = 0; k < removals.size(); ++k) {
            if (removals[k] < m_sortIndex)
                hints.emplace_back(sortNumberAt(removals[k]), removals[k] - Index(k));
        }
        std::stable_sort(hints.begin(), hints.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        hints.erase(std::unique(hints.begin(), hints.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            hints.end());
        removeFrozenIndexes(*this, removals, D != 0 || !swapped.empty() || placedInPlace ? &refresh : nullptr);
        for (Index i : refresh)
            ensureOverlapForScopeAtIndex(i);
        sort();

        const Index sortedBefore = m_sortIndex;
        patch.m_scopes.forEach(0, patch.count(), [this](const ScopePtr& scope) { addScope(scope); });
        const Index n = count();
        if (n > m_sortIndex) {
            if (sortedBefore > 0) {
                // A stretch parsed into a much larger collection is placed scope by scope, so that the
                // scopes of the rest of the text are moved but never read.
                if ((n - m_sortIndex) * 8 < n)
                    insertTail(&hints);
                else if (sortMethodFor(n, m_sortIndex) == SortMethod::Merge)
                    mergeAndSort(false);
                else
                    sort();
            } else {
                m_sortIndex = n;
                m_overlaps = patch.m_overlaps;
                allMarksChanged();
            }
        }
    }

    patch.m_scopes.clear();
    patch.m_sortIndex = 0;
    patch.m_overlaps.clear();
    patch.allMarksChanged();
    {
        std::lock_guard lock(m_copiedScopesLock);
        if (m_copiedScopes)
            m_copiedScopes->removeAllObjects();
    }
    endEditing();
    std::vector<ScopePtr> dropped;
    dropped.reserve(concerned.size());
    for (Concerned& item : concerned)
        dropped.push_back(std::move(item.scope));
    concerned.clear();
    dropScopes(std::move(dropped));
}

void Scopes::adjustScopeRangesForEditInRange(Range oldRange, Index newLength)
{
    const Edit edit{oldRange.location, oldRange.length, newLength};
    beginEditing();
    detachLazyCopies();
    std::vector<Index> manual;
    // One position earlier, as a patch does: a scope ending exactly at the edit may grow there.
    const Index first = std::max<Index>(oldRange.location - 1, 0);
    const Range from{first, std::numeric_limits<Index>::max() - first};
    enumerateCore(nullptr, from, [&](const ScopePtr& scope, Index i, bool&) {
        if (scope->isManualScope())
            manual.push_back(i);
    });
    std::vector<Index> removals;
    QList<ScopePtr> moved;
    for (Index i : manual) {
        const ScopePtr scope = scopeAt(i);
        const Range old = scope->range();
        const std::optional<Range> r = rangeUnderPolicy(old, edit, scope->mutationPolicy());
        if (r && r->location == old.location) {
            scope->setRange(*r);
            ensureOverlapForScopeAtIndex(i);
            continue;
        }
        removals.push_back(i);
        if (r) {
            ScopePtr copy = scope->copy();
            copy->setRange(*r);
            moved.append(std::move(copy));
        }
    }
    removeIndexes(*this, std::move(removals), nullptr, m_editedRangeInfo);
    for (ScopePtr& scope : moved)
        addScope(std::move(scope));
    endEditing();
}

void Scopes::coalesceScopesInRange(Range range)
{
    const Range widened = range.location == 0 ? Range{0, range.length + 1} : Range{range.location - 1, range.length + 2};
    std::vector<Index> indexes;
    enumerateCore(nullptr, widened, [&](const ScopePtr&, Index i, bool&) { indexes.push_back(i); });
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());

    beginEditing();
    detachLazyCopies();
    std::vector<Index> removals;
    std::set<Index> refresh;
    ScopePtr last;
    Index lastIndex = -1;
    for (Index i : indexes) {
        const ScopePtr scope = scopeAt(i);
        if (last && scope->name() == last->name()) {
            const Range a = last->range();
            const Range b = scope->range();
            const Range joined = unionRange(a, b);
            if (joined.length <= a.length + b.length) {
                removals.push_back(i);
                if (joined.length > a.length) {
                    last->setRange(joined);
                    markedEndChangedAt(lastIndex);
                    refresh.insert(lastIndex);
                }
                continue;
            }
        }
        last = scope;
        lastIndex = i;
    }
    removeIndexes(*this, std::move(removals), &refresh, m_editedRangeInfo);
    for (Index i : refresh)
        ensureOverlapForScopeAtIndex(i);
    endEditing();
}

void Scopes::fixAncestorsForScopesInRange(Range range)
{
    bool opened = false;
    enumerateEffectiveRangesOfScopesInRange(range, [&](const QList<ScopePtr>& scopes, Range, bool&) {
        if (scopes.isEmpty())
            return;
        if (!opened) {
            beginEditing();
            opened = true;
        }
        ScopeNameList ancestors;
        for (const ScopePtr& scope : scopes) {
            scope->setAncestors(ancestors);
            ancestors.append(scope->name());
        }
    });
    if (opened)
        endEditing();
}

} // namespace qv

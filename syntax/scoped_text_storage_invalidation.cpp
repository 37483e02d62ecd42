// Holes: how edits and invalidations become stale stretches of a key's scopes, and the rules that give
// the start and end of the stretch to parse.

#include "foundation/character_set.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <QVarLengthArray>

#include <algorithm>

namespace qv {

namespace {

constexpr Index ManyHoles = 20;
constexpr Index ManyHolesMergeDistance = 4096;
constexpr Index LineHolesMergeDistance = 256;

// Manual scopes count as words only when their mutation policy has this bit set. The touching
// tests in holeEndForRange are narrower: they ask isWord() alone.
bool isWordScope(const Scope& scope)
{
    return scope.isWord() || (scope.isManualScope() && (scope.mutationPolicy() & 0x8000));
}

bool isWordCharacter(const UTF8String& string, Index index)
{
    return CharacterSet::wordCharacterSet().contains(string.characterAt(index));
}

// The start of the run of word characters that ends at position.
Index wordRunStart(const UTF8String& string, Index position)
{
    while (position > 0 && isWordCharacter(string, position - 1))
        --position;
    return position;
}

// The end of the run of word characters that begins at position.
Index wordRunEnd(const UTF8String& string, Index position)
{
    const Index length = string.length();
    while (position < length && isWordCharacter(string, position))
        ++position;
    return position;
}

// The clamp lets callers pass a position at or past the end of the text. Only the start is asked
// for, so the end pointer is null.
Index parseLineStart(const UTF8String& string, Index position)
{
    Index start = position;
    ScopesParser::shared()->parseLineBounds(string, &start, nullptr, { std::min(position, string.length()), 0 });
    return start;
}

// Takes the left edge of the mapped range, so a position inside a hole is already displaced by
// that hole's full delta. holeEndForRange uses the right edge instead, which such a hole does not
// move.
Index scopesPosition(Index position, const ScopesInfo& info)
{
    return ScopedTextStorage::scopesRangeForStringRange({ position, 0 }, info).location;
}

} // namespace

// The number of holes outranks the option: with 21 holes, gaps of up to 4096 are bridged even
// without LineHoles. At 20 or fewer, LineHoles gives 256, and otherwise only holes that touch or
// overlap are merged.
Index ScopedTextStorage::mergeDistance(const ScopesInfo& info) const
{
    if (info.holes().size() > ManyHoles)
        return ManyHolesMergeDistance;
    if (info.hasOption(ScopesOption::LineHoles))
        return LineHolesMergeDistance;
    return 0;
}

// `range` is in positions before the edit and `delta` is the change in length, 0 for a plain
// invalidation. With `only`, a single key is touched, so a nonzero delta would leave the other
// keys' holes and attributes unshifted.
void ScopedTextStorage::invalidateScopesInRange(Range range, Index delta, ScopesInfo* only)
{
    dropSnapshot();
    if (!m_resolutionInvalidates)
        cancelThreadedScopesBlocks();
    const Index loc = range.location;
    const Index len = range.length;
    lowerChangeMarks(loc);
    QVarLengthArray<ScopesInfo*, 8> records;
    if (only)
        records.append(only);
    else
        for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo))
            records.append(info.get());

    QVarLengthArray<ScopesHole, 8> newHoles;
    for (ScopesInfo* info : std::as_const(records)) {
        AttributesRunArray& attributes = info->scopesAttributes();
        // Inserted text takes the attributes of the character before it (of the one after it at the start).
        if (delta > 0)
            attributes.insertPositionsTakingValueAt(loc + len, delta, loc > 0 ? loc - 1 : loc + len);
        else
            attributes.shiftValuesStartingAtIndex(loc + len, delta);
        // An edit behind the band leaves it alone, one in front moves it, and one that reaches
        // into it changes its length. With a band of {100, 50}, inserting 3 at 20 gives {103, 50},
        // and inserting 3 at 120 gives {100, 53}.
        if (const Range band = info->attributesBand(); band.isValid() && loc + len <= band.end()) {
            info->setAttributesBand(loc + len <= band.location
                    ? Range { std::max<Index>(0, band.location + delta), band.length }
                    : Range { band.location, std::max<Index>(0, band.length + delta) });
        }
        QList<ScopesHole>& holes = info->holes();
        const Index m = mergeDistance(*info);
        // Index of the first hole whose end comes within m of the position. The binary search
        // needs the holes sorted by position, an order the insertion below keeps.
        const auto firstReaching = [&holes, m](qsizetype count, Index position) {
            return std::partition_point(holes.begin(), holes.begin() + count, [m, position](const ScopesHole& h) {
                return h.range.end() + m < position;
            }) - holes.begin();
        };
        qsizetype i = firstReaching(holes.size(), loc);
        // The start may move back to a line start or over a word scope. The change marks are
        // therefore lowered a second time, and the search is repeated among the earlier holes if
        // the one before now reaches s.
        Index s = loc == 0 ? 0 : holeStartForRange({ loc, 0 }, *info, m_string);
        lowerChangeMarks(s);
        if (s != loc && i != 0 && holes[i - 1].range.end() + m >= s)
            i = firstReaching(i, s);
        // Background parses work from the first hole: a new first hole makes the running one stale, and so
        // does an edit of the text it is parsing.
        if (const std::shared_ptr<ScopesParseThread> running = info->thread()) {
            const Range parsing = running->parseRange;
            if (i == 0 || (loc <= parsing.end() && loc + len >= parsing.location))
                info->cancelThread();
        }

        // e and the holes from i on are still in positions before the edit. Holes that begin at or
        // before e are absorbed along with their deltas; the first one beyond e ends the
        // absorbing, and it and its followers are shifted by delta.
        Index e = loc + len;
        Index sumDelta = delta;
        bool extendedByHole = false;
        qsizetype j = i;
        while (j < holes.size()) {
            const ScopesHole hole = holes[j];
            if (hole.range.location <= e) {
                holes.removeAt(j);
                sumDelta += hole.delta;
                s = std::min(s, hole.range.location);
                if (hole.range.end() > e) {
                    e = hole.range.end();
                    extendedByHole = true;
                }
                continue;
            }
            if (delta == 0)
                break;
            for (; j < holes.size(); ++j)
                holes[j].range.location += delta;
        }
        // Only here is the end moved to positions after the edit. Replacing {12, 3} by 7
        // characters (delta 4) next to a hole {14, 6} of delta 2, with no hole options set, gives
        // s = 12 and e = 20, so the new hole is {12, 12} with delta 6.
        ScopesHole created { { s, std::max<Index>(0, e + delta - s) }, sumDelta };
        // Followers are already shifted, so they compare directly with the new hole. This forward
        // merge over the distance m is skipped when the end came from an absorbed hole.
        if (!extendedByHole) {
            while (i < holes.size() && holes[i].range.location <= created.range.end() + m) {
                created.range = unionRange(created.range, holes[i].range);
                created.delta += holes[i].delta;
                holes.removeAt(i);
            }
        }
        holes.insert(i, created);

        newHoles.append(created);
    }

    // A second pass, because invalidating dependents re-enters this method with delta 0 and
    // positions after the edit: each record must have been shifted by then. newHoles holds copies,
    // so that re-entry cannot alter them.
    for (qsizetype r = 0; r < records.size(); ++r) {
        const ScopesHole& hole = newHoles[r];
        widenMonitorsForInvalidation(records[r]->key(), { loc, len + delta });
        // The client gets the length before the edit, hence the subtraction of delta.
        if (m_delegate)
            m_delegate->scopedTextStorageDidInvalidateScopesForKeys(
                *this, { records[r]->key() }, { hole.range.location, hole.range.length - delta }, delta);
        invalidateDependentScopesForScopesInfo(*records[r], hole.range);
    }
    queueBackgroundResolution();
}

// `range` is in positions after the edit. Each dependent key gets a hole of its own, whose
// invalidation in turn reaches the keys that depend on it.
void ScopedTextStorage::invalidateDependentScopesForScopesInfo(const ScopesInfo& info, Range range)
{
    const QStringList dependents = info.dependentScopes();
    for (const QString& key : dependents) {
        const ScopesInfoPtr dependent = m_scopesInfoForKey.value(key);
        if (!dependent)
            continue;
        // One hole must cover the whole range; several that cover it together do not count. The
        // test also ends the recursion when keys depend on each other, since an invalidated key is
        // left with a hole that covers the range.
        const bool covered
            = std::any_of(dependent->holes().begin(), dependent->holes().end(), [range](const ScopesHole& h) {
                  return h.range.location <= range.location && h.range.end() >= range.end();
              });
        if (!covered)
            invalidateScopesInRange(range, 0, dependent.get());
    }
}

Index ScopedTextStorage::firstHoleLocationForKey(const QString& key) const
{
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    return info ? firstHoleLocationWithScopesInfo(*info) : NotFound;
}

Index ScopedTextStorage::firstHoleLocationWithScopesInfo(const ScopesInfo& info)
{
    return info.holes().isEmpty() ? NotFound : info.holes().first().range.location;
}

// Unlike the per-key lookup, this passes over a hole that begins at the end of the text. It relies
// on NotFound comparing greater than a text position, both in the test and in the minimum.
Index ScopedTextStorage::firstHoleLocation() const
{
    Index first = NotFound;
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        const Index location = firstHoleLocationWithScopesInfo(*info);
        if (location < length())
            first = std::min(first, location);
    }
    return first;
}

// Without `keys`, each key is considered. The result is the union of their hole ranges, so it may
// exceed what a single key needs, and it is invalid when no key matches.
Range ScopedTextStorage::parseableRangeForRange(Range range, const std::optional<QStringList>& keys) const
{
    Range result = Range::invalid();
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        if (keys && !keys->contains(info->key()))
            continue;
        const Range hole = holeRangeForRange(range, info.get(), m_string, length());
        result = result.isValid() ? unionRange(result, hole) : hole;
    }
    return result;
}

// The reverse of dependentScopes(): the keys that `key` itself depends on, found by searching the
// records that list it.
QStringList ScopedTextStorage::dependencyScopesForKey(const QString& key) const
{
    QStringList keys;
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        if (info->dependentScopes().contains(key) && !keys.contains(info->key()))
            keys.append(info->key());
    }
    return keys;
}

// Text behind a hole's start is displaced in the key's scopes by the hole's delta.
Range ScopedTextStorage::scopesRangeForStringRange(Range range, const ScopesInfo& info)
{
    // A hole that starts at or before the range moves its left edge, and one that ends within it
    // moves its right edge. With a hole {10, 8} of delta 3, {20, 4} maps to {17, 4}, while {5, 20}
    // maps to {5, 17}. Edges stop at 0.
    const Index end = range.end();
    Index left = range.location;
    Index right = end;
    for (const ScopesHole& hole : info.holes()) {
        if (hole.range.location >= end)
            break;
        const Index x = hole.delta;
        if (x == 0)
            continue;
        if (hole.range.location <= range.location)
            left = x >= left ? 0 : left - x;
        if (hole.range.end() <= end)
            right = x > right ? 0 : right - x;
    }
    return { left, std::max<Index>(0, right - left) };
}

// Only the location of `range` matters. Without ScopeWordHoles the answer is the position or its
// line start; with it, the start backs out of word scopes until none begins before it.
Index ScopedTextStorage::holeStartForRange(Range range, const ScopesInfo& info, const UTF8String& string)
{
    Index p = std::min(range.location, string.length());
    const bool lineHoles = info.hasOption(ScopesOption::LineHoles);
    if (lineHoles)
        p = parseLineStart(string, p);
    if (!info.hasOption(ScopesOption::ScopeWordHoles))
        return p;
    for (;;) {
        const Index s = scopesPosition(p, info);
        if (s == 0)
            break;
        Index w = s;
        info.scopes().enumerateScopes(
            static_cast<const ScopeName*>(nullptr), { s, 0 }, [&w, s](const ScopePtr& scope, Index, bool& stop) {
                if (!isWordScope(*scope))
                    return;
                const Index location = scope->range().location;
                if (location < s) {
                    w = location;
                    stop = true;
                }
            });
        if (w >= s)
            break;
        if (p <= s - w) {
            p = 0;
            break;
        }
        // The distance is measured in the scopes and applied to the text, then widened over the
        // word characters found there. With p = 50 and no holes, a word scope starting at 44 moves
        // p to 44, or further back if word characters precede it.
        p = wordRunStart(string, p - (s - w));
        // Stops when the step back gained nothing in scope positions, which would otherwise repeat
        // the same lookup endlessly.
        if (scopesPosition(p, info) >= s)
            break;
        if (lineHoles)
            p = parseLineStart(string, p);
    }
    return p;
}

// Each round either returns or raises e, because a later end can meet another line, scope or word.
// Reaching `stringEnd` ends the search.
Index ScopedTextStorage::holeEndForRange(Range range, const ScopesInfo& info, const UTF8String& string, Index stringEnd)
{
    const std::shared_ptr<ScopesParser> parser = ScopesParser::shared();
    const Index n = stringEnd;
    const Index o = std::min(range.end(), n);
    Index e = o;
    for (;;) {
        if (info.hasOption(ScopesOption::LineHoles)) {
            Index lineEnd = e;
            // The line is looked up from the last character before e. If that leaves the end where
            // the range had it, the line end is asked for at o itself; later rounds have moved
            // past o and skip this.
            parser->parseLineBounds(string, nullptr, &lineEnd, e == 0 ? Range { 0, 0 } : Range { e - 1, 1 });
            e = lineEnd;
            if (e == o && o < n)
                e = parser->parseLineEnd(string, o);
            e = std::min(e, n);
        }
        const Index t = scopesRangeForStringRange({ e, 0 }, info).end();
        bool endsAtLineStart = false;
        // Asked to the end, so that the answer is remembered: the parse asks the same place next.
        info.scopes().enumerateScopesForGrammarParsingAtIndex(t, false, false, [&](const ScopePtr& scope, Index, bool&) {
            endsAtLineStart = endsAtLineStart || (scope->endMatchIsStartOfLine() && scope->range().end() == t);
        });
        // A scope that closed here on a match at the start of a line depends on the text that
        // follows, so the end moves at least one character on and the rules run again.
        if (endsAtLineStart) {
            e = e + 1;
            if (e >= n)
                return n;
            continue;
        }
        if (!info.hasOption(ScopesOption::ScopeWordHoles))
            return e;

        Index x = t;
        bool touching = false;
        info.scopes().enumerateScopes(
            static_cast<const ScopeName*>(nullptr), { t, 0 }, [&](const ScopePtr& scope, Index, bool& stop) {
                if (!isWordScope(*scope))
                    return;
                x = scope->range().end();
                if (x > t)
                    stop = true;
                else if (scope->isWord() && x == t)
                    touching = true;
            });
        // The old word scope runs past the end, so its remainder is carried over to the text: with
        // e = 30, t = 28 and a scope ending at 33, e2 is 35, then extended to the end of the word
        // characters there.
        if (x > t) {
            const Index e2 = e + (x - t);
            if (e2 >= n)
                return n;
            e = wordRunEnd(string, e2);
            continue;
        }
        // No word scope ends exactly here, but one at the start of the range also counts, as an
        // edit may have joined its word to the text that follows.
        if (!touching) {
            const Index s0 = scopesPosition(range.location, info);
            if (s0 < t) {
                info.scopes().enumerateScopes(static_cast<const ScopeName*>(nullptr), { s0, 0 },
                    [&touching](const ScopePtr& scope, Index, bool& stop) {
                        if (scope->isWord()) {
                            touching = true;
                            stop = true;
                        }
                    });
            }
        }
        if (touching) {
            const Index e3 = wordRunEnd(string, e);
            if (e3 > e) {
                e = e3;
                continue;
            }
        }
        return e;
    }
}

// A key without a record gets the range back unchanged. Start and end are worked out separately,
// so the length is kept from going negative.
Range ScopedTextStorage::holeRangeForRange(
    Range range, const ScopesInfo* info, const UTF8String& string, Index stringEnd)
{
    if (!info)
        return range;
    const Index start = holeStartForRange(range, *info, string);
    const Index end = holeEndForRange(range, *info, string, stringEnd);
    return { start, std::max<Index>(0, end - start) };
}

} // namespace qv

/*
 * Holds which scopes matched a selector on which runs of a text, and with what rank, and combines
 * two such answers by union, intersection, difference and the two nesting operators. The combining
 * methods change this result in place and only read the other one. Where writing would disturb the
 * runs being walked, they first copy them out, through stretches() or a list of ranges, and write
 * afterwards. Zero-length matches stand for a bare position and take separate paths in several
 * methods.
 */
#include "syntax/scope_selector_result.h"

#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/valued_range_list.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace qv {

namespace {

// The overlap of [a, b) with the operation's range, or an empty range when they do not overlap.
Range overlap(Range a, Range range)
{
    const Index start = std::max(a.location, range.location);
    const Index stop = std::min(a.end(), range.end());
    return stop > start ? Range{start, stop - start} : Range{start, 0};
}

bool byLocationThenLongest(const ScopeDescriptor& a, const ScopeDescriptor& b)
{
    return a.compareRanges(b) < 0;
}

// Positions marked or unmarked by later assignments, as a map from segment start to its state.
class Marks {
public:
    void assign(Range range, bool marked)
    {
        if (range.length <= 0)
            return;
        const Index end = range.end();
        // The state from `end` onwards must be read before the erase, which may remove the entry
        // it comes from. Marking [0, 10) and then unmarking [3, 5) leaves 0 marked, 3 unmarked, 5
        // marked and 10 unmarked, so forEachMarked() reports [0, 3) and [5, 10).
        const bool after = stateAt(end);
        m_states.erase(m_states.lower_bound(range.location), m_states.lower_bound(end));
        m_states[range.location] = marked;
        m_states[end] = after;
    }
    template <typename F>
    void forEachMarked(F f) const
    {
        for (auto it = m_states.begin(); it != m_states.end(); ++it) {
            auto next = std::next(it);
            if (it->second && next != m_states.end())
                f(Range{it->first, next->first - it->first});
        }
    }

private:
    bool stateAt(Index position) const
    {
        auto it = m_states.upper_bound(position);
        return it == m_states.begin() ? false : std::prev(it)->second;
    }
    std::map<Index, bool> m_states;
};

} // namespace

namespace {

// Ranges reaching the end of the index space are cut to it.
Range clamped(Range range)
{
    // Compares the length with the room left after the location, so location plus length is never
    // formed for an oversized range.
    return {range.location, std::min(range.length, RunArrayEnd - range.location)};
}

} // namespace

ScopeSelectorResult::Entries ScopeSelectorResult::entriesOf(const EntriesPtr& entries)
{
    Entries out;
    if (!entries)
        return out;
    out.reserve(std::size_t(entries->objects.size()));
    for (qsizetype i = 0; i < entries->objects.size(); ++i)
        out.push_back({entries->objects.at(i), Rank(entries->ranks.at(i))});
    return out;
}

void ScopeSelectorResult::addObject(const ScopeDescriptor& descriptor, Range range, Rank rank)
{
    Base::addObject(descriptor, clamped(range), rank);
}

void ScopeSelectorResult::removeRange(Range range)
{
    Base::removeRange(clamped(range));
}

void ScopeSelectorResult::removeAllValues()
{
    Base::removeAllValues();
}

std::size_t ScopeSelectorResult::count() const
{
    // Counts runs that carry scopes, not scopes: a run with three of them counts once and a gap
    // not at all.
    std::size_t n = 0;
    enumerateValues([&n](const EntriesPtr& entries, Range, Range, bool&) {
        if (entries && !entries->objects.isEmpty())
            ++n;
    });
    return n;
}

bool ScopeSelectorResult::isEmpty() const
{
    bool empty = true;
    enumerateValues([&empty](const EntriesPtr& entries, Range, Range, bool& stop) {
        if (entries && !entries->objects.isEmpty()) {
            empty = false;
            stop = true;
        }
    });
    return empty;
}

std::vector<ScopeDescriptor> ScopeSelectorResult::allObjects() const
{
    std::vector<ScopeDescriptor> out;
    // One descriptor can lie on several runs; it is listed once, where it first appears.
    std::unordered_set<ScopeDescriptor> seen;
    for (const Stretch& s : stretches()) {
        for (const Entry& e : s.entries) {
            if (seen.insert(e.descriptor).second)
                out.push_back(e.descriptor);
        }
    }
    return out;
}

std::vector<ScopeSelectorResult::Stretch> ScopeSelectorResult::stretches(Range range) const
{
    // The entries are copied out, so a caller may change this result while going through the list.
    // Runs without scopes are left out, which lets callers read entries.front() unchecked.
    std::vector<Stretch> out;
    enumerateValuesInRange(clamped(range), [&](const EntriesPtr& entries, Range r, Range, bool&) {
        if (entries && !entries->objects.isEmpty())
            out.push_back({r, entriesOf(entries)});
    });
    return out;
}

void ScopeSelectorResult::enumerateMatches(Range range, const std::function<void(Range, const Entries&)>& block) const
{
    enumerateValuesInRange(clamped(range), [&](const EntriesPtr& entries, Range r, Range, bool&) {
        if (entries && !entries->objects.isEmpty())
            block(r, entriesOf(entries));
    });
}

void ScopeSelectorResult::unionResult(const ScopeSelectorResult* other, Range range)
{
    // Adding a result to itself would change the runs while they are being enumerated.
    if (!other || other == this)
        return;
    other->enumerateMatches(range, [this](Range r, const Entries& entries) {
        for (const Entry& e : entries)
            addObject(e.descriptor, r, e.rank);
    });
}

void ScopeSelectorResult::intersectResult(const ScopeSelectorResult* other, Range range)
{
    // A missing operand counts as no match, so everything goes, including what lies outside
    // `range`.
    if (!other) {
        removeAllValues();
        return;
    }
    if (other == this)
        return;
    // Zero-length entries meet only zero-length entries at the same location; writes over runs drop
    // them, so they are taken aside and put back.
    std::map<Index, Entries> mine;
    std::map<Index, Entries> theirs;
    for (const Stretch& s : stretches(range)) {
        if (s.range.length == 0)
            mine[s.range.location] = s.entries;
    }
    for (const Stretch& s : other->stretches(range)) {
        if (s.range.length == 0)
            theirs[s.range.location] = s.entries;
    }
    if (range.length > 0) {
        // Walk the range as the other's runs and the gaps between them.
        std::vector<std::pair<Range, Entries>> segments;
        // With the range [0, 10) and a single run [3, 5) in the other result, the segments are [0,
        // 3) without entries, [3, 5) with them and [5, 10) without. Segments without entries are
        // cleared from this result.
        Index cursor = range.location;
        const Index rangeEnd = clamped(range).end();
        for (Stretch& s : other->stretches(range)) {
            if (s.range.length == 0)
                continue;
            if (s.range.location > cursor)
                segments.push_back({{cursor, s.range.location - cursor}, {}});
            cursor = s.range.end();
            segments.push_back({s.range, std::move(s.entries)});
        }
        if (cursor < rangeEnd)
            segments.push_back({{cursor, rangeEnd - cursor}, {}});
        for (const auto& [segment, entries] : segments) {
            if (entries.empty()) {
                Base::removeRange(segment);
                continue;
            }
            // Collected first because addObject() changes the runs. Where both sides match, the
            // other's scopes join those already here, so the run ends up with the scopes of both.
            std::vector<Range> matched;
            for (const Stretch& s : stretches(segment)) {
                if (s.range.length > 0)
                    matched.push_back(s.range);
            }
            for (Range r : matched) {
                for (const Entry& e : entries)
                    addObject(e.descriptor, r, e.rank);
            }
        }
    }
    for (const auto& [location, entries] : mine) {
        // Cleared even when the other side has a match here, so that the entries of both can be
        // added afresh, this result's own first.
        Base::removeRange({location, 0});
        auto found = theirs.find(location);
        if (found == theirs.end())
            continue;
        for (const Entry& e : entries)
            addObject(e.descriptor, {location, 0}, e.rank);
        for (const Entry& e : found->second)
            addObject(e.descriptor, {location, 0}, e.rank);
    }
}

void ScopeSelectorResult::minusResult(const ScopeSelectorResult* other, Range range)
{
    if (!other)
        return;
    // The ranges are collected before the first removal, so subtracting a result from itself works
    // too. Removal goes by position alone: a covered run loses all its scopes, whichever ones the
    // other side had.
    std::vector<Range> cleared;
    other->enumerateMatches(range, [&](Range r, const Entries&) { cleared.push_back(r); });
    for (Range r : cleared)
        removeRange(r);
}

void ScopeSelectorResult::exclusiveIntersectResult(const ScopeSelectorResult* other, Range range)
{
    if (!other) {
        removeAllValues();
        return;
    }
    std::vector<ScopeDescriptor> theirs = other->allObjects();
    std::stable_sort(theirs.begin(), theirs.end(),
                     [](const ScopeDescriptor& a, const ScopeDescriptor& b) { return a.depth() < b.depth(); });
    const std::vector<ScopeDescriptor> mineList = allObjects();
    const std::unordered_set<ScopeDescriptor> mine(mineList.begin(), mineList.end());

    if (range.length == 0) {
        // Marks ignores empty ranges, so a bare position is decided here by the same rule: the
        // last descriptor touching it, which is the deepest, has the final say.
        bool marked = false;
        for (const ScopeDescriptor& d : theirs) {
            if (d.range().touches(range.location))
                marked = !mine.contains(d);
        }
        if (marked)
            removeRange(range);
        return;
    }
    // Deeper descriptors come later and so decide.
    Marks marks;
    for (const ScopeDescriptor& d : theirs)
        marks.assign(overlap(d.range(), range), !mine.contains(d));
    std::vector<Range> cleared;
    marks.forEachMarked([&](Range r) { cleared.push_back(r); });
    for (Range r : cleared)
        removeRange(r);
}

void ScopeSelectorResult::childIntersectResult(const ScopeSelectorResult* other, Range range)
{
    if (!other || other->isEmpty() || isEmpty()) {
        removeAllValues();
        return;
    }
    std::vector<ScopeDescriptor> parents = allObjects();
    std::vector<ScopeDescriptor> children = other->allObjects();
    std::stable_sort(parents.begin(), parents.end(), byLocationThenLongest);
    std::stable_sort(children.begin(), children.end(), byLocationThenLongest);
    // From here on the result is rebuilt from the copied parents, so a parent without a fitting
    // child simply does not come back.
    removeAllValues();

    std::vector<QByteArray> parentPaths;
    parentPaths.reserve(parents.size());
    for (const ScopeDescriptor& p : parents)
        parentPaths.push_back(p.selectorString());

    // Parents are sorted by location, not by end, so only a prefix of parents that end before the
    // current child (and so before every later child) may be skipped; the rest is scanned.
    std::size_t first = 0;
    for (const ScopeDescriptor& child : children) {
        const Range c = child.range();
        // With parents [0, 30) and [2, 4) and a child at 10, `first` stays at 0 because [0, 30)
        // reaches past the child; [2, 4) is passed over by the test inside the loop.
        while (first < parents.size() && parents[first].range().end() <= c.location)
            ++first;
        const QByteArray childPath = child.selectorString();
        const Index childDepth = child.depth();
        std::size_t best = parents.size();
        Rank bestRank = 0;
        for (std::size_t j = first; j < parents.size() && parents[j].range().location < c.end(); ++j) {
            const Range p = parents[j].range();
            if (p.end() <= c.location || parents[j].depth() >= childDepth)
                continue;
            Rank rank = 0;
            // The parent's own path serves as the selector for the child's path, which checks that
            // the child really lies beneath this parent and not just beside it in the text. A rank
            // of 0 does not count, and on equal ranks the later parent wins.
            if (Scope::scopeStringMatchesSelector(std::string_view(childPath.constData(), std::size_t(childPath.size())),
                                                  std::string_view(parentPaths[j].constData(), std::size_t(parentPaths[j].size())),
                                                  &rank)
                && rank && rank >= bestRank) {
                best = j;
                bestRank = rank;
            }
        }
        if (best == parents.size())
            continue;
        const Range p = parents[best].range();
        if (range.length == 0) {
            if (p.touches(range.location))
                addObject(parents[best], range, bestRank);
        } else if (const Range r = overlap(p, range); r.length > 0) {
            addObject(parents[best], r, bestRank);
        }
    }
}

ScopeSelectorResult ScopeSelectorResult::invertedResultFromRange(Range range) const
{
    ScopeSelectorResult inverted;
    const ScopeDescriptor whole = ScopeDescriptor::scopeDescriptorWithName(ScopeName::unnamedMatchName(), WholeText, {});
    if (range.length == 0) {
        if (stretches(range).empty())
            inverted.addObject(whole, range, 1);
        return inverted;
    }
    // `cursor` is the end of the last match seen, and each gap before the next one becomes a match
    // of rank 1. With matches [2, 4) and [6, 10) in the range [0, 10), the inverse is [0, 2) and
    // [4, 6).
    Index cursor = range.location;
    enumerateMatches(range, [&](Range r, const Entries&) {
        if (r.length == 0)
            return;
        if (r.location > cursor)
            inverted.addObject(whole, {cursor, r.location - cursor}, 1);
        cursor = r.end();
    });
    if (cursor < range.end())
        inverted.addObject(whole, {cursor, range.end() - cursor}, 1);
    return inverted;
}

QList<Range> ScopeSelectorResult::ranges() const
{
    QList<Range> out;
    for (const Stretch& s : stretches()) {
        // Runs that touch or overlap are joined: [0, 3) and [3, 5) become [0, 5). firstRange() and
        // lastRange() can therefore cover more than the run that firstRank() or lastRank() reads.
        if (!out.isEmpty() && s.range.location <= out.back().end()) {
            out.back() = unionRange(out.back(), s.range);
            continue;
        }
        out.append(s.range);
    }
    return out;
}

Range ScopeSelectorResult::firstRange() const
{
    const QList<Range> all = ranges();
    return all.isEmpty() ? Range::invalid() : all.front();
}

Range ScopeSelectorResult::lastRange() const
{
    const QList<Range> all = ranges();
    return all.isEmpty() ? Range::invalid() : all.back();
}

ScopeSelectorResult::Rank ScopeSelectorResult::firstRank() const
{
    const auto all = stretches();
    return all.empty() ? 0 : all.front().entries.front().rank;
}

ScopeSelectorResult::Rank ScopeSelectorResult::lastRank() const
{
    const auto all = stretches();
    return all.empty() ? 0 : all.back().entries.front().rank;
}

ScopeDescriptor ScopeSelectorResult::firstScope() const
{
    const auto all = stretches();
    return all.empty() ? ScopeDescriptor() : all.front().entries.front().descriptor;
}

ScopeDescriptor ScopeSelectorResult::lastScope() const
{
    const auto all = stretches();
    return all.empty() ? ScopeDescriptor() : all.back().entries.front().descriptor;
}

ValuedRangeList ScopeSelectorResult::valuedRangeListFromRange(Range range, std::vector<ScopeDescriptor>* matched) const
{
    ValuedRangeList list(range.length);
    enumerateMatches(range, [&](Range r, const Entries& entries) {
        if (range.length > 0 && r.length == 0)
            return;
        // Positions are relative to the start of the range: a run at 105 in a range starting at
        // 100 is listed at 5. Only the rank of the run's first entry is used.
        list.addRange({r.location - range.location, r.length}, entries.front().rank);
        if (matched) {
            // Appended without a check for repeats, so a scope that lies on two runs appears
            // twice.
            for (const Entry& e : entries)
                matched->push_back(e.descriptor);
        }
    });
    return list;
}

QString ScopeSelectorResult::toDebugString() const
{
    QStringList parts;
    for (const Stretch& s : stretches()) {
        QStringList entries;
        for (const Entry& e : s.entries)
            entries << QStringLiteral("%1(%2)").arg(e.descriptor.name()->text()).arg(e.rank);
        parts << s.range.toString() + u' ' + entries.join(u' ');
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace qv

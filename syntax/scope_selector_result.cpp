#include "syntax/scope_selector_result.h"

#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/valued_range_list.h"

#include <QStringList>

#include <algorithm>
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

bool pointIn(Index location, Range range)
{
    return range.length == 0 ? location == range.location : range.contains(location);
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

void ScopeSelectorResult::addEntry(Entries& entries, const ScopeDescriptor& descriptor, Rank rank)
{
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.descriptor == descriptor; });
    if (same != entries.end()) {
        if (rank <= same->rank)
            return;
        entries.erase(same);
    }
    auto at = std::find_if(entries.begin(), entries.end(), [rank](const Entry& e) { return e.rank < rank; });
    entries.insert(at, Entry{descriptor, rank});
}

void ScopeSelectorResult::splitAt(Index position)
{
    auto it = m_runs.upper_bound(position);
    if (it == m_runs.begin())
        return;
    --it;
    if (it->first < position && position < it->second.end) {
        Run tail{it->second.end, it->second.entries};
        it->second.end = position;
        m_runs.emplace(position, std::move(tail));
    }
}

void ScopeSelectorResult::addObject(const ScopeDescriptor& descriptor, Range range, Rank rank)
{
    if (range.length <= 0) {
        addEntry(m_points[range.location], descriptor, rank);
        return;
    }
    const Index stop = range.end();
    splitAt(range.location);
    splitAt(stop);
    Index cursor = range.location;
    auto it = m_runs.lower_bound(cursor);
    while (cursor < stop) {
        if (it != m_runs.end() && it->first == cursor) {
            addEntry(it->second.entries, descriptor, rank);
            cursor = it->second.end;
            ++it;
        } else {
            const Index gapEnd = it != m_runs.end() ? std::min(it->first, stop) : stop;
            m_runs.emplace_hint(it, cursor, Run{gapEnd, Entries{Entry{descriptor, rank}}});
            cursor = gapEnd;
        }
    }
}

void ScopeSelectorResult::removeRange(Range range)
{
    if (range.length <= 0) {
        m_points.erase(range.location);
        return;
    }
    splitAt(range.location);
    splitAt(range.end());
    m_runs.erase(m_runs.lower_bound(range.location), m_runs.lower_bound(range.end()));
    m_points.erase(m_points.lower_bound(range.location), m_points.lower_bound(range.end()));
}

void ScopeSelectorResult::removeAllValues()
{
    m_runs.clear();
    m_points.clear();
}

std::vector<ScopeDescriptor> ScopeSelectorResult::allObjects() const
{
    std::vector<ScopeDescriptor> out;
    std::unordered_set<ScopeDescriptor> seen;
    auto collect = [&](const Entries& entries) {
        for (const Entry& e : entries) {
            if (seen.insert(e.descriptor).second)
                out.push_back(e.descriptor);
        }
    };
    for (const auto& [start, run] : m_runs)
        collect(run.entries);
    for (const auto& [location, entries] : m_points)
        collect(entries);
    return out;
}

void ScopeSelectorResult::enumerateMatches(Range range, const std::function<void(Range, const Entries&)>& block) const
{
    if (range.length > 0) {
        auto it = m_runs.upper_bound(range.location);
        if (it != m_runs.begin() && std::prev(it)->second.end > range.location)
            --it;
        for (; it != m_runs.end() && it->first < range.end(); ++it) {
            const Range clipped = overlap({it->first, it->second.end - it->first}, range);
            if (clipped.length > 0)
                block(clipped, it->second.entries);
        }
    }
    auto first = m_points.lower_bound(range.location);
    for (auto it = first; it != m_points.end() && pointIn(it->first, range); ++it)
        block({it->first, 0}, it->second);
}

void ScopeSelectorResult::unionResult(const ScopeSelectorResult* other, Range range)
{
    if (!other || other == this)
        return;
    other->enumerateMatches(range, [this](Range r, const Entries& entries) {
        for (const Entry& e : entries)
            addObject(e.descriptor, r, e.rank);
    });
}

void ScopeSelectorResult::intersectResult(const ScopeSelectorResult* other, Range range)
{
    if (!other) {
        removeAllValues();
        return;
    }
    if (other == this)
        return;
    if (range.length > 0) {
        // Walk the range as the other's runs and the gaps between them.
        std::vector<std::pair<Range, const Entries*>> segments;
        Index cursor = range.location;
        other->enumerateMatches(range, [&](Range r, const Entries& entries) {
            if (r.length == 0)
                return;
            if (r.location > cursor)
                segments.push_back({{cursor, r.location - cursor}, nullptr});
            segments.push_back({r, &entries});
            cursor = r.end();
        });
        if (cursor < range.end())
            segments.push_back({{cursor, range.end() - cursor}, nullptr});
        for (const auto& [segment, entries] : segments) {
            if (!entries) {
                splitAt(segment.location);
                splitAt(segment.end());
                m_runs.erase(m_runs.lower_bound(segment.location), m_runs.lower_bound(segment.end()));
                continue;
            }
            std::vector<Range> matched;
            enumerateMatches(segment, [&](Range r, const Entries&) {
                if (r.length > 0)
                    matched.push_back(r);
            });
            for (Range r : matched) {
                for (const Entry& e : *entries)
                    addObject(e.descriptor, r, e.rank);
            }
        }
    }
    for (auto it = m_points.lower_bound(range.location); it != m_points.end() && pointIn(it->first, range);) {
        auto theirs = other->m_points.find(it->first);
        if (theirs == other->m_points.end()) {
            it = m_points.erase(it);
            continue;
        }
        for (const Entry& e : theirs->second)
            addEntry(it->second, e.descriptor, e.rank);
        ++it;
    }
}

void ScopeSelectorResult::minusResult(const ScopeSelectorResult* other, Range range)
{
    if (!other)
        return;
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
        bool marked = false;
        for (const ScopeDescriptor& d : theirs) {
            if (d.range().touches(range.location))
                marked = !mine.contains(d);
        }
        if (marked)
            m_points.erase(range.location);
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
        if (!m_points.contains(range.location))
            inverted.addObject(whole, range, 1);
        return inverted;
    }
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

std::vector<ScopeSelectorResult::Stretch> ScopeSelectorResult::stretches() const
{
    std::vector<Stretch> out;
    out.reserve(count());
    auto run = m_runs.begin();
    auto point = m_points.begin();
    while (run != m_runs.end() || point != m_points.end()) {
        if (point != m_points.end() && (run == m_runs.end() || point->first <= run->first)) {
            out.push_back({{point->first, 0}, &point->second});
            ++point;
        } else {
            out.push_back({{run->first, run->second.end - run->first}, &run->second.entries});
            ++run;
        }
    }
    return out;
}

QList<Range> ScopeSelectorResult::ranges() const
{
    QList<Range> out;
    for (const Stretch& s : stretches()) {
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
    return all.empty() ? 0 : all.front().entries->front().rank;
}

ScopeSelectorResult::Rank ScopeSelectorResult::lastRank() const
{
    const auto all = stretches();
    return all.empty() ? 0 : all.back().entries->front().rank;
}

ScopeDescriptor ScopeSelectorResult::firstScope() const
{
    const auto all = stretches();
    return all.empty() ? ScopeDescriptor() : all.front().entries->front().descriptor;
}

ScopeDescriptor ScopeSelectorResult::lastScope() const
{
    const auto all = stretches();
    return all.empty() ? ScopeDescriptor() : all.back().entries->front().descriptor;
}

ValuedRangeList ScopeSelectorResult::valuedRangeListFromRange(Range range, std::vector<ScopeDescriptor>* matched) const
{
    ValuedRangeList list(range.length);
    enumerateMatches(range, [&](Range r, const Entries& entries) {
        if (range.length > 0 && r.length == 0)
            return;
        list.addRange({r.location - range.location, r.length}, entries.front().rank);
        if (matched) {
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
        for (const Entry& e : *s.entries)
            entries << QStringLiteral("%1(%2)").arg(e.descriptor.name()->text()).arg(e.rank);
        parts << s.range.toString() + u' ' + entries.join(u' ');
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace qv

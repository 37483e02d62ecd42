#include "syntax/scopes.h"

#include "platform/background_thread.h"
#include "platform/main_thread.h"
#include "syntax/detail/region_anchor.h"
#include "syntax/scope_name.h"
#include "syntax/scopes_edited_range_info.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

namespace qv {

namespace {

// A step of the walk back over a group's overlap marks. Going back from a mark, the grammar marks as deep
// as it or deeper that end where it starts or before cannot reach a query past its start, and are skipped:
// `shallower` is the position of the nearest earlier grammar mark that is shallower or reaches past the
// mark's start (-1: none). The chain is then about as long as the nesting is deep, not as the group is long
// (a file of a hundred thousand sibling blocks has as many marks). Grammar scopes are made with depths that
// follow their nesting, so a deeper earlier one ends before and only depths need reading (and the ends of
// earlier marks just as deep, which are mostly siblings); but recomputing nesting over a stretch counts the
// manual scopes there among the ancestors of the scopes reaching into it and leaves those beyond it alone,
// so once depths have been changed in place an outer scope can be deeper than one nested in it, and the
// ends of deeper marks are read as well. Manual scopes overlap anything and stay out of that chain: a
// manual mark's `shallower` is the nearest earlier grammar mark, where the chain goes on, and the walk
// considers every manual mark apart. Marks are 32-bit indexes, so their positions fit too.
struct MarkStep {
    static constexpr std::uint32_t Manual = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t depth; // Manual for a manual scope
    std::int32_t shallower;
};

// Steps in blocks of a fixed size. Growing never moves the steps made: a million of them moved at once
// into freshly mapped memory takes longer than a frame. An index is still two reads. Copies share the
// blocks, and a block is copied before a shared one is written: a copy of the collection for another
// thread starts with its source's steps instead of making them again for every mark it walks back over.
class MarkStepBlocks {
public:
    std::size_t size() const { return m_size; }
    const MarkStep& operator[](std::size_t p) const { return m_blocks[p >> BlockShift][p & (BlockSize - 1)]; }
    void push_back(MarkStep step)
    {
        const std::size_t block = m_size >> BlockShift;
        if (block == m_blocks.size()) {
            m_blocks.push_back(std::make_shared_for_overwrite<MarkStep[]>(BlockSize));
        } else if (m_blocks[block].use_count() > 1) {
            auto own = std::make_shared_for_overwrite<MarkStep[]>(BlockSize);
            std::copy_n(m_blocks[block].get(), m_size & (BlockSize - 1), own.get());
            m_blocks[block] = std::move(own);
        }
        m_blocks[block][m_size++ & (BlockSize - 1)] = step;
    }
    // Cuts the steps back to the first `count`.
    void truncate(std::size_t count)
    {
        m_size = std::min(m_size, count);
        m_blocks.resize((m_size + BlockSize - 1) >> BlockShift);
    }

private:
    static constexpr std::size_t BlockShift = 12;
    static constexpr std::size_t BlockSize = std::size_t(1) << BlockShift;
    std::vector<std::shared_ptr<MarkStep[]>> m_blocks;
    std::size_t m_size = 0;
};

// A group's steps for its first marks, and the positions of the manual marks among them (ascending).
struct MarkSteps {
    MarkStepBlocks steps;
    std::vector<std::int32_t> manual;

    std::size_t size() const { return steps.size(); }
    void truncate(std::size_t count)
    {
        steps.truncate(count);
        manual.erase(std::lower_bound(manual.begin(), manual.end(), std::int32_t(count)), manual.end());
    }
};

// Extends a group's steps to its first `count` marks: depthAt(p) is a mark's depth (MarkStep::Manual for a
// manual scope) and rangeAt(p) its range, read when depths may not follow nesting.
template <typename DepthAt, typename RangeAt>
void extendMarkSteps(Index count, MarkSteps& table, bool depthsFollowNesting, DepthAt depthAt, RangeAt rangeAt)
{
    MarkStepBlocks& steps = table.steps;
    for (Index p = Index(steps.size()); p < count; ++p) {
        const auto depth = std::uint32_t(depthAt(p));
        auto q = std::int32_t(p - 1);
        // A manual mark's depth is the largest: the loops jump over it to the grammar mark before it.
        if (depth == MarkStep::Manual) {
            table.manual.push_back(std::int32_t(p));
            if (q >= 0 && steps[std::size_t(q)].depth == MarkStep::Manual)
                q = steps[std::size_t(q)].shallower;
        } else if (depthsFollowNesting) {
            // Earlier marks as deep as this one are siblings (ending before it starts) unless they overlap it.
            std::optional<Index> start;
            while (q >= 0 && steps[std::size_t(q)].depth >= depth) {
                if (steps[std::size_t(q)].depth == depth) {
                    if (!start)
                        start = rangeAt(p).location;
                    if (rangeAt(q).end() > *start)
                        break;
                }
                q = steps[std::size_t(q)].shallower;
            }
        } else {
            std::optional<Index> start;
            while (q >= 0 && steps[std::size_t(q)].depth >= depth) {
                if (steps[std::size_t(q)].depth != MarkStep::Manual) {
                    if (!start)
                        start = rangeAt(p).location;
                    if (rangeAt(q).end() > *start)
                        break;
                }
                q = steps[std::size_t(q)].shallower;
            }
        }
        steps.push_back({depth, q});
    }
}

} // namespace

// Answers of enumerations, valid until the next editing group begins or ends; the mark steps outlive
// editing groups (see shallowerMarks).
struct Scopes::Memo {
    Memo() = default;
    Memo(const Memo& other)
    {
        std::lock_guard lock(other.mutex);
        names = other.names;
        groupEnds = other.groupEnds;
        ranges = other.ranges;
        parsingWindows = other.parsingWindows;
        shallowerMarks = other.shallowerMarks;
        depthChangesSeen = other.depthChangesSeen;
    }

    mutable std::mutex mutex;
    // Index range of all elements under a name; location NotFound: there are none.
    std::unordered_map<const ScopeName*, Range> names;
    // Of the name group beginning at a sort number: its end, and where the last positional query of the
    // group began its answer and where the scopes starting past its end began (-1: none yet), from which
    // the next query, mostly near, searches: from the latter when it begins where the last one ended, as
    // the screens of a scroll do.
    struct Group {
        Index end = 0;
        Index lastFirst = -1;
        Index lastPast = -1;
        Index lastQueryEnd = -1;
    };
    std::unordered_map<std::uint64_t, Group> groupEnds;
    // Indexes a name-less enumeration of a range offered, ascending.
    std::map<std::pair<Index, Index>, std::vector<Index>> ranges;
    // Windows around the places the grammar's parse queries asked about, with the indexes of the scopes
    // that meet each (ascending): the queries of one parse ask a few places close together.
    std::vector<std::pair<Range, std::vector<Index>>> parsingWindows;
    // By group, the steps of its first overlap marks, made outside editing for as many marks as queries
    // have needed; a copy of the collection starts with its source's (the same marks on the same scopes,
    // and the same count of depth changes) and goes on with its own. A step depends only on the marks up to
    // its own (their depths and, once depths have changed in place, whether their ends reach past its
    // start), so the steps are kept across edits: every change of the marks or of the scopes they point at
    // cuts its group's steps back to the first mark it touched, and an in-place change of a scope's depth
    // (counted by the scope's log) drops them all.
    std::unordered_map<std::uint64_t, MarkSteps> shallowerMarks;
    // The depth changes the steps have seen (Scopes::depthChanges()).
    std::uint64_t depthChangesSeen = 0;
    // Where each name's run began and how long it was (0: none, and where it would begin), and each
    // group's entry of `groupEnds`, as the last search found them, kept across editing groups: an edit
    // moves them by a few elements, so the next search starts there instead of searching the whole
    // collection again. Guesses only, never answers.
    std::unordered_map<const ScopeName*, Range> nameHints;
    std::unordered_map<std::uint64_t, Group> groupHints;

    void clear()
    {
        std::lock_guard lock(mutex);
        names.clear();
        groupEnds.clear();
        ranges.clear();
        parsingWindows.clear();
    }
};

// The state of a copy whose elements are still the source's: each is copied when first read.
struct Scopes::LazyCopies {
    // Read by every thread that walks the copy (a word count walks it on all cores at once): most reads
    // find the element not yet copied, and share the lock.
    std::shared_mutex mutex;
    std::unordered_map<Index, ScopePtr> copies;
    // The source's log and its length when the copy was made: entries from there on are undone.
    ScopesEditedRangeInfoPtr sourceLog;
    std::uint64_t notedCount = 0;
    ScopesEditedRangeInfoPtr log;
};

namespace {

// Saturated at the largest index. A location before the text (completion asks at -1 for an included
// file's text) needs no saturation, and taking it from the largest index would overflow.
Index endOf(Range r)
{
    return r.location > 0 && r.length > std::numeric_limits<Index>::max() - r.location
        ? std::numeric_limits<Index>::max()
        : r.location + r.length;
}

// The first index in [from, to) where isAfter holds, for an isAfter that holds from some index on.
template <typename IsAfter> Index firstWhere(Index from, Index to, IsAfter&& isAfter)
{
    while (from < to) {
        const Index mid = from + (to - from) / 2;
        if (isAfter(mid))
            to = mid;
        else
            from = mid + 1;
    }
    return from;
}

// The same where the answer usually lies a few elements on (the scopes starting inside a small query):
// steps that double until one passes it, then a search within the last step.
template <typename IsAfter> Index firstWhereNear(Index from, Index to, IsAfter&& isAfter)
{
    for (Index step = 1; from < to; step *= 2) {
        const Index probe = std::min(from + step - 1, to - 1);
        if (isAfter(probe))
            return firstWhere(from, probe, isAfter);
        from = probe + 1;
    }
    return to;
}

// The same from a guess: outwards from it in doubling steps, then a search within the last step.
template <typename IsAfter> Index firstWhereFrom(Index from, Index to, Index guess, IsAfter&& isAfter)
{
    if (guess < from || guess >= to)
        return firstWhere(from, to, isAfter);
    if (!isAfter(guess))
        return firstWhereNear(guess + 1, to, isAfter);
    Index high = guess;
    for (Index step = 1; high > from; step *= 2) {
        const Index probe = std::max(from, high - step);
        if (!isAfter(probe))
            return firstWhere(probe + 1, high, isAfter);
        high = probe;
    }
    return from;
}

// Both ends count for empty ranges: a point at a scope's end meets it.
bool rangeMeets(Range s, Range q)
{
    if (q.length == 0)
        return s.location <= q.location && q.location <= endOf(s);
    if (s.length == 0)
        return q.location <= s.location && s.location <= endOf(q);
    return std::max(s.location, q.location) < std::min(endOf(s), endOf(q));
}

bool isUnrestricted(Range r) { return r.location == 0 && r.length >= std::numeric_limits<Index>::max(); }

// The range of the source element as it stood when the collection was copied.
Range notedRange(const Scope& source, const ScopesEditedRangeInfoPtr& sourceLog, std::uint64_t notedCount)
{
    // Without the log's lock, which only orders its appends: an entry below a count once read never
    // changes. Readers of a copy on every core at once all waited for it.
    const Scope::RangeState state = source.rangeState(false);
    Range range = state.range;
    if (state.editedRangeInfo && state.editedRangeInfo == sourceLog.get()) {
        for (std::uint64_t e = state.appliedEdits; e > notedCount; --e) {
            const ScopesEditedRangeInfo::Entry entry = state.editedRangeInfo->entry(e - 1);
            if (range.location - entry.delta >= entry.offset)
                range.location -= entry.delta;
        }
    }
    return range;
}

// A copy of the source element as it stood when the collection was copied.
ScopePtr copyAsNoted(const Scope& source, const ScopesEditedRangeInfoPtr& sourceLog,
                     std::uint64_t notedCount, const ScopesEditedRangeInfoPtr& log)
{
    const Range range = notedRange(source, sourceLog, notedCount);
    ScopePtr copy = source.copy();
    copy->setRange(range);
    copy->setEditedRangeInfo(log);
    copy->setLastEdit(0);
    return copy;
}

} // namespace

Scopes::Scopes() : m_memo(std::make_shared<Memo>()) {}

Scopes::Scopes(QList<ScopePtr> scopes) : m_scopes(scopes), m_memo(std::make_shared<Memo>()) {}

Scopes::Scopes(const Scopes& source)
    : m_scopes(source.m_scopes), m_overlaps(source.m_overlaps), m_memo(std::make_shared<Memo>(*source.m_memo)),
      m_editedRangeInfo(ScopesEditedRangeInfo::create()), m_sortIndex(source.m_sortIndex)
{
    m_lazy = std::make_shared<LazyCopies>();
    m_lazy->log = m_editedRangeInfo;
    m_lazy->sourceLog = source.m_editedRangeInfo;
    m_lazy->notedCount = source.m_editedRangeInfo ? source.m_editedRangeInfo->editedRangeCount() : 0;
    if (source.m_lazy) {
        // A copy of a copy: the elements the source has copied are ours as they stand; the others are
        // copied from the original as the source would have copied them.
        std::shared_lock lock(source.m_lazy->mutex);
        for (Index i = 0; i < m_scopes.size(); ++i) {
            auto it = source.m_lazy->copies.find(i);
            m_scopes.set(i, it != source.m_lazy->copies.end()
                                ? copyAsNoted(*it->second, source.m_editedRangeInfo, m_lazy->notedCount, m_editedRangeInfo)
                                : copyAsNoted(*m_scopes[i], source.m_lazy->sourceLog, source.m_lazy->notedCount,
                                              m_editedRangeInfo));
        }
        m_lazy.reset();
    }

    // Continuations map onto our own elements by index; others are dropped.
    if (!source.m_scopesWithScopeToPatch.countOfKeys())
        return;
    m_scopesWithScopeToPatch = source.m_scopesWithScopeToPatch.emptyCopy();
    // Each is found by its place in the sort order: reading every element would unpack every packed chunk.
    for (const ScopePtr& object : source.m_scopesWithScopeToPatch.allObjects()) {
        const Index b = source.indexOfScope(object.get());
        if (b < 0)
            continue;
        const std::optional<ScopePtr> key = source.m_scopesWithScopeToPatch.anyKeyForObject(object);
        if (!key)
            continue;
        const Index k = source.indexOfScope(key->get());
        m_scopesWithScopeToPatch.addObject(scopeAt(b), k >= 0 ? scopeAt(k) : *key);
    }
}

Scopes::~Scopes() = default;

std::size_t Scopes::packUnreadScopes(std::size_t from, std::size_t limit, int unreadLooks, PackingTally& tally)
{
    if (isEditing() || m_lazy)
        return 0;
    const std::size_t next = m_scopes.packUnreadChunks(from, limit, unreadLooks, m_editedRangeInfo, tally);
    return next < m_scopes.chunkCount() ? next : 0;
}

void Scopes::dropScopes(std::vector<ScopePtr>&& scopes)
{
    // Below this, handing them over costs more than freeing them here.
    constexpr std::size_t DropElsewhere = 4096;
    if (scopes.size() < DropElsewhere) {
        scopes.clear();
        return;
    }
    // References are counted atomically and the pools take blocks back from any thread.
    startOnThreadPool(*backgroundPool(), [dropped = std::move(scopes)]() mutable { dropped.clear(); });
}

ScopePtr Scopes::scopeAt(Index index) const
{
    if (!m_lazy)
        return m_scopes.at(index);
    auto [copy, kept] = copyOf(index);
    if (kept)
        return copy;
    // Made outside the lock: when two threads copy the same element at once, both get the copy kept first.
    std::lock_guard lock(m_lazy->mutex);
    return m_lazy->copies.try_emplace(index, std::move(copy)).first->second;
}

ScopePtr Scopes::transientScopeAt(Index index) const
{
    return m_lazy ? copyOf(index).first : m_scopes.at(index);
}

std::pair<ScopePtr, bool> Scopes::copyOf(Index index) const
{
    {
        std::shared_lock lock(m_lazy->mutex);
        if (const auto it = m_lazy->copies.find(index); it != m_lazy->copies.end())
            return {it->second, true};
    }
    // An element of a packed chunk is copied from the packed bytes: the chunk, which the source shares,
    // stays packed, and no copy of the other elements is made.
    const ScopePtr packed = m_scopes.packedCopyAt(index);
    return {copyAsNoted(packed ? *packed : *m_scopes.at(index), m_lazy->sourceLog, m_lazy->notedCount, m_lazy->log),
            false};
}

Range Scopes::rangeAt(Index index) const
{
    if (!m_lazy)
        return m_scopes.peek(index, [](const Scope& s) { return s.range(); });
    {
        std::shared_lock lock(m_lazy->mutex);
        if (const auto it = m_lazy->copies.find(index); it != m_lazy->copies.end())
            return it->second->range();
    }
    // What the copy would show, without making it.
    const ScopePtr packed = m_scopes.packedCopyAt(index);
    return notedRange(packed ? *packed : *m_scopes.at(index), m_lazy->sourceLog, m_lazy->notedCount);
}

QList<ScopePtr> Scopes::scopes() const
{
    if (!m_lazy)
        return m_scopes.toList();
    QList<ScopePtr> all;
    all.reserve(count());
    for (Index i = 0; i < count(); ++i)
        all.append(scopeAt(i));
    return all;
}

void Scopes::setScopes(QList<ScopePtr> scopes)
{
    m_lazy.reset();
    m_scopes = detail::ScopeSequence(scopes);
    allMarksChanged();
}

void Scopes::detachLazyCopies()
{
    if (!m_lazy)
        return;
    // A scope copied before its source's depth changed keeps the old depth.
    m_scopes = detail::ScopeSequence(scopes());
    m_lazy.reset();
    allMarksChanged();
}

std::uint64_t Scopes::sortNumberAt(Index index) const
{
    return m_scopes.peek(index, [](const Scope& scope) { return scope.name()->sortNumber(); });
}

bool Scopes::isOverlapMarked(Index index) const
{
    if (index < 0 || index >= count())
        return false;
    const auto it = m_overlaps.constFind(sortNumberAt(index));
    return it != m_overlaps.constEnd() && it->contains(index);
}

Scopes::Memo& Scopes::memo() const { return *m_memo; }

bool Scopes::memoKnowsNoScopesNamed(const ScopeName* name) const
{
    if (!ScopeName::namesWithLaterPartOfKind(name)->empty())
        return false;
    std::lock_guard lock(m_memo->mutex);
    auto it = m_memo->names.find(name);
    return it != m_memo->names.end() && it->second.location == NotFound;
}

void Scopes::clearMemo() { m_memo->clear(); }

void Scopes::marksChangedInGroup(std::uint64_t group, std::size_t kept)
{
    std::lock_guard lock(m_memo->mutex);
    const auto it = m_memo->shallowerMarks.find(group);
    if (it != m_memo->shallowerMarks.end() && it->second.size() > kept)
        it->second.truncate(kept);
}

void Scopes::markedEndChangedAt(Index index)
{
    const std::uint64_t group = sortNumberAt(index);
    const auto marks = m_overlaps.constFind(group);
    if (marks == m_overlaps.constEnd())
        return;
    const Index at = marks->lowerBound(index);
    if (at == marks->size() || marks->at(at) != index)
        return;
    const auto position = std::size_t(at);
    std::lock_guard lock(m_memo->mutex);
    const auto it = m_memo->shallowerMarks.find(group);
    if (it == m_memo->shallowerMarks.end() || it->second.size() <= position + 1)
        return;
    // A later mark's walk back reads the end of an earlier grammar mark only while that one is at least as
    // deep (just as deep, while depths follow nesting): the first later mark no deeper than this one is the
    // first step that may have read it. Manual marks' ends are never read.
    const MarkStepBlocks& steps = it->second.steps;
    const std::uint32_t depth = steps[position].depth;
    if (depth == MarkStep::Manual)
        return;
    for (std::size_t p = position + 1; p < steps.size(); ++p) {
        if (steps[p].depth <= depth) {
            it->second.truncate(p);
            return;
        }
    }
}

void Scopes::markedScopeChangedAt(Index index)
{
    const std::uint64_t group = sortNumberAt(index);
    const auto marks = m_overlaps.constFind(group);
    if (marks == m_overlaps.constEnd())
        return;
    const Index at = marks->lowerBound(index);
    if (at < marks->size() && marks->at(at) == index)
        marksChangedInGroup(group, std::size_t(at));
}

void Scopes::allMarksChanged()
{
    std::lock_guard lock(m_memo->mutex);
    m_memo->shallowerMarks.clear();
}

std::uint64_t Scopes::depthChanges() const
{
    std::uint64_t changes = m_editedRangeInfo ? m_editedRangeInfo->depthChanges() : 0;
    // A lazy copy reads the depths of its source's scopes.
    if (m_lazy && m_lazy->sourceLog)
        changes += m_lazy->sourceLog->depthChanges();
    return changes;
}

// -- Enumeration --

void Scopes::enumerateScopes(const ScopeName* name, Range range, const ScopeBlock& block) const
{
    enumerateCore(name, range, block);
}

void Scopes::enumerateScopes(QStringView pattern, Range range, const ScopeBlock& block) const
{
    const qsizetype star = pattern.indexOf(u'*');
    if (star < 0) {
        enumerateCore(pattern.isEmpty() ? nullptr : ScopeName::scopeNameWithString(pattern), range, block);
        return;
    }
    if (pattern == u"*") {
        enumerateCore(nullptr, range, block);
        return;
    }
    const QByteArray utf8Pattern = pattern.toUtf8();
    const std::string_view patternView(utf8Pattern.constData(), std::size_t(utf8Pattern.size()));
    auto filtered = [&](const ScopePtr& scope, Index index, bool& stop) {
        if (Scope::scopeStringMatchesSelector(scope->name()->utf8View(), patternView))
            block(scope, index, stop);
    };
    if (star > 0 && pattern[star - 1] != u'.') {
        const QByteArray prefix = pattern.left(star).toUtf8();
        bool stopped = false;
        for (const ScopeName* name : ScopeName::allScopeNamesWithPrefix({prefix.constData(), std::size_t(prefix.size())})) {
            enumerateCore(name, range, [&](const ScopePtr& scope, Index index, bool& stop) {
                filtered(scope, index, stop);
                stopped = stop;
            });
            if (stopped || isCurrentThreadCancelled())
                return;
        }
        return;
    }
    const ScopeName* name = star == 0 ? nullptr : ScopeName::scopeNameWithString(pattern.left(star - 1));
    if (star + 1 < pattern.size())
        enumerateCore(name, range, filtered);
    else
        enumerateCore(name, range, block);
}

void Scopes::enumerateCore(const ScopeName* name, Range range, const ScopeBlock& block, bool transient) const
{
    walk(name, range, [&](Index i, bool& stop) { block(transient ? transientScopeAt(i) : scopeAt(i), i, stop); });
}

void Scopes::enumerateNamed(std::span<const ScopeName* const> names, Range range, NamedOffer offer, void* context) const
{
    // A copy hands out its own copies, which it keeps: the reference held here is not the last.
    auto visit = [&](Index i, bool&) {
        const Scope& scope = m_lazy ? *scopeAt(i) : *m_scopes.at(i);
        offer(context, scope, scope.range());
    };
    // A theme names many scopes of a few first components ("markup.bold", "markup.italic", ...), most of
    // which a text never holds: where several names share a first component that no scope here has, one
    // search of the sort order passes them all, instead of one search per name.
    auto firstComponentIsAbsent = [&](const ScopeName* name) {
        const ScopeName* first = name->components().front();
        if (first == name
            || std::count_if(names.begin(), names.end(),
                   [&](const ScopeName* other) { return other->components().front() == first; })
                < 2)
            return false;
        return indexRunOfName(first).location == NotFound;
    };
    for (const ScopeName* name : names) {
        if (!firstComponentIsAbsent(name))
            walkGroup(name, range, visit);
        if (isCurrentThreadCancelled())
            return;
    }
    // Names of several parts that one of the names finds by a later part, each walked once.
    std::vector<const ScopeName*> others;
    for (const ScopeName* name : names)
        for (const ScopeName* other : *ScopeName::namesWithLaterPartOfKind(name))
            if (std::none_of(names.begin(), names.end(), [&](const ScopeName* n) { return other->isKindOfScopeName(n); }))
                others.push_back(other);
    ScopeName::reduceScopeNamesExactly(others);
    for (const ScopeName* other : others) {
        walkGroup(other, range, visit);
        if (isCurrentThreadCancelled())
            return;
    }
}

Range Scopes::indexRunOfName(const ScopeName* name) const
{
    Memo& m = memo();
    Range hint { -1, 0 };
    {
        std::lock_guard lock(m.mutex);
        if (const auto it = m.names.find(name); it != m.names.end())
            return it->second;
        if (const auto it = m.nameHints.find(name); it != m.nameHints.end())
            hint = it->second;
    }
    const Index n = count();
    const std::uint64_t low = name->sortNumber();
    const std::uint64_t high = name->higherSortNumber();
    const Index start = firstWhereFrom(Index(0), n, hint.location, [&](Index i) { return sortNumberAt(i) >= low; });
    const Index end = start < n && sortNumberAt(start) < high
        ? firstWhereFrom(start + 1, n, hint.end(), [&](Index i) { return sortNumberAt(i) >= high; })
        : start;
    const Range answer = end > start ? Range { start, end - start } : Range { NotFound, 0 };
    std::lock_guard lock(m.mutex);
    m.names[name] = answer;
    m.nameHints[name] = { start, end - start };
    return answer;
}

template <typename Visit> void Scopes::walk(const ScopeName* name, Range range, Visit&& visit) const
{
    bool stopped = false;
    auto tracked = [&](Index i, bool& stop) {
        visit(i, stop);
        stopped = stop;
    };
    walkGroup(name, range, tracked);
    if (!name)
        return;
    for (const ScopeName* other : *ScopeName::namesWithLaterPartOfKind(name)) {
        if (stopped || isCurrentThreadCancelled())
            return;
        walkGroup(other, range, tracked);
    }
}

template <typename Visit> void Scopes::walkGroup(const ScopeName* name, Range range, Visit&& visit) const
{
    const Index n = count();
    if (n == 0)
        return;
    bool stop = false;
    if (n == 1) {
        const ScopePtr scope = scopeAt(0);
        if ((!name || scope->name()->isKindOfScopeName(name)) && rangeMeets(scope->range(), range)
            && !isCurrentThreadCancelled())
            visit(Index(0), stop);
        return;
    }

    Memo& m = memo();
    Index start = 0;
    Index end = n;
    std::optional<std::vector<Index>> collected;
    const std::pair<Index, Index> rangeKey{range.location, range.length};
    if (!name) {
        std::vector<Index> known;
        bool found = false;
        {
            std::lock_guard lock(m.mutex);
            auto it = m.ranges.find(rangeKey);
            if (it != m.ranges.end()) {
                known = it->second;
                found = true;
            }
        }
        if (found) {
            for (Index i : known) {
                if (i >= n || isCurrentThreadCancelled())
                    return;
                visit(i, stop);
                if (stop)
                    return;
            }
            return;
        }
        if (!isEditing() && !isUnrestricted(range))
            collected.emplace();
    } else {
        const Range run = indexRunOfName(name);
        if (run.location == NotFound)
            return;
        start = std::min(run.location, n);
        end = std::min(run.end(), n);
    }

    // Sort numbers are shared by names that differ only after their fourth component, and saturate for
    // very many names: the real component test keeps such neighbours out of a name query.
    auto offer = [&](Index i) {
        if (isCurrentThreadCancelled()) {
            stop = true;
            collected.reset();
            return;
        }
        if (name && !m_scopes.peek(i, [](const Scope& s) { return s.name(); })->isKindOfScopeName(name))
            return;
        if (collected)
            collected->push_back(i);
        visit(i, stop);
        if (stop)
            collected.reset();
    };

    if (isUnrestricted(range)) {
        for (Index i = start; i < end && !stop; ++i)
            offer(i);
        return;
    }

    const Index queryEnd = endOf(range);
    // The searches' probes read an element's range as scopeAt() shows it, without holding a reference to
    // it or copying it: each probe is then one read of a scope that lies apart in memory, and a probe into a
    // packed chunk leaves it packed. Names and flags are the same in a copy and its source.
    auto probeAt = [this](Index i, auto read) { return m_scopes.peek(i, read); };
    // The marks a group's walk back takes; one buffer serves every group, grown once.
    std::vector<Index> chain;
    for (Index g = start; g < end && !stop;) {
        const std::uint64_t group = sortNumberAt(g);
        Index gEnd;
        Index guess = -1;
        {
            std::unique_lock lock(m.mutex);
            auto it = m.groupEnds.find(group);
            if (it != m.groupEnds.end() && it->second.end > g && it->second.end <= end) {
                gEnd = it->second.end;
                const Memo::Group& last = it->second;
                guess = last.lastPast >= 0 && range.location >= last.lastQueryEnd ? last.lastPast : last.lastFirst;
            } else {
                Index endGuess = -1;
                if (const auto hint = m.groupHints.find(group); hint != m.groupHints.end()) {
                    const Memo::Group& last = hint->second;
                    endGuess = last.end;
                    guess = last.lastPast >= 0 && range.location >= last.lastQueryEnd ? last.lastPast : last.lastFirst;
                }
                lock.unlock();
                // From where it ended before the last edit, or from the group's start outwards: most
                // groups are small beside the collection, and each probe is a read of a scope that lies
                // apart in memory.
                const auto past = [&](Index i) { return sortNumberAt(i) != group; };
                gEnd = endGuess > g && endGuess < end ? firstWhereFrom(g + 1, end, endGuess, past)
                                                      : firstWhereNear(g + 1, end, past);
                lock.lock();
                m.groupEnds[group] = { gEnd };
            }
        }
        const Index lo
            = firstWhereFrom(g, gEnd, guess, [&](Index i) { return rangeAt(i).location >= range.location; });
        Index hi = firstWhereNear(lo, gEnd, [&](Index i) {
            const Range r = rangeAt(i);
            return r.location > queryEnd
                || (r.location == queryEnd && r.length > 0 && !probeAt(i, [](const Scope& s) { return s.isManualScope(); }));
        });
        {
            std::lock_guard lock(m.mutex);
            if (auto it = m.groupEnds.find(group); it != m.groupEnds.end() && it->second.end == gEnd) {
                it->second.lastFirst = lo;
                it->second.lastPast = hi;
                it->second.lastQueryEnd = queryEnd;
                m.groupHints[group] = it->second;
            }
        }
        const Index first = lo > g && rangeMeets(rangeAt(lo - 1), range) ? lo - 1 : lo;
        while (hi < gEnd && rangeMeets(rangeAt(hi), range))
            ++hi;
        for (Index i = first; i < hi && !stop; ++i)
            offer(i);

        // The same-group scopes that start before the query yet reach into it: walking down the marks,
        // each considered grammar scope is no deeper than the grammar scopes considered after it, the chain
        // of enclosing scopes; every manual scope is considered, and bounds nothing (it overlaps without
        // nesting). Both ways offer in descending index order.
        const auto marks = m_overlaps.constFind(group);
        if (!stop && marks != m_overlaps.constEnd()) {
            const Marks& list = *marks;
            const Index below = list.lowerBound(first);
            auto consider = [&](Index i, Range r) {
                const bool meets = range.length == 0 ? r.location <= range.location && range.location <= r.end()
                                                     : std::max(r.location, range.location) < std::min(r.end(), queryEnd);
                if (meets)
                    offer(i);
            };
            if (isEditing()) {
                // The chain the steps make, found mark by mark from the last grammar mark taken: its depth and
                // start. Depth is the same for a lazy copy and its source: reading it copies nothing.
                const bool depthsFollowNesting = depthChanges() == 0;
                Index lastDepth = std::numeric_limits<Index>::max();
                Index lastStart = std::numeric_limits<Index>::max();
                for (Index p = below - 1; p >= 0 && !stop; --p) {
                    const Index i = list[p];
                    if (i < g)
                        break;
                    const Scope& scope = *m_scopes.at(i);
                    if (scope.isManualScope()) {
                        consider(i, rangeAt(i));
                        continue;
                    }
                    const Index depth = scope.depth();
                    if (depth > lastDepth && depthsFollowNesting)
                        continue;
                    const Range r = rangeAt(i);
                    if (depth >= lastDepth && r.end() <= lastStart)
                        continue;
                    lastDepth = depth;
                    lastStart = r.location;
                    consider(i, r);
                }
            } else {
                chain.clear();
                {
                    std::lock_guard lock(m.mutex);
                    if (const std::uint64_t changes = depthChanges(); changes != m.depthChangesSeen) {
                        m.shallowerMarks.clear();
                        m.depthChangesSeen = changes;
                    }
                    MarkSteps& table = m.shallowerMarks[group];
                    // Depth is the same for a lazy copy and its source: reading it copies nothing.
                    extendMarkSteps(below, table, m.depthChangesSeen == 0, [&](Index p) {
                        // The marks' scopes lie apart in memory: fetch a few ahead of the one read.
                        constexpr Index ahead = 12;
                        if (p + ahead < below)
                            __builtin_prefetch(m_scopes.unpackedAt(list[p + ahead]));
                        return m_scopes.peek(list[p], [](const Scope& scope) {
                            return scope.isManualScope() ? MarkStep::Manual : std::uint32_t(scope.depth());
                        });
                    }, [&](Index p) { return rangeAt(list[p]); });
                    const MarkStepBlocks& steps = table.steps;
                    auto manual = std::lower_bound(table.manual.cbegin(), table.manual.cend(), std::int32_t(below));
                    if (manual == table.manual.cbegin()) {
                        for (Index p = below - 1; p >= 0 && list[p] >= g; p = steps[p].shallower)
                            chain.push_back(list[p]);
                    } else {
                        // The grammar chain and the manual marks, merged by descending position.
                        Index p = below - 1;
                        if (steps[std::size_t(p)].depth == MarkStep::Manual)
                            p = steps[std::size_t(p)].shallower;
                        while (true) {
                            const Index lastManual = manual == table.manual.cbegin() ? -1 : Index(*(manual - 1));
                            const Index next = std::max(p, lastManual);
                            if (next < 0 || list[next] < g)
                                break;
                            chain.push_back(list[next]);
                            if (next == p)
                                p = steps[std::size_t(p)].shallower;
                            else
                                --manual;
                        }
                    }
                }
                for (auto c = chain.begin(); c != chain.end() && !stop; ++c)
                    consider(*c, rangeAt(*c));
            }
        }
        if (isCurrentThreadCancelled())
            return;
        g = gEnd;
    }
    if (collected && !stop) {
        std::sort(collected->begin(), collected->end());
        std::lock_guard lock(m.mutex);
        m.ranges[rangeKey] = std::move(*collected);
    }
}

// -- Effective ranges --

void Scopes::enumerateEffectiveRangesOfScopesInRange(Range range, const EffectiveRangeBlock& block) const
{
    struct Item {
        ScopePtr scope;
        Range range;
    };
    std::vector<Item> items;
    enumerateCore(nullptr, range, [&](const ScopePtr& scope, Index, bool&) { items.push_back({scope, scope->range()}); });
    if (isCurrentThreadCancelled())
        return;
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location : a.range.length > b.range.length;
    });

    // The scopes over a point: those that start at or before it and end after it, and empty ones at it.
    auto pointList = [&](Index p) {
        QList<ScopePtr> list;
        for (const Item& item : items) {
            const Range r = item.range;
            if ((r.length > 0 && r.location <= p && p < r.end()) || (r.length == 0 && r.location == p))
                list.append(item.scope);
        }
        return list;
    };
    bool stop = false;
    const Index L = range.location;
    const Index E = endOf(range);
    if (range.length == 0) {
        const QList<ScopePtr> list = pointList(L);
        if (!list.isEmpty())
            block(list, {L, 0}, stop);
        return;
    }

    std::vector<Index> bounds{L, E};
    std::vector<Index> emptyPoints;
    for (const Item& item : items) {
        const Index s = std::clamp(item.range.location, L, E);
        const Index e = std::clamp(item.range.end(), L, E);
        bounds.push_back(s);
        bounds.push_back(e);
        if (item.range.length == 0)
            emptyPoints.push_back(item.range.location);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::sort(emptyPoints.begin(), emptyPoints.end());
    emptyPoints.erase(std::unique(emptyPoints.begin(), emptyPoints.end()), emptyPoints.end());

    std::vector<const Item*> active;
    std::size_t next = 0;
    for (std::size_t b = 0; b + 1 < bounds.size() && !stop; ++b) {
        const Index from = bounds[b];
        const Index to = bounds[b + 1];
        if (std::binary_search(emptyPoints.begin(), emptyPoints.end(), from)) {
            block(pointList(from), {from, 0}, stop);
            if (stop)
                return;
        }
        std::erase_if(active, [&](const Item* item) { return item->range.end() <= from; });
        for (; next < items.size() && std::max(items[next].range.location, L) <= from; ++next) {
            if (items[next].range.length > 0 && items[next].range.end() > from)
                active.push_back(&items[next]);
        }
        QList<ScopePtr> list;
        list.reserve(qsizetype(active.size()));
        for (const Item* item : active)
            list.append(item->scope);
        block(list, {from, to - from}, stop);
    }
    if (stop || !std::binary_search(emptyPoints.begin(), emptyPoints.end(), E))
        return;
    const bool extendsPast = std::any_of(items.begin(), items.end(), [&](const Item& item) {
        return item.range.length > 0 && item.range.location <= E && item.range.end() > E;
    });
    if (extendsPast)
        return;
    QList<ScopePtr> atEnd;
    for (const Item& item : items) {
        if (item.range.length == 0 && item.range.location == E)
            atEnd.append(item.scope);
    }
    block(atEnd, {E, 0}, stop);
}

// -- Grammar parsing --

std::optional<std::vector<Index>> Scopes::indexesMeetingPlaceNear(Index index) const
{
    // How far a window reaches on either side of the place that opened it.
    constexpr Index WindowReach = 256;
    // Small collections are walked as fast as a window is searched.
    constexpr Index SmallCount = 64;
    if (isEditing() || count() <= SmallCount || index <= 0)
        return std::nullopt;
    Memo& m = memo();
    std::vector<Index> candidates;
    bool known = false;
    {
        std::lock_guard lock(m.mutex);
        for (const auto& [window, indexes] : m.parsingWindows) {
            // Strictly inside: every scope that meets the place then meets the window as well.
            if (window.location < index && index < window.end()) {
                candidates = indexes;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        const Index from = std::max<Index>(0, index - WindowReach);
        const Range window{from, index + WindowReach - from};
        walk(nullptr, window, [&](Index i, bool&) { candidates.push_back(i); });
        if (isCurrentThreadCancelled())
            return std::nullopt;
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // A few windows serve one parse; more would only be searched in vain.
        constexpr std::size_t KeptWindows = 8;
        std::lock_guard lock(m.mutex);
        if (m.parsingWindows.size() >= KeptWindows)
            m.parsingWindows.erase(m.parsingWindows.begin());
        m.parsingWindows.emplace_back(window, candidates);
    }
    std::vector<Index> meeting;
    for (Index i : candidates) {
        if (i >= count())
            break;
        const Range r = rangeAt(i);
        if (rangeMeets(r, {index, 0}))
            meeting.push_back(i);
    }
    return meeting;
}

void Scopes::enumerateScopesForGrammarParsingAtIndex(Index index, bool preceding, bool ignoreLineStart,
                                                    const ScopeBlock& block) const
{
    if (preceding && index == 0)
        return;
    auto offer = [&](const ScopePtr& scope, Index i, bool& stop) {
        if (scope->isManualScope())
            return;
        const Range r = scope->range();
        // A region opened at the end of the line before is open at this line's start.
        const bool inside = (r.location < index
                                || (preceding && r.location == index
                                    && scope->gAnchorLocation() == detail::AnchorAtStartOpenedAtLineEnd))
            && index < r.end();
        const bool endsHere = r.end() == index
                              && ((preceding && scope->isUnclosed())
                                  || (!ignoreLineStart && r.length > 0 && scope->endMatchIsStartOfLine()));
        if (inside || endsHere)
            block(scope, i, stop);
    };
    // The scopes meeting the place, ascending, as a remembered enumeration of it offers them.
    if (const std::optional<std::vector<Index>> meeting = indexesMeetingPlaceNear(index)) {
        bool stop = false;
        for (Index i : *meeting) {
            if (isCurrentThreadCancelled())
                return;
            offer(scopeAt(i), i, stop);
            if (stop)
                return;
        }
        return;
    }
    enumerateCore(nullptr, {index, 0}, offer);
}

QList<ScopePtr> Scopes::scopesForGrammarParsingAtIndex(Index index, bool preceding, bool ignoreLineStart, bool copy)
{
    QList<ScopePtr> found;
    enumerateScopesForGrammarParsingAtIndex(index, preceding, ignoreLineStart, [&](const ScopePtr& scope, Index, bool&) {
        if (!found.contains(scope))
            found.append(scope);
    });
    if (!copy)
        return found;
    std::lock_guard lock(m_copiedScopesLock);
    if (!m_copiedScopes)
        m_copiedScopes = std::make_unique<MultiMap<ScopePtr, ScopePtr>>();
    for (ScopePtr& scope : found) {
        if (std::optional<ScopePtr> handedOut = m_copiedScopes->anyObjectForKey(scope)) {
            scope = *handedOut;
        } else {
            ScopePtr c = scope->copy();
            m_copiedScopes->setObject(c, scope);
            scope = c;
        }
    }
    return found;
}

ScopePtr Scopes::sourceOfCopy(const ScopePtr& scope) const
{
    std::lock_guard lock(m_copiedScopesLock);
    if (m_copiedScopes) {
        if (std::optional<ScopePtr> source = m_copiedScopes->anyKeyForObject(scope))
            return *source;
    }
    return scope;
}

std::unique_ptr<Scopes> Scopes::subscopesFromRange(Range range, bool cut) const
{
    if (cut)
        return subscopesCut(range);
    auto result = std::make_unique<Scopes>();
    result->beginEditing();
    std::vector<Index> indexes;
    const Index rangeEnd = endOf(range);
    enumerateCore(nullptr, range, [&](const ScopePtr& scope, Index i, bool&) {
        const Range r = scope->range();
        if (!(r.length > 0 && r.location == rangeEnd))
            indexes.push_back(i);
    });
    enumerateScopesForGrammarParsingAtIndex(range.location, true, false,
                                            [&](const ScopePtr&, Index i, bool&) { indexes.push_back(i); });
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (Index i : indexes)
        result->addScope(scopeAt(i)->copy());
    result->m_sortIndex = result->count();
    for (Index k = 0; k < Index(indexes.size()); ++k) {
        if (isOverlapMarked(indexes[k]))
            result->ensureOverlapForScopeAtIndex(k);
    }
    result->m_editingCounter = 0;
    result->clearMemo();
    return result;
}

std::unique_ptr<Scopes> Scopes::subscopesCut(Range range) const
{
    auto result = std::make_unique<Scopes>();
    result->beginEditing();
    const Index rangeEnd = endOf(range);
    enumerateCore(nullptr, range, [&](const ScopePtr& scope, Index, bool&) {
        Range r = scope->range();
        if (r.length > 0 && r.location == rangeEnd)
            return;
        ScopePtr c = scope->copy();
        if (r.location < range.location) {
            r.length = std::max<Index>(0, r.end() - range.location);
            r.location = range.location;
        }
        if (r.end() > rangeEnd) {
            r.length = rangeEnd - r.location;
            c->setUnclosed(true);
            c->setEndMatchIsStartOfLine(false);
        }
        c->setRange(r);
        result->addScope(std::move(c));
    });
    result->endEditing();
    return result;
}

// -- Changes --

void Scopes::beginEditing()
{
    if (m_editingCounter++ == 0)
        clearMemo();
}

void Scopes::endEditing()
{
    if (m_editingCounter == 0)
        return;
    if (--m_editingCounter == 0) {
        sort();
        clearMemo();
    }
}

const ScopesEditedRangeInfoPtr& Scopes::logForAdding()
{
    detachLazyCopies();
    if (!m_editedRangeInfo)
        m_editedRangeInfo = ScopesEditedRangeInfo::create();
    return m_editedRangeInfo;
}

void Scopes::addScope(ScopePtr scope)
{
    scope->setEditedRangeInfo(logForAdding());
    m_scopes.append(std::move(scope));
}

const ScopePtr& Scopes::addScopeWithPath(const detail::InternedScopePath* path, Range range)
{
    m_scopes.append(Scope::scopeWithPathInLog(path, range, logForAdding()));
    return m_scopes.back();
}

void Scopes::removeScope(const Scope* scope)
{
    for (Index i = 0; i < count(); ++i) {
        if (scopeAt(i).get() == scope) {
            removeScopesInRange({i, 1});
            return;
        }
    }
}

void Scopes::removeScopesInRange(Range r)
{
    if (r.length <= 0)
        return;
    detachLazyCopies();
    checkRange(r, count());
    dropScopes(m_scopes.takeRange(r));
    if (r.location >= m_sortIndex)
        return;
    m_sortIndex -= std::min(r.length, m_sortIndex - r.location);
    for (auto it = m_overlaps.begin(); it != m_overlaps.end();) {
        Marks& marks = it.value();
        const Index from = marks.lowerBound(r.location);
        const Index to = marks.lowerBound(r.end());
        marks.remove(from, to - from);
        marks.shiftFrom(from, -r.length);
        // Where the list first loses a mark: the steps hold for the marks before it.
        std::optional<std::size_t> firstDropped;
        if (to > from)
            firstDropped = std::size_t(from);
        // A mark just before the removed block now points at the element that follows it.
        const Index before = r.location - 1;
        if (from > 0 && marks.at(from - 1) == before) {
            const bool keep = r.location < count()
                              && sortNumberAt(r.location) == sortNumberAt(before)
                              && m_scopes[r.location]->range().location < m_scopes[before]->range().end();
            if (!keep) {
                marks.remove(from - 1);
                firstDropped = std::size_t(from - 1);
            }
        }
        if (firstDropped)
            marksChangedInGroup(it.key(), *firstDropped);
        if (marks.isEmpty())
            it = m_overlaps.erase(it);
        else
            ++it;
    }
}

void Scopes::removeScopesAtIndexes(const std::vector<Index>& indexes)
{
    if (indexes.empty())
        return;
    detachLazyCopies();
    const Index n = count();
    checkRange({indexes.front(), indexes.back() - indexes.front() + 1}, n);
    const Index first = indexes.front();
    const Index sortedBefore = m_sortIndex;
    if (first < sortedBefore) {
        m_sortIndex -= Index(std::lower_bound(indexes.begin(), indexes.end(), sortedBefore) - indexes.begin());
        // A mark whose next element goes then points at the next element that stays: it stays if that one
        // starts inside it as well.
        const auto keep = [&](Index mark, Index next) {
            return mark + 1 >= sortedBefore
                || (next < n && sortNumberAt(next) == sortNumberAt(mark)
                    && m_scopes[next]->range().location < m_scopes[mark]->range().end());
        };
        for (auto it = m_overlaps.begin(); it != m_overlaps.end();) {
            // Where the list first loses a mark: the steps hold for the marks before it.
            if (const std::optional<Index> firstDropped = it.value().removeElements(indexes, keep))
                marksChangedInGroup(it.key(), std::size_t(*firstDropped));
            if (it.value().isEmpty())
                it = m_overlaps.erase(it);
            else
                ++it;
        }
    }
    // Only the chunks holding removed elements change.
    dropScopes(m_scopes.takeAtIndexes(indexes));
}

void Scopes::removeScopesFromIndex(Index index)
{
    if (index >= count())
        return;
    if (index > 0 && m_sortIndex > 0) {
        removeScopesInRange({index, count() - index});
        return;
    }
    detachLazyCopies();
    dropScopes(m_scopes.takeFrom(index));
    m_sortIndex = std::min(m_sortIndex, index);
    if (m_sortIndex == 0) {
        m_overlaps.clear();
        allMarksChanged();
    }
}

void Scopes::setScopeHasScopeToPatch(const ScopePtr& scope, const ScopePtr& scopeToPatch)
{
    m_scopesWithScopeToPatch.removeObject(scope);
    m_scopesWithScopeToPatch.addObject(scope, scopeToPatch);
}

Scopes::ScopeToPatchMap& Scopes::scopesWithScopeToPatch() { return m_scopesWithScopeToPatch; }

void Scopes::setScopesWithScopeToPatch(ScopeToPatchMap map) { m_scopesWithScopeToPatch = std::move(map); }

void Scopes::setMark(Index index, bool on)
{
    const std::uint64_t group = sortNumberAt(index);
    auto it = m_overlaps.find(group);
    if (on) {
        if (it == m_overlaps.end())
            it = m_overlaps.insert(group, {});
        if (!it->contains(index))
            marksChangedInGroup(group, std::size_t(it->insert(index)));
        return;
    }
    if (it == m_overlaps.end())
        return;
    const Index position = it->lowerBound(index);
    if (position < it->size() && it->at(position) == index) {
        it->remove(position);
        if (it->isEmpty())
            m_overlaps.erase(it);
        marksChangedInGroup(group, std::size_t(position));
    }
}

void Scopes::ensureOverlapForScopeAtIndex(Index index)
{
    if (index < 0 || index >= m_sortIndex || index >= count() - 1)
        return;
    const ScopePtr a = scopeAt(index);
    const ScopePtr b = scopeAt(index + 1);
    setMark(index, a->name()->sortNumber() == b->name()->sortNumber() && b->range().location < a->range().end());
}

std::weak_ordering Scopes::compareAt(Index a, Index b) const { return Scope::sortOrder(*scopeAt(a), *scopeAt(b)); }

namespace {

struct SortKey {
    std::uint64_t sortNumber;
    Index location;
    Index end;
    Index depth;

    static SortKey of(const Scope& scope)
    {
        const Range r = scope.range();
        return {scope.name()->sortNumber(), r.location, r.end(), scope.depth()};
    }
    bool operator<(const SortKey& o) const
    {
        if (sortNumber != o.sortNumber)
            return sortNumber < o.sortNumber;
        if (location != o.location)
            return location < o.location;
        return depth < o.depth;
    }
    // The next element of this one's group starts inside it.
    bool overlappedBy(const SortKey& next) const { return next.sortNumber == sortNumber && next.location < end; }
    // key < of(scope), reading the scope's range only when both are of one group: a search through a
    // large collection mostly probes other groups, and a range read takes a lock and may catch up edits.
    static bool precedes(const SortKey& key, const Scope& scope)
    {
        const std::uint64_t group = scope.name()->sortNumber();
        if (key.sortNumber != group)
            return key.sortNumber < group;
        return key < of(scope);
    }
};

// Fills the (empty) overlap marks of sorted elements from their keys.
template <typename Overlaps, typename KeyAt> void markOverlaps(Index count, const KeyAt& keyAt, Overlaps& overlaps)
{
    SortKey previous{};
    for (Index i = 0; i < count; ++i) {
        const SortKey key = keyAt(i);
        if (i > 0 && previous.overlappedBy(key))
            overlaps[key.sortNumber].append(i - 1);
        previous = key;
    }
}

} // namespace

void Scopes::rebuildMarks()
{
    m_overlaps.clear();
    allMarksChanged();
    markOverlaps(count(), [&](Index i) { return SortKey::of(*m_scopes[i]); }, m_overlaps);
}

Scopes::SortMethod Scopes::sortMethodFor(Index count, Index sortIndex)
{
    const Index unsorted = count - sortIndex;
    if (unsorted <= 0)
        return SortMethod::None;
    if (sortIndex == 0)
        return count == 1 ? SortMethod::Insertion : SortMethod::Full;
    if (unsorted >= 1000 || double(unsorted) / double(count) >= 0.25 / (std::log10(double(count)) + 1))
        return SortMethod::Merge;
    return SortMethod::Insertion;
}

void Scopes::sort()
{
    const Index n = count();
    const Index s = m_sortIndex;
    if (n == s)
        return;
    detachLazyCopies();
    if (n == 1) {
        m_sortIndex = 1;
        m_overlaps.clear();
        allMarksChanged();
        return;
    }
    if (s == 0) {
        // Keys with the element's index as the last criterion sort the same as a stable sort. A parse adds
        // its scopes by location, interleaving a few hundred names: placing them by name (counting) leaves
        // runs that are mostly in order already, and only a run out of order is sorted.
        struct IndexedKey {
            SortKey key;
            Index index;
            bool operator<(const IndexedKey& o) const
            {
                return std::tie(key.location, key.depth, index) < std::tie(o.key.location, o.key.depth, o.index);
            }
        };
        std::vector<IndexedKey> keyed;
        keyed.reserve(std::size_t(n));
        std::unordered_map<std::uint64_t, std::uint32_t> groupOf;
        std::vector<std::uint32_t> groups;
        groups.reserve(std::size_t(n));
        std::vector<std::pair<std::uint64_t, Index>> groupSizes; // by group: sort number, element count
        std::vector<ScopePtr> scopes = m_scopes.takeFrom(0);
        for (Index i = 0; i < n; ++i) {
            const SortKey key = SortKey::of(*scopes[i]);
            keyed.push_back({key, i});
            const auto [it, added] = groupOf.try_emplace(key.sortNumber, std::uint32_t(groupSizes.size()));
            if (added)
                groupSizes.emplace_back(key.sortNumber, 0);
            ++groupSizes[it->second].second;
            groups.push_back(it->second);
        }
        std::vector<std::uint32_t> byNumber(groupSizes.size());
        std::iota(byNumber.begin(), byNumber.end(), 0);
        std::sort(byNumber.begin(), byNumber.end(),
            [&](std::uint32_t a, std::uint32_t b) { return groupSizes[a].first < groupSizes[b].first; });
        std::vector<Index> next(groupSizes.size());
        Index start = 0;
        for (const std::uint32_t g : byNumber) {
            next[g] = start;
            start += groupSizes[g].second;
        }
        std::vector<IndexedKey> placed(static_cast<std::size_t>(n));
        for (Index i = 0; i < n; ++i)
            placed[std::size_t(next[groups[std::size_t(i)]]++)] = keyed[std::size_t(i)];
        start = 0;
        for (const std::uint32_t g : byNumber) {
            const auto first = placed.begin() + start;
            const auto last = first + groupSizes[g].second;
            if (!std::is_sorted(first, last))
                std::sort(first, last);
            start += groupSizes[g].second;
        }
        std::vector<ScopePtr> sorted;
        sorted.reserve(std::size_t(n));
        for (const IndexedKey& entry : placed)
            sorted.push_back(std::move(scopes[std::size_t(entry.index)]));
        m_scopes = detail::ScopeSequence(std::move(sorted));
        m_sortIndex = n;
        m_overlaps.clear();
        allMarksChanged();
        markOverlaps(n, [&](Index i) { return placed[std::size_t(i)].key; }, m_overlaps);
        return;
    }
    if (sortMethodFor(n, s) == SortMethod::Merge) {
        mergeAndSort(true);
        return;
    }
    insertTail();
}

void Scopes::insertTail(const GroupHints* hints)
{
    detachLazyCopies();
    const Index n = count();
    const Index s = m_sortIndex;
    if (n == s)
        return;
    // Each unsorted element goes after the sorted elements its key does not precede. All are placed in
    // one backward pass, so the sorted elements behind them move once, not once per element.
    std::vector<std::pair<SortKey, ScopePtr>> tail;
    tail.reserve(std::size_t(n - s));
    for (ScopePtr& scope : m_scopes.takeFrom(s)) {
        const SortKey key = SortKey::of(*scope);
        tail.emplace_back(key, std::move(scope));
    }
    std::stable_sort(tail.begin(), tail.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Index> places(tail.size());
    Index lo = 0;
    // The probes read values only: a packed chunk they reach stays packed.
    const auto precedes = [this](const SortKey& key, Index i) {
        return m_scopes.peek(i, [&key](const Scope& scope) { return SortKey::precedes(key, scope); });
    };
    for (std::size_t j = 0; j < tail.size(); ++j) {
        // The first element of a group searches from where the group's old elements stood, when a hint
        // says: a gallop from the last group's place crosses the groups between them, each of its probes
        // a read of a scope that lies apart in memory (and a decoding, in a packed chunk).
        if (hints && (j == 0 || tail[j - 1].first.sortNumber != tail[j].first.sortNumber)) {
            const auto hint = std::lower_bound(hints->begin(), hints->end(), tail[j].first.sortNumber,
                [](const auto& entry, std::uint64_t group) { return entry.first < group; });
            if (hint != hints->end() && hint->first == tail[j].first.sortNumber && hint->second > lo && hint->second < s) {
                lo = firstWhereFrom(lo, s, hint->second, [&](Index i) { return precedes(tail[j].first, i); });
                places[j] = lo;
                continue;
            }
        }
        // The places ascend: galloping from the last one reads the keys of few sorted elements, however
        // many there are (a re-parsed stretch mostly lands where its names' groups end).
        Index hi = s;
        for (Index step = 1; lo < s; step *= 2) {
            const Index probe = std::min(lo + step - 1, s - 1);
            if (precedes(tail[j].first, probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
        while (lo < hi) {
            const Index mid = lo + (hi - lo) / 2;
            if (precedes(tail[j].first, mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        places[j] = lo;
    }
    // Only the chunks the tail lands in change.
    {
        std::vector<ScopePtr> placed;
        placed.reserve(tail.size());
        for (auto& entry : tail)
            placed.push_back(std::move(entry.second));
        m_scopes.insertAtPlaces(places, std::move(placed));
    }
    // A sorted element moves up by the number of elements placed before it (its mark keeps its place in
    // the group's list, and the walk's steps stay as they are).
    for (Marks& marks : m_overlaps) {
        if (!marks.isEmpty() && marks.back() >= places.front())
            marks.insertElements(places);
    }
    m_sortIndex = n;
    // The marks the placed elements make, by group, are merged into each group's list at once: marking
    // them one by one would move a large group's later marks once per mark.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> added;
    for (std::size_t j = 0; j < tail.size(); ++j) {
        const Index h = places[j] + Index(j);
        const SortKey& key = tail[j].first;
        if (h > 0 && m_scopes[h - 1]->name()->sortNumber() == key.sortNumber
            && SortKey::of(*m_scopes[h - 1]).overlappedBy(key))
            added.emplace_back(key.sortNumber, std::uint32_t(h - 1));
        if (h + 1 < n && m_scopes[h + 1]->name()->sortNumber() == key.sortNumber
            && key.overlappedBy(SortKey::of(*m_scopes[h + 1])))
            added.emplace_back(key.sortNumber, std::uint32_t(h));
    }
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    std::vector<std::uint32_t> fresh;
    for (auto from = added.begin(); from != added.end();) {
        const std::uint64_t group = from->first;
        const auto to = std::find_if(from, added.end(), [group](const auto& entry) { return entry.first != group; });
        Marks& marks = m_overlaps[group];
        fresh.clear();
        for (auto entry = from; entry != to; ++entry) {
            if (!marks.contains(entry->second))
                fresh.push_back(entry->second);
        }
        from = to;
        if (fresh.empty())
            continue;
        // The group's marks before its first new one are the ones it had.
        marksChangedInGroup(group, std::size_t(marks.insertMarks(fresh)));
    }
}

bool Scopes::sortsInPlaceOf(Index index, const Scope& scope) const
{
    if (index < 0 || index >= m_sortIndex || m_sortIndex != count())
        return false;
    const SortKey key = SortKey::of(scope);
    const SortKey old = SortKey::of(*m_scopes[index]);
    if (key < old || old < key)
        return false;
    // An equal key after it would sort before this one.
    return index + 1 >= count() || key < SortKey::of(*m_scopes[index + 1]);
}

void Scopes::placeInSlot(ScopePtr scope, Index slot)
{
    scope->setEditedRangeInfo(m_editedRangeInfo);
    const Scope& old = *m_scopes[slot];
    if (scope->depth() != old.depth() || scope->range().location != old.range().location)
        markedScopeChangedAt(slot);
    else if (scope->range().end() != old.range().end())
        markedEndChangedAt(slot);
    m_scopes.set(slot, std::move(scope));
}

bool Scopes::replaceScopesInPlace(Scopes& patch, const std::vector<Index>& slots)
{
    const Index m = patch.count();
    if (m == 0 || Index(slots.size()) != m || m_sortIndex != count() || patch.m_sortIndex != m)
        return false;
    std::vector<SortKey> keys;
    keys.reserve(std::size_t(m));
    patch.m_scopes.forEach(0, m, [&keys](const ScopePtr& scope) { keys.push_back(SortKey::of(*scope)); });
    // Each new scope must sort exactly where the old one stood: after the element before it, and before
    // the element after it (an equal key would sort behind that one).
    for (Index i = 0; i < m; ++i) {
        const Index h = slots[std::size_t(i)];
        const SortKey& key = keys[std::size_t(i)];
        if (sortNumberAt(h) != key.sortNumber)
            return false;
        if (h > 0) {
            const bool previousReplaced = i > 0 && slots[std::size_t(i - 1)] == h - 1;
            if (key < (previousReplaced ? keys[std::size_t(i - 1)] : SortKey::of(*m_scopes[h - 1])))
                return false;
        }
        const bool nextReplaced = i + 1 < m && slots[std::size_t(i + 1)] == h + 1;
        if (h + 1 < count() && !nextReplaced && !(key < SortKey::of(*m_scopes[h + 1])))
            return false;
    }
    // A marked slot whose new scope differs in depth or end from the old one changes the walk's steps
    // (the marks themselves change below, by setMark).
    for (Index i = 0; i < m; ++i)
        placeInSlot(patch.m_scopes[i], slots[std::size_t(i)]);
    for (const Index h : slots) {
        ensureOverlapForScopeAtIndex(h - 1);
        ensureOverlapForScopeAtIndex(h);
    }
    return true;
}

std::vector<Index> Scopes::replaceGroupsInPlace(Scopes& patch, const std::vector<Index>& slots, std::vector<Index>* placed)
{
    std::vector<Index> taken;
    const Index m = patch.count();
    if (m == 0 || slots.empty() || m_sortIndex != count() || patch.m_sortIndex != m)
        return taken;
    std::vector<SortKey> keys;
    keys.reserve(std::size_t(m));
    patch.m_scopes.forEach(0, m, [&keys](const ScopePtr& scope) { keys.push_back(SortKey::of(*scope)); });
    std::vector<std::uint64_t> slotGroups;
    slotGroups.reserve(slots.size());
    for (const Index h : slots)
        slotGroups.push_back(sortNumberAt(h));
    // Both lists are sorted by group: walk them group by group.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < std::size_t(m) && j < slots.size()) {
        const std::uint64_t group = std::min(keys[i].sortNumber, slotGroups[j]);
        const std::size_t i0 = i;
        const std::size_t j0 = j;
        while (i < std::size_t(m) && keys[i].sortNumber == group)
            ++i;
        while (j < slots.size() && slotGroups[j] == group)
            ++j;
        if (i - i0 != j - j0 || i == i0)
            continue;
        // As replaceScopesInPlace checks, within the group: the other groups' elements sort apart anyway.
        bool fits = true;
        for (std::size_t k = 0; k < i - i0 && fits; ++k) {
            const Index h = slots[j0 + k];
            const SortKey& key = keys[i0 + k];
            if (h > 0) {
                const bool previousReplaced = k > 0 && slots[j0 + k - 1] == h - 1;
                fits = !(key < (previousReplaced ? keys[i0 + k - 1] : SortKey::of(*m_scopes[h - 1])));
            }
            const bool nextReplaced = k + 1 < i - i0 && slots[j0 + k + 1] == h + 1;
            if (fits && h + 1 < count() && !nextReplaced)
                fits = key < SortKey::of(*m_scopes[h + 1]);
        }
        if (!fits)
            continue;
        for (std::size_t k = 0; k < i - i0; ++k) {
            const Index h = slots[j0 + k];
            placeInSlot(patch.m_scopes[Index(i0 + k)], h);
            taken.push_back(h);
            if (placed)
                placed->push_back(Index(i0 + k));
        }
    }
    return taken;
}

void Scopes::mergeAndSort(bool sortTail)
{
    detachLazyCopies();
    const Index n = count();
    const Index s = m_sortIndex;
    std::vector<std::pair<SortKey, ScopePtr>> tail;
    tail.reserve(std::size_t(n - s));
    for (Index i = s; i < n; ++i)
        tail.emplace_back(SortKey::of(*m_scopes[i]), m_scopes[i]);
    if (sortTail)
        std::stable_sort(tail.begin(), tail.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<ScopePtr> merged;
    merged.reserve(std::size_t(n));
    QHash<std::uint64_t, Marks> marks;
    std::optional<SortKey> last;
    // The elements before the first one merged in keep their indexes.
    Index firstMerged = n;
    auto append = [&](ScopePtr scope, const SortKey& key) {
        if (last && last->overlappedBy(key))
            marks[key.sortNumber].append(Index(merged.size()) - 1);
        merged.push_back(std::move(scope));
        last = key;
    };
    Index p = 0;
    std::size_t t = 0;
    while (p < s && t < tail.size()) {
        const SortKey key = SortKey::of(*m_scopes[p]);
        if (tail[t].first < key) {
            firstMerged = std::min(firstMerged, Index(merged.size()));
            append(std::move(tail[t].second), tail[t].first);
            ++t;
        } else {
            append(m_scopes[p], key);
            ++p;
        }
    }
    if (t < tail.size())
        firstMerged = std::min(firstMerged, Index(merged.size()));
    for (; t < tail.size(); ++t)
        append(std::move(tail[t].second), tail[t].first);
    if (p < s) {
        // The rest of the prefix moves as a block: its marks move with it, and the joint is tested.
        const Index shift = Index(merged.size()) - p;
        const SortKey first = SortKey::of(*m_scopes[p]);
        if (last && last->overlappedBy(first))
            marks[first.sortNumber].append(Index(merged.size()) - 1);
        m_scopes.forEach(p, s, [&merged](const ScopePtr& scope) { merged.push_back(scope); });
        for (auto it = m_overlaps.cbegin(); it != m_overlaps.cend(); ++it) {
            const Marks& moved = it.value();
            for (Index q = moved.lowerBound(p); q < moved.size(); ++q)
                marks[it.key()].append(moved[q] + shift);
        }
    }
    {
        // The walk's steps hold while a group's marks are the same ones on the same unmoved elements.
        std::lock_guard lock(m_memo->mutex);
        auto& steps = m_memo->shallowerMarks;
        for (auto it = steps.begin(); it != steps.end();) {
            const Marks before = m_overlaps.value(it->first);
            const Marks after = marks.value(it->first);
            const std::size_t limit = std::min({it->second.size(), std::size_t(before.size()), std::size_t(after.size())});
            std::size_t same = 0;
            while (same < limit && before[same] == after[same] && Index(after[same]) < firstMerged)
                ++same;
            if (same == 0) {
                it = steps.erase(it);
                continue;
            }
            it->second.truncate(same);
            ++it;
        }
    }
    m_scopes = detail::ScopeSequence(std::move(merged));
    m_sortIndex = n;
    m_overlaps = std::move(marks);
}

} // namespace qv

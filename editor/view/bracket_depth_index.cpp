/*
 * Counts bracket nesting while leaving out brackets in skipped string and comment scopes. Running
 * depths are cached for each pair at fixed intervals. A question first drops the entries that a
 * reported change has made stale, then adds entries by counting further intervals. The cache
 * follows one storage at a time and starts anew for another.
 */
#include "editor/view/bracket_depth_index.h"

#include "editor/view/bracket_matching.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>

namespace qv {

// True means that brackets in the scope are ignored. Interpolated strings and shell math contain
// code, so theirs count.
bool BracketDepthIndex::isSkippedScope(const QString& name)
{
    return !name.startsWith(QLatin1String("string.interpolated"))
        && !name.startsWith(QLatin1String("string.other.math.shell"));
}

QList<Range> BracketDepthIndex::skippedRanges(const ScopedTextStorage& storage, Range range)
{
    return BracketMatcher::scopeRanges(
        storage, { QStringLiteral("string"), QStringLiteral("comment") }, range, &BracketDepthIndex::isSkippedScope);
}

int BracketDepthIndex::depthChange(
    const ScopedTextStorage& storage, QChar open, QChar close, Range range, const QList<Range>& skip)
{
    int depth = 0;
    // A binary search passes over the skip ranges that end before the range begins; after that the
    // cursor only moves forward.
    qsizetype next = std::partition_point(skip.cbegin(), skip.cend(), [&](Range r) { return r.end() <= range.location; })
        - skip.cbegin();
    constexpr Index Chunk = 1 << 16;
    // Copies the text in pieces of at most 65536 characters, so a long range is never held as one
    // string.
    for (Index base = range.location; base < range.end(); base += Chunk) {
        const QString chunk = storage.string().toQString({ base, std::min(Chunk, range.end() - base) });
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const QChar c = chunk[i];
            if (c != open && c != close)
                continue;
            const Index location = base + i;
            while (next < skip.size() && skip[next].end() <= location)
                ++next;
            if (next < skip.size() && skip[next].contains(location))
                continue;
            depth += c == open ? 1 : -1;
        }
    }
    return depth;
}

void BracketDepthIndex::catchUp(const ScopedTextStorage& storage)
{
    // QPointer becomes null when the storage is destroyed, so a new storage at the same address is
    // not taken for the old one.
    if (m_storage.data() != &storage || !m_mark) {
        m_storage = const_cast<ScopedTextStorage*>(&storage);
        m_mark = storage.makeChangeMark();
        m_pairs.clear();
    }
    if (m_mark->lowest == StorageChangeMark::NoChange)
        return;
    // A depth before k * Interval stays right while nothing before that location changed.
    const std::size_t kept = std::size_t(m_mark->lowest / Interval) + 1;
    // A change at 20000 gives 20000 / 16384 + 1 = 2, which keeps the depths before 0 and 16384.
    for (Pair& pair : m_pairs)
        if (pair.depths.size() > kept)
            pair.depths.resize(kept);
    m_mark->lowest = StorageChangeMark::NoChange;
}

int BracketDepthIndex::depthBefore(const ScopedTextStorage& storage, QChar open, QChar close, Index location)
{
    // Must come before the cached depths are read, or they could predate an edit.
    catchUp(storage);
    location = std::clamp<Index>(location, 0, storage.length());
    auto it = std::find_if(
        m_pairs.begin(), m_pairs.end(), [&](const Pair& p) { return p.open == open && p.close == close; });
    if (it == m_pairs.end())
        it = m_pairs.insert(m_pairs.end(), Pair { open, close, { 0 } });
    std::vector<int>& depths = it->depths;
    const auto countIn = [&](Range range) {
        return depthChange(storage, open, close, range, skippedRanges(storage, range));
    };
    // Each new entry is the previous one plus one interval's count. For a fresh pair and location
    // 40000, the entries for 16384 and 32768 are added.
    while (Index(depths.size()) * Interval <= location) {
        const Index from = Index(depths.size() - 1) * Interval;
        depths.push_back(depths.back() + countIn({ from, Interval }));
    }
    const Index from = Index(depths.size() - 1) * Interval;
    return depths.back() + countIn({ from, location - from });
}

} // namespace qv

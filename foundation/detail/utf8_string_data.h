#pragma once

// The shared storage behind UTF8String and MutableUTF8String. Internal to foundation/.

#include "platform/range.h"

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::detail {

class PendingUTF8Copy;

struct UTF8StringData : QSharedData {
    // The UTF-8 text; QByteArray keeps a NUL after the last byte (raw data is NUL-terminated by its
    // creator). An edited text keeps a gap in it, as a gap buffer does: `bytes` holds the text's first
    // `gapStart` bytes, then `gapLength` unused ones, then the rest, so that edits near the last one move
    // only what lies between the two. The gap never stands at the end (the bytes are cut there instead);
    // a gap at the start leaves the text contiguous. Only a sole owner has a gap inside its text: a string
    // is made contiguous before its storage is shared, so readers on other threads never see it move.
    QByteArray bytes;
    Index gapStart = 0;
    Index gapLength = 0;
    // UTF-16 units of the text.
    Index length = 0;

    // The offset map: for the k-th byte beyond the first of every character, the UTF-16 index of the
    // unit that owns it. Non-decreasing. Empty for ASCII text. Written once (under `lock`) before
    // `mapBuilt` is released; only a sole owner patches it in place afterwards.
    std::vector<Index> map;
    std::atomic<bool> mapBuilt { false };
    // The entries from `mapShiftFrom` on are `mapShift` short of their value: an edit shifts the entries
    // after it by adding to mapShift instead of rewriting them, and the next edit settles only those
    // between the two. Only a sole owner has a shift pending: it is settled before the storage is shared.
    Index mapShiftFrom = 0;
    Index mapShift = 0;
    Index mapEntry(Index k) const { return map[std::size_t(k)] + (k >= mapShiftFrom ? mapShift : 0); }
    Index mapSize() const { return Index(map.size()); }
    // Makes the pending shift start at entry k, settling the entries between.
    void moveMapShiftTo(Index k);
    // No shift pending.
    void settleMap();

    // Guards building the map, the cached hash and the memos below.
    mutable std::mutex lock;
    std::optional<std::pair<std::size_t, std::size_t>> hash; // (seed, value)

    // A stretch of one long line that a look-up found: the line of every byte offset in [from, end)
    // ends at `end` (past its terminator, or the text's end), and starts at `from` when `startsLine` is
    // set. Edits that add or remove no line end in it move it instead of dropping it, so that typing
    // in a long line finds the line's bounds without reading it again.
    struct LineMemo {
        Index from = 0;
        Index end = 0;
        bool startsLine = false;
        bool contains(Index i) const { return i >= from && i < end; }
    };
    std::optional<LineMemo> lineMemo;
    // The last answer of getLinesWithRange() for a long string. A line table enumerates the lines
    // instead, so that a large text's list of lines is not held here as well as in the table.
    struct LinesMemo {
        Range range;
        bool includeExtraEmptyLine = false;
        QList<Range> lines;
    };
    std::optional<LinesMemo> linesMemo;

    UTF8StringData() = default;
    UTF8StringData(QByteArray b, Index units)
        : bytes(std::move(b))
        , length(units)
    {
    }
    // Detaching copy: the text, a built map and the line memo, but no other memo.
    UTF8StringData(const UTF8StringData& other);
    UTF8StringData& operator=(const UTF8StringData&) = delete;
    ~UTF8StringData();

    Index utf8Length() const { return bytes.size() - gapLength; }
    bool isAscii() const { return utf8Length() == length; }

    // ---- The gap ----
    bool hasInnerGap() const { return gapLength > 0 && gapStart > 0; }
    unsigned char byteAt(Index i) const
    {
        return static_cast<unsigned char>(bytes.constData()[i < gapStart ? i : i + gapLength]);
    }
    // A pointer p with p[i] the text's byte i for every i in [from, to), the gap moved out of the way
    // (by the shorter of its two ways) when it lies inside. Valid until the gap moves again: the next
    // edit, span() or contiguousBytes() of this storage.
    const char* span(Index from, Index to);
    // The whole text, contiguous and followed by a NUL; the gap goes to the nearer end.
    const char* contiguousBytes();
    // Before the storage is shared: no gap inside the text and no shift pending in the map.
    void prepareForSharing()
    {
        contiguousBytes();
        settleMap();
    }
    // span() for a sole owner about to overwrite bytes in place.
    char* writableSpan(Index from, Index to);
    // A new storage with the same text, contiguous, and the map if it is built (for a sole owner whose
    // gap stays where it is).
    UTF8StringData* contiguousCopy() const;
    // The text alone in `bytes`, with no gap at all.
    void closeGap();
    // For a sole owner: the bytes [from, from + count) become `replacement`, through the gap.
    void replaceBytes(Index from, Index count, const char* replacement, Index replacementLength);

    // Copies of the bytes being taken on other threads (UTF8StringSnapshot); the owner's alone. While
    // one is under way, every change of the bytes' place or value is made under an OwnerLock.
    std::vector<std::weak_ptr<PendingUTF8Copy>> pendingCopies;
    // Holds the lock of every copy under way for as long as it lives.
    class OwnerLock {
    public:
        explicit OwnerLock(UTF8StringData& data);
        ~OwnerLock();
        OwnerLock(const OwnerLock&) = delete;
        OwnerLock& operator=(const OwnerLock&) = delete;
        // The bytes [from, from + count) are about to become `replacementLength` others.
        void beforeReplace(Index from, Index count, Index replacementLength);

    private:
        std::vector<std::shared_ptr<PendingUTF8Copy>> m_copies;
    };

private:
    void moveGap(Index to);
    void growGap(Index extra);

public:

    // Builds the map once; safe to call from several threads.
    const std::vector<Index>& ensureMap();
    bool hasMap() const { return mapBuilt.load(std::memory_order_acquire); }
    // For a sole owner about to change the text (the line memo is kept: see lineMemoBeforeReplace()).
    void forgetDerivedState();
    // For a sole owner about to replace the bytes [from, from + count) by the `replacementLength` bytes
    // at `replacement`: moves the line memo past the edit where the edit leaves its line's bounds as they
    // were, else drops it. A null `replacement`: the caller knows the new bytes hold no CR and no LF.
    void lineMemoBeforeReplace(Index from, Index count, const char* replacement, Index replacementLength);
    void dropMap();
};

// The entries of the map of `bytes`, of which there are `count` (the byte length minus the unit length).
std::vector<Index> buildOffsetMap(const char* bytes, Index length, Index count);

} // namespace qv::detail

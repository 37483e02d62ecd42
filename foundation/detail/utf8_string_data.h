#pragma once

// The shared storage behind UTF8String and MutableUTF8String. Internal to foundation/.

#include "platform/range.h"

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::detail {

struct UTF8StringData : QSharedData {
    // The UTF-8 text; QByteArray keeps a NUL after the last byte (raw data is NUL-terminated by its
    // creator).
    QByteArray bytes;
    // UTF-16 units of the text.
    Index length = 0;

    // The offset map: for the k-th byte beyond the first of every character, the UTF-16 index of the
    // unit that owns it. Non-decreasing. Empty for ASCII text. Written once (under `lock`) before
    // `mapBuilt` is released; only a sole owner patches it in place afterwards.
    std::vector<Index> map;
    std::atomic<bool> mapBuilt { false };

    // Guards building the map, the cached hash and the memos below.
    mutable std::mutex lock;
    std::optional<std::pair<std::size_t, std::size_t>> hash; // (seed, value)

    // A byte range ending at a line end with no line end inside it (the last line-end look-up that
    // was worth remembering).
    std::optional<Range> lineEndMemo;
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
    // Detaching copy: the text and a built map, but no memos.
    UTF8StringData(const UTF8StringData& other);
    UTF8StringData& operator=(const UTF8StringData&) = delete;

    Index utf8Length() const { return bytes.size(); }
    bool isAscii() const { return bytes.size() == length; }

    // Builds the map once; safe to call from several threads.
    const std::vector<Index>& ensureMap();
    bool hasMap() const { return mapBuilt.load(std::memory_order_acquire); }
    // For a sole owner about to change the text.
    void forgetDerivedState();
    void dropMap();
};

// The entries of the map of `bytes`, of which there are `count` (the byte length minus the unit length).
std::vector<Index> buildOffsetMap(const char* bytes, Index length, Index count);

} // namespace qv::detail

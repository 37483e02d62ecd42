#pragma once

#include "platform/range.h"

#include <QChar>
#include <QPointer>

#include <memory>
#include <vector>

namespace qv {

class ScopedTextStorage;
struct StorageChangeMark;

// How deeply a bracket pair nests before a location: openers minus closers from the start of the text,
// leaving out those in strings (other than interpolated and shell math ones) and comments. Depths are
// kept at fixed intervals and reused until the storage reports a change before them, so a question
// near the place of the last edit reads only the text since the interval before it.
class BracketDepthIndex {
public:
    static constexpr Index Interval = 1 << 14;

    // Brackets at these locations are left out of the count.
    static bool isSkippedScope(const QString& scopeName);
    // The string and comment ranges that meet `range`, sorted and joined.
    static QList<Range> skippedRanges(const ScopedTextStorage& storage, Range range);
    // Openers minus closers among the occurrences in `range` outside `skip` (sorted ranges).
    static int depthChange(
        const ScopedTextStorage& storage, QChar open, QChar close, Range range, const QList<Range>& skip);

    // Openers minus closers in [0, location) of the storage's text.
    int depthBefore(const ScopedTextStorage& storage, QChar open, QChar close, Index location);

private:
    struct Pair {
        QChar open;
        QChar close;
        std::vector<int> depths; // depths[k]: the depth before k * Interval
    };
    void catchUp(const ScopedTextStorage& storage);

    QPointer<QObject> m_storage;
    std::shared_ptr<StorageChangeMark> m_mark;
    std::vector<Pair> m_pairs;
};

} // namespace qv

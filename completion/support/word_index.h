#pragma once

#include "platform/range.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class ScopesProtocol;

// How often each word occurs in some text.
using WordCounts = QHash<QString, int>;

// The words of a document outside strings and comments ("[A-Za-z_]\w*"), counted per stretch of lines and
// kept up to date with the document's edits. An edit only marks the stretches it touches stale and shifts
// the others (the main thread's whole share, in proportion to the number of stretches); stale stretches
// are counted again from a snapshot of the text by whoever reads the words next, on its own thread, and
// the counts are handed back to the index. Counts made of a version the text has since left are still taken
// for the lines no later edit touched, so a long first count is not lost to the keys typed meanwhile. Any
// thread.
class WordIndex {
public:
    static inline const QString Scope = QStringLiteral("source - string - comment");

    // A stretch to count: its identifier (a new one after every change), and where it lies in the text
    // of the version it was handed out for.
    struct Stretch {
        quint64 id = 0;
        Range range;
        // The version of the text the range belongs to (the number of edits before it).
        quint64 version = 0;
        // What the index holds for it, to be replaced by a fresh count.
        WordCounts counts;
    };
    // What a reader counts itself, and the counts of all the rest.
    struct View {
        WordCounts total;
        QList<Stretch> stretches;
        // The version of the text it was taken of.
        quint64 version = 0;
    };
    // A counted stretch, cut at line ends into pieces of about PieceLength characters (offsets from the
    // stretch's start).
    struct Piece {
        Range range;
        WordCounts counts;
    };
    struct Counted {
        quint64 id = 0;
        // Where the stretch lay, in the text of `version`.
        Index origin = 0;
        quint64 version = 0;
        QList<Piece> pieces;
    };
    struct Counts {
        QList<Counted> stretches;
        // The word that encloses the range to exclude, counted with the others.
        QString enclosing;
    };

    static constexpr Index PieceLength = 8192;

    // An index of a text of `length` characters, not counted yet.
    explicit WordIndex(Index length);

    // The text's characters in `oldRange` were replaced by `oldRange.length + delta` others. Main thread.
    void textDidChange(Range oldRange, Index delta);
    // The stale stretches and, when `range` is valid, the stretch holding it (whose word at the range must
    // be told apart), as of now.
    View view(Range range = Range::invalid()) const;
    // Takes counts made for the stretches of a view; of a stretch changed since, the pieces no later edit
    // touched are taken where they lie in a stretch never counted, and the rest is left stale.
    void adopt(const QList<Counted>& counted);
    // Whether any stretch still needs counting.
    bool hasStaleStretches() const;
    // A count of the whole text runs (or has ended) elsewhere; it hands its counts over with adopt().
    void setFirstCountRunning(bool running);
    // Once the whole text's first count has ended (waiting for it, unless `cancelled` answers true): the
    // view of `range` as now, when the text is still at `version`; nothing otherwise. A request whose
    // view came before the first count then counts only what that count left.
    std::optional<View> viewOnceFirstCounted(quint64 version, Range range, const std::function<bool()>& cancelled) const;

    // Counts the stretches of a view in the scopes' text (the version the view was taken of), noting the word
    // that encloses `exclude`; the pieces are counted on the global pool's threads with the caller taking
    // part. Nullopt when `cancelled` (asked on the calling thread) answers true.
    static std::optional<Counts> count(const ScopesProtocol& scopes, const QList<Stretch>& stretches, Range exclude,
        const std::function<bool()>& cancelled);
    // The words of a view once its stretches were counted, without the enclosing word's own occurrence:
    // each once, sorted ignoring case and then by case.
    static QStringList words(const View& view, const Counts& counted);

private:
    struct Block {
        quint64 id = 0;
        Range range;
        bool stale = true;
        WordCounts counts;
    };
    quint64 nextId() { return ++m_lastId; }
    // An edit of the text: the version it made, and what it replaced.
    struct Edit {
        quint64 version = 0;
        Range oldRange;
        Index delta = 0;
    };
    // The piece `range` of the text of `version` where it lies now, or an invalid range when an edit since
    // touched it (or the edits since are no longer known).
    Range carriedToNow(Range range, quint64 version) const;
    // Takes what of a stretch counted for an earlier version still lies untouched; `sum` is all its pieces'
    // counts together.
    void adoptCarried(const Counted& stretch, WordCounts sum);
    void addToTotal(WordCounts counts);

    View viewLocked(Range range) const;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_firstCounted;
    bool m_firstCountRunning = false;
    std::vector<Block> m_blocks;
    WordCounts m_total;
    quint64 m_lastId = 0;
    quint64 m_version = 0;
    // The latest edits, oldest first, for counts that come back after them.
    std::deque<Edit> m_edits;
};

using WordIndexPtr = std::shared_ptr<WordIndex>;

} // namespace qv

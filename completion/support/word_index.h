#pragma once

#include "platform/range.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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
// the counts are handed back to the index. Any thread.
class WordIndex {
public:
    static inline const QString Scope = QStringLiteral("source - string - comment");

    // A stretch to count: its identifier (a new one after every change), and where it lies in the text
    // of the version it was handed out for.
    struct Stretch {
        quint64 id = 0;
        Range range;
        // What the index holds for it, to be replaced by a fresh count.
        WordCounts counts;
    };
    // What a reader counts itself, and the counts of all the rest.
    struct View {
        WordCounts total;
        QList<Stretch> stretches;
    };
    // A counted stretch, cut at line ends into pieces of about PieceLength characters (offsets from the
    // stretch's start).
    struct Piece {
        Range range;
        WordCounts counts;
    };
    struct Counted {
        quint64 id = 0;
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
    // Takes counts made for the stretches of a view; a stretch changed since is left stale.
    void adopt(const QList<Counted>& counted);
    // Whether any stretch still needs counting.
    bool hasStaleStretches() const;

    // Counts the stretches of a view in the scopes' text (the version the view was taken of), noting the word
    // that encloses `exclude`. Nullopt when `cancelled` answers true.
    static std::optional<Counts> count(const ScopesProtocol& scopes, const QList<Stretch>& stretches, Range exclude,
        const std::function<bool()>& cancelled);
    // The words of a view once its stretches were counted, without the enclosing word's own occurrence:
    // sorted, each once.
    static QStringList words(const View& view, const Counts& counted);

private:
    struct Block {
        quint64 id = 0;
        Range range;
        bool stale = true;
        WordCounts counts;
    };
    quint64 nextId() { return ++m_lastId; }

    mutable std::mutex m_lock;
    std::vector<Block> m_blocks;
    WordCounts m_total;
    quint64 m_lastId = 0;
};

using WordIndexPtr = std::shared_ptr<WordIndex>;

} // namespace qv

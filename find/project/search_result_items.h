#pragma once

#include "foundation/onig_result.h"
#include "platform/error.h"
#include "platform/range.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace qv {

class DocumentListSearchResultItem;
class Editor;

// One file in the project search results, with its matches in the order they were found.
class DocumentListSearchResultHeaderItem {
public:
    QUrl URL;
    // The open document of the file; cleared when it closes.
    QPointer<QObject> document;
    QList<std::shared_ptr<DocumentListSearchResultItem>> children;
};

// One match. Its range in an open document follows the user's edits: the item remembers the editor
// history index at which the range was valid and maps it forward when read.
class DocumentListSearchResultItem {
public:
    std::atomic<bool> replaceInProgress = false;
    std::weak_ptr<DocumentListSearchResultHeaderItem> parent;
    int searchMode = 1;
    QString matchedCharacters;
    std::atomic<quint64> encoding = 0;
    // The editor of the file's open document when the match was made; main thread only.
    QPointer<Editor> editor;
    qsizetype matchRangeEditorHistoryIndex = 0;

    // Group ranges lie in the joined text of the batch the match was found in.
    std::optional<OnigResult> regexMatch() const;
    void setRegexMatch(std::optional<OnigResult> match);
    QString replacedString() const;
    void setReplacedString(const QString& string);
    std::optional<Error> replaceError() const;
    void setReplaceError(std::optional<Error> error);

    // The match now: the stored range carried through the editor's later edits (on the main thread; from
    // another thread by waiting for it). A range the edits destroyed stays as it was.
    Range matchRange();
    // Stores the range as valid now, recording the editor's current history count.
    void setMatchRange(Range range);
    // Stores the range without touching the history index (the item is being made).
    void setMatchRangeValue(Range range) { m_matchRange = range; }

private:
    void followEdits();

    // What only regular-expression matches and replaced matches have, apart so that the many plain
    // matches of a search stay small.
    struct Extra {
        std::optional<OnigResult> regexMatch;
        QString replacedString;
        std::optional<Error> replaceError;
    };
    Extra& extra();

    mutable QMutex m_lock;
    std::unique_ptr<Extra> m_extra;
    Range m_matchRange;
};

using SearchResultHeaderPtr = std::shared_ptr<DocumentListSearchResultHeaderItem>;
using SearchResultItemPtr = std::shared_ptr<DocumentListSearchResultItem>;

} // namespace qv

#pragma once

#include "completion/support/word_index.h"
#include "platform/observer_token.h"

#include <QMetaType>
#include <QObject>

#include <memory>

namespace qv {

class BackgroundThread;
class ScopedTextStorage;

// A document's word index as one completion request sees it: the index, and what of it the request
// counts itself (taken on the main thread together with the request's snapshot of the text).
struct WordIndexView {
    WordIndexPtr index;
    WordIndex::View view;
};
using WordIndexViewPtr = std::shared_ptr<const WordIndexView>;

// The word index of a scoped text storage, a child of the storage: it follows the storage's edits and
// counts the whole text once, on a thread of its own, when it is made. Main thread.
class DocumentWordIndex : public QObject {
    Q_OBJECT
public:
    // The storage's index, made on first use.
    static DocumentWordIndex& of(ScopedTextStorage& storage);
    ~DocumentWordIndex() override;

    const WordIndexPtr& index() const { return m_index; }
    // The view of a request about to run with a snapshot of the storage's present text.
    WordIndexViewPtr viewForRequest(Range completionRange) const;
    // Whether the first count is still running.
    bool isCounting() const;

private:
    explicit DocumentWordIndex(ScopedTextStorage& storage);
    void storageWillProcessEditing();

    ScopedTextStorage& m_storage;
    WordIndexPtr m_index;
    ObserverToken m_editObserver;
    std::unique_ptr<BackgroundThread> m_firstCount;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::WordIndexViewPtr)

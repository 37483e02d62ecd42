#include "completion/support/document_word_index.h"

#include "platform/background_thread.h"
#include "platform/notification_center.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QScopeGuard>

namespace qv {

DocumentWordIndex& DocumentWordIndex::of(ScopedTextStorage& storage)
{
    if (auto* existing = storage.findChild<DocumentWordIndex*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DocumentWordIndex(storage);
}

DocumentWordIndex::DocumentWordIndex(ScopedTextStorage& storage)
    : QObject(&storage)
    , m_storage(storage)
    , m_index(std::make_shared<WordIndex>(storage.length()))
{
    m_editObserver = NotificationCenter::defaultCenter().addObserver(TextStorageWillProcessEditingNotification,
        static_cast<QObject*>(&storage), [this](const Notification&) { storageWillProcessEditing(); });
    std::shared_ptr<const ScopesProtocol> snapshot = storage.immutableScopedTextStorageCopy();
    const WordIndex::View view = m_index->view();
    // Requests that come meanwhile wait for this count instead of counting the same text beside it.
    m_index->setFirstCountRunning(true);
    m_firstCount = std::make_unique<BackgroundThread>(QStringLiteral("Word index"), [index = m_index, snapshot, view] {
        const auto ended = qScopeGuard([&index] { index->setFirstCountRunning(false); });
        const std::optional<WordIndex::Counts> counted
            = WordIndex::count(*snapshot, view.stretches, Range::invalid(), isCurrentThreadCancelled);
        if (counted)
            index->adopt(counted->stretches);
    });
}

DocumentWordIndex::~DocumentWordIndex()
{
    // The count reads its own snapshot; it stops at its next test of the flag.
    m_firstCount->cancel();
    m_firstCount->join();
}

void DocumentWordIndex::storageWillProcessEditing()
{
    // Before processing, the edited range is still that of the replaced characters, and the change in
    // length is pending.
    if (!(m_storage.editedMask() & TextStorage::EditedCharacters))
        return;
    const Range edited = m_storage.editedRange();
    if (edited.isValid())
        m_index->textDidChange(edited, m_storage.changeInLength());
}

WordIndexViewPtr DocumentWordIndex::viewForRequest(Range completionRange) const
{
    return std::make_shared<const WordIndexView>(WordIndexView { m_index, m_index->view(completionRange) });
}

bool DocumentWordIndex::isCounting() const
{
    return !m_firstCount->isFinished();
}

} // namespace qv

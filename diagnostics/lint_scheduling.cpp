/*
 * Decides when documents are checked, not how. Edits and reopened windows put identifiers into
 * m_documentsToLint and start one shared typing timer, and the timer's end, a tab switch or a run
 * turns queued identifiers into passes. Documents are queued by identifier alone, so one that has
 * gone is noticed when its identifier no longer resolves. The short lintDocument() overloads fill
 * in defaults and hand on to the fullest one.
 */
#include "diagnostics/lint_controller.h"

#include "documents/document.h"
#include "editor/view/editor.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QTimer>

#include <cmath>

namespace qv {

void LintController::lintDocument(LintableDocument* document)
{
    lintDocument(document, QString(), LintUpdate::OnEdit, PassHandler());
}

void LintController::lintDocument(
    LintableDocument* document, const QString& lintUUID, unsigned modes, PassHandler handler)
{
    lintDocument(document, lintUUID, modes, false, std::move(handler));
}

void LintController::lintDocumentIfNeeded(LintableDocument* document)
{
    if (!document)
        return;
    // Asked while a tab switch or a window change is under way: the check waits until that event is over.
    QPointer<LintableDocument> guarded(document);
    // The queue is looked at when the call runs, not when it is posted, so a document that left
    // the queue or was destroyed in between is skipped.
    QTimer::singleShot(0, this, [this, guarded] {
        if (guarded && m_documentsToLint.contains(guarded->lintIdentifier()))
            lintDocument(guarded.data());
    });
}

bool LintController::lintDocumentForRunning(LintableDocument* document)
{
    if (!document)
        return false;
    const QString identifier = document->lintIdentifier();
    if (!m_documentsToLint.contains(identifier))
        return false;
    // The pass is started first because the answer is read from the linters it leaves in
    // m_runningLinters. Both flags must be set on the same lint info for the result to be true.
    lintDocument(document, QString(), LintUpdate::OnRun, PassHandler());
    const auto running = m_runningLinters.constFind(identifier);
    if (running == m_runningLinters.cend())
        return false;
    for (const std::shared_ptr<Linter>& linter : *running) {
        for (const QVariant& value : linter->lintInfo()) {
            const LintInfo info = value.toMap();
            if ((lintInfoUpdateMode(info) & LintUpdate::OnRun) && (lintInfoOptions(info) & LintOption::AnyStopRun))
                return true;
        }
    }
    return false;
}

// ---- The typing timer

void LintController::startOrResetTimer()
{
    UserDefaults& settings = defaults();
    if (!settings.boolForKey(WhileTypingKey))
        return;
    const double seconds = settings.doubleForKey(DelayKey);
    // Converting NaN or infinity to int is undefined, so such a setting counts as 0. The cap of
    // one hour keeps the product at 3,600,000, well within int; a setting of 0.5 gives 500 ms.
    const int milliseconds = std::isfinite(seconds) ? int(std::clamp(seconds, 0.0, 3600.0) * 1000.0) : 0;
    m_timer.start(milliseconds);
}

void LintController::resetValidTimer()
{
    // A moving caret prolongs a wait that is already running but starts none of its own.
    if (m_timer.isActive())
        startOrResetTimer();
}

void LintController::timerFired()
{
    // A copy is walked because the loop takes identifiers out of the set itself, which would
    // invalidate an iterator over it.
    const QSet<QString> queued = m_documentsToLint;
    for (const QString& identifier : queued) {
        if (LintableDocument* document = documentForIdentifier(identifier))
            lintDocument(document);
        else
            m_documentsToLint.remove(identifier);
    }
}

// ---- Notifications

void LintController::editorNotification(const Notification& notification)
{
    LintableDocument* document = lintableForSender(notification.sender);
    if (!document)
        return;
    if (notification.name == EditorDidChangeSelectionNotification) {
        resetValidTimer();
        return;
    }
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty())
        return;
    rememberDocument(document, identifier);
    m_documentsToLint.insert(identifier);
    invalidateNewAnnotationsForDocument(document);
    cancelLintersForDocument(document, QString(), 0);
    m_documentsRequiringEditOrRunForFirstLint.remove(identifier);
    startOrResetTimer();
}

void LintController::lintersDidChange(const Notification& notification)
{
    startOrResetTimer();
    const QString deleted = notification.userInfo.value(QStringLiteral("deletedUUID")).toString();
    if (!deleted.isEmpty()) {
        releaseConfirmedEntries(QString(), deleted);
        removeAddedAnnotationsForDocument(nullptr, deleted, std::nullopt);
    }
}

void LintController::documentControllerDidFinishReopeningWindows()
{
    // The queue is rebuilt from the open documents, so identifiers from before the reopening do
    // not linger. Nothing is linted here; that is left to the timer.
    m_documentsToLint.clear();
    for (LintableDocument* document : openDocuments()) {
        const QString identifier = document ? document->lintIdentifier() : QString();
        if (identifier.isEmpty())
            continue;
        m_documentsToLint.insert(identifier);
        rememberDocument(document, identifier);
    }
    startOrResetTimer();
}

void LintController::documentWillBecomeActive(const void* sender)
{
    // The sender is only compared, never followed: the document is found among those that exist.
    for (Document* document : Document::liveDocuments()) {
        if (static_cast<const void*>(document) == sender) {
            lintDocumentIfNeeded(lintableForDocument(*document));
            return;
        }
    }
}

} // namespace qv

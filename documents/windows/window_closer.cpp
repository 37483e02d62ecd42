/*
 * Decides which documents of a window to close, in what order and after which questions. Documents
 * without changes close directly. A single tab asks through canCloseDocument, and several edited
 * documents first go through one alert, whose answer cancels, discards or starts a review. A
 * review is kept per window in m_reviews, and reviewNext works through it with one document for
 * each pass of the event loop. Closing or asking can destroy documents and windows, so what is
 * needed afterwards is held in QPointers and checked again.
 */
#include "documents/windows/window_closer.h"

#include "documents/document.h"
#include "documents/windows/window_controller.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qv {

namespace {

constexpr Qt::KeyboardModifiers WithoutSaving = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

void closeAll(const QList<Document*>& documents)
{
    // Closing one document may destroy another in the list, so each is checked just before its
    // turn.
    QList<QPointer<Document>> guarded(documents.cbegin(), documents.cend());
    for (const QPointer<Document>& document : guarded) {
        if (document)
            document->close();
    }
}

} // namespace

WindowCloser::WindowCloser(QObject* parent)
    : QObject(parent)
    , m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); })
{
    // The default alert; setAlert replaces it. exec runs an event loop of its own, so other things
    // can happen before it returns.
    m_alert = [](WindowController& window, const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Warning, tr("Unsaved Changes"), message, QMessageBox::NoButton, window.window());
        box.setInformativeText(informative);
        QPushButton* review = box.addButton(tr("Review Changes..."), QMessageBox::AcceptRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        QPushButton* discard = box.addButton(tr("Discard Changes"), QMessageBox::DestructiveRole);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        if (box.clickedButton() == review)
            return AlertAnswer::Review;
        // Dismissing the box without either of the other two buttons counts as Cancel.
        return box.clickedButton() == discard ? AlertAnswer::Discard : AlertAnswer::Cancel;
    };
}

QString WindowCloser::closeWindowMessage(qsizetype count)
{
    return tr("This window has %1 documents with unsaved changes. Would you like to review these changes before "
              "closing?")
        .arg(count);
}

QString WindowCloser::closeOthersMessage(qsizetype count)
{
    return tr("You are about to close %1 documents with unsaved changes. Would you like to review these changes "
              "before closing?")
        .arg(count);
}

// ---- One tab

void WindowCloser::closeTab(WindowController& window, Document* document)
{
    if (!document)
        return;
    if (window.document() != document) {
        // Remembers the selected tab, since asking about a background tab may switch to that one.
        m_closeContext.insert(&window, window.document());
        // Brings the tab forward when it has changes that autosaving in place won't cover: there
        // is no file yet, or the document doesn't autosave.
        if (document->isDocumentEdited() && (document->filePath().isEmpty() || !document->autosavesInPlace()))
            window.selectTabForDocument(document);
    }
    // Read now, because the keys may be released before the timer fires. Shift is in the mask so
    // that Ctrl+Alt+Meta matches but Ctrl+Alt+Meta+Shift doesn't and still asks.
    const bool withoutSaving = (m_modifiers() & (WithoutSaving | Qt::ShiftModifier)) == WithoutSaving;
    QPointer<WindowController> guardedWindow(&window);
    QPointer<Document> guarded(document);
    QTimer::singleShot(0, this, [this, guardedWindow, guarded, withoutSaving] {
        if (!guarded)
            return;
        if (withoutSaving) {
            guarded->close();
            return;
        }
        guarded->canCloseDocument([this, guardedWindow, guarded](bool shouldClose) {
            if (!shouldClose || !guarded)
                return;
            if (guardedWindow) {
                // Taking the entry removes it, so it serves one close. With A selected and B
                // closed in the background, A is selected again before B goes.
                const QPointer<Document> remembered = m_closeContext.take(guardedWindow.data());
                if (remembered && remembered != guarded)
                    guardedWindow->selectTabForDocument(remembered);
            }
            guarded->close();
        });
    });
}

void WindowCloser::closeSelectedTab(WindowController& window)
{
    closeTab(window, window.document());
}

void WindowCloser::closeSelectedTabWithoutSaving(WindowController& window)
{
    // Fixes the document now; a tab selected before the timer fires is not the one closed.
    QPointer<Document> document = window.document();
    QTimer::singleShot(0, this, [document] {
        if (document)
            document->close();
    });
}

void WindowCloser::closeOtherTabsThanSelected(WindowController& window)
{
    closeAllDocumentsExcept(window, window.document());
}

// ---- Several tabs

void WindowCloser::closeAllDocumentsExcept(WindowController& window, Document* kept)
{
    QList<Document*> unsaved;
    QList<Document*> saved;
    for (Document* document : window.documents()) {
        if (document != kept)
            (document->isDocumentEdited() ? unsaved : saved).append(document);
    }
    // The saved documents are passed along instead of closed here, so Cancel leaves them open too.
    if (unsaved.size() > 1)
        return askToClose(window, unsaved, saved, closeOthersMessage(unsaved.size()));
    closeAll(saved);
    // One edited document needs no alert, as its own save question is enough.
    if (unsaved.size() == 1)
        startReview(window, unsaved);
}

void WindowCloser::closeWindow(WindowController& window)
{
    QList<Document*> unsaved;
    QList<Document*> saved;
    for (Document* document : window.documents())
        (document->isDocumentEdited() ? unsaved : saved).append(document);
    // With no documents there is no last tab to take the window along, so it is closed directly.
    if (unsaved.isEmpty() && saved.isEmpty()) {
        window.close();
        return;
    }
    QPointer<WindowController> guarded(&window);
    // Runs before the alert, so Cancel there keeps only the edited documents open. If none were
    // edited, this was the whole job.
    closeAll(saved);
    if (!guarded || unsaved.isEmpty())
        return;
    if (unsaved.size() == 1)
        return startReview(window, unsaved);
    askToClose(window, unsaved, {}, closeWindowMessage(unsaved.size()));
}

void WindowCloser::askToClose(
    WindowController& window, const QList<Document*>& unsaved, const QList<Document*>& saved, const QString& message)
{
    // Guarded before the alert, during which documents or the window may go away.
    QList<QPointer<Document>> guardedUnsaved(unsaved.cbegin(), unsaved.cend());
    QPointer<WindowController> guarded(&window);
    const AlertAnswer answer
        = m_alert(window, message, tr("If you don’t review your documents, all your changes will be lost."));
    if (answer == AlertAnswer::Cancel || !guarded)
        return;
    QList<Document*> stillUnsaved;
    for (const QPointer<Document>& document : guardedUnsaved) {
        if (document)
            stillUnsaved.append(document);
    }
    closeAll(saved);
    if (answer == AlertAnswer::Discard)
        return closeAll(stillUnsaved);
    // startReview needs a window and at least one document.
    if (guarded && !stillUnsaved.isEmpty())
        startReview(*guarded, stillUnsaved);
}

// ---- The review, rightmost first

void WindowCloser::startReview(WindowController& window, const QList<Document*>& unsaved)
{
    // The list must not be empty. It follows the window's order, so its last entry is the
    // rightmost tab.
    window.selectTabForDocument(unsaved.last());
    // Replaces a review already stored for this window.
    m_reviews.insert(&window, Review { &window, QList<QPointer<Document>>(unsaved.cbegin(), unsaved.cend()) });
    QPointer<WindowController> guarded(&window);
    QTimer::singleShot(0, this, [this, guarded] { reviewNext(guarded); });
}

void WindowCloser::reviewNext(const QPointer<WindowController>& window)
{
    const auto review = m_reviews.find(window.data());
    if (!window || review == m_reviews.end()) {
        m_reviews.remove(window.data());
        return;
    }
    QList<QPointer<Document>>& list = review->unsaved;
    // Drops documents that were destroyed since the last step.
    list.removeAll(nullptr);
    if (list.isEmpty()) {
        m_reviews.erase(review);
        return;
    }
    // With A, B and C unsaved, C is asked about first, then B. Refusing at B leaves A and B open.
    QPointer<Document> document = list.last();
    document->showWindows();
    document->canCloseDocument([this, window, document](bool shouldClose) {
        // Looked up again because the answer may come later, when the outer iterator is no longer
        // valid.
        const auto review = m_reviews.find(window.data());
        if (review == m_reviews.end())
            return;
        // One refusal ends the whole review, not just this document's turn.
        if (!shouldClose) {
            m_reviews.erase(review);
            return;
        }
        review->unsaved.removeAll(document);
        if (document)
            document->close();
        // Queued so that this close finishes before the next question appears.
        QTimer::singleShot(0, this, [this, window] { reviewNext(window); });
    });
}

} // namespace qv

// The editor's event groups: opening, ending with its three phases, and observing the event loop.
#include "editor/view/editor.h"
#include "editor/view/editor_text_operations.h"
#include "editor/view/editor_view_manager.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "syntax/scoped_text_storage.h"

#include <QGuiApplication>
#include <QTimer>

namespace qv {

void Editor::addEventGroupingObservers()
{
    if (m_observingEventGrouping || m_tornDown)
        return;
    m_observingEventGrouping = true;
    EditorEventGroupingHub::shared().add(this);
    // An inactive application costs no per-event work: the editor stops observing until it is active again.
    QObject::disconnect(m_applicationStateConnection);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_applicationStateConnection
            = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                  if (state != Qt::ApplicationActive)
                      removeEventGroupingObservers();
              });
    }
}

void Editor::removeEventGroupingObservers()
{
    if (!m_observingEventGrouping)
        return;
    m_observingEventGrouping = false;
    EditorEventGroupingHub::shared().remove(this);
    QObject::disconnect(m_applicationStateConnection);
    if (m_tornDown)
        return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_applicationStateConnection
            = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                  if (state != Qt::ApplicationActive)
                      return;
                  QObject::disconnect(m_applicationStateConnection);
                  // Only an editor that is in a window observes again.
                  if (isVisible())
                      addEventGroupingObservers();
              });
    }
}

void Editor::beginEditorEventGrouping()
{
    if (m_tornDown || m_eventGrouping.isOpen())
        return;
    m_eventGrouping.setActivity(EditorEventGroupingActivity::Event);
    m_history.beginEvent();
    m_preEventUserHistoryIndex = m_history.userHistoryIndex();
    m_preEventUserHistoryCount = Index(m_history.userHistory().size());
    m_preEventHistoryProperties = historyProperties();
    ensureEditorEventGroupingEnds();
}

// A group opened outside event dispatch by an editor that does not observe the event loop (no window, or
// an inactive application) would otherwise stay open until the next event reaches it: it ends on the
// next pass of the event loop instead.
void Editor::ensureEditorEventGroupingEnds()
{
    if (m_observingEventGrouping || m_endTimerPending || EventFunnel::shared().eventDepth() > 0)
        return;
    if (!QCoreApplication::instance())
        return;
    m_endTimerPending = true;
    QTimer::singleShot(0, this, [this] {
        m_endTimerPending = false;
        endEditorEventGrouping();
    });
}

void Editor::ensureEditorEventGrouping()
{
    if (m_tornDown)
        return;
    if (!m_eventGrouping.isOpen())
        beginEditorEventGrouping();
    static const QString name = QStringLiteral("ensureEditorEventGrouping");
    if (!m_eventGrouping.hasBlockForName(name))
        m_eventGrouping.performBlockAfterEvent(name, EditorEventGroupingActivity::SelectionAndState, [] {});
}

void Editor::performBlockAfterEvent(const QString& name, EditorEventGroupingActivity activity, AfterEventBlock block)
{
    m_eventGrouping.performBlockAfterEvent(name, activity, std::move(block));
}

bool Editor::endEditorEventGroupingIfNeeded()
{
    if (m_eventGrouping.activity() != EditorEventGroupingActivity::Event)
        return false;
    endEditorEventGrouping();
    return true;
}

void Editor::endEditorEventGrouping()
{
    // A nested end (from a block of an end phase) does nothing: the running sequence finishes the group.
    if (m_eventGrouping.activity() != EditorEventGroupingActivity::Event)
        return;
    if (m_textOperations)
        m_textOperations->eventDidEnd();
    // A quiet event costs these few tests.
    if (!m_eventGrouping.hasPendingBlocks() && !m_didDeferSuperSetSelectedRanges && !m_didSetSelectedRanges
        && !m_needsToRestoreScrollPosition && !m_history.hasChangedText()) {
        m_eventGrouping.setActivity(EditorEventGroupingActivity::None);
        m_didSetHighlightedRanges = false;
        if (m_history.isInEvent())
            m_history.endEvent();
        return;
    }
    runFullEndOfEventGroup();
}

void Editor::runFullEndOfEventGroup()
{
    willEndEditorEventGrouping();
    if (m_textStorage) {
        while (m_textStorage->isEditing())
            m_textStorage->endEditing();
    }
    undeferSuperSetSelectedRanges();
    const bool changedText = m_history.hasChangedText();
    const bool programmatic = m_history.isProgrammaticTextChange();
    if (changedText && m_completionController && !m_completionController->isCompletePending())
        m_completionController->clearCompletions();
    // Resets the history's per-event state and announces the text change once.
    m_history.endEvent();
    if (m_didSetSelectedRanges && m_isFinishedInstantiating && !programmatic)
        scrollSelectionToVisible();
    m_insertSnippetAlignIndentLevel = -1;
    m_didSetSelectedRanges = false;

    m_eventGrouping.setActivity(EditorEventGroupingActivity::SelectionAndState);
    m_eventGrouping.runBlocksOfCurrentActivity();
    m_eventGrouping.setActivity(EditorEventGroupingActivity::Scrolling);
    m_eventGrouping.runBlocksOfCurrentActivity();
    restoreScrollPosition();
    if (!m_isFinishedInstantiating) {
        m_isFinishedInstantiating = true;
        NotificationCenter::defaultCenter().post(EditorDidFinishInstantiatingNotification, this);
    }
    m_eventGrouping.setActivity(EditorEventGroupingActivity::Display);
    m_eventGrouping.runBlocksOfCurrentActivity();
    m_eventGrouping.setActivity(EditorEventGroupingActivity::None);
    m_didSetHighlightedRanges = false;
    if (m_viewManager)
        m_viewManager->updateViewsImmediatelyIfNeeded();
}

} // namespace qv

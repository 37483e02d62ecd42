/*
 * Captures a console's filters, pane layout, type and web-resource set-up as a ConsoleState, and
 * applies such a state to a console. Restoring skips absent values and goes from filters through
 * panes and type to the web set-up, which needs a renderer. Choosing the HTML document comes last
 * and may wait until the session's windows have reopened.
 */
#include "controls/text_fields.h"
#include "platform/notification_center.h"
#include "run/console.h"
#include "run/console_output_filter.h"

#include <QPointer>
#include <QTimer>

namespace qv {

namespace {

// Has to match the posted name exactly, or the postponed choice of document never happens.
const QString DidFinishReopeningWindowsNotification
    = QStringLiteral("DocumentControllerDidFinishReopeningWindowsNotification");

} // namespace

ConsoleState Console::consoleState() const
{
    ConsoleState state;
    // The debugging filter is added while a prompt waits; it is not the user's.
    const QString selector = currentFilterSelectorText();
    state.scopeSelector = filterScopeSelectorRemovingSelector(
        selector.isEmpty() ? std::nullopt : std::optional<QString>(selector), DebuggingFilterSelector)
                              .value_or(QString());
    state.filter = m_textView->lineFilter();
    state.debuggerViewCollapsed = m_splitView->isDebuggerViewCollapsed();
    state.debuggerViewSuppressed = m_splitView->isDebuggerViewSuppressed();
    state.consoleViewCollapsed = m_splitView->isConsoleViewCollapsed();
    state.consoleViewSuppressed = m_splitView->isConsoleViewSuppressed();
    state.consoleType = m_wantedConsoleType;
    if (m_document)
        state.liveConsole = m_document->liveConsole();
    // Uses an existing renderer without making one, so saving the state does not load the web
    // module.
    if (m_renderer)
        state.webResource = m_renderer->webResourceState();
    return state;
}

void Console::restoreConsoleState(const ConsoleState& state)
{
    // An empty selector is skipped like an absent one, so restoring does not clear a filter the
    // console already has.
    if (state.scopeSelector && !state.scopeSelector->isEmpty())
        setScopeFilter(state.scopeSelector);
    updateOutputPopUpSelection();
    if (state.filter && !state.filter->isEmpty()) {
        // The text goes through the filter field rather than straight to the text view, so that
        // the field shows the filter in force.
        m_filter->setText(*state.filter);
        filterChanged();
    }
    if (state.debuggerViewSuppressed)
        m_splitView->setDebuggerViewSuppressed(*state.debuggerViewSuppressed);
    if (state.consoleViewSuppressed)
        m_splitView->setConsoleViewSuppressed(*state.consoleViewSuppressed);
    if (state.debuggerViewCollapsed)
        m_splitView->setDebuggerViewCollapsed(*state.debuggerViewCollapsed);
    if (state.consoleViewCollapsed)
        m_splitView->setConsoleViewCollapsed(*state.consoleViewCollapsed);
    // Without a document the type counts as switchable.
    const bool switchable = !m_document || m_document->isConsoleTypeSwitchable();
    if (const std::optional<int> type = state.consoleTypeToApply(m_wantedConsoleType, switchable))
        setConsoleType(*type);
    if (state.liveConsole && m_document)
        m_document->setLiveConsole(*state.liveConsole);
    if (!state.webResource)
        return;
    ConsoleRenderer* renderer = ensureRenderer();
    if (!renderer)
        return;
    const ConsoleState::WebResource& web = *state.webResource;
    renderer->restoreWebResourceState(web);
    if (web.mode != 3)
        return;
    // The chosen document may open after this one: it is looked for once every window is back.
    if (m_document && m_document->isReopeningWindows()) {
        // The console may be gone before the notification or the timer arrives, hence the
        // QPointer. The identifier is copied because the state passed in need not live that long.
        QPointer<Console> self(this);
        const QString identifier = web.document;
        m_reopeningObserver = NotificationCenter::defaultCenter().addObserver(
            DidFinishReopeningWindowsNotification, nullptr, [self, identifier](const Notification&) {
                // Waiting for the event loop keeps the observer from being reset inside its own
                // callback. The renderer is checked again, as it may have changed meanwhile.
                QTimer::singleShot(0, self, [self, identifier] {
                    if (!self)
                        return;
                    self->m_reopeningObserver.reset();
                    if (self->m_renderer)
                        self->m_renderer->applyWebResourceDocument(identifier);
                });
            });
        return;
    }
    renderer->applyWebResourceDocument(web.document);
}

} // namespace qv

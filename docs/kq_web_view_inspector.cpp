/*
 * Opens, docks, detaches and closes the developer tools of a web view's page. The current position
 * is not stored but read from where the tools' view sits in the widget tree, and a change moves
 * that view between m_splitter and a separate window. Opening through setWebInspectorPosition()
 * leaves a pending request, which webInspectorStateNeedsUpdate() settles later from the event
 * loop. News to the delegate is queued as well, so it arrives after the call that caused it has
 * returned.
 */
#include "docs/kq_web_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace qv {

namespace {

// Where the next inspector opens: where the last one was moved to, for the whole program, as the engine
// would remember it.
WebInspectorPosition& startPosition()
{
    static WebInspectorPosition position = WebInspectorPosition::Bottom;
    return position;
}

bool isDocked(WebInspectorPosition position)
{
    return position == WebInspectorPosition::Bottom || position == WebInspectorPosition::Right;
}

} // namespace

bool KQWebView::invokeWebInspector()
{
    // The page must be what shows at the probe point of its window.
    QWidget* top = window();
    // childAt() gives the deepest visible child at the point, so a view covered by a sibling finds
    // a widget that is not its own and refuses with a beep. Nothing is created then, and a pending
    // request stays pending.
    const QPoint probe = m_view->mapTo(top, QPoint(40, 40));
    QWidget* hit = top->isVisible() ? top->childAt(probe) : nullptr;
    if (!hit || !isAncestorOf(hit)) {
        QApplication::beep();
        return false;
    }
    if (!m_inspector) {
        m_inspector = new QWebEngineView();
        m_inspector->setObjectName(QStringLiteral("webInspectorView"));
        // The tools page is a child of the inspector view, so deleting the view deletes the page
        // too.
        auto* tools = new QWebEnginePage(m_page->profile(), m_inspector);
        m_inspector->setPage(tools);
        m_page->setDevToolsPage(tools);
        // The tools' own close button.
        connect(tools, &QWebEnginePage::windowCloseRequested, this, [this] {
            // Closing deletes the page that is emitting this signal, so it has to wait until the
            // signal has returned.
            QMetaObject::invokeMethod(this, [this] { setWebInspectorPosition(WebInspectorPosition::None); }, Qt::QueuedConnection);
        });
    }
    placeWebInspector(startPosition());
    webInspectorStateNeedsUpdate();
    return true;
}

// Works the position out from the view's parent: inside the splitter the orientation decides, and
// a separate window counts only while it is visible. A hidden window therefore reads as None even
// though the view still exists.
WebInspectorPosition KQWebView::webInspectorPosition(QWebEngineView** inspectorView) const
{
    WebInspectorPosition position = WebInspectorPosition::None;
    if (m_inspector && m_inspector->parentWidget() == m_splitter)
        position = m_splitter->orientation() == Qt::Vertical ? WebInspectorPosition::Bottom : WebInspectorPosition::Right;
    else if (m_inspector && m_inspectorWindow && m_inspectorWindow->isAncestorOf(m_inspector) && m_inspectorWindow->isVisible())
        position = WebInspectorPosition::Detached;
    if (inspectorView)
        *inspectorView = position == WebInspectorPosition::None ? nullptr : m_inspector;
    return position;
}

void KQWebView::setWebInspectorPositionValue(int position)
{
    // The range is checked before the cast, so a number outside 0 to 3 is ignored.
    if (position >= 0 && position <= 3)
        setWebInspectorPosition(WebInspectorPosition(position));
}

void KQWebView::setWebInspectorPosition(WebInspectorPosition position)
{
    const WebInspectorPosition current = webInspectorPosition();
    if (position == current)
        return;
    // invokeWebInspector() takes no position and opens at startPosition(), so the wanted one is
    // stored there first.
    if (current == WebInspectorPosition::None) {
        startPosition() = position;
        m_didRequestWebInspector = true;
        m_requestedWebInspectorPosition = position;
        invokeWebInspector();
        return;
    }
    // The delegate may first make room for docking. If it answers true, the move is repeated from
    // the event loop with the flag set, so the second pass goes on instead of asking again. False
    // or no answer goes straight on.
    if (!m_didTryAdjustingViewSizeForDockedWebInspector && current == WebInspectorPosition::Detached && isDocked(position)
        && m_delegate) {
        const std::optional<bool> adjusted = m_delegate->adjustViewsForPendingWebInspectorPosition(
            *this, position, DockedInspectorMinWidth, DockedInspectorMinHeight);
        if (adjusted.value_or(false)) {
            m_didTryAdjustingViewSizeForDockedWebInspector = true;
            QMetaObject::invokeMethod(this, [this, position] {
                setWebInspectorPosition(position);
                m_didTryAdjustingViewSizeForDockedWebInspector = false;
            }, Qt::QueuedConnection);
            return;
        }
    }
    // Docking hides this window, so it leaves full screen first and the move is tried again from
    // the event loop.
    if (current == WebInspectorPosition::Detached && isDocked(position) && m_inspectorWindow->isFullScreen()) {
        m_inspectorWindow->showNormal();
        QMetaObject::invokeMethod(this, [this, position] { setWebInspectorPosition(position); }, Qt::QueuedConnection);
        return;
    }
    if (position == WebInspectorPosition::None) {
        closeWebInspector();
    } else {
        startPosition() = position;
        placeWebInspector(position);
    }
    webInspectorStateNeedsUpdate();
}

void KQWebView::placeWebInspector(WebInspectorPosition position)
{
    if (!m_inspector)
        return;
    if (position == WebInspectorPosition::Detached) {
        if (!m_inspectorWindow) {
            m_inspectorWindow = new QWidget(nullptr, Qt::Window);
            m_inspectorWindow->setObjectName(QStringLiteral("webInspectorWindow"));
            m_inspectorWindow->setWindowTitle(tr("Web Inspector"));
            m_inspectorWindow->resize(800, 500);
            auto* layout = new QVBoxLayout(m_inspectorWindow);
            layout->setContentsMargins(0, 0, 0, 0);
            m_inspectorWindow->installEventFilter(this);
        }
        // addWidget() reparents the view and so takes it out of the splitter.
        m_inspectorWindow->layout()->addWidget(m_inspector);
        m_inspector->show();
        m_inspectorWindow->show();
        m_inspectorWindow->raise();
        return;
    }
    if (m_inspectorWindow)
        m_inspectorWindow->hide();
    m_splitter->setOrientation(position == WebInspectorPosition::Bottom ? Qt::Vertical : Qt::Horizontal);
    if (m_inspector->parentWidget() != m_splitter) {
        m_splitter->addWidget(m_inspector);
        // The page keeps the larger part.
        const int length = position == WebInspectorPosition::Bottom ? height() : width();
        // For a height of 501 the page gets 501 * 3 / 5 = 300 and the tools the remaining 201, so
        // rounding loses no pixel. Only a view new to the splitter gets this split; a change
        // between bottom and right does not set it again.
        m_splitter->setSizes({ length * 3 / 5, length - length * 3 / 5 });
    }
    m_inspector->show();
}

void KQWebView::closeWebInspector()
{
    if (m_inspector) {
        // The page lets go of its tools before the view that owns the tools page is deleted.
        m_page->setDevToolsPage(nullptr);
        m_inspector->hide();
        delete m_inspector;
        m_inspector = nullptr;
    }
    if (m_inspectorWindow) {
        // Without the filter, the last events of the closing window no longer reach this object.
        // The window itself is deleted from the event loop, in case it is still handling an event.
        m_inspectorWindow->removeEventFilter(this);
        m_inspectorWindow->deleteLater();
        m_inspectorWindow = nullptr;
    }
}

void KQWebView::toggleWebInspector()
{
    if (webInspectorPosition() != WebInspectorPosition::None)
        setWebInspectorPosition(WebInspectorPosition::None);
    else
        invokeWebInspector();
}

void KQWebView::webInspectorStateNeedsUpdate()
{
    if (!m_didRequestWebInspector) {
        tellDelegateWebInspectorPositionDidChange();
        return;
    }
    // If the position found is not the requested one, say Bottom where Right was asked for, it is
    // set again. The flag is already cleared by then, so that second change reports to the
    // delegate directly.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_didRequestWebInspector)
            return;
        const WebInspectorPosition found = webInspectorPosition();
        if (found == WebInspectorPosition::None)
            return; // the request stays open for the next update
        m_didRequestWebInspector = false;
        if (found == m_requestedWebInspectorPosition)
            tellDelegateWebInspectorPositionDidChange();
        else
            setWebInspectorPosition(m_requestedWebInspectorPosition);
    }, Qt::QueuedConnection);
}

void KQWebView::tellDelegateWebInspectorPositionDidChange()
{
    // m_delegate is read on delivery, not when the call is queued, so one set to null in between
    // is skipped. The delegate hears before the signal's listeners.
    QMetaObject::invokeMethod(this, [this] {
        if (m_delegate)
            m_delegate->webInspectorPositionDidChange(*this);
        Q_EMIT webInspectorPositionDidChange();
    }, Qt::QueuedConnection);
}

} // namespace qv

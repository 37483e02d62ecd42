/*
 * Shows the console's output page in a web view and hosts the developer tools beside it, below it
 * or in a separate window. ConsoleWebView owns the profile, the interceptor, the page and a
 * splitter that holds the view and a docked inspector. Navigations pass the page's handler, and
 * the context menu passes the menu handler before it opens. setWebInspectorPosition creates the
 * tools on first use and moves the same view between places until position 0 destroys it.
 */
#include "run/web/console_web_view.h"

#include "run/web/output_folder_access.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace qv {

ConsoleWebPage::ConsoleWebPage(QWebEngineProfile* profile, DialogWebUIDelegate* dialogs, QObject* parent)
    : DialogWebPage(profile, dialogs, parent)
{
}

bool ConsoleWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // A refusal by the handler is final, while its consent still leaves the decision to the base
    // class. Without a handler the base class alone decides.
    if (m_navigationHandler && !m_navigationHandler(url, type, isMainFrame))
        return false;
    return DialogWebPage::acceptNavigationRequest(url, type, isMainFrame);
}

class ConsoleWebView::View : public QWebEngineView {
public:
    View(ConsoleWebView* owner)
        : m_owner(owner)
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = createStandardContextMenu();
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (m_owner->m_menuHandler)
            m_owner->m_menuHandler(menu);
        menu->popup(event->globalPos());
    }

private:
    ConsoleWebView* m_owner;
};

ConsoleWebView::ConsoleWebView(DialogWebUIDelegate* dialogs, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    // Off the record: nothing of an output page stays on disk.
    m_profile = new QWebEngineProfile(this);
    m_interceptor = new OutputFolderInterceptor(this);
    m_page = new ConsoleWebPage(m_profile, dialogs, this);
    m_page->setUrlRequestInterceptor(m_interceptor);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // File URLs stay open to local content at this level, so the limit to one folder rests on the
    // interceptor installed above.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_page->setDialogParent(this);
    m_view = new View(this);
    m_view->setPage(m_page);
    m_splitter->addWidget(m_view);
}

ConsoleWebView::~ConsoleWebView()
{
    // The pages go before the profile they use.
    if (m_inspectorWindow)
        delete m_inspectorWindow.data();
    delete m_inspector;
    m_view->setPage(nullptr);
    delete m_page;
}

QUrl ConsoleWebView::url() const
{
    return m_page->url();
}

QWebEngineView* ConsoleWebView::webInspectorView() const
{
    return m_inspectorPosition == 0 ? nullptr : m_inspector;
}

// Built on first use and then kept: closing it only hides it, so a later switch to position 3
// finds the same window.
QWidget* ConsoleWebView::ensureInspectorWindow()
{
    if (!m_inspectorWindow) {
        m_inspectorWindow = new QWidget(nullptr, Qt::Window);
        m_inspectorWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        m_inspectorWindow->setWindowTitle(tr("Web Inspector"));
        m_inspectorWindow->resize(800, 500);
        auto* layout = new QVBoxLayout(m_inspectorWindow);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    return m_inspectorWindow;
}

// A value outside 0 to 3 or the current position does nothing and sends no signal. Going from 1 to
// 2 keeps the tools and only turns the splitter; going from 3 to 1 hides the window and moves the
// view into the splitter.
void ConsoleWebView::setWebInspectorPosition(int position)
{
    if (position < 0 || position > 3 || position == m_inspectorPosition)
        return;
    if (position == 0) {
        if (m_inspector) {
            // The inspected page lets go of the tools page first, because that page is a child of
            // the view and is deleted with it.
            m_page->setDevToolsPage(nullptr);
            m_inspector->hide();
            m_inspector->setParent(nullptr);
            delete m_inspector;
            m_inspector = nullptr;
        }
        if (m_inspectorWindow)
            m_inspectorWindow->hide();
    } else {
        if (!m_inspector) {
            m_inspector = new QWebEngineView();
            auto* tools = new QWebEnginePage(m_profile, m_inspector);
            m_inspector->setPage(tools);
            m_page->setDevToolsPage(tools);
        }
        if (position == 3) {
            QWidget* window = ensureInspectorWindow();
            window->layout()->addWidget(m_inspector);
            m_inspector->show();
            window->show();
            window->raise();
        } else {
            if (m_inspectorWindow)
                m_inspectorWindow->hide();
            m_splitter->setOrientation(position == 1 ? Qt::Vertical : Qt::Horizontal);
            m_splitter->addWidget(m_inspector);
            m_inspector->show();
        }
    }
    // Stored before the signal, so that slots already read the new position.
    m_inspectorPosition = position;
    Q_EMIT webInspectorPositionDidChange();
}

} // namespace qv

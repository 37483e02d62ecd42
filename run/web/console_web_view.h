#pragma once

#include "controls/web/dialog_web_page.h"

#include <QPointer>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

class QMenu;
class QSplitter;
class QWebEngineProfile;

namespace qv {

class OutputFolderInterceptor;

// The console's page: JavaScript dialogs go through the dialog delegate, and a handler may refuse a
// navigation.
class ConsoleWebPage : public DialogWebPage {
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;
    ConsoleWebPage(QWebEngineProfile* profile, DialogWebUIDelegate* dialogs, QObject* parent = nullptr);
    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    NavigationHandler m_navigationHandler;
};

// The web view of the console with its web inspector (the engine's developer tools), which is closed
// (0), attached at the bottom (1) or at the right (2), or in a window of its own (3). The page has a
// profile of its own that keeps nothing on disk, reaches no remote URL from local content and reads no
// file outside the folder its interceptor allows. Main thread.
class ConsoleWebView : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleWebView(DialogWebUIDelegate* dialogs, QWidget* parent = nullptr);
    ~ConsoleWebView() override;

    QWebEngineView* view() const { return m_view; }
    ConsoleWebPage* page() const { return m_page; }
    QWebEngineProfile* profile() const { return m_profile; }
    OutputFolderInterceptor* interceptor() const { return m_interceptor; }
    QUrl url() const;

    int webInspectorPosition() const { return m_inspectorPosition; }
    // The developer tools' view; null while the inspector is closed.
    QWebEngineView* webInspectorView() const;
    QWidget* webInspectorWindow() const { return m_inspectorWindow; }
    void setWebInspectorPosition(int position);

    // Builds the context menu before it shows (the menu holds the engine's own items).
    using MenuHandler = std::function<void(QMenu* menu)>;
    void setMenuHandler(MenuHandler handler) { m_menuHandler = std::move(handler); }

Q_SIGNALS:
    void webInspectorPositionDidChange();

private:
    class View;
    QWidget* ensureInspectorWindow();

    QSplitter* m_splitter = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    OutputFolderInterceptor* m_interceptor = nullptr;
    ConsoleWebPage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
    QWebEngineView* m_inspector = nullptr;
    QPointer<QWidget> m_inspectorWindow;
    int m_inspectorPosition = 0;
    MenuHandler m_menuHandler;
};

} // namespace qv

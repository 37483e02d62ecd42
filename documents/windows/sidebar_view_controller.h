#pragma once

#include "documents/windows/window_controller.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QStackedWidget;

namespace qv {

class FileBrowserPane;
class SearchPane;

// The sidebar of a document window: the file browser ("Files") and the project search ("Search"), one
// shown at a time, switched by a strip of two buttons. Any part of the program can bring a pane to the
// front. Main thread only.
class SidebarViewController : public QWidget {
    Q_OBJECT
public:
    // Posted, without user information, with the pane (its widget) as sender.
    inline static const QString WillHideViewControllerNotification
        = QStringLiteral("SidebarWillHideViewControllerNotification");
    inline static const QString DidSelectViewControllerNotification
        = QStringLiteral("SidebarDidSelectViewControllerNotification");

    // Takes both panes as children.
    SidebarViewController(WindowController* windowController, FileBrowserPane* fileBrowser, SearchPane* searchPane,
        QWidget* parent = nullptr);

    FileBrowserPane* fileViewController() const { return m_fileBrowser; }
    SearchPane* searchViewController() const { return m_searchPane; }
    WindowController* windowController() const { return m_windowController; }
    void setWindowController(WindowController* windowController) { m_windowController = windowController; }

    QWidget* selectedViewController() const;
    // Shows the sidebar and selects the pane; nothing happens for a widget that is not a pane.
    void selectViewController(QWidget* pane);
    // Selects the pane at index (0 files, 1 search), with the notifications around the change.
    void selectIndex(int index);

private:
    QPointer<WindowController> m_windowController;
    FileBrowserPane* m_fileBrowser = nullptr;
    SearchPane* m_searchPane = nullptr;
    QStackedWidget* m_stack = nullptr;
    QButtonGroup* m_switcher = nullptr;
};

} // namespace qv

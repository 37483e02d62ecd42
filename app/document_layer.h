#pragma once

#include "languages/template_controller.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMenu;

namespace qv {

class AppDelegate;
class DocumentController;
class DocumentWindowsAdapter;
class MainMenu;
class WindowCloser;
class WindowController;
class WindowRegistry;
class WindowRestoration;

// The documents and their windows as the program installs them: the window registry, the document
// controller, the closing of tabs and windows, the editor of each document, the menu bar and placement of
// each new window, and the document commands of the menus (new, open, close).
class DocumentLayer : public QObject {
    Q_OBJECT
public:
    explicit DocumentLayer(AppDelegate& delegate, QObject* parent = nullptr);
    ~DocumentLayer() override;

    WindowRegistry& registry() const { return *m_registry; }
    DocumentController& documentController() const { return *m_documents; }
    WindowCloser& closer() const { return *m_closer; }

    // Reopens the last session's windows, unless reopening is suppressed for this launch.
    void restoreWindows();
    // With no document window open, a new untitled document.
    void openUntitledDocumentWhenNoWindow();
    // Reopens the last session's windows (unless suppressed), then opens each path (files, folders,
    // imports); with no window after that, an untitled document.
    void openPaths(const QStringList& paths);
    // The quit review of unsaved documents; reply(true) lets the program quit.
    void reviewForQuit(std::function<void(bool)> reply);
    // What the template controller asks of documents: the front document's language, opening files made
    // from templates, untitled documents from templates, and the panel naming new template files.
    TemplateController::DocumentHooks templateHooks();

protected:
    // When the program quits, before its windows close: the windows are stored when they are kept across
    // quitting, and from then on a closing window keeps its documents (and their autosaved text).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The Open panel.
    void openDocument();
    // The close command: Ctrl+W closes the tab, Ctrl+Shift+W the window.
    // Titles File > Close after the front window and shows Close Window only when it differs.
    void updateCloseItems(QMenu* file);
    void performClose(bool wholeWindow);
    // The window's close button: Ctrl+Alt+Meta held closes every document of it without asking.
    void closeWindow(WindowController& window);

private:
    void windowControllerCreated(WindowController* controller);
    void registerActions();
    // File > Open Recent: the recent files that still exist, then "Clear Menu".
    void fillRecentMenu(QMenu* menu);
    WindowController* activeWindowController() const;

    AppDelegate& m_delegate;
    std::unique_ptr<WindowRegistry> m_registry;
    std::unique_ptr<DocumentController> m_documents;
    std::unique_ptr<WindowCloser> m_closer;
    std::unique_ptr<DocumentWindowsAdapter> m_adapter;
    std::unique_ptr<WindowRestoration> m_restoration;
    // Set by restoreWindows() for openUntitledDocumentWhenNoWindow().
    QVariantMap m_frontStateWithoutWindow;
    bool m_quitting = false;
};

} // namespace qv

/*
 * Gives each window a project search pane and puts the window's search commands in the action
 * registry. The pane knows nothing of windows or documents: it works through a set of callbacks
 * filled in here, and through an adapter that presents the window's file browser. The callbacks
 * look up the browser, the documents and the current document at each call, so they follow changes
 * in the window. Those tied to one window hold it weakly and give empty answers once it is gone.
 * The document layer must be installed first, since its registry and document controller are taken
 * by reference.
 */
#include "app/app_services.h"
#include "app/document_layer.h"
#include "app/front_window_actions.h"
#include "browser/file_system_item.h"
#include "browser/file_view_controller.h"
#include "controls/url_opening.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "find/project/pane/search_file_browser.h"
#include "find/project/pane/search_view_controller.h"
#include "platform/action_registry.h"
#include "platform/file_manager.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace qv {

namespace {

// The window's file browser as the project search pane sees it.
class BrowserForSearch final : public SearchFileBrowser {
public:
    explicit BrowserForSearch(WindowController& window)
        : m_window(&window)
    {
    }

    // An empty path stands for a window without a file browser.
    QString rootPath() const override { return browser() ? browser()->rootPath() : QString(); }

    QList<SearchLocations::BrowserItem> selectedItems() const override
    {
        QList<SearchLocations::BrowserItem> items;
        if (FileViewController* files = browser()) {
            for (const QString& path : files->selectedItemPaths())
                items.append({ path, QFileInfo(path).isDir() });
        }
        return items;
    }

    QList<PathMenuItem> pathMenuItems(const QString& path) const override
    {
        QList<PathMenuItem> items;
        // Only a real folder has ancestors: the browser's virtual roots (the computer) do not.
        if (!QDir::isAbsolutePath(path))
            return items;
        // Cleaning drops a trailing slash, which would otherwise list the folder twice: the parent
        // of "/usr/lib/" is "/usr/lib".
        QString folder = QDir::cleanPath(path);
        while (true) {
            // The folder comes first and the root last. "/usr/lib" gives "/usr/lib", "/usr" and
            // "/"; the root is its own parent, which ends the loop.
            items.append({ FileSystemItem::displayNameForPath(folder), BundledIcons::iconForFile(folder), folder });
            const QString parent = QFileInfo(folder).path();
            if (parent == folder)
                break;
            folder = parent;
        }
        return items;
    }

    QString displayNameForPath(const QString& path) const override { return FileSystemItem::displayNameForPath(path); }

    void setPath(const QString& path) override
    {
        if (FileViewController* files = browser())
            files->setPath(path);
    }

    // False also when there is no browser to select in.
    bool selectItemWithPath(const QString& path) override { return browser() && browser()->selectItem(path); }

    void show() override
    {
        if (m_window && browser())
            m_window->sidebarViewController()->selectViewController(browser());
    }

    // The address serves as an identity and is null while there is no browser.
    const void* notificationSender() const override { return browser(); }

private:
    // Looked up at each call and never kept. Null when the window is gone, or when its file view
    // is absent or of another class, so every caller has to allow for null.
    FileViewController* browser() const
    {
        return m_window ? qobject_cast<FileViewController*>(m_window->fileViewController()) : nullptr;
    }

    QPointer<WindowController> m_window;
};

// Untitled documents have no path and are left out, so the result can be shorter than the list
// given.
QList<QUrl> fileURLs(const QList<Document*>& documents)
{
    QList<QUrl> urls;
    for (const Document* document : documents) {
        if (!document->filePath().isEmpty())
            urls.append(QUrl::fromLocalFile(document->filePath()));
    }
    return urls;
}

} // namespace

// Every window's sidebar holds a project search pane beside the file browser, reached from the Find menu.
// The pane opens results through the document controller, asks its window's browser for the places to
// search and shows files in the desktop's file manager.
void installProjectSearch(AppServices& services)
{
    DocumentLayer& layer = *services.documents;
    WindowRegistry& registry = layer.registry();
    DocumentController& documents = layer.documentController();
    registry.services().makeSearchPane = [&registry, &documents](WindowController& window) {
        QPointer<WindowController> guarded(&window);
        // The callback below shares ownership of the adapter, which therefore lives as long as the
        // pane keeps that callback.
        auto browser = std::make_shared<BrowserForSearch>(window);
        SearchPaneServices pane;
        pane.fileBrowser = [browser]() -> SearchFileBrowser* { return browser.get(); };
        pane.windowDocumentURLs = [guarded] { return guarded ? fileURLs(guarded->documents()) : QList<QUrl> {}; };
        pane.allDocumentURLs = [&registry] { return fileURLs(registry.allDocuments()); };
        pane.documentWindowCount = [&registry] { return int(registry.windowControllers().size()); };
        pane.currentDocumentPath = [guarded] {
            const Document* current = guarded ? guarded->document() : nullptr;
            return current ? current->filePath() : QString();
        };
        pane.openDocument = [&documents](const QString& path) -> QObject* {
            const Result<Document*> opened = documents.openDocumentWithPath(path);
            // Both kinds of failure return null. A silent error shows no message; any other is
            // told in a warning over the active window.
            if (!opened) {
                if (!DocumentController::isSilentError(opened.error()))
                    QMessageBox::warning(QApplication::activeWindow(), QObject::tr("Open"), opened.error().message);
                return nullptr;
            }
            return *opened;
        };
        pane.showInFileManager = showItemsInFileManager;
        pane.beep = [] { QApplication::beep(); };
        return std::make_unique<SearchViewController>(std::move(pane));
    };
    SearchViewController::registerActions();

    // The window's search commands, sent from the Find menu to the front window.
    ActionRegistry& actions = ActionRegistry::shared();
    const QMetaObject* cls = &AppDelegate::staticMetaObject;
    registerFrontWindowAction(registry, "findInFilesystem:", &WindowController::findInFilesystem);
    registerFrontWindowAction(
        registry, "findSelectedTextInFilesystem:", &WindowController::findSelectedTextInFilesystem);
    registerFrontWindowAction(
        registry, "findSelectedTextInCurrentDocument:", &WindowController::findSelectedTextInCurrentDocument);
    // The window titles this item after the document it would search.
    actions.setItemValidator(cls, [&registry](QObject*, QAction* item) -> std::optional<bool> {
        // The validator is registered for the delegate's class, not for this item alone, so it
        // gives no answer for other selectors.
        const QString selector = QStringLiteral("findSelectedTextInCurrentDocument:");
        if (Responder::itemAction(item) != selector)
            return std::nullopt;
        WindowController* controller = frontWindowController(registry);
        // Without a front window the state is disabled and has no title.
        const WindowController::MenuItemState state = controller
            ? controller->validateMenuItem(selector)
            : WindowController::MenuItemState { false, {}, false, {} };
        // The text is set on every validation. Without the fallback the item would keep the name
        // of the document it was last titled after.
        item->setText(state.title.value_or(QObject::tr("Search for Selected Text in Current Document")));
        return controller && state.enabled;
    });
}

} // namespace qv

#include "app/app_services.h"
#include "app/document_layer.h"
#include "app/front_window_actions.h"
#include "app/open_in_window.h"
#include "browser/file_view_controller.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace qv {

// The sidebar of every window shows the file browser in place of the empty stand-in; a file chosen in it
// opens as a document of its window. A document saved into a folder the browser lists refreshes it.
void installBrowser(AppServices& services)
{
    WindowRegistry& registry = services.documents->registry();
    DocumentController& documents = services.documents->documentController();
    registry.services().makeFileBrowser = [&documents, &registry](WindowController& window) {
        auto browser = std::make_unique<FileViewController>(&window);
        // A file opened from the browser becomes a tab of the browser's window; one open elsewhere comes
        // forward there. Otherwise the registry places it (a new window for "Open in New Window").
        browser->setFileOpener([&documents, &registry, &window](const QString& path, bool intoThisWindow) {
            openDocumentInWindow(documents, registry, intoThisWindow ? &window : nullptr, path);
        });
        return browser;
    };
    // The window's commands that move its browser: a prompt for a path, and the current document's file.
    registerFrontWindowAction(registry, "goToFolder:", &WindowController::goToFolder);
    registerFrontWindowAction(registry, "goToCurrentFile:", &WindowController::goToCurrentFile);

    Document::setFileBrowserProvider([&registry](const Document& document) -> DocumentFileBrowser* {
        WindowController* window = registry.windowControllerForDocument(const_cast<Document*>(&document), false);
        if (!window || !window->isSidebarVisible())
            return nullptr;
        return dynamic_cast<FileViewController*>(window->fileViewController());
    });
}

} // namespace qv

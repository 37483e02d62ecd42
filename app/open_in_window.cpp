/*
 * Opens a document and, where a usable window is given, binds it to that window before its window
 * controllers are made and shown.
 */
#include "app/open_in_window.h"

#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"

#include <QApplication>
#include <QMessageBox>

namespace qv {

void openDocumentInWindow(
    DocumentController& documents, WindowRegistry& registry, WindowController* window, const QString& path)
{
    const Result<Document*> opened = documents.openDocumentWithPath(path, false);
    if (!opened) {
        if (!DocumentController::isSilentError(opened.error()))
            QMessageBox::warning(QApplication::activeWindow(), QObject::tr("Open"), opened.error().message);
        return;
    }
    Document* document = *opened;
    if (!document)
        return;
    // A document that some window already holds keeps its place; a null or closed window is passed
    // over.
    if (window && !registry.windowHoldingDocument(document) && !window->isClosed()) {
        registry.registerDocument(document, window);
        registry.setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Default);
    }
    // Runs for documents that were already open too, which brings them forward.
    document->makeWindowControllers();
    document->showWindows();
}

} // namespace qv

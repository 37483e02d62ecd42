/*
 * Answers the shell's questions about document windows and carries out its commands by forwarding
 * to the window registry and the document controller. It keeps no state of its own: each call
 * looks the window, document or editor up again, so an answer can't go stale between calls.
 * Queries about "the current" thing start at current() or currentDocument(), which may give null,
 * and then fall back to false, -1, 0 or an empty value. Commands addressed by identifier or window
 * number do nothing when nothing matches.
 */
#include "app/document_windows_adapter.h"

#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_registry.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMainWindow>

#include <algorithm>

namespace qv {

DocumentWindowsAdapter::DocumentWindowsAdapter(WindowRegistry& registry, DocumentController& documents)
    : m_registry(registry)
    , m_documents(documents)
{
}

// Null is an ordinary answer here, so each caller tests the result before using it.
WindowController* DocumentWindowsAdapter::current() const
{
    return m_registry.currentWindowController(false);
}

// Null both when there is no current window and when that window has no document; callers can't
// tell the two apart and treat them alike.
Document* DocumentWindowsAdapter::currentDocument() const
{
    WindowController* controller = current();
    return controller ? controller->document() : nullptr;
}

// Takes a snapshot by value: later changes to the windows don't show in a list already handed out.
QList<DocumentWindows::Window> DocumentWindowsAdapter::windows() const
{
    QList<Window> list;
    for (WindowController* controller : m_registry.windowControllers()) {
        Window window;
        window.windowNumber = int(controller->windowNumber());
        const QList<Document*> documents = controller->documents();
        for (Document* document : documents)
            window.tabs.append(
                { document->identifier(), document->fullDisplayName(), document->filePath(), document->icon() });
        // indexOf gives -1 when the window's document is not among its tabs, or when there are no
        // tabs, and max turns that into 0. A reader must therefore check that tabs is not empty
        // before indexing with selectedTab.
        window.selectedTab = std::max(0, int(documents.indexOf(controller->document())));
        window.tabBarHidden = controller->isTabBarHidden();
        window.minimized = controller->mainWindow() && controller->mainWindow()->isMinimized();
        window.isMain = controller->isMainWindow();
        list.append(window);
    }
    // Ordering by window number makes the list independent of the order the registry keeps, so
    // activating another window doesn't reshuffle it.
    std::sort(
        list.begin(), list.end(), [](const Window& a, const Window& b) { return a.windowNumber < b.windowNumber; });
    return list;
}

// The same int conversion as in windows(), so the number can be matched against that list; -1
// means there is no current window.
int DocumentWindowsAdapter::currentWindowNumber() const
{
    WindowController* controller = current();
    return controller ? int(controller->windowNumber()) : -1;
}

QList<WindowController*> DocumentWindowsAdapter::controllersByActivation() const
{
    QList<WindowController*> controllers = m_registry.windowControllers();
    // Sorts a local copy, so the registry's own list keeps its order. A lower index means more
    // recently active, and the stable sort leaves windows with equal indexes in registry order.
    std::stable_sort(controllers.begin(), controllers.end(), [this](WindowController* a, WindowController* b) {
        return m_registry.orderedIndex(a) < m_registry.orderedIndex(b);
    });
    return controllers;
}

// The flag next to each URL tells whether the document's window is the current one, so it is true
// for every tab of that window and not just the selected one. With no current window it is false
// throughout.
QList<DocumentWindows::OpenDocument> DocumentWindowsAdapter::openDocuments() const
{
    QList<OpenDocument> list;
    WindowController* key = current();
    for (WindowController* controller : controllersByActivation()) {
        for (Document* document : controller->documents())
            list.append({ document->url(), controller == key });
    }
    return list;
}

bool DocumentWindowsAdapter::currentWindowShowsSidebar() const
{
    WindowController* controller = current();
    return controller && controller->isSidebarVisible();
}

QString DocumentWindowsAdapter::currentDocumentFolder() const
{
    WindowController* controller = current();
    if (!controller)
        return {};
    // The document's own folder wins: /home/a/notes.txt gives /home/a. A document without a path,
    // such as an untitled one, falls through to the root of the window's file browser.
    if (Document* document = controller->document(); document && !document->filePath().isEmpty())
        return QFileInfo(document->filePath()).absolutePath();
    return controller->fileViewController() ? controller->fileViewController()->rootPath() : QString();
}

bool DocumentWindowsAdapter::hasCurrentDocument() const
{
    return currentDocument() != nullptr;
}

bool DocumentWindowsAdapter::currentDocumentShowsConsole() const
{
    const Document* document = currentDocument();
    return document && document->isConsoleVisible();
}

bool DocumentWindowsAdapter::currentDocumentShowsDocumentation() const
{
    const Document* document = currentDocument();
    return document && document->isRightViewVisible();
}

bool DocumentWindowsAdapter::currentDocumentIsNew() const
{
    Document* document = currentDocument();
    return document && document->isNewDocument();
}

QString DocumentWindowsAdapter::currentDocumentLanguageUUID() const
{
    Document* document = currentDocument();
    return document ? document->currentLanguageUUID() : QString();
}

void DocumentWindowsAdapter::setCurrentDocumentLanguage(const QString& languageUUID)
{
    if (Document* document = currentDocument())
        document->setCurrentLanguageUUID(languageUUID);
}

void DocumentWindowsAdapter::openUntitledDocument(const QString& languageUUID)
{
    Result<Document*> document = m_documents.newDocument(0);
    // Two tests are needed: the first that the call succeeded, the second that the pointer it
    // holds is not null. An empty language leaves the new document with the language it was
    // created with.
    if (document && *document && !languageUUID.isEmpty())
        (*document)->setCurrentLanguageUUID(languageUUID);
}

// Compares by identity with the top-level windows, so a child widget or a dialog belonging to a
// document window gives false.
bool DocumentWindowsAdapter::isDocumentWindow(const QWidget* window) const
{
    for (WindowController* controller : m_registry.windowControllers()) {
        if (controller->mainWindow() == window)
            return true;
    }
    return false;
}

void DocumentWindowsAdapter::showDocument(const QString& identifier)
{
    if (Document* document = m_registry.documentWithIdentifier(identifier)) {
        m_registry.showDocument(document);
        // The window is looked up only after the document has been shown, and activated last so
        // that it comes forward with the right tab. The lookup may still find none.
        if (WindowController* controller = m_registry.windowControllerForDocument(document, false))
            controller->mainWindow()->activateWindow();
    }
}

void DocumentWindowsAdapter::selectTab(int windowNumber, int tabNumber)
{
    for (WindowController* controller : m_registry.windowControllers()) {
        // Converted as in windows(), so numbers from that list match here. The first match ends
        // the search, and an unknown number changes nothing.
        if (int(controller->windowNumber()) == windowNumber) {
            controller->selectTab(tabNumber);
            controller->showWindow();
            return;
        }
    }
}

// Moves the documents of the other windows into the current one. False means there was no current
// window to merge into; with a single window nothing moves and the result is still true.
bool DocumentWindowsAdapter::mergeAllWindows()
{
    WindowController* target = current();
    if (!target)
        return false;
    // The loop runs over its own copy of the list, so it stays valid even if moving documents
    // changes the registry's set of windows.
    const QList<WindowController*> controllers = m_registry.windowControllers();
    for (WindowController* controller : controllers) {
        if (controller == target)
            continue;
        for (Document* document : controller->documents())
            m_registry.moveDocument(document, target);
    }
    return true;
}

// Differs from openUntitledDocument in leaving the language alone; the outcome is not reported to
// the caller.
void DocumentWindowsAdapter::newDocument()
{
    (void)m_documents.newDocument(0);
}

void DocumentWindowsAdapter::newWindow()
{
    m_registry.newWindow();
}

// The setting is static in the controller class, so it holds for the whole process and not just
// for m_documents.
void DocumentWindowsAdapter::setShouldSuppressReopeningOfWindows(bool suppress)
{
    DocumentController::setShouldSuppressReopeningOfWindows(suppress);
}

bool DocumentWindowsAdapter::shouldSuppressReopeningOfWindows() const
{
    return DocumentController::shouldSuppressReopeningOfWindows();
}

// Runs the completion before returning, exactly once on each path: with the document's identifier
// on success, or with an empty identifier and false on failure.
void DocumentWindowsAdapter::openFile(const QString& path, const OpenCompletion& completion)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QList<Document*> open = m_registry.allDocuments();
    // Must be worked out before the file is opened, since afterwards the document would be found
    // in any case. Canonical paths make a symbolic link and its target count as the same file.
    // They are empty for files that don't exist, so without the emptiness test a missing path
    // would match an untitled document.
    const bool wasOpen = std::any_of(open.begin(), open.end(), [&canonical](const Document* document) {
        return !canonical.isEmpty() && QFileInfo(document->filePath()).canonicalFilePath() == canonical;
    });
    const Result<Document*> opened = m_documents.openDocumentWithPath(path);
    if (!opened || !opened.value()) {
        // Errors the controller classes as silent are left out of the log, but the completion
        // still hears of the failure. A result that succeeded with a null document has no error to
        // read, hence the repeated test.
        if (!opened && !DocumentController::isSilentError(opened.error()))
            qWarning().noquote() << opened.error().message;
        completion({}, false);
        return;
    }
    completion(opened.value()->identifier(), wasOpen);
}

// Has no completion to call, so a failure shows only as a warning in the log.
void DocumentWindowsAdapter::openNewFile(const QString& path)
{
    if (const Result<Document*> opened = m_documents.openNewDocumentWithPath(path); !opened)
        qWarning().noquote() << opened.error().message;
}

// Flattens the tabs of all windows into one list, those of the most recently active window first
// and in tab order within a window.
QList<DocumentWindows::Tab> DocumentWindowsAdapter::allDocuments() const
{
    QList<Tab> tabs;
    for (WindowController* controller : controllersByActivation()) {
        for (Document* document : controller->documents())
            tabs.append({ document->identifier(), document->fullDisplayName(), document->filePath(), document->icon() });
    }
    return tabs;
}

QString DocumentWindowsAdapter::documentText(const QString& identifier) const
{
    const Document* document = m_registry.documentWithIdentifier(identifier);
    if (!document)
        return {};
    // The editor's text comes first because it holds what the user sees now; the document's
    // contents serve when it has no editor. An empty string can mean an empty document,
    // unavailable contents or an unknown identifier.
    return document->editor() ? document->editor()->string() : document->fileContents().value_or(QString());
}

// UTF-8 stands in both for an unknown document and for one with no encoding set.
TextEncoding DocumentWindowsAdapter::documentEncoding(const QString& identifier) const
{
    const Document* document = m_registry.documentWithIdentifier(identifier);
    return document ? document->encoding().value_or(TextEncoding::utf8()) : TextEncoding::utf8();
}

// Does nothing when the document is unknown or has no editor, so callers need not check first.
void DocumentWindowsAdapter::jumpToRange(
    const QString& identifier, Range range, bool highlight, bool center, bool flashAnnotations)
{
    Document* document = m_registry.documentWithIdentifier(identifier);
    DocumentEditorInterface* editor = document ? document->editor() : nullptr;
    if (!editor)
        return;
    editor->jumpToRange(range, highlight, center, flashAnnotations);
}

// Drops the newest back entry if it belongs to the document. With entries A, B and identifier B, A
// remains; with identifier A nothing changes, because only the last entry is looked at.
void DocumentWindowsAdapter::removeTrailingBackEntry(const QString& identifier)
{
    Document* document = m_registry.documentWithIdentifier(identifier);
    WindowController* controller = document ? m_registry.windowControllerForDocument(document, false) : nullptr;
    if (!controller)
        return;
    QList<NavigationItemPtr> stack = controller->navigationBackStack();
    if (stack.isEmpty() || stack.last()->documentIdentifier() != identifier)
        return;
    // This changes a local copy, so the removal takes effect only once the stack is handed back to
    // the controller.
    stack.removeLast();
    controller->setNavigationBackStack(std::move(stack));
}

void DocumentWindowsAdapter::revealInFileBrowser(const QString& path, bool isFolder)
{
    WindowController* controller = m_registry.currentWindowController(true);
    if (!controller)
        return;
    // The sidebar is opened and switched to the browser pane first, so that the item revealed
    // below is on screen.
    controller->setSidebarVisible(true, true);
    FileBrowserPane* browser = controller->fileViewController();
    controller->sidebarViewController()->selectViewController(browser);
    if (isFolder) {
        browser->setRootPath(path);
        return;
    }
    // For /p/src/a.cpp the root becomes /p/src and then a.cpp is selected. The root has to come
    // first, so that the file is in the tree being shown when it is selected.
    browser->setRootPath(QFileInfo(path).absolutePath());
    browser->selectItemWithPath(path);
}

void DocumentWindowsAdapter::activateApplication()
{
    WindowController* controller = current();
    QMainWindow* window = controller ? controller->mainWindow() : nullptr;
    if (!window)
        return;
    // Raising alone doesn't bring back a minimized window, so it is restored first. After that
    // raise() puts it on top and activateWindow() asks for keyboard focus.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace qv

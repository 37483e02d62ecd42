/*
 * Keeps track of the open windows and of which window each document belongs to. A map leads from a
 * document's identifier to its controller, one list holds the controllers and another the order in
 * which they were activated. Opening a document goes through windowControllerForDocument, which
 * picks or makes a window and registers the document there; closing or moving it removes that
 * entry again. Documents reach their window through the methods at the end, which rest on the same
 * lookups.
 */
#include "documents/windows/window_registry.h"

#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "platform/appearance.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QTimer>

#include <limits>

namespace qv {

WindowRegistry::WindowRegistry(WindowServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

WindowRegistry::~WindowRegistry()
{
    // Controllers that are still open go with the registry; they must not call back into it.
    const QList<WindowController*> controllers = m_windowControllers;
    m_windowControllers.clear();
    // The loop runs over the copy, so a controller that reports its closing while being deleted
    // cannot change the list being walked.
    qDeleteAll(controllers);
}

WindowController* WindowRegistry::makeWindowController()
{
    auto* controller = new WindowController(*this);
    // New controllers go to the front, where windowControllerForDocument takes its choice when
    // there is no main window.
    m_windowControllers.prepend(controller);
    connect(controller, &WindowControllerBase::windowActivated, this, &WindowRegistry::windowActivated);
    Q_EMIT windowControllerCreated(controller);
    return controller;
}

void WindowRegistry::noteWindowNumber(quint64 number)
{
    // Keeps the next number above those already in use: with 5 as the next number, 7 raises it to
    // 8 and 3 leaves it at 5.
    if (number >= m_nextWindowNumber)
        m_nextWindowNumber = number + 1;
}

// Finds the window for a document. One that already has a window normally keeps it; otherwise the
// opening mode decides between a tab in an existing window and a new window. Without create no
// window is made for an unplaced document, but in tab mode the call still registers the document
// with the window it picks.
WindowController* WindowRegistry::windowControllerForDocument(Document* document, bool create)
{
    if (!document)
        return nullptr;
    WindowController* chosen = nullptr;
    if (m_windowControllers.isEmpty()) {
        if (!create)
            return nullptr;
    } else if (WindowController* holder = controllerOf(document)) {
        // Looks at the explicit request and not at the effective mode, so a mere preference for
        // windows never splits a document off. A document alone in its window has nothing to be
        // split from.
        if (holder->documents().size() >= 2 && m_openingMode == OpeningMode::Window) {
            // The request is used up before the move, so a lookup made during the move does not
            // split the document again.
            setModeForOpeningNextDocument(OpeningMode::Default);
            holder->newWindowWithMovedDocument(document);
            return currentWindowController();
        }
        return holder;
    } else {
        // The mode has to be read before the reset on the next lines, which would wipe out the
        // request.
        const OpeningMode mode = effectiveModeForOpeningNextDocument();
        if (create)
            setModeForOpeningNextDocument(OpeningMode::Default);
        if (mode == OpeningMode::Window && !create)
            return nullptr;
        if (mode != OpeningMode::Window) {
            // The main window's controller comes first, so the document becomes its tab.
            for (qsizetype i = 0; i < m_windowControllers.size(); ++i) {
                if (m_windowControllers.at(i)->isMainWindow()) {
                    m_windowControllers.swapItemsAt(0, i);
                    break;
                }
            }
            chosen = m_windowControllers.first();
        }
    }
    // No choice has been made when there is no window yet or a new one is wanted, and in both
    // cases create is set.
    if (!chosen)
        chosen = makeWindowController();
    registerDocument(document, chosen);
    return chosen;
}

// Returns the main window if there is one, otherwise the most recently activated. With create set,
// a window is opened only when none exists, and the result can still be null if that fails.
WindowController* WindowRegistry::currentWindowController(bool create)
{
    for (WindowController* controller : std::as_const(m_windowControllers)) {
        if (controller->isMainWindow())
            return controller;
    }
    if (create && m_windowControllers.isEmpty())
        newWindow();
    if (m_windowControllers.isEmpty())
        return nullptr;
    WindowController* front = m_windowControllers.first();
    for (WindowController* controller : std::as_const(m_windowControllers)) {
        // Windows never activated share the largest index, so they lose to any activated one, and
        // between them the earlier in the list stays.
        if (orderedIndex(controller) < orderedIndex(front))
            front = controller;
    }
    return front;
}

void WindowRegistry::setModeForOpeningNextDocument(OpeningMode mode)
{
    m_openingMode = mode;
    // The token ties a timer to its request. If Tab is requested and then Window before the lapse,
    // the first timer finds a different token and leaves the Window request in force.
    const quint32 token = QRandomGenerator::global()->generate();
    m_openingModeToken = token;
    if (mode == OpeningMode::Default)
        return;
    QTimer::singleShot(OpeningModeLapse, this, [this, token] {
        if (m_openingModeToken == token)
            setModeForOpeningNextDocument(OpeningMode::Default);
    });
}

WindowRegistry::OpeningMode WindowRegistry::effectiveModeForOpeningNextDocument() const
{
    // An explicit request wins over the user's preference for tabs or windows.
    if (m_openingMode != OpeningMode::Default)
        return m_openingMode;
    return UserDefaults::standard().boolForKey(QStringLiteral("PreferTabs")) ? OpeningMode::Tab : OpeningMode::Window;
}

Document* WindowRegistry::documentWithIdentifier(const QString& identifier) const
{
    const WindowController* controller = m_documentMap.value(identifier);
    if (!controller)
        return nullptr;
    // The map entry alone is not enough: a document is registered before it becomes a tab, and
    // until then the result is null.
    for (Document* document : controller->documents()) {
        if (document->identifier() == identifier)
            return document;
    }
    return nullptr;
}

void WindowRegistry::registerDocument(Document* document, WindowController* controller)
{
    m_documentMap.insert(document->identifier(), controller);
    // A document is registered again when it moves to another window. The unique connection keeps
    // documentWillClose from running twice for one close.
    connect(document, &DocumentBase::willClose, this, &WindowRegistry::documentWillClose, Qt::UniqueConnection);
}

void WindowRegistry::unregisterDocument(const Document* document)
{
    if (!document)
        return;
    const auto found = m_documentMap.constFind(document->identifier());
    if (found != m_documentMap.constEnd())
        m_documentMap.erase(found);
}

WindowController* WindowRegistry::controllerOf(const Document* document) const
{
    WindowController* controller = document ? m_documentMap.value(document->identifier()).data() : nullptr;
    // The map may still name a window that has closed, since windowControllerDidClose leaves the
    // map alone. Such a controller counts as none.
    return controller && !controller->isClosed() ? controller : nullptr;
}

void WindowRegistry::documentWillClose()
{
    auto* document = qobject_cast<Document*>(sender());
    if (!document)
        return;
    // The controller is told first because finding it needs the map entry that is removed
    // afterwards.
    if (WindowController* controller = controllerOf(document))
        controller->documentWillClose(document);
    unregisterDocument(document);
}

// Takes a document out of its present window, if it has one, and puts it into the target as a tab.
// Without an index the target chooses the position.
void WindowRegistry::moveDocument(Document* document, WindowController* target, std::optional<int> index)
{
    if (!document || !target)
        return;
    if (WindowController* source = controllerOf(document)) {
        source->removeDocument(document);
        source->documentWillClose(document);
        // Must come before the new registration: entries are removed by identifier, so doing it
        // later would delete the target's entry.
        unregisterDocument(document);
        // A window that has lost its last document is closed instead of staying open empty.
        if (source->documents().isEmpty())
            source->close();
    }
    registerDocument(document, target);
    if (!target->documents().isEmpty()) {
        target->insertTabForDocument(document, index.value_or(target->insertionIndexForNewTab()));
    } else {
        // An empty target has no tabs to insert beside, so the document becomes its content and
        // its window is shown.
        target->setDocument(document);
        document->showWindows();
    }
}

WindowController* WindowRegistry::windowHoldingDocument(const Document* document) const
{
    // Asks the windows for the tab itself and not the map, so a document that is registered but
    // not yet a tab is not found.
    for (WindowController* controller : m_windowControllers) {
        if (controller->tabViewItemForDocument(document) >= 0)
            return controller;
    }
    return nullptr;
}

void WindowRegistry::showDocument(Document* document)
{
    WindowController* controller = windowControllerForDocument(document, false);
    if (!controller)
        return;
    controller->selectTabForDocument(document);
    controller->showWindow();
}

// Opens an untitled document in a window of its own, whatever the opening mode. The document comes
// from the service if one is set, otherwise it is a plain new one.
void WindowRegistry::newWindow()
{
    Result<Document*> untitled
        = m_services.openUntitledDocument ? m_services.openUntitledDocument() : Result<Document*>(new Document(this));
    // There are two ways to fail: an error, or success with a null document. Either is logged and
    // no window is made.
    if (!untitled || !*untitled) {
        const QString message = untitled ? QStringLiteral("no document") : untitled.error().message;
        qCWarning(QuorvelLog, "Could not create new window document: %s", qPrintable(message));
        return;
    }
    Document* document = *untitled;
    WindowController* controller = makeWindowController();
    // Registered before makeWindowControllers, so that a lookup made from there finds this window
    // and does not pick another.
    registerDocument(document, controller);
    document->makeWindowControllers();
    document->showWindows();
}

int WindowRegistry::orderedIndex(const WindowController* controller) const
{
    for (qsizetype i = 0; i < m_activationOrder.size(); ++i) {
        if (m_activationOrder.at(i) == controller)
            return int(i);
    }
    return std::numeric_limits<int>::max();
}

void WindowRegistry::windowActivated()
{
    auto* controller = qobject_cast<WindowController*>(sender());
    if (!controller)
        return;
    // Removing the controller before putting it in front keeps it in the list once. Index 0 is
    // therefore the window activated last, and entries that have become null go at the same time.
    m_activationOrder.removeAll(controller);
    m_activationOrder.removeAll(nullptr);
    m_activationOrder.prepend(controller);
}

void WindowRegistry::windowControllerDidClose(WindowController* controller)
{
    m_windowControllers.removeAll(controller);
    m_activationOrder.removeAll(controller);
}

// ---- What documents ask of the registry

QList<Document*> WindowRegistry::allDocuments() const
{
    QList<Document*> documents;
    for (const WindowController* controller : m_windowControllers)
        documents.append(controller->documents());
    return documents;
}

QList<Document*> WindowRegistry::documentsInWindowOf(const Document* document) const
{
    const WindowController* controller = controllerOf(document);
    return controller ? controller->documents() : QList<Document*>();
}

void WindowRegistry::closeDocumentWithoutAnimation(Document* document)
{
    if (document)
        document->close();
}

// Gives the document a window, making one if needed, and reports whether it really ended up as a
// tab there.
bool WindowRegistry::placeDocument(Document* document)
{
    WindowController* controller = windowControllerForDocument(document, true);
    if (!controller)
        return false;
    controller->setDocument(document);
    return controller->tabViewItemForDocument(document) >= 0;
}

Document* WindowRegistry::selectedDocumentInWindowOf(const Document* document) const
{
    const WindowController* controller = controllerOf(document);
    return controller ? controller->tabView()->selectedDocument() : nullptr;
}

void WindowRegistry::selectTabAndShowWindow(Document* document)
{
    showDocument(document);
}

void WindowRegistry::documentShouldClose(Document* document, bool shouldClose)
{
    if (shouldClose && document)
        document->close();
}

void WindowRegistry::setWindowDarkMode(const Document* document, std::optional<bool> dark)
{
    const WindowController* controller = controllerOf(document);
    if (!controller)
        return;
    // Without a value the window follows the application's appearance as it is at this moment.
    Appearance::setDarkMode(controller->window(), dark.value_or(Appearance::applicationDarkMode()));
}

} // namespace qv

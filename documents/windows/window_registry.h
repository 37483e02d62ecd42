#pragma once

#include "documents/document_window_registry.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_services.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace qv {

// The one registry of document windows and of which window holds which document. It decides whether a
// newly opened document becomes a tab of a window or gets a window of its own ("PreferTabs", or the
// opening mode asked for by the next-document commands), and finds documents by identifier. The
// registry owns the window controllers; a controller leaves it when it closes. Main thread only.
class WindowRegistry : public QObject, public DocumentWindowRegistry {
    Q_OBJECT
public:
    // Placement of the next opened document.
    enum class OpeningMode { Default = 0, Tab = 1, Window = 2 };
    // An explicit opening mode applies for this long.
    static constexpr int OpeningModeLapse = 1000; // milliseconds

    explicit WindowRegistry(WindowServices services = {}, QObject* parent = nullptr);
    ~WindowRegistry() override;

    const WindowServices& services() const { return m_services; }
    // Installers fill in their services before the first window is made.
    WindowServices& services() { return m_services; }

    // Every open document window, the most recently made (or brought forward for a document) first.
    const QList<WindowController*>& windowControllers() const { return m_windowControllers; }
    // The window that holds the document, or the one that should receive it (registering the document
    // with it); null when create is false and no window should.
    WindowController* windowControllerForDocument(Document* document, bool create);
    // The main window's controller, else the front-most one; with create, a new window when none exists.
    WindowController* currentWindowController(bool create = true);

    void setModeForOpeningNextDocument(OpeningMode mode);
    OpeningMode modeForOpeningNextDocument() const { return m_openingMode; }
    // The set mode, or by "PreferTabs" a tab or a window.
    OpeningMode effectiveModeForOpeningNextDocument() const;

    Document* documentWithIdentifier(const QString& identifier) const;
    // Maps the document (under its present identifier) to the controller and follows its closing.
    void registerDocument(Document* document, WindowController* controller);
    void unregisterDocument(const Document* document);
    // Moves a document's tab from its window to target (at index, by default where new tabs go); a window
    // left empty closes.
    void moveDocument(Document* document, WindowController* target, std::optional<int> index = std::nullopt);
    // The window whose tabs hold the document; null when none does.
    WindowController* windowHoldingDocument(const Document* document) const;
    // Selects the document's tab and brings its window to the front.
    void showDocument(Document* document);
    // A new window holding a new untitled document.
    void newWindow();
    // A new, empty window inserted first.
    WindowController* makeWindowController();
    WindowController* newWindowForStateRestoration() { return makeWindowController(); }
    // The platform's version browser does not exist here.
    bool isVersionBrowsing() const { return false; }
    Document* versionBrowsingDocument() const { return nullptr; }

    // Numbers of windows: each new window takes the next one.
    quint64 takeNextWindowNumber() { return m_nextWindowNumber++; }
    quint64 nextWindowNumber() const { return m_nextWindowNumber; }
    void noteWindowNumber(quint64 number);

    // The window's place in the activation order (0 the most recently active; windows never active last).
    int orderedIndex(const WindowController* controller) const;
    // Called by a controller when it closes.
    void windowControllerDidClose(WindowController* controller);

    // ---- What documents ask of the registry

    QList<Document*> allDocuments() const override;
    QList<Document*> documentsInWindowOf(const Document* document) const override;
    void closeDocumentWithoutAnimation(Document* document) override;
    bool placeDocument(Document* document) override;
    Document* selectedDocumentInWindowOf(const Document* document) const override;
    void selectTabAndShowWindow(Document* document) override;
    void documentShouldClose(Document* document, bool shouldClose) override;
    void setWindowDarkMode(const Document* document, std::optional<bool> dark) override;

Q_SIGNALS:
    // A new window controller was made (before it holds documents or shows).
    void windowControllerCreated(WindowController* controller);

private:
    void documentWillClose();
    void windowActivated();
    WindowController* controllerOf(const Document* document) const;

    WindowServices m_services;
    QList<WindowController*> m_windowControllers;
    QHash<QString, QPointer<WindowController>> m_documentMap;
    QList<QPointer<WindowController>> m_activationOrder;
    OpeningMode m_openingMode = OpeningMode::Default;
    quint32 m_openingModeToken = 0;
    quint64 m_nextWindowNumber = 0;
};

} // namespace qv

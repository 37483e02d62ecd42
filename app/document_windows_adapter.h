/*
 * Declares the bridge between the shell's abstract DocumentWindows interface and the classes that
 * own windows and documents. The shell calls the overrides with plain values such as identifiers,
 * window numbers and paths, and gets plain values back. Controller and document pointers stay
 * behind the private helpers, so shell code needs no knowledge of those classes.
 */
#pragma once

#include "app/document_windows.h"

namespace qv {

// Forward declarations are enough because the class holds and returns these types only by
// reference or pointer; their headers are needed only where the methods are defined.
class Document;
class DocumentController;
class WindowController;
class WindowRegistry;

// The application shell's view of the document windows, answered by the window registry and the document
// controller.
class DocumentWindowsAdapter : public DocumentWindows {
public:
    // Keeps references to both arguments and owns neither, so both must outlive the adapter.
    DocumentWindowsAdapter(WindowRegistry& registry, DocumentController& documents);

    QList<Window> windows() const override;
    int currentWindowNumber() const override;
    QList<OpenDocument> openDocuments() const override;
    bool currentWindowShowsSidebar() const override;
    QString currentDocumentFolder() const override;
    bool hasCurrentDocument() const override;
    bool currentDocumentShowsConsole() const override;
    bool currentDocumentShowsDocumentation() const override;
    bool currentDocumentIsNew() const override;
    QString currentDocumentLanguageUUID() const override;
    void setCurrentDocumentLanguage(const QString& languageUUID) override;
    void openUntitledDocument(const QString& languageUUID) override;
    bool isDocumentWindow(const QWidget* window) const override;
    void showDocument(const QString& identifier) override;
    void selectTab(int windowNumber, int tabNumber) override;
    bool mergeAllWindows() override;
    void newDocument() override;
    void newWindow() override;
    void setShouldSuppressReopeningOfWindows(bool suppress) override;
    bool shouldSuppressReopeningOfWindows() const override;
    void openFile(const QString& path, const OpenCompletion& completion) override;
    void openNewFile(const QString& path) override;
    QList<Tab> allDocuments() const override;
    QString documentText(const QString& identifier) const override;
    TextEncoding documentEncoding(const QString& identifier) const override;
    void jumpToRange(const QString& identifier, Range range, bool highlight, bool center, bool flashAnnotations) override;
    void removeTrailingBackEntry(const QString& identifier) override;
    void revealInFileBrowser(const QString& path, bool isFolder) override;
    void activateApplication() override;

private:
    // Helpers for the queries above; both may return null, and the pointers are meant for use
    // within one call, not for keeping.
    WindowController* current() const;
    Document* currentDocument() const;
    // The window controllers, the most recently active first.
    QList<WindowController*> controllersByActivation() const;

    WindowRegistry& m_registry;
    DocumentController& m_documents;
};

} // namespace qv

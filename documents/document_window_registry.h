#pragma once

#include <QList>

#include <optional>

namespace qv {

class Document;

// What a document asks of the registry of document windows: which documents are open and which share its
// window, placing and showing it there, and closing one of them quietly. The window layer implements it;
// main thread only.
class DocumentWindowRegistry {
public:
    virtual ~DocumentWindowRegistry() = default;

    // Every document open in any window.
    virtual QList<Document*> allDocuments() const = 0;
    // The documents of the window that holds the document, in tab order; empty when none holds it.
    virtual QList<Document*> documentsInWindowOf(const Document* document) const = 0;
    // Closes the document without asking and without the tab bar's animations.
    virtual void closeDocumentWithoutAnimation(Document* document) = 0;

    // Gives the document a tab in the window that should receive it, opening a window when there is none;
    // true when a window holds it afterwards.
    virtual bool placeDocument(Document* document) { return !documentsInWindowOf(document).isEmpty(); }
    // The document of the selected tab of the window that holds the document; null when none holds it.
    virtual Document* selectedDocumentInWindowOf(const Document* document) const
    {
        (void)document;
        return nullptr;
    }
    // Selects the document's tab and brings its window to the front.
    virtual void selectTabAndShowWindow(Document* document) { (void)document; }
    // The end of a tab's close review: with shouldClose the window lets go of the document's tab and the
    // document closes. By default the document just closes.
    virtual void documentShouldClose(Document* document, bool shouldClose);
    // Draws the window that holds the document dark or light; nothing follows the desktop's look again.
    virtual void setWindowDarkMode(const Document* document, std::optional<bool> dark)
    {
        (void)document;
        (void)dark;
    }
};

} // namespace qv

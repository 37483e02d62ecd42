#pragma once

#include <QList>

namespace qv {

class Document;

// What a document asks of the registry of document windows: which documents are open and which share its
// window, and closing one of them quietly. The window layer implements it; main thread only.
class DocumentWindowRegistry {
public:
    virtual ~DocumentWindowRegistry() = default;

    // Every document open in any window.
    virtual QList<Document*> allDocuments() const = 0;
    // The documents of the window that holds the document, in tab order; empty when none holds it.
    virtual QList<Document*> documentsInWindowOf(const Document* document) const = 0;
    // Closes the document without asking and without the tab bar's animations.
    virtual void closeDocumentWithoutAnimation(Document* document) = 0;
};

} // namespace qv

#pragma once

#include "documents/document.h"

#include <QList>

#include <functional>

namespace qv {
class DocumentLanguageServices;
class DocumentWindowRegistry;
} // namespace qv

namespace qv::detail {

// What all documents share: the makers and services set for them, and the list of those that exist.
struct DocumentContext {
    Document::EditorFactory editorFactory;
    DocumentLanguageServices* languageServices = nullptr;
    DocumentWindowRegistry* windowRegistry = nullptr;
    std::function<quint32()> identifierGenerator;
    std::function<bool()> themeDarknessProvider;
    QList<Document*> liveDocuments;
};

DocumentContext& documentContext();
DocumentLanguageServices& languageServices();
// The open documents: the registry's, else every document that exists.
QList<Document*> openDocuments();

} // namespace qv::detail

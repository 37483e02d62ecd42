#pragma once

#include <QObject>

#include <memory>

class QWidget;

namespace qv {

class Document;
class DocumentationPanel;

// The documentation module's entry. The module holds everything that needs Qt WebEngine; the program
// loads it the first time a web view is needed, so that a start maps none of the web engine. This
// header names no WebEngine type: the program includes it without linking the module.
class DocsPlugin {
public:
    virtual ~DocsPlugin() = default;
    // A new web view (a KQWebView of the documentation profile). Its operations are reachable through
    // Qt's meta-object system (invokable methods, properties and signals).
    virtual QWidget* makeWebView(QWidget* parent) = 0;
    // The documentation panel of a document, on the program's user defaults and language store.
    virtual std::unique_ptr<DocumentationPanel> makeDocumentationPanel(Document& document) = 0;
};

} // namespace qv

#define QV_DOCS_PLUGIN_IID "org.quorvel.DocsPlugin/2"
Q_DECLARE_INTERFACE(qv::DocsPlugin, QV_DOCS_PLUGIN_IID)

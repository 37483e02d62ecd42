#pragma once

#include <QObject>

class QWidget;

namespace qv {

// The documentation module's entry. The module holds everything that needs Qt WebEngine; the program
// loads it the first time a web view is needed, so that a start maps none of the web engine. This
// header names no WebEngine type: the program includes it without linking the module.
class DocsPlugin {
public:
    virtual ~DocsPlugin() = default;
    // A new web view (a KQWebView of the documentation profile). Its operations are reachable through
    // Qt's meta-object system (invokable methods, properties and signals).
    virtual QWidget* makeWebView(QWidget* parent) = 0;
};

} // namespace qv

#define QV_DOCS_PLUGIN_IID "org.quorvel.DocsPlugin/1"
Q_DECLARE_INTERFACE(qv::DocsPlugin, QV_DOCS_PLUGIN_IID)

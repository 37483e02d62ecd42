#pragma once

#include <QString>

class QWidget;

namespace qv {

class DocsPlugin;

// The documentation module (lib/quorvel/quorvel-docs.so beside the program's bin folder): the web view
// and everything else that needs Qt WebEngine, loaded the first time it is needed and never unloaded (the
// web engine cannot be shut down and started again in one process). Main thread.
class DocsModule {
public:
    static QString defaultPath();

    explicit DocsModule(QString path = defaultPath());

    // Loads the module on first use; null when it cannot be loaded (error() says why, and the reason is
    // logged once).
    DocsPlugin* plugin();
    QString error() const { return m_error; }

    // A new web view of the module, or null when the module cannot be loaded.
    QWidget* makeWebView(QWidget* parent);

private:
    QString m_path;
    bool m_tried = false;
    DocsPlugin* m_plugin = nullptr;
    QString m_error;
};

} // namespace qv

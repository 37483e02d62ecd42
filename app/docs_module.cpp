/*
 * Loads the documentation plug-in from a shared library at its first use and makes web views
 * through it; the outcome is remembered, so after a failure later calls return null without
 * another attempt.
 */
#include "app/docs_module.h"

#include "docs/docs_plugin.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/web_engine_module.h"

#include <QDir>

namespace qv {

QString DocsModule::defaultPath()
{
    return QDir::cleanPath(Paths::programFolder() + QStringLiteral("/../lib/quorvel/quorvel-docs.so"));
}

DocsModule::DocsModule(QString path)
    : m_path(std::move(path))
{
}

DocsPlugin* DocsModule::plugin()
{
    if (m_tried)
        return m_plugin;
    m_tried = true;
    QObject* instance = loadWebEngineModule(m_path, QStringLiteral("documentation"), &m_error);
    m_plugin = qobject_cast<DocsPlugin*>(instance);
    // An instance that fails the cast is a library of another kind; with no instance, m_error
    // stays as the loader left it.
    if (instance && !m_plugin) {
        m_error = QStringLiteral("%1 is not the documentation module").arg(m_path);
        qCWarning(QuorvelLog).noquote() << "The documentation module could not be loaded:" << m_error;
    }
    return m_plugin;
}

QWidget* DocsModule::makeWebView(QWidget* parent)
{
    DocsPlugin* docs = plugin();
    return docs ? docs->makeWebView(parent) : nullptr;
}

} // namespace qv

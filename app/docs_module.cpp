#include "app/docs_module.h"

#include "docs/docs_plugin.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/web_engine_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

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
    if (const std::optional<QString> refusal = webEngineUnavailableReason()) {
        m_error = *refusal;
        qCWarning(QuorvelLog).noquote() << "The documentation module was not loaded:" << m_error;
        return nullptr;
    }
    // Qt WebEngine shares one OpenGL context among its views; asked for before its libraries load, so
    // that they see it is on its way (the module makes it as it starts).
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QPluginLoader loader(m_path);
    // Every symbol bound at once, so that a program lacking one fails the load with its name.
    loader.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    QObject* instance = loader.instance();
    m_plugin = qobject_cast<DocsPlugin*>(instance);
    if (!m_plugin) {
        m_error = instance ? QStringLiteral("%1 is not the documentation module").arg(m_path) : loader.errorString();
        if (!m_error.contains(m_path))
            m_error += QStringLiteral(" (%1)").arg(m_path);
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

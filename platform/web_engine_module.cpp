#include "platform/web_engine_module.h"

#include "platform/log.h"
#include "platform/web_engine_sandbox.h"

#include <QCoreApplication>
#include <QPluginLoader>

namespace qv {

QObject* loadWebEngineModule(const QString& path, const QString& what, QString* error)
{
    if (const std::optional<QString> refusal = webEngineUnavailableReason()) {
        *error = *refusal;
        qCWarning(QuorvelLog).noquote() << QStringLiteral("The %1 module was not loaded:").arg(what) << *error;
        return nullptr;
    }
    // Qt WebEngine asks for one OpenGL context that all others share; the module makes it as it starts.
    // Asked for here, before the module's libraries load, so that they see it is on its way. Asked for
    // before the application object, Qt would make that context (and load the GL driver) at every
    // start; this late, Qt warns that it should have been set earlier.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QPluginLoader loader(path);
    // Every symbol bound at once, so that a program lacking one fails the load with its name.
    loader.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    QObject* instance = loader.instance();
    if (!instance) {
        *error = loader.errorString();
        if (!error->contains(path))
            *error += QStringLiteral(" (%1)").arg(path);
        qCWarning(QuorvelLog).noquote() << QStringLiteral("The %1 module could not be loaded:").arg(what) << *error;
    }
    return instance;
}

} // namespace qv

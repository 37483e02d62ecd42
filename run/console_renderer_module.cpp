#include "run/console_renderer_module.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/web_engine_sandbox.h"
#include "run/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPluginLoader>
#include <QPointer>

namespace qv {

namespace {

// Stands in for the module when it could not be loaded: the rendered types show why.
class UnavailableRenderer : public ConsoleRenderer {
public:
    explicit UnavailableRenderer(QString reason)
        : m_reason(std::move(reason))
    {
    }
    ~UnavailableRenderer() override
    {
        delete m_webLabel;
        delete m_pdfLabel;
    }

    void leaveType(int, int) override { }
    QWidget* viewForType(int type) override
    {
        const bool pdf = type == ConsoleTypePDF;
        QPointer<QLabel>& label = pdf ? m_pdfLabel : m_webLabel;
        if (!label) {
            label = new QLabel();
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setText(pdf ? Console::tr("PDF output is not available: %1").arg(m_reason)
                               : Console::tr("Rendered output is not available: %1").arg(m_reason));
        }
        return label;
    }
    void render(int) override { }

private:
    QString m_reason;
    QPointer<QLabel> m_webLabel;
    QPointer<QLabel> m_pdfLabel;
};

struct Module {
    QString path;
    bool tried = false;
    ConsoleRendererPlugin* plugin = nullptr;
    QString error;

    ConsoleRendererPlugin* load()
    {
        if (tried)
            return plugin;
        tried = true;
        if (const std::optional<QString> refusal = webEngineUnavailableReason()) {
            error = *refusal;
            qCWarning(QuorvelLog).noquote() << "The rendered-output module was not loaded:" << error;
            return nullptr;
        }
        // Qt WebEngine asks for one OpenGL context that all others share; the module makes it as it starts.
        // Asked for here, before the module's libraries load, so that they see it is on its way. Asked for
        // before the application object, Qt would make that context (and load the GL driver) at every
        // start; this late, Qt warns that it should have been set earlier.
        if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // Never unloaded: the web engine cannot be shut down and started again in one process.
        QPluginLoader loader(path);
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
        QObject* instance = loader.instance();
        plugin = qobject_cast<ConsoleRendererPlugin*>(instance);
        if (!plugin) {
            error = instance ? QStringLiteral("%1 is not a rendered-output module").arg(path) : loader.errorString();
            if (!error.contains(path))
                error += QStringLiteral(" (%1)").arg(path);
            qCWarning(QuorvelLog).noquote() << "The rendered-output module could not be loaded:" << error;
        }
        return plugin;
    }
};

} // namespace

QString ConsoleRendererModule::defaultPath()
{
    return QDir::cleanPath(Paths::programFolder() + QStringLiteral("/../lib/quorvel/quorvel-rendered-output.so"));
}

void ConsoleRendererModule::installLazily(const QString& path)
{
    auto module = std::make_shared<Module>();
    module->path = path;
    Console::setRendererFactory([module](Console& console) -> std::unique_ptr<ConsoleRenderer> {
        if (ConsoleRendererPlugin* plugin = module->load())
            return plugin->makeRenderer(console);
        return std::make_unique<UnavailableRenderer>(module->error);
    });
}

} // namespace qv

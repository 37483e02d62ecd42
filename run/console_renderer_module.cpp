#include "run/console_renderer_module.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/web_engine_module.h"
#include "run/console.h"

#include <QDir>
#include <QLabel>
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
        // A label may already have been deleted along with a parent widget; its QPointer is then
        // null and deleting it does nothing.
        delete m_webLabel;
        delete m_pdfLabel;
    }

    void leaveType(int, int) override { }
    QWidget* viewForType(int type) override
    {
        const bool pdf = type == ConsoleTypePDF;
        // The types other than PDF share one label, which is made again if its previous parent
        // took it down.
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
        // Set before loading, so a failed attempt is not repeated and its error stays available
        // for later consoles.
        tried = true;
        QObject* instance = loadWebEngineModule(path, QStringLiteral("rendered-output"), &error);
        plugin = qobject_cast<ConsoleRendererPlugin*>(instance);
        // The library loaded but its object lacks the plugin interface, so the error is written
        // here; with no instance, the loader's own error stands.
        if (instance && !plugin) {
            error = QStringLiteral("%1 is not a rendered-output module").arg(path);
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
    // Shared ownership keeps the load result alive inside the factory after this function returns.
    // Nothing is loaded yet.
    auto module = std::make_shared<Module>();
    module->path = path;
    Console::setRendererFactory([module](Console& console) -> std::unique_ptr<ConsoleRenderer> {
        if (ConsoleRendererPlugin* plugin = module->load())
            return plugin->makeRenderer(console);
        return std::make_unique<UnavailableRenderer>(module->error);
    });
}

} // namespace qv

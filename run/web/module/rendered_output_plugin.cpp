#include "controls/web/local_web_schemes.h"
#include "run/console_renderer_module.h"
#include "run/web/console_rendered_output.h"

#include <QObject>

// Qt WebEngine's set-up of the OpenGL context that its views share with the engine: run as the application
// object is made when a program links Qt WebEngine, but not when it is loaded later, as here (exported by
// Qt WebEngine, declared in none of its public headers).
namespace QtWebEngineCore {
void initialize();
}

namespace qv {

// The entry of the rendered-output module: hands the program the consoles' renderer.
class RenderedOutputPlugin : public QObject, public ConsoleRendererPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QV_CONSOLE_RENDERER_PLUGIN_IID)
    Q_INTERFACES(qv::ConsoleRendererPlugin)
public:
    RenderedOutputPlugin()
    {
        registerLocalWebSchemes();
        QtWebEngineCore::initialize();
    }

    std::unique_ptr<ConsoleRenderer> makeRenderer(Console& console) override
    {
        return std::make_unique<ConsoleRenderedOutput>(console);
    }
};

} // namespace qv

#include "rendered_output_plugin.moc"

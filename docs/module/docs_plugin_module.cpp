#include "controls/web/local_web_schemes.h"
#include "docs/docs_plugin.h"
#include "docs/documentation_controller.h"
#include "docs/kq_web_view.h"
#include "platform/user_defaults.h"

#include <QObject>

// Qt WebEngine's set-up of the OpenGL context that its views share with the engine: run as the application
// object is made when a program links Qt WebEngine, but not when it is loaded later, as here (exported by
// Qt WebEngine, declared in none of its public headers). It does its work once per process.
namespace QtWebEngineCore {
void initialize();
}

namespace qv {

class DocsPluginModule : public QObject, public DocsPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QV_DOCS_PLUGIN_IID)
    Q_INTERFACES(qv::DocsPlugin)
public:
    DocsPluginModule()
    {
        registerLocalWebSchemes();
        QtWebEngineCore::initialize();
    }

    QWidget* makeWebView(QWidget* parent) override { return new KQWebView(parent); }
    std::unique_ptr<DocumentationPanel> makeDocumentationPanel(Document& document) override
    {
        return std::make_unique<DocumentationController>(document, UserDefaults::standard());
    }
};

} // namespace qv

#include "docs_plugin_module.moc"

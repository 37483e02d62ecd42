#include "app/app_services.h"
#include "app/docs_module.h"
#include "docs/docs_plugin.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"

namespace qv {

// The documentation module is loaded when a web view or a documentation panel is first needed, not at
// launch. Each document makes its panel when it is first shown or asked for a look-up.
void installDocs(AppServices& services)
{
    services.docs = std::make_unique<DocsModule>();
    DocsModule* docs = services.docs.get();
    Document::setDocumentationPanelFactory([docs](Document& document) -> std::unique_ptr<DocumentationPanel> {
        DocsPlugin* plugin = docs->plugin();
        return plugin ? plugin->makeDocumentationPanel(document) : nullptr;
    });
}

} // namespace qv

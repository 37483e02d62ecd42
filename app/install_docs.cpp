#include "app/app_services.h"
#include "app/docs_module.h"

namespace qv {

// The documentation module is loaded when a web view is first needed, not at launch.
void installDocs(AppServices& services)
{
    services.docs = std::make_unique<DocsModule>();
}

} // namespace qv

#include "app/app_services.h"
#include "debugger/debug_controller.h"
#include "run/runner.h"

namespace qv {

// Every runner gets a debug controller, so that a debug run drives its debugger through the bundle's
// adapter script and the prompt process.
void installDebugger(AppServices&)
{
    Runner::addInitBlock([](Runner& runner) { DebugController::install(runner); });
}

} // namespace qv

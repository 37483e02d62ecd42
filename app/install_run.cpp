#include "app/app_services.h"
#include "run/run_helper.h"

namespace qv {

// The login shell is asked for the PATH of runs right away, on a thread of its own: a slow profile then
// delays neither the first window nor the first run.
void installRun(AppServices&)
{
    RunHelper::determinePathVariableInBackground();
}

} // namespace qv

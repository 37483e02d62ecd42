#include "app/after_first_paint.h"
#include "app/app_services.h"
#include "run/run_helper.h"

namespace qv {

// The login shell is asked for the PATH of runs on a thread of its own as soon as the first window has
// painted (a profile can keep several processes busy for seconds): a slow profile then delays neither the
// first window nor the first run, which waits only for what is left of the answer.
void installRun(AppServices&)
{
    runAfterFirstPaint([] { RunHelper::determinePathVariableInBackground(); });
}

} // namespace qv

#include "app/after_first_paint.h"
#include "app/app_services.h"
#include "run/run_helper.h"

#include <QCoreApplication>
#include <QTimer>

namespace qv {

namespace {

// A profile can keep several processes busy for a second or more: they should not compete with the
// files the start opens, which may still be on their way to the screen when the first widget paints.
constexpr int ProbeDelayAfterFirstPaintMilliseconds = 1000;

} // namespace

// The login shell is asked for the PATH of runs on a thread of its own soon after launch, so that its
// answer is there when the first run needs it; a run or linter started earlier starts the probe itself
// and waits only for what is left of it. The main thread never waits for the shell.
void installRun(AppServices&)
{
    runAfterFirstPaint([] {
        QTimer::singleShot(ProbeDelayAfterFirstPaintMilliseconds, QCoreApplication::instance(),
            [] { RunHelper::determinePathVariableInBackground(); });
    });
}

} // namespace qv

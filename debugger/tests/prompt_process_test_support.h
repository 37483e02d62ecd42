#pragma once

#include "debugger/prompt_process.h"
#include "run/process.h"
#include "testsupport/wait_until.h"

#include <QProcessEnvironment>
#include <QThread>

#include <memory>

namespace qv::test {

inline Process::Environment processEnvironment()
{
    Process::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

// Lets the debugger answer while nothing drains, then drains once: the drains of a test happen where
// it says, not whenever the timer fires.
inline void settle(PromptProcess& process, int milliseconds = 300)
{
    QThread::msleep(milliseconds);
    process.flush();
}

} // namespace qv::test

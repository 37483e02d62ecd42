#pragma once

#include <QStringList>

namespace qv {

// The calling thread's stack, innermost first, one line per frame in the crash-report layout:
// "<n>   <image>   0x<address> <symbol> + <offset>". `skip` leaves out that many innermost frames
// (this function's own frame is always left out).
QStringList captureCallStack(int skip = 0);

} // namespace qv

#pragma once

#include <QStringList>

#include <memory>
#include <vector>

namespace qv {

// The calling thread's stack, innermost first, one line per frame in the crash-report layout:
// "<n>   <image>   0x<address> <symbol> + <offset>". `skip` leaves out that many innermost frames
// (this function's own frame is always left out).
QStringList captureCallStack(int skip = 0);

// A base of the project's exceptions: the return addresses of the stack where the exception was made,
// taken cheaply and turned into crash-report lines only when a report asks for them. Copies share them.
class ThrowSite {
public:
    QStringList callStack() const;

protected:
    ThrowSite();

private:
    std::shared_ptr<const std::vector<void*>> m_frames;
};

} // namespace qv

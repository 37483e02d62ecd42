#pragma once

#include <QStringList>

#include <memory>
#include <typeinfo>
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
    virtual ~ThrowSite() = default;
    QStringList callStack() const;
    // The standard exception type a `Traced` one stands for, for reports to name; null for the others.
    virtual const std::type_info* standardType() const { return nullptr; }

protected:
    ThrowSite();
    ThrowSite(const ThrowSite&) = default;
    ThrowSite& operator=(const ThrowSite&) = default;

private:
    std::shared_ptr<const std::vector<void*>> m_frames;
};

// A standard exception that remembers where it was thrown: callers catch it as the standard type, and a
// crash report written where it is caught names the function that threw it rather than the catcher.
template <typename Exception> class Traced : public Exception, public ThrowSite {
public:
    using Exception::Exception;
    const std::type_info* standardType() const override { return &typeid(Exception); }
};

} // namespace qv

#include "platform/exception_guard.h"

#include "platform/log.h"

#include <exception>

namespace qv {

bool callCatchingExceptions(const QString& where, const std::function<void()>& work) noexcept
{
    QString what;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        what = QStringLiteral("unknown exception");
    }
    try {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: %2").arg(where, what);
    } catch (...) {
        // Logging failed too (out of memory); nothing more can be done here.
    }
    return false;
}

} // namespace qv

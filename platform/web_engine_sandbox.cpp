/*
 * Ordinary users pass on the effective user id alone; root passes only if one of two environment
 * variables, read afresh at each call, turns the sandbox off.
 */
#include "platform/web_engine_sandbox.h"

#include <QByteArrayList>

#include <unistd.h>

namespace qv {

std::optional<QString> webEngineUnavailableReason()
{
    if (::geteuid() != 0)
        return std::nullopt;
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")
        || qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--no-sandbox"))
        return std::nullopt;
    return QStringLiteral("Web views cannot run as root with their sandbox on. Run Quorvel as your own user, or "
                          "set QTWEBENGINE_DISABLE_SANDBOX=1 to run them without it.");
}

} // namespace qv

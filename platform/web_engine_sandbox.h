#pragma once

#include <QString>

#include <optional>

namespace qv {

// Why Qt WebEngine cannot start in this process, or nothing. Its sandbox refuses to run for root and
// the engine then ends the whole process; it runs as root only when the user opted out of the sandbox
// ("--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS, or QTWEBENGINE_DISABLE_SANDBOX set).
std::optional<QString> webEngineUnavailableReason();

} // namespace qv

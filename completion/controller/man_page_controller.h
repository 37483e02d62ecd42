#pragma once

#include "platform/text/attributed_string.h"

#include <QString>

#include <functional>
#include <optional>

namespace qv {

// The reader of manual pages that candidate descriptions come from. The stand-in knows no page; the
// program installs the real reader.
class ManPageController {
public:
    virtual ~ManPageController() = default;

    // The page of that name (in the section, or the first one that has it) as text with attributes, or
    // nullopt when there is no such page. The handler may run later, on the main thread.
    using Handler = std::function<void(const std::optional<AttributedStringValue>& page)>;
    virtual void getManPage(const QString& name, const std::optional<QString>& section, Handler handler)
    {
        handler(std::nullopt);
    }
    // The same, waited for on the calling thread (a completion thread, say).
    virtual std::optional<AttributedStringValue> manPage(const QString& name, const std::optional<QString>& section)
    {
        return std::nullopt;
    }

    static ManPageController& shared();
    // The reader in use (not owned); null puts the stand-in back. Any thread.
    static void setShared(ManPageController* controller);
};

} // namespace qv

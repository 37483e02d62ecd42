/*
 * Gives nullopt both for an unset QV_TMPDIR and for a folder that isPrivateDirectory rejects, so a
 * caller cannot tell the two apart.
 */
#include "tools/tracolin/context.h"

#include "tools/common/private_files.h"

namespace qv::tracolin {

std::optional<std::string> Context::privateTempDirectory() const
{
    auto dir = env("QV_TMPDIR");
    if (!dir || !tools::isPrivateDirectory(*dir))
        return std::nullopt;
    return dir;
}

} // namespace qv::tracolin

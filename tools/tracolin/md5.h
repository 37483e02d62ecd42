#pragma once

#include <string>
#include <string_view>

namespace qv::tracolin {

// The MD5 digest (RFC 1321) of the bytes, as 32 lower-case hexadecimal digits. Used to name files, not for
// security.
std::string md5Hex(std::string_view bytes);

} // namespace qv::tracolin

/*
 * Prints an Error as its toString() text, "domain (code): message".
 */
#include "platform/error.h"

#include <ostream>

namespace qv {

std::ostream& operator<<(std::ostream& os, const Error& e)
{
    return os << e.toString().toStdString();
}

} // namespace qv

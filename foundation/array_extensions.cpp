#include "foundation/array_extensions.h"

#include <thread>

namespace qv::detail {

int processorCount()
{
    static const int count = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return n == 0 ? 4 : static_cast<int>(n);
    }();
    return count;
}

} // namespace qv::detail

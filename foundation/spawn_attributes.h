#pragma once

#include <spawn.h>

namespace qv {

// Initialises the spawn attributes of a child as the program starts its tools: leading its own process
// group (so that it can be ended with everything it started), with the default handling of SIGPIPE,
// SIGINT and SIGTERM and no signal blocked.
void initChildSpawnAttributes(posix_spawnattr_t* attributes);

} // namespace qv

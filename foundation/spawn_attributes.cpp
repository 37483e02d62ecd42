/*
 * Prepares the attributes for spawning a child process, pairing the signal sets and the group with
 * the flags that make them count.
 */
#include "foundation/spawn_attributes.h"

#include <csignal>

namespace qv {

void initChildSpawnAttributes(posix_spawnattr_t* attributes)
{
    posix_spawnattr_init(attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    posix_spawnattr_setsigmask(attributes, &noMask);
    // Zero makes the child's own process id its group id.
    posix_spawnattr_setpgroup(attributes, 0);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

} // namespace qv

#include "syntax/detail/storage_threads.h"

#include "platform/thread_cache.h"

namespace qv::detail {

// Never destroyed: a thread waiting for work may still use its cache while the program ends.
ThreadCache& parseThreads()
{
    static ThreadCache* const cache = new ThreadCache(QStringLiteral("Parse"));
    return *cache;
}

ThreadCache& scopesBlockThreads()
{
    static ThreadCache* const cache = new ThreadCache(QStringLiteral("Scopes block"));
    return *cache;
}

} // namespace qv::detail

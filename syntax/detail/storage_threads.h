#pragma once

namespace qv {
class ThreadCache;
}

namespace qv::detail {

// The threads scoped text storages run their background work on, kept between pieces of work: a long
// text is parsed in hundreds of pieces, and every pass of the linters starts a block per linter. Blocks
// run at the program's priority, as parses do: they allocate scopes from the pools the main thread
// allocates from, and a block thread made nicer, preempted while it held a pool's lock, held up the main
// thread for tens of milliseconds on a busy machine.
ThreadCache& parseThreads();
ThreadCache& scopesBlockThreads();

} // namespace qv::detail

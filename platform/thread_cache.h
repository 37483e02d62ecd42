#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace qv {

// Threads kept for background work that starts often and briefly: each piece of work runs on a thread
// that finished earlier work and waits for more, so the thread handing it over neither creates a thread
// nor waits for one to end (either can take milliseconds on a busy machine). When no thread is waiting,
// the cache's own starter thread (made by the first such call) creates one; a thread that has waited
// `idleMilliseconds` for work ends. There is no limit on the number of threads: work that waits for other
// work of the same cache never waits for a thread.
//
// Destroying a cache lets its threads end once they have done the work handed to them; the program's
// caches are never destroyed, as a thread may still wait for work while it ends.
//
// run() may be called from any thread. Work runs in the order it was handed over, on whichever thread is
// free; an exception leaving it is caught and logged.
class ThreadCache {
public:
    explicit ThreadCache(QString name, int idleMilliseconds = 10000);
    ~ThreadCache();
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;

    void run(std::function<void()> work);

    const QString& name() const;

    // The cache's threads: waiting for work, and all (for tests).
    int waitingThreadCount() const;
    int threadCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace qv

#pragma once

#include <functional>
#include <mutex>
#include <vector>

class QObject;

namespace qv {

// Closures that run when an object goes away. A class whose instances announce their release holds
// a DeallocObserver as a member; its destructor calls every closure once, in the order they were
// added, on the thread that destroys the object. Closures may be added from several threads.
class DeallocObserver {
public:
    DeallocObserver() = default;
    DeallocObserver(const DeallocObserver&) = delete;
    DeallocObserver& operator=(const DeallocObserver&) = delete;
    ~DeallocObserver();

    void observe(std::function<void()> block);

    // For QObjects: block runs when object is destroyed (after closures added earlier).
    static void observe(QObject* object, std::function<void()> block);

private:
    std::mutex m_mutex; // guards m_blocks
    std::vector<std::function<void()>> m_blocks;
};

// Runs block when object is destroyed; DeallocObserver::observe(object, block).
void addDeallocObserver(QObject* object, std::function<void()> block);

} // namespace qv

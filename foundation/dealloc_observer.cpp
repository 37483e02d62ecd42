/*
 * Runs stored closures when their holder is destroyed, or ties a closure to the destruction of a
 * QObject.
 */
#include "foundation/dealloc_observer.h"

#include "platform/call_stack.h"

#include <QObject>

#include <stdexcept>

namespace qv {

DeallocObserver::~DeallocObserver()
{
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard lock(m_mutex);
        blocks.swap(m_blocks);
    }
    // Called outside the lock, so a block may use the mutex again. A block must not throw: an
    // exception leaving a destructor ends the program.
    for (const auto& block : blocks)
        block();
}

void DeallocObserver::observe(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_blocks.push_back(std::move(block));
}

void DeallocObserver::observe(QObject* object, std::function<void()> block)
{
    if (!object)
        throw Traced<std::invalid_argument>("nil argument");
    // Connections to destroyed() run in the order they were made, on the destroying thread.
    QObject::connect(object, &QObject::destroyed, [block = std::move(block)] { block(); });
}

void addDeallocObserver(QObject* object, std::function<void()> block)
{
    DeallocObserver::observe(object, std::move(block));
}

} // namespace qv

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace qv::detail {

// Objects named by 32-bit handles instead of pointers, for fields that a million scopes each hold: a handle
// is half a pointer's width. Handle 0 names nothing. Any thread resolves a handle without a lock; adding
// and removing take the table's lock. A removed handle is given out again, so the owner removes an
// object's handle only when nothing can still hold it.
template <typename T> class HandleTable {
public:
    static constexpr std::uint32_t ChunkBits = 12;
    static constexpr std::uint32_t ChunkSize = 1u << ChunkBits;
    static constexpr std::uint32_t MaxChunks = 1u << 12; // 16 M handles

    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    std::uint32_t insert(T* object)
    {
        std::lock_guard guard(m_mutex);
        std::uint32_t handle;
        if (!m_free.empty()) {
            handle = m_free.back();
            m_free.pop_back();
        } else {
            if (m_next == ChunkSize * MaxChunks)
                throw std::bad_alloc();
            handle = m_next++;
            std::atomic<std::atomic<T*>*>& chunk = m_chunks[handle >> ChunkBits];
            if (!chunk.load(std::memory_order_relaxed))
                chunk.store(new std::atomic<T*>[ChunkSize](), std::memory_order_release);
        }
        slot(handle).store(object, std::memory_order_release);
        return handle;
    }

    void remove(std::uint32_t handle)
    {
        if (!handle)
            return;
        std::lock_guard guard(m_mutex);
        slot(handle).store(nullptr, std::memory_order_relaxed);
        m_free.push_back(handle);
    }

    T* at(std::uint32_t handle) const
    {
        if (!handle)
            return nullptr;
        return slot(handle).load(std::memory_order_acquire);
    }

private:
    std::atomic<T*>& slot(std::uint32_t handle) const
    {
        return m_chunks[handle >> ChunkBits].load(std::memory_order_acquire)[handle & (ChunkSize - 1)];
    }

    std::mutex m_mutex;
    std::atomic<std::atomic<T*>*> m_chunks[MaxChunks] = {};
    std::uint32_t m_next = 1;
    std::vector<std::uint32_t> m_free;
};

} // namespace qv::detail

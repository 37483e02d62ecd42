#pragma once

#include <mutex>
#include <utility>

namespace qv {

// An object paired with its own recursive lock. Users lock around every use of object(); the class
// itself locks nothing. Share it by std::shared_ptr when several owners use it. Meets the standard's
// Lockable requirements, so std::lock_guard and std::unique_lock work on it.
template <class T>
class ThreadSafeObject {
public:
    explicit ThreadSafeObject(T object = T()) : m_object(std::move(object)) {}
    ThreadSafeObject(const ThreadSafeObject&) = delete;
    ThreadSafeObject& operator=(const ThreadSafeObject&) = delete;

    T& object() { return m_object; }
    const T& object() const { return m_object; }

    void lock() { m_lock.lock(); }
    bool try_lock() { return m_lock.try_lock(); }
    void unlock() { m_lock.unlock(); }

private:
    T m_object;                    // guarded by m_lock, by convention of its users
    std::recursive_mutex m_lock;
};

} // namespace qv

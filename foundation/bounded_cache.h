#pragma once

#include <QCache>

#include <mutex>
#include <optional>
#include <utility>

namespace qv {

// A thread-safe memo that keeps the `capacity` most recently used entries, so that a long run of
// distinct keys (patterns typed into a search field, patterns of tool output) does not grow it without
// end. Values are copied out under the lock.
template <class Key, class Value> class BoundedCache {
public:
    explicit BoundedCache(qsizetype capacity)
        : m_cache(capacity)
    {
    }

    std::optional<Value> object(const Key& key) const
    {
        std::lock_guard lock(m_mutex);
        if (const Value* value = m_cache.object(key))
            return *value;
        return std::nullopt;
    }

    void setObject(const Key& key, Value value)
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(key, new Value(std::move(value)));
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_cache.clear();
    }

    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_cache.count();
    }

private:
    mutable std::mutex m_mutex; // guards m_cache
    mutable QCache<Key, Value> m_cache; // a look-up moves the entry to the front
};

} // namespace qv

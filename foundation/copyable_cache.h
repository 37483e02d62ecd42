#pragma once

#include "foundation/detail/identity.h"
#include "platform/call_stack.h"

#include <QtGlobal>

#include <algorithm>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace qv {

namespace detail {

template <class T>
bool isNullValue(const T& value)
{
    if constexpr (std::is_pointer_v<T> || IsSmartPointer<T>::value)
        return !value;
    else
        return false;
}

} // namespace detail

// A small thread-safe memo whose keys compare by equality and hash. Copying takes a snapshot under
// the source's lock, so a copy handed to a background job is independent afterwards. Each operation
// holds the lock only around one look-up or store; values are copied out before it is released.
// A null value (an empty pointer) cannot be stored: std::invalid_argument "nil argument".
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class CopyableCache {
public:
    using Storage = std::unordered_map<Key, Value, Hash, Equal>;

    CopyableCache() = default;
    CopyableCache(const CopyableCache& other) : m_storage(other.snapshot()) {}
    CopyableCache& operator=(const CopyableCache& other)
    {
        if (this != &other) {
            auto copy = other.snapshot();
            std::lock_guard lock(m_mutex);
            m_storage = std::move(copy);
        }
        return *this;
    }

    std::optional<Value> object(const Key& key) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_storage)
            return std::nullopt;
        const auto it = m_storage->find(key);
        return it == m_storage->end() ? std::nullopt : std::optional<Value>(it->second);
    }

    void setObject(const Value& value, const Key& key)
    {
        if (detail::isNullValue(value))
            throw Traced<std::invalid_argument>("nil argument");
        std::lock_guard lock(m_mutex);
        if (!m_storage)
            m_storage = std::make_unique<Storage>();
        m_storage->insert_or_assign(key, value);
    }

    void removeObject(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        if (m_storage)
            m_storage->erase(key);
    }

    void removeAllObjects()
    {
        std::lock_guard lock(m_mutex);
        m_storage.reset();
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_storage ? m_storage->size() : 0;
    }

protected:
    // Runs f(storage) under the lock; storage is created first when create is set, else may be null.
    template <class F>
    decltype(auto) withStorage(bool create, F&& f) const
    {
        std::lock_guard lock(m_mutex);
        if (create && !m_storage)
            m_storage = std::make_unique<Storage>();
        return f(m_storage.get());
    }

private:
    std::unique_ptr<Storage> snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_storage ? std::make_unique<Storage>(*m_storage) : nullptr;
    }

    mutable std::mutex m_mutex;                // guards m_storage
    mutable std::unique_ptr<Storage> m_storage; // made on the first store
};

// The key of a CopyablePointerCache: an object's identity, never its contents. It does not keep the
// object alive. A key made from a shared pointer remembers which object it stood for, so an entry is
// not handed out for a later object that happens to occupy the freed object's address.
class IdentityKey {
public:
    // A constant or an object known to outlive the cache. Throws "nil argument" for null.
    IdentityKey(const void* address) : m_value(reinterpret_cast<quintptr>(address))
    {
        if (!address)
            throw Traced<std::invalid_argument>("nil argument");
    }

    // An object whose lifetime the cache follows. Throws "nil argument" for null.
    template <class T>
    IdentityKey(const std::shared_ptr<T>& object)
        : m_value(reinterpret_cast<quintptr>(object.get())), m_owner(object), m_tracked(true)
    {
        if (!object)
            throw Traced<std::invalid_argument>("nil argument");
    }

    // A number standing for an identity, such as a combined hash.
    static IdentityKey fromNumber(quint64 value)
    {
        IdentityKey key;
        key.m_value = static_cast<quintptr>(value);
        return key;
    }

    quintptr value() const { return m_value; }

    // Whether an entry stored under this key may answer a look-up with lookup.
    bool answers(const IdentityKey& lookup) const
    {
        if (!m_tracked)
            return true;
        if (m_owner.expired())
            return false;
        return !lookup.m_tracked || (!m_owner.owner_before(lookup.m_owner) && !lookup.m_owner.owner_before(m_owner));
    }

    bool isStale() const { return m_tracked && m_owner.expired(); }

private:
    IdentityKey() = default;

    quintptr m_value = 0;
    std::weak_ptr<const void> m_owner;
    bool m_tracked = false;
};

// A CopyableCache keyed by object identity: one pointer hash per look-up. Two distinct objects with
// equal contents are two keys. Entries of freed key objects are never returned and are dropped when
// met.
template <class Value>
class CopyablePointerCache : private CopyableCache<quintptr, std::pair<IdentityKey, Value>> {
    using Base = CopyableCache<quintptr, std::pair<IdentityKey, Value>>;

public:
    std::optional<Value> object(const IdentityKey& key) const
    {
        return this->withStorage(false, [&](auto* storage) -> std::optional<Value> {
            if (!storage)
                return std::nullopt;
            const auto it = storage->find(key.value());
            if (it == storage->end())
                return std::nullopt;
            if (!it->second.first.answers(key)) {
                storage->erase(it);
                return std::nullopt;
            }
            return it->second.second;
        });
    }

    void setObject(const Value& value, const IdentityKey& key)
    {
        if (detail::isNullValue(value))
            throw Traced<std::invalid_argument>("nil argument");
        this->withStorage(true, [&](auto* storage) {
            storage->insert_or_assign(key.value(), std::pair(key, value));
            // Keys that died without a look-up would otherwise pile up.
            if (storage->size() >= m_sweepAt) {
                std::erase_if(*storage, [](const auto& entry) { return entry.second.first.isStale(); });
                m_sweepAt = std::max<std::size_t>(64, storage->size() * 2);
            }
        });
    }

    void removeObject(const IdentityKey& key) { Base::removeObject(key.value()); }
    using Base::count;
    using Base::removeAllObjects;

private:
    mutable std::size_t m_sweepAt = 64; // guarded by the base's lock
};

} // namespace qv

#pragma once

#include "platform/call_stack.h"

#include <QHashFunctions>

#include <functional>
#include <memory>
#include <stdexcept>

namespace qv {

// Wraps an object so that equality and hashing go by the object's identity instead of its contents:
// two wrappers are equal when they wrap the same object. Lets objects with value equality (strings,
// for instance) serve as distinct keys of hashes and sets.
template <class T>
class LiteralIsEqualObject {
public:
    // Throws std::invalid_argument "nil argument" for a null object.
    explicit LiteralIsEqualObject(std::shared_ptr<T> object) : m_object(std::move(object))
    {
        if (!m_object)
            throw Traced<std::invalid_argument>("nil argument");
    }

    const std::shared_ptr<T>& object() const { return m_object; }
    T* operator->() const { return m_object.get(); }
    T& operator*() const { return *m_object; }

    // The wrapped object's own equality.
    bool isEqualUsingIsEqual(const T& other) const { return *m_object == other; }

    friend bool operator==(const LiteralIsEqualObject& a, const LiteralIsEqualObject& b)
    {
        return a.m_object == b.m_object;
    }
    friend bool operator==(const LiteralIsEqualObject& a, const std::shared_ptr<T>& b) { return a.m_object == b; }

    friend std::size_t qHash(const LiteralIsEqualObject& o, std::size_t seed = 0)
    {
        return qHash(static_cast<const void*>(o.m_object.get()), seed);
    }

private:
    std::shared_ptr<T> m_object;
};

} // namespace qv

template <class T>
struct std::hash<qv::LiteralIsEqualObject<T>> {
    std::size_t operator()(const qv::LiteralIsEqualObject<T>& o) const
    {
        return std::hash<const void*>()(o.object().get());
    }
};

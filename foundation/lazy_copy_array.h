#pragma once

#include "foundation/detail/identity.h"
#include "platform/range.h"

#include <QList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qv {

// A list made from another list and a copier that copies each element only when it is first read:
// copying a large collection of objects for a background job costs one list copy and a flag per
// element until elements are used, and only the used ones are ever copied.
//
// Several threads may read one array at once: every read that copies, and each whole enumeration,
// holds the array's recursive lock, so an element is copied exactly once and every reader sees the
// same copy. Changes (insert, remove, replace) must not overlap reads. A copy of the array shares the
// elements already copied and copies the others on its own first reads.
template <class T>
class LazyCopyArray {
public:
    using Copier = std::function<T(const T&)>;

    LazyCopyArray() = default;

    // Holds the elements of source, each to be copied with copier when first read.
    LazyCopyArray(const QList<T>& source, Copier copier)
        : m_storage(source.begin(), source.end()), m_toCopy(source.size(), 1), m_copier(std::move(copier))
    {
    }

    // Holds elements as they are: nothing to copy.
    explicit LazyCopyArray(const QList<T>& elements)
        : m_storage(elements.begin(), elements.end()), m_toCopy(elements.size(), 0)
    {
    }

    LazyCopyArray(const LazyCopyArray& other)
    {
        std::lock_guard lock(other.m_lock);
        m_storage = other.m_storage;
        m_toCopy = other.m_toCopy;
        m_copier = other.m_copier;
    }

    LazyCopyArray& operator=(const LazyCopyArray& other)
    {
        if (this != &other) {
            LazyCopyArray copy(other);
            std::scoped_lock lock(m_lock);
            m_storage = std::move(copy.m_storage);
            m_toCopy = std::move(copy.m_toCopy);
            m_copier = std::move(copy.m_copier);
        }
        return *this;
    }

    Index count() const { return Index(m_storage.size()); }
    bool isEmpty() const { return m_storage.empty(); }

    // --- Reading: each copies what it hands out ---

    // The element at index, copied first if it is still the source's. Throws RangeException.
    T at(Index index) const
    {
        std::lock_guard lock(m_lock);
        checkIndex(index);
        copyAt(index);
        return m_storage[index];
    }

    // The elements of range, copied first where needed. Throws RangeException.
    QList<T> objects(Range range) const
    {
        std::lock_guard lock(m_lock);
        checkRange(range, count());
        QList<T> result;
        result.reserve(range.length);
        for (Index i = range.location; i < range.end(); ++i) {
            copyAt(i);
            result.append(m_storage[i]);
        }
        return result;
    }

    void copyObjectsInRange(Range range) const
    {
        std::lock_guard lock(m_lock);
        checkRange(range, count());
        for (Index i = range.location; i < range.end(); ++i)
            copyAt(i);
    }

    // Calls f(element, index, stop) for each element in order (from the last when reverse), copying
    // each just before handing it over. Setting stop ends the walk. f may read this array.
    template <class F>
    void enumerateObjects(F&& f, bool reverse = false) const
    {
        std::lock_guard lock(m_lock);
        bool stop = false;
        const Index n = count();
        for (Index k = 0; k < n && !stop; ++k) {
            const Index i = reverse ? n - 1 - k : k;
            copyAt(i);
            f(std::as_const(m_storage[i]), i, stop);
        }
    }

    // The same over the given ranges of indexes, in order; all of them are copied first.
    template <class F>
    void enumerateObjectsAtIndexes(const QList<Range>& ranges, F&& f) const
    {
        std::lock_guard lock(m_lock);
        for (const Range& r : ranges)
            checkRange(r, count());
        for (const Range& r : ranges) {
            for (Index i = r.location; i < r.end(); ++i)
                copyAt(i);
        }
        bool stop = false;
        for (const Range& r : ranges) {
            for (Index i = r.location; i < r.end() && !stop; ++i)
                f(std::as_const(m_storage[i]), i, stop);
        }
    }

    // The element as stored: the source's object when it has not been read yet.
    T atNoCopy(Index index) const
    {
        std::lock_guard lock(m_lock);
        checkIndex(index);
        return m_storage[index];
    }

    // --- Searches without copying ---

    // Equality search over the elements as stored (an unread element compares as the source's).
    Index indexOfObject(const T& object) const
    {
        std::lock_guard lock(m_lock);
        for (Index i = 0; i < count(); ++i) {
            if (detail::equalElements(m_storage[i], object))
                return i;
        }
        return NotFound;
    }

    bool containsObject(const T& object) const { return indexOfObject(object) != NotFound; }

    // Identity search. An element not yet read is the source's object, not this array's, so a hit on
    // it counts as not found.
    Index indexOfObjectIdenticalTo(const T& object) const { return indexOfObjectIdenticalTo(object, {0, count()}); }

    Index indexOfObjectIdenticalTo(const T& object, Range range) const
    {
        std::lock_guard lock(m_lock);
        checkRange(range, count());
        for (Index i = range.location; i < range.end(); ++i) {
            if (detail::identical(m_storage[i], object))
                return m_toCopy[i] ? NotFound : i;
        }
        return NotFound;
    }

    // --- Changes: by one thread, while no other reads. Elements put in are never copied. ---

    void insertObject(const T& object, Index index)
    {
        if (index < 0 || index > count())
            throw RangeException(index, count());
        m_storage.insert(m_storage.begin() + index, object);
        m_toCopy.insert(m_toCopy.begin() + index, 0);
    }

    void removeObjectAtIndex(Index index)
    {
        checkIndex(index);
        m_storage.erase(m_storage.begin() + index);
        m_toCopy.erase(m_toCopy.begin() + index);
    }

    void addObject(const T& object) { insertObject(object, count()); }

    void removeLastObject()
    {
        if (!isEmpty())
            removeObjectAtIndex(count() - 1);
    }

    void replaceObjectAtIndex(Index index, const T& object)
    {
        checkIndex(index);
        m_storage[index] = object;
        m_toCopy[index] = 0;
    }

private:
    void checkIndex(Index index) const
    {
        if (index < 0 || index >= count())
            throw RangeException(index, count());
    }

    // Under m_lock.
    void copyAt(Index i) const
    {
        if (m_toCopy[i]) {
            m_storage[i] = m_copier(m_storage[i]);
            m_toCopy[i] = 0;
        }
    }

    mutable std::vector<T> m_storage;          // source objects not yet copied, copies, and later additions
    mutable std::vector<std::uint8_t> m_toCopy; // 1 while the element is still the source's
    Copier m_copier;
    mutable std::recursive_mutex m_lock; // guards copying on read; recursive because f of an enumeration may read
};

} // namespace qv

#pragma once

#include <QDebug>
#include <QHashFunctions>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// An immutable pair usable as a hash key. Either member may be absent. Copies share one identity:
// a tuple is equal to its copies, and to another tuple when both members are present on both sides
// and equal; a tuple with an absent member is equal only to its own copies.
template <class First, class Second>
class Tuple {
public:
    Tuple(std::optional<First> first, std::optional<Second> second)
        : m_d(std::make_shared<const Data>(Data{std::move(first), std::move(second)}))
    {
    }

    const std::optional<First>& firstObject() const { return m_d->first; }
    const std::optional<Second>& secondObject() const { return m_d->second; }

    friend bool operator==(const Tuple& a, const Tuple& b)
    {
        if (a.m_d == b.m_d)
            return true;
        return a.firstObject() && b.firstObject() && a.secondObject() && b.secondObject()
               && *a.firstObject() == *b.firstObject() && *a.secondObject() == *b.secondObject();
    }

    std::size_t hash() const
    {
        const std::size_t h1 = firstObject() ? std::hash<First>()(*firstObject()) : 0;
        const std::size_t h2 = secondObject() ? std::hash<Second>()(*secondObject()) : 0;
        return h1 ^ h2;
    }

    friend QDebug operator<<(QDebug dbg, const Tuple& t)
    {
        QDebugStateSaver saver(dbg);
        dbg.nospace() << "Tuple(";
        if (t.firstObject())
            dbg << *t.firstObject();
        else
            dbg << "nil";
        dbg << ", ";
        if (t.secondObject())
            dbg << *t.secondObject();
        else
            dbg << "nil";
        dbg << ")";
        return dbg;
    }

private:
    struct Data {
        std::optional<First> first;
        std::optional<Second> second;
    };
    std::shared_ptr<const Data> m_d;
};

template <class First, class Second>
std::size_t qHash(const Tuple<First, Second>& t, std::size_t seed = 0)
{
    return t.hash() ^ seed;
}

} // namespace qv

template <class First, class Second>
struct std::hash<qv::Tuple<First, Second>> {
    std::size_t operator()(const qv::Tuple<First, Second>& t) const { return t.hash(); }
};

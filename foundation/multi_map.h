#pragma once

#include "foundation/traversable_collection.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace qv {

// Option words of one side of a MultiMap. Other bits are ignored; 0 means MultiMapUnique.
inline constexpr quint64 MultiMapUnique = quint64(1) << 48;  // a value at most once per partner (and in the ordered list)
inline constexpr quint64 MultiMapOrdered = quint64(1) << 49; // the side lists its values in insertion order

// Relates keys to objects many to many and answers both directions. A key or object with a single
// partner is stored directly; a container is made only when a second partner arrives and dissolved
// again when one is left, so the common one-to-one case costs one hash entry per direction.
//
// A side that is exactly MultiMapUnique keeps several partners in a hash set; every other side keeps
// them in a vector (refusing duplicates when the unique bit is set). An ordered side also keeps the
// list of its values in order of first insertion (one entry per insertion when duplicates are
// allowed); a value leaves that list when its last association goes.
//
// Copies are independent: containers are copied, keys and objects are copied as values (so shared
// pointers share their objects). Takes no locks: users serialise access.
//
// As a TraversableCollection its children are allObjects(); replacing a child replaces that object
// under all its keys.
template <class Key, class Object, class KeyHash = std::hash<Key>, class KeyEqual = std::equal_to<Key>,
          class ObjectHash = std::hash<Object>, class ObjectEqual = std::equal_to<Object>>
class MultiMap : public TraversableCollection {
    // One direction: partner -> its value, or the container of its values.
    template <class Partner, class Value, class PartnerHash, class PartnerEqual, class ValueHash, class ValueEqual>
    struct Side {
        using Set = std::unordered_set<Value, ValueHash, ValueEqual>;
        using Entry = std::variant<Value, std::vector<Value>, Set>;

        std::unordered_map<Partner, Entry, PartnerHash, PartnerEqual> entries;
        quint64 options = MultiMapUnique; // of the values
        std::vector<Value> ordered;       // the values in insertion order, when the options ask for it

        bool unique() const { return options & MultiMapUnique; }
        bool isOrdered() const { return options & MultiMapOrdered; }
        bool exactlyUnique() const { return (options & (MultiMapUnique | MultiMapOrdered)) == MultiMapUnique; }

        static bool equal(const Value& a, const Value& b) { return ValueEqual()(a, b); }

        void noteAdded(const Value& v)
        {
            if (!isOrdered())
                return;
            if (unique() && std::any_of(ordered.begin(), ordered.end(), [&](const Value& e) { return equal(e, v); }))
                return;
            ordered.push_back(v);
        }

        // Returns whether anything changed.
        bool add(const Partner& p, const Value& v)
        {
            const auto it = entries.find(p);
            if (it == entries.end()) {
                entries.emplace(p, Entry(std::in_place_index<0>, v));
                noteAdded(v);
                return true;
            }
            Entry& e = it->second;
            if (auto* set = std::get_if<2>(&e))
                return set->insert(v).second; // exactly unique: no ordered list
            if (auto* array = std::get_if<1>(&e)) {
                if (unique() && std::any_of(array->begin(), array->end(), [&](const Value& x) { return equal(x, v); }))
                    return false;
                array->push_back(v);
                noteAdded(v);
                return true;
            }
            const Value single = std::get<0>(e);
            if (unique() && equal(single, v))
                return false;
            if (exactlyUnique())
                e = Entry(std::in_place_index<2>, Set{single, v});
            else
                e = Entry(std::in_place_index<1>, std::vector<Value>{single, v});
            noteAdded(v);
            return true;
        }

        void remove(const Partner& p, const Value& v)
        {
            const auto it = entries.find(p);
            if (it == entries.end())
                return;
            Entry& e = it->second;
            if (auto* set = std::get_if<2>(&e)) {
                if (!set->erase(v))
                    return;
                if (set->size() == 1)
                    e = Entry(std::in_place_index<0>, *set->begin());
                else if (set->empty())
                    entries.erase(it);
            } else if (auto* array = std::get_if<1>(&e)) {
                std::erase_if(*array, [&](const Value& x) { return equal(x, v); });
                if (array->size() == 1)
                    e = Entry(std::in_place_index<0>, array->front());
                else if (array->empty())
                    entries.erase(it);
            } else if (equal(std::get<0>(e), v)) {
                entries.erase(it);
            }
        }

        // Drops v from the ordered list once v has no association left.
        void forgetIfUnused(const Value& v, bool stillUsed)
        {
            if (isOrdered() && !stillUsed)
                std::erase_if(ordered, [&](const Value& x) { return equal(x, v); });
        }

        std::vector<Value> values(const Partner& p) const
        {
            const auto it = entries.find(p);
            if (it == entries.end())
                return {};
            return std::visit(
                [](const auto& x) -> std::vector<Value> {
                    using X = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<X, Value>)
                        return {x};
                    else
                        return std::vector<Value>(x.begin(), x.end());
                },
                it->second);
        }

        std::size_t count(const Partner& p) const
        {
            const auto it = entries.find(p);
            if (it == entries.end())
                return 0;
            if (const auto* array = std::get_if<1>(&it->second))
                return array->size();
            if (const auto* set = std::get_if<2>(&it->second))
                return set->size();
            return 1;
        }

        std::optional<Value> any(const Partner& p) const
        {
            const auto it = entries.find(p);
            if (it == entries.end())
                return std::nullopt;
            if (const auto* array = std::get_if<1>(&it->second))
                return array->front();
            if (const auto* set = std::get_if<2>(&it->second))
                return *set->begin();
            return std::get<0>(it->second);
        }

        bool holds(const Partner& p, const Value& v) const
        {
            const auto it = entries.find(p);
            if (it == entries.end())
                return false;
            if (const auto* array = std::get_if<1>(&it->second))
                return std::any_of(array->begin(), array->end(), [&](const Value& x) { return equal(x, v); });
            if (const auto* set = std::get_if<2>(&it->second))
                return set->contains(v);
            return equal(std::get<0>(it->second), v);
        }

        std::vector<Partner> partners() const
        {
            std::vector<Partner> result;
            result.reserve(entries.size());
            for (const auto& [partner, entry] : entries)
                result.push_back(partner);
            return result;
        }

        void clear()
        {
            entries.clear();
            ordered.clear();
        }
    };

    using ObjectSide = Side<Key, Object, KeyHash, KeyEqual, ObjectHash, ObjectEqual>; // key -> objects
    using KeySide = Side<Object, Key, ObjectHash, ObjectEqual, KeyHash, KeyEqual>;    // object -> keys

public:
    using Representation = std::unordered_map<Key, std::vector<Object>, KeyHash, KeyEqual>;

    // Both sides unique and unordered.
    MultiMap() : MultiMap(MultiMapUnique, MultiMapUnique) {}
    MultiMap(const MultiMap&) = default;
    MultiMap& operator=(const MultiMap&) = default;
    MultiMap(MultiMap&&) = default;
    MultiMap& operator=(MultiMap&&) = default;

    MultiMap(quint64 keyOptions, quint64 objectOptions)
    {
        m_keyForObject.options = keyOptions ? keyOptions : MultiMapUnique;
        m_objectForKey.options = objectOptions ? objectOptions : MultiMapUnique;
    }

    // Keys unique and ordered; objects ordered, duplicates allowed.
    static MultiMap makeOrdered() { return MultiMap(MultiMapUnique | MultiMapOrdered, MultiMapOrdered); }
    // Both sides unique and ordered.
    static MultiMap makeOrderedUniqued()
    {
        return MultiMap(MultiMapUnique | MultiMapOrdered, MultiMapUnique | MultiMapOrdered);
    }

    // An empty map with the same options.
    MultiMap emptyCopy() const { return MultiMap(m_keyForObject.options, m_objectForKey.options); }

    quint64 additionalKeyOptions() const { return m_keyForObject.options; }
    quint64 additionalObjectOptions() const { return m_objectForKey.options; }

    // --- Changes ---

    void addObject(const Object& object, const Key& key)
    {
        const bool added = m_objectForKey.add(key, object);
        m_keyForObject.add(object, key);
        m_mutations += added;
    }

    // Replaces every object of key by object; without an object only removes the key.
    void setObject(const std::optional<Object>& object, const Key& key)
    {
        removeKey(key);
        if (object)
            addObject(*object, key);
    }

    void removeObject(const Object& object, const Key& key)
    {
        if (!m_keyForObject.holds(object, key))
            return;
        ++m_mutations;
        m_objectForKey.remove(key, object);
        m_keyForObject.remove(object, key);
        m_objectForKey.forgetIfUnused(object, m_keyForObject.entries.contains(object));
        m_keyForObject.forgetIfUnused(key, m_objectForKey.entries.contains(key));
    }

    void removeObject(const Object& object)
    {
        const std::vector<Key> keys = m_keyForObject.values(object);
        m_mutations += !keys.empty();
        for (const Key& key : keys)
            m_objectForKey.remove(key, object);
        m_keyForObject.entries.erase(object);
        m_objectForKey.forgetIfUnused(object, false);
        for (const Key& key : keys)
            m_keyForObject.forgetIfUnused(key, m_objectForKey.entries.contains(key));
    }

    void removeKey(const Key& key)
    {
        const std::vector<Object> objects = m_objectForKey.values(key);
        m_mutations += !objects.empty();
        for (const Object& object : objects)
            m_keyForObject.remove(object, key);
        m_objectForKey.entries.erase(key);
        m_keyForObject.forgetIfUnused(key, false);
        for (const Object& object : objects)
            m_objectForKey.forgetIfUnused(object, m_keyForObject.entries.contains(object));
    }

    // Moves the objects of oldKey to newKey; without a new key only removes oldKey.
    void replaceKey(const Key& oldKey, const std::optional<Key>& newKey)
    {
        if (newKey && KeyEqual()(oldKey, *newKey))
            return;
        const std::vector<Object> objects = m_objectForKey.values(oldKey);
        removeKey(oldKey);
        if (newKey) {
            for (const Object& object : objects)
                addObject(object, *newKey);
        }
    }

    // Moves the keys of oldObject to newObject; without a new object only removes oldObject.
    void replaceObject(const Object& oldObject, const std::optional<Object>& newObject)
    {
        if (newObject && ObjectEqual()(oldObject, *newObject))
            return;
        const std::vector<Key> keys = m_keyForObject.values(oldObject);
        removeObject(oldObject);
        if (newObject) {
            for (const Key& key : keys)
                addObject(*newObject, key);
        }
    }

    void removeAllObjects()
    {
        m_mutations += countOfKeys() > 0;
        m_objectForKey.clear();
        m_keyForObject.clear();
    }

    // --- Queries ---

    std::size_t countOfObjectsForKey(const Key& key) const { return m_objectForKey.count(key); }
    std::size_t countOfKeysForObject(const Object& object) const { return m_keyForObject.count(object); }
    std::vector<Object> objectsForKey(const Key& key) const { return m_objectForKey.values(key); }
    std::vector<Key> keysForObject(const Object& object) const { return m_keyForObject.values(object); }
    std::optional<Object> anyObjectForKey(const Key& key) const { return m_objectForKey.any(key); }
    std::optional<Key> anyKeyForObject(const Object& object) const { return m_keyForObject.any(object); }
    std::size_t countOfKeys() const { return m_objectForKey.entries.size(); }
    std::size_t countOfObjects() const { return m_keyForObject.entries.size(); }

    // Keys in hash order, or in insertion order when the key side is ordered.
    std::vector<Key> allKeys() const
    {
        return m_keyForObject.isOrdered() ? m_keyForObject.ordered : m_objectForKey.partners();
    }

    // Objects in hash order, or in insertion order when the object side is ordered.
    std::vector<Object> allObjects() const
    {
        return m_objectForKey.isOrdered() ? m_objectForKey.ordered : m_keyForObject.partners();
    }

    // Calls f(key) for every key, in the order of allKeys(), without copying. f must not change the map.
    template <class F>
    void forEachKey(F&& f) const
    {
        if (m_keyForObject.isOrdered()) {
            for (const Key& key : m_keyForObject.ordered)
                f(key);
        } else {
            for (const auto& entry : m_objectForKey.entries)
                f(entry.first);
        }
    }

    // Every key with its objects.
    Representation dictionaryRepresentation() const
    {
        Representation result;
        for (const auto& entry : m_objectForKey.entries)
            result.emplace(entry.first, m_objectForKey.values(entry.first));
        return result;
    }

    // Replaces the contents by the associations of representation.
    void setDictionaryRepresentation(const Representation& representation)
    {
        removeAllObjects();
        for (const auto& [key, objects] : representation) {
            for (const Object& object : objects)
                addObject(object, key);
        }
    }

    friend bool operator==(const MultiMap& a, const MultiMap& b)
    {
        return a.m_objectForKey.entries == b.m_objectForKey.entries;
    }

    // "<MultiMap 0x...> (2 keys)" and a line per key with its objects; needs QDebug output for both types.
    QString toDebugString() const
    {
        QString text;
        QDebug dbg(&text);
        dbg.nospace().noquote();
        const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
        dbg << "<MultiMap " << static_cast<const void*>(this) << "> (" << countOfKeys() << " key"
            << plural(countOfKeys()) << ")";
        forEachKey([&](const Key& key) {
            const std::vector<Object> objects = objectsForKey(key);
            dbg << "\n  " << key << " (" << objects.size() << " object" << plural(objects.size()) << "):";
            for (const Object& object : objects)
                dbg << "\n    " << object;
        });
        return text;
    }

    // --- Traversal ---

    std::optional<Children> getChildren() const override
    {
        Children children;
        for (const Object& object : allObjects())
            children.children.append(QVariant::fromValue(object));
        return children;
    }

    bool replaceObject(const QVariant& old, const QVariant& replacement, const QVariant&) override
    {
        replaceObject(old.value<Object>(), std::optional<Object>(replacement.value<Object>()));
        return true;
    }

    quint64 mutationCount() const override { return m_mutations; }

private:
    ObjectSide m_objectForKey;
    KeySide m_keyForObject;
    quint64 m_mutations = 0;
};

} // namespace qv

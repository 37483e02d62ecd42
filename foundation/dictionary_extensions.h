#pragma once

// Operations on dictionaries (QHash, QMap and QVariantMap alike). As with the list operations, a
// copy is made only at the first change; an operation with nothing to change returns the dictionary
// it was given, sharing its data. A mapping function takes (key, value, bool& stop) and returns the
// new key or value, or std::nullopt to drop the entry; stop ends the walk after the current entry.

#include "foundation/detail/identity.h"

#include <QList>

#include <optional>

namespace qv {

// True when both hold the same keys with identical values (the same object, for pointers).
template <class Map>
bool isEqualToDictionaryWithIdenticalObjects(const Map& dictionary, const Map& other)
{
    if (dictionary.size() != other.size())
        return false;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const auto found = other.constFind(it.key());
        if (found == other.cend() || !detail::identical(it.value(), found.value()))
            return false;
    }
    return true;
}

// The entries of the given keys that the dictionary has.
template <class Map>
Map dictionaryWithObjectsForKeys(const Map& dictionary, const QList<typename Map::key_type>& keys)
{
    Map result;
    for (const auto& key : keys) {
        const auto found = dictionary.constFind(key);
        if (found != dictionary.cend())
            result.insert(key, found.value());
    }
    return result;
}

// The entries under the keys map(key, value, stop) gives; entries mapped to std::nullopt dropped.
template <class Map, class F>
Map dictionaryByMappingKeys(const Map& dictionary, F&& mapper)
{
    std::optional<Map> result;
    bool stop = false;
    for (auto it = dictionary.cbegin(); it != dictionary.cend() && !stop; ++it) {
        const std::optional<typename Map::key_type> key = mapper(it.key(), it.value(), stop);
        if (key && detail::identical(*key, it.key()))
            continue;
        if (!result)
            result = dictionary;
        if (key)
            result->insert(*key, it.value());
        result->remove(it.key());
    }
    return result ? *result : dictionary;
}

// The entries with the values map(key, value, stop) gives; entries mapped to std::nullopt dropped.
template <class Map, class F>
Map dictionaryByMappingValues(const Map& dictionary, F&& mapper)
{
    std::optional<Map> result;
    bool stop = false;
    for (auto it = dictionary.cbegin(); it != dictionary.cend() && !stop; ++it) {
        std::optional<typename Map::mapped_type> value = mapper(it.key(), it.value(), stop);
        if (value && detail::identical(*value, it.value()))
            continue;
        if (!result)
            result = dictionary;
        if (value)
            result->insert(it.key(), std::move(*value));
        else
            result->remove(it.key());
    }
    return result ? *result : dictionary;
}

// The dictionary with other's entries added; other wins on equal keys.
template <class Map>
Map dictionaryByAddingEntriesFromDictionary(const Map& dictionary, const Map& other)
{
    if (other.isEmpty())
        return dictionary;
    Map result = dictionary;
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

template <class Map>
Map dictionaryBySettingObject(const Map& dictionary, const typename Map::mapped_type& value,
                              const typename Map::key_type& key)
{
    Map result = dictionary;
    result.insert(key, value);
    return result;
}

template <class Map>
Map dictionaryByRemovingKey(const Map& dictionary, const typename Map::key_type& key)
{
    if (!dictionary.contains(key))
        return dictionary;
    Map result = dictionary;
    result.remove(key);
    return result;
}

// In place: moves entries to the keys map(key, value, stop) gives, or drops them. The keys are
// visited in the order they had before the walk.
template <class Map, class F>
void mapKeys(Map& dictionary, F&& mapper)
{
    bool stop = false;
    for (const auto& key : dictionary.keys()) {
        const auto found = dictionary.constFind(key);
        if (found == dictionary.cend())
            continue;
        const auto value = found.value();
        const std::optional<typename Map::key_type> newKey = mapper(key, value, stop);
        if (!newKey || !detail::identical(*newKey, key)) {
            if (newKey)
                dictionary.insert(*newKey, value);
            dictionary.remove(key);
        }
        if (stop)
            return;
    }
}

// In place: replaces values by map(key, value, stop), or drops them.
template <class Map, class F>
void mapValues(Map& dictionary, F&& mapper)
{
    bool stop = false;
    for (const auto& key : dictionary.keys()) {
        const auto found = dictionary.constFind(key);
        if (found == dictionary.cend())
            continue;
        std::optional<typename Map::mapped_type> value = mapper(key, found.value(), stop);
        if (!value)
            dictionary.remove(key);
        else if (!detail::identical(*value, found.value()))
            dictionary.insert(key, std::move(*value));
        if (stop)
            return;
    }
}

} // namespace qv

/*
 * Tests helpers that derive new dictionaries and sets from existing ones, or change a dictionary
 * in place. Callbacks return an optional, where an empty one drops the entry, and can set a flag
 * to stop early. When nothing changes, the copying helpers must hand back the same shared data,
 * which the tests see through Qt's isSharedWith; comparing contents would not show a needless
 * copy.
 */
#include "foundation/dictionary_extensions.h"
#include "foundation/set_extensions.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <memory>

using namespace qv;

TEST(DictionaryExtensions, CopiesOnlyWhenSomethingChanges)
{
    const QVariantMap dictionary{{"a", 1}, {"b", 2}};
    // Each value comes back as it was, so the result must still share its data with the input.
    const auto same = dictionaryByMappingValues(dictionary, [](const QString&, const QVariant& v, bool&) {
        return std::optional(v);
    });
    EXPECT_TRUE(same.isSharedWith(dictionary));
    const auto dropped = dictionaryByMappingValues(dictionary, [](const QString& k, const QVariant& v, bool&) {
        return k == "a" ? std::nullopt : std::optional(QVariant(v.toInt() * 10));
    });
    // The entry "a" is dropped and 2 becomes 20. The extra parentheses are needed because a macro
    // would split its arguments at the commas inside the braces.
    EXPECT_EQ(dropped, (QVariantMap{{"b", 20}}));

    // Removing a key that is not there changes nothing, so no copy is made.
    EXPECT_TRUE(dictionaryByRemovingKey(dictionary, "x").isSharedWith(dictionary));
    EXPECT_EQ(dictionaryByRemovingKey(dictionary, "a"), (QVariantMap{{"b", 2}}));
    EXPECT_TRUE(dictionaryByAddingEntriesFromDictionary(dictionary, {}).isSharedWith(dictionary));
    // On a clash the added entry wins: "b" goes from 2 to 3, while "a" stays.
    EXPECT_EQ(dictionaryByAddingEntriesFromDictionary(dictionary, {{"b", 3}, {"c", 4}}),
              (QVariantMap{{"a", 1}, {"b", 3}, {"c", 4}}));
    EXPECT_EQ(dictionaryBySettingObject(dictionary, 5, "a"), (QVariantMap{{"a", 5}, {"b", 2}}));
    // A key that is missing from the dictionary, here "x", is left out without an error.
    EXPECT_EQ(dictionaryWithObjectsForKeys(dictionary, {"a", "x"}), (QVariantMap{{"a", 1}}));
}

TEST(DictionaryExtensions, MappingKeys)
{
    const QHash<QString, int> dictionary{{"a", 1}, {"b", 2}, {"c", 3}};
    // The callback sees the value too and drops by it: "b" holds 2 and vanishes, while the others
    // keep their values under new keys.
    const auto renamed = dictionaryByMappingKeys(dictionary, [](const QString& k, int v, bool&) {
        return v == 2 ? std::nullopt : std::optional(k.toUpper());
    });
    EXPECT_EQ(renamed, (QHash<QString, int>{{"A", 1}, {"C", 3}}));
    EXPECT_TRUE(dictionaryByMappingKeys(dictionary, [](const QString& k, int, bool&) {
                    return std::optional(k);
                }).isSharedWith(dictionary));

    // A QMap is used because it visits its keys in order, which fixes where the stop takes effect.
    // A QHash could reach "c" before "b".
    QMap<QString, int> inPlace{{"a", 1}, {"b", 2}, {"c", 3}};
    mapKeys(inPlace, [](const QString& k, int v, bool& stop) {
        // The entry that raises the flag is still renamed; only those after it are left alone, so
        // "c" keeps its name.
        stop = k == "b";
        return std::optional(k + "'");
    });
    EXPECT_EQ(inPlace, (QMap<QString, int>{{"a'", 1}, {"b'", 2}, {"c", 3}}));
    // Works on the renamed entries: 1 and 2 change sign, and the entry that holds 3 is removed.
    mapValues(inPlace, [](const QString&, int v, bool&) { return v == 3 ? std::nullopt : std::optional(-v); });
    EXPECT_EQ(inPlace, (QMap<QString, int>{{"a'", -1}, {"b'", -2}}));
}

TEST(DictionaryExtensions, IdenticalObjects)
{
    using Map = QHash<QString, std::shared_ptr<QString>>;
    const auto text = std::make_shared<QString>("x");
    const Map a{{"k", text}};
    EXPECT_TRUE(isEqualToDictionaryWithIdenticalObjects(a, Map{{"k", text}}));
    // The text is equal but sits in another object, so the dictionaries do not count as identical.
    EXPECT_FALSE(isEqualToDictionaryWithIdenticalObjects(a, Map{{"k", std::make_shared<QString>("x")}}));
    EXPECT_FALSE(isEqualToDictionaryWithIdenticalObjects(a, Map{{"j", text}}));
}

TEST(SetExtensions, MinimumMaximumAndMap)
{
    const QSet<int> numbers{3, 1, 2};
    auto ascending = [](int a, int b) { return a <=> b; };
    EXPECT_EQ(firstObjectWhenSortedWithComparator(numbers, ascending), 1);
    EXPECT_EQ(lastObjectWhenSortedWithComparator(numbers, ascending), 3);
    // An empty set has no first or last element, so the result is empty.
    EXPECT_FALSE(firstObjectWhenSortedWithComparator(QSet<int>{}, ascending));
    EXPECT_FALSE(lastObjectWhenSortedWithComparator(QSet<int>{}, ascending));

    const QSet<QString> words{"ccc", "a", "bb"};
    // The words have lengths 1, 2 and 3, so no tie can make the answer depend on the set's order.
    EXPECT_EQ(firstObjectWhenSortedWithKey(words, &QString::size), "a");
    EXPECT_EQ(lastObjectWhenSortedWithKey(words, &QString::size), "ccc");

    const QSet<int> halves = map(numbers, [](int n, bool&) { return std::optional(n / 2); });
    EXPECT_EQ(halves, (QSet<int>{0, 1})); // 2 and 3 map to the same element
    const QSet<QString> texts = map(numbers, [](int n, bool&) {
        return n == 2 ? std::nullopt : std::optional(QString::number(n));
    });
    EXPECT_EQ(texts, (QSet<QString>{"1", "3"}));
}

/*
 * Exercises a many-to-many association between objects and keys, checking after changes that the
 * key-to-objects and object-to-keys directions still agree. The default form collapses repeated
 * pairs, and its results with several entries go through `sorted` before they are compared, so no
 * test leans on its order. The forms from makeOrdered and makeOrderedUniqued are compared
 * directly, because their order is part of what is tested. Each test builds its own maps, so no
 * state passes from one to another.
 */
#include "foundation/multi_map.h"
#include "foundation/object_traversal.h"

#include <gtest/gtest.h>

#include <QString>

using namespace qv;

using StringMap = MultiMap<QString, QString>;
using Strings = std::vector<QString>;

namespace {

// Takes its argument by value, so the caller's list keeps its order and the sorted copy is what
// comes back.
Strings sorted(Strings v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(MultiMap, UniqueFormKeepsOneAssociation)
{
    StringMap map;
    map.addObject("o", "k");
    map.addObject("o", "k");
    EXPECT_EQ(map.countOfObjectsForKey("k"), 1u);
    EXPECT_EQ(map.objectsForKey("k"), Strings{"o"});
    // A key that was never added reads as empty in all three ways: count 0, an empty list and a
    // false result.
    EXPECT_EQ(map.countOfObjectsForKey("absent"), 0u);
    EXPECT_TRUE(map.objectsForKey("absent").empty());
    EXPECT_FALSE(map.anyObjectForKey("absent"));

    // The pairs are now o-k, p-k and o-j. Both totals are 2 because they count distinct keys and
    // distinct objects, not the three associations.
    map.addObject("p", "k");
    map.addObject("o", "j");
    EXPECT_EQ(sorted(map.objectsForKey("k")), (Strings{"o", "p"}));
    EXPECT_EQ(sorted(map.keysForObject("o")), (Strings{"j", "k"}));
    EXPECT_EQ(map.countOfKeys(), 2u);
    EXPECT_EQ(map.countOfObjects(), 2u);
}

TEST(MultiMap, OrderedFormListsDuplicates)
{
    // The ordered form stores the repeated pair, so o is listed and counted twice under k. Keys
    // are not repeated: k appears once, both for o and in allKeys.
    StringMap map = StringMap::makeOrdered();
    map.addObject("o", "k");
    map.addObject("o", "k");
    EXPECT_EQ(map.objectsForKey("k"), (Strings{"o", "o"}));
    EXPECT_EQ(map.countOfObjectsForKey("k"), 2u);
    EXPECT_EQ(map.keysForObject("o"), Strings{"k"});
    EXPECT_EQ(map.allObjects(), (Strings{"o", "o"}));
    EXPECT_EQ(map.allKeys(), Strings{"k"});

    // The uniqued form keeps the place of the first insertion. The second "a" neither adds an
    // entry nor moves the old one, so the keys stay c, a, b.
    StringMap uniqued = StringMap::makeOrderedUniqued();
    for (const char* key : {"c", "a", "b", "a"})
        uniqued.addObject("x", key);
    // y joins the existing key a, so the key list does not grow. x, added under three keys, is
    // still listed once in allObjects.
    uniqued.addObject("y", "a");
    EXPECT_EQ(uniqued.allKeys(), (Strings{"c", "a", "b"}));
    EXPECT_EQ(uniqued.allObjects(), (Strings{"x", "y"}));
    EXPECT_EQ(uniqued.keysForObject("x"), (Strings{"c", "a", "b"}));
}

TEST(MultiMap, SinglePartnerDissolvesItsContainer)
{
    StringMap map = StringMap::makeOrdered();
    map.addObject("o1", "k");
    map.addObject("o2", "k");
    // Takes k from two objects down to one. The lookup, the count and both ordered lists must
    // still find o2 once it is the only partner.
    map.removeObject("o1", "k");
    EXPECT_EQ(map.objectsForKey("k"), Strings{"o2"});
    EXPECT_EQ(map.countOfObjects(), 1u);
    EXPECT_EQ(map.allKeys(), Strings{"k"});
    EXPECT_EQ(map.allObjects(), Strings{"o2"});
    // Removing an association that does not exist changes nothing.
    map.removeObject("o2", "other");
    EXPECT_EQ(map.countOfObjectsForKey("k"), 1u);

    // The same shrinking in the unordered form, from three objects to two and then to one.
    // Removing an object that k does not hold leaves the rest alone.
    StringMap sets;
    sets.addObject("o1", "k");
    sets.addObject("o2", "k");
    sets.addObject("o3", "k");
    sets.removeObject("o2", "k");
    sets.removeObject("absent", "k");
    EXPECT_EQ(sorted(sets.objectsForKey("k")), (Strings{"o1", "o3"}));
    // Without a key argument, the object is taken out wherever it is associated.
    sets.removeObject("o1");
    EXPECT_EQ(sets.objectsForKey("k"), Strings{"o3"});
    EXPECT_EQ(sets.countOfObjects(), 1u);
}

TEST(MultiMap, RemovalAndReplacementKeepBothDirections)
{
    StringMap map;
    map.addObject("o", "k");
    map.addObject("p", "j");
    map.removeKey("k");
    EXPECT_EQ(map.countOfObjects(), 1u); // o lost its only key
    EXPECT_TRUE(map.keysForObject("o").empty());

    // p now has the keys j and i. Renaming j to n must change p's own key list too and leave its
    // link to i as it was.
    map.addObject("p", "i");
    map.replaceKey("j", QString("n"));
    EXPECT_EQ(sorted(map.keysForObject("p")), (Strings{"i", "n"}));
    // q takes over both of p's keys, n and i, and p is left with none.
    map.replaceObject("p", QString("q"));
    EXPECT_EQ(map.objectsForKey("n"), Strings{"q"});
    EXPECT_TRUE(map.keysForObject("p").empty());
    // A replacement of nullopt removes the key. q survives because it still has i.
    map.replaceKey("n", std::nullopt);
    EXPECT_EQ(map.countOfObjectsForKey("n"), 0u);
    EXPECT_EQ(map.keysForObject("q"), Strings{"i"});

    // setObject replaces whatever the key held. q loses its last key this way and drops out, so
    // the count of objects stays 1.
    map.setObject(QString("r"), "i");
    EXPECT_EQ(map.objectsForKey("i"), Strings{"r"});
    EXPECT_EQ(map.countOfObjects(), 1u);
    // Setting nullopt clears the key, and with it goes r, so both totals fall to 0.
    map.setObject(std::nullopt, "i");
    EXPECT_EQ(map.countOfKeys(), 0u);
    EXPECT_EQ(map.countOfObjects(), 0u);
}

TEST(MultiMap, OrderedListsForgetValuesWithNoAssociationLeft)
{
    StringMap map = StringMap::makeOrderedUniqued();
    map.addObject("x", "a");
    map.addObject("y", "b");
    map.addObject("x", "b");
    // x is held by a and b. Its removal leaves a without objects, so a must vanish from the
    // ordered key list, while b stays for y.
    map.removeObject("x");
    EXPECT_EQ(map.allObjects(), Strings{"y"});
    EXPECT_EQ(map.allKeys(), Strings{"b"}); // a had only x
    // b is the last key and y has no other, so removing the key must empty the ordered object list
    // as well.
    map.removeKey("b");
    EXPECT_TRUE(map.allKeys().empty());
    EXPECT_TRUE(map.allObjects().empty());
}

TEST(MultiMap, DictionaryRepresentationRoundTrips)
{
    StringMap map;
    map.addObject("o", "k");
    map.addObject("p", "j");
    map.addObject("q", "j");
    const StringMap::Representation representation = map.dictionaryRepresentation();
    EXPECT_EQ(representation.at("k"), Strings{"o"});
    EXPECT_EQ(sorted(representation.at("j")), (Strings{"p", "q"}));
    StringMap restored;
    // The old pair makes the later equality meaningful: it holds only if setting the
    // representation replaces the contents instead of merging into them.
    restored.addObject("stale", "z");
    restored.setDictionaryRepresentation(representation);
    EXPECT_EQ(restored, map);
    // One missing pair is enough to make the maps unequal, although both keys are still present.
    restored.removeObject("q", "j");
    EXPECT_FALSE(restored == map);
}

TEST(MultiMap, CopiesAreIndependent)
{
    StringMap map;
    map.addObject("o1", "k");
    map.addObject("o2", "k");
    StringMap copy = map;
    // The copy is both added to and removed from, so a container still shared with the original
    // would show up as o3 appearing there or o1 missing.
    copy.addObject("o3", "k");
    copy.removeObject("o1", "k");
    EXPECT_EQ(sorted(map.objectsForKey("k")), (Strings{"o1", "o2"}));
    EXPECT_EQ(sorted(copy.objectsForKey("k")), (Strings{"o2", "o3"}));
    // An empty copy drops the associations but keeps the options, so a copy of an ordered map is
    // ordered too.
    EXPECT_EQ(map.emptyCopy().countOfKeys(), 0u);
    EXPECT_EQ(StringMap::makeOrdered().emptyCopy().additionalObjectOptions(), MultiMapOrdered);
}

TEST(MultiMap, Description)
{
    StringMap empty;
    // The description contains the address of the map itself, so the expected text has to be built
    // from this very object.
    const QString address = QString::asprintf("%p", static_cast<const void*>(&empty));
    EXPECT_EQ(empty.toDebugString(), "<MultiMap " + address + "> (0 keys)");

    StringMap map = StringMap::makeOrdered();
    map.addObject("o", "k");
    map.addObject("p", "k");
    // Only the end is compared, as the start holds an address. The ordered form makes the sequence
    // of the object lines predictable, and a single key is written in the singular.
    EXPECT_TRUE(map.toDebugString().endsWith("(1 key)\n  k (2 objects):\n    o\n    p"));
}

TEST(MultiMap, CustomEqualityAndHash)
{
    // One type serves as both equality and hash through its two overloads. Keys that compare equal
    // must hash equal, so the string is lowered before hashing; otherwise "Save" and "SAVE" could
    // land in different buckets and count as two keys.
    struct Caseless {
        bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) == 0; }
        std::size_t operator()(const QString& s) const { return qHash(s.toLower()); }
    };
    MultiMap<QString, int, Caseless, Caseless> bindings;
    bindings.addObject(1, "Save");
    bindings.addObject(2, "SAVE");
    EXPECT_EQ(bindings.countOfKeys(), 1u);
    EXPECT_EQ(bindings.countOfObjectsForKey("save"), 2u);
}

TEST(MultiMap, TraversalWalksAndReplacesObjects)
{
    StringMap map = StringMap::makeOrdered();
    map.addObject("o", "k");
    map.addObject("p", "k");
    map.addObject("o", "j");
    // The handle wraps a pointer to the map, so changes made through it reach `map` itself, which
    // must outlive the handle.
    const QVariant handle = QVariant::fromValue<TraversableCollection*>(&map);
    QVariantList visited;
    // Leaves arrive grouped by key in insertion order: o and p from k, then o from j.
    traverseWithOptions(handle, TraverseOption::VisitLeaves | TraverseOption::KeepIndexesAndKeys,
                        [&](const QVariant& object, TraversalContext& c) { visited.append(object); });
    EXPECT_EQ(visited, (QVariantList{"o", "p", "o"}));

    deepMap(handle, [](const QVariant& v, const QVariantList&, const QVariantList&, bool&) {
        return v == "o" ? QVariant("q") : v;
    });
    // p was returned unchanged and keeps its entry, while the q that replaced o comes after it.
    // The list is therefore p, q and not q, p.
    EXPECT_EQ(map.objectsForKey("k"), (Strings{"p", "q"}));
    EXPECT_EQ(map.keysForObject("q"), (Strings{"k", "j"}));
    EXPECT_TRUE(map.keysForObject("o").empty());
}

/*
 * Exercises depth-first walks over nested QVariant lists and maps, over collections with identity
 * and over QObject trees, together with the key-pattern, find and deep-map helpers. A typical test
 * passes a closure that records what it is given and compares the record with a literal list, so
 * the order of visits is pinned down too. A container comes before its children, and map entries
 * come by ascending key because QVariantMap is sorted. Node supplies a collection that can change
 * during a walk: getChildren hands out its items and mutationCount reports that they changed.
 */
#include "foundation/object_traversal.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QVariantMap>

#include <memory>

using namespace qv;

namespace {

using Path = QVariantList;
using O = TraverseOption;

// A list with identity that can hold itself and count its changes.
class Node : public TraversableCollection {
public:
    QVariantList items;
    // Raised by the methods that change items. Code that edits items directly during a walk must
    // raise it by hand so that the change is reported.
    quint64 mutations = 0;

    // The variant holds a bare pointer, so the node must outlive it. Two handles of one node
    // compare equal, while nodes with equal items do not.
    QVariant handle() { return QVariant::fromValue<TraversableCollection*>(this); }

    // The list is copied into the result. QVariantList is implicitly shared, so this is cheap, and
    // a later edit of items leaves the copy as it was.
    std::optional<Children> getChildren() const override { return Children{items, std::nullopt, false}; }
    // The position alone selects the element and the old object is ignored, so the position must
    // be a valid index into items.
    bool replaceObject(const QVariant&, const QVariant& replacement, const QVariant& at) override
    {
        items[at.toLongLong()] = replacement;
        ++mutations;
        return true;
    }
    quint64 mutationCount() const override { return mutations; }
    void removeAt(Index i)
    {
        items.removeAt(i);
        ++mutations;
    }
};

QVariantMap sample()
{
    return QVariantMap{{"a", QVariantList{1, 2}}, {"b", 3}};
}

// The path is copied at each call, so the result lists paths in the order of the visits. Callers
// pass KeepIndexesAndKeys to have the path recorded.
QList<Path> paths(const QVariant& root, TraverseOptions options)
{
    QList<Path> result;
    traverseWithOptions(root, options, [&](const QVariant&, TraversalContext& c) { result.append(c.indexesAndKeys); });
    return result;
}

} // namespace

TEST(ObjectTraversal, VisitsContainersAndLeavesWithTheirPaths)
{
    const QVariant root = sample();
    // The list under "a" is reported first, then its elements at 0 and 1, then the leaf 3 under
    // "b".
    EXPECT_EQ(paths(root, O::VisitLeaves | O::KeepIndexesAndKeys),
              (QList<Path>{{"a"}, {"a", qint64(0)}, {"a", qint64(1)}, {"b"}}));
    // LeavesOnly drops the entry for the list itself but still descends into it.
    EXPECT_EQ(paths(root, O::VisitLeaves | O::LeavesOnly | O::KeepIndexesAndKeys),
              (QList<Path>{{"a", qint64(0)}, {"a", qint64(1)}, {"b"}}));
    // Without VisitLeaves only containers are reported, so "b", which holds a plain number, is
    // missing.
    EXPECT_EQ(paths(root, O::KeepIndexesAndKeys), (QList<Path>{{"a"}}));
    EXPECT_EQ(paths(root, O::LeavesOnly | O::KeepIndexesAndKeys), (QList<Path>{{"a"}})); // needs VisitLeaves
    // The root has no key or index leading to it, so its path is empty.
    EXPECT_EQ(paths(root, O::VisitRoot | O::KeepIndexesAndKeys), (QList<Path>{{}, {"a"}}));

    QList<QVariantList> ancestors;
    traverseWithOptions(root, O::VisitLeaves | O::KeepAncestors, [&](const QVariant& object, TraversalContext& c) {
        if (object == 2)
            ancestors.append(c.ancestors);
    });
    ASSERT_EQ(ancestors.size(), 1);
    // Ancestors run from the root down to the direct parent and leave out the visited object
    // itself.
    EXPECT_EQ(ancestors[0], (QVariantList{root, QVariantList{1, 2}}));
}

TEST(ObjectTraversal, StopEndsTheWholeWalk)
{
    int visits = 0;
    traverseWithOptions(sample(), O::VisitLeaves, [&](const QVariant& object, TraversalContext& c) {
        ++visits;
        // The first visit is the list under "a", which does not equal 1. The second is the element
        // 1, which sets stop, so 2 and the entry "b" are not reached.
        c.stop = object == 1;
    });
    EXPECT_EQ(visits, 2);
}

TEST(ObjectTraversal, SelfContainingCollectionIsEnteredOnce)
{
    Node node;
    // The node holds the leaf 1 and itself, so a walk that entered it at each meeting would not
    // end.
    node.items = {1, node.handle()};
    int selfVisits = 0;
    int leafVisits = 0;
    traverseWithOptions(node.handle(), O::KeepAncestors | O::VisitLeaves, [&](const QVariant& object, TraversalContext&) {
        if (object == node.handle())
            ++selfVisits;
        else
            ++leafVisits;
    });
    EXPECT_EQ(selfVisits, 1); // visited as its own child, not walked again
    EXPECT_EQ(leafVisits, 1);

    // The closure below counts into the same variable, so the first walk's result has to be
    // cleared.
    selfVisits = 0;
    traverseWithOptions(node.handle(), O::VisitOnce | O::VisitRoot, [&](const QVariant& object, TraversalContext& c) {
        selfVisits += object == node.handle();
        // Objects already met are looked up by address. The set may also be empty during a call,
        // so both states are accepted.
        EXPECT_TRUE(c.seenObjects.isEmpty() || c.seenObjects.contains(&node));
    });
    EXPECT_EQ(selfVisits, 1); // the root is recorded and skipped as a child
}

TEST(ObjectTraversal, ChangingTheWalkedCollectionRestartsIt)
{
    Node node;
    node.items = {"x", "y", "z"};
    QStringList visited;
    // Removing "y" at index 1 leaves x and z. The walk begins again and reports x a second time,
    // then z. As "y" is gone by then, the removal happens just once.
    traverseWithOptions(node.handle(), O::VisitLeaves, [&](const QVariant& object, TraversalContext&) {
        visited.append(object.toString());
        if (object == "y")
            node.removeAt(1);
    });
    EXPECT_EQ(visited, (QStringList{"x", "y", "x", "z"}));

    // A handler may resume after the changed position instead.
    node.items = {"x", "y", "z"};
    visited.clear();
    QList<Index> deltas;
    // After "y" at index 1 the walk would resume at index 2, which is past the end of the
    // shortened list. Taking one off gives index 1, where "z" now stands, and "x" is not repeated.
    traverseWithOptions(
        node.handle(), O::VisitLeaves,
        [&](const QVariant& object, TraversalContext&) {
            visited.append(object.toString());
            if (object == "y")
                node.removeAt(1);
        },
        [&](const QVariant&, TraversalContext&, TraversalMutation& m) {
            deltas.append(m.countDelta);
            m.resumeIndex -= 1; // the next element moved into the removed slot
        });
    EXPECT_EQ(visited, (QStringList{"x", "y", "z"}));
    // The delta is the new count minus the old: 2 - 3 = -1. One entry shows that the handler ran
    // once.
    EXPECT_EQ(deltas, (QList<Index>{-1}));
}

TEST(ObjectTraversal, AncestorChangeEndsTheInnerLevel)
{
    Node outer;
    Node inner;
    inner.items = {"i1", "i2", "i3"};
    outer.items = {inner.handle(), "o2"};
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check);
        // The previous pass appended "o3", so the list is set up afresh.
        outer.items = {inner.handle(), "o2"};
        QStringList visited;
        bool changed = false;
        TraverseOptions options = O::VisitLeaves;
        if (check)
            options |= O::CheckForAncestorMutationsAfterEveryCall;
        // With the check, the change made at "i1" is noticed right after that call, so "i2" and
        // "i3" are skipped in the first round. Without it, the inner list is finished first and
        // the outer level notices afterwards.
        traverseWithOptions(outer.handle(), options, [&](const QVariant& object, TraversalContext&) {
            visited.append(object.typeId() == QMetaType::QString ? object.toString() : QString("inner"));
            // The second round meets "i1" again. Without the flag it would append and restart once
            // more, without end.
            if (object == "i1" && !changed) {
                changed = true;
                outer.items.append("o3");
                // The append bypasses Node's methods, so the count is raised here.
                ++outer.mutations;
            }
        });
        // Either way the outer list is walked again from its start once the change is noticed.
        if (check)
            EXPECT_EQ(visited, (QStringList{"inner", "i1", "inner", "i1", "i2", "i3", "o2", "o3"}));
        else
            EXPECT_EQ(visited, (QStringList{"inner", "i1", "i2", "i3", "inner", "i1", "i2", "i3", "o2", "o3"}));
    }
}

TEST(ObjectTraversal, WalksAQObjectTree)
{
    QObject root;
    // Children belong to their parent and are deleted with root, which is why nothing here deletes
    // them. Their order of creation gives their index in the walk.
    auto* menu = new QObject(&root);
    menu->setObjectName("menu");
    auto* item = new QObject(menu);
    item->setObjectName("item");
    auto* other = new QObject(&root);
    other->setObjectName("other");

    QStringList names;
    QList<Path> found;
    traverseWithOptions(QVariant::fromValue(&root), O::VisitLeaves | O::KeepIndexesAndKeys,
                        [&](const QVariant& object, TraversalContext& c) {
                            names.append(object.value<QObject*>()->objectName());
                            found.append(c.indexesAndKeys);
                        });
    EXPECT_EQ(names, (QStringList{"menu", "item", "other"}));
    EXPECT_EQ(found, (QList<Path>{{qint64(0)}, {qint64(0), qint64(0)}, {qint64(1)}}));
    EXPECT_EQ(traverseFindObject(QVariant::fromValue(&root), QVariant::fromValue(menu)), Path{qint64(0)});
}

TEST(ObjectTraversal, KeyPatterns)
{
    // A "*" takes exactly one path element, be it a key or an index. "^" ties the pattern to the
    // start of the path and "$" to its end; without "$" deeper paths match as well. So
    // "children.*$" rejects a path ending at "children", where nothing is left for "*", and one
    // with "name" after the index.
    struct Case {
        const char* pattern;
        QVariantList path;
        bool matches;
    } cases[] = {
        {"children.*$",  {"children", 0},                           true},
        {"children.*$",  {"x", 2, "children", 1},                   true},
        {"children.*$",  {"children", 0, "name"},                   false},
        {"children.*$",  {"children"},                              false},
        {"^children.*$", {"x", "children", 0},                      false},
        {"^children.*$", {"children", 0},                           true},
        {"a.b",          {"a", "b"},                                true},
        {"a.b",          {"x", "a", "b", "c", "d"},                 true},  // and below
        {"a.b",          {"a", "x", "b"},                           false},
        {"a.b",          {"x", "a", "b", "b"},                      true},  // a failed partial match does not hide a later one
        {"*.a",          {"a"},                                     true},  // unanchored leading * dropped
        {"",             {"anything"},                              true},
        {"matchedLocations.*.location$", {"matchedLocations", 3, "location"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 on %2").arg(c.pattern, QVariant(c.path).toStringList().join('.')).toStdString());
        EXPECT_EQ(keyPathMatchesPattern(c.path, c.pattern), c.matches);
    }

    const QVariantMap tree{{"children", QVariantList{QVariantMap{{"children", QVariantList{"deep"}}}, "leaf"}},
                           {"name", "root"}};
    QList<Path> matched;
    // KeepIndexesAndKeys is not passed, yet the paths are filled in. A match does not end the
    // descent: the map at children, 0 matches, and so does "deep" inside it.
    traverseObjectsMatchingKeyPattern(tree, "children.*$", O::VisitLeaves,
                                      [&](const QVariant&, TraversalContext& c) { matched.append(c.indexesAndKeys); });
    EXPECT_EQ(matched, (QList<Path>{{"children", qint64(0)}, {"children", qint64(0), "children", qint64(0)},
                                    {"children", qint64(1)}}));
}

TEST(ObjectTraversal, FindOperations)
{
    const QVariant root = QVariantMap{{"a", QVariantList{QVariantList{1}, "s"}}, {"b", QVariantList{1}}};
    // An empty path means that the root itself was found, which differs from the empty result
    // given when nothing is found.
    EXPECT_EQ(traverseFindObject(root, root), Path{});
    // Two lists equal this one. The one under "a" is met before the one under "b", so its path is
    // returned.
    EXPECT_EQ(traverseFindObject(root, QVariantList{1}), (Path{"a", qint64(0)}));
    EXPECT_FALSE(traverseFindObject(root, "s")); // leaves are not tested
    EXPECT_EQ(traverseFindAllOccurrencesOfObject(root, QVariantList{1}),
              (QList<Path>{{"a", qint64(0)}, {"b"}}));
    EXPECT_TRUE(traverseFindAllOccurrencesOfObject(root, QVariantList{2}).isEmpty());
    EXPECT_EQ(traverseFindAndReturnObjectEqualTo(root, QVariantList{1}), QVariant(QVariantList{1}));

    Node shared;
    shared.items = {1};
    // Twin has the same items as shared, so only a comparison by identity can tell the two apart.
    Node twin;
    twin.items = {1};
    const QVariant withNodes = QVariantList{shared.handle(), twin.handle()};
    EXPECT_EQ(traverseFindObjectIdenticalTo(withNodes, twin.handle()), Path{qint64(1)});
    EXPECT_EQ(traverseFindAllOccurrencesOfObjectIdenticalTo(withNodes, shared.handle()), QList<Path>{Path{qint64(0)}});
}

TEST(ObjectTraversal, RootMustBeAContainer)
{
    try {
        traverseWithOptions(QVariant(QStringLiteral("text")), {}, [](const QVariant&, TraversalContext&) {});
        // Reached only if the walk did not throw. FAIL records the failure and returns from the
        // test.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(QString(e.what()).contains("<QString: ")) << e.what();
    }
    // A children closure may make any object a container.
    int visits = 0;
    traverseWithOptions(
        QVariant(7), O::VisitLeaves, [&](const QVariant&, TraversalContext&) { ++visits; }, {},
        [](const QVariant& v) -> std::optional<QVariant> {
            // The limit ends the recursion: 7 gives 6 and 1, 6 gives 5 and 1, and 5 and 1 have no
            // children.
            if (v.toInt() > 5)
                return QVariant(QVariantList{v.toInt() - 1, 1});
            return std::nullopt;
        });
    EXPECT_EQ(visits, 4); // 6 (entered: 5, 1), 1
}

TEST(ObjectTraversal, DeepMapReplacesAtEveryDepth)
{
    const QVariant root = QVariantMap{{"list", QVariantList{1, QVariantList{2, "x"}}}, {"n", 3}};
    const QVariant doubled = deepMap(root, [](const QVariant& v, const QVariantList&, const QVariantList&, bool&) {
        // Returning v itself leaves the element as it is, so only the integers change.
        return v.typeId() == QMetaType::Int ? QVariant(v.toInt() * 2) : v;
    });
    EXPECT_EQ(doubled, QVariant(QVariantMap{{"list", QVariantList{2, QVariantList{4, "x"}}}, {"n", 6}}));
    EXPECT_EQ(root.toMap().value("n"), 3); // the source is untouched

    // A replacement container is walked, but not passed to the closure itself.
    int calls = 0;
    const QVariant grown = deepMap(QVariantList{"grow"}, [&](const QVariant& v, const QVariantList&, const QVariantList&, bool&) {
        // The first call gets "grow" and returns a list, the second gets "leaf" inside that list.
        // The outermost list is not passed in, which leaves two calls.
        ++calls;
        return v == "grow" ? QVariant(QVariantList{"leaf"}) : QVariant(v.toString().toUpper());
    });
    EXPECT_EQ(grown, QVariant(QVariantList{QVariant(QVariantList{"LEAF"})})); // a list holding a list, not a copy of it
    EXPECT_EQ(calls, 2);

    Node node;
    node.items = {1, 2};
    // The node is reached through its pointer, so its elements are replaced in place, unlike those
    // of a plain list. That is why the returned value can be dropped.
    deepMap(QVariantList{node.handle()}, [](const QVariant& v, const QVariantList&, const QVariantList&, bool&) {
        return v.typeId() == QMetaType::Int ? QVariant(v.toInt() + 10) : v;
    });
    EXPECT_EQ(node.items, (QVariantList{11, 12}));
}

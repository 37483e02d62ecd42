#pragma once

// A depth-first walk over any tree of containers: QVariant lists and maps, QObject trees, and
// objects that adopt TraversableCollection. On top of it sit a key-path pattern walk, find
// operations and a deep map. Runs on the calling thread; closures must not change the tree from
// other threads.
//
// Lists and maps held in QVariants are values: they cannot contain themselves and cannot change
// while walked. Identity (cycle checks, visit-once, mutation detection) concerns QObjects and
// TraversableCollections.

#include "foundation/traversable_collection.h"
#include "platform/range.h"

#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace qv {

enum class TraverseOption : unsigned {
    VisitRoot = 1,          // visit the root first, with no ancestors and no path
    KeepAncestors = 2,      // maintain the containers entered, root first
    KeepIndexesAndKeys = 4, // maintain the path: the index or key of each step from the root
    VisitLeaves = 8,        // also visit objects that are not containers
    LeavesOnly = 16,        // with VisitLeaves: do not visit containers
    SkipCycleCheck = 32,    // enter a container even when it is among its own ancestors
    VisitOnce = 64,         // record visited containers and skip any object already recorded
    CheckForAncestorMutationsAfterEveryCall = 128, // end a level when an enclosing container changed
};
Q_DECLARE_FLAGS(TraverseOptions, TraverseOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TraverseOptions)

// The state a visit sees. Path entries: a map's key, a list's index (qint64), a collection's own
// entry, or a null QVariant for children of an unordered collection.
struct TraversalContext {
    const QVariantList& ancestors;
    const QVariantList& indexesAndKeys;
    QSet<const void*>& seenObjects; // identities recorded under VisitOnce
    bool& stop;                     // set to end the whole walk
};

// What a mutation handler may decide about a container that changed during its own walk.
struct TraversalMutation {
    Index countDelta = 0;      // children now minus children when the walk of the container began
    bool stopContainer = false; // end this container's walk
    bool restart = false;       // walk it again from its first child
    Index resumeIndex = 0;      // otherwise: walk it again, passing over the children before this index
};

using TraversalVisit = std::function<void(const QVariant& object, TraversalContext& context)>;
// The children container of an object, or std::nullopt when the object is a leaf.
using TraversalGetChildren = std::function<std::optional<QVariant>(const QVariant& object)>;
using TraversalMutationHandler =
    std::function<void(const QVariant& container, TraversalContext& context, TraversalMutation& mutation)>;

// Walks root depth first. Containers are visited before their children. Without a handler, a
// container that changes during its walk is walked again from its first child; with one, the walk
// keeps ancestors and paths. Throws std::invalid_argument when root is not a container.
void traverseWithOptions(const QVariant& root, TraverseOptions options, const TraversalVisit& visit,
                         const TraversalMutationHandler& mutationHandler = {},
                         const TraversalGetChildren& getChildren = {});

// Visits only the objects whose path matches a dot-separated key pattern: "*" matches any entry,
// another component an entry whose text equals it (indexes as decimal digits). "^" anchors the
// pattern at the root, "$" at the visited object; otherwise a match anywhere in the path passes the
// object and every object below it. Example: "children.*$".
void traverseObjectsMatchingKeyPattern(const QVariant& root, const QString& pattern, TraverseOptions options,
                                       const TraversalVisit& visit,
                                       const TraversalMutationHandler& mutationHandler = {},
                                       const TraversalGetChildren& getChildren = {});

// Whether the path entries of an object match a key pattern, as the pattern walk decides it.
bool keyPathMatchesPattern(const QVariantList& indexesAndKeys, const QString& pattern);

// Finds among the root and the containers of the tree (leaves are not tested). The path of the
// first object equal (or identical) to object: empty for the root, std::nullopt when none.
std::optional<QVariantList> traverseFindObject(const QVariant& root, const QVariant& object);
std::optional<QVariantList> traverseFindObjectIdenticalTo(const QVariant& root, const QVariant& object);
std::optional<QVariant> traverseFindAndReturnObjectEqualTo(const QVariant& root, const QVariant& object);
// The paths of every occurrence; empty when none.
QList<QVariantList> traverseFindAllOccurrencesOfObject(const QVariant& root, const QVariant& object);
QList<QVariantList> traverseFindAllOccurrencesOfObjectIdenticalTo(const QVariant& root, const QVariant& object);

// A copy of root in which every object of the tree, leaf or container, is replaced by
// map(object, ancestors, path, stop). The walk then descends into the replacement, which is not
// passed to map again. Lists and maps are rebuilt; a TraversableCollection is changed in place
// through replaceObject(). Children of unordered collections stay as they are.
using DeepMapFunction = std::function<QVariant(const QVariant& object, const QVariantList& ancestors,
                                               const QVariantList& indexesAndKeys, bool& stop)>;
QVariant deepMap(const QVariant& root, const DeepMapFunction& map);

} // namespace qv

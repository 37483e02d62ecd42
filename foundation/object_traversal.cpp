/*
 * Walks graphs of variants depth first, parents before children, and maps such graphs through a
 * caller's function. containerOf gives lists, maps, hashes, QObjects and TraversableCollections
 * one Container form, which both Walker and DeepMapper read. Walker shares its ancestors, path,
 * seen set and stop flag with the visitor through one context, and compares a collection's
 * mutation count around each visit to notice edits made during the walk. The find and key-pattern
 * functions are Walker runs with a filtering visitor. DeepMapper recurses on its own, without
 * mutation checks: values are rebuilt, collections edited in place.
 */
#include "foundation/object_traversal.h"

#include "platform/call_stack.h"

#include <QObject>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

// Decides what a path entry is (see entryAt) and where a walk resumes after a mutation: only
// Indexed can go on from a position, the other modes start again at 0.
enum class Mode { Keyed, Indexed, Unordered, ByArray };

// The children of a container as the walk sees them, with what it needs to name and watch them.
struct Container {
    QVariantList children;
    // Runs parallel to children: entries[p] names children[p]. Stays empty for Indexed and
    // Unordered.
    QVariantList entries; // path entries, for Keyed and ByArray
    Mode mode = Mode::Indexed;
    // Set only when the container implements TraversableCollection; null means there is no
    // mutation count to watch.
    TraversableCollection* collection = nullptr;
};

// Looks at the declared type alone, so a null QObject pointer passes as well and callers test the
// pointer themselves.
bool holdsQObject(const QVariant& v)
{
    return v.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

// Finds the interface either stored directly or by a cross cast from a QObject that also
// implements it. A null pointer of either kind gives null.
TraversableCollection* collectionOf(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<TraversableCollection*>())
        return v.value<TraversableCollection*>();
    if (holdsQObject(v))
        return dynamic_cast<TraversableCollection*>(v.value<QObject*>());
    return nullptr;
}

// The identity of an object held by reference (the address of its complete object); null for values.
const void* identityOf(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<TraversableCollection*>()) {
        // One object has different addresses as a QObject and as a TraversableCollection under
        // multiple inheritance. The cast to void pointer yields the complete object for both, so
        // the two forms compare equal.
        auto* collection = v.value<TraversableCollection*>();
        return collection ? dynamic_cast<const void*>(collection) : nullptr;
    }
    if (holdsQObject(v)) {
        QObject* object = v.value<QObject*>();
        return object ? dynamic_cast<const void*>(object) : nullptr;
    }
    return nullptr;
}

bool identical(const QVariant& a, const QVariant& b)
{
    const void* ia = identityOf(a);
    const void* ib = identityOf(b);
    // One identity is enough to compare addresses: an object against a value is then unequal. Two
    // plain values, or two null pointers, fall through to value equality.
    if (ia || ib)
        return ia == ib;
    return a == b;
}

// Fills entries and children in one pass, which keeps them parallel even for a hash, whose order
// is unspecified.
template <class Map>
void appendEntries(Container& c, const Map& map)
{
    c.mode = Mode::Keyed;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        c.entries.append(it.key());
        c.children.append(it.value());
    }
}

// Reads a snapshot of the children, so later edits of the source do not show in it. An empty list
// is a container without children; nullopt means a leaf.
std::optional<Container> containerOf(const QVariant& v)
{
    Container c;
    // Tested before the plain QObject case, so that an object implementing the interface is walked
    // by its own getChildren and not by its QObject children. When getChildren declines, the
    // object is a leaf even if it has QObject children.
    if (TraversableCollection* collection = collectionOf(v)) {
        std::optional<TraversableCollection::Children> children = collection->getChildren();
        if (!children)
            return std::nullopt;
        c.collection = collection;
        c.children = std::move(children->children);
        if (children->indexesOrKeys) {
            c.mode = Mode::ByArray;
            c.entries = std::move(*children->indexesOrKeys);
        } else {
            c.mode = children->unordered ? Mode::Unordered : Mode::Indexed;
        }
        return c;
    }
    if (holdsQObject(v)) {
        QObject* object = v.value<QObject*>();
        if (!object)
            return std::nullopt;
        for (QObject* child : object->children())
            c.children.append(QVariant::fromValue(child));
        return c;
    }
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
        appendEntries(c, v.toMap());
        return c;
    case QMetaType::QVariantHash:
        appendEntries(c, v.toHash());
        return c;
    case QMetaType::QVariantList:
        c.children = v.toList();
        return c;
    case QMetaType::QStringList:
        for (const QString& s : v.toStringList())
            c.children.append(s);
        return c;
    default:
        return std::nullopt;
    }
}

QVariant entryAt(const Container& c, Index p)
{
    switch (c.mode) {
    case Mode::Keyed:
    case Mode::ByArray:
        // value() gives an invalid variant when a collection supplies fewer entries than children.
        return c.entries.value(p);
    case Mode::Indexed:
        return QVariant::fromValue(qint64(p));
    case Mode::Unordered:
        // An invalid entry still takes its place in the path, so the path keeps one entry per
        // level.
        return QVariant();
    }
    return QVariant();
}

[[noreturn]] void throwNotTraversable(const QVariant& object)
{
    const char* type = object.metaType().name();
    throw Traced<std::invalid_argument>(
        QStringLiteral("Attempt to traverse object not conforming to a collection or TraversableCollection <%1: %2>")
            .arg(QString::fromLatin1(type ? type : "invalid"),
                 QString::asprintf("%p", object.constData()))
            .toStdString());
}

// Serves a single run: the lists are not unwound after a stop, and the callbacks are held by
// reference, so they must outlive the walker.
class Walker {
public:
    Walker(TraverseOptions options, const TraversalVisit& visit, const TraversalMutationHandler& handler,
           const TraversalGetChildren& getChildren)
        : m_visit(visit), m_handler(handler), m_getChildren(getChildren)
    {
        // A mutation handler is given the context to work out where the change happened, so
        // ancestors and path are kept whatever the caller asked for.
        if (handler)
            options |= TraverseOption::KeepAncestors | TraverseOption::KeepIndexesAndKeys;
        m_options = options;
        m_keepAncestors = options.testFlag(TraverseOption::KeepAncestors);
        m_keepPaths = options.testFlag(TraverseOption::KeepIndexesAndKeys);
        m_visitLeaves = options.testFlag(TraverseOption::VisitLeaves);
        // LeavesOnly counts only together with VisitLeaves; alone it would leave nothing to visit,
        // so containers are then still visited.
        m_visitContainers = !(m_visitLeaves && options.testFlag(TraverseOption::LeavesOnly));
        // The check searches the ancestor ids, which are recorded only when ancestors are kept.
        m_cycleCheck = m_keepAncestors && !options.testFlag(TraverseOption::SkipCycleCheck);
        m_visitOnce = options.testFlag(TraverseOption::VisitOnce);
        m_checkAncestors = options.testFlag(TraverseOption::CheckForAncestorMutationsAfterEveryCall);
    }

    void run(const QVariant& root)
    {
        // The root is visited with an empty path and no ancestors, before it is known to be a
        // container. A stop here therefore also avoids the exception for a root that is a leaf.
        if (m_options.testFlag(TraverseOption::VisitRoot)) {
            m_visit(root, m_context);
            if (m_stop)
                return;
            if (m_visitOnce)
                recordSeen(root);
        }
        std::optional<Container> container = containerOf(root);
        QVariant entered = root;
        // For the root getChildren is only a fallback, used when the root is no container itself.
        // For children it is asked first (see containerFor).
        if (!container && m_getChildren) {
            if (std::optional<QVariant> g = m_getChildren(root)) {
                entered = *g;
                container = containerOf(entered);
            }
        }
        if (!container)
            throwNotTraversable(root);
        enter(entered, std::move(*container));
    }

private:
    // The container to descend into for child, with its children; std::nullopt for a leaf.
    std::optional<std::pair<QVariant, Container>> containerFor(const QVariant& child) const
    {
        QVariant g = child;
        if (m_getChildren) {
            // With getChildren given, its answer is final: nullopt makes the child a leaf even if
            // it is a list, and an answer that is no container is an error.
            std::optional<QVariant> supplied = m_getChildren(child);
            if (!supplied)
                return std::nullopt;
            g = *supplied;
        }
        std::optional<Container> c = containerOf(g);
        if (!c) {
            if (m_getChildren)
                throwNotTraversable(g);
            return std::nullopt;
        }
        return std::pair(g, std::move(*c));
    }

    void recordSeen(const QVariant& object)
    {
        // Values have no identity and are not recorded, so two equal maps are both visited.
        if (const void* id = identityOf(object))
            m_seen.insert(id);
    }

    // The markers belong to the containers above the one being walked; that one is compared
    // separately in walkChildren.
    bool ancestorsMutated() const
    {
        return std::any_of(m_markers.rbegin(), m_markers.rend(),
                           [](const auto& marker) { return marker.first->mutationCount() != marker.second; });
    }

    void enter(const QVariant& g, Container container)
    {
        const void* id = identityOf(g);
        if (m_keepAncestors) {
            // Meeting an ancestor again ends the descent quietly; the object itself was already
            // visited as a child. Null ids are left out, or a value would match any other value
            // above it.
            if (m_cycleCheck && id && std::find(m_ancestorIds.begin(), m_ancestorIds.end(), id) != m_ancestorIds.end())
                return;
            m_ancestors.append(g);
            // Pushed even when null, so that the ids stay in step with m_ancestors and one pop
            // serves both.
            m_ancestorIds.push_back(id);
        }
        walkChildren(g, container);
        if (m_stop)
            return;
        if (m_keepAncestors) {
            m_ancestors.removeLast();
            m_ancestorIds.pop_back();
        }
    }

    // Walks one container, reading it again whenever its mutation count moves. Each pass of the
    // outer loop covers one snapshot from resume onwards.
    void walkChildren(const QVariant& g, Container& container)
    {
        TraversableCollection* collection = container.collection;
        quint64 marker = collection ? collection->mutationCount() : 0;
        Index startCount = container.children.size();
        Index resume = 0;
        bool again = true;
        while (again) {
            again = false;
            for (Index p = resume; p < container.children.size(); ++p) {
                // A copy, because the snapshot it comes from is replaced after a mutation.
                const QVariant child = container.children[p];
                if (const void* childId = identityOf(child); childId && m_seen.contains(childId))
                    continue;
                std::optional<std::pair<QVariant, Container>> sub = containerFor(child);
                if (!sub && !m_visitLeaves)
                    continue;
                // Recorded before the visit and the descent, so that a route leading back here
                // from below is skipped.
                if (sub && m_visitOnce)
                    recordSeen(sub->first);
                if (m_keepPaths)
                    m_path.append(entryAt(container, p));

                // Under LeavesOnly a container is passed over here but still entered below.
                if (!sub || m_visitContainers)
                    m_visit(child, m_context);
                if (m_stop)
                    return;
                // The visit may have removed this child from the collection, so its subtree is not
                // entered; the mutation is dealt with first.
                const bool changedByVisit = collection && collection->mutationCount() != marker;
                if (sub && !changedByVisit && !(m_checkAncestors && ancestorsMutated())) {
                    // Pushed only around the descent, so deeper levels see this collection as an
                    // ancestor. The marker is the count from before the descent.
                    if (m_checkAncestors && collection)
                        m_markers.emplace_back(collection, marker);
                    enter(sub->first, std::move(sub->second));
                    if (m_stop)
                        return;
                    if (m_checkAncestors && collection)
                        m_markers.pop_back();
                }

                // Catches changes made by the visit as well as by anything deeper. The path still
                // ends with this child while the handler runs.
                if (collection && collection->mutationCount() != marker) {
                    std::optional<Container> fresh = containerOf(g);
                    const Index newCount = fresh ? fresh->children.size() : 0;
                    TraversalMutation mutation;
                    mutation.countDelta = newCount - startCount;
                    // Example: the visit to index 2 of 5 removes that child. countDelta is -1 and
                    // resumeIndex is 3, but the old child 3 now sits at 2, so a handler that wants
                    // it visited sets 2. Without a handler the container restarts from 0, so a
                    // visitor that changes it on every visit never gets to the end.
                    mutation.resumeIndex = container.mode == Mode::Indexed ? p + 1 : 0;
                    if (m_handler)
                        m_handler(g, m_context, mutation);
                    else
                        mutation.restart = true;
                    if (m_stop)
                        return;
                    if (m_keepPaths)
                        m_path.removeLast();
                    if (mutation.restart)
                        mutation.resumeIndex = 0;
                    if (mutation.stopContainer)
                        return;
                    // Positions mean nothing after a change to a keyed or unordered container, so
                    // a handler's resumeIndex is ignored there.
                    const Index r = container.mode == Mode::Indexed ? mutation.resumeIndex : 0;
                    container = fresh ? std::move(*fresh) : Container{};
                    marker = collection->mutationCount();
                    startCount = container.children.size();
                    // An index at or past the new end finishes the container; a negative one
                    // counts as 0.
                    if (r < startCount) {
                        resume = std::max<Index>(r, 0);
                        again = true;
                    }
                    break;
                }
                if (m_keepPaths)
                    m_path.removeLast();
                // Leaves level by level until the collection that changed is reached. Its own
                // comparison above then sees the new count and handles it.
                if (m_checkAncestors && ancestorsMutated())
                    return;
            }
        }
    }

    TraverseOptions m_options;
    const TraversalVisit& m_visit;
    const TraversalMutationHandler& m_handler;
    const TraversalGetChildren& m_getChildren;
    bool m_keepAncestors = false;
    bool m_keepPaths = false;
    bool m_visitLeaves = false;
    bool m_visitContainers = true;
    bool m_cycleCheck = false;
    bool m_visitOnce = false;
    bool m_checkAncestors = false;

    QVariantList m_ancestors;
    std::vector<const void*> m_ancestorIds;
    QVariantList m_path;
    QSet<const void*> m_seen;
    bool m_stop = false;
    std::vector<std::pair<TraversableCollection*, quint64>> m_markers; // of the containers being walked
    // Declared last because its initializer uses the lists, the set and the flag above, which must
    // exist first.
    TraversalContext m_context{m_ancestors, m_path, m_seen, m_stop};
};

// A key path pattern split at the dots. A key that itself contains a dot can be matched only by a
// star.
struct KeyPattern {
    QStringList components;
    bool anchoredAtRoot = false;
    bool anchoredAtObject = false;

    explicit KeyPattern(QString pattern)
    {
        // The anchors come off before the split, or they would become part of the first and last
        // component. "^a.*$" gives the components a and *, anchored at both ends.
        anchoredAtRoot = pattern.startsWith(QLatin1Char('^'));
        if (anchoredAtRoot)
            pattern.remove(0, 1);
        anchoredAtObject = pattern.endsWith(QLatin1Char('$'));
        if (anchoredAtObject)
            pattern.chop(1);
        if (!pattern.isEmpty())
            components = pattern.split(QLatin1Char('.'));
        // An unanchored end matches anything there anyway.
        while (!anchoredAtRoot && !components.isEmpty() && components.first() == QLatin1String("*"))
            components.removeFirst();
        // As a result "name.*" is the same as "name" and also matches a path ending at name
        // itself. With both anchors stars stay and count: "^*$" matches paths of exactly one
        // entry.
        while (!anchoredAtObject && !components.isEmpty() && components.last() == QLatin1String("*"))
            components.removeLast();
    }

    static bool componentMatches(const QString& component, const QVariant& entry)
    {
        // Entries are compared as text, so the component "2" matches the list index 2 as well as
        // the key "2".
        return component == QLatin1String("*") || entry.toString() == component;
    }

    // The components match the entries of path ending at index end.
    bool matchesEndingAt(const QVariantList& path, Index end) const
    {
        const Index n = components.size();
        // Also covers the empty path, where end is -1, and keeps the indexes below from going
        // negative.
        if (end + 1 < n)
            return false;
        for (Index j = 0; j < n; ++j) {
            if (!componentMatches(components[n - 1 - j], path[end - j]))
                return false;
        }
        // At the root the match must use up the whole path as far as end: "^a.b" on a, b, c fails
        // at end 2 and succeeds at end 1, where 1 + 1 equals the two components.
        return !anchoredAtRoot || end + 1 == n;
    }

    bool matches(const QVariantList& path) const
    {
        // Comes before the anchors are looked at, so "", "^" and "^$" all match every path, the
        // root's empty one included.
        if (components.isEmpty())
            return true;
        if (anchoredAtObject)
            return matchesEndingAt(path, path.size() - 1);
        // Anywhere in the path: the object at the match and every object below it pass.
        for (Index end = path.size() - 1; end >= 0; --end) {
            if (matchesEndingAt(path, end))
                return true;
        }
        return false;
    }
};

// VisitOnce also ends cycles here, since these options do not ask for the ancestors that the cycle
// check needs. A container held by reference that is reachable by two routes is reported by the
// first only.
constexpr TraverseOptions FindOptions =
    TraverseOption::VisitRoot | TraverseOption::KeepIndexesAndKeys | TraverseOption::VisitOnce;

// Collects the paths of matching objects in visiting order; an empty path stands for the root. A
// root that is no container throws unless it matched and firstOnly ended the walk.
QList<QVariantList> findAll(const QVariant& root, const std::function<bool(const QVariant&)>& test, bool firstOnly)
{
    QList<QVariantList> found;
    traverseWithOptions(root, FindOptions, [&](const QVariant& object, TraversalContext& context) {
        if (!test(object))
            return;
        found.append(context.indexesAndKeys);
        context.stop = firstOnly;
    });
    return found;
}

// Maps a parent before its children, so the function sees the original child and the descent then
// goes into whatever it returned.
class DeepMapper {
public:
    explicit DeepMapper(const DeepMapFunction& map) : m_map(map) {}

    // node with its children mapped; lists and maps are rebuilt, collections changed in place.
    QVariant descend(const QVariant& node)
    {
        std::optional<Container> container = containerOf(node);
        if (!container || m_stop)
            return node;
        const void* id = identityOf(node);
        // An object that is its own ancestor is handed back as it is, which ends cycles among
        // objects held by reference.
        if (id && std::find(m_ancestorIds.begin(), m_ancestorIds.end(), id) != m_ancestorIds.end())
            return node;
        m_ancestors.append(node);
        m_ancestorIds.push_back(id);

        // The children of a plain QObject cannot be swapped for other values, so they are not
        // offered to the function; only what lies below them is. The same goes for unordered
        // children, which have no entry to replace at. Neither kind adds to the path.
        const bool replaceable = container->collection || !holdsQObject(node);
        // Results go into this copy while container keeps the originals, so child stays a valid
        // reference to the old value.
        QVariantList children = container->children;
        for (Index p = 0; p < children.size() && !m_stop; ++p) {
            const QVariant& child = container->children[p];
            const QVariant entry = entryAt(*container, p);
            if (!replaceable || container->mode == Mode::Unordered) {
                descend(child); // only objects held by reference can be changed here
                continue;
            }
            m_path.append(entry);
            // An invalid result means "keep the child". If the function sets stop, its result for
            // this child is still used and the remaining children stay as they were.
            QVariant mapped = m_map(child, m_ancestors, m_path, m_stop);
            if (!mapped.isValid() && child.isValid())
                mapped = child;
            // The function is applied again inside its own result, so it must settle: one that
            // turns 1 into a list holding 1 would recurse without end.
            QVariant result = descend(mapped);
            m_path.removeLast();
            // An object edited in place is still the same object and needs no replacement.
            if (identical(result, child))
                continue;
            // The entry comes from the snapshot, so a replaceObject that moved later children
            // would make their entries wrong.
            if (container->collection)
                container->collection->replaceObject(child, result, entry);
            children[p] = result;
        }

        m_ancestors.removeLast();
        m_ancestorIds.pop_back();
        return rebuilt(node, *container, children);
    }

private:
    // Builds a container of the same type from the mapped children, with the old keys. The result
    // is equal to the old one if nothing changed, which lets the parent skip it.
    static QVariant rebuilt(const QVariant& node, const Container& container, const QVariantList& children)
    {
        switch (node.typeId()) {
        case QMetaType::QVariantMap: {
            QVariantMap map;
            for (Index p = 0; p < children.size(); ++p)
                map.insert(container.entries[p].toString(), children[p]);
            return map;
        }
        case QMetaType::QVariantHash: {
            QVariantHash hash;
            for (Index p = 0; p < children.size(); ++p)
                hash.insert(container.entries[p].toString(), children[p]);
            return hash;
        }
        case QMetaType::QVariantList:
            return children;
        case QMetaType::QStringList: {
            const bool allStrings = std::all_of(children.begin(), children.end(), [](const QVariant& v) {
                return v.typeId() == QMetaType::QString;
            });
            // A string list can hold only strings: "a", "b" with b mapped to 2 becomes a variant
            // list of "a" and 2.
            return allStrings ? QVariant(QVariant(children).toStringList()) : QVariant(children);
        }
        default:
            return node; // held by reference: changed in place
        }
    }

    const DeepMapFunction& m_map;
    QVariantList m_ancestors;
    std::vector<const void*> m_ancestorIds;
    QVariantList m_path;
    bool m_stop = false;
};

} // namespace

void traverseWithOptions(const QVariant& root, TraverseOptions options, const TraversalVisit& visit,
                         const TraversalMutationHandler& mutationHandler, const TraversalGetChildren& getChildren)
{
    Walker(options, visit, mutationHandler, getChildren).run(root);
}

bool keyPathMatchesPattern(const QVariantList& indexesAndKeys, const QString& pattern)
{
    return KeyPattern(pattern).matches(indexesAndKeys);
}

// The pattern filters the visits, not the walk: the graph below an object that does not match is
// still traversed. The path is kept whatever the options say, since the match depends on it.
void traverseObjectsMatchingKeyPattern(const QVariant& root, const QString& pattern, TraverseOptions options,
                                       const TraversalVisit& visit, const TraversalMutationHandler& mutationHandler,
                                       const TraversalGetChildren& getChildren)
{
    const KeyPattern compiled(pattern);
    traverseWithOptions(
        root, options | TraverseOption::KeepIndexesAndKeys,
        [&](const QVariant& object, TraversalContext& context) {
            if (compiled.matches(context.indexesAndKeys))
                visit(object, context);
        },
        mutationHandler, getChildren);
}

// An empty path means the root itself matched; nullopt means nothing did.
std::optional<QVariantList> traverseFindObject(const QVariant& root, const QVariant& object)
{
    const QList<QVariantList> found = findAll(root, [&](const QVariant& v) { return v == object; }, true);
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<QVariantList> traverseFindObjectIdenticalTo(const QVariant& root, const QVariant& object)
{
    const QList<QVariantList> found = findAll(root, [&](const QVariant& v) { return identical(v, object); }, true);
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<QVariant> traverseFindAndReturnObjectEqualTo(const QVariant& root, const QVariant& object)
{
    std::optional<QVariant> result;
    traverseWithOptions(root, FindOptions, [&](const QVariant& v, TraversalContext& context) {
        if (v == object) {
            // Returns the object met in the graph, which may be a different instance from the
            // equal one passed in.
            result = v;
            context.stop = true;
        }
    });
    return result;
}

QList<QVariantList> traverseFindAllOccurrencesOfObject(const QVariant& root, const QVariant& object)
{
    return findAll(root, [&](const QVariant& v) { return v == object; }, false);
}

QList<QVariantList> traverseFindAllOccurrencesOfObjectIdenticalTo(const QVariant& root, const QVariant& object)
{
    return findAll(root, [&](const QVariant& v) { return identical(v, object); }, false);
}

// The root itself is not passed to the function, only what lies below it. A root that is no
// container comes back unchanged, where the traversals throw.
QVariant deepMap(const QVariant& root, const DeepMapFunction& map)
{
    return DeepMapper(map).descend(root);
}

} // namespace qv

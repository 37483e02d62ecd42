#pragma once

#include <QMetaType>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace qv {

// An object that the generic traversal (object_traversal.h) can walk into although it is not a
// plain list or dictionary: trees of objects with identity, such as menus, a MultiMap or a model.
// It takes part in a traversal as QVariant::fromValue<TraversableCollection*>(object), or as a
// QObject pointer when the class is also a QObject. The traversal does not own it.
class TraversableCollection {
public:
    struct Children {
        QVariantList children;
        // For each child its path entry (index or key); absent: children are numbered by position,
        // or have no path entry (a null QVariant) when unordered is set.
        std::optional<QVariantList> indexesOrKeys;
        bool unordered = false;
    };

    virtual ~TraversableCollection() = default;

    // The current children; std::nullopt when this object has none (it is then a leaf).
    virtual std::optional<Children> getChildren() const = 0;

    // Replaces the child old found at path entry at by replacement. Returns false when the
    // collection does not support replacement.
    virtual bool replaceObject(const QVariant& old, const QVariant& replacement, const QVariant& at)
    {
        return false;
    }

    // A counter that changes whenever the children change; a walk compares it to notice that the
    // collection it is enumerating was changed under it.
    virtual quint64 mutationCount() const { return 0; }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::TraversableCollection*)

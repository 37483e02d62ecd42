#pragma once

#include "platform/observer_token.h"

#include <QString>
#include <QVariant>

#include <functional>

class QObject;

namespace qv {

// What bindings read, write and watch: values reached by dotted key paths ("values.LineHeight",
// "selection.name", "arrangedObjects.name").
//
// A QObject answers a key through its declared property of that name (watched through its change
// signal), else its dynamic property (watched through QEvent::DynamicPropertyChange). A QObject that
// derives from KeyValueCodable answers whole key paths itself; the controllers do. A map answers its
// entry, a list the list of its elements' answers, a QObject* held in a QVariant its property.
// Main thread only, like the objects bound.
class KeyValueCodable {
public:
    virtual ~KeyValueCodable() = default;
    virtual QVariant valueForKeyPath(const QString& keyPath) const = 0;
    // False when the key path cannot be set.
    virtual bool setValueForKeyPath(const QVariant& value, const QString& keyPath) = 0;
    // Calls changed after every change that may have changed the value at the key path.
    virtual ObserverToken observeKeyPath(const QString& keyPath, std::function<void()> changed) = 0;
};

namespace KeyValueCoding {

// The value of one key of a value (a map, a list, a QObject*); an invalid QVariant when it has none.
QVariant valueForKey(const QVariant& object, const QString& key);
// Follows the key path from a value; the empty key path answers the value itself.
QVariant valueForKeyPath(const QVariant& object, const QString& keyPath);
QVariant valueForKeyPath(QObject* object, const QString& keyPath);

// Sets the value at the key path: the last key on what the keys before it answer (a QObject, or a map
// held by a QObject's property, which is written back). False when nothing can take it.
bool setValueForKeyPath(QObject* object, const QString& keyPath, const QVariant& value);

// Watches the key path of object: changes of its first key, and of the rest of the path on the QObject
// that the first key answers (followed when that object changes). Ends with the token or the object.
ObserverToken observeKeyPath(QObject* object, const QString& keyPath, std::function<void()> changed);

// A QObject* in a QVariant (null when the variant holds none).
QObject* objectFromVariant(const QVariant& value);

} // namespace KeyValueCoding
} // namespace qv

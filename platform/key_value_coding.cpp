/*
 * Reads, writes and watches values by dotted key paths, one key at a time: the part before the
 * first dot is resolved on the object, the rest by recursion on what it answers. An object that
 * derives from KeyValueCodable is handed the whole remaining path instead. Watching a longer path
 * pairs a relay on its first key with an observation of the rest, which is rebuilt whenever the
 * first key changes.
 */
#include "platform/key_value_coding.h"

#include <QDynamicPropertyChangeEvent>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace qv {

namespace {

// Calls a function when a property of its parent changes; a child of the observed object, so it ends
// with it.
class PropertyRelay : public QObject {
    Q_OBJECT
public:
    PropertyRelay(QObject* object, const QByteArray& name, std::function<void()> changed)
        : QObject(object)
        , m_name(name)
        , m_changed(std::move(changed))
    {
        const QMetaObject* meta = object->metaObject();
        const int index = meta->indexOfProperty(name.constData());
        // A declared property is watched only through its notify signal; the event filter serves
        // names that are not declared, whose changes arrive as events.
        if (index >= 0) {
            const QMetaProperty property = meta->property(index);
            if (property.hasNotifySignal())
                QObject::connect(
                    object, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("fire()")));
        } else {
            object->installEventFilter(this);
        }
    }

public Q_SLOTS:
    void fire()
    {
        auto changed = m_changed; // the call may destroy this relay
        changed();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == m_name)
            fire();
        return false;
    }

private:
    QByteArray m_name;
    std::function<void()> m_changed;
};

ObserverToken observeKey(QObject* object, const QString& key, std::function<void()> changed)
{
    // The relay is a child of the object and may be gone before the token ends; the QPointer is
    // null then, and deleting null does nothing.
    QPointer<PropertyRelay> relay = new PropertyRelay(object, key.toUtf8(), std::move(changed));
    return ObserverToken([relay] { delete relay.data(); });
}

// The two halves of watching "a.b": head watches "a" on the object, tail watches "b" on the
// QObject that "a" answers. The tail stays empty while "a" answers no QObject.
struct NestedObservation {
    ObserverToken head;
    ObserverToken tail;
};

void observeTail(const std::shared_ptr<NestedObservation>& state, QObject* object, const QString& key,
    const QString& rest, const std::function<void()>& changed)
{
    // Let go of the previous object first, so that its changes are no longer reported even when
    // the key now answers no object.
    state->tail.reset();
    if (QObject* next
        = KeyValueCoding::objectFromVariant(KeyValueCoding::valueForKey(QVariant::fromValue(object), key)))
        state->tail = KeyValueCoding::observeKeyPath(next, rest, changed);
}

} // namespace

QObject* KeyValueCoding::objectFromVariant(const QVariant& value)
{
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject*>();
    return nullptr;
}

QVariant KeyValueCoding::valueForKey(const QVariant& object, const QString& key)
{
    if (QObject* o = objectFromVariant(object)) {
        if (auto* codable = dynamic_cast<KeyValueCodable*>(o))
            return codable->valueForKeyPath(key);
        return o->property(key.toUtf8().constData());
    }
    if (object.metaType().id() == QMetaType::QVariantMap)
        return object.toMap().value(key);
    if (object.metaType().id() == QMetaType::QVariantHash)
        return object.toHash().value(key);
    // A list answers element by element: three objects asked for "name" give a list of three, with
    // an invalid QVariant where an element has no answer, so positions are kept.
    if (object.metaType().id() == QMetaType::QVariantList) {
        QVariantList values;
        for (const QVariant& element : object.toList())
            values.append(valueForKey(element, key));
        return values;
    }
    return {};
}

QVariant KeyValueCoding::valueForKeyPath(const QVariant& object, const QString& keyPath)
{
    if (keyPath.isEmpty())
        return object;
    if (QObject* o = objectFromVariant(object))
        if (auto* codable = dynamic_cast<KeyValueCodable*>(o))
            return codable->valueForKeyPath(keyPath);
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return valueForKey(object, keyPath);
    // For "a.b.c", "a" is answered here and "b.c" is followed from that answer.
    return valueForKeyPath(valueForKey(object, keyPath.left(dot)), keyPath.mid(dot + 1));
}

QVariant KeyValueCoding::valueForKeyPath(QObject* object, const QString& keyPath)
{
    return valueForKeyPath(QVariant::fromValue(object), keyPath);
}

bool KeyValueCoding::setValueForKeyPath(QObject* object, const QString& keyPath, const QVariant& value)
{
    if (!object || keyPath.isEmpty())
        return false;
    if (auto* codable = dynamic_cast<KeyValueCodable*>(object))
        return codable->setValueForKeyPath(value, keyPath);
    const qsizetype dot = keyPath.indexOf(u'.');
    // setProperty() returns false for a dynamic property even though it stores the value, so a
    // name that is not declared counts as set.
    if (dot < 0)
        return object->setProperty(keyPath.toUtf8().constData(), value)
            || object->metaObject()->indexOfProperty(keyPath.toUtf8().constData()) < 0;
    const QString first = keyPath.left(dot), rest = keyPath.mid(dot + 1);
    const QVariant head = valueForKey(QVariant::fromValue(object), first);
    if (QObject* next = objectFromVariant(head))
        return setValueForKeyPath(next, rest, value);
    // toMap() gives a copy, so the changed map is written back through the property:
    // "values.LineHeight" inserts LineHeight and then sets "values". Only one key below a map is
    // taken; with a second dot in the rest the answer is false.
    if (head.metaType().id() == QMetaType::QVariantMap && !rest.contains(u'.')) {
        QVariantMap map = head.toMap();
        map.insert(rest, value);
        return setValueForKeyPath(object, first, map);
    }
    return false;
}

ObserverToken KeyValueCoding::observeKeyPath(QObject* object, const QString& keyPath, std::function<void()> changed)
{
    if (!object || keyPath.isEmpty())
        return {};
    if (auto* codable = dynamic_cast<KeyValueCodable*>(object))
        return codable->observeKeyPath(keyPath, std::move(changed));
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return observeKey(object, keyPath, std::move(changed));

    const QString first = keyPath.left(dot), rest = keyPath.mid(dot + 1);
    auto state = std::make_shared<NestedObservation>();
    QPointer<QObject> guard = object;
    // The state's head leads to the relay that holds the callback, so a shared pointer in the
    // callback would close a cycle.
    std::weak_ptr<NestedObservation> weak = state;
    state->head = observeKey(object, first, [weak, guard, first, rest, changed] {
        // The tail moves to the new object before the listener hears of the change.
        if (auto s = weak.lock(); s && guard)
            observeTail(s, guard, first, rest, changed);
        changed();
    });
    observeTail(state, object, first, rest, changed);
    // This capture is the one lasting owner of the state, so both observations live as long as the
    // token's function does.
    return ObserverToken([state] {
        state->tail.reset();
        state->head.reset();
    });
}

} // namespace qv

#include "key_value_coding.moc"

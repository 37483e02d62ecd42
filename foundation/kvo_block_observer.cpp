/*
 * Turns changes of a QObject property into calls of a closure. Registration picks one of two
 * sources: the notify signal of a declared property or, for an undeclared name, an event filter
 * that catches dynamic property changes. Both end in the same slot, which reads the new value,
 * builds the change map and calls the closure. A process-wide registry under a mutex holds a
 * shared reference to each observer until it is removed or the observed object is destroyed.
 */
#include "foundation/kvo_block_observer.h"

#include "platform/call_stack.h"

#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

// The observers each object keeps alive, in registration order.
struct Registry {
    std::mutex mutex; // guards observers
    QHash<const QObject*, std::vector<std::shared_ptr<KVOBlockObserver>>> observers;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

// The whole key path is one property name; dots are not split. It is kept as UTF-8 too because
// Qt's property lookups and dynamic change events use byte strings.
KVOBlockObserver::KVOBlockObserver(QObject* object, const QString& keyPath, KeyValueObservingOptions options,
                                   Block block)
    : m_object(object), m_keyPath(keyPath), m_propertyName(keyPath.toUtf8()), m_options(options),
      m_block(std::move(block))
{
}

KVOBlockObserver::~KVOBlockObserver() = default;

std::shared_ptr<KVOBlockObserver> KVOBlockObserver::addObserverForKeyPath(QObject* object, const QString& keyPath,
                                                                           KeyValueObservingOptions options,
                                                                           Block block)
{
    if (!object)
        throw Traced<std::invalid_argument>("nil argument");
    std::shared_ptr<KVOBlockObserver> observer(new KVOBlockObserver(object, keyPath, options, std::move(block)));
    // Qt runs an event filter only when it lives on the watched object's thread.
    observer->moveToThread(object->thread());

    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(observer->m_propertyName.constData());
    if (index >= 0) {
        const QMetaProperty property = meta->property(index);
        if (!property.hasNotifySignal()) {
            throw Traced<std::invalid_argument>(QStringLiteral("Property %1 of %2 has no change signal")
                                            .arg(keyPath, QString::fromLatin1(meta->className()))
                                            .toStdString());
        }
        // The notify signal is available only as a QMetaMethod, so the slot must be one too. It is
        // found by its signature text, which has to follow any renaming of the slot.
        const QMetaMethod slot =
            observer->metaObject()->method(observer->metaObject()->indexOfSlot("propertyChanged()"));
        observer->m_connection = QObject::connect(object, property.notifySignal(), observer.get(), slot);
    } else {
        observer->m_dynamic = true;
        object->installEventFilter(observer.get());
    }
    // Seeds "old" for the first change. A dynamic property not yet set reads as an invalid
    // QVariant.
    observer->m_lastValue = object->property(observer->m_propertyName.constData());

    bool first = false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto& list = r.observers[object];
        first = list.empty();
        list.push_back(observer);
    }
    if (first) {
        // The registry entry goes with the object; no context object, so this runs whatever else is gone.
        QObject::connect(object, &QObject::destroyed, [object] {
            std::vector<std::shared_ptr<KVOBlockObserver>> released;
            {
                Registry& r = registry();
                std::lock_guard lock(r.mutex);
                released = r.observers.take(object);
            }
            // Released outside the lock: an observer's destruction may run arbitrary closures' captures.
        });
    }

    if (options.testFlag(KeyValueObservingOption::Initial)) {
        QVariantMap change{{QStringLiteral("kind"), 1}};
        if (options.testFlag(KeyValueObservingOption::New))
            change.insert(QStringLiteral("new"), observer->m_lastValue);
        // The registry lock is already released here, so the closure may itself add or remove
        // observers.
        observer->m_block(keyPath, object, change, observer.get());
    }
    return observer;
}

void KVOBlockObserver::removeObserver()
{
    QObject* object = m_object.data();
    if (!object)
        return;
    // From here on a second removal returns early and a late notification finds no object to
    // report.
    m_object.clear();
    if (m_dynamic)
        object->removeEventFilter(this);
    else
        QObject::disconnect(m_connection);

    // Declared before the lock and therefore destroyed after it, so the closure's captures are
    // released with the mutex free and may use the registry themselves.
    std::shared_ptr<KVOBlockObserver> keepAlive; // this may be the last reference
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.observers.find(object);
    if (it == r.observers.end())
        return;
    auto& list = it.value();
    for (auto o = list.begin(); o != list.end(); ++o) {
        if (o->get() == this) {
            keepAlive = std::move(*o);
            list.erase(o);
            break;
        }
    }
    if (list.empty())
        r.observers.erase(it);
}

int KVOBlockObserver::observerCount(const QObject* object)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.observers.constFind(object);
    return it == r.observers.cend() ? 0 : int(it->size());
}

bool KVOBlockObserver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange && watched == m_object
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == m_propertyName) {
        propertyChanged();
    }
    // Lets the event go on to the object; the filter only watches.
    return false;
}

void KVOBlockObserver::propertyChanged()
{
    QObject* object = m_object.data();
    if (!object)
        return;
    const QVariant value = object->property(m_propertyName.constData());
    QVariantMap change{{QStringLiteral("kind"), 1}};
    if (m_options.testFlag(KeyValueObservingOption::New))
        change.insert(QStringLiteral("new"), value);
    if (m_options.testFlag(KeyValueObservingOption::Old))
        change.insert(QStringLiteral("old"), m_lastValue);
    // Stored before the closure runs, so nested changes report correctly: if a change from 1 to 2
    // makes the closure set 3, the inner call gets old 2 and new 3.
    m_lastValue = value;
    m_block(m_keyPath, object, change, this);
}

} // namespace qv

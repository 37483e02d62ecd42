#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace qv {

enum class KeyValueObservingOption : unsigned {
    New = 1,     // the change carries "new": the value after the change
    Old = 2,     // the change carries "old": the value before it
    Initial = 4, // the closure is called once at registration, with "new" when asked for
};
Q_DECLARE_FLAGS(KeyValueObservingOptions, KeyValueObservingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyValueObservingOptions)

// Calls a closure whenever a property of a QObject changes. A declared property is followed through
// its change signal; a name the class does not declare is followed as a dynamic property
// (QObject::setProperty). The observed object keeps its observers: an observer goes on receiving
// changes after its creator drops the returned handle, until removeObserver() or until the object is
// destroyed. Lives on the observed object's thread.
class KVOBlockObserver : public QObject {
    Q_OBJECT

public:
    // (key path, observed object, change, observer). The change holds "kind" (1: the value was set)
    // and "new" and "old" as the options ask.
    using Block = std::function<void(const QString& keyPath, QObject* object, const QVariantMap& change,
                                     KVOBlockObserver* observer)>;

    // Starts observing property keyPath of object. Throws std::invalid_argument for a null object or
    // a declared property that has no change signal.
    static std::shared_ptr<KVOBlockObserver> addObserverForKeyPath(QObject* object, const QString& keyPath,
                                                                   KeyValueObservingOptions options, Block block);

    ~KVOBlockObserver() override;

    // Stops observing. Does nothing when already removed or when the object is gone.
    void removeObserver();

    QObject* object() const { return m_object.data(); }
    QString keyPath() const { return m_keyPath; }
    KeyValueObservingOptions options() const { return m_options; }

    // The observers registered on object, oldest first.
    static int observerCount(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void propertyChanged();

private:
    KVOBlockObserver(QObject* object, const QString& keyPath, KeyValueObservingOptions options, Block block);

    QPointer<QObject> m_object;
    QString m_keyPath;
    QByteArray m_propertyName;
    KeyValueObservingOptions m_options;
    Block m_block;
    QVariant m_lastValue; // for "old"
    QMetaObject::Connection m_connection;
    bool m_dynamic = false;
};

} // namespace qv

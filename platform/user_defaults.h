#pragma once

#include "platform/error.h"
#include "platform/observer_token.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace qv {

// The user's settings: values the user set over values registered as defaults.
//
// User values are kept in one XML property list (for standard(), $XDG_CONFIG_HOME/Quorvel/UserDefaults.plist),
// read when the object is made and written atomically a moment after a change, so a burst of changes costs
// one write; synchronize() writes at once, and the destructor writes what is pending. Registered defaults
// are never written: the program registers them at each start (registerDefaults()).
//
// A file that cannot be parsed is moved aside to "<file>.corrupt" and the settings start empty, so the
// next write does not destroy what the user may want to recover.
//
// Reads and writes may come from any thread. valueChanged() and observers run on the thread that made
// the change, once for each change of a key's effective value (setting the value a key already has, or
// removing a user value equal to the registered one, changes nothing and says nothing).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString& storagePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The program's settings, created on first use; pending changes are written when the application ends.
    static UserDefaults& standard();

    QString storagePath() const;
    // The stored file was there but could not be read when this object was made (damaged and moved
    // aside, or unreadable): the user's values started empty. Nothing older wrote them so.
    bool wasReset() const { return m_reset; }

    // Adds defaults; keys already registered take the new values. Values must be property-list values.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The user's value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // Typed reads. Numbers read as strings and numeric strings as numbers; a missing or unfit value gives
    // the type's empty value (a null string, false, 0, an empty list or map).
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    // True when the user has a value of their own for the key.
    bool hasUserValue(const QString& key) const;
    // Registered defaults overlaid with the user's values.
    QVariantMap dictionaryRepresentation() const;

    // Sets the user's value. An invalid QVariant removes it. A value without a property-list form is the
    // caller's bug: std::invalid_argument.
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    // Removes the user's value; the registered one shows again.
    void removeObjectForKey(const QString& key);

    // Calls callback with the key's new effective value on each change, until the token goes.
    ObserverToken observe(const QString& key, std::function<void(const QVariant&)> callback);

    // Writes pending changes now.
    Result<void> synchronize();

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    void load();
    void scheduleWrite();
    void emitChanges(const QStringList& keys);

    const QString m_storagePath;
    mutable QMutex m_mutex; // guards m_registered, m_values, m_dirty, m_writable
    QVariantMap m_registered;
    QVariantMap m_values;
    bool m_dirty = false;
    bool m_writable = true;
    bool m_reset = false;
    QMutex m_writeMutex; // orders writes of the file
    QTimer m_writeTimer { this };
};

} // namespace qv

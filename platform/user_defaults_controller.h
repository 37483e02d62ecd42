#pragma once

#include "platform/key_value_coding.h"

#include <QObject>

namespace qv {

class UserDefaults;

// The user defaults as a bindable source: the key path "values.Key" reads, writes and watches the
// default "Key" (its effective value: the user's, else the registered one). Main thread only.
class UserDefaultsController : public QObject, public KeyValueCodable {
    Q_OBJECT
public:
    explicit UserDefaultsController(UserDefaults& defaults, QObject* parent = nullptr);

    // The controller of UserDefaults::standard(), created on first use.
    static UserDefaultsController& shared();

    UserDefaults& defaults() const { return m_defaults; }

    // "values.Key" answers the default; "values.Key.sub" the entry of a dictionary default. Other key
    // paths answer nothing.
    QVariant valueForKeyPath(const QString& keyPath) const override;
    // Only "values.Key" can be set; an invalid value removes the user's value.
    bool setValueForKeyPath(const QVariant& value, const QString& keyPath) override;
    ObserverToken observeKeyPath(const QString& keyPath, std::function<void()> changed) override;

    // The default's key of a "values." key path; empty for other key paths.
    static QString keyForKeyPath(const QString& keyPath);

private:
    UserDefaults& m_defaults;
};

} // namespace qv

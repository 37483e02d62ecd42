/*
 * Lets key paths such as "values.Key" reach into a UserDefaults object. The calls that take a path
 * first extract the key and give up when it is empty. No values are kept here, so the UserDefaults
 * must outlive the controller.
 */
#include "platform/user_defaults_controller.h"

#include "platform/user_defaults.h"

namespace qv {

namespace {
const QString ValuesPrefix = QStringLiteral("values.");
}

UserDefaultsController::UserDefaultsController(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

UserDefaultsController& UserDefaultsController::shared()
{
    static UserDefaultsController* controller = new UserDefaultsController(UserDefaults::standard());
    return *controller;
}

QString UserDefaultsController::keyForKeyPath(const QString& keyPath)
{
    if (!keyPath.startsWith(ValuesPrefix))
        return {};
    return keyPath.mid(ValuesPrefix.size()).section(u'.', 0, 0);
}

QVariant UserDefaultsController::valueForKeyPath(const QString& keyPath) const
{
    const QString key = keyForKeyPath(keyPath);
    if (key.isEmpty())
        return {};
    // For "values.Key.sub" this skips 7 + 3 + 1 characters and leaves "sub"; for "values.Key"
    // nothing is left.
    const QString rest = keyPath.mid(ValuesPrefix.size() + key.size() + 1);
    return KeyValueCoding::valueForKeyPath(m_defaults.objectForKey(key), rest);
}

bool UserDefaultsController::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    const QString key = keyForKeyPath(keyPath);
    // The sizes match only when nothing follows the key, not even a dot.
    if (key.isEmpty() || keyPath.size() != ValuesPrefix.size() + key.size())
        return false;
    m_defaults.setObject(value, key);
    return true;
}

ObserverToken UserDefaultsController::observeKeyPath(const QString& keyPath, std::function<void()> changed)
{
    const QString key = keyForKeyPath(keyPath);
    if (key.isEmpty())
        return {};
    // Watches the whole default: a path to one dictionary entry also fires when another entry
    // changes.
    return m_defaults.observe(key, [changed = std::move(changed)](const QVariant&) { changed(); });
}

} // namespace qv

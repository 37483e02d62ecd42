/*
 * Holds one typed value per editor setting and keeps it in step with a key of the user-defaults
 * controller. Changes from both sides meet in setSetting(): defaultChanged() brings in a new
 * default, the setters and setPreference() a direct value. There the value is stored, may end the
 * binding or be written back to the default, and is reported to the editor. Until setEditor() has
 * attached an editor, setSetting() only stores. Four flags steer the calls that re-enter this
 * path.
 */
#include "preferences/editor_preferences.h"

#include "platform/log.h"
#include "platform/user_defaults_controller.h"
#include "platform/value_transformer.h"
#include "preferences/binding_value_transformers.h"

#include <stdexcept>

namespace qv {

namespace {

const QString FontTransformerName = QStringLiteral("NSFontFromDataValueTransformer");

// Expanded from the same list as the enum and settingNames(), so one index means the same setting
// in all of them and in m_values and m_bindings.
const std::array<QMetaType, EditorPreferences::SettingCount>& settingTypes()
{
    static const std::array<QMetaType, EditorPreferences::SettingCount> types = {
#define QV_EDITOR_PREFERENCE_TYPE(name, Name, Type) QMetaType::fromType<Type>(),
        QV_EDITOR_PREFERENCES(QV_EDITOR_PREFERENCE_TYPE)
#undef QV_EDITOR_PREFERENCE_TYPE
    };
    return types;
}

int indexOf(const QString& name)
{
    const auto& names = EditorPreferences::settingNames();
    for (int i = 0; i < int(names.size()); ++i)
        if (names[i] == name)
            return i;
    return -1;
}

int requireIndex(const QString& name)
{
    const int index = indexOf(name);
    if (index < 0)
        throw std::invalid_argument("EditorPreferences: no setting named " + name.toStdString());
    return index;
}

// Both absent, or both present and equal.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a == b;
}

} // namespace

const std::array<QString, EditorPreferences::SettingCount>& EditorPreferences::settingNames()
{
    static const std::array<QString, SettingCount> names = {
#define QV_EDITOR_PREFERENCE_NAME(name, Name, Type) QStringLiteral(#name),
        QV_EDITOR_PREFERENCES(QV_EDITOR_PREFERENCE_NAME)
#undef QV_EDITOR_PREFERENCE_NAME
    };
    return names;
}

// Adding or removing a setting in the list means changing this number too, or the build stops.
static_assert(EditorPreferences::SettingCount == 71);

QString EditorPreferences::defaultsKeyForPreference(const QString& name)
{
    if (indexOf(name) < 0)
        return {};
    if (name == QLatin1String("textKillRingSize"))
        return QStringLiteral("NSTextKillRingSize");
    QString key = name;
    // For example, lineHeight gives LineHeight, which keyPath() turns into values.LineHeight. An
    // empty name has already returned above, so there is a first character.
    key[0] = key[0].toUpper();
    return key;
}

std::shared_ptr<const ValueTransformer> EditorPreferences::valueTransformerForPreference(const QString& name)
{
    if (name != QLatin1String("font"))
        return nullptr;
    // Looked up on each call, so a transformer registered later replaces the fallback.
    if (auto registered = ValueTransformer::valueTransformerForName(FontTransformerName))
        return registered;
    static const auto fallback = std::make_shared<const FontFromDataValueTransformer>();
    return fallback;
}

EditorPreferences::EditorPreferences(UserDefaultsController* controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller ? *controller : UserDefaultsController::shared())
{
    // Each value has its setting's type from the start, so a getter called before any default is
    // read returns that type's default-constructed value.
    for (int i = 0; i < SettingCount; ++i)
        m_values[i] = QVariant(settingTypes()[i], nullptr);
}

EditorPreferences::~EditorPreferences()
{
    // The observers capture this object, so they are released here, while m_bound and the other
    // members they use still exist.
    m_editor = nullptr;
    for (ObserverToken& binding : m_bindings)
        binding.reset();
}

QString EditorPreferences::keyPath(int index) const
{
    return QStringLiteral("values.") + defaultsKeyForPreference(settingNames()[index]);
}

void EditorPreferences::setEditor(EditorPreferencesClient* editor)
{
    m_editor = editor;
    if (!editor)
        return;
    // With reporting off, binding only fills m_values. The editor then hears of each setting once,
    // when all of them have been read.
    m_reporting = false;
    // bindPreference() skips names in this set, so it must be empty for every default to be read
    // again. This also ends overrides made earlier.
    m_bound.clear();
    for (ObserverToken& binding : m_bindings)
        binding.reset();
    for (const QString& name : settingNames())
        bindPreference(name);
    m_reporting = true;
    // A setting that the editor sets from inside a report stays bound, and its value goes to the
    // user default.
    m_observingValue = true;
    // m_editor is tested on every pass because a report may call setEditor(nullptr).
    for (int i = 0; i < SettingCount && m_editor; ++i)
        m_editor->preferenceChanged(settingNames()[i], m_values[i]);
    m_observingValue = false;
}

void EditorPreferences::bindPreference(const QString& name)
{
    const int index = requireIndex(name);
    if (m_bound.contains(name))
        return;
    m_bound.insert(name);
    m_bindings[index] = m_controller.observeKeyPath(keyPath(index), [this, index] { defaultChanged(index); });
    defaultChanged(index);
}

void EditorPreferences::unbindPreference(const QString& name)
{
    if (m_dontUnbind || !m_bound.contains(name))
        return;
    m_bound.remove(name);
    m_bindings[indexOf(name)].reset();
}

QVariant EditorPreferences::preference(const QString& name) const
{
    return m_values[requireIndex(name)];
}

void EditorPreferences::setPreference(const QString& name, const QVariant& value, bool unbindIfBound)
{
    const int index = requireIndex(name);
    if (unbindIfBound) {
        setSetting(index, value, Origin::Direct);
        return;
    }
    // Makes the unbindPreference() call in setSetting() do nothing, so the setting is still bound
    // when the write to its default is decided. The flag is also cleared when an exception passes
    // through, or later direct sets could not unbind.
    m_dontUnbind = true;
    try {
        setSetting(index, value, Origin::Direct);
    } catch (...) {
        m_dontUnbind = false;
        throw;
    }
    m_dontUnbind = false;
}

// The user default as the setting holds it: transformed, and converted to the setting's type.
QVariant EditorPreferences::defaultValue(int index) const
{
    QVariant value = m_controller.valueForKeyPath(keyPath(index));
    if (auto transformer = valueTransformerForPreference(settingNames()[index]))
        return transformer->transformedValue(value);
    if (!value.isValid())
        return value;
    // convert() changes the variant in place, so it works on a copy. On failure the invalid result
    // makes defaultChanged() keep the current value.
    QVariant converted = value;
    if (!converted.convert(settingTypes()[index])) {
        qCWarning(QuorvelLog, "The user default %s cannot be read as the setting %s", qPrintable(keyPath(index)),
            qPrintable(settingNames()[index]));
        return {};
    }
    return converted;
}

void EditorPreferences::defaultChanged(int index)
{
    // This object's own write to the default comes back through its observer; the value is already
    // stored and is reported by setSetting().
    if (m_settingBoundValue)
        return;
    QVariant value = defaultValue(index);
    if (!value.isValid()) {
        // Every setting has a registered default; a missing one leaves the setting as it is.
        qCWarning(QuorvelLog, "No user default for the setting %s", qPrintable(settingNames()[index]));
        return;
    }
    if (sameValue(value, m_values[index]))
        return;
    // Origin::Defaults already keeps this setting bound; the flag does the same for settings the
    // editor changes while it handles the report.
    m_observingValue = true;
    setSetting(index, value, Origin::Defaults);
    m_observingValue = false;
}

void EditorPreferences::setSetting(int index, QVariant value, Origin origin)
{
    if (value.isValid() && value.metaType() != settingTypes()[index])
        value.convert(settingTypes()[index]);
    m_values[index] = value;
    if (!m_reporting)
        return;
    const QString& name = settingNames()[index];
    // Must come before the m_bound test below: an ordinary direct set leaves the set here and so
    // never reaches the user default.
    if (origin == Origin::Direct && !m_observingValue)
        unbindPreference(name);
    if (m_bound.contains(name)) {
        QVariant stored = value;
        if (auto transformer = valueTransformerForPreference(name))
            stored
                = transformer->allowsReverseTransformation() ? transformer->reverseTransformedValue(value) : QVariant();
        // A transformer that cannot be reversed gives an invalid value, and the default is left
        // alone. An equal value is not written either.
        if (stored.isValid() && !sameValue(stored, m_controller.valueForKeyPath(keyPath(index)))) {
            m_settingBoundValue = true;
            m_controller.setValueForKeyPath(stored, keyPath(index));
            m_settingBoundValue = false;
        }
    }
    if (m_editor)
        m_editor->preferenceChanged(name, m_values[index]);
}

} // namespace qv

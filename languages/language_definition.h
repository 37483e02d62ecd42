#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace qv {

// Keys of Language.plist, and the in-memory key `filename`.
namespace LanguageKey {
inline const QString Name = QStringLiteral("Name");
inline const QString Uuid = QStringLiteral("uuid");
inline const QString Enabled = QStringLiteral("Enabled");
inline const QString LanguageBundleVersion = QStringLiteral("LanguageBundleVersion");
inline const QString RunCommand = QStringLiteral("RunCommand");
inline const QString Grammar = QStringLiteral("Grammar");
inline const QString FileExtensions = QStringLiteral("FileExtensions");
inline const QString CompilerFlags = QStringLiteral("CompilerFlags");
inline const QString CompilerScript = QStringLiteral("CompilerScript");
inline const QString OutputEncoding = QStringLiteral("OutputEncoding");
inline const QString Debugger = QStringLiteral("Debugger");
inline const QString ConsoleType = QStringLiteral("ConsoleType");
inline const QString ConsolePosition = QStringLiteral("ConsolePosition");
inline const QString ConsoleTypeSwitchable = QStringLiteral("ConsoleTypeSwitchable");
inline const QString LiveConsole = QStringLiteral("LiveConsole");
inline const QString CustomTabMode = QStringLiteral("CustomTabMode");
inline const QString SoftTabs = QStringLiteral("SoftTabs");
inline const QString TabWidth = QStringLiteral("TabWidth");
inline const QString LastUsed = QStringLiteral("LastUsed");
inline const QString UseCount = QStringLiteral("UseCount");
inline const QString Templates = QStringLiteral("Templates");
inline const QString Docs = QStringLiteral("Docs");
inline const QString Diagnostics = QStringLiteral("Diagnostics");
inline const QString DiagnosticsDontUseBuiltins = QStringLiteral("DiagnosticsDontUseBuiltins");
inline const QString Actions = QStringLiteral("Actions");
// Never written to disk: the name of the language's folder, with its extension.
inline const QString Filename = QStringLiteral("filename");
} // namespace LanguageKey

// Keys of the entries in the Docs, Diagnostics and Templates arrays.
namespace EntryKey {
inline const QString Uuid = QStringLiteral("uuid");
inline const QString Name = QStringLiteral("Name");
inline const QString Type = QStringLiteral("Type");
inline const QString URL = QStringLiteral("URL");
inline const QString POST = QStringLiteral("POST");
inline const QString Enabled = QStringLiteral("Enabled");
inline const QString Command = QStringLiteral("Command");
inline const QString OutputMode = QStringLiteral("OutputMode");
inline const QString OutputRegex = QStringLiteral("OutputRegex");
inline const QString OutputScriptUUID = QStringLiteral("OutputScriptUUID");
inline const QString KeyEquivalent = QStringLiteral("KeyEquivalent");
inline const QString UpdateMode = QStringLiteral("UpdateMode");
inline const QString Template = QStringLiteral("Template");
inline const QString Extension = QStringLiteral("Extension");
inline const QString NameOnCreation = QStringLiteral("NameOnCreation");
inline const QString Default = QStringLiteral("Default");
inline const QString TemplateModified = QStringLiteral("TemplateModified");
} // namespace EntryKey

// Linter update modes (bits of a Diagnostics entry's UpdateMode).
inline constexpr int UpdateModeOnEdit = 1;
inline constexpr int UpdateModeOnRun = 2;
inline constexpr int UpdateModeManually = 4;

// One language: the contents of its Language.plist plus `filename`. The language store owns these and
// hands out shared references, so a change made by any holder is seen by all. Nested arrays and
// dictionaries are values: change an entry by setting the whole array again. A missing key reads as
// false, 0 or empty. Main thread only.
class LanguageDefinition {
public:
    LanguageDefinition() = default;
    explicit LanguageDefinition(QVariantMap values)
        : m_values(std::move(values))
    {
    }

    const QVariantMap& values() const { return m_values; }
    void setValues(QVariantMap values) { m_values = std::move(values); }

    QVariant value(const QString& key) const { return m_values.value(key); }
    bool contains(const QString& key) const { return m_values.contains(key); }
    // An invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);

    QString stringValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    QVariantList arrayValue(const QString& key) const { return m_values.value(key).toList(); }

    QString name() const { return stringValue(LanguageKey::Name); }
    QString uuid() const { return stringValue(LanguageKey::Uuid); }
    QString filename() const { return stringValue(LanguageKey::Filename); }
    bool isEnabled() const { return boolValue(LanguageKey::Enabled); }
    QString grammar() const { return stringValue(LanguageKey::Grammar); }
    QString runCommand() const { return stringValue(LanguageKey::RunCommand); }
    // The non-empty strings of FileExtensions, in order.
    QStringList fileExtensions() const;
    QDateTime lastUsed() const { return m_values.value(LanguageKey::LastUsed).toDateTime(); }
    qint64 useCount() const { return integerValue(LanguageKey::UseCount); }

private:
    QVariantMap m_values;
};

using LanguageRef = std::shared_ptr<LanguageDefinition>;

// True for the canonical text form of a UUID (8-4-4-4-12 hexadecimal digits, either case): the only
// entry uuids that may name folders.
bool isCanonicalUUID(const QString& text);

} // namespace qv

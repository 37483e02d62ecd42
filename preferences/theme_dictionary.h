#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qv {

// One colour theme in memory: the theme property list (name, uuid, settings: the items in order, any other
// key kept), font styles expanded to the booleans "bold", "italic" and "underline", plus "filename" (the
// theme's file in the Themes folder, absent until written). Items added from the default items carry
// "_defaultItem", a snapshot taken when they were added, so that an unchanged one is not written.
using ThemeDictionary = QVariantMap;

namespace ThemeDictionaries {

inline const QString NameKey = QStringLiteral("name");
inline const QString UuidKey = QStringLiteral("uuid");
inline const QString SettingsKey = QStringLiteral("settings");
inline const QString ScopeKey = QStringLiteral("scope");
inline const QString FilenameKey = QStringLiteral("filename");
inline const QString DefaultItemKey = QStringLiteral("_defaultItem");
inline const QString FontStyleKey = QStringLiteral("fontStyle");
// Names of default items the user deleted from the theme, so that loading does not add them again.
inline const QString DeletedDefaultItemsKey = QStringLiteral("deletedDefaultItems");

// The index of the global item: the first item without "scope"; -1 when there is none.
int globalItemIndex(const ThemeDictionary& theme);
// The global item's "settings"; empty without a global item.
QVariantMap globalSettings(const ThemeDictionary& theme);

// The file name of a theme name: "/" becomes ":", then ".tmTheme" is appended.
QString fileNameForName(const QString& name);

// Whether the dictionary is a flat theme of the older format (it has "BackgroundColor").
bool isQVTheme(const QVariantMap& dictionary);
// Whether the dictionary has what a theme file has: a "settings" list of items, or the colours of the
// older flat format.
bool hasThemeKeys(const QVariantMap& dictionary);
// The older flat theme converted over the template theme (whose items are addressed by position; it
// needs 19). The result keeps the template's name and uuid. nullopt when the template is too short.
std::optional<QVariantMap> convertedQVTheme(const QVariantMap& legacy, const QVariantMap& templateTheme);

// Loading steps that do not depend on the store: adds the default items the theme lacks (by name or
// scope, and not deleted by the user) with their snapshots, names unnamed scoped items after their scope,
// expands "fontStyle" into booleans, and gives a missing settings array and uuid.
void normalize(ThemeDictionary& theme, const QVariantList& defaultItems);

// What is written to the file: unchanged default items left out, booleans folded back into "fontStyle"
// ("bold italic underline" order), snapshots and "filename" removed, a uuid given when missing.
QVariantMap outputForm(const ThemeDictionary& theme);

// The name, made unique among `names` (case-insensitively, also by file name, so "A/B" and "A:B" collide):
// "Dark" taken gives "Dark 2", "Dark 2" taken gives "Dark 3".
QString uniqueName(const QString& name, const QStringList& names);

} // namespace ThemeDictionaries
} // namespace qv

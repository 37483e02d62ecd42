/*
 * Pure operations on theme dictionaries, which are nested QVariant maps and lists. A loaded theme
 * goes through normalize, which fills in default items and turns font styles into flags, and
 * outputForm reverses this for saving. Older dictionaries are first recast onto a template by
 * convertedQVTheme. The remaining functions find the global item and keep names and file names
 * distinct.
 */
#include "preferences/theme_dictionary.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace qv::ThemeDictionaries {

namespace {

// The order matters for output: outputForm joins the words in this sequence.
const char* const FontStyleWords[] = { "bold", "italic", "underline" };

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Values taken out of a QVariant are copies, so the changed settings go back into the item and the
// item back into the list. The index must be valid.
void setItemSetting(QVariantList& items, int index, const QString& key, const QVariant& value)
{
    QVariantMap item = items[index].toMap();
    QVariantMap settings = item.value(SettingsKey).toMap();
    settings.insert(key, value);
    item.insert(SettingsKey, settings);
    items[index] = item;
}

} // namespace

// The global item is the first one without a scope key, wherever it stands; -1 means there is
// none.
int globalItemIndex(const ThemeDictionary& theme)
{
    const QVariantList items = theme.value(SettingsKey).toList();
    for (int i = 0; i < items.size(); ++i)
        if (!items[i].toMap().contains(ScopeKey))
            return i;
    return -1;
}

QVariantMap globalSettings(const ThemeDictionary& theme)
{
    const int index = globalItemIndex(theme);
    if (index < 0)
        return {};
    return theme.value(SettingsKey).toList().at(index).toMap().value(SettingsKey).toMap();
}

QString fileNameForName(const QString& name)
{
    QString file = name;
    // A slash would be read as a folder separator: "a/b" becomes "a:b.tmTheme". The names "a/b"
    // and "a:b" therefore share a file, which uniqueName takes into account.
    file.replace(u'/', u':');
    return file + QStringLiteral(".tmTheme");
}

bool isQVTheme(const QVariantMap& dictionary)
{
    return dictionary.contains(QStringLiteral("BackgroundColor"));
}

bool hasThemeKeys(const QVariantMap& dictionary)
{
    // A missing or differently typed settings value fails the type test, while an empty list
    // passes.
    return isQVTheme(dictionary) || dictionary.value(SettingsKey).typeId() == QMetaType::QVariantList;
}

std::optional<QVariantMap> convertedQVTheme(const QVariantMap& legacy, const QVariantMap& templateTheme)
{
    QVariantList items = templateTheme.value(SettingsKey).toList();
    // The highest index used below is 18, so the template needs at least 19 items; a shorter one
    // yields nullopt instead of an access out of range.
    if (items.size() < 19)
        return std::nullopt;
    auto copy = [&](const char* legacyKey, std::initializer_list<int> indexes, const char* key) {
        const QString name = QLatin1String(legacyKey);
        // A colour absent from the old dictionary keeps the template's value.
        if (!legacy.contains(name))
            return;
        for (int index : indexes)
            setItemSetting(items, index, QLatin1String(key), legacy.value(name));
    };
    copy("BackgroundColor", { 0 }, "background");
    copy("TextColor", { 0 }, "foreground");
    copy("TextColor", { 0 }, "caret");
    copy("SelectionColor", { 0 }, "selection");
    copy("ClassColor", { 9, 10, 14, 17 }, "foreground");
    copy("CommentColor", { 1 }, "foreground");
    copy("FunctionColor", { 11, 15 }, "foreground");
    copy("KeywordColor", { 7, 8, 13 }, "foreground");
    copy("NumberColor", { 3 }, "foreground");
    copy("PreprocessorColor", { 4, 5, 16 }, "foreground");
    copy("StringColor", { 2 }, "foreground");
    copy("VariableColor", { 6, 12, 18 }, "foreground");
    // Everything outside the settings list comes from the template, not from the old dictionary.
    QVariantMap converted = templateTheme;
    converted.insert(SettingsKey, items);
    return converted;
}

void normalize(ThemeDictionary& theme, const QVariantList& defaultItems)
{
    QVariantList items = theme.value(SettingsKey).toList();
    // Names and scopes share one set, so a default item is held back when either its name or its
    // scope is already in use.
    QSet<QString> present;
    for (const QVariant& entry : std::as_const(items)) {
        const QVariantMap item = entry.toMap();
        if (item.contains(NameKey))
            present.insert(item.value(NameKey).toString());
        if (item.contains(ScopeKey))
            present.insert(item.value(ScopeKey).toString());
    }
    // Default items recorded as deleted count as present, otherwise they would return at each
    // load.
    for (const QVariant& deleted : theme.value(DeletedDefaultItemsKey).toList())
        present.insert(deleted.toString());

    // Items from this index on were added from the defaults, which decides below who gets a
    // snapshot.
    const qsizetype firstAdded = items.size();
    for (const QVariant& entry : defaultItems) {
        const QVariantMap item = entry.toMap();
        if ((item.contains(NameKey) && present.contains(item.value(NameKey).toString()))
            || (item.contains(ScopeKey) && present.contains(item.value(ScopeKey).toString())))
            continue;
        items.append(item);
    }

    for (qsizetype i = 0; i < items.size(); ++i) {
        QVariantMap item = items[i].toMap();
        if (!item.contains(NameKey) && item.contains(ScopeKey))
            item.insert(NameKey, item.value(ScopeKey));
        QVariantMap settings = item.value(SettingsKey).toMap();
        const QString fontStyle = settings.value(FontStyleKey).toString();
        if (!fontStyle.isEmpty()) {
            for (const char* word : FontStyleWords)
                if (fontStyle.contains(QLatin1String(word)))
                    settings.insert(QLatin1String(word), true);
            settings.remove(FontStyleKey);
            item.insert(SettingsKey, settings);
        }
        // The snapshot is taken after the name and font style changes. Taken earlier, it would
        // differ from an untouched item and outputForm would save that item needlessly.
        if (i >= firstAdded)
            item.insert(DefaultItemKey, item);
        items[i] = item;
    }
    theme.insert(SettingsKey, items);
    // An existing uuid is kept, so the theme's identity survives repeated loading.
    if (!theme.contains(UuidKey))
        theme.insert(UuidKey, newUuid());
}

QVariantMap outputForm(const ThemeDictionary& theme)
{
    QVariantMap output = theme;
    QVariantList items;
    for (const QVariant& entry : theme.value(SettingsKey).toList()) {
        QVariantMap item = entry.toMap();
        if (item.contains(DefaultItemKey)) {
            // Taken out before comparing, since the snapshot does not contain itself. An unchanged
            // default item is skipped and comes from the default list again at the next normalize;
            // an edited one is saved.
            const QVariant snapshot = item.take(DefaultItemKey);
            if (QVariant(item) == snapshot)
                continue;
        }
        if (!item.contains(SettingsKey)) {
            items.append(item);
            continue;
        }
        QVariantMap settings = item.value(SettingsKey).toMap();
        QStringList words;
        for (const char* word : FontStyleWords) {
            if (settings.value(QLatin1String(word)).toBool())
                words.append(QLatin1String(word));
            // Removed whether set or not: bold true, italic false and underline true leave just
            // the font style "bold underline".
            settings.remove(QLatin1String(word));
        }
        if (!words.isEmpty())
            settings.insert(FontStyleKey, words.join(u' '));
        item.insert(SettingsKey, settings);
        items.append(item);
    }
    output.insert(SettingsKey, items);
    output.remove(FilenameKey);
    // The new uuid goes into the output only, so a theme without one gets a different uuid at each
    // call.
    if (!output.contains(UuidKey))
        output.insert(UuidKey, newUuid());
    return output;
}

QString uniqueName(const QString& name, const QStringList& names)
{
    // Compares file names as well as names, ignoring case, so two themes cannot end up with the
    // same file.
    auto taken = [&](const QString& candidate) {
        const QString file = fileNameForName(candidate);
        for (const QString& other : names)
            if (other.compare(candidate, Qt::CaseInsensitive) == 0
                || fileNameForName(other).compare(file, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!taken(name))
        return name;
    static const QRegularExpression numberSuffix(QStringLiteral(" \\d+$"));
    QString base = name;
    // Only a name that is taken loses its number: with "Dark" and "Dark 2" present, "Dark 2"
    // becomes "Dark" and the loop arrives at "Dark 3". A free "Dark 7" was returned unchanged
    // above.
    base.remove(numberSuffix);
    for (qulonglong n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(base).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace qv::ThemeDictionaries

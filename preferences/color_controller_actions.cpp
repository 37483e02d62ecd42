// The theme management actions and the theme editor's edits of ColorController.

#include "foundation/color_extensions.h"
#include "foundation/string_transforms.h"
#include "platform/log.h"
#include "platform/property_list.h"
#include "platform/trash.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/scopes_panel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace qv {

using namespace ThemeDictionaries;

namespace {

// The user default that names the current theme. selectThemeAtIndex() compares the selection with
// it, renameCurrentTheme() rewrites it and resetThemes() removes it.
const QString ColorThemeKey = QStringLiteral("ColorTheme");
// The settings that invertThemeDictionary() treats as colours. A key missing here, such as "bold",
// passes through an inversion unchanged.
const QStringList ColorKeys = { QStringLiteral("foreground"), QStringLiteral("background"), QStringLiteral("caret"),
    QStringLiteral("invisibles"), QStringLiteral("lineHighlight"), QStringLiteral("selection") };

// Items without a name are left out of the item table, so an item whose name is emptied stays in
// the theme but is no longer listed.
bool isNamed(const QVariantMap& item)
{
    return !item.value(NameKey).toString().isEmpty();
}

// The dot keeps the match on whole scope parts: the prefix "markup" matches "markup" and
// "markup.bold", but not "markupfoo".
bool matchesScopePrefix(const QString& scope, const QString& prefix)
{
    return scope == prefix || scope.startsWith(prefix + u'.');
}

QString themeName(const ThemeDictionary& theme)
{
    return theme.value(NameKey).toString();
}

} // namespace

// Returns the index of the chosen button. The callers that ask a question list the confirming
// button first and go on when the answer is 0, so the order of the buttons in an alert matters.
int ColorController::runAlert(const PreferencesAlert& alert) const
{
    return m_alertPresenter ? m_alertPresenter(alert) : runPreferencesAlert(alert);
}

// Maps rows of the sorted theme list to indexes of m_content, which itself stays in load and
// insertion order. A result holds until a theme is added, removed or renamed, so callers compute
// it anew when they need it.
QList<int> ColorController::sortedThemeIndexes() const
{
    QList<int> indexes;
    for (int i = 0; i < m_content.size(); ++i)
        indexes.append(i);
    std::stable_sort(indexes.begin(), indexes.end(), [this](int a, int b) {
        const QString x = themeName(m_content[a]);
        const QString y = themeName(m_content[b]);
        const int folded = x.compare(y, Qt::CaseInsensitive);
        // Names that differ only in case compare as equal when folded; the case-sensitive
        // comparison then fixes their order, so "Mono" comes before "mono" wherever they are
        // stored.
        return folded != 0 ? folded < 0 : x < y;
    });
    return indexes;
}

void ColorController::selectThemeAtIndex(int index)
{
    if (index < 0 || index >= m_content.size())
        return;
    // The second condition covers a selection that is right while the stored name is not:
    // selecting the same theme again then still goes through switchTo().
    if (index != m_selectionIndex || themeName(m_content[index]) != m_defaults.stringForKey(ColorThemeKey))
        switchTo(index, true);
}

// Builds the theme completely before it joins m_content: a name no other theme has, a fresh uuid
// and no inherited file name. Only then is it appended and made current, because switchTo() needs
// a valid index and writeCurrentTheme() schedules the theme that is current at that moment.
int ColorController::addThemeLight(bool light)
{
    Result<QVariant> read = PropertyList::readFile(m_locations.templatePath);
    // Without a readable template the theme starts with a single item that has no scope and no
    // colours; inverting it for a dark theme then changes nothing.
    ThemeDictionary theme = read && read->metaType().id() == QMetaType::QVariantMap
        ? read->toMap()
        : ThemeDictionary { { NameKey, QStringLiteral("Untitled") },
              { SettingsKey, QVariantList { QVariantMap { { SettingsKey, QVariantMap() } } } } };
    if (!light)
        invertThemeDictionary(theme);
    theme.insert(NameKey, uniqueName(themeName(theme)));
    theme.insert(UuidKey, stringWithUUID());
    theme.remove(FilenameKey);
    processImportedTheme(theme, QString());
    m_content.append(theme);
    m_dirty.append(false); // written 0.5 s after it became current
    const int index = int(m_content.size()) - 1;
    switchTo(index, true);
    writeCurrentTheme();
    Q_EMIT themesChanged();
    return index;
}

// Returns -1 for an index out of range, which the themes pane checks before it goes on. The source
// theme is left as it is.
int ColorController::duplicateTheme(int index)
{
    if (index < 0 || index >= m_content.size())
        return -1;
    ThemeDictionary copy = m_content[index]; // implicitly shared containers: a deep copy on write
    // With the old file name kept, the copy would still point at the file of the theme it was made
    // from.
    copy.remove(FilenameKey);
    copy.insert(NameKey, uniqueName(themeName(copy)));
    copy.insert(UuidKey, stringWithUUID());
    m_content.append(copy);
    m_dirty.append(false); // written 0.5 s after it became current
    const int added = int(m_content.size()) - 1;
    switchTo(added, true);
    writeCurrentTheme();
    Q_EMIT themesChanged();
    return added;
}

// A blank name is refused and leaves everything as it was. The theme's own index is passed to
// uniqueName(), so keeping the present name does not count as a clash with itself.
void ColorController::renameCurrentTheme(const QString& name)
{
    if (m_selectionIndex < 0 || m_selectionIndex >= m_content.size() || name.trimmed().isEmpty())
        return;
    const QString unique = uniqueName(name, m_selectionIndex);
    m_content[m_selectionIndex].insert(NameKey, unique);
    writeCurrentTheme(); // the file moves to the new name
    // The flag is up just for this write to the defaults, to mark it as the controller's own
    // change and not one made elsewhere.
    m_ignoreChanges = true;
    m_defaults.setObject(unique, ColorThemeKey);
    m_ignoreChanges = false;
    invalidateThreadSafeCurrentTheme();
    fixSeparateThemeSettings();
    Q_EMIT themesChanged();
}

// Works in two stages: first the file goes to the trash, then the theme leaves memory. Every early
// return comes before m_content is touched, so a refusal or a failed move leaves the list and the
// selection unchanged.
bool ColorController::deleteTheme(int index)
{
    if (m_content.size() < 2 || index < 0 || index >= m_content.size())
        return false;
    const ThemeDictionary theme = m_content[index];
    const QString filename = theme.value(FilenameKey).toString();
    // A theme without a recorded file name has nothing to move to the trash and is removed without
    // a question.
    if (!filename.isEmpty()) {
        const int answer
            = runAlert({ QStringLiteral("Are you sure you want to delete the theme \"%1\"?").arg(themeName(theme)),
                QStringLiteral("The theme file will be moved to the Trash."),
                { QStringLiteral("Delete"), QStringLiteral("Cancel") } });
        if (answer != 0)
            return false;
        const QString path = m_locations.themeDirectory + u'/' + filename;
        const TrashFunction trash = m_trash ? m_trash : TrashFunction(&moveToTrash);
        // A file that has already gone is no obstacle; the theme is then just dropped from memory.
        if (QFile::exists(path)) {
            if (Result<QString> moved = trash(path); !moved) {
                qCWarning(QuorvelLog, "Could not move the theme %s to the trash. Error: %s", qPrintable(path),
                    qPrintable(moved.error().message));
                runAlert({ QStringLiteral("The theme \"%1\" could not be moved to the Trash.").arg(themeName(theme)),
                    moved.error().message, { QStringLiteral("OK") } });
                return false;
            }
        }
    }

    // The position has to be taken before the removal, while the index still belongs to this
    // theme.
    const QList<int> sorted = sortedThemeIndexes();
    const int position = int(sorted.indexOf(index));
    const bool wasCurrent = index == m_selectionIndex;
    m_content.removeAt(index);
    m_dirty.removeAt(index);
    if (wasCurrent) {
        // The list selects the theme that took the removed one's place.
        const QList<int> after = sortedThemeIndexes();
        // The old index now belongs to another theme or lies past the end, so no theme counts as
        // current while switchTo() runs.
        m_selectionIndex = -1;
        // Removing the last of four sorted themes gives position 3, while three remain: min(3, 2)
        // selects the new last one. Removing the second keeps position 1, now held by its former
        // successor.
        switchTo(after[std::min(position, int(after.size()) - 1)], true);
    } else if (index < m_selectionIndex) {
        // Themes behind the removed one move up by one: with theme 3 current, deleting theme 1
        // makes the current one theme 2.
        --m_selectionIndex;
    }
    fixSeparateThemeSettings();
    Q_EMIT themesChanged();
    return true;
}

// Finds the shipped file by uuid, not by name, so a renamed theme can still be reset. The old
// theme is then taken out and the shipped file goes through the normal import, which also makes it
// current.
bool ColorController::resetTheme(int index)
{
    if (index < 0 || index >= m_content.size())
        return false;
    const ThemeDictionary target = m_content[index];
    const QString uuid = target.value(UuidKey).toString();
    QString shippedPath;
    const QDir shipped(m_locations.bundledThemeDirectory);
    for (const QString& entry : shipped.entryList(QDir::Files, QDir::Name)) {
        // An empty uuid must not match a shipped file that has none either. Files with the
        // "qvtheme" suffix are passed over and cannot serve as the original.
        if (uuid.isEmpty() || QFileInfo(entry).suffix() == QLatin1String("qvtheme"))
            continue;
        Result<QVariant> read = PropertyList::readFile(shipped.filePath(entry));
        if (read && read->toMap().value(UuidKey).toString() == uuid) {
            shippedPath = shipped.filePath(entry);
            break;
        }
    }
    if (shippedPath.isEmpty()) {
        runAlert({ QStringLiteral("The theme \"%1\" cannot be reset.").arg(themeName(target)),
            QStringLiteral("The theme is not a default theme or the original file could not be determined. You can "
                           "try resetting all themes to the defaults."),
            { QStringLiteral("OK") } });
        return false;
    }
    const int answer = runAlert(
        { QStringLiteral("Are you sure you want to reset the theme \"%1\" to the default?").arg(themeName(target)),
            QStringLiteral("Any changes you have made to this theme will be erased."),
            { QStringLiteral("Reset Theme"), QStringLiteral("Cancel") } });
    if (answer != 0)
        return false;
    const QString filename = target.value(FilenameKey).toString();
    if (!filename.isEmpty())
        QFile::remove(m_locations.themeDirectory + u'/' + filename);
    m_dirty[index] = false;
    const bool wasCurrent = index == m_selectionIndex;
    // The old entry goes before the import; otherwise uniqueName() would find its name taken and
    // give the shipped theme a changed one.
    m_content.removeAt(index);
    m_dirty.removeAt(index);
    // Keeps the selection within the shortened list until the import switches to its own theme.
    // When the only theme is reset this gives -1 for the empty list.
    if (index < m_selectionIndex || (wasCurrent && m_selectionIndex >= m_content.size()))
        --m_selectionIndex;
    return bool(importWithURL(shippedPath));
}

// The order matters: the pending write is cancelled and the edited marks are cleared first, so
// that the reload cannot bring an old theme back to disk. The stored name is removed before
// initializeColors() selects a theme. If the folder cannot be removed, this is logged and the load
// goes ahead with what is there.
bool ColorController::resetThemes()
{
    const int answer = runAlert({ QStringLiteral("Are you sure you want to reset all color themes to the defaults?"),
        QStringLiteral("This action cannot be undone."),
        { QStringLiteral("Reset All Themes"), QStringLiteral("Cancel") } });
    if (answer != 0)
        return false;
    m_writeTimer.stop();
    std::fill(m_dirty.begin(), m_dirty.end(), false); // nothing of the old set is written again
    if (!QDir(m_locations.themeDirectory).removeRecursively())
        qCWarning(QuorvelLog, "Could not remove the theme directory %s. Error: removal failed",
            qPrintable(m_locations.themeDirectory));
    m_defaults.removeObjectForKey(ColorThemeKey);
    initializeColors();
    postNotification();
    Q_EMIT themesChanged();
    return true;
}

// Both checks come before any change, so a refused file leaves the themes and the selection
// untouched. The uuid of the file is not replaced here, unlike in duplicateTheme(); resetTheme()
// relies on it to recognise a shipped theme.
Result<void> ColorController::importWithURL(const QString& path)
{
    const QString file = QFileInfo(path).fileName();
    Result<QVariant> read = PropertyList::readFile(path);
    if (!read)
        return Error { PropertyList::ErrorDomain, read.error().code,
            tr("“%1” is not a readable property list (%2).").arg(file, read.error().message) };
    if (read->metaType().id() != QMetaType::QVariantMap || !hasThemeKeys(read->toMap()))
        return Error { PropertyList::ErrorDomain, PropertyList::Malformed,
            tr("“%1” is not a colour theme: it has no list of theme items (“settings”) and no colours of the "
               "older theme format.")
                .arg(file) };
    ThemeDictionary theme = read->toMap();
    QString name = theme.value(NameKey).toString();
    // completeBaseName() cuts only the last suffix: "My.Dark.qvtheme" gives "My.Dark".
    if (name.isEmpty())
        name = isQVTheme(theme) ? QFileInfo(path).completeBaseName() : QStringLiteral("Untitled");
    theme.insert(NameKey, uniqueName(name));
    // A file name stored inside the imported file belongs to wherever it came from and must not
    // decide which file is written here.
    theme.remove(FilenameKey);
    processImportedTheme(theme, QString());
    m_content.append(theme);
    m_dirty.append(false); // written 0.5 s after it became current
    switchTo(int(m_content.size()) - 1, true);
    writeCurrentTheme();
    Q_EMIT themesChanged();
    return {};
}

// Takes the theme from memory, so edits still waiting for their delayed write are exported too.
Result<void> ColorController::exportTheme(const QString& path)
{
    // Written over the old file in one step: a failed export leaves it as it was.
    return PropertyList::writeFile(outputForm(currentTheme()), path);
}

// Mirrors the luminance of every colour and decides just once, from the theme-wide background,
// which of two formulas applies. The decision comes before the loop that changes the colours,
// since that loop rewrites the background as well. Without such a background the theme is treated
// as light.
void ColorController::invertThemeDictionary(ThemeDictionary& theme)
{
    bool dark = false;
    for (const QVariant& entry : theme.value(SettingsKey).toList()) {
        const QVariantMap item = entry.toMap();
        const QString background = item.value(SettingsKey).toMap().value(QStringLiteral("background")).toString();
        if (!item.contains(ScopeKey) && !background.isEmpty()) {
            QColor color = ColorExtensions::colorWithHexString(background);
            // Darkness is judged from the colour alone, without its transparency.
            color.setAlphaF(1);
            dark = ColorExtensions::isDark(color);
            break;
        }
    }
    QVariantList items = theme.value(SettingsKey).toList();
    for (QVariant& entry : items) {
        QVariantMap item = entry.toMap();
        QVariantMap settings = item.value(SettingsKey).toMap();
        for (const QString& key : ColorKeys) {
            if (!settings.contains(key))
                continue;
            const QColor color = ColorExtensions::colorWithHexString(settings.value(key).toString());
            const double luminance = ColorExtensions::luminance(color);
            // The two formulas undo each other. In a dark theme luminance 0.2 becomes 1 - 0.18 =
            // 0.82; in a light one 0.82 becomes 0.18 / 0.9 = 0.2 again. Dark themes map 0 to 1 and
            // 1 to 0.1, so white turns into a dark grey and not into black.
            const double target = dark ? 1 - 0.9 * luminance : (1 - luminance) / 0.9;
            settings.insert(key, ColorExtensions::hexValue(ColorExtensions::colorWithLuminance(color, target)));
        }
        item.insert(SettingsKey, settings);
        entry = item;
    }
    theme.insert(SettingsKey, items);
}

void ColorController::invertTheme()
{
    editCurrentTheme([](ThemeDictionary& theme) { invertThemeDictionary(theme); });
    Q_EMIT themesChanged();
}

// The two prefixes hide whole families, while the set hides exact scopes: "markup.bold" and
// "meta.link" are hidden, "meta.link.inline" is not. The scope is compared as one string, so of a
// comma-separated list only the beginning can match a prefix.
bool ColorController::isHiddenItem(const QVariantMap& item)
{
    static const QSet<QString> hiddenScopes { QStringLiteral("string meta.embedded"),
        QStringLiteral("punctuation.section.embedded"), QStringLiteral("constant.other.color"),
        QStringLiteral("meta.separator"), QStringLiteral("keyword.other.unit"), QStringLiteral("meta.link"),
        QStringLiteral("string.other.link") };
    const QString scope = item.value(ScopeKey).toString();
    return matchesScopePrefix(scope, QStringLiteral("markup"))
        || matchesScopePrefix(scope, QStringLiteral("console.ansi")) || hiddenScopes.contains(scope);
}

// The position in the result is the table row and the value is the index in "settings". For a
// global item, A, an unnamed item and B the result is 1, 3, so row 1 stands for item 3. Edits that
// insert, remove, rename or rescope items can shift the rows.
QList<int> ColorController::listedItemIndexes() const
{
    const ThemeDictionary theme = currentTheme();
    const int global = globalItemIndex(theme);
    const QVariantList items = theme.value(SettingsKey).toList();
    QList<int> listed;
    for (int i = 0; i < items.size(); ++i) {
        const QVariantMap item = items[i].toMap();
        if (i != global && isNamed(item) && (m_showAllItems || !isHiddenItem(item)))
            listed.append(i);
    }
    return listed;
}

// Translates the row to an item index before the edit starts. The edit captures local variables by
// reference and so depends on editCurrentTheme() running it before it returns.
void ColorController::setListedItemValue(int row, const QString& key, const QVariant& value)
{
    const QList<int> listed = listedItemIndexes();
    if (row < 0 || row >= listed.size())
        return;
    const int index = listed[row];
    const bool isColor = key == QLatin1String("foreground") || key == QLatin1String("background");
    QVariant stored = value;
    // A fully transparent colour means none.
    if (isColor
        && (!value.isValid() || value.toString().isEmpty()
            || ColorExtensions::colorWithHexString(value.toString()).alpha() == 0))
        stored = QVariant();
    // Name and scope sit on the item itself; the colours and font styles sit one level deeper, in
    // its "settings" map.
    const bool inSettings = key != NameKey && key != ScopeKey;
    editCurrentTheme(
        [&](ThemeDictionary& theme) {
            QVariantList items = theme.value(SettingsKey).toList();
            QVariantMap item = items[index].toMap();
            if (inSettings) {
                QVariantMap settings = item.value(SettingsKey).toMap();
                // An unchecked style arrives as a valid false and is stored as such; it does not
                // remove the key.
                if (stored.isValid())
                    settings.insert(key, stored);
                else
                    settings.remove(key);
                item.insert(SettingsKey, settings);
            } else {
                item.insert(key, stored.toString());
            }
            // The maps and lists taken out of a QVariant are copies, so the changed item has to be
            // put back level by level up to the theme.
            items[index] = item;
            theme.insert(SettingsKey, items);
        },
        key == ScopeKey);
}

void ColorController::setGlobalColor(const QString& key, const QString& hexValue)
{
    editCurrentTheme([&](ThemeDictionary& theme) {
        QVariantList items = theme.value(SettingsKey).toList();
        int global = globalItemIndex(theme);
        // A theme without a theme-wide item gets one at the front, which moves every other item's
        // index up by one.
        if (global < 0) {
            items.prepend(QVariantMap { { SettingsKey, QVariantMap() } });
            global = 0;
        }
        QVariantMap item = items[global].toMap();
        QVariantMap settings = item.value(SettingsKey).toMap();
        if (hexValue.isEmpty())
            settings.remove(key);
        else
            settings.insert(key, hexValue);
        item.insert(SettingsKey, settings);
        items[global] = item;
        theme.insert(SettingsKey, items);
    });
    if (key == QLatin1String("lineHighlight"))
        m_defaults.setBool(true, QStringLiteral("HighlightCurrentLine"));
}

// Returns the row of the new item, not its index in "settings". With listed items 1 and 3 and row
// 0 selected, the item goes to index 2 and its row is 1.
int ColorController::addItem(int selectedRow)
{
    const QList<int> listedBefore = listedItemIndexes();
    const int count = int(currentTheme().value(SettingsKey).toList().size());
    // Right after the selected item where it really is; at the end without a selection.
    const int at = selectedRow >= 0 && selectedRow < listedBefore.size()
        ? std::clamp(listedBefore[selectedRow] + 1, 0, count)
        : count;
    editCurrentTheme([at](ThemeDictionary& theme) {
        QVariantList items = theme.value(SettingsKey).toList();
        // The item has a name, so the table lists it, and an empty scope, which isHiddenItem()
        // does not hide. Because the scope key is present, invertThemeDictionary() does not take
        // it for the theme-wide item.
        items.insert(std::clamp(at, 0, int(items.size())),
            QVariantMap {
                { NameKey, QStringLiteral("Untitled") }, { ScopeKey, QString() }, { SettingsKey, QVariantMap() } });
        theme.insert(SettingsKey, items);
    });
    Q_EMIT themesChanged();
    return int(listedItemIndexes().indexOf(at));
}

ScopesPanelController& ColorController::scopesPanelController()
{
    // The controller is passed twice: as the object the panel works on and as its QObject parent,
    // which deletes it.
    if (!m_scopesPanel)
        m_scopesPanel = new ScopesPanelController(*this, this);
    return *m_scopesPanel;
}

void ColorController::deleteItem(int row)
{
    const QList<int> listed = listedItemIndexes();
    if (row < 0 || row >= listed.size())
        return;
    removeItemOfCurrentTheme(listed[row]);
    Q_EMIT themesChanged();
}

} // namespace qv

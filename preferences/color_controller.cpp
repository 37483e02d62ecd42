/*
 * Loads the colour themes from a folder, keeps one selected, and hands out its colours and scope
 * styles. Theme dictionaries, their dirty flags and the selected index live in parallel state that
 * the owning thread changes; other threads read a snapshot guarded by a mutex. Each change of
 * theme or edit clears the colour caches, then replaces the snapshot, then starts a timer that
 * announces the change. Edits reach disk through a second timer, or at once on a switch, a reload
 * or quitting. A flag keeps the controller's own writes to the user defaults from coming back
 * through its observers.
 */
#include "preferences/color_controller.h"

#include "foundation/color_extensions.h"
#include "platform/appearance.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/text/attributed_string.h"
#include "platform/user_defaults.h"
#include "preferences/syntax_colorer.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

namespace qv {

using namespace ThemeDictionaries;

namespace {

const QString ColorThemeKey = QStringLiteral("ColorTheme");
const QString ColorThemeLightKey = QStringLiteral("ColorThemeLight");
const QString ColorThemeDarkKey = QStringLiteral("ColorThemeDark");
const QString UseSeparateKey = QStringLiteral("UseSeparateColorThemes");
const QString MatchAppearanceKey = QStringLiteral("MatchAppearanceToTheme");

// Copies a folder's files and subfolders; false when anything could not be copied.
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry.fileName();
        // The copy stands before "&& ok", so one failure does not stop the remaining entries from
        // being copied. QFile::copy does not overwrite, so an existing target counts as a failure.
        ok = (entry.isDir() ? copyFolder(entry.filePath(), target) : QFile::copy(entry.filePath(), target)) && ok;
    }
    return ok;
}

// "<base> (<tag>).<suffix>" in the folder, numbered on when taken.
QString uniqueFileName(const QString& folder, const QString& fileName, const QString& tag)
{
    const QFileInfo info(fileName);
    QString candidate;
    // For "Dawn.tmTheme" and the tag "damaged" the first try is "Dawn (damaged).tmTheme", then
    // "Dawn (damaged 2).tmTheme", and so on until a name is free.
    for (int n = 1;; ++n) {
        const QString label = n == 1 ? tag : tag + u' ' + QString::number(n);
        candidate = folder + u'/' + info.completeBaseName() + QStringLiteral(" (") + label + QStringLiteral(").")
            + info.suffix();
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QVariantList settingsItems(const ThemeDictionary& theme)
{
    return theme.value(SettingsKey).toList();
}

} // namespace

ColorController::Locations ColorController::standardLocations()
{
    const QString shared = Paths::sharedSupportFolder();
    return { Paths::supportFolder() + QStringLiteral("/Themes"), shared + QStringLiteral("/Themes"),
        shared + QStringLiteral("/Default.tmTheme"), shared + QStringLiteral("/DefaultThemeItems.plist") };
}

ColorController& ColorController::shared()
{
    // Never deleted, so the destructor does not run for this instance; its last edits are written
    // by the aboutToQuit connection made in the constructor.
    static ColorController* controller = new ColorController(UserDefaults::standard(), standardLocations());
    return *controller;
}

// Timers and observers are set up before the themes load, and the appearance is applied last.
ColorController::ColorController(UserDefaults& defaults, Locations locations, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_locations(std::move(locations))
{
    m_writeTimer.setSingleShot(true);
    // Each edit restarts this timer, so a run of quick edits is written once, 500 ms after the
    // last of them.
    m_writeTimer.setInterval(500);
    connect(&m_writeTimer, &QTimer::timeout, this, &ColorController::writeCurrentThemeNow);
    m_notificationTimer.setSingleShot(true);
    connect(&m_notificationTimer, &QTimer::timeout, this, &ColorController::postNotificationNow);

    m_observers.push_back(m_defaults.observe(MatchAppearanceKey, [this](const QVariant&) {
        if (!m_ignoreChanges) {
            invalidateThreadSafeCurrentTheme();
            postNotification();
        }
    }));
    for (const QString& key : { ColorThemeDarkKey, ColorThemeLightKey }) {
        m_observers.push_back(m_defaults.observe(key, [this, key](const QVariant& value) {
            // The light and dark choices matter only while separate themes are in use. The flag
            // filters out the writes that switchTo() and fixSeparateThemeSettings() make to these
            // same keys.
            if (m_ignoreChanges || !m_defaults.boolForKey(UseSeparateKey))
                return;
            invalidateThreadSafeCurrentTheme();
            // True when the changed key belongs to the appearance now showing: the dark key in
            // dark mode or the light key in light mode. A change to the other key waits until
            // applyAppearance() runs for that appearance.
            if ((key == ColorThemeDarkKey) == Appearance::applicationDarkMode())
                setTheme(value.toString());
        }));
    }
    m_observers.push_back(Appearance::observeApplicationAppearance([this] {
        if (!m_ignoreChanges)
            applyAppearance();
    }));

    initializeColors();
    // After loading, so that the theme the appearance asks for exists when it is chosen.
    applyAppearance();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ColorController::writeCurrentThemeNow);
}

ColorController::~ColorController()
{
    // Edits still waiting for the write timer would be lost with the object.
    writeCurrentThemeNow();
}

QString ColorController::themePathForName(const QString& name) const
{
    return m_locations.themeDirectory + u'/' + fileNameForName(name);
}

// Fills the theme list from disk and selects the theme named in the defaults. It can also serve as
// a reload, since it first writes pending edits and then rebuilds all the state from the files.
void ColorController::initializeColors()
{
    const QString folder = m_locations.themeDirectory;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        qCWarning(QuorvelLog, "Could not create application support directory to initialize themes. Error: %s",
            qPrintable(parent));
    // The bundled themes are copied only when the folder does not exist at all, so single themes
    // the user deleted from it do not come back.
    if (!QFileInfo::exists(folder) && !copyFolder(m_locations.bundledThemeDirectory, folder))
        qCWarning(QuorvelLog, "Could not copy theme directory. Error: copying %s to %s failed",
            qPrintable(m_locations.bundledThemeDirectory), qPrintable(folder));

    // Has to come before the lists are cleared: the dirty flags and the edited dictionaries exist
    // only there.
    writeCurrentThemeNow();
    m_content.clear();
    m_dirty.clear();
    m_unreadableThemes.clear();
    m_unreadableFileNames.clear();
    if (!QFileInfo(folder).isDir())
        qCWarning(QuorvelLog, "Could not enumerate theme directory. Error: %s is missing", qPrintable(folder));
    loadThemes(folder, true);
    // Nothing readable: the shipped themes stand in, without files, so that the damaged ones stay as
    // they are until the user repairs or replaces them.
    if (m_content.isEmpty()
        && QFileInfo(m_locations.bundledThemeDirectory).absoluteFilePath() != QFileInfo(folder).absoluteFilePath())
        loadThemes(m_locations.bundledThemeDirectory, false);

    // Without a match index 0 stays, which is the first theme in file name order.
    const QString wanted = m_defaults.stringForKey(ColorThemeKey);
    int index = 0;
    for (int i = 0; i < m_content.size(); ++i)
        if (m_content[i].value(NameKey).toString() == wanted) {
            index = i;
            break;
        }
    // The wanted theme may be one that cannot be read now: the choice is kept for when it is repaired.
    if (!m_content.isEmpty() && m_content[index].value(NameKey).toString() != wanted && m_unreadableThemes.isEmpty()) {
        // The defaults are corrected only when every file was readable; the flag keeps observers
        // from treating this as a choice by the user.
        m_ignoreChanges = true;
        m_defaults.setObject(m_content[index].value(NameKey), ColorThemeKey);
        m_ignoreChanges = false;
    }
    // With no themes at all the index is 0 in an empty list, which is why users of the index check
    // it against the list size.
    m_selectionIndex = index;
    clearColorCaches();
    invalidateThreadSafeCurrentTheme();
    // Runs last because it fills gaps with the name of the current theme, which is known only once
    // the index is set.
    fixSeparateThemeSettings();
}

// Loads the themes of a folder; `own`: the Themes folder, whose themes keep their file names and whose
// damaged files are reported.
void ColorController::loadThemes(const QString& folder, bool own)
{
    const QDir dir(folder);
    // Sorting by name makes the list order, and with it the fallback theme at index 0, the same at
    // each load.
    for (const QString& entry : dir.entryList(QDir::Files, QDir::Name)) {
        if (QFileInfo(entry).suffix() == QLatin1String("qvtheme"))
            continue;
        const QString path = dir.filePath(entry);
        Result<QVariant> read = PropertyList::readFile(path);
        // A file that parses but holds, say, an array is turned into a read error, so that it is
        // reported and protected like a damaged one.
        if (read && read->metaType().id() != QMetaType::QVariantMap)
            read = Error { PropertyList::ErrorDomain, PropertyList::Malformed,
                QStringLiteral("%1: the file does not hold a dictionary").arg(path) };
        if (!read) {
            qCWarning(QuorvelLog).noquote() << "Could not read a theme file. Error:" << read.error().message;
            if (own) {
                m_unreadableThemes.append(read.error());
                m_unreadableFileNames.append(entry);
            }
            continue;
        }
        ThemeDictionary theme = read->toMap();
        // Remembered before processing, because a successful conversion replaces the dictionary
        // and the test would then give false.
        const bool legacy = isQVTheme(theme);
        processImportedTheme(theme, own ? entry : QString());
        if (legacy && own) {
            if (isQVTheme(theme))
                continue; // not converted: the file stays as it is
            // The converted theme is in place; the old file goes unless it was just rewritten.
            if (QFileInfo(themePathForName(theme.value(NameKey).toString())).absoluteFilePath()
                != QFileInfo(path).absoluteFilePath())
                QFile::remove(path);
        }
        // Appended only after processing, so that the unique names made there are compared with
        // the themes loaded before and not with this one. Both lists grow together to keep their
        // indexes matched.
        m_content.append(theme);
        m_dirty.append(false);
    }
}

ThemeDictionary ColorController::currentTheme() const
{
    // An index out of range gives an empty dictionary, which the colour getters treat like a theme
    // without colours.
    return m_selectionIndex >= 0 && m_selectionIndex < m_content.size() ? m_content[m_selectionIndex]
                                                                        : ThemeDictionary();
}

QStringList ColorController::themeList() const
{
    // Names keep the order of m_content, so a position in this list is also a theme index;
    // setTheme() depends on that.
    QStringList names;
    for (const ThemeDictionary& theme : m_content)
        names.append(theme.value(NameKey).toString());
    return names;
}

void ColorController::setTheme(const QString& name)
{
    // Both the stored name and the selected theme must match to skip the switch. They can differ
    // when the stored name belongs to a theme that could not be read and another one stands in.
    if (name == m_defaults.stringForKey(ColorThemeKey) && name == currentTheme().value(NameKey).toString())
        return;
    const int index = int(themeList().indexOf(name));
    // An unknown name leaves the selection and the defaults as they are.
    if (index < 0)
        return;
    switchTo(index, false);
}

// Makes the theme at a valid index current; the caller has checked the index.
void ColorController::switchTo(int index, bool)
{
    writeCurrentThemeNow(); // edits of the theme being left are not lost
    m_ignoreChanges = true;
    // The caches must be empty before the snapshot is rebuilt below, since that asks for the
    // foreground colour and would otherwise store the old theme's.
    clearColorCaches();
    const QString name = m_content[index].value(NameKey).toString();
    m_defaults.setObject(name, ColorThemeKey);
    m_selectionIndex = index;
    invalidateThreadSafeCurrentTheme();
    postNotification();
    // Records the theme for the appearance now showing even while separate themes are off, so that
    // turning them on starts from the theme in use.
    m_defaults.setObject(name, Appearance::applicationDarkMode() ? ColorThemeDarkKey : ColorThemeLightKey);
    m_ignoreChanges = false;
    // Sent directly and after the flag is cleared, so that a change to the defaults made by a
    // receiver is observed normally.
    Q_EMIT themesChanged();
}

// Selects the theme stored for the present light or dark appearance. Without separate themes the
// appearance has no say and nothing changes.
void ColorController::applyAppearance()
{
    if (!m_defaults.boolForKey(UseSeparateKey))
        return;
    const QString wanted
        = m_defaults.stringForKey(Appearance::applicationDarkMode() ? ColorThemeDarkKey : ColorThemeLightKey);
    if (wanted != m_defaults.stringForKey(ColorThemeKey) || wanted != currentTheme().value(NameKey).toString())
        setTheme(wanted);
}

QVariantList ColorController::defaultItems()
{
    // The file is read once and its bytes are kept; a file that cannot be opened is remembered as
    // empty and not tried again. Parsing is repeated at each call, so every caller gets a list of
    // its own.
    if (!m_defaultItemsData) {
        QFile file(m_locations.defaultItemsPath);
        m_defaultItemsData = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    if (m_defaultItemsData->isEmpty())
        return {};
    Result<QVariant> parsed = PropertyList::parse(*m_defaultItemsData, m_locations.defaultItemsPath);
    return parsed ? parsed->toList() : QVariantList();
}

// Brings a theme just read into the form the rest of the class expects: converted if it is in the
// older format, completed with the default items and named. An empty filename means that the theme
// has no file to keep.
void ColorController::processImportedTheme(ThemeDictionary& theme, const QString& filename)
{
    QString file = filename;
    const bool legacy = isQVTheme(theme);
    if (legacy) {
        Result<QVariant> templateTheme = PropertyList::readFile(m_locations.templatePath);
        const std::optional<QVariantMap> converted
            = templateTheme ? convertedQVTheme(theme, templateTheme->toMap()) : std::nullopt;
        if (!converted) {
            qCWarning(QuorvelLog, "Could not convert the theme %s: the template %s is missing or too short",
                qPrintable(filename), qPrintable(m_locations.templatePath));
            // The theme is left untouched, so a caller can tell that the conversion failed by
            // testing isQVTheme() again, as loadThemes() does.
            return;
        }
        // The name is taken from the theme itself, then from the file name, then "Untitled". It is
        // read before the dictionary is replaced and put back afterwards, made unique among the
        // loaded themes.
        QString name = theme.value(NameKey).toString();
        if (name.isEmpty())
            name = filename.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(filename).completeBaseName();
        theme = *converted;
        name = uniqueName(name);
        theme.insert(NameKey, name);
        file = name + QStringLiteral(".tmTheme");
    }
    if (!file.isEmpty())
        theme.insert(FilenameKey, file);
    normalize(theme, defaultItems());
    if (!theme.contains(NameKey))
        theme.insert(NameKey, uniqueName(QStringLiteral("Untitled")));
    // Only a converted theme goes to disk right away; one that was already in the current format
    // is written when an edit marks it dirty.
    if (legacy)
        writeTheme(theme);
}

QString ColorController::uniqueName(const QString& name, int ignoringIndex) const
{
    QStringList names;
    // Skipping ignoringIndex lets a theme keep its own name without clashing with itself.
    for (int i = 0; i < m_content.size(); ++i)
        if (i != ignoringIndex)
            names.append(m_content[i].value(NameKey).toString());
    return ThemeDictionaries::uniqueName(name, names);
}

// The way to change the selected theme: the callback edits the stored dictionary in place, and
// everything derived from it is then refreshed. Without a selected theme the callback is not
// called.
void ColorController::editCurrentTheme(const std::function<void(ThemeDictionary&)>& edit, bool scopeChanged)
{
    if (m_selectionIndex < 0 || m_selectionIndex >= m_content.size())
        return;
    edit(m_content[m_selectionIndex]);
    m_dirty[m_selectionIndex] = true;
    // Comes before the snapshot for the same reason as in switchTo(): the new snapshot must not
    // pick up a cached foreground colour.
    clearColorCaches();
    invalidateThreadSafeCurrentTheme();
    writeCurrentTheme();
    // A changed scope is announced after 1000 ms, other edits after 200 ms; further edits in that
    // time restart the wait.
    postNotification(scopeChanged ? 1000 : 200);
}

void ColorController::removeItemOfCurrentTheme(int itemIndex)
{
    editCurrentTheme([itemIndex](ThemeDictionary& theme) {
        // This list is a copy, so it has to be put back into the theme at the end.
        QVariantList items = theme.value(SettingsKey).toList();
        if (itemIndex < 0 || itemIndex >= items.size())
            return;
        const QVariantMap item = items.takeAt(itemIndex).toMap();
        // The name of a removed default item is recorded in the theme, so that its absence can be
        // told from an item the theme never had.
        if (item.contains(DefaultItemKey)) {
            QVariantList deleted = theme.value(DeletedDefaultItemsKey).toList();
            deleted.append(item.value(NameKey));
            theme.insert(DeletedDefaultItemsKey, deleted);
        }
        theme.insert(SettingsKey, items);
    });
}

// Marks the selected theme as changed and restarts the delay; the writing itself happens in
// writeCurrentThemeNow().
void ColorController::writeCurrentTheme()
{
    if (m_selectionIndex >= 0 && m_selectionIndex < m_dirty.size())
        m_dirty[m_selectionIndex] = true;
    m_writeTimer.start();
}

void ColorController::writeCurrentThemeNow()
{
    m_writeTimer.stop();
    // Goes through all themes, not just the selected one. One that fails to be written stays dirty
    // and is tried again at the next call.
    for (int i = 0; i < m_content.size(); ++i)
        if (m_dirty[i] && writeTheme(m_content[i]))
            m_dirty[i] = false;
}

// Writes a theme under the file name that follows from its name and records that name in the
// dictionary. Returns false, with the reason logged, when the file was not written.
bool ColorController::writeTheme(ThemeDictionary& theme)
{
    const QString path = themePathForName(theme.value(NameKey).toString());
    QDir().mkpath(m_locations.themeDirectory);
    const QString fileName = QFileInfo(path).fileName();
    // A theme that was itself stored under this file name does not count as a stranger to it, and
    // writes there directly.
    if (m_unreadableFileNames.contains(fileName) && theme.value(FilenameKey).toString() != fileName) {
        // A damaged file of that name is the user's to repair: it moves aside rather than being overwritten.
        const QString aside = uniqueFileName(m_locations.themeDirectory, fileName, QStringLiteral("damaged"));
        // A failed rename matters only while the damaged file is still there; if it has since
        // vanished, nothing can be overwritten and writing goes on.
        if (!QFile::rename(path, aside) && QFileInfo::exists(path)) {
            qCWarning(QuorvelLog,
                "Could not write the theme %s. Error: the unreadable file there could not be moved aside",
                qPrintable(path));
            return false;
        }
        // The name is free now, so later writes need not move anything aside.
        m_unreadableFileNames.removeAll(fileName);
    }
    if (Result<void> written = PropertyList::writeFile(outputForm(theme), path); !written) {
        qCWarning(QuorvelLog, "Could not write the theme %s. Error: %s", qPrintable(path),
            qPrintable(written.error().message));
        return false;
    }
    const QString newName = QFileInfo(path).fileName();
    const QString oldName = theme.value(FilenameKey).toString();
    // The old file goes only after the new one is written, so a failed write leaves the theme on
    // disk. A theme stored as "Dawn.tmTheme" whose new file is "Dusk.tmTheme" loses the former
    // here.
    if (!oldName.isEmpty() && oldName != newName)
        QFile::remove(m_locations.themeDirectory + u'/' + oldName);
    theme.insert(FilenameKey, newName);
    return true;
}

void ColorController::postNotification(int delayMs)
{
    // Starting a running timer replaces its delay, so the latest call decides. After a call with
    // 1000 ms at time 0 and one with 200 ms at time 500, a single notification goes out at 700.
    m_notificationTimer.start(delayMs);
}

void ColorController::postNotificationNow()
{
    // A waiting notification is covered by this one, so its timer is stopped to avoid posting
    // twice.
    m_notificationTimer.stop();
    NotificationCenter::defaultCenter().post(ColorsChangedNotification, this);
}

std::shared_ptr<const ThemeDictionary> ColorController::threadSafeCurrentTheme() const
{
    // The lock covers only the copy of the pointer. The dictionary behind it is const, and a
    // reader keeps it alive after a newer snapshot has taken its place.
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void ColorController::invalidateThreadSafeCurrentTheme()
{
    auto snapshot = std::make_shared<const ThemeDictionary>(currentTheme());
    // Fetched before locking, because it may fill the unguarded colour cache; this method
    // therefore belongs on the owning thread. Readers then wait only for the two assignments.
    const QColor foreground = currentForegroundColor();
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot = std::move(snapshot);
    m_snapshotForeground = foreground;
}

QColor ColorController::threadSafeCurrentForegroundColor() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshotForeground;
}

void ColorController::fixSeparateThemeSettings()
{
    const QStringList names = themeList();
    const QString current = currentTheme().value(NameKey).toString();
    if (!m_unreadableThemes.isEmpty())
        return; // the themes named may be the ones that cannot be read now
    m_ignoreChanges = true;
    // A light or dark choice that names no loaded theme is set to the current one. With an empty
    // theme list there is no name to give and the keys stay.
    for (const QString& key : { ColorThemeDarkKey, ColorThemeLightKey })
        if (!names.contains(m_defaults.stringForKey(key)) && !current.isEmpty())
            m_defaults.setObject(current, key);
    m_ignoreChanges = false;
}

void ColorController::clearColorCaches()
{
    // An empty optional means "not worked out yet", which differs from an invalid colour kept as
    // the answer for a theme that lacks one.
    m_foreground.reset();
    m_background.reset();
    m_selection.reset();
    m_lineHighlight.reset();
    m_caret.reset();
    m_invisibles.reset();
    m_isDark.reset();
}

// The global item's colour for the key; invalid when the theme has no global item or it lacks the key.
QColor ColorController::globalColor(const char* key) const
{
    const QVariant value = globalSettings(currentTheme()).value(QLatin1String(key));
    // Anything but text, a missing value included, gives an invalid colour, and each getter
    // chooses its own fallback.
    if (value.metaType().id() != QMetaType::QString)
        return {};
    return ColorExtensions::colorWithHexString(value.toString());
}

QColor ColorController::currentBackgroundColor()
{
    if (!m_background) {
        QColor color = globalColor("background");
        // The background is made fully opaque whatever alpha the theme gives, as it is the base
        // the transparent colours are worked out against.
        if (color.isValid())
            color.setAlphaF(1);
        m_background = color;
        // Set together with the background, so both caches are filled and cleared as a pair.
        // Without a background the theme counts as light.
        m_isDark = color.isValid() && ColorExtensions::isDark(color);
    }
    return *m_background;
}

QColor ColorController::currentForegroundColor()
{
    if (!m_foreground) {
        const QColor color = globalColor("foreground");
        // A theme without a foreground uses the application palette's text colour.
        m_foreground = color.isValid() ? color : QGuiApplication::palette().color(QPalette::Text);
    }
    return *m_foreground;
}

// A global colour made transparent over the background, so that it looks the same drawn over it.
QColor ColorController::transparentGlobalColor(const char* key, std::optional<QColor>& cache)
{
    if (!cache) {
        const QColor color = globalColor(key);
        const QColor background = currentBackgroundColor();
        // Without a background to work against, the theme's colour is used as it is; a missing
        // colour stays invalid. Either result is cached.
        cache = color.isValid() && background.isValid()
            ? ColorExtensions::transparentColorForBackgroundColor(color, background)
            : color;
    }
    return *cache;
}

QColor ColorController::currentSelectionColor()
{
    return transparentGlobalColor("selection", m_selection);
}

QColor ColorController::currentLineHighlightColor()
{
    return transparentGlobalColor("lineHighlight", m_lineHighlight);
}

QColor ColorController::currentCaretColor()
{
    if (!m_caret) {
        const QColor color = globalColor("caret");
        // Falls back to the foreground, so the caret has a colour even when the theme names none.
        m_caret = color.isValid() ? color : currentForegroundColor();
    }
    return *m_caret;
}

QColor ColorController::currentInvisiblesColor()
{
    if (!m_invisibles) {
        QColor color = globalColor("invisibles");
        // A theme with a global item but no colour for invisibles gets its foreground at half
        // opacity.
        if (!color.isValid() && globalItemIndex(currentTheme()) >= 0)
            color = ColorExtensions::colorWithOpacity(currentForegroundColor(), 0.5);
        if (!color.isValid())
            return {}; // no global item: stays uncached
        m_invisibles = color;
    }
    return *m_invisibles;
}

bool ColorController::isDarkTheme()
{
    // Called for its side effect of filling m_isDark; the colour returned is not needed.
    if (!m_isDark)
        currentBackgroundColor();
    return m_isDark.value_or(false);
}

void ColorController::enumerateTheme(const ThemeDictionary& theme, const ItemBlock& block)
{
    bool stop = false;
    for (const QVariant& entry : settingsItems(theme)) {
        const QVariantMap item = entry.toMap();
        // An item without a scope is passed with a null string, which the block can tell from an
        // empty scope by isNull(). Setting stop in the block ends the walk after that item.
        block(item.contains(ScopeKey) ? item.value(ScopeKey).toString() : QString(), item.value(SettingsKey).toMap(),
            stop);
        if (stop)
            return;
    }
}

void ColorController::enumerateCurrentTheme(const ItemBlock& block) const
{
    // Holding the pointer keeps this version of the theme alive, so the theme may change during
    // the walk without affecting it.
    const std::shared_ptr<const ThemeDictionary> snapshot = threadSafeCurrentTheme();
    if (snapshot)
        enumerateTheme(*snapshot, block);
}

// Finds the style for a space-separated scope path by running the real colorer over a single space
// and reading back the attributes it set, so that the answer agrees with how text is coloured.
ScopeStyle ColorController::attributesForScopeString(const QString& scopePath, const QFont& font)
{
    Scopes scopes;
    scopes.beginEditing();
    ScopeNameList ancestors;
    for (const QString& part : scopePath.split(u' ', Qt::SkipEmptyParts)) {
        const ScopeName* name = ScopeName::scopeNameWithString(part);
        // Every part covers the same one-character range and takes the parts before it as
        // ancestors. For "source.c string.quoted" the first scope has none and the second has
        // source.c.
        scopes.addScope(Scope::scopeWithName(name, Range { 0, 1 }, ancestors));
        ancestors.append(name);
    }
    scopes.endEditing();

    // The text starts with the theme's foreground, which remains the result if no rule sets
    // another.
    AttributedStringValue text(QStringLiteral(" "), { { ForegroundColorAttributeName, currentForegroundColor() } });
    SyntaxColorer::colorAttributedString(text, Range { 0, 1 }, &scopes, Range { 0, 1 }, &font, false, true, *this);
    const Attributes attributes = text.attributesAtIndex(0, nullptr);
    ScopeStyle style;
    style.foreground = attributes.value(ForegroundColorAttributeName).value<QColor>();
    style.background = attributes.value(BackgroundColorAttributeName).value<QColor>();
    style.font = attributes.value(FontAttributeName).value<QFont>();
    // An attribute that was not set reads as 0, an empty string or an invalid colour, so a missing
    // underline gives false.
    style.underline = attributes.value(UnderlineStyleAttributeName).toInt() != 0;
    style.foregroundScopeSelector = attributes.value(ThemeForegroundSelectorAttributeName).toString();
    style.foregroundRank = attributes.value(ThemeForegroundRankAttributeName).toInt();
    style.backgroundScopeSelector = attributes.value(ThemeBackgroundSelectorAttributeName).toString();
    style.backgroundRank = attributes.value(ThemeBackgroundRankAttributeName).toInt();
    return style;
}

} // namespace qv

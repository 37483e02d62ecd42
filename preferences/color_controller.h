#pragma once

#include "platform/error.h"
#include "platform/observer_token.h"
#include "preferences/preferences_alert.h"
#include "preferences/theme_dictionary.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class ScopesPanelController;
class UserDefaults;

// The style the current theme gives one scope path.
struct ScopeStyle {
    QColor foreground;
    QColor background; // invalid when no item sets one
    QFont font;
    bool underline = false;
    // The winning items' scope selectors and ranks; empty and 0 when no item won.
    QString foregroundScopeSelector;
    int foregroundRank = 0;
    QString backgroundScopeSelector;
    int backgroundRank = 0;
};

// The one owner of the colour themes: loads every theme of the Themes folder (copying the shipped themes
// at the first start), keeps them in memory, selects the current theme from the user defaults ("ColorTheme",
// and "ColorThemeLight"/"ColorThemeDark" with "UseSeparateColorThemes" following the appearance), writes
// edits 0.5 s after the last one and posts "ColorsChangedNotification" 0.2 s after the last change.
//
// Main thread only, except threadSafeCurrentTheme() and enumerateCurrentTheme(), which read an immutable
// snapshot that the main thread replaces as a whole after every change.
//
// Writes are atomic and never remove a theme's old file before the new one is in place; edited themes are
// written before another theme becomes current and when the controller ends.
class ColorController : public QObject {
    Q_OBJECT
public:
    struct Locations {
        QString themeDirectory;
        QString bundledThemeDirectory;
        QString templatePath; // "Default.tmTheme": the template of legacy conversion
        QString defaultItemsPath; // "DefaultThemeItems.plist"; missing counts as no items
    };

    inline static const QString ColorsChangedNotification = QStringLiteral("ColorsChangedNotification");

    // Loads the themes now, then applies the appearance rule.
    ColorController(UserDefaults& defaults, Locations locations, QObject* parent = nullptr);
    ~ColorController() override;

    // The program's controller over the support and shared-support folders, created on first use.
    static ColorController& shared();
    static Locations standardLocations();

    const Locations& locations() const { return m_locations; }
    UserDefaults& defaults() const { return m_defaults; }
    QString themePathForName(const QString& name) const;

    // (Re)loads every theme and selects the current one. Files that cannot be read are left as they are
    // and listed in unreadableThemes(); when no theme can be read the shipped themes are used, unwritten
    // until edited. While a file cannot be read, the theme settings that may name it are kept.
    void initializeColors();
    // The theme files the last load could not read, each error naming the file and why.
    const QList<Error>& unreadableThemes() const { return m_unreadableThemes; }

    QList<ThemeDictionary> content() const { return m_content; }
    ThemeDictionary currentTheme() const;
    int selectionIndex() const { return m_selectionIndex; }
    QStringList themeList() const;
    // Makes the named theme current; nothing when it is current already or no theme has that name.
    void setTheme(const QString& name);

    // Normalises a theme read from a file (see ThemeDictionaries::normalize), converting the older
    // format, naming and giving a file name; a converted theme is written at once.
    void processImportedTheme(ThemeDictionary& theme, const QString& filename);
    QString uniqueName(const QString& name, int ignoringIndex = -1) const;

    // Edits the current theme: edit runs on it, then caches are cleared, a snapshot taken, the write
    // scheduled and the notification posted (1.0 s later when an item's scope changed).
    void editCurrentTheme(const std::function<void(ThemeDictionary&)>& edit, bool scopeChanged = false);
    // Removes an item of the current theme; a removed default item is remembered and not added again.
    void removeItemOfCurrentTheme(int itemIndex);

    // Schedules the write of the current theme; writeCurrentThemeNow() writes every edited theme now.
    void writeCurrentTheme();
    void writeCurrentThemeNow();
    // Writes one theme to the file of its name; false (and the file left alone) when it cannot.
    bool writeTheme(ThemeDictionary& theme);

    void postNotification(int delayMs = 200);
    void postNotificationNow();
    bool isPendingThemeChange() const { return m_notificationTimer.isActive(); }
    // The delay of the pending notification in milliseconds.
    int pendingThemeChangeDelay() const { return m_notificationTimer.interval(); }
    bool isPendingWrite() const { return m_writeTimer.isActive(); }
    int pendingWriteDelay() const { return m_writeTimer.interval(); }

    std::shared_ptr<const ThemeDictionary> threadSafeCurrentTheme() const;
    void invalidateThreadSafeCurrentTheme();
    void fixSeparateThemeSettings();

    // Theme-wide colours of the current theme, cached until the theme or its global item changes.
    QColor currentBackgroundColor();
    QColor currentForegroundColor();
    // currentForegroundColor() as of the last snapshot; any thread.
    QColor threadSafeCurrentForegroundColor() const;
    QColor currentSelectionColor();
    QColor currentLineHighlightColor();
    QColor currentCaretColor();
    QColor currentInvisiblesColor();
    bool isDarkTheme();

    using ItemBlock = std::function<void(const QString& scope, const QVariantMap& settings, bool& stop)>;
    // Every item in order with its scope (null for items without one) and settings.
    static void enumerateTheme(const ThemeDictionary& theme, const ItemBlock& block);
    // The same over the snapshot; any thread.
    void enumerateCurrentTheme(const ItemBlock& block) const;
    // The style of a scope path ("source.c string.quoted") as the syntax colourer gives it.
    ScopeStyle attributesForScopeString(const QString& scopePath, const QFont& font);

    // --- Theme management (the Themes pane's actions). A target is an index into content().

    // Asks the user; by default a message box. Tests answer themselves.
    void setAlertPresenter(AlertPresenter presenter) { m_alertPresenter = std::move(presenter); }
    int runAlert(const PreferencesAlert& alert) const;
    // Moves a file to the trash; by default the desktop's trash.
    using TrashFunction = std::function<Result<QString>(const QString& path)>;
    void setTrashFunction(TrashFunction trash) { m_trash = std::move(trash); }

    // content() indexes in list order: by name, case-insensitively, names differing only in case apart.
    QList<int> sortedThemeIndexes() const;
    // A new theme from the template (inverted for a dark one), current at once; its index.
    int addThemeLight(bool light);
    // A copy of the theme under a new unique name and uuid, current at once; its index.
    int duplicateTheme(int index);
    // Renames the current theme (made unique), moves its file and follows it in "ColorTheme" and the
    // light and dark theme settings.
    void renameCurrentTheme(const QString& name);
    // Deletes a theme after asking; never the last one. A theme whose file cannot be moved to the trash
    // stays, and the user is told. True when the theme went.
    bool deleteTheme(int index);
    // Replaces a shipped theme by its shipped file after asking; a theme that was not shipped is refused
    // with a notice. True when it was reset.
    bool resetTheme(int index);
    // Replaces every theme by the shipped set after asking; the user's own themes are deleted.
    bool resetThemes();
    // Imports one theme file and makes it current. Refused, with the reason, when the file cannot be read
    // or does not have the keys of a theme.
    Result<void> importWithURL(const QString& path);
    // Writes the current theme to the path atomically; a failure is returned and the old file kept.
    Result<void> exportTheme(const QString& path);
    // Inverts the colours of the current theme in place.
    void invertTheme();
    static void invertThemeDictionary(ThemeDictionary& theme);
    // The index of the current theme in content().
    void selectThemeAtIndex(int index);

    // --- The theme editor: the current theme's named items as the item table lists them.

    // Whether the item is hidden from the item table unless all are shown.
    static bool isHiddenItem(const QVariantMap& item);
    bool showsAllItems() const { return m_showAllItems; }
    void setShowsAllItems(bool all) { m_showAllItems = all; }
    // Indexes into the current theme's "settings" of the listed items, in order.
    QList<int> listedItemIndexes() const;
    // Edits a key of a listed item ("name", "scope", "foreground", "background", "bold", "italic",
    // "underline"); an invalid value removes the key. A colour with alpha 0 removes the key.
    void setListedItemValue(int row, const QString& key, const QVariant& value);
    // Sets a theme-wide colour ("background", "foreground", "caret", "invisibles", "lineHighlight",
    // "selection"); editing the current-line colour turns current-line highlighting on.
    void setGlobalColor(const QString& key, const QString& hexValue);
    // Adds an item "Untitled" right after the listed row's item (at the end without one); its row.
    int addItem(int selectedRow);
    void deleteItem(int row);

    // The one scopes panel of the program's editors, created on first use.
    ScopesPanelController& scopesPanelController();

Q_SIGNALS:
    // The current theme or the list of themes changed (for the pane's tables).
    void themesChanged();

private:
    void clearColorCaches();
    void applyAppearance();
    void switchTo(int index, bool force);
    QVariantList defaultItems();
    QColor globalColor(const char* key) const;
    QColor transparentGlobalColor(const char* key, std::optional<QColor>& cache);
    void loadThemes(const QString& folder, bool own);

    UserDefaults& m_defaults;
    Locations m_locations;
    QList<ThemeDictionary> m_content;
    QList<bool> m_dirty; // parallel to m_content: edited since the last write
    QList<Error> m_unreadableThemes;
    QStringList m_unreadableFileNames; // of m_unreadableThemes, in the Themes folder
    int m_selectionIndex = 0;
    bool m_ignoreChanges = false;
    QTimer m_writeTimer;
    QTimer m_notificationTimer;
    std::optional<QByteArray> m_defaultItemsData;
    std::optional<QColor> m_foreground, m_background, m_selection, m_lineHighlight, m_caret, m_invisibles;
    std::optional<bool> m_isDark;
    mutable std::mutex m_snapshotMutex; // guards m_snapshot
    std::shared_ptr<const ThemeDictionary> m_snapshot;
    QColor m_snapshotForeground;
    std::vector<ObserverToken> m_observers;
    AlertPresenter m_alertPresenter;
    TrashFunction m_trash;
    bool m_showAllItems = false;
    ScopesPanelController* m_scopesPanel = nullptr; // a child
};

} // namespace qv

/*
 * Ties the program's commands and its changing menus to the application delegate. Commands enter
 * the shared action registry under selector strings, and a validator registered beside them
 * answers whether a selector is enabled at the moment. Menus whose content depends on state pass
 * through menuNeedsUpdate, which picks the work by comparing the menu pointer with those held by
 * m_mainMenu. Generated items carry their payload in QAction::data, so a handler such as
 * selectDocument needs just the sender to know what was chosen. Window and document state is read
 * from m_windows, and m_mainMenu has to be set before a menu is updated.
 */
#include "app/app_delegate.h"
#include "app/document_windows.h"
#include "app/encoding_list.h"
#include "app/main_menu.h"
#include "browser/quicknav/quick_nav_engine.h"
#include "app/window_menu_items.h"
#include "platform/action_registry.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "preferences/settings_item.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

// Selector strings are matched as text, colon included. This one goes on the encoding items of the
// main menu.
const QString EncodingMenuItemClicked = QStringLiteral("encodingMenuItemClicked:");
// Has to stay equal to the "selectDocument:" that registerActions enters, since the Window menu's
// items reach selectDocument through this string.
const QString SelectDocument = QStringLiteral("selectDocument:");

// Help pages are shipped as HTML beside the other resources.
QString helpFolder()
{
    return QDir(Paths::sharedSupportFolder()).filePath(QStringLiteral("Help"));
}

} // namespace

// Enters the delegate's commands for its meta-object and then one validator for the same class. A
// command is a selector with a small lambda, so a new one needs a line here and, if it can be
// unavailable, a test in validateAction.
void AppDelegate::registerActions()
{
    ActionRegistry& registry = ActionRegistry::shared();
    const QMetaObject* cls = &AppDelegate::staticMetaObject;
    // Wraps an action written for AppDelegate into the registry's QObject signature. The
    // static_cast does no check at run time; it relies on the registry handing over a receiver of
    // the class given in cls.
    const auto add = [&](const char* selector, std::function<void(AppDelegate*, QObject*)> action) {
        registry.registerAction(cls, QString::fromLatin1(selector),
            [action](QObject* receiver, QObject* sender) { action(static_cast<AppDelegate*>(receiver), sender); });
    };
    add("showPreferences:", [](AppDelegate* d, QObject*) { d->showPreferences(); });
    add("editFileTypeAssociations:", [](AppDelegate* d, QObject*) { d->editFileTypeAssociations(false); });
    add("displayDefaultEditorPrompt:", [](AppDelegate* d, QObject*) { d->editFileTypeAssociations(true); });
    add("textEditingPreferences:", [](AppDelegate* d, QObject*) {
        d->showPreferencesViewControllerWithIdentifier(QStringLiteral("Text Editing"));
    });
    add("increaseFontSize:", [](AppDelegate* d, QObject*) { d->increaseFontSize(); });
    add("decreaseFontSize:", [](AppDelegate* d, QObject*) { d->decreaseFontSize(); });
    add("orderFrontFontPanel:", [](AppDelegate* d, QObject*) { d->orderFrontFontPanel(); });
    add("selectDocument:", [](AppDelegate* d, QObject* sender) { d->selectDocument(sender); });
    add("mergeAllWindows:", [](AppDelegate* d, QObject*) { d->mergeAllWindows(); });
    add("newFile:", [](AppDelegate* d, QObject*) { d->newFile(); });
    add("newWindow:", [](AppDelegate* d, QObject*) { d->newWindow(); });
    add("openQuickly:", [](AppDelegate* d, QObject*) { d->openQuickly(); });
    add("orderFrontQuorvelAboutPanel:", [](AppDelegate* d, QObject*) { d->orderFrontAboutPanel(); });
    add("showHelp:",
        [](AppDelegate* d, QObject*) { d->helpButtonWithAnchorIdentifierClicked(QStringLiteral("index")); });
    add("visitWebsite:", [](AppDelegate* d, QObject*) { d->openWebPage(QString()); });
    add("visitSupportWebsite:", [](AppDelegate* d, QObject*) { d->openWebPage(QStringLiteral("/support")); });
    add("viewDocumentation:", [](AppDelegate* d, QObject*) { d->openWebPage(QStringLiteral("/docs")); });
    add("displaySoftwareAttributions:", [](AppDelegate* d, QObject*) {
        const QString path = QDir(Paths::sharedSupportFolder()).filePath(QStringLiteral("Attributions.txt"));
        // Tested before opening because, as the usage text says of the command line, a path that
        // does not exist stands for a new, empty document. A missing file therefore beeps here.
        if (!QFile::exists(path)) {
            QApplication::beep();
            return;
        }
        d->openArguments({ path }, QString());
    });
    add("editLanguageConfiguration:", [](AppDelegate* d, QObject* sender) {
        // The class is compared by its meta-object name, namespace included, so this code needs no
        // header of the documentation layer. A null sender, or one of another class, selects the
        // Settings tab.
        const bool fromDocumentation = sender && sender->inherits("qv::DocumentationController");
        d->editLanguageConfiguration(fromDocumentation ? PreferencesWindow::LanguageTab::Documentation
                                                       : PreferencesWindow::LanguageTab::Settings);
    });
    add("lintPreferences:", [](AppDelegate* d, QObject* sender) {
        // A menu item can carry a string list in its data. A sender that is null or not a QAction
        // gives an empty list instead.
        const auto* item = qobject_cast<QAction*>(sender);
        d->lintPreferences(item ? item->data().toStringList() : QStringList());
    });
    add("editAutomaticFixes:", [](AppDelegate* d, QObject*) {
        d->showPreferences();
        // The window is asked for after showPreferences, so that one created by that call is
        // found. The pointer may still be null, and then the command ends here.
        if (PreferencesWindow* window = d->preferencesWindow())
            window->editAutomaticFixes();
    });
    add("editIgnoredDiagnostics:", [](AppDelegate* d, QObject*) {
        d->showPreferences();
        if (PreferencesWindow* window = d->preferencesWindow())
            window->editIgnoredDiagnostics();
    });
    add("selectLanguage:", [](AppDelegate* d, QObject* sender) { d->documentWindows().selectLanguage(sender); });
    add("provideFileEncodingOptions:", [](AppDelegate* d, QObject* sender) { d->provideFileEncodingOptions(sender); });
    add("searchExcludedDirectoriesMakeDefaultButtonClicked:",
        [](AppDelegate* d, QObject* sender) { d->searchExcludedDirectoriesMakeDefaultButtonClicked(sender); });
    registry.setValidator(cls, [](QObject* receiver, const QString& selector) -> std::optional<bool> {
        // validateAction returns a plain bool, so the optional handed to the registry holds a
        // value for every selector, including those the delegate has no rule for.
        return static_cast<const AppDelegate*>(receiver)->validateAction(selector);
    });
}

// Answers whether a command is enabled right now, from live state and without changing it. A
// selector without a rule falls through to true, so a command that can be unavailable needs its
// own test here.
bool AppDelegate::validateAction(const QString& selector) const
{
    if (selector == QLatin1String("newWindow:"))
        return !m_windows->isVersionBrowsing();
    if (selector == QLatin1String("mergeAllWindows:"))
        return m_windows->windows().size() > 1;
    // The engine may not be set yet, so the pointer is tested before it is asked; until then the
    // command stays disabled.
    if (selector == QLatin1String("openQuickly:"))
        return m_quickNav && m_quickNav->isAvailable();
    if (selector == QLatin1String("toggleFileView:") || selector == QLatin1String("findInFilesystem:")
        || selector == QLatin1String("findSelectedTextInFilesystem:") || selector == QLatin1String("goToFolder:")
        || selector == QLatin1String("goToCurrentFile:"))
        return m_windows->hasCurrentDocument();
    if (selector == QLatin1String("selectNextTab:") || selector == QLatin1String("selectPreviousTab:")) {
        // Cycling needs a second tab in the window the command goes to.
        const int current = m_windows->currentWindowNumber();
        const QList<DocumentWindows::Window> windows = m_windows->windows();
        // Both conditions must hold for the same window: with one tab in the current window and
        // three in another, the result is false.
        return std::any_of(windows.cbegin(), windows.cend(), [current](const DocumentWindows::Window& window) {
            return window.windowNumber == current && window.tabs.size() > 1;
        });
    }
    if (selector == QLatin1String("performMiniaturize:"))
        return QApplication::activeWindow() != nullptr;
    return true;
}

// Brings one menu up to date, chosen by pointer identity. A menu that matches none of the four is
// left as it is.
void AppDelegate::menuNeedsUpdate(QMenu* menu)
{
    MainMenu& menus = *m_mainMenu;
    if (menu == menus.templateMenu()) {
        // The template controller of the languages layer fills it when installed (see main.cpp).
        Q_EMIT templateMenuNeedsUpdate(menu);
    } else if (menu == menus.viewMenu()) {
        // Guards the three queries below: without a document the && stops before they are called,
        // and the items take their "Show" titles.
        const bool hasDocument = m_windows->hasCurrentDocument();
        const auto setTitle = [menu](const char* selector, bool shown, const char* hide, const char* show) {
            // The item is found by selector, not by position, so the menu can be reordered freely;
            // if it has no such item, nothing happens.
            if (QAction* item = MainMenu::itemWithAction(menu, QString::fromLatin1(selector)))
                item->setText(QString::fromUtf8(shown ? hide : show));
        };
        setTitle(
            "toggleConsole:", hasDocument && m_windows->currentDocumentShowsConsole(), "Hide Console", "Show Console");
        setTitle("toggleFileView:", hasDocument && m_windows->currentWindowShowsSidebar(), "Hide File Navigator",
            "Show File Navigator");
        setTitle("toggleRightView:", hasDocument && m_windows->currentDocumentShowsDocumentation(),
            "Hide Documentation View", "Show Documentation View");
    } else if (menu == menus.encodingMenu()) {
        encodingMenuNeedsUpdate(menu);
    } else if (menu == menus.windowMenu()) {
        // QMenu::actions() returns a list of its own, so removing items while walking it does not
        // upset the loop. Items without the document tag are the menu's fixed ones and stay.
        for (QAction* item : menu->actions()) {
            if (MainMenu::tag(item) == MainMenu::DocumentItemTag) {
                menu->removeAction(item);
                delete item;
            }
        }
        // Runs after the old entries are gone; in the other order the loop would delete the new
        // ones too, as they bear the same tag.
        appendWindowMenuItemsToMenu(menu);
    }
}

// Fills an empty menu with the known encodings. A menu that already has items is left alone, so
// repeated calls add no duplicates, but a later change to the encoding list does not reach a menu
// that is already filled.
void AppDelegate::encodingMenuNeedsUpdate(QMenu* menu)
{
    if (!menu->actions().isEmpty())
        return;
    const bool mainMenu = menu == m_mainMenu->encodingMenu();
    for (const quint64 encoding : EncodingList::orderedEncodings()) {
        // Zero is not an encoding here but the list's mark for a separator.
        if (encoding == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* item = menu->addAction(EncodingList::localizedName(encoding));
        // The number is stored as a quint64 variant; provideFileEncodingOptions passes this same
        // value on as the option's value.
        item->setData(QVariant::fromValue(encoding));
        // Just the main menu's items send the encoding command. In another menu they carry the
        // number alone, and whoever owns that menu has to act on the choice.
        if (mainMenu)
            Responder::setItemAction(item, EncodingMenuItemClicked);
    }
}

// Gives a settings item the same encodings, in the same order, as the main menu. The menu itself
// serves as the source, so the two lists cannot drift apart. A sender that is not a SettingsItem
// is ignored.
void AppDelegate::provideFileEncodingOptions(QObject* settingsItem)
{
    auto* item = qobject_cast<SettingsItem*>(settingsItem);
    if (!item)
        return;
    QMenu* menu = m_mainMenu->encodingMenu();
    // The menu may not have been opened yet and would then be empty; if it is filled already, this
    // call does nothing.
    encodingMenuNeedsUpdate(menu);
    SettingsItemOptionGroup options;
    for (const QAction* entry : menu->actions()) {
        // A separator becomes an option with an invalid value and the title "-".
        if (entry->isSeparator())
            options.append(SettingsItemOption(QVariant(), QStringLiteral("-")));
        else
            options.append(SettingsItemOption(entry->data(), entry->text()));
    }
    item->setOptions({ options });
}

// Appends entries for windows and documents to the Window menu or to another menu. windowMenuItems
// decides what is listed and in which order; this method turns the result into actions. It removes
// nothing, so a menu that is reused must first be cleared of its tagged items, as menuNeedsUpdate
// does.
void AppDelegate::appendWindowMenuItemsToMenu(QMenu* menu)
{
    const bool windowMenu = menu == m_mainMenu->windowMenu();
    // The last argument is worked out before anything is added, so it tells whether the menu had
    // items of its own beforehand.
    const QList<WindowMenuItem> items = windowMenuItems(*m_windows, windowMenu, !menu->actions().isEmpty());
    for (const WindowMenuItem& entry : items) {
        QAction* item = nullptr;
        if (entry.kind == WindowMenuItem::Kind::Separator) {
            item = menu->addSeparator();
        } else {
            item = menu->addAction(entry.title);
            if (entry.kind == WindowMenuItem::Kind::Header) {
                // A header is a label for the items below it, so it cannot be chosen.
                item->setEnabled(false);
                QFont font = menu->font();
                font.setPointSize(12);
                item->setFont(font);
            } else {
                // Menus have no indentation level of their own: items of a window under a header are
                // set in by blanks.
                if (entry.indentation > 0)
                    item->setText(QString(entry.indentation * 4, QLatin1Char(' ')) + entry.title);
                item->setIcon(entry.icon);
                item->setData(entry.documentIdentifier);
                // On gives a check mark. Mixed and Minimized are checkable but unchecked and show
                // a sign in the text instead. The sign goes before the blanks already set: a mixed
                // item with indentation 1 reads "– ", four blanks, then the title.
                if (entry.state != WindowMenuItem::State::Off) {
                    item->setCheckable(true);
                    item->setChecked(entry.state == WindowMenuItem::State::On);
                    if (entry.state == WindowMenuItem::State::Mixed)
                        item->setText(QStringLiteral("– ") + item->text());
                    else if (entry.state == WindowMenuItem::State::Minimized)
                        item->setText(QStringLiteral("◆ ") + item->text());
                }
                if (entry.tabShortcut > 0) {
                    // Copied into locals because the lambda outlives this call, while entry refers
                    // to an element of a list that ends with it.
                    const int window = entry.windowNumber;
                    const int tab = entry.tabShortcut;
                    // A tab with a shortcut is selected by window and tab number, without going
                    // through the registry. With the delegate as context, the connection ends when
                    // either the item or the delegate is destroyed.
                    QObject::connect(
                        item, &QAction::triggered, this, [this, window, tab] { m_windows->selectTab(window, tab); });
                } else {
                    // Items without a tab shortcut go to selectDocument, which reads the
                    // identifier stored in the item's data above.
                    Responder::setItemAction(item, SelectDocument, this);
                }
            }
        }
        // Separators and headers are tagged too. An untagged one would survive the next update and
        // pile up in the Window menu.
        MainMenu::setTag(item, MainMenu::DocumentItemTag);
    }
}

// Shows the document whose identifier the item carries; appendWindowMenuItemsToMenu put it there.
// A sender that is not a QAction is ignored.
void AppDelegate::selectDocument(QObject* sender)
{
    const auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    m_windows->showDocument(item->data().toString());
}

void AppDelegate::mergeAllWindows()
{
    if (!m_windows->mergeAllWindows())
        QApplication::beep();
}

void AppDelegate::newFile()
{
    if (QWidget* window = QApplication::activeWindow())
        window->activateWindow();
    m_windows->newDocument();
}

void AppDelegate::newWindow()
{
    m_windows->newWindow();
}

void AppDelegate::openQuickly()
{
    m_quickNav->toggle();
}

void AppDelegate::orderFrontAboutPanel()
{
    QMessageBox::about(QApplication::activeWindow(), QStringLiteral("About Quorvel"),
        QStringLiteral("Quorvel %1").arg(QApplication::applicationVersion()));
}

// Opens the help page for a topic in the desktop's handler for local files. The topic is
// normalised, looked up in a table from anchor to page, and used again as the fragment within that
// page. An unknown topic opens index.html without a fragment.
void AppDelegate::helpButtonWithAnchorIdentifierClicked(const QString& identifier)
{
    // "Text Editing" becomes "text_editing", the form in which the table is searched. The copy is
    // needed because replace changes the string in place.
    const QString anchor = QString(identifier).replace(QLatin1Char(' '), QLatin1Char('_')).toLower();
    // Read at the first call and kept until the program ends. A failed read leaves an empty map,
    // which is kept as well, so topics then lead to the index page.
    static const QVariantMap anchors = [] {
        const Result<QVariant> table
            = PropertyList::readFile(QDir(helpFolder()).filePath(QStringLiteral("anchors.plist")));
        return table ? table.value().toMap() : QVariantMap();
    }();
    const QString page = anchors.value(anchor).toString();
    const QString path = QDir(helpFolder()).filePath(page.isEmpty() ? QStringLiteral("index.html") : page);
    if (!QFile::exists(path)) {
        QApplication::beep();
        return;
    }
    QUrl url = QUrl::fromLocalFile(path);
    if (!page.isEmpty())
        url.setFragment(anchor);
    if (!QDesktopServices::openUrl(url))
        QApplication::beep();
}

void AppDelegate::openWebPage(const QString& path)
{
    // The maker's site is a setting ("WebsiteURL"); without one there is nothing to open.
    const QUrl base(m_defaults.stringForKey(QStringLiteral("WebsiteURL")));
    // An unset or empty setting gives an invalid QUrl, so it ends here together with schemes other
    // than https.
    if (!base.isValid() || base.scheme() != QLatin1String("https")) {
        QApplication::beep();
        return;
    }
    QUrl url = base;
    // The setting's own path is kept as a prefix: /app with /docs gives /app/docs. An empty
    // argument leaves the address as it was set.
    url.setPath(base.path() + path);
    QDesktopServices::openUrl(url);
}

void AppDelegate::windowDidBecomeKey(QWidget* window)
{
    QAction* close = m_mainMenu->closeWindowMenuItem();
    // Document windows leave the item's title untouched here; other windows give it the plain
    // wording.
    if (!close || !window || m_windows->isDocumentWindow(window))
        return;
    close->setText(QStringLiteral("Close Window"));
}

} // namespace qv

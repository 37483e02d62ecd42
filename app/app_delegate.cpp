/*
 * Carries the application from its launch steps to its last work at quit, and handles preferences,
 * fonts, links and notifications in between. launch() runs the unexpected-quit check and then two
 * steps: the first registers the defaults, counts the start and connects the observers; the second
 * relies on that count to schedule the default-editor prompt and registers quick navigation.
 * Windows, engine and migration are plain pointers that fall back to owned objects, so they are
 * used without null checks. Installed callbacks take the place of the message boxes and dialogs
 * built here. Settings go through m_defaults, with the decoded font cached in m_editorFont.
 */
#include "app/app_delegate.h"

#include "app/document_windows.h"
#include "app/file_type_associations.h"
#include "app/file_type_associations_dialog.h"
#include "app/font_panel.h"
#include "app/main_menu.h"
#include "app/migration.h"
#include "browser/quicknav/quick_nav_engine.h"
#include "app/quick_nav_providers.h"
#include "app/termination.h"
#include "app/unexpected_quit_check.h"
#include "controls/drawn_image.h"
#include "controls/url_opening.h"
#include "foundation/integer_equality_value_transformer.h"
#include "foundation/shell_task.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/launch_defaults.h"
#include "preferences/settings_item.h"
#include "run/run_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <utility>

namespace qv {

namespace {

const QString LaunchesKey = QStringLiteral("launches");
const QString DefaultEditorKey = QStringLiteral("SetAsDefaultEditor");
const QString DefaultEditorSuppressedKey = QStringLiteral("SetAsDefaultEditorSuppressed");
const QString FontKey = QStringLiteral("Font");
const QString AskToSaveKey = QStringLiteral("AskToSaveWhenQuitting");
const QString QuitKeepsWindowsKey = QStringLiteral("NSQuitAlwaysKeepsWindows");

// The welcome document of the very first start: a shell script, in the shipped shell language (the uuid
// of Languages/Bash.qvLanguage).
const QString WelcomeLanguageUUID = QStringLiteral("5A1E0000-0000-4000-8000-000000000012");
const QString WelcomeTemplate = QStringLiteral("#!/bin/bash\n\necho \"Welcome to Quorvel!\"<##>\n");

// Decodes the stored form of the font. storeFont() encodes with the reverse of the same
// transformer, so the two must stay matched.
QFont fontFromDefault(const QVariant& value)
{
    return FontFromDataValueTransformer().transformedValue(value).value<QFont>();
}

} // namespace

int AppDelegate::showMessageBox(const Alert& alert)
{
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : alert.buttons;
    QList<QAbstractButton*> buttons;
    // The first title gets the accept role and the rest the reject role. The platform may arrange
    // buttons by role, so the list keeps the given order for the index that is returned.
    for (const QString& title : titles)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    // Gives -1 when no button of the list was clicked, so callers should compare with the index
    // they want.
    return int(buttons.indexOf(box.clickedButton()));
}

AppDelegate::AppDelegate(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_ownWindows(std::make_unique<DocumentWindows>())
    , m_ownQuickNav(std::make_unique<QuickNavEngine>())
    , m_ownMigration(std::make_unique<Migration>())
    , m_windows(m_ownWindows.get())
    , m_quickNav(m_ownQuickNav.get())
    , m_migration(m_ownMigration.get())
{
    // The registered defaults are not in place yet; applicationWillFinishLaunching() reads the
    // font again once they are.
    m_editorFont = fontFromDefault(m_defaults.objectForKey(FontKey));
    m_mainMenu = std::make_unique<MainMenu>(*this);
    // Null selects the own windows object, and the call also creates m_quickNavProviders, which
    // configureQuickNav() needs.
    setDocumentWindows(nullptr);
    registerActions();
}

AppDelegate::~AppDelegate() = default;

// Replaces the windows object and builds a new set of quick-navigation providers around it,
// destroying the old set. The new set is not registered here; configureQuickNav() does that, so
// install the windows before the launch reaches that step.
void AppDelegate::setDocumentWindows(DocumentWindows* windows)
{
    m_windows = windows ? windows : m_ownWindows.get();
    m_quickNavProviders = std::make_unique<QuickNavProviders>(*m_windows, [this] {
        QList<QuickNavProviders::Language> languages;
        // The source is looked up each time the providers ask, so it may be installed after they
        // were built; until then the list is empty.
        if (!m_languagesSource)
            return languages;
        // A language without an "Enabled" entry counts as enabled.
        for (const QVariantMap& entry : m_languagesSource()) {
            languages.append(
                { entry.value(QStringLiteral("Name")).toString(), entry.value(QStringLiteral("uuid")).toString(),
                    entry.value(QStringLiteral("FileExtensions")).toStringList(),
                    entry.value(QStringLiteral("Enabled"), true).toBool() });
        }
        return languages;
    });
}

void AppDelegate::setQuickNavEngine(QuickNavEngine* engine)
{
    // The providers are not moved to the new engine here; configureQuickNav() registers them with
    // whichever engine is set when it runs.
    m_quickNav = engine ? engine : m_ownQuickNav.get();
}

void AppDelegate::setMigration(Migration* migration)
{
    m_migration = migration ? migration : m_ownMigration.get();
}

QVariantList AppDelegate::loadDefaultItems(const QString& path)
{
    const Result<QVariant> plist = PropertyList::readFile(path);
    if (!plist) {
        qCWarning(QuorvelLog).noquote() << plist.error().message;
        return {};
    }
    QVariantList items;
    const QVariantMap groups = plist.value().toMap();
    // QVariantMap is sorted, so the groups are joined in key order. append() takes the list
    // overload, which adds a group's items one by one and not as a nested list.
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        items.append(it.value().toList());
    return items;
}

QString AppDelegate::supportDirectory()
{
    return Paths::supportFolderPath();
}

void AppDelegate::launch(const std::function<int(const Alert&)>& quitCheckPresenter)
{
    // The check lives only for this call, so its presenter can hold quitCheckPresenter by
    // reference.
    UnexpectedQuitCheck check(m_defaults, *m_windows, supportDirectory());
    check.setAlertPresenter([&quitCheckPresenter](const UnexpectedQuitCheck::Alert& alert) {
        return quitCheckPresenter({ alert.message, alert.informativeText, alert.buttons });
    });
    check.setActivate([] {
        if (QWidget* window = QApplication::activeWindow())
            window->activateWindow();
    });
    check.run();
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
}

void AppDelegate::applicationWillFinishLaunching()
{
    // With the signal ignored, writing to a pipe whose reader has gone fails with an error; by
    // default it would end the program.
    std::signal(SIGPIPE, SIG_IGN);
    registerCodeDrawnImages();
    ShellTask::setDefaultEnvironment([] { return RunEnvironment::environmentForLanguage(nullptr); });

    // The registered defaults: "Font", then every settings item of Defaults.plist.
    m_defaultItems = loadDefaultItems(m_defaultsFile.isEmpty()
            ? QDir(Paths::sharedSupportFolder()).filePath(QStringLiteral("Defaults.plist"))
            : m_defaultsFile);
    LaunchDefaults::registerPreferences(m_defaults, m_defaultItems);
    // Read again now that the registered defaults can supply a font the user never chose.
    m_editorFont = fontFromDefault(m_defaults.objectForKey(FontKey));
    // storeFont() emits nothing itself and relies on this observer for editorFontChanged, which
    // also covers changes to the default made elsewhere.
    m_fontObserver = m_defaults.observe(FontKey, [this](const QVariant& value) {
        m_editorFont = fontFromDefault(value);
        Q_EMIT editorFontChanged(m_editorFont);
    });

    // Written once per start, before the observer below exists, so this key keeps the choice the
    // run began with. Asking at quit and keeping windows are opposites: with AskToSaveWhenQuitting
    // true, this stores false.
    m_defaults.setBool(!m_defaults.boolForKey(AskToSaveKey), QuitKeepsWindowsKey);
    m_askToSaveObserver = m_defaults.observe(AskToSaveKey, [this](const QVariant&) { askToSaveWhenQuittingChanged(); });

    // Counted before scheduleDefaultEditorPrompt() reads it, so the number includes the present
    // start.
    m_defaults.setInteger(m_defaults.integerForKey(LaunchesKey) + 1, LaunchesKey);

    m_migration->migrate();
    // Left to the event loop, because the alert may block until it is answered and would hold up
    // the rest of the launch here.
    if (m_defaults.wasReset())
        QTimer::singleShot(0, this, &AppDelegate::tellSettingsWereReset);
    IntegerEqualityValueTransformer::registerStandardTransformers();
    if (m_keyBindingsInstaller)
        m_keyBindingsInstaller();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    // Focus moving between two widgets of one window reports that window again, so
    // windowDidBecomeKey() must bear repeated calls. A null widget means that no widget of the
    // program has the focus now.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now)
            windowDidBecomeKey(now->window());
    });

    m_welcomeDue = m_migration->firstLaunch();
}

bool AppDelegate::openWelcomeDocumentWhenNoWindow()
{
    // The first call uses up the flag whatever comes of it, so a later call cannot bring up the
    // welcome document after the user has closed the last window.
    const bool due = std::exchange(m_welcomeDue, false);
    if (!due || !m_welcomeOpener || !m_windows->windows().isEmpty())
        return false;
    m_welcomeOpener({ { QStringLiteral("Template"), WelcomeTemplate }, { QStringLiteral("uuid"), WelcomeLanguageUUID } });
    return true;
}

void AppDelegate::applicationDidFinishLaunching()
{
    scheduleDefaultEditorPrompt();
    configureQuickNav();
}

void AppDelegate::scheduleDefaultEditorPrompt()
{
    const qint64 launches = m_defaults.integerForKey(LaunchesKey);
    // The test is for a stored value, not a true one: leaving the panel without its first button
    // stores false, and that too counts as an answer.
    if (m_migration->firstLaunch() || launches <= 2 || m_defaults.hasUserValue(DefaultEditorKey)
        || m_defaults.boolForKey(DefaultEditorSuppressedKey))
        return;
    m_promptScheduled = true;
    // 1.2 s after a document window has shown, never over a window that is still being restored.
    auto* wait = new QTimer(this);
    // Asks every 100 ms until a document window is on screen; when none ever appears, the timer
    // runs until the delegate, its parent, is destroyed.
    wait->setInterval(100);
    connect(wait, &QTimer::timeout, this, [this, wait] {
        if (!hasShownDocumentWindow())
            return;
        // stop() ends the polling at once, so no second prompt is scheduled. The timer is still
        // emitting this signal, hence deleteLater() and not delete.
        wait->stop();
        wait->deleteLater();
        QTimer::singleShot(1200, this, [this] {
            if (m_defaultEditorPrompt)
                m_defaultEditorPrompt();
            else
                editFileTypeAssociations(true);
        });
    });
    wait->start();
}

bool AppDelegate::hasShownDocumentWindow() const
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [this](const QWidget* window) {
        // isVisible() is true as soon as show() was called, so isExposed() is needed to know that
        // the window system really shows the window. windowHandle() is null until a native window
        // exists, and must be tested first.
        return m_windows->isDocumentWindow(window) && window->isVisible() && window->windowHandle()
            && window->windowHandle()->isExposed();
    });
}

void AppDelegate::applicationWillTerminate()
{
    Termination::applicationWillTerminate(
        m_defaults, Paths::privateTemporaryFolderPath(), Paths::privateTemporaryFolderIsFresh());
}

void AppDelegate::userNotificationActivated(const QString& documentIdentifier)
{
    m_windows->showDocument(documentIdentifier);
}

void AppDelegate::userNotificationDelivered(const QString& documentIdentifier)
{
    // Only the newest document is remembered, and nothing is stored while the program is active.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        m_lastNotifiedDocument = documentIdentifier;
}

void AppDelegate::applicationDidBecomeActive()
{
    // The identifier is cleared before showDocument() runs, so a notification brings its document
    // up once and an activation caused by showing it finds nothing left.
    if (!m_lastNotifiedDocument.isEmpty())
        m_windows->showDocument(std::exchange(m_lastNotifiedDocument, QString()));
}

void AppDelegate::askToSaveWhenQuittingChanged()
{
    // Equal means the setting is back to what this run started with. For example, a start with
    // asking off stored true; turning asking on compares true with false and leads to the alert,
    // while turning it off again compares true with true and stays silent.
    if (m_defaults.boolForKey(QuitKeepsWindowsKey) == !m_defaults.boolForKey(AskToSaveKey))
        return;
    // The delay lets the observer's callback return before a modal box opens.
    QTimer::singleShot(100, this, [this] {
        presentAlert({ QStringLiteral("App restart required before this change takes effect."),
            QStringLiteral("Your new setting will take effect the next time Quorvel is launched."), {} });
    });
}

void AppDelegate::tellSettingsWereReset()
{
    // Whether this copy exists decides the second text: for a settings file "settings" the name
    // looked for is "settings.corrupt". Without it the user is told that changes are not saved for
    // now.
    const QString kept = m_defaults.storagePath() + QStringLiteral(".corrupt");
    const Alert alert { tr("Your settings could not be read, so Quorvel started with its default settings."),
        QFileInfo::exists(kept) ? tr("The damaged settings file was kept as “%1”.").arg(kept)
                                : tr("Changes to the settings are not saved until “%1” can be read again.")
                                      .arg(m_defaults.storagePath()),
        {} };
    qCWarning(QuorvelLog).noquote() << alert.message << alert.informativeText;
    presentAlert(alert);
}

int AppDelegate::presentAlert(const Alert& alert)
{
    return m_alertPresenter ? m_alertPresenter(alert) : showMessageBox(alert);
}

void AppDelegate::tellUnreadableData(const QStringList& problems)
{
    if (problems.isEmpty())
        return;
    const Alert alert { tr("Some of your themes, languages or key bindings could not be read."),
        tr("They are left as they are and used again once they can be read; until then Quorvel goes on "
           "without them.\n\n%1")
            .arg(problems.join(QStringLiteral("\n"))),
        {} };
    // The log gets all problems on one line, the notice one per line.
    qCWarning(QuorvelLog).noquote() << alert.message << problems.join(QStringLiteral("; "));
    presentNotice(alert);
}

void AppDelegate::presentNotice(const Alert& alert)
{
    if (m_alertPresenter) {
        (void)m_alertPresenter(alert);
        return;
    }
    // Over the active window, else over a document window: a window manager keeps a window's notice in
    // front of it, where a notice of its own came up behind the windows of the launch.
    QWidget* over = QApplication::activeWindow();
    if (!over) {
        // The loop does not stop at a match, so the last visible document window of the list is
        // taken. With none, the box gets no parent.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && m_windows->isDocumentWindow(window))
                over = window;
        }
    }
    // show() returns at once, so the box has to outlive this method: it is on the heap and deletes
    // itself when closed, or goes with its parent window.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::applicationName(), alert.message, QMessageBox::Ok, over);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setInformativeText(alert.informativeText);
    box->show();
    box->raise();
}

void AppDelegate::editFileTypeAssociations(bool prompt)
{
    const QString& setKey = DefaultEditorKey;
    const QString& suppressedKey = DefaultEditorSuppressedKey;
    // Tested again for the prompt because it comes after a delay, in which the panel may have
    // stored an answer. The panel itself opens regardless of both keys.
    if (prompt && (m_defaults.boolForKey(setKey) || m_defaults.boolForKey(suppressedKey)))
        return;
    // The prompt is offered once: whatever the answer, and even when the program ends while it shows,
    // the next starts do not ask again (the panel in the preferences stays).
    if (prompt)
        m_defaults.setBool(true, suppressedKey);
    // Passed on only when setMimeDefaults() installed nothing. It is declared before rows so that
    // it is destroyed after them.
    XdgMimeDefaults desktop;
    FileTypeAssociations rows(prompt ? FileTypeAssociations::Mode::Prompt : FileTypeAssociations::Mode::Panel,
        m_mimeDefaults ? *m_mimeDefaults : desktop, ApplicationDesktopId);
    rows.addRows({ QStringLiteral("txt") }, 10);
    if (m_languagesSource) {
        for (const QVariantMap& language : m_languagesSource())
            rows.addRows(language.value(QStringLiteral("FileExtensions")).toStringList(), 5);
    }
    if (m_grammarFileTypes) {
        for (const QStringList& fileTypes : m_grammarFileTypes())
            rows.addRows(fileTypes, 1);
    }
    rows.sort();

    FileTypeAnswer answer;
    if (m_fileTypePresenter) {
        answer = m_fileTypePresenter(rows, prompt);
    } else {
        FileTypeAssociationsDialog dialog(rows, prompt, QApplication::activeWindow());
        answer.firstButton = dialog.exec() == QDialog::Accepted;
        answer.suppress = dialog.suppressChecked();
    }
    // Changes to the associations are made only here; any other way out of the dialog leaves them
    // as they were.
    if (answer.firstButton)
        rows.apply();
    // The panel stores either answer, false included. The prompt stores only an agreement, since
    // the suppressed key written above already keeps it from returning.
    if (!prompt)
        m_defaults.setBool(answer.firstButton, setKey);
    else if (answer.firstButton)
        m_defaults.setBool(true, setKey);
    if (prompt && answer.suppress)
        m_defaults.setBool(true, suppressedKey);
}

// Builds a new handler for each request, so it works with the windows and the extension claim set
// at that moment.
UrlHandler AppDelegate::urlHandler()
{
    UrlHandler handler(*m_windows);
    handler.setExtensionClaim(m_extensionClaim);
    handler.setLargeFileConfirmation([this](const QString& path, qint64 size) {
        const QString name = QFileInfo(path).fileName();
        // Only index 0, "Open", lets the file through; "Cancel" gives 1 and a box without a chosen
        // button -1. The size is divided as an integer, so 157286399 bytes, one short of 150 MB,
        // reads as 149 MB.
        return presentAlert({ QStringLiteral("Open \u201c%1\u201d?").arg(name),
                   QStringLiteral("The file is %1 MB. Opening a file this large can take a long time.")
                       .arg(size / (1024 * 1024)),
                   { QStringLiteral("Open"), QStringLiteral("Cancel") } })
            == 0;
    });
    return handler;
}

void AppDelegate::handleUrl(const QString& urlText, UrlHandler::Source source)
{
    urlHandler().handle(urlText, source);
}

void AppDelegate::handleUrl(const QUrl& url, UrlHandler::Source source)
{
    urlHandler().handle(url, source);
}

void AppDelegate::openArguments(const QStringList& arguments, const QString& workingDirectory)
{
    urlHandler().openArguments(arguments, workingDirectory);
}

void AppDelegate::configureQuickNav()
{
    m_quickNavProviders->registerWith(*m_quickNav, this);
}

// A pane's position here is its index: the factory receives this list, and the lookup below hands
// positions from it to selectPane(). Adding or moving a pane must therefore keep both in step.
QList<PreferencesWindow::Pane> AppDelegate::preferencePanes()
{
    return {
        { QStringLiteral("General"), QStringLiteral("general"), false },
        { QStringLiteral("Text Editing"), QStringLiteral("text"), true },
        { QStringLiteral("Languages"), {}, false },
        { QStringLiteral("Themes"), {}, false },
        { QStringLiteral("Key Bindings"), {}, false },
        { QStringLiteral("Shell"), {}, false },
        { QStringLiteral("Advanced"), QStringLiteral("advanced"), false },
    };
}

void AppDelegate::showPreferences()
{
    // The window is made on first use and then kept. Without a factory it stays null and nothing
    // is shown.
    if (!m_preferencesWindow && m_preferencesFactory)
        m_preferencesWindow = m_preferencesFactory(preferencePanes());
    if (m_preferencesWindow)
        m_preferencesWindow->showWindow();
}

// Looks for a pane with exactly this identifier, then for one whose settings prefix starts with
// the same path component. "Themes" matches by name and gives 3. "text/a/b" matches no name, but
// its first component "text" fits Text Editing, so the answer is 1 and the window is also sent to
// the full identifier.
int AppDelegate::showPreferencesViewControllerWithIdentifier(const QString& identifier)
{
    // The window is shown before the lookup, so an unknown identifier still opens it and then
    // beeps.
    showPreferences();
    const QList<PreferencesWindow::Pane> panes = preferencePanes();
    int found = -1;
    bool byPrefix = false;
    for (int index = 0; index < panes.size() && found < 0; ++index) {
        if (panes.at(index).identifier == identifier)
            found = index;
    }
    // Empty components are skipped, so "/text/a" gives "text" as well; an identifier with no
    // component at all ends the search.
    const QString first = identifier.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    for (int index = 0; index < panes.size() && found < 0 && !first.isEmpty(); ++index) {
        if (!panes.at(index).settingsPrefix.isEmpty()
            && panes.at(index).settingsPrefix.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty) == first) {
            found = index;
            byPrefix = true;
        }
    }
    // A missing window counts as a failure too, which is why callers may use m_preferencesWindow
    // after any result that is not negative.
    if (found < 0 || !m_preferencesWindow) {
        QApplication::beep();
        return -1;
    }
    m_preferencesWindow->selectPane(found);
    if (byPrefix)
        m_preferencesWindow->navigateToIdentifierPrefix(found, identifier);
    return found;
}

void AppDelegate::editLanguageConfiguration(PreferencesWindow::LanguageTab tab)
{
    if (showPreferencesViewControllerWithIdentifier(QStringLiteral("Languages")) < 0)
        return;
    // Without a current language the pane stays as it was opened.
    const QString language = m_windows->currentDocumentLanguageUUID();
    if (!language.isEmpty())
        m_preferencesWindow->showLanguage(language, tab);
}

void AppDelegate::lintPreferences(const QStringList& place)
{
    // The size is tested first, so the two entries are read only when they exist; further entries
    // are ignored.
    if (place.size() < 2 || place[0].isEmpty() || place[1].isEmpty()) {
        editLanguageConfiguration(PreferencesWindow::LanguageTab::Diagnostics);
        return;
    }
    if (showPreferencesViewControllerWithIdentifier(QStringLiteral("Languages")) < 0)
        return;
    m_preferencesWindow->showLinter(place[0], place[1]);
}

void AppDelegate::searchExcludedDirectoriesMakeDefaultButtonClicked(QObject* sender)
{
    auto* button = qobject_cast<QAbstractButton*>(sender);
    if (!button)
        return;
    // The button carries its item as a dynamic property. A missing property or another kind of
    // object casts to null and ends in the return below.
    const auto* item = qobject_cast<SettingsItem*>(button->property("SettingsItem").value<QObject*>());
    const SettingsItem* parent = item ? item->parentItem() : nullptr;
    if (!parent)
        return;
    // A parent without a value is stored as an empty string; without this step its invalid type
    // would fail the next test. Any other type is refused and the button stays visible.
    const QVariant value = parent->value().isValid() ? parent->value() : QVariant(QString());
    if (value.typeId() != QMetaType::QString)
        return;
    m_defaults.setObject(value, QStringLiteral("SearchExcludedDirectories"));
    button->hide();
}

void AppDelegate::storeFont(const QFont& font)
{
    const QVariant stored = FontFromDataValueTransformer().reverseTransformedValue(QVariant::fromValue(font));
    m_defaults.setObject(stored, FontKey);
    // Decoded from the stored form and not copied from the argument, so the cache holds the same
    // font the next start will read. Callers can use it at once without depending on the observer.
    m_editorFont = fontFromDefault(stored);
}

void AppDelegate::changeFont(const QFont& font)
{
    storeFont(font);
}

void AppDelegate::increaseFontSize()
{
    QFont font = m_editorFont;
    font.setPointSizeF(font.pointSizeF() + 1.0);
    storeFont(font);
    // Keeps an open panel in step with the command. The panel deletes itself on closing, which
    // clears the QPointer, and the cast then gives null.
    if (auto* panel = qobject_cast<FontPanel*>(m_fontPanel.data()))
        panel->setPanelFont(m_editorFont);
}

void AppDelegate::decreaseFontSize()
{
    QFont font = m_editorFont;
    // At one point or below, the command beeps and stores nothing.
    if (font.pointSizeF() <= 1.0) {
        QApplication::beep();
        return;
    }
    // The step is cut off at one point: 12 becomes 11, while 1.5 becomes 1 and not 0.5.
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1.0));
    storeFont(font);
    if (auto* panel = qobject_cast<FontPanel*>(m_fontPanel.data()))
        panel->setPanelFont(m_editorFont);
}

void AppDelegate::orderFrontFontPanel()
{
    auto* panel = qobject_cast<FontPanel*>(m_fontPanel.data());
    // An open panel is reused; after a close, a new one is created and connected again. It has no
    // parent, so closing it is what frees it.
    if (!panel) {
        panel = new FontPanel(m_defaults);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        connect(panel, &FontPanel::fontChosen, this, &AppDelegate::changeFont);
        m_fontPanel = panel;
    }
    // Set on every call, since a reused panel may still show an older choice.
    panel->setPanelFont(m_editorFont);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace qv

#pragma once

#include "app/preferences_window.h"
#include "app/url_handler.h"
#include "platform/observer_token.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace qv {

class DocumentWindows;
class FileTypeAssociations;
class MimeDefaults;
class MainMenu;
class Migration;
class QuickNavEngine;
class QuickNavProviders;
class UserDefaults;

// The application's delegate: the launch sequence, the registered defaults, the preferences window and
// the font commands, the dynamic parts of the menus and the application-level menu commands, the
// quick-navigation providers, and the last work at quit. It is in every responder chain (after the
// windows, before the application), so menu commands that no window takes reach it. Main thread only.
//
// Its neighbours are reached through interfaces the layers above install: the documents and windows
// (DocumentWindows), the preferences window, the quick-navigation engine and the migration; each has a
// default that does nothing.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons; // empty: one "OK"
    };
    // Shows an application-modal alert; answers the index of the button chosen.
    using AlertPresenter = std::function<int(const Alert&)>;
    using PreferencesWindowFactory
        = std::function<std::unique_ptr<PreferencesWindow>(const QList<PreferencesWindow::Pane>& panes)>;

    // The default presenter: a message box with the buttons in order.
    static int showMessageBox(const Alert& alert);
    // Files of the user's data that could not be read at launch (each an error naming the file and why):
    // logged, and named in one notice that does not stop the program.
    void tellUnreadableData(const QStringList& problems);

    explicit AppDelegate(UserDefaults& defaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The neighbours; the delegate does not own them. Null restores the default.
    void setDocumentWindows(DocumentWindows* windows);
    void setQuickNavEngine(QuickNavEngine* engine);
    QuickNavEngine* quickNavEngine() const { return m_quickNav; }
    void setMigration(Migration* migration);
    void setPreferencesWindowFactory(PreferencesWindowFactory factory) { m_preferencesFactory = std::move(factory); }
    void setAlertPresenter(AlertPresenter presenter) { m_alertPresenter = std::move(presenter); }
    // Creates the key-binding manager and hooks it into the event funnel.
    void setKeyBindingsInstaller(std::function<void()> installer) { m_keyBindingsInstaller = std::move(installer); }
    // Opens an untitled document from a template reference ({"Template", "uuid"}).
    void setWelcomeDocumentOpener(std::function<void(const QVariantMap&)> opener)
    {
        m_welcomeOpener = std::move(opener);
    }
    void setDefaultEditorPrompt(std::function<void()> prompt) { m_defaultEditorPrompt = std::move(prompt); }
    // Defaults.plist; the shipped one unless set.
    void setDefaultsFile(const QString& path) { m_defaultsFile = path; }
    // The languages offered by quick navigation, read on the main thread.
    void setLanguagesSource(std::function<QList<QVariantMap>()> source) { m_languagesSource = std::move(source); }

    DocumentWindows& documentWindows() const { return *m_windows; }
    UserDefaults& userDefaults() const { return m_defaults; }
    MainMenu& mainMenu() const { return *m_mainMenu; }

    // The whole launch, in order: the unexpected-quit check (first, so that a reset happens before
    // anything reads the support folder or the settings), then the two steps below.
    void launch(const std::function<int(const Alert&)>& quitCheckPresenter);
    // Launch: the delegate's part before and after the application object's own steps.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The welcome document of the very first start, once the start's own files and restored windows are
    // open: it opens only when they left no document window, so that a file named on the first start's
    // command line is the only window. True when it opened.
    bool openWelcomeDocumentWhenNoWindow();
    // Quit: the temporary folder every fifth launch, and the normal-exit mark.
    void applicationWillTerminate();

    // The settings items of Defaults.plist (all its arrays, in order).
    const QVariantList& defaults() const { return m_defaultItems; }
    // Reads Defaults.plist: the concatenation of its arrays; empty when it is missing or unreadable.
    static QVariantList loadDefaultItems(const QString& path);
    // The folder of the user's data; never created here.
    static QString supportDirectory();
    // The application's editor font, kept equal to the "Font" default.
    QFont editorFont() const { return m_editorFont; }
    bool defaultEditorPromptScheduled() const { return m_promptScheduled; }
    // From the third start on, until the prompt was shown once or the user agreed: the prompt, 1.2 s
    // after the first document window has shown.
    void scheduleDefaultEditorPrompt();

    // Preferences.
    static QList<PreferencesWindow::Pane> preferencePanes();
    void showPreferences();
    // The pane shown (its index in preferencePanes()), or -1 after a beep when none matches.
    int showPreferencesViewControllerWithIdentifier(const QString& identifier);
    // The Languages pane on the current document's language: its documentation tab when the sender is
    // the documentation panel, its diagnostics tab for lintPreferences, else its settings tab.
    void editLanguageConfiguration(PreferencesWindow::LanguageTab tab);
    // The diagnostics tab of the Languages pane: on the linter [language uuid, lint uuid] when given,
    // else on the current document's language.
    void lintPreferences(const QStringList& place);
    // Options provider of settings items: the encodings, one group, "-" for separators.
    void provideFileEncodingOptions(QObject* settingsItem);
    // The make-default button of the project-search exclusions: stores its setting's parent value as
    // "SearchExcludedDirectories" and hides the button.
    void searchExcludedDirectoriesMakeDefaultButtonClicked(QObject* sender);
    PreferencesWindow* preferencesWindow() const { return m_preferencesWindow.get(); }

    // Fonts.
    void changeFont(const QFont& font);
    void increaseFontSize();
    // Stops at one point.
    void decreaseFontSize();
    void orderFrontFontPanel();

    // Menus (app_delegate_menus.cpp).
    void menuNeedsUpdate(QMenu* menu);
    // Fills an empty menu with the ordered encodings; a menu with items is left as it is.
    void encodingMenuNeedsUpdate(QMenu* menu);
    void appendWindowMenuItemsToMenu(QMenu* menu);
    bool validateAction(const QString& selector) const;
    void selectDocument(QObject* sender);
    void mergeAllWindows();
    void newFile();
    void newWindow();
    void openQuickly();
    void orderFrontAboutPanel();
    void helpButtonWithAnchorIdentifierClicked(const QString& identifier);
    void windowDidBecomeKey(QWidget* window);

    // Desktop notifications about a document (posted by other parts): a click shows the document; one
    // delivered while the program is in the background is shown when the program becomes active.
    void userNotificationActivated(const QString& documentIdentifier);
    void userNotificationDelivered(const QString& documentIdentifier);
    void applicationDidBecomeActive();

    // Registers the quick-navigation providers with the engine.
    void configureQuickNav();

    // "quorvel" links, from inside (the console) or from outside (other programs, the command line).
    void handleUrl(const QString& urlText, UrlHandler::Source source);
    // The same for a link from inside that came as a QUrl (its host lower-cased).
    void handleUrl(const QUrl& url, UrlHandler::Source source);
    // The command line of this start or of a later one handed over (links, file URLs, paths).
    void openArguments(const QStringList& arguments, const QString& workingDirectory);
    // The default-editor prompt (after the third launch) and the File Type Associations panel.
    struct FileTypeAnswer {
        bool firstButton = false;
        bool suppress = false; // the prompt's do-not-show-again box
    };
    using FileTypePresenter = std::function<FileTypeAnswer(FileTypeAssociations& rows, bool prompt)>;
    void editFileTypeAssociations(bool prompt);
    void setFileTypePresenter(FileTypePresenter presenter) { m_fileTypePresenter = std::move(presenter); }
    void setMimeDefaults(MimeDefaults* defaults) { m_mimeDefaults = defaults; }
    // The grammars' "fileTypes" lists, loaded ones first.
    void setGrammarFileTypesSource(std::function<QList<QStringList>()> source)
    {
        m_grammarFileTypes = std::move(source);
    }

    // Whether a grammar or language claims an extension; links without place open only such files.
    void setExtensionClaim(UrlHandler::ExtensionClaim claim) { m_extensionClaim = std::move(claim); }

Q_SIGNALS:
    void editorFontChanged(const QFont& font);
    // The New from Template menu is about to open: its owner refills it.
    void templateMenuNeedsUpdate(QMenu* menu);

private:
    void registerActions();
    void storeFont(const QFont& font);
    void askToSaveWhenQuittingChanged();
    // Tells the user that the settings file could not be read and the settings started on defaults.
    void tellSettingsWereReset();
    int presentAlert(const Alert& alert);
    // A message that needs no answer, shown until closed without holding up the program (through the
    // alert presenter when one is set).
    void presentNotice(const Alert& alert);
    bool hasShownDocumentWindow() const;
    void openWebPage(const QString& path);
    UrlHandler urlHandler();

    UserDefaults& m_defaults;
    std::unique_ptr<DocumentWindows> m_ownWindows;
    std::unique_ptr<QuickNavEngine> m_ownQuickNav;
    std::unique_ptr<Migration> m_ownMigration;
    DocumentWindows* m_windows;
    QuickNavEngine* m_quickNav;
    Migration* m_migration;
    std::unique_ptr<MainMenu> m_mainMenu;
    std::unique_ptr<QuickNavProviders> m_quickNavProviders;

    PreferencesWindowFactory m_preferencesFactory;
    std::unique_ptr<PreferencesWindow> m_preferencesWindow;
    AlertPresenter m_alertPresenter;
    std::function<void()> m_keyBindingsInstaller;
    std::function<void(const QVariantMap&)> m_welcomeOpener;
    // Set at the very first start until the welcome document opened or was passed over.
    bool m_welcomeDue = false;
    std::function<void()> m_defaultEditorPrompt;
    std::function<QList<QVariantMap>()> m_languagesSource;
    UrlHandler::ExtensionClaim m_extensionClaim;
    FileTypePresenter m_fileTypePresenter;
    MimeDefaults* m_mimeDefaults = nullptr;
    std::function<QList<QStringList>()> m_grammarFileTypes;

    QString m_defaultsFile;
    QVariantList m_defaultItems;
    QFont m_editorFont;
    ObserverToken m_fontObserver;
    ObserverToken m_askToSaveObserver;
    bool m_promptScheduled = false;
    QString m_lastNotifiedDocument;
    QPointer<QWidget> m_fontPanel;
};

} // namespace qv

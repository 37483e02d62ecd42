#pragma once

#include "app/preferences_window.h"

#include <QVariantList>

#include <functional>
#include <memory>

class QMenu;

namespace qv {

class AppDelegate;
class ColorController;
class GrammarController;
class LanguageController;
class LanguagesPreferencesViewController;
class LintService;
class Preferences;
class PreferencesViewControllerProtocol;
class UserDefaults;
class UserDefaultsController;

// What the program's preference panes are made over.
struct PreferencePaneSources {
    UserDefaults* defaults = nullptr;
    QVariantList settingsItems; // the item dictionaries of Defaults.plist
    LanguageController* languages = nullptr;
    ColorController* colors = nullptr;
    // Opens a file as a document (compile scripts, parser scripts, documentation style sheets).
    std::function<void(const QString& path)> openDocument;
    // Fills an empty menu with the encodings (items carry the encoding number).
    std::function<void(QMenu* menu)> fillEncodingMenu;
    // Shows the preferences at a pane or settings identifier.
    std::function<void(const QString& identifier)> showPreferences;
    // The grammars the Languages pane offers; none: the pane shows scope names only.
    GrammarController* grammars = nullptr;

    // The program's: the delegate's defaults and items, the shared stores, documents opened through the
    // delegate.
    static PreferencePaneSources forProgram(AppDelegate& delegate);
};

// The program's preferences window: one pane controller for each of the shell's panes, in its order,
// in the toolbar-switched window of the preferences layer.
class ProgramPreferencesWindow : public PreferencesWindow {
public:
    ProgramPreferencesWindow(const QList<PreferencesWindow::Pane>& panes, PreferencePaneSources sources);
    ~ProgramPreferencesWindow() override;

    void showWindow() override;
    void selectPane(int index) override;
    void navigateToIdentifierPrefix(int index, const QString& identifier) override;
    void showLanguage(const QString& languageUUID, LanguageTab tab) override;
    void showLinter(const QString& languageUUID, const QString& lintUUID) override;
    void editAutomaticFixes() override;
    void editIgnoredDiagnostics() override;

    Preferences& preferences() const { return *m_preferences; }
    LanguagesPreferencesViewController* languagesPane() const { return m_languages; }

private:
    std::unique_ptr<PreferencesViewControllerProtocol> makePane(const PreferencesWindow::Pane& pane);

    PreferencePaneSources m_sources;
    std::unique_ptr<UserDefaultsController> m_defaultsController;
    std::unique_ptr<LintService> m_lint;
    LanguagesPreferencesViewController* m_languages = nullptr;
    std::unique_ptr<Preferences> m_preferences;
};

// Lets the theme's scopes panel open the Themes pane of the delegate's preferences window.
void installThemesPaneProvider(AppDelegate& delegate, ColorController& colors);

} // namespace qv

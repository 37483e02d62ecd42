/*
 * Supplies the delegate with the preferences window and the themes pane, and reports unreadable
 * user data after the launch.
 */
#include "app/app_services.h"
#include "app/preferences_panes.h"
#include "keybindings/key_bindings.h"
#include "languages/language_controller.h"
#include "preferences/color_controller.h"

#include <QTimer>

namespace qv {

void installPreferences(AppServices& services)
{
    AppDelegate& delegate = services.delegate;
    // The factory gathers the pane sources when a window is made, not at install time, so they
    // reflect the delegate as it is then.
    delegate.setPreferencesWindowFactory([&delegate](const QList<PreferencesWindow::Pane>& panes) {
        return std::make_unique<ProgramPreferencesWindow>(panes, PreferencePaneSources::forProgram(delegate));
    });
}

void installThemes(AppServices& services)
{
    installThemesPaneProvider(services.delegate, ColorController::shared());
    // Theme files, language folders and key binding sets that could not be read are named once, after the
    // launch.
    QTimer::singleShot(0, &services.delegate, [&delegate = services.delegate] {
        // One list in a fixed order, themes, languages, then key binding files, goes to the
        // delegate in a single call, even when it is empty.
        QStringList problems;
        for (const Error& error : ColorController::shared().unreadableThemes())
            problems.append(error.message);
        for (const UnreadableLanguage& language : LanguageController::shared().unreadableLanguages())
            problems.append(language.error.message);
        problems.append(KeyBindings::shared().unreadableSetFiles());
        delegate.tellUnreadableData(problems);
    });
}

} // namespace qv

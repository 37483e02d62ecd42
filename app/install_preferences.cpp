#include "app/app_services.h"
#include "app/preferences_panes.h"
#include "preferences/color_controller.h"

namespace qv {

void installPreferences(AppServices& services)
{
    AppDelegate& delegate = services.delegate;
    delegate.setPreferencesWindowFactory([&delegate](const QList<PreferencesWindow::Pane>& panes) {
        return std::make_unique<ProgramPreferencesWindow>(panes, PreferencePaneSources::forProgram(delegate));
    });
}

void installThemes(AppServices& services)
{
    installThemesPaneProvider(services.delegate, ColorController::shared());
}

} // namespace qv

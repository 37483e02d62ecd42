#include "app/after_first_paint.h"
#include "app/app_services.h"
#include "app/editor_key_equivalents.h"
#include "app/keyboard_preferences.h"
#include "app/main_menu.h"
#include "keybindings/command_registry.h"
#include "keybindings/editor_commands.h"
#include "keybindings/key_bindings.h"
#include "keybindings/scripting/editor_scripting.h"

#include <QCoreApplication>
#include <QTimer>

namespace qv {

void installKeyBindings(AppServices& services)
{
    AppDelegate& delegate = services.delegate;
    // The delegate creates the manager during its launch, once the defaults are registered.
    delegate.setKeyBindingsInstaller([&delegate] {
        KeyBindings& bindings = KeyBindings::shared();
        bindings.menuPaths().setMainMenu(delegate.mainMenu().rootMenu());
        for (int tab = 1; tab <= 10; ++tab)
            bindings.registry().registerSelector(QStringLiteral("selectTab%1:").arg(tab), CommandOption::Bindable);
        EditorCommands::registerWith(bindings);
        // The editors' scripting vocabulary for compound commands.
        EditorScripting::install(bindings);
        // The keys the editors name in their labels.
        installEditorKeyEquivalents(bindings);
        bindings.installInApplication();
        // The main menu's commands in quick navigation, once it is installed.
        bindings.configureQuickNav();
        // Once the first window has painted: command names in compound-command code are marked.
        runAfterFirstPaint([] { installCompoundCommandGrammarInjection(); });
        // Then, when the loop is idle, the index of the keys in force, which the first key press would
        // otherwise build (every command is registered by then).
        runAfterFirstPaint([] { QTimer::singleShot(0, qApp, [] { KeyBindings::shared().index(); }); });
    });
}

} // namespace qv

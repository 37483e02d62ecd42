/*
 * Builds the key-binding preferences pane and installs the marking of command names in grammars,
 * both over the one shared KeyBindings object.
 */
#include "app/keyboard_preferences.h"

#include "keybindings/json_commands_completion_module.h"
#include "keybindings/key_bindings.h"
#include "keybindings/ui/keyboard_preferences_view_controller.h"
#include "preferences/preferences_window.h"
#include "syntax/grammar/grammar_controller.h"

namespace qv {

std::unique_ptr<PreferencesViewControllerProtocol> makeKeyboardPreferencesPane()
{
    return std::make_unique<KeyboardPreferencesViewController>(KeyBindings::shared());
}

void installCompoundCommandGrammarInjection()
{
    KeyBindings& bindings = KeyBindings::shared();
    // Has to come first: the module below works from the registry, which by then must hold the
    // main menu's commands.
    bindings.menuPaths().ensureCompleteMainMenu();
    JsonCommandsCompletionModule(bindings.registry()).installGrammarInjection(GrammarController::sharedInstance());
}

} // namespace qv

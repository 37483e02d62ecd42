#pragma once

#include <memory>

namespace qv {

// Declared here only: the shell has a preferences window of its own by that class name.
class PreferencesViewControllerProtocol;

// The "Key Bindings" pane of the preferences window, over the shared key-binding manager.
std::unique_ptr<PreferencesViewControllerProtocol> makeKeyboardPreferencesPane();

// Marks the command names in compound-command code: called once launching has finished, so the
// commands of the main menu are registered.
void installCompoundCommandGrammarInjection();

} // namespace qv

#pragma once

#include "keybindings/command_registry.h"

namespace qv {

class KeyBindings;

// The editor's commands as bindings and compound commands name them. Main thread only.
namespace EditorCommands {

// The editor's bindable text commands: the text view's standard commands and the editor's own
// (movement, selection, deletion, the kill ring, balancing, column selection, lines, comments,
// indentation ...), whether or not an editor class answers them yet.
const CommandProtocol& bindableProtocol();
// The commands that insert what a compound command gives them: never bound alone.
const CommandProtocol& unbindableProtocol();
// The commands that take an argument (the same four).
const CommandProtocol& withArgumentsProtocol();

// Registers the editor's commands with the manager: the protocols above, and every action the Editor
// class chain registers with the action registry, now or later (so a command added to the editor
// becomes bindable without a list to update). Also lets the commands that take an argument reach an
// editor with it ("insertText:" "x"). Repeated calls for one manager change nothing.
void registerWith(KeyBindings& manager);

} // namespace EditorCommands

} // namespace qv

#pragma once

namespace qv {

class WindowController;
class WindowRegistry;

// The window the user works in: the active one, else the registry's current one.
WindowController* frontWindowController(WindowRegistry& registry);

// Registers an application command that runs `method` on the front window, or beeps without one.
void registerFrontWindowAction(WindowRegistry& registry, const char* selector, void (WindowController::*method)());

} // namespace qv

#pragma once

#include "platform/observer_token.h"

#include <functional>

class QWidget;

namespace qv {

// Whether something is drawn dark: its palette's window colour has a brightness of 0.5 or less. The
// application follows the desktop's palette; a widget follows its own (set by setDarkMode, else inherited).
namespace Appearance {

bool applicationDarkMode();
bool darkMode(const QWidget* widget);
// Gives the widget (and its children) a dark or a light palette.
void setDarkMode(QWidget* widget, bool dark);

// Calls changed after the application palette changed (the desktop switched between light and dark, or
// the program set a palette). Main thread only; ends with the token.
ObserverToken observeApplicationAppearance(std::function<void()> changed);

} // namespace Appearance
} // namespace qv

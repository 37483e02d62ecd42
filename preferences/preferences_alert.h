#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qv {

// A question or a notice of a preference pane: the message, its informative text and the buttons, the
// first confirming. The answer is the index of the button chosen (-1 when the box was closed).
struct PreferencesAlert {
    QString message;
    QString informativeText;
    QStringList buttons;
};

// Asks the user. Panes take one so that tests can answer for the user.
using AlertPresenter = std::function<int(const PreferencesAlert&)>;

// Shows the alert in a message box over the window (the active window when none) and waits.
int runPreferencesAlert(const PreferencesAlert& alert, QWidget* window = nullptr);

} // namespace qv

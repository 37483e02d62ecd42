#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace qv {

class UserDefaults;

inline const QString SuppressedAlertsKey = QStringLiteral("SuppressedAlerts");

struct AlertButton {
    QString title; // "" leaves the button out
    std::function<void()> handler;
};

enum class AlertStyle { Informational, Warning, Critical };

struct AlertOptions {
    QString message;
    QString informativeText; // empty for none
    // Appends "Cancel" (or "OK" when there is no other button), which does nothing.
    bool cancelable = false;
    QString suppressToken; // empty derives it from the message
    bool suppressChecked = false;
    // The answer remembered when the box is ticked, whatever is clicked; unset remembers the click.
    std::optional<QString> suppressDefaultButton;
    bool suppressUntilQuit = false;
    QString suppressCheckboxTitle; // empty keeps the standard title
    // Gives the check box a meaning of the caller's: nothing is looked up or remembered, and the
    // block receives whether the box is ticked (not when the appended Cancel ends the alert).
    std::function<void(bool ticked)> suppressCheckboxEndBlock;
    QWidget* window = nullptr; // window-modal on it; null: application-modal
    bool block = true; // with a window: return only when the alert has ended
    AlertStyle style = AlertStyle::Informational;
    QList<AlertButton> buttons;
    UserDefaults* defaults = nullptr; // null: the standard defaults
};

// One way to ask a question, with a "do not show this again" box. A ticked box remembers the answer
// under a token, in the user defaults ("SuppressedAlerts") or until the program quits; the next time
// the same alert is asked for, the remembered button's handler runs at once and nothing is shown.
// A remembered answer is a button title, or a boolean: true for the first button, false for none.
// GUI thread only.
class Alert {
public:
    // Shows the alert, or answers it from a remembered answer. Returns the open box only when it is
    // still showing on return (a window without blocking), else null.
    static QMessageBox* quickMessage(AlertOptions options);

    // A two-answer alert: buttonText (empty gives "OK") runs handler(true), cancelText (none when
    // unset) runs handler(false). A ticked box remembers the first button when okWhenSuppressed, else
    // the second (or the clicked one when there is no second).
    static QMessageBox* quickMessage(const QString& message, const QString& suppressToken, bool okWhenSuppressed,
        bool suppressChecked, QWidget* window, const QString& informativeText, const QString& buttonText,
        const std::optional<QString>& cancelText, bool block, std::function<void(bool)> handler,
        UserDefaults* defaults = nullptr);

    // "OK" and, when cancelable, "Cancel"; remembers "OK" when ticked; blocks.
    static QMessageBox* quickMessage(const QString& message, QWidget* window, const QString& informativeText,
        bool cancelable, std::function<void(bool)> handler);

    // The message with every "..." span emptied to "", so messages that differ only in quoted names
    // share a token.
    static QString suppressionToken(const QString& message);

    // The answers remembered until quit.
    static QVariantMap untilQuitAnswers();
    static void forgetUntilQuitAnswers();
};

} // namespace qv

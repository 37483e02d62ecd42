/*
 * Shows message boxes with a suppression check box, or settles them from an answer remembered
 * earlier. The shorter overloads pack their arguments into AlertOptions and pass them to the main
 * quickMessage(). That one filters the buttons, works out the token and looks for a remembered
 * answer, and builds a box only if none settles the matter. A click first stores the answer when
 * the box is ticked, then runs the button's handler, then the caller's end block. Depending on
 * window and blocking, the call runs the box modally, waits in a local event loop or returns at
 * once.
 */
#include "controls/alert.h"

#include "platform/user_defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace qv {

namespace {

// One map for the whole process, created on first use and gone at exit. Callers inside this file
// change it through the reference, while untilQuitAnswers() gives out a copy.
QVariantMap& untilQuitStore()
{
    static QVariantMap store;
    return store;
}

QMessageBox::Icon iconFor(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Warning:
        return QMessageBox::Warning;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    case AlertStyle::Informational:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

// Copies the text outside quotes and shrinks each quoted span, so `Delete "a.txt" from "src"?`
// becomes `Delete "" from ""?`.
QString Alert::suppressionToken(const QString& message)
{
    QString token;
    token.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (message[i] != QLatin1Char('"')) {
            token.append(message[i]);
            continue;
        }
        const qsizetype close = message.indexOf(QLatin1Char('"'), i + 1);
        // A quote without a partner is no span: the rest is kept as it stands, quote included.
        if (close < 0) {
            token.append(message.mid(i));
            break;
        }
        token.append(QLatin1String("\"\""));
        // The loop's own step then moves past the closing quote, which would otherwise open a new
        // span.
        i = close;
    }
    return token;
}

QVariantMap Alert::untilQuitAnswers()
{
    return untilQuitStore();
}
void Alert::forgetUntilQuitAnswers()
{
    untilQuitStore().clear();
}

QMessageBox* Alert::quickMessage(AlertOptions options)
{
    QList<AlertButton> buttons;
    for (const AlertButton& button : options.buttons) {
        if (!button.title.isEmpty())
            buttons.append(button);
    }
    // Stays empty when "OK" is appended instead, so that button counts as a real answer: it does
    // not hold back the end block further down.
    QString cancelTitle;
    if (options.cancelable) {
        if (buttons.isEmpty()) {
            buttons.append({ QObject::tr("OK"), {} });
        } else {
            cancelTitle = QObject::tr("Cancel");
            buttons.append({ cancelTitle, {} });
        }
    }
    UserDefaults& defaults = options.defaults ? *options.defaults : UserDefaults::standard();
    const QString token = options.suppressToken.isEmpty() ? suppressionToken(options.message) : options.suppressToken;

    if (!options.suppressCheckboxEndBlock) {
        const QVariantMap store
            = options.suppressUntilQuit ? untilQuitStore() : defaults.dictionaryForKey(SuppressedAlertsKey);
        const QVariant answer = store.value(token);
        if (answer.isValid()) {
            if (answer.typeId() == QMetaType::QString) {
                // A stored title that matches no present button, for example after a change of
                // language, falls through and the alert is shown again.
                for (const AlertButton& button : buttons) {
                    if (button.title == answer.toString()) {
                        if (button.handler)
                            button.handler();
                        return nullptr;
                    }
                }
            } else {
                if (answer.toBool() && !buttons.isEmpty() && buttons.first().handler)
                    buttons.first().handler();
                return nullptr;
            }
        }
    }

    auto* box = new QMessageBox(options.window);
    // The box frees itself on closing, so code that runs afterwards must not rely on the raw
    // pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(iconFor(options.style));
    box->setText(options.message);
    // Keeps markup in a message, such as a file name with angle brackets, from being interpreted.
    box->setTextFormat(Qt::PlainText);
    if (!options.informativeText.isEmpty())
        box->setInformativeText(options.informativeText);
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPushButton* button = box->addButton(buttons[i].title, QMessageBox::AcceptRole);
        made.append(button);
        if (i == 0)
            box->setDefaultButton(button);
        // Only the appended Cancel qualifies, hence the test for the last position: a caller's own
        // button with the same title further up is not taken for it. The shared accept role gives
        // Qt no hint which button Escape should press.
        if (!cancelTitle.isEmpty() && buttons[i].title == cancelTitle && i == buttons.size() - 1)
            box->setEscapeButton(button);
    }
    auto* checkBox
        = new QCheckBox(options.suppressCheckboxTitle.isEmpty() ? QObject::tr("Do not show this message again")
                                                                : options.suppressCheckboxTitle);
    QFont small = checkBox->font();
    // Scales the font in proportion, so 13 points become 11.
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    checkBox->setFont(small);
    checkBox->setChecked(options.suppressChecked);
    box->setCheckBox(checkBox);

    // Shared with the click handler because it is still read below, when the box may already be
    // deleted.
    auto ended = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
        [box, made, buttons, options, token, cancelTitle, ended, defaultsPointer = &defaults](
            QAbstractButton* clicked) {
            *ended = true;
            // `made` and `buttons` have the same order, so the position of the clicked widget
            // selects the title and handler.
            const qsizetype index = made.indexOf(clicked);
            const bool ticked = box->checkBox() && box->checkBox()->isChecked();
            if (index < 0)
                return;
            if (ticked && !options.suppressCheckboxEndBlock) {
                const QString answer = options.suppressDefaultButton.value_or(buttons[index].title);
                if (options.suppressUntilQuit) {
                    untilQuitStore().insert(token, answer);
                } else {
                    // Read again at the time of the click, so answers that other alerts stored
                    // while this one was open are not overwritten. Storing comes before the
                    // handler, which may itself ask for the same alert.
                    QVariantMap store = defaultsPointer->dictionaryForKey(SuppressedAlertsKey);
                    store.insert(token, answer);
                    defaultsPointer->setObject(store, SuppressedAlertsKey);
                }
            }
            if (buttons[index].handler)
                buttons[index].handler();
            if (options.suppressCheckboxEndBlock && buttons[index].title != cancelTitle)
                options.suppressCheckboxEndBlock(ticked);
        });

    // The keys go back to where they were once the alert is answered: with no window manager to give the
    // focus back, the window was left inactive, and its menu keys (Stop among them) went nowhere.
    QObject::connect(box, &QDialog::finished, box,
        [focus = QPointer<QWidget>(QApplication::focusWidget()),
            active = QPointer<QWidget>(QApplication::activeWindow())] {
            const auto giveBack = [focus, active] {
                // Both pointers turn null if their widgets are destroyed while the alert is open.
                // The formerly active window is preferred, and the focus widget's window is the
                // fallback.
                QWidget* window = active ? active.data() : focus ? focus->window() : nullptr;
                // If some window is active by now, for instance one opened by a button's handler,
                // it keeps the focus.
                if (!window || !window->isVisible() || QApplication::activeWindow())
                    return;
                window->activateWindow();
                if (focus && focus->isVisible() && !QApplication::focusWidget())
                    focus->setFocus(Qt::ActiveWindowFocusReason);
            };
            // Once the alert's window has gone: its deactivation comes after this signal.
            QTimer::singleShot(0, qApp, giveBack);
        });

    if (!options.window) {
        // Without a window the `block` option has no effect: exec() returns only once the alert
        // has ended, and the box is deleted by then.
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        return nullptr;
    }
    box->setWindowModality(Qt::WindowModal);
    box->open();
    if (!options.block)
        return box;
    // A handler may close the window and take the box with it, so the box is watched through a
    // guarded pointer. Both signals end the loop: finished for an ordinary answer, destroyed for a
    // box deleted along with its parent.
    QPointer<QMessageBox> guard(box);
    QEventLoop loop;
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Quitting a loop that has not started has no effect, so an alert that is already over must
    // not enter it.
    if (!*ended && guard)
        loop.exec();
    return nullptr;
}

QMessageBox* Alert::quickMessage(const QString& message, const QString& suppressToken, bool okWhenSuppressed,
    bool suppressChecked, QWidget* window, const QString& informativeText, const QString& buttonText,
    const std::optional<QString>& cancelText, bool block, std::function<void(bool)> handler, UserDefaults* defaults)
{
    AlertOptions options;
    options.message = message;
    options.informativeText = informativeText;
    options.suppressToken = suppressToken;
    options.suppressChecked = suppressChecked;
    options.window = window;
    options.block = block;
    options.defaults = defaults;
    const QString first = buttonText.isEmpty() ? QObject::tr("OK") : buttonText;
    options.buttons.append({ first, [handler] {
                                if (handler)
                                    handler(true);
                            } });
    if (cancelText) {
        options.buttons.append({ *cancelText, [handler] {
                                    if (handler)
                                        handler(false);
                                } });
    }
    // The remembered answer may differ from the click. With "OK" and "Cancel" and okWhenSuppressed
    // false, ticking the box and clicking OK runs handler(true) now but stores "Cancel", so the
    // next call runs handler(false) without showing anything.
    if (okWhenSuppressed)
        options.suppressDefaultButton = first;
    else if (cancelText)
        options.suppressDefaultButton = *cancelText;
    return quickMessage(std::move(options));
}

QMessageBox* Alert::quickMessage(const QString& message, QWidget* window, const QString& informativeText,
    bool cancelable, std::function<void(bool)> handler)
{
    // Cancel is passed as an ordinary second button and not through `cancelable`, because the
    // appended one has no handler and handler(false) would never run. The empty token makes the
    // message supply it.
    return quickMessage(message, QString(), true, false, window, informativeText, QObject::tr("OK"),
        cancelable ? std::optional<QString>(QObject::tr("Cancel")) : std::nullopt, true, std::move(handler));
}

} // namespace qv

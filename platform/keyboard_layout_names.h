#pragma once

#include <QByteArrayView>
#include <QString>

namespace qv {

// The XKB names of the keyboard layout the user types with (first group only).
struct KeyboardLayoutNames {
    QString layout;
    QString variant;
    bool isEmpty() const { return layout.isEmpty(); }
    friend bool operator==(const KeyboardLayoutNames&, const KeyboardLayoutNames&) = default;
};

namespace KeyboardLayoutSession {

// The session's layout, from the first source that names one: XKB_DEFAULT_LAYOUT/XKB_DEFAULT_VARIANT,
// the X server's keymap names (under X11), the system keyboard configuration (/etc/default/keyboard,
// then the X configuration localed writes). Empty when none does.
KeyboardLayoutNames current();

// The first layout of the X server's _XKB_RULES_NAMES property: NUL-separated rules, model, layouts,
// variants and options, the last two comma-separated per group.
KeyboardLayoutNames fromXkbRulesNames(QByteArrayView property);
// The first layout of /etc/default/keyboard (XKBLAYOUT="de,us") or of an X configuration file
// (Option "XkbLayout" "de").
KeyboardLayoutNames fromConfiguration(QByteArrayView contents);

} // namespace KeyboardLayoutSession

} // namespace qv

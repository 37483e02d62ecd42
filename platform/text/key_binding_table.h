#pragma once

#include <QMap>
#include <QString>

namespace qv {

class Event;

// The text system's standard key bindings: key-notation strings ("@" Command = Ctrl, "~" Option = Alt,
// "^" Control = Meta, "$" Shift, then the key's characters) mapped to command selectors. The
// key-binding manager reads this table as the bindings in force for text views.
const QMap<QString, QString>& standardKeyBindings();

// The selector the table binds to a key event, or empty.
QString standardSelectorForEvent(const Event& event);

} // namespace qv

#pragma once

#include "foundation/multi_map.h"
#include "keybindings/key_binding.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace qv {

// Two equalities between bindings. A duplicate binding equals only itself under either.
// Same binding: title, key, command and compound command alike. Same command: all of those but the key.
struct SameBindingHash {
    std::size_t operator()(const KeyBindingPtr& binding) const;
};
struct SameBindingEqual {
    bool operator()(const KeyBindingPtr& a, const KeyBindingPtr& b) const;
};
struct SameCommandHash {
    std::size_t operator()(const KeyBindingPtr& binding) const;
};
struct SameCommandEqual {
    bool operator()(const KeyBindingPtr& a, const KeyBindingPtr& b) const;
};

// The command bindings of a set, each filed under itself: a binding finds the bindings of its command
// (keys compare by command), each command's bindings kept in order without repeats.
using CommandBindingMap
    = MultiMap<KeyBindingPtr, KeyBindingPtr, SameCommandHash, SameCommandEqual, SameBindingHash, SameBindingEqual>;

// The keys a key-to-selector dictionary (the text system's standard bindings) gives a selector, without
// the aliases of Return and backspace and without invalid keys, sorted; one empty key when none is left.
QStringList systemBoundKeyEquivalents(const QMap<QString, QString>& dictionary, const QString& selector);

// Hands out the default keys of one command's active bindings (keeps valid stored ones, matches the
// rest by key, then gives out what is left in order) and stores them in the bindings.
void assignDefaultKeyEquivalents(const QList<KeyBindingPtr>& active, const QStringList& defaultKeys);

} // namespace qv

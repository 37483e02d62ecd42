#pragma once

#include <QVariantList>

namespace qv {

class UserDefaults;

namespace LaunchDefaults {

// What the program registers before any editor or window is made, in this order: the font transformer,
// the "Font" default (the default font's text), the defaults of the settings items (see
// SettingsItem::registeredDefaultsFromItems), the other launch transformers and the expression hook of
// bindings.
void registerPreferences(UserDefaults& defaults, const QVariantList& itemDictionaries);

} // namespace LaunchDefaults
} // namespace qv

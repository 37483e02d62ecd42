#pragma once

#include "platform/event.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QEvent;

namespace qv {

struct KeyboardLayoutNames;

// Modifier bits of the key-equivalent notation. Ctrl on the keyboard is Command here, Alt is Option
// and Meta is Control; the lower 16 bits of a flags word are ignored everywhere.
namespace KeyModifier {
inline constexpr std::uint64_t Command = EventModifier::Command;
inline constexpr std::uint64_t Option = EventModifier::Option;
inline constexpr std::uint64_t Control = EventModifier::Control;
inline constexpr std::uint64_t Shift = EventModifier::Shift;
inline constexpr std::uint64_t NumericPad = EventModifier::NumericPad;
inline constexpr std::uint64_t DeviceIndependentMask = 0xFFFF0000;
} // namespace KeyModifier

// Characters of the notation.
namespace KeyText {
inline constexpr char16_t UpArrow = FunctionKey::UpArrow;
inline constexpr char16_t DownArrow = FunctionKey::DownArrow;
inline constexpr char16_t LeftArrow = FunctionKey::LeftArrow;
inline constexpr char16_t RightArrow = FunctionKey::RightArrow;
inline constexpr char16_t MarkerA = 0xF801;
inline constexpr char16_t MarkerB = 0xF802;
inline constexpr char16_t AnyKey = 0xF803;
inline constexpr char16_t SingleClick = 0xF804;
inline constexpr char16_t DoubleClick = 0xF805;
inline constexpr char16_t SelectionChange = 0xF806;
// Joins the strokes of a key sequence: U+0F80 followed by the digit zero.
inline const QString SequenceSeparator = QStringLiteral("\u0F80"
                                                        "0");
} // namespace KeyText

// Virtual key codes follow the US keyboard's numbering of the notation (0 is the A key).
using KeyCode = std::uint32_t;
inline constexpr KeyCode NoKeyCode = 0xFFFFFFFF;

// The characters a key types under a keyboard layout, with exactly the given modifiers held.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    virtual QString identifier() const = 0;
    virtual QString characters(KeyCode keyCode, std::uint64_t modifiers) const = 0;

    // The layout the user types with: the session's (see KeyboardLayoutSession), compiled by
    // libxkbcommon; the US layout when the session names none.
    static std::shared_ptr<const KeyboardLayout> current();
    // The layout of these names, or the US layout when they are empty or unknown to libxkbcommon.
    static std::shared_ptr<const KeyboardLayout> forNames(const KeyboardLayoutNames& names);
    static std::shared_ptr<const KeyboardLayout> us();
    // A layout compiled by libxkbcommon from its names, or null when it does not exist.
    static std::shared_ptr<const KeyboardLayout> xkb(const QString& layout, const QString& variant = {});
    // Replaces what current() answers (tests, or a layout chosen in the settings); null restores it.
    static void setCurrent(std::shared_ptr<const KeyboardLayout> layout);
};

struct KeyEquivalent {
    QString key;
    std::uint64_t modifierFlags = 0;
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

// Key-equivalent strings: modifier characters "@" Command, "~" Option, "^" Control, "$" Shift and
// "#" numeric pad, in that order, then the key text; strokes of a sequence joined by the separator.
// Main thread only (the candidate cache has no lock).
namespace KeyEquivalents {

QString keyEquivalentStringForCharacters(const QString& characters, std::uint64_t flags);
// The first stroke of the string.
KeyEquivalent getKeyEquivalent(const QString& keyEquivalentString);
// As getKeyEquivalent, but pseudo keys (clicks, any key, selection change) give an empty key and no flags.
KeyEquivalent getMenuOrButtonKeyEquivalent(const QString& keyEquivalentString);
bool isValidKeyEquivalentString(const QString& keyEquivalentString);
QString normalizedKeyEquivalentString(const QString& keyEquivalentString);
QString convertKeyEquivalentString(const QString& keyEquivalentString, std::uint64_t flags);
// The US-layout key that types this single character, or NoKeyCode.
KeyCode keyCodeForString(const QString& character);
// Every string under which a binding for this stroke may have been written, canonical one first.
QStringList keyEquivalentStringsForKeyCode(KeyCode keyCode, std::uint64_t flags);
// The event type that stands for "the selection changed" in bindings.
inline constexpr int SelectionChangeEventType = 18247;
// The same for an event: key presses and releases, left mouse presses, selection changes; one empty
// string otherwise. Key events are translated through their native scan code where they have one.
QStringList keyEquivalentStrings(const QEvent* event);

// Translations between Qt's keys and modifiers and the notation's.
std::uint64_t modifierFlagsFromQt(int qtModifiers);
KeyCode keyCodeFromQtKey(int qtKey, const QString& text);
KeyCode keyCodeFromNativeScanCode(std::uint32_t xkbKeycode);

} // namespace KeyEquivalents

} // namespace qv

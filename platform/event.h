#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <memory>

class QEvent;
class QObject;
class QWidget;

namespace qv {

// Event types, numbered as the key-binding and monitor masks expect (mask bit = 1 << type).
enum class EventType : int {
    None = 0,
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ApplicationDefined = 15,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

constexpr std::uint64_t eventMaskForType(EventType type)
{
    return std::uint64_t(1) << (int(type) % 64);
}
inline constexpr std::uint64_t AnyEventMask = ~std::uint64_t(0);

// Modifier bits of an event (Ctrl is Command, Alt is Option, Meta is Control).
namespace EventModifier {
inline constexpr std::uint64_t Shift = 0x20000;
inline constexpr std::uint64_t Control = 0x40000;
inline constexpr std::uint64_t Option = 0x80000;
inline constexpr std::uint64_t Command = 0x100000;
inline constexpr std::uint64_t NumericPad = 0x200000;
} // namespace EventModifier

// Characters of function keys in an event's characters.
namespace FunctionKey {
inline constexpr char16_t UpArrow = 0xF700;
inline constexpr char16_t DownArrow = 0xF701;
inline constexpr char16_t LeftArrow = 0xF702;
inline constexpr char16_t RightArrow = 0xF703;
inline constexpr char16_t F1 = 0xF704;
inline constexpr char16_t Insert = 0xF727;
inline constexpr char16_t Delete = 0xF728;
inline constexpr char16_t Home = 0xF729;
inline constexpr char16_t End = 0xF72B;
inline constexpr char16_t PageUp = 0xF72C;
inline constexpr char16_t PageDown = 0xF72D;
inline constexpr char16_t Enter = 0x0003;
inline constexpr char16_t Backtab = 0x0019;
inline constexpr char16_t Escape = 0x001B;
inline constexpr char16_t Backspace = 0x007F;
} // namespace FunctionKey

// One input event as the application dispatches it: a value made from a Qt event, carrying the
// characters of the key notation, the modifier flags and the click count. It refers to the Qt event
// it was made from while that event is being delivered; an event made by a monitor owns its own.
class Event {
public:
    Event() = default;
    // The record of a Qt input event, or an event of type None when the Qt event is no input event.
    static Event fromQEvent(QEvent* event, QObject* receiver = nullptr);
    // An event that owns the Qt event it wraps (for monitors that replace an event).
    static Event withOwnedQEvent(std::unique_ptr<QEvent> event, QObject* receiver);

    bool isValid() const { return m_type != EventType::None; }
    EventType type() const { return m_type; }
    std::uint64_t modifierFlags() const { return m_modifierFlags; }
    // Text typed, with function keys as their private-use characters ("\r" Return, "\t" Tab).
    QString characters() const { return m_characters; }
    QString charactersIgnoringModifiers() const { return m_charactersIgnoringModifiers; }
    int keyCode() const { return m_keyCode; } // the Qt key
    bool isARepeat() const { return m_isARepeat; }
    int clickCount() const { return m_clickCount; }
    QPointF locationInWindow() const { return m_locationInWindow; }
    QPointF location() const { return m_location; } // in the receiver's coordinates
    QWidget* widget() const;
    QObject* receiver() const { return m_receiver; }
    QEvent* qtEvent() const { return m_qtEvent; }
    // Identity: copies of one event share it; two events made apart never do.
    std::uint64_t number() const { return m_number; }
    friend bool operator==(const Event& a, const Event& b) { return a.m_number == b.m_number; }

    // The key-notation string of a key event: "@" Command, "~" Option, "^" Control, "$" Shift, then the
    // key's characters ignoring modifiers (lower case unless a function key).
    QString keyEquivalentString() const;

    // A copy of the event with other modifier flags (an editor strips the modifiers it acted on).
    Event withModifierFlags(std::uint64_t flags) const
    {
        Event copy = *this;
        copy.m_modifierFlags = flags;
        return copy;
    }

private:
    EventType m_type = EventType::None;
    std::uint64_t m_modifierFlags = 0;
    QString m_characters;
    QString m_charactersIgnoringModifiers;
    int m_keyCode = 0;
    bool m_isARepeat = false;
    int m_clickCount = 0;
    QPointF m_locationInWindow;
    QPointF m_location;
    QPointer<QObject> m_receiver;
    QEvent* m_qtEvent = nullptr;
    std::shared_ptr<QEvent> m_ownedQtEvent;
    std::uint64_t m_number = 0;
};

// Modifier flags of Qt keyboard modifiers.
std::uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);
// Characters of a Qt key in the notation (function keys as private-use characters), or empty.
QString charactersForQtKey(int key, const QString& text);

} // namespace qv

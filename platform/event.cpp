/*
 * Converts Qt key, mouse and wheel events into Event values with their own types, modifier bits,
 * characters and click counts. Event::fromQEvent() does the work: it switches on the Qt type,
 * fills the matching fields through the helpers above it and, for a supported type, finally
 * attaches the Qt event, the receiver and a serial number. withOwnedQEvent() adds ownership of the
 * Qt event to the same conversion. Click counting depends on static state about the previous
 * press, which has no locking, so mouse events should be converted on the GUI thread.
 */
#include "platform/event.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>

#include <atomic>
#include <cmath>

namespace qv {

namespace {

// Numbers start at 1. Converting the same Qt event twice gives two numbers, because the number
// belongs to the conversion.
std::uint64_t nextEventNumber()
{
    static std::atomic<std::uint64_t> counter { 0 };
    return ++counter;
}

EventType mouseType(QEvent::Type qtType, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    switch (qtType) {
    case QEvent::MouseButtonPress:
    // The second press of a double click is an ordinary mouse down here; clickCountFor() tells the
    // two apart.
    case QEvent::MouseButtonDblClick:
        return button == Qt::LeftButton ? EventType::LeftMouseDown
            : button == Qt::RightButton ? EventType::RightMouseDown
                                        : EventType::OtherMouseDown;
    case QEvent::MouseButtonRelease:
        return button == Qt::LeftButton ? EventType::LeftMouseUp
            : button == Qt::RightButton ? EventType::RightMouseUp
                                        : EventType::OtherMouseUp;
    case QEvent::MouseMove:
        // A move has no button of its own, so the held buttons decide. Left is tested before
        // right, so dragging with both held is a left drag.
        if (buttons & Qt::LeftButton)
            return EventType::LeftMouseDragged;
        if (buttons & Qt::RightButton)
            return EventType::RightMouseDragged;
        return buttons ? EventType::OtherMouseDragged : EventType::MouseMoved;
    default:
        return EventType::None;
    }
}

// Counts clicks at one place within the double-click interval. A Qt event asked twice (by the
// application's funnel and by the widget) keeps its count.
int clickCountFor(const QMouseEvent* event)
{
    static const QMouseEvent* lastEvent = nullptr;
    static quint64 lastTimestamp = 0;
    static QPointF lastPosition;
    static Qt::MouseButton lastButton = Qt::NoButton;
    static int count = 0;
    static quint64 lastEventTimestamp = 0;
    // The old pointer is compared but not dereferenced, as that event may be gone. A new event can
    // reuse its address, so the timestamp has to match too.
    if (event == lastEvent && event->timestamp() == lastEventTimestamp)
        return count;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const QPointF position = event->globalPosition();
    // Up to 4 units on each axis count as the same place: from (100, 100), (104, 96) is near and
    // (105, 100) is not. The distance is taken from the previous press, not from the first of the
    // series.
    const bool near = std::abs(position.x() - lastPosition.x()) <= 4 && std::abs(position.y() - lastPosition.y()) <= 4;
    // With an interval of 400 ms, presses at 1000, 1300 and 1600 count 1, 2, 3, and one at 2100
    // starts again at 1. The timestamps are unsigned, so the order is checked before subtracting;
    // an earlier one would otherwise wrap to a huge difference.
    if (count > 0 && event->button() == lastButton && near && event->timestamp() >= lastTimestamp
        && event->timestamp() - lastTimestamp <= quint64(interval))
        ++count;
    else
        count = 1;
    lastEvent = event;
    lastEventTimestamp = event->timestamp();
    lastTimestamp = event->timestamp();
    lastPosition = position;
    lastButton = event->button();
    return count;
}

} // namespace

std::uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= EventModifier::Shift;
    // Qt's Control becomes Command and Qt's Meta becomes Control, so Ctrl+Shift gives Command and
    // Shift.
    if (modifiers & Qt::ControlModifier)
        flags |= EventModifier::Command;
    if (modifiers & Qt::AltModifier)
        flags |= EventModifier::Option;
    if (modifiers & Qt::MetaModifier)
        flags |= EventModifier::Control;
    if (modifiers & Qt::KeypadModifier)
        flags |= EventModifier::NumericPad;
    return flags;
}

// Keys with a fixed character ignore text. Other keys return text unchanged, so passing an empty
// text reveals whether a key has a fixed character.
QString charactersForQtKey(int key, const QString& text)
{
    switch (key) {
    case Qt::Key_Up:
        return QString(QChar(FunctionKey::UpArrow));
    case Qt::Key_Down:
        return QString(QChar(FunctionKey::DownArrow));
    case Qt::Key_Left:
        return QString(QChar(FunctionKey::LeftArrow));
    case Qt::Key_Right:
        return QString(QChar(FunctionKey::RightArrow));
    case Qt::Key_Home:
        return QString(QChar(FunctionKey::Home));
    case Qt::Key_End:
        return QString(QChar(FunctionKey::End));
    case Qt::Key_PageUp:
        return QString(QChar(FunctionKey::PageUp));
    case Qt::Key_PageDown:
        return QString(QChar(FunctionKey::PageDown));
    case Qt::Key_Insert:
        return QString(QChar(FunctionKey::Insert));
    case Qt::Key_Delete:
        return QString(QChar(FunctionKey::Delete));
    case Qt::Key_Backspace:
        return QString(QChar(FunctionKey::Backspace));
    case Qt::Key_Return:
        return QStringLiteral("\r");
    case Qt::Key_Enter:
        return QString(QChar(FunctionKey::Enter));
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backtab:
        return QString(QChar(FunctionKey::Backtab));
    case Qt::Key_Escape:
        return QString(QChar(FunctionKey::Escape));
    default:
        break;
    }
    // Relies on the function key codes being consecutive on both sides: F3 becomes FunctionKey::F1
    // + 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QString(QChar(char16_t(FunctionKey::F1 + (key - Qt::Key_F1))));
    return text;
}

Event Event::fromQEvent(QEvent* qtEvent, QObject* receiver)
{
    Event event;
    if (!qtEvent)
        return event;
    switch (qtEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(qtEvent);
        // Pressing and releasing a modifier key both give FlagsChanged, not KeyDown or KeyUp.
        const bool modifierKey = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control
            || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta || key->key() == Qt::Key_AltGr;
        event.m_type = modifierKey                ? EventType::FlagsChanged
            : qtEvent->type() == QEvent::KeyPress ? EventType::KeyDown
                                                  : EventType::KeyUp;
        event.m_modifierFlags = modifierFlagsFromQt(key->modifiers());
        event.m_keyCode = key->key();
        event.m_isARepeat = key->isAutoRepeat();
        event.m_characters = charactersForQtKey(key->key(), key->text());
        // The empty text leaves plain empty for ordinary keys, whose character is then built from
        // the key code: Key_A is 0x41, which becomes "a". The upper bound is the end of Unicode
        // and keeps out Qt's codes for special keys, which start at 0x01000000.
        QString plain = charactersForQtKey(key->key(), {});
        if (plain.isEmpty() && key->key() >= 0x20 && key->key() < 0x110000) {
            const char32_t unit = char32_t(key->key());
            plain = QString::fromUcs4(&unit, 1).toLower();
        }
        // A key with neither a fixed character nor a usable code falls back to the typed text.
        event.m_charactersIgnoringModifiers = plain.isEmpty() ? event.m_characters : plain;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(qtEvent);
        event.m_type = mouseType(qtEvent->type(), mouse->button(), mouse->buttons());
        event.m_modifierFlags = modifierFlagsFromQt(mouse->modifiers());
        event.m_location = mouse->position();
        event.m_locationInWindow = mouse->scenePosition();
        // Counting on presses alone keeps moves and releases from disturbing the stored previous
        // press.
        if (event.m_type == EventType::LeftMouseDown || event.m_type == EventType::RightMouseDown
            || event.m_type == EventType::OtherMouseDown)
            event.m_clickCount = clickCountFor(mouse);
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(qtEvent);
        event.m_type = EventType::ScrollWheel;
        event.m_modifierFlags = modifierFlagsFromQt(wheel->modifiers());
        event.m_location = wheel->position();
        event.m_locationInWindow = wheel->scenePosition();
        break;
    }
    default:
        // Unsupported types leave before a number is drawn or the Qt event and receiver are
        // attached.
        return event;
    }
    // The Qt event is not taken over here, so the caller has to keep it alive while the Event
    // refers to it. withOwnedQEvent() removes that duty.
    event.m_qtEvent = qtEvent;
    event.m_receiver = receiver;
    event.m_number = nextEventNumber();
    return event;
}

Event Event::withOwnedQEvent(std::unique_ptr<QEvent> qtEvent, QObject* receiver)
{
    std::shared_ptr<QEvent> owned(std::move(qtEvent));
    Event event = fromQEvent(owned.get(), receiver);
    // The owner is stored with the event it keeps alive. If the conversion gave no valid event,
    // the Qt event is deleted when this function returns.
    if (event.isValid())
        event.m_ownedQtEvent = std::move(owned);
    return event;
}

// Null when there is no receiver or when the receiver is not a widget.
QWidget* Event::widget() const
{
    return qobject_cast<QWidget*>(m_receiver.data());
}

// The prefixes have a fixed order, so one key combination gives one string: Ctrl+Shift+S becomes
// "@$s". The keypad flag is left out.
QString Event::keyEquivalentString() const
{
    QString result;
    if (m_modifierFlags & EventModifier::Command)
        result += QLatin1Char('@');
    if (m_modifierFlags & EventModifier::Option)
        result += QLatin1Char('~');
    if (m_modifierFlags & EventModifier::Control)
        result += QLatin1Char('^');
    if (m_modifierFlags & EventModifier::Shift)
        result += QLatin1Char('$');
    return result + m_charactersIgnoringModifiers;
}

} // namespace qv

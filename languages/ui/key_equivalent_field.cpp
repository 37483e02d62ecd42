/*
 * Records a shortcut from the keyboard into a read-only line edit. A key press is turned into a
 * platform event, whose notation is stored, shown and then announced by signal; a value set from
 * code takes the same storing path but sends no signal. The stored notation, not the visible text,
 * is the value.
 */
#include "languages/ui/key_equivalent_field.h"

#include "platform/event.h"

#include <QKeyEvent>

namespace qv {

KeyEquivalentField::KeyEquivalentField(QWidget* parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setPlaceholderText(QStringLiteral("Click to record a shortcut"));
}

void KeyEquivalentField::setKeyEquivalent(const QString& keyEquivalent)
{
    m_keyEquivalent = keyEquivalent;
    setText(keyEquivalent.isEmpty() || !m_title ? keyEquivalent : m_title(keyEquivalent));
}

void KeyEquivalentField::setTitleFunction(TitleFunction title)
{
    m_title = std::move(title);
    setKeyEquivalent(m_keyEquivalent);
}

void KeyEquivalentField::keyPressEvent(QKeyEvent* event)
{
    // Bare modifier presses are dropped here, so holding Shift before S records nothing until S
    // arrives. Backspace with a modifier leaves the switch and is recorded like other keys.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Focus moves on, as in any other field.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (event->modifiers() == Qt::NoModifier) {
            setKeyEquivalent(QString());
            Q_EMIT keyEquivalentRecorded(QString());
            return;
        }
        break;
    default:
        break;
    }
    const Event key = Event::fromQEvent(event, this);
    if (key.charactersIgnoringModifiers().isEmpty())
        return;
    const QString recorded = key.keyEquivalentString();
    setKeyEquivalent(recorded);
    Q_EMIT keyEquivalentRecorded(recorded);
}

} // namespace qv

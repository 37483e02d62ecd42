// TextView's interaction: the change path, keys and commands, marked text and input methods, the
// mouse, menus, the pasteboard and drops, and the find indicator.
#include "platform/action_registry.h"
#include "platform/event.h"
#include "platform/event_funnel.h"
#include "platform/main_thread_task_queue.h"
#include "platform/notification_center.h"
#include "platform/pasteboard.h"
#include "platform/responder.h"
#include "platform/text/key_binding_table.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_string.h"
#include "platform/text/text_view.h"
#include "platform/text/text_view_delegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QVariantAnimation>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// The limit is split in half around the selection: inputMethodQuery hands out at most 500
// characters before the selection's start and 500 after its end, within one paragraph.
constexpr Index MaxSurroundingText = 1000;

// The event record of a Qt event: the application's own when it is dispatching that very event.
Event eventFor(QEvent* qtEvent, QObject* receiver)
{
    // The record is matched by event pointer, because a handler can also be reached with an event
    // other than the one being dispatched. In that case a fresh record is built from the Qt event.
    const Event current = EventFunnel::shared().currentEvent();
    if (current.isValid() && current.qtEvent() == qtEvent)
        return current;
    return Event::fromQEvent(qtEvent, receiver);
}

// Decides between text to insert and a key that is left unhandled. Option is deliberately not
// tested here: event() looks at it separately, and a key press with Option can still insert its
// characters.
bool isTypedText(const Event& event)
{
    if (event.modifierFlags() & (EventModifier::Command | EventModifier::Control))
        return false;
    const QString text = event.characters();
    if (text.isEmpty())
        return false;
    // One unsuitable character rejects the whole string: "a" passes, "a" followed by a tab does
    // not. Besides the ASCII control characters and delete, the upper part of Unicode's private
    // use area is refused.
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0xF700 && c.unicode() <= 0xF8FF))
            return false;
    }
    return true;
}

} // namespace

// ---- the change path

Range TextView::rangeForUserTextChange() const
{
    // A location of NotFound stands for "no change possible". insertText and setMarkedText both
    // test for it and return without touching the text.
    return isEditable() ? selectedRange() : Range { NotFound, 0 };
}

// The view's own conditions come first, so the delegate is not asked about a read-only view or a
// NotFound range. An empty optional from the delegate means it has no opinion, and the change goes
// ahead.
bool TextView::shouldChangeTextInRange(Range range, const QString* replacement)
{
    if (!isEditable() || range.location == NotFound)
        return false;
    if (m_delegate) {
        if (const std::optional<bool> answer = m_delegate->textViewShouldChangeTextInRange(this, range, replacement))
            return *answer;
    }
    return true;
}

// The delegate hears of the change before the notification's observers do. changeText calls this
// after the selection has been set, so both see the new text together with the new caret.
void TextView::didChangeText()
{
    if (m_delegate)
        m_delegate->textDidChange(this);
    NotificationCenter::defaultCenter().post(TextDidChangeNotification, static_cast<QObject*>(this));
}

// Replaces a range and leaves the caret behind the inserted text; typing, marked text, drops and
// removal after a drag all come through here. A false result means the storage was not edited,
// because every refusal comes before beginEditing. Callers that go on to use positions in the new
// text must check it.
bool TextView::changeText(Range range, const QString& text, const Attributes* attributes)
{
    TextStorage* storage = textStorage();
    if (!storage || range.location == NotFound || range.end() > storage->length())
        return false;
    if (!shouldChangeTextInRange(range, &text))
        return false;
    // Must be read before the replacement, since afterwards the length no longer tells. Typing
    // attributes are applied here just for the first text in an empty storage; otherwise, without
    // explicit attributes, the storage decides what the new characters get.
    const bool wasEmpty = storage->length() == 0;
    // Characters and attributes go in as one editing group. The selection and the change messages
    // wait until the group is closed.
    storage->beginEditing();
    storage->replaceCharactersInRange(range, text);
    // Measured by the new text, not by the range it replaces. Replacing {5, 3} with two characters
    // gives {5, 2}, so the caret lands at 7.
    const Range inserted { range.location, text.size() };
    if (attributes && inserted.length > 0)
        storage->setAttributes(*attributes, inserted);
    else if (wasEmpty && inserted.length > 0 && !typingAttributes().isEmpty())
        storage->setAttributes(typingAttributes(), inserted);
    storage->endEditing();
    // The anchor is an index into the text before the edit. With NotFound, a later Shift-click
    // matches neither end of the selection and extends from the selection's start.
    m_anchor = NotFound;
    setSelectedRanges({ Range { inserted.end(), 0 } }, SelectionAffinity::Downstream, false);
    didChangeText();
    scrollRangeToVisible(selectedRange());
    return true;
}

// Sets a selection made by the user, as opposed to one that follows from an edit: it may end a
// composition, resets the anchor to the range's start and scrolls once the selection is final.
// Callers that need another anchor must set it after this call, as mouseDown does.
void TextView::setUserSelection(Range range, SelectionAffinity affinity, bool stillSelecting)
{
    // A composition lasts while the selection stays inside it, edges included. With marked text at
    // {4, 3}, a caret at 4 or 7 keeps it and a caret at 8 ends it.
    if (hasMarkedText() && (range.location < m_markedRange.location || range.end() > m_markedRange.end()))
        unmarkText();
    m_anchor = range.location;
    m_goalX = -1;
    setSelectedRanges({ range }, affinity, stillSelecting);
    // Scrolls to one end as an empty range rather than to the whole selection, which may be taller
    // than the view. An upstream selection shows its start, any other its end.
    if (!stillSelecting)
        scrollRangeToVisible(range.length > 0 && affinity == SelectionAffinity::Upstream ? Range { range.location, 0 }
                                                                                         : Range { range.end(), 0 });
    inputContext()->invalidateCharacterCoordinates();
}

// The target is chosen in order: the range given, then the marked text, then the user's selection.
// An explicit range skips the editable test in rangeForUserTextChange, but changeText repeats it
// through shouldChangeTextInRange.
void TextView::insertText(const QString& text, Range replacementRange)
{
    Range range = replacementRange;
    if (range.location == NotFound)
        range = hasMarkedText() ? m_markedRange : rangeForUserTextChange();
    if (range.location == NotFound)
        return;
    // The marking has to come off before the edit, while m_markedRange still describes the
    // characters in the storage. After changeText the same indexes could cover other text.
    const bool replacesMarkedText = hasMarkedText();
    if (replacesMarkedText) {
        // The composition is committed: the input method already knows, so it is not reset.
        layoutManager()->removeTemporaryAttribute(UnderlineStyleAttributeName, m_markedRange);
        // The underline is removed separately above because setMarkedText puts it on converted
        // clauses even when the marked text attributes have no underline among them.
        for (auto it = m_markedTextAttributes.cbegin(); it != m_markedTextAttributes.cend(); ++it)
            layoutManager()->removeTemporaryAttribute(it.key(), m_markedRange);
        m_markedRange = { NotFound, 0 };
    }
    changeText(range, text);
}

// Only the plain characters are used. The attributes of the given string are dropped, and the text
// is styled as changeText styles any other typed text.
void TextView::insertText(const AttributedString& text, Range replacementRange)
{
    insertText(text.string().substringWithRange({ 0, text.length() }), replacementRange);
}

// ---- keys and commands

const QMap<QString, QString>& TextView::standardKeyBindings()
{
    // The namespace qualification is needed: without it the name would resolve to this member
    // function, which would call itself.
    return qv::standardKeyBindings();
}

namespace {

// A key of the standard table whose command nobody in the view's chain answers is no key of the view's:
// it goes on as an unbound key would (to a shortcut, to the parent), rather than beeping.
QString answeredSelectorForEvent(const TextView* view, const Event& event)
{
    // Asks the view itself first, then the responders from its parent upwards. An empty result
    // makes interpretKeyEvents treat the key as text or leave it unhandled, and keeps event() from
    // claiming it as a command.
    const QString selector = standardSelectorForEvent(event);
    if (selector.isEmpty() || ActionRegistry::shared().respondsToSelector(view, selector))
        return selector;
    QWidget* parent = view->parentWidget();
    return parent && Responder::targetForAction(selector, parent) ? selector : QString();
}

// Picks the events for which event() opens a task queue scope. Other events, such as painting or
// resizing, run without one.
bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TextView::event(QEvent* event)
{
    // What a key or a click leaves for later (its display) is done before it returns to the event loop.
    std::optional<MainThreadTaskQueue::EventScope> scope;
    // The optional lives until event() returns, so the scope closes after the handler on every
    // return path, including the early ones for Tab and shortcuts.
    if (isInputEvent(event->type()))
        scope.emplace();
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift-Tab are the view's commands, not focus moves (unless the view leaves them).
        auto* key = static_cast<QKeyEvent*>(event);
        // This must come before QWidget::event, which uses Tab and Shift-Tab to move the focus. If
        // keyPressEvent leaves the key unaccepted, control falls through to that default handling.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            if (key->isAccepted())
                return true;
        }
    }
    // Accepting a ShortcutOverride tells Qt to deliver the key as an ordinary key press instead of
    // triggering a shortcut. Nothing is inserted or performed here; that happens when the press
    // arrives.
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys of the table and typed text are the view's, never a menu's shortcut. Text typed with Alt
        // is left to the shortcuts first: Alt and a menu title's underlined letter opens that menu.
        auto* key = static_cast<QKeyEvent*>(event);
        // The override is recast as a key press so that it is judged by the same tests
        // keyPressEvent will apply to the real one.
        QKeyEvent asPress(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        const Event press = Event::fromQEvent(&asPress, this);
        // Alt with a letter that is not bound is therefore offered to the shortcuts. If none takes
        // it, it comes back as a key press, and isTypedText, which ignores Option, lets it be
        // inserted.
        const bool typed = isTypedText(press) && !(press.modifierFlags() & EventModifier::Option);
        if ((!answeredSelectorForEvent(this, press).isEmpty() || (isEditable() && typed))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TextView::keyPressEvent(QKeyEvent* qtEvent)
{
    // Assumed handled until interpretKeyEvents says otherwise. The flag becomes the event's
    // accepted state, and an unaccepted key is passed by Qt to the parent widget.
    m_keyHandled = true;
    keyDown(eventFor(qtEvent, this));
    qtEvent->setAccepted(m_keyHandled);
}

void TextView::keyDown(const Event& event)
{
    interpretKeyEvents({ event });
}

// A command wins over text: a bound key that also carries characters runs its command and inserts
// nothing. The handled flag is cleared but not set again in the loop, so one unhandled event marks
// the whole list as unhandled.
void TextView::interpretKeyEvents(const QList<Event>& events)
{
    for (const Event& event : events) {
        const QString selector = answeredSelectorForEvent(this, event);
        if (!selector.isEmpty())
            doCommandBySelector(selector);
        else if (isTypedText(event))
            insertText(event.characters(), { NotFound, 0 });
        else
            m_keyHandled = false;
    }
}

// Offers the command to the delegate, then to the view's registered actions, then to the
// responders from the parent upwards, and stops at the first that takes it. The beep means nobody
// did.
void TextView::doCommandBySelector(const QString& selector)
{
    if (m_delegate && m_delegate->textViewDoCommandBySelector(this, selector))
        return;
    if (ActionRegistry::shared().perform(this, selector, this))
        return;
    if (parentWidget() && Responder::tryToPerform(parentWidget(), selector, this))
        return;
    QApplication::beep();
}

// Looks the command up under TextView's own meta-object rather than that of the actual object, and
// bypasses both the delegate and the responder chain. A selector with no entry there does nothing.
void TextView::performTextViewCommand(const QString& selector, QObject* sender)
{
    if (const ActionRegistry::Entry* entry = ActionRegistry::shared().ownEntry(&TextView::staticMetaObject, selector))
        entry->performOwn(this, sender);
}

// ---- marked text and input methods

TextInputContext* TextView::inputContext()
{
    // Created on first use, so callers may rely on the result not being null.
    if (!m_inputContext)
        m_inputContext = std::make_unique<TextInputContext>(this);
    return m_inputContext.get();
}

void TextView::setMarkedText(const QString& text, Range selectedRange, Range replacementRange)
{
    setMarkedText(AttributedStringValue(text), selectedRange, replacementRange);
}

// Replaces the current composition, or the selection when there is none, with new provisional
// text. That text is really in the storage; what makes it provisional is m_markedRange together
// with temporary attributes in the layout manager. The selection argument is relative to the new
// text, not to the document.
void TextView::setMarkedText(const AttributedString& text, Range selection, Range replacementRange)
{
    Range range = replacementRange;
    if (range.location == NotFound)
        range = hasMarkedText() ? m_markedRange : rangeForUserTextChange();
    if (range.location == NotFound)
        return;
    const QString plain = text.string().substringWithRange({ 0, text.length() });
    // Nothing to insert and nothing to remove: just the marking ends, without a change being
    // announced. Empty text over a non-empty range goes on instead, and deletes the characters.
    if (plain.isEmpty() && range.length == 0) {
        unmarkText();
        return;
    }
    // The marked range moves with the edit; it is set again right after.
    m_markedRange = { NotFound, 0 };
    if (!changeText(range, plain))
        return;
    // The composition was deleted, so no marked range is set and the input context is told to drop
    // its own state.
    if (plain.isEmpty()) {
        inputContext()->discardMarkedText();
        return;
    }
    m_markedRange = { range.location, plain.size() };
    LayoutManager* lm = layoutManager();
    // Temporary attributes belong to the layout manager, so the marking shows without altering the
    // attributes kept in the storage, and unmarkText can take it off again.
    lm->addTemporaryAttributes(markedTextAttributes(), m_markedRange);
    // Clauses the input method marks (the one being converted) are underlined thick.
    text.enumerateAttribute(MarkedClauseSegmentAttributeName, { 0, text.length() }, AttributeEnumerationOption {},
        [&](const QVariant& value, Range clause, bool*) {
            if (value.isValid() && value.toInt() > 0)
                lm->addTemporaryAttribute(UnderlineStyleAttributeName, int(UnderlineStyleThick),
                    { m_markedRange.location + clause.location, clause.length });
        });
    // Keeps the selection inside the marked text; NotFound puts the caret at its end. With five
    // characters marked at 10, a selection of {3, 9} gives start 3 and length 2, so {13, 2} is
    // selected.
    const Index start
        = std::clamp<Index>(selection.location == NotFound ? plain.size() : selection.location, 0, plain.size());
    const Index length = std::clamp<Index>(selection.length, 0, plain.size() - start);
    setSelectedRanges({ Range { m_markedRange.location + start, length } }, SelectionAffinity::Downstream, false);
    inputContext()->invalidateCharacterCoordinates();
}

// Ends the composition and keeps its characters as ordinary text. To remove them as well,
// setMarkedText is called with empty text.
void TextView::unmarkText()
{
    if (!hasMarkedText())
        return;
    const Range marked = m_markedRange;
    // Cleared before the calls below, so that hasMarkedText already answers no during them and a
    // nested unmarkText returns at once. The local copy serves to remove the attributes.
    m_markedRange = { NotFound, 0 };
    if (LayoutManager* lm = layoutManager(); lm && marked.end() <= string().length()) {
        lm->removeTemporaryAttribute(UnderlineStyleAttributeName, marked);
        for (auto it = m_markedTextAttributes.cbegin(); it != m_markedTextAttributes.cend(); ++it)
            lm->removeTemporaryAttribute(it.key(), marked);
    }
    inputContext()->discardMarkedText();
}

AttributedStringValue TextView::attributedSubstringForMarkedRange() const
{
    // An empty value is returned both when nothing is marked and when the marked range reaches
    // past the end of the text.
    if (!hasMarkedText() || m_markedRange.end() > string().length())
        return AttributedStringValue();
    return textStorage()->attributedSubstringFromRange(m_markedRange);
}

// Cuts the requested range to the text and reports what was really used. In a text of 10
// characters, {8, 5} yields {8, 2} and {12, 3} yields {10, 0}. actualRange may be null.
AttributedStringValue TextView::attributedSubstringForProposedRange(Range range, Range* actualRange)
{
    const Index length = string().length();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Range actual { start, std::clamp<Index>(range.end(), start, length) - start };
    if (actualRange)
        *actualRange = actual;
    return textStorage()->attributedSubstringFromRange(actual);
}

// Gives the first rectangle of a range in view coordinates; for a range over several lines the
// later rectangles are ignored. Input methods use it to place their windows, so an empty range
// must give a usable position too.
QRectF TextView::firstRectInView(Range range) const
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return {};
    const Index length = string().length();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Range clamped { start, std::clamp<Index>(range.end(), start, length) - start };
    QRectF rect;
    if (clamped.length > 0) {
        const QVector<QRectF> rects = lm->rectArrayForCharacterRange(clamped, clamped, textContainer());
        if (!rects.isEmpty())
            rect = rects.first();
    }
    // Reached for an empty range, or when the layout gave no rectangle. An empty glyph range then
    // supplies the rectangle at that position.
    if (rect.isNull())
        rect = lm->boundingRectForGlyphRange({ clamped.location, 0 }, textContainer());
    return rect.translated(textContainerOrigin());
}

QRectF TextView::firstRectForCharacterRange(Range range, Range* actualRange)
{
    if (actualRange)
        attributedSubstringForProposedRange(range, actualRange);
    const QRectF rect = firstRectInView(range);
    // View coordinates become widget coordinates by subtracting m_bandOrigin, then screen
    // coordinates by adding the widget's global position. characterIndexForPoint takes the same
    // steps backwards.
    return rect.translated(mapToGlobal(QPointF(0, 0)) - QPointF(m_bandOrigin));
}

QPointF TextView::locationInView(const Event& event) const
{
    // Events carry widget coordinates, while layout and selection work in view coordinates. With
    // m_bandOrigin at (0, 500), an event at (20, 30) is the view point (20, 530).
    return event.location() + QPointF(m_bandOrigin);
}

// Takes a view point and converts it to container coordinates by subtracting the container's
// origin. Without a layout manager the answer is 0.
Index TextView::characterIndexAtViewPoint(QPointF point) const
{
    LayoutManager* lm = layoutManager();
    return lm ? lm->characterIndexForPoint(point - textContainerOrigin(), textContainer()) : 0;
}

Index TextView::characterIndexForPoint(QPointF screenPoint)
{
    return characterIndexAtViewPoint(mapFromGlobal(screenPoint) + QPointF(m_bandOrigin));
}

// One event may carry a commit and a new composition. The commit goes first: it replaces the old
// marked text and leaves the caret behind it, where the new preedit text is then placed.
void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!isEditable()) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty()) {
        Range range { NotFound, 0 };
        if (hasMarkedText())
            range = m_markedRange;
        else if (event->replacementStart() != 0 || event->replacementLength() != 0)
            range = { selectedRange().location + event->replacementStart(), event->replacementLength() };
        insertText(event->commitString(), range);
    }
    if (!event->preeditString().isEmpty()) {
        AttributedStringValue preedit(event->preeditString());
        // Stays NotFound if the input method sends no cursor attribute, in which case
        // setMarkedText puts the caret at the end of the preedit text.
        Range selection { NotFound, 0 };
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Cursor) {
                selection = { attribute.start, 0 };
            } else if (attribute.type == QInputMethodEvent::TextFormat && attribute.length > 0) {
                const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
                // A clause counts as being converted when its underline is of any kind other than
                // a single line, or when it has a background. The value 1 set below is what
                // setMarkedText later draws thick.
                const bool converting
                    = format.fontUnderline() && format.underlineStyle() != QTextCharFormat::SingleUnderline;
                const Index start = std::clamp<Index>(attribute.start, 0, preedit.length());
                const Index length = std::clamp<Index>(attribute.length, 0, preedit.length() - start);
                if (length > 0)
                    preedit.addAttribute(MarkedClauseSegmentAttributeName,
                        converting || format.background().style() != Qt::NoBrush ? 1 : 0, { start, length });
            }
        }
        setMarkedText(preedit, selection, { NotFound, 0 });
    } else if (event->commitString().isEmpty() && hasMarkedText()) {
        setMarkedText(QString(), { 0, 0 }, { NotFound, 0 });
    }
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const Range selection = selectedRange();
    switch (query) {
    case Qt::ImEnabled:
        return isEditable();
    case Qt::ImCursorRectangle:
        // Qt expects widget coordinates here, so m_bandOrigin is taken off the view rectangle
        // again. The cursor rectangle is at the selection's end, the anchor rectangle at its
        // start.
        return firstRectInView({ selection.end(), 0 }).translated(-QPointF(m_bandOrigin));
    case Qt::ImAnchorRectangle:
        return firstRectInView({ selection.location, 0 }).translated(-QPointF(m_bandOrigin));
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    case Qt::ImCurrentSelection:
        return string().substringWithRange(selection);
    // The three queries share one computation because both positions are offsets into the
    // surrounding text and must count from the same start.
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        Index start = 0, end = 0, contentsEnd = 0;
        string().getParagraphStart(&start, &end, &contentsEnd, Range { selection.location, 0 });
        // In a paragraph from 0 to 3000 with the caret at 2000, the text runs from 1500 to 2500
        // and the cursor position is 500. If the selection ends in a later paragraph, the text
        // still stops with the first one, and the position is clamped to its length.
        start = std::max(start, selection.location - MaxSurroundingText / 2);
        contentsEnd = std::min(contentsEnd, std::max(selection.end(), start) + MaxSurroundingText / 2);
        if (query == Qt::ImSurroundingText)
            return string().substringWithRange({ start, contentsEnd - start });
        const Index position = query == Qt::ImCursorPosition ? selection.end() : selection.location;
        return int(std::clamp<Index>(position - start, 0, contentsEnd - start));
    }
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---- selection by granularity and the mouse

Range TextView::selectionRangeForProposedRange(Range proposed, SelectionGranularity granularity) const
{
    const Index length = string().length();
    const Index start = std::clamp<Index>(proposed.location, 0, length);
    const Range range { start, std::clamp<Index>(proposed.end(), start, length) - start };
    switch (granularity) {
    case SelectionGranularity::Character:
        return range;
    case SelectionGranularity::Word: {
        // Joins the word at the first character with the word at the last; the end is exclusive,
        // hence the minus one. In "one two three", {1, 5} touches {0, 3} and {4, 3} and becomes
        // {0, 7}. An empty range takes the single word at its position.
        const Range first = wordRangeAt(range.location);
        const Range last = range.length > 0 ? wordRangeAt(range.end() - 1) : first;
        return unionRange(first, last);
    }
    case SelectionGranularity::Paragraph:
        return string().paragraphRangeForRange(range);
    }
    return range;
}

void TextView::mousePressEvent(QMouseEvent* qtEvent)
{
    const Event event = eventFor(qtEvent, this);
    if (qtEvent->button() == Qt::LeftButton) {
        mouseDown(event);
        qtEvent->accept();
        return;
    }
    QWidget::mousePressEvent(qtEvent);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* qtEvent)
{
    // Qt sends a double-click event in place of the second press. It takes the same path, and
    // mouseDown reads the click count to choose the granularity.
    mousePressEvent(qtEvent);
}

void TextView::mouseMoveEvent(QMouseEvent* qtEvent)
{
    // m_mouseSelecting is set by mouseDown once a press starts a selection or a possible drag.
    // Moves after a press that an attachment cell took are left to QWidget.
    if (m_mouseSelecting && (qtEvent->buttons() & Qt::LeftButton))
        mouseDragged(eventFor(qtEvent, this));
    else
        QWidget::mouseMoveEvent(qtEvent);
}

void TextView::mouseReleaseEvent(QMouseEvent* qtEvent)
{
    if (m_mouseSelecting && qtEvent->button() == Qt::LeftButton)
        mouseUp(eventFor(qtEvent, this));
    else
        QWidget::mouseReleaseEvent(qtEvent);
}

// Settles what a press means, in order: an attachment cell may take it, a press inside the
// selection waits to see whether a drag follows, and anything else starts a selection. The state
// it leaves in m_mouseAnchorRange, m_granularity and m_mayDragSelection steers mouseDragged and
// mouseUp.
void TextView::mouseDown(const Event& event)
{
    if (!isSelectable())
        return;
    setFocus(Qt::MouseFocusReason);
    LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    const QPointF point = locationInView(event);
    // A cell that tracks the mouse takes the press.
    double fraction = 0;
    // The glyph index is used as a character index in the attribute lookup below, so the code
    // relies on the two being equal.
    const Index glyph = lm->glyphIndexForPoint(point - textContainerOrigin(), textContainer(), &fraction);
    if (glyph < string().length()) {
        const auto attachment = textStorage()
                                    ->attribute(AttachmentAttributeName, glyph, nullptr)
                                    .value<std::shared_ptr<TextAttachment>>();
        if (attachment && attachment->attachmentCell() && attachment->attachmentCell()->wantsToTrackMouse()) {
            const QRectF cellFrame
                = lm->boundingRectForGlyphRange({ glyph, 1 }, textContainer()).translated(textContainerOrigin());
            // The point must lie in the cell's frame, not just resolve to its glyph. If trackMouse
            // returns false, the press goes on as a press on text.
            if (cellFrame.contains(point) && attachment->attachmentCell()->trackMouse(event, cellFrame, this, true))
                return;
        }
    }
    const Index index = characterIndexAtViewPoint(point);
    // An event reporting no clicks counts as a single click; three or more select paragraphs.
    const int clicks = std::max(1, event.clickCount());
    m_granularity = clicks >= 3 ? SelectionGranularity::Paragraph
        : clicks == 2           ? SelectionGranularity::Word
                                : SelectionGranularity::Character;
    const Range current = selectedRange();
    // A single press inside the selection may start dragging it; without a drag it places the caret.
    m_mayDragSelection = clicks == 1 && !(event.modifierFlags() & EventModifier::Shift) && current.length > 0
        && index > current.location && index < current.end();
    m_lastMousePoint = point;
    // The selection is left alone for now, since changing it would lose the text to be dragged.
    // mouseDragged starts the drag, or mouseUp places the caret at the index kept here.
    if (m_mayDragSelection) {
        m_mouseSelecting = true;
        m_mouseAnchorRange = { index, 0 };
        return;
    }
    if (event.modifierFlags() & EventModifier::Shift) {
        // Extends from the fixed end if the anchor is still an end of the selection, otherwise
        // from its start. With {5, 4} selected and the anchor at 9, a Shift-click at 2 selects {2,
        // 7}; with the anchor NotFound it selects {2, 3}.
        const Index anchor = (m_anchor == current.location || m_anchor == current.end()) ? m_anchor : current.location;
        m_mouseAnchorRange = { anchor, 0 };
    } else {
        m_mouseAnchorRange = { index, 0 };
    }
    m_mouseSelecting = true;
    m_lastMousePoint = point;
    const Index from = std::min(m_mouseAnchorRange.location, index);
    const Range proposed { from, std::max(m_mouseAnchorRange.end(), index) - from };
    const Range range = selectionRangeForProposedRange(proposed, m_granularity);
    setUserSelection(range, SelectionAffinity::Downstream, true);
    // setUserSelection has just put the anchor at the range's start. For a Shift-click to the left
    // the fixed end is the other one, so it is restored.
    m_anchor = m_mouseAnchorRange.location;
}

void TextView::mouseDragged(const Event& event)
{
    if (m_mayDragSelection) {
        // m_lastMousePoint is still the point of the press here, because it is not updated while a
        // drag is pending. Small movements therefore do not start a drag.
        if ((locationInView(event) - m_lastMousePoint).manhattanLength() < QApplication::startDragDistance())
            return;
        // Both flags are cleared before dragSelection, which does not return until the drag is
        // over, so no later move or release is taken for part of this press.
        m_mayDragSelection = false;
        m_mouseSelecting = false;
        dragSelection();
        return;
    }
    m_lastMousePoint = locationInView(event);
    const Index index = characterIndexAtViewPoint(m_lastMousePoint);
    // The unit first pressed stays selected whichever way the mouse goes. After a double-click on
    // {4, 3}, dragging into the word {8, 5} selects {4, 9}, and dragging back into {0, 3} selects
    // {0, 7}.
    const Range anchor = selectionRangeForProposedRange(m_mouseAnchorRange, m_granularity);
    const Range moving = selectionRangeForProposedRange({ index, 0 }, m_granularity);
    const Range range = unionRange(anchor, moving);
    setSelectedRanges({ range },
        index < m_mouseAnchorRange.location ? SelectionAffinity::Upstream : SelectionAffinity::Downstream, true);
    // The anchor is the end away from the mouse, so that a later Shift-click moves the end that
    // was being dragged.
    m_anchor = index < m_mouseAnchorRange.location ? range.end() : range.location;
    // Outside the visible area a timer keeps scrolling even if the mouse is held still. It is
    // created once, belongs to the view, and stops itself when selecting ends or the point is
    // visible again.
    if (!visibleRect().contains(m_lastMousePoint)) {
        if (!m_autoscrollTimer) {
            m_autoscrollTimer = new QTimer(this);
            m_autoscrollTimer->setInterval(50);
            connect(m_autoscrollTimer, &QTimer::timeout, this, [this] {
                if (!m_mouseSelecting || visibleRect().contains(m_lastMousePoint)) {
                    m_autoscrollTimer->stop();
                    return;
                }
                autoscroll(EventFunnel::shared().currentEvent());
            });
        }
        m_autoscrollTimer->start();
    }
}

void TextView::mouseUp(const Event& event)
{
    m_mouseSelecting = false;
    // The press inside the selection did not become a drag, so the caret now goes where the mouse
    // went down.
    if (m_mayDragSelection) {
        m_mayDragSelection = false;
        setUserSelection({ m_mouseAnchorRange.location, 0 });
        return;
    }
    if (m_autoscrollTimer)
        m_autoscrollTimer->stop();
    const Range selection = selectedRange();
    // Held across setSelectedRanges, so that ending the drag does not change which end a following
    // Shift-click extends from.
    const Index anchor = m_anchor;
    setSelectedRanges({ selection }, selectionAffinity(), false);
    m_anchor = anchor;
    inputContext()->invalidateCharacterCoordinates();
}

// Runs a whole drag of the selection and returns when it is over. If nothing could be written to
// the pasteboard, no drag starts.
void TextView::dragSelection()
{
    auto pasteboard = Pasteboard::withMimeData(nullptr);
    if (!writeSelectionToPasteboard(*pasteboard, writablePasteboardTypes()))
        return;
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the mime data, hence the release.
    drag->setMimeData(pasteboard->makeMimeData().release());
    // Set while the drag runs, so that dropEvent can recognise a move within this view; it is
    // reset at the end.
    m_draggedRange = selectedRange();
    // exec runs an event loop in which the view may be deleted. No member may be touched after it
    // until the pointer has been checked.
    const QPointer<TextView> alive(this);
    const Qt::DropAction action = drag->exec(isEditable() ? Qt::CopyAction | Qt::MoveAction : Qt::CopyAction,
        isEditable() ? Qt::MoveAction : Qt::CopyAction);
    if (!alive)
        return;
    // Moved into another view: the text leaves this one.
    if (action == Qt::MoveAction && drag->target() != this && m_draggedRange.location != NotFound
        && m_draggedRange.end() <= string().length())
        changeText(m_draggedRange, QString());
    m_draggedRange = { NotFound, 0 };
}

bool TextView::autoscroll(const Event&)
{
    const QRectF target(m_lastMousePoint, QSizeF(1, 1));
    // When nothing had to scroll, the selection is left as it is. Otherwise it is extended to the
    // character at the last mouse point, with the same union of units as in mouseDragged.
    if (!scrollRectToVisible(target))
        return false;
    const Index index = characterIndexAtViewPoint(m_lastMousePoint);
    const Range range = unionRange(selectionRangeForProposedRange(m_mouseAnchorRange, m_granularity),
        selectionRangeForProposedRange({ index, 0 }, m_granularity));
    setSelectedRanges({ range }, selectionAffinity(), true);
    return true;
}

// ---- menus

QMenu* TextView::menuForEvent(const Event& event)
{
    auto* menu = new QMenu(this);
    const struct {
        const char* title;
        const char* selector;
    } items[] = { { QT_TR_NOOP("Cut"), "cut:" }, { QT_TR_NOOP("Copy"), "copy:" }, { QT_TR_NOOP("Paste"), "paste:" } };
    for (const auto& item : items)
        Responder::setItemAction(menu->addAction(tr(item.title)), QString::fromLatin1(item.selector), this);
    // Items are validated before the delegate sees the menu, so it receives their final state;
    // items it adds itself are not validated here.
    Responder::validateMenuItems(menu);
    if (m_delegate) {
        QMenu* answer = m_delegate->textViewMenu(this, menu, event, characterIndexAtViewPoint(locationInView(event)));
        // The delegate may return this menu, another one, or null for no menu. Unless it is
        // returned, the menu made here is deleted, so a delegate must not keep a pointer to it.
        if (answer != menu)
            menu->deleteLater();
        return answer;
    }
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* qtEvent)
{
    // menuForEvent needs an event with a mouse location, so the request is presented as a
    // right-button press at the same position. Requests from the keyboard arrive here as well.
    QMouseEvent press(QEvent::MouseButtonPress, qtEvent->pos(), qtEvent->globalPos(), Qt::RightButton, Qt::RightButton,
        qtEvent->modifiers());
    if (QMenu* menu = menuForEvent(Event::fromQEvent(&press, this))) {
        // popup returns while the menu is still open, so the menu deletes itself on closing. This
        // also applies to one supplied by the delegate, which must not reuse it.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(qtEvent->globalPos());
    }
}

// ---- pasteboard and drops

QStringList TextView::writablePasteboardTypes() const
{
    return { PasteboardTypeString };
}

QStringList TextView::readablePasteboardTypes() const
{
    return { PasteboardTypeString };
}

// Several selected ranges are joined with line breaks: "ab" and "cd" are written as two lines. The
// pasteboard is cleared before the types are looked at, so its old contents go even if none of
// them can be written.
bool TextView::writeSelectionToPasteboard(Pasteboard& pasteboard, const QStringList& types)
{
    QStringList selected;
    for (Range range : selectedRanges())
        selected.append(string().substringWithRange(range));
    const QString text = selected.join(QLatin1Char('\n'));
    pasteboard.clearContents();
    bool wrote = false;
    for (const QString& type : types) {
        if (type == PasteboardTypeString)
            wrote = pasteboard.setString(text, type) || wrote;
    }
    return wrote;
}

bool TextView::readSelectionFromPasteboard(Pasteboard& pasteboard, const QString& type)
{
    if (type != PasteboardTypeString)
        return false;
    const QString text = pasteboard.stringForType(type);
    // A null string means there was none to read. An empty one is accepted and replaces the
    // selection with nothing.
    if (text.isNull())
        return false;
    insertText(text, { NotFound, 0 });
    return true;
}

void TextView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TextView::dragMoveEvent(QDragMoveEvent* event)
{
    // Answered anew for each move, and dragEnterEvent gives the same answer. A view that is not
    // editable, or a drag without a readable type, is refused.
    const auto pasteboard = Pasteboard::withMimeData(event->mimeData());
    if (isEditable() && !pasteboard->availableTypeFromArray(readablePasteboardTypes()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

bool TextView::prepareForDragOperation(const DraggingInfo& info)
{
    // Moves the caret to the drop point, which is how the position reaches
    // readSelectionFromPasteboard: that inserts at the selection.
    setUserSelection({ characterIndexAtViewPoint(info.location), 0 });
    return true;
}

void TextView::dropEvent(QDropEvent* event)
{
    const auto pasteboard = Pasteboard::withMimeData(event->mimeData());
    const QString type = pasteboard->availableTypeFromArray(readablePasteboardTypes());
    if (!isEditable() || type.isEmpty()) {
        event->ignore();
        return;
    }
    if (!prepareForDragOperation(DraggingInfo { pasteboard.get(), event->position() + QPointF(m_bandOrigin) })) {
        event->ignore();
        return;
    }
    // A move within this view first takes the text away from where it was.
    if (event->source() == this && event->dropAction() == Qt::MoveAction && m_draggedRange.location != NotFound) {
        const Range dragged = m_draggedRange;
        const Index caret = selectedRange().location;
        // Dropping the text onto itself or at either edge would change nothing, so the drop is
        // refused and the text stays.
        if (caret >= dragged.location && caret <= dragged.end()) {
            event->ignore();
            return;
        }
        // If the removal is refused, the text is not inserted either, so a move does not double
        // it.
        if (!changeText(dragged, QString()))
            return;
        // changeText left the caret where the text was taken out, so the drop point is set again,
        // shifted if it lay behind. Moving {2, 3} to 9 inserts at 6; moving it to 1 inserts at 1.
        setUserSelection({ caret > dragged.location ? caret - dragged.length : caret, 0 });
    }
    if (readSelectionFromPasteboard(*pasteboard, type))
        event->acceptProposedAction();
}

// ---- find indicator

void TextView::showFindIndicatorForRange(Range range)
{
    const Index length = string().length();
    if (range.location == NotFound || range.end() > length || range.length == 0) {
        m_findIndicatorRange = { NotFound, 0 };
        return;
    }
    scrollRangeToVisible(range);
    // Called while the old range is still in place, so that an indicator shown elsewhere is
    // repainted; the call at the end marks the new one.
    setNeedsDisplayForFindIndicator();
    m_findIndicatorRange = range;
    if (!m_findIndicatorAnimation) {
        m_findIndicatorAnimation = new QVariantAnimation(this);
        m_findIndicatorAnimation->setDuration(1000);
        m_findIndicatorAnimation->setStartValue(1.0);
        m_findIndicatorAnimation->setEndValue(0.0);
        connect(m_findIndicatorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_findIndicatorOpacity = value.toDouble();
            setNeedsDisplayForFindIndicator();
        });
        connect(m_findIndicatorAnimation, &QVariantAnimation::finished, this, [this] {
            // Asked for before the range is cleared, because the boxes are computed from it.
            setNeedsDisplayForFindIndicator();
            m_findIndicatorRange = { NotFound, 0 };
        });
    }
    m_findIndicatorOpacity = 1.0;
    // Restarts a fade still under way from full opacity. stop() before the end does not emit
    // finished, so the range set above is kept.
    m_findIndicatorAnimation->stop();
    m_findIndicatorAnimation->start();
    setNeedsDisplayForFindIndicator();
}

QVector<QRectF> TextView::findIndicatorBoxes()
{
    LayoutManager* lm = layoutManager();
    if (m_findIndicatorRange.location == NotFound || !lm || m_findIndicatorRange.end() > string().length())
        return {};
    const QPointF origin = textContainerOrigin();
    // One box for each rectangle of the range, moved to view coordinates and enlarged by 2 at the
    // sides and 1 above and below. A rectangle 30 wide and 16 high becomes 34 by 18.
    QVector<QRectF> boxes = lm->rectArrayForCharacterRange(m_findIndicatorRange, m_findIndicatorRange, textContainer());
    for (QRectF& box : boxes)
        box = box.translated(origin).adjusted(-2, -1, 2, 1);
    return boxes;
}

// Marks the area painted last time and the area needed now. The old one is remembered rather than
// recomputed, since the range or the layout may have changed since and would leave traces behind.
void TextView::setNeedsDisplayForFindIndicator()
{
    if (!m_findIndicatorMarked.isNull())
        setNeedsDisplayInRect(m_findIndicatorMarked, true);
    QRectF marked;
    for (const QRectF& box : findIndicatorBoxes())
        marked = marked.united(box);
    // A pixel around for the antialiased edge.
    m_findIndicatorMarked = marked.isNull() ? QRectF() : marked.adjusted(-1, -1, 1, 1);
    if (!m_findIndicatorMarked.isNull())
        setNeedsDisplayInRect(m_findIndicatorMarked, true);
}

void TextView::drawFindIndicator(QPainter& painter, QRectF rect)
{
    if (m_findIndicatorRange.location == NotFound)
        return;
    const QVector<QRectF> boxes = findIndicatorBoxes();
    // Opacity, composition mode and brush are changed on the caller's painter, so they must be
    // restored before whatever is drawn next.
    painter.save();
    painter.setOpacity(m_findIndicatorOpacity);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplying yellow over the text keeps the glyphs dark and turns the paper yellow.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 222, 0));
    for (const QRectF& r : boxes) {
        if (r.intersects(rect))
            painter.drawRoundedRect(r, 3, 3);
    }
    painter.restore();
}

} // namespace qv

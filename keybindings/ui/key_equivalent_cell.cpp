/*
 * Records, edits and draws one trigger kept as a string: an optional timing mark, then
 * alternatives joined by a separator. activate() puts a monitor into the shared event funnel,
 * handleEvent() turns its events into a title and reports it through action(), and endMonitor()
 * clears all recording state. Holding a monitor token is what counts as recording. The trigger
 * menu edits the same title by toggling alternatives or changing the mark. draw() remembers the
 * frame and whether the name was cut, which later clicks and the tooltip rely on.
 */
#include "keybindings/ui/key_equivalent_cell.h"

#include "controls/alert.h"
#include "foundation/key_equivalent.h"
#include "keybindings/key_display_names.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace qv {

namespace {

// Four adjacent bits, 17 to 20, for shift, control, option and command; masking with it drops the
// other flags.
constexpr std::uint64_t HeldModifiersMask = 0x1E0000;
constexpr std::uint64_t RecordingMask
    = eventMaskForType(EventType::KeyDown) | eventMaskForType(EventType::LeftMouseDown);

// A function-local static, created on first use and shared by every cell, so replacing the source
// affects them all.
std::function<std::uint64_t()>& modifierFlagsSource()
{
    static std::function<std::uint64_t()> source
        = [] { return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers()) & HeldModifiersMask; };
    return source;
}

bool isTimingMark(QChar c)
{
    return c == KeyEquivalentCell::PerformBefore || c == KeyEquivalentCell::PerformAfter;
}

QString timingMarkOf(const QString& title)
{
    return !title.isEmpty() && isTimingMark(title.front()) ? title.left(1) : QString();
}

QString withoutTimingMark(const QString& title)
{
    return timingMarkOf(title).isEmpty() ? title : title.mid(1);
}

// Relies on the pseudo keys being contiguous, 0xF803 to 0xF806. A new one has to extend this
// range, and the timing marks 0xF801 and 0xF802 must stay outside it.
bool containsPseudoKey(const QString& part)
{
    for (QChar c : part) {
        if (c.unicode() >= KeyEquivalentCell::AnyKey && c.unicode() <= KeyEquivalentCell::SelectionChange)
            return true;
    }
    return false;
}

// Entries group by key or pseudo key, fewer modifiers first.
bool entryLessThan(const QString& a, const QString& b)
{
    // Modifiers come before the key in an entry, so the last character is the key and a shorter
    // string has fewer modifiers: "@s", "k", "s" sort as "k", "s", "@s". An empty entry compares
    // as a null character and goes first.
    const QChar lastA = a.isEmpty() ? QChar() : a.back();
    const QChar lastB = b.isEmpty() ? QChar() : b.back();
    if (lastA != lastB)
        return lastA < lastB;
    if (a.size() != b.size())
        return a.size() < b.size();
    // Comparing the text last keeps the order strict: two different entries never count as equal.
    return a < b;
}

// The list must already be in entryLessThan() order for the binary search to work. Skipping
// duplicates lets fillMenu() offer its standard entries without checking whether the title already
// has them.
void insertSorted(QStringList& list, const QString& entry)
{
    if (list.contains(entry))
        return;
    const auto at = std::lower_bound(list.begin(), list.end(), entry, entryLessThan);
    list.insert(at, entry);
}

QString pseudoKey(char16_t key, std::uint64_t flags)
{
    return KeyEquivalents::convertKeyEquivalentString(QString(QChar(key)), flags);
}

} // namespace

KeyEquivalentCell::KeyEquivalentCell(QObject* parent)
    : QObject(parent)
{
    m_delayedEnd.setSingleShot(true);
    // Time allowed for a second click after a first one was recorded; when it runs out, the
    // recording ends with the single click.
    m_delayedEnd.setInterval(DoubleClickMilliseconds);
    connect(&m_delayedEnd, &QTimer::timeout, this, &KeyEquivalentCell::endMonitor);
    m_flagsTimer.setInterval(ModifierPollMilliseconds);
}

KeyEquivalentCell::~KeyEquivalentCell()
{
    // The monitor's callback holds a bare pointer to this cell, so it has to leave the funnel
    // before the cell is gone.
    endMonitor();
}

void KeyEquivalentCell::setModifierFlagsSource(std::function<std::uint64_t()> source)
{
    // An empty function brings the default back. A replacement's flags aren't masked here, so it
    // must itself return just the held-modifier bits.
    modifierFlagsSource() = source ? std::move(source) : [] {
        return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers()) & HeldModifiersMask;
    };
}

void KeyEquivalentCell::setTitle(const QString& title)
{
    m_title = title;
    Q_EMIT needsDisplay();
}

void KeyEquivalentCell::setUnsetDisplayString(const QString& text)
{
    m_unsetDisplayString = text;
    if (m_title.isEmpty())
        Q_EMIT needsDisplay();
}

void KeyEquivalentCell::setSupportsAllEvents(bool on)
{
    m_supportsAllEvents = on;
    Q_EMIT needsDisplay();
}

void KeyEquivalentCell::setShowsClearButton(bool on)
{
    m_showsClearButton = on;
    Q_EMIT needsDisplay();
}

bool KeyEquivalentCell::canClear() const
{
    if (!m_showsClearButton || isRecording())
        return false;
    // In trigger mode the button opens the menu, which is useful for an empty title too; in key
    // mode there must be something to clear.
    return m_supportsAllEvents || !m_title.isEmpty();
}

QRectF KeyEquivalentCell::clearButtonRectForFrame(const QRectF& frame) const
{
    if (!canClear())
        return {};
    // A 10 by 10 square with 5 left free on its right, centred vertically: a frame of 100 by 22 at
    // the origin gives x 85 and y 6.
    return QRectF(frame.right() - 15, frame.y() + std::round((frame.height() - 10) / 2), 10, 10);
}

void KeyEquivalentCell::activate()
{
    // A second monitor would overwrite the token of the first, which could then no longer be
    // removed.
    if (isRecording())
        return;
    if (m_controlView)
        m_controlView->setFocus(Qt::OtherFocusReason);
    // The old title is the starting point: an additive recording appends to it, a plain one takes
    // over its timing mark, and Escape checks whether it was empty.
    m_buildingTitle = m_title;
    m_monitor = EventFunnel::shared().addLocalMonitorForEventsMatchingMask(
        RecordingMask, true, [this](const Event& event) { return handleEvent(event); });
    Q_EMIT needsDisplay();
}

void KeyEquivalentCell::addKey()
{
    // Set before activate() and kept until endMonitor(). If a recording is already running,
    // activate() does nothing and that recording becomes additive.
    m_additive = true;
    activate();
}

void KeyEquivalentCell::activateSequence()
{
    if (isRecording())
        return;
    // The prompt may answer after the cell has been deleted, so the callback holds a guarded
    // pointer.
    QPointer<KeyEquivalentCell> self(this);
    auto start = [self](bool record) {
        if (!self || !record)
            return;
        self->m_recordingSequence = true;
        // Emptied before activate() copies the title, so the sequence starts with no strokes. If
        // it then ends without any, the empty title makes handleEvent() report it to the owner.
        self->setTitle(QString());
        self->activate();
    };
    if (sequencePrompt) {
        sequencePrompt(start);
        return;
    }
    Alert::quickMessage(QStringLiteral("Click \"Record\" to begin recording a sequence of keystrokes. To end the "
                                       "recording, click anywhere on-screen."),
        QStringLiteral("KeyEquivalentRecordSequence"), true, true, nullptr, QString(), QStringLiteral("Record"),
        QStringLiteral("Cancel"), true, start);
}

void KeyEquivalentCell::endMonitor()
{
    // Makes repeated calls harmless, such as the timer, the destructor and a menu choice all
    // ending the same recording.
    if (!m_monitor)
        return;
    EventFunnel::shared().removeMonitor(*m_monitor);
    // Dropped before needsDisplay() is emitted, so a redraw from that signal already sees the cell
    // as not recording.
    m_monitor.reset();
    m_delayedEnd.stop();
    m_additive = false;
    m_awaitingSecondClick = false;
    m_recordingSequence = false;
    m_buildingTitle.clear();
    Q_EMIT needsDisplay();
}

// Carries the reference's mark over to a new key: with a PerformBefore mark in front of "@s" as
// reference, "@k" becomes that mark followed by "@k". A different mark on the key is replaced, and
// a reference without a mark leaves the key as it is.
QString KeyEquivalentCell::withTimingMarkOf(const QString& reference, QString key) const
{
    const QString mark = timingMarkOf(reference);
    if (!mark.isEmpty() && !key.startsWith(mark))
        key = mark + withoutTimingMark(key);
    return key;
}

bool KeyEquivalentCell::isInsideCell(const Event& event) const
{
    // Until a frame has been drawn or set, no click counts as inside.
    if (!m_controlView || m_lastCellFrame.isEmpty())
        return false;
    const auto* mouse = dynamic_cast<const QMouseEvent*>(event.qtEvent());
    if (!mouse)
        return false;
    return m_lastCellFrame.contains(m_controlView->mapFromGlobal(mouse->globalPosition()));
}

// Every path returns nullopt, which swallows the event. A slot on action() may delete the cell, so
// members are touched after sendAction() only once self has been checked.
std::optional<Event> KeyEquivalentCell::handleEvent(const Event& event)
{
    QPointer<KeyEquivalentCell> self(this);
    if (event.type() == EventType::KeyDown) {
        // A press that yields no characters is swallowed and the recording goes on waiting.
        if (event.characters().isEmpty())
            return std::nullopt;
        QStringList strings = KeyEquivalents::keyEquivalentStrings(event.qtEvent());
        if (strings.isEmpty() || strings.front().isEmpty())
            strings = QStringList { event.keyEquivalentString() };
        // Escape alone ends a recording and leaves the title as it was; with an empty title the
        // owner is still told. In a sequence it is ignored, since there a click ends the
        // recording.
        if (strings == QStringList { QString(QChar(0x1B)) }) {
            if (m_recordingSequence)
                return std::nullopt;
            if (m_buildingTitle.isEmpty())
                sendAction();
            if (self)
                endMonitor();
            return std::nullopt;
        }
        QString key = strings.front();
        // Adding "@k" to "@s" gives both as alternatives, whereas a sequence joins them as
        // successive strokes. In either case a timing mark at the front of the old title stays in
        // front.
        if (m_additive && !m_buildingTitle.isEmpty())
            key = m_buildingTitle + KeyDisplayNames::alternativesSeparator() + key;
        else if (m_recordingSequence && !m_buildingTitle.isEmpty())
            key = m_buildingTitle + QChar(KeyDisplayNames::SequenceSeparator) + key;
        key = withTimingMarkOf(m_buildingTitle, key);
        m_buildingTitle = key;
        // A sequence gathers strokes in m_buildingTitle alone and sets the title on the closing
        // click; otherwise one key completes the recording.
        if (!m_recordingSequence) {
            setTitle(key);
            sendAction();
            if (self)
                endMonitor();
        }
        return std::nullopt;
    }
    if (event.type() != EventType::LeftMouseDown)
        return std::nullopt;
    // A first click is recorded and reported at once as Click. A second one within 300 ms replaces
    // it with DoubleClick and reports again, so an owner gets two actions for a double click.
    // Either replaces the whole title except its timing mark.
    if (m_supportsAllEvents && isInsideCell(event)) {
        const std::uint64_t flags = event.modifierFlags() & HeldModifiersMask;
        if (m_awaitingSecondClick) {
            setTitle(withTimingMarkOf(m_title, pseudoKey(DoubleClick, flags)));
            m_delayedEnd.stop();
            sendAction();
            if (self)
                endMonitor();
        } else {
            setTitle(withTimingMarkOf(m_title, pseudoKey(Click, flags)));
            // The timer and flag are set before sendAction(), because the cell may not exist after
            // it.
            m_delayedEnd.start();
            m_awaitingSecondClick = true;
            sendAction();
        }
        return std::nullopt;
    }
    // A click elsewhere ends the recording. It completes a sequence that has strokes, reports an
    // empty title, and otherwise leaves the existing title without an action.
    if (m_recordingSequence && !m_buildingTitle.isEmpty()) {
        setTitle(m_buildingTitle);
        sendAction();
    } else if (m_title.isEmpty()) {
        sendAction();
    }
    if (self)
        endMonitor();
    return std::nullopt;
}

bool KeyEquivalentCell::trackMouse(const QPointF& point, const QRectF& frame)
{
    if (canClear()) {
        QRectF hit = clearButtonRectForFrame(frame).adjusted(-2, -2, 2, 2);
        // Stretches the target so that in practice its left edge decides: with the button at x 85,
        // a press at 83 or further right counts, whatever its height in the cell.
        hit = QRectF(hit.x(), hit.y() - 500, 1000, 1000);
        if (hit.contains(point)) {
            clearButtonClicked();
            return true;
        }
    }
    if (isRecording())
        endMonitor();
    else
        activate();
    return true;
}

void KeyEquivalentCell::clearButtonClicked()
{
    if (m_supportsAllEvents) {
        QWidget* view = m_controlView;
        QMenu* menu = makeTriggerMenu(view);
        // Placed by the last drawn frame, which is in the view's coordinates; without a view the
        // point is used as a screen position.
        const QRectF button = clearButtonRectForFrame(m_lastCellFrame);
        const QPoint at(int(button.left()), int(button.bottom() + 5));
        menu->popup(view ? view->mapToGlobal(at) : at);
        return;
    }
    // Called while the old title can still be read.
    if (willClear)
        willClear(this);
    setTitle(QString());
    sendAction();
}

void KeyEquivalentCell::clearAll()
{
    if (willClear)
        willClear(this);
    setTitle(QString());
}

// Toggles one alternative and keeps the timing mark: with "@s" and "@k" set, choosing "@k" leaves
// "@s". Removing the last alternative drops the mark too. In key mode the list is emptied first,
// so the entry replaces the title.
void KeyEquivalentCell::eventMenuItemClicked(const QString& entry)
{
    const QString mark = timingMarkOf(m_title);
    QStringList parts = withoutTimingMark(m_title).split(KeyDisplayNames::alternativesSeparator(), Qt::SkipEmptyParts);
    if (!m_supportsAllEvents)
        parts.clear();
    if (parts.contains(entry)) {
        parts.removeAll(entry);
    } else {
        // Plain Any Key already covers the ordinary keys, so those are removed, while clicks and
        // other pseudo keys stay.
        if (entry == QString(QChar(AnyKey)))
            parts.removeIf([](const QString& part) { return !containsPseudoKey(part); });
        parts.append(entry);
    }
    endMonitor();
    setTitle(parts.isEmpty() ? QString() : mark + parts.join(KeyDisplayNames::alternativesSeparator()));
    sendAction();
}

void KeyEquivalentCell::optionsMenuItemClicked(const QString& title)
{
    setTitle(title);
}

void KeyEquivalentCell::fillMenu(QMenu* menu)
{
    // The menu may be refilled while it is open, so it is built again from nothing. QMenu deletes
    // just the actions it owns, so those from otherMenuItems that belong to someone else survive.
    menu->clear();
    if (!m_supportsAllEvents) {
        // Typing a plain Escape ends a recording, so this entry is the way to choose it as the
        // key.
        QAction* escape = menu->addAction(QStringLiteral("Escape Key (⎋)"));
        connect(escape, &QAction::triggered, this, [this] { eventMenuItemClicked(QString(QChar(0x1B))); });
        QAction* sequence = menu->addAction(QStringLiteral("Sequence..."));
        connect(sequence, &QAction::triggered, this, &KeyEquivalentCell::activateSequence);
        return;
    }
    // An active monitor would swallow the clicks meant for the menu.
    endMonitor();
    if (!m_title.isEmpty()) {
        connect(menu->addAction(QStringLiteral("Clear")), &QAction::triggered, this, &KeyEquivalentCell::clearAll);
        menu->addSeparator();
    }
    const QString body = withoutTimingMark(m_title);
    const QStringList parts = body.split(KeyDisplayNames::alternativesSeparator(), Qt::SkipEmptyParts);
    const bool anyKeyPart = parts.contains(QString(QChar(AnyKey)));
    QStringList keys, mouse, other;
    for (const QString& part : parts) {
        // Sorts the title's own alternatives into groups so that they can be unticked. Ordinary
        // keys are left out when plain Any Key is among them.
        if (part.contains(QChar(AnyKey)))
            insertSorted(keys, part);
        else if (part.contains(QChar(Click)) || part.contains(QChar(DoubleClick)))
            insertSorted(mouse, part);
        else if (part.contains(QChar(SelectionChange)))
            insertSorted(other, part);
        else if (!anyKeyPart)
            insertSorted(keys, part);
    }
    insertSorted(keys, QString(QChar(0x1B)));
    // The pseudo keys are offered with the modifiers held now. Those already in the title with
    // other modifiers keep their own lines.
    const std::uint64_t flags = modifierFlagsSource()();
    insertSorted(keys, pseudoKey(AnyKey, flags));
    insertSorted(mouse, pseudoKey(Click, flags));
    insertSorted(mouse, pseudoKey(DoubleClick, flags));
    insertSorted(other, pseudoKey(SelectionChange, flags));

    auto header = [menu](const QString& text) { menu->addAction(text)->setEnabled(false); };
    auto entries = [&](const QStringList& list) {
        for (const QString& entry : list) {
            QAction* item = menu->addAction(QStringLiteral("    ") + displayNameForKeyEquivalentString(entry));
            item->setData(entry);
            item->setCheckable(true);
            item->setChecked(parts.contains(entry));
            // The entry is captured by value, because the lists are gone by the time the item is
            // chosen.
            connect(item, &QAction::triggered, this, [this, entry] { eventMenuItemClicked(entry); });
        }
    };
    header(QStringLiteral("Key Events"));
    entries(keys);
    connect(menu->addAction(QStringLiteral("    Add...")), &QAction::triggered, this, &KeyEquivalentCell::addKey);
    menu->addSeparator();
    header(QStringLiteral("Mouse Events"));
    entries(mouse);
    menu->addSeparator();
    header(QStringLiteral("Other"));
    entries(other);
    if (otherMenuItems) {
        for (QAction* item : otherMenuItems(this))
            menu->addAction(item);
    }
    menu->addSeparator();
    header(QStringLiteral("(Optionally hold modifier keys when selecting)"));
    menu->addSeparator();
    header(QStringLiteral("Options"));
    const QString mark = timingMarkOf(m_title);
    // Each option carries a complete title, the current body with a different mark or none, so
    // choosing one just sets that title.
    const struct {
        const char* text;
        QString title;
        bool ticked;
    } options[] = {
        { "Perform before the triggering key or mouse event", QChar(PerformBefore) + body,
            mark == QChar(PerformBefore) },
        { "Consume the triggering key or mouse event", body, mark.isEmpty() },
        { "Perform after the triggering key or mouse event", QChar(PerformAfter) + body, mark == QChar(PerformAfter) },
    };
    for (const auto& option : options) {
        QAction* item = menu->addAction(QStringLiteral("    ") + QString::fromUtf8(option.text));
        item->setCheckable(true);
        item->setChecked(option.ticked);
        item->setData(option.title);
        const QString title = option.title;
        connect(item, &QAction::triggered, this, [this, title] { optionsMenuItemClicked(title); });
    }
}

QMenu* KeyEquivalentCell::makeTriggerMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The menu deletes itself when closed, so the lambdas below hold it through a guarded pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMenu> guarded(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, guarded] {
        if (!guarded)
            return;
        fillMenu(guarded);
        m_watchedFlags = modifierFlagsSource()();
        // The timer is shared by all menus of this cell, so the connection from an earlier showing
        // is dropped before the new one is made.
        m_flagsTimer.disconnect(this);
        connect(&m_flagsTimer, &QTimer::timeout, this, [this, guarded] {
            const std::uint64_t flags = modifierFlagsSource()();
            // Rebuilds the menu only when the held modifiers differ from the last poll, not on
            // every 50 ms tick.
            if (guarded && flags != m_watchedFlags) {
                m_watchedFlags = flags;
                fillMenu(guarded);
            }
        });
        m_flagsTimer.start();
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { m_flagsTimer.stop(); });
    return menu;
}

QString KeyEquivalentCell::displayNameForKeyEquivalentString(const QString& title, bool* isMeta) const
{
    return KeyDisplayNames::recorderTitleDisplayName(title, m_unsetDisplayString, isMeta);
}

QString KeyEquivalentCell::currentDisplayName(bool* isMeta) const
{
    if (isRecording()) {
        if (isMeta)
            *isMeta = false;
        return m_recordingSequence ? QStringLiteral("Recording") : QStringLiteral("Waiting");
    }
    // A local flag gives the callback a valid pointer even when the caller passed none.
    bool meta = false;
    QString name = displayNameForKeyEquivalentString(m_title, &meta);
    if (titleForProposedTitle)
        name = titleForProposedTitle(const_cast<KeyEquivalentCell*>(this), name, m_title, &meta);
    if (isMeta)
        *isMeta = meta;
    return name;
}

QString KeyEquivalentCell::toolTip() const
{
    // Uses the result of the last draw(): a name that was cut is given in full, ahead of the hints
    // for an empty title.
    if (m_truncated)
        return m_displayName;
    if (!m_title.isEmpty())
        return {};
    return m_supportsAllEvents ? QStringLiteral("Click to set a trigger")
                               : QStringLiteral("Click to set a keyboard shortcut");
}

void KeyEquivalentCell::draw(QPainter& painter, const QRectF& frame, bool emphasised)
{
    m_lastCellFrame = frame;
    const QPalette palette = m_controlView ? m_controlView->palette() : QApplication::palette();
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    const QColor base = (dark || !emphasised) ? palette.color(QPalette::Text) : QColor(Qt::white);
    const qreal dim = (dark || !emphasised) ? 0.5 : 0.75;
    auto withAlpha = [](QColor color, qreal alpha) {
        color.setAlphaF(float(alpha));
        return color;
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 3-wide recording pen, so that the thick border stays within the frame.
    const QRectF border = frame.adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = 0.2 * frame.height();
    QColor borderColor;
    if (isRecording()) {
        borderColor = emphasised && !dark ? withAlpha(base, 0.75) : withAlpha(palette.color(QPalette::Highlight), 0.5);
        painter.setPen(QPen(borderColor, 3));
    } else {
        borderColor = withAlpha(base, dim);
        painter.setPen(QPen(borderColor, 1));
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(border, radius, radius);

    qreal buttonWidth = 0;
    if (canClear()) {
        const QRectF button = clearButtonRectForFrame(frame);
        buttonWidth = button.width();
        painter.setPen(QPen(withAlpha(base, dim), 1.2));
        // A ring with a dot means the button opens the menu; a cross means it clears the title.
        if (m_supportsAllEvents) {
            painter.drawEllipse(button.adjusted(1, 1, -1, -1));
            painter.drawPoint(button.center());
        } else {
            painter.drawLine(button.topLeft() + QPointF(2, 2), button.bottomRight() - QPointF(2, 2));
            painter.drawLine(button.topRight() + QPointF(-2, 2), button.bottomLeft() + QPointF(2, -2));
        }
    }

    bool isMeta = false;
    m_displayName = currentDisplayName(&isMeta);
    QFont font = m_controlView ? m_controlView->font() : QApplication::font();
    font.setBold(!isMeta && !isRecording());
    // For a frame 100 wide with the button shown this leaves 100 - 10 - 12 = 78 for the name.
    const qreal available = frame.width() - buttonWidth - 12;
    // Shrinks by 5% at most three times, so 13 points can go down to about 11.1. A name still too
    // wide after that is cut with an ellipsis.
    for (int i = 0; i < 3 && QFontMetricsF(font).horizontalAdvance(m_displayName) > available; ++i)
        font.setPointSizeF(font.pointSizeF() * 0.95);
    const QFontMetricsF metrics(font);
    m_truncated = metrics.horizontalAdvance(m_displayName) > available;
    // A cut name starts 4 in from the left, while one that fits is centred in all the space beside
    // the button.
    const QRectF box = m_truncated ? QRectF(frame.x() + 4, frame.y(), available, frame.height())
                                   : QRectF(frame.x(), frame.y(), frame.width() - buttonWidth, frame.height());
    painter.setFont(font);
    painter.setPen(isRecording() ? borderColor : isMeta ? withAlpha(base, dim) : base);
    painter.drawText(box, Qt::AlignCenter, metrics.elidedText(m_displayName, Qt::ElideRight, box.width()));
    painter.restore();
}

} // namespace qv

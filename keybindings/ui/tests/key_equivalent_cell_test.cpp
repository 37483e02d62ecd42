/*
 * Drives a KeyEquivalentCell with synthesised key and mouse events and checks the title it
 * records, whether it is still recording, and how often it sends its action. The fixture ties the
 * cell to a shown widget and routes events through the shared event funnel. A test starts
 * recording with trackMouse, activate, activateSequence or addKey, then feeds it with key() and
 * click(). Titles are plain strings in which modifier characters precede the key, and several
 * alternatives can be joined by a separator.
 */
#include "keybindings/key_display_names.h"
#include "keybindings/ui/key_equivalent_cell.h"
#include "platform/event_funnel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

const QString Alt = KeyDisplayNames::alternativesSeparator();

// A shown widget the cell records in; events are synthesised through the application's event funnel,
// as the application object routes them.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The widget and the cell frame have the same 200 by 30 size, which lets click() decide by
        // coordinates whether it hits the cell.
        view.resize(200, 30);
        view.show();
        cell.setControlView(&view);
        cell.setLastCellFrame(QRectF(0, 0, 200, 30));
    }

    bool send(QEvent* event)
    {
        return EventFunnel::shared().sendEvent(
            &view, event, [](QObject* receiver, QEvent* e) { return QCoreApplication::sendEvent(receiver, e); });
    }
    void key(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text)
    {
        // The event lives on the stack, which works because sendEvent delivers it before returning
        // and takes no ownership.
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
        send(&press);
    }
    // A left click, on the cell or far away from it.
    void click(bool onCell = false)
    {
        // (10, 10) lies inside the 200 by 30 frame; (190, 500) is far below its bottom edge at 30.
        const QPointF local = onCell ? QPointF(10, 10) : QPointF(190, 500);
        QMouseEvent press(
            QEvent::MouseButtonPress, local, view.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        send(&press);
    }

    QWidget view;
    KeyEquivalentCell cell;
    // Declared after the cell because members are built in order and the spy connects to a
    // finished cell.
    QSignalSpy actions { &cell, &KeyEquivalentCell::action };
};

TEST_F(RecorderTest, AClickWaitsAndAKeySetsTheTitleAndSendsTheActionOnce)
{
    cell.trackMouse(QPointF(10, 10), cell.lastCellFrame());
    EXPECT_TRUE(cell.isRecording());
    EXPECT_EQ(cell.currentDisplayName(), "Waiting");
    // Qt's Control modifier is written as "@" in the title, while the Meta modifier used in the
    // sequence test becomes "^".
    key(Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"));
    EXPECT_EQ(cell.title(), "@k");
    EXPECT_EQ(actions.count(), 1);
    EXPECT_FALSE(cell.isRecording());
    // Once recording ended, keys pass the cell by.
    key(Qt::Key_J, Qt::ControlModifier, QStringLiteral("j"));
    EXPECT_EQ(cell.title(), "@k");
    EXPECT_EQ(actions.count(), 1);
}

// Escape leaves the title as it was in both cases, but the action differs: none is sent while a
// key is set, and one is sent when the cell is empty. The count therefore goes from 0 to 1.
TEST_F(RecorderTest, EscapeKeepsAKeyAndReportsAnEmptyCell)
{
    cell.setTitle(QStringLiteral("@k"));
    cell.activate();
    key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_EQ(cell.title(), "@k");
    EXPECT_EQ(actions.count(), 0);
    EXPECT_FALSE(cell.isRecording());

    cell.setTitle(QString());
    cell.activate();
    key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_EQ(cell.title(), "");
    EXPECT_EQ(actions.count(), 1);
}

TEST_F(RecorderTest, ASequenceEndsWithAClickAndIgnoresEscape)
{
    cell.setTitle(QStringLiteral("@k"));
    // Answers yes at once, so the cell is already recording when activateSequence() returns.
    cell.sequencePrompt = [](const std::function<void(bool)>& answer) { answer(true); };
    cell.activateSequence();
    EXPECT_EQ(cell.currentDisplayName(), "Recording");
    key(Qt::Key_X, Qt::MetaModifier, QStringLiteral("x"));
    // In a sequence Escape neither ends recording nor enters the title, so only ^x and ^s remain.
    key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    key(Qt::Key_S, Qt::MetaModifier, QStringLiteral("s"));
    EXPECT_TRUE(cell.isRecording());
    EXPECT_EQ(actions.count(), 0);
    // The click outside the cell is what commits the sequence; until then no action has been sent.
    click();
    EXPECT_EQ(cell.title(), QStringLiteral("^x") + QChar(KeyDisplayNames::SequenceSeparator) + QStringLiteral("^s"));
    EXPECT_EQ(actions.count(), 1);
    EXPECT_FALSE(cell.isRecording());
}

TEST_F(RecorderTest, AClickAwayCancelsWaiting)
{
    cell.setTitle(QStringLiteral("@k"));
    cell.activate();
    click();
    EXPECT_FALSE(cell.isRecording());
    EXPECT_EQ(cell.title(), "@k");
    EXPECT_EQ(actions.count(), 0);
}

TEST_F(RecorderTest, TriggerModeAddsKeysAndKeepsOneTimingMark)
{
    cell.setSupportsAllEvents(true);
    cell.setTitle(QStringLiteral("\uF801@k"));
    cell.addKey();
    key(Qt::Key_F1, Qt::ShiftModifier, QString());
    const QString title = cell.title();
    EXPECT_TRUE(title.startsWith(QStringLiteral("\uF801@k") + Alt)) << title.toStdString();
    EXPECT_EQ(title.count(QChar(0xF801)), 1);
    EXPECT_EQ(cell.displayNameForKeyEquivalentString(title), "Multiple");

    // A click on the cell, then a second one: a double click, still with one mark.
    cell.activate();
    click(true);
    EXPECT_EQ(cell.title(), QStringLiteral("\uF801\uF804"));
    click(true);
    EXPECT_EQ(cell.title(), QStringLiteral("\uF801\uF805"));
    EXPECT_FALSE(cell.isRecording());
}

TEST_F(RecorderTest, AnyKeyKeepsOnlyPseudoKeysAndATickedEntryIsRemoved)
{
    cell.setSupportsAllEvents(true);
    cell.setTitle(QStringLiteral("@k") + Alt + QStringLiteral("$\uF704") + Alt + QStringLiteral("\uF804"));
    cell.eventMenuItemClicked(QStringLiteral("\uF803"));
    EXPECT_EQ(cell.title(), QStringLiteral("\uF804") + Alt + QStringLiteral("\uF803"));
    EXPECT_EQ(actions.count(), 1);
    cell.eventMenuItemClicked(QStringLiteral("\uF804"));
    EXPECT_EQ(cell.title(), QStringLiteral("\uF803"));
    EXPECT_EQ(cell.displayNameForKeyEquivalentString(cell.title()), "Any Key");
}

TEST_F(RecorderTest, TheClearButtonCoversEverythingRightOfIt)
{
    const QRectF frame(0, 0, 100, 20);
    cell.setTitle(QStringLiteral("@k"));
    // In a 100 by 20 frame the 10 by 10 button leaves 5 on the right (100 - 5 - 10 = 85) and is
    // centred vertically ((20 - 10) / 2 = 5).
    EXPECT_EQ(cell.clearButtonRectForFrame(frame), QRectF(85, 5, 10, 10));
    // (83, 19) is outside the drawn button, both left of it and below it, yet it clears the cell.
    // At x = 80 the same cell starts recording instead, so the clearing area begins between the
    // two.
    cell.trackMouse(QPointF(83, 19), frame);
    EXPECT_EQ(cell.title(), "");
    EXPECT_EQ(actions.count(), 1);
    EXPECT_FALSE(cell.canClear()); // an empty key-mode cell has nothing to clear
    cell.setTitle(QStringLiteral("@k"));
    cell.trackMouse(QPointF(80, 10), frame);
    EXPECT_TRUE(cell.isRecording());
    // Ends the recording the last click began, so it does not outlast the test.
    cell.endMonitor();
}

TEST_F(RecorderTest, ToolTipsAndTheTriggerMenu)
{
    EXPECT_EQ(cell.toolTip(), "Click to set a keyboard shortcut");
    cell.setSupportsAllEvents(true);
    EXPECT_EQ(cell.toolTip(), "Click to set a trigger");

    // The source is static and so shared by all cells, which is why it is replaced by an empty one
    // before the checks below.
    KeyEquivalentCell::setModifierFlagsSource([] { return std::uint64_t(EventModifier::Option); });
    cell.setTitle(QStringLiteral("\uF804"));
    QMenu menu;
    cell.fillMenu(&menu);
    QStringList ticked, entries;
    for (QAction* item : menu.actions()) {
        // The Perform and Consume items also carry data but are options, not triggers, so they are
        // kept out of the entries.
        if (item->data().isValid() && !item->text().startsWith(QStringLiteral("    Perform"))
            && !item->text().startsWith(QStringLiteral("    Consume")))
            entries.append(item->data().toString());
        if (item->isChecked())
            ticked.append(item->text().trimmed());
    }
    KeyEquivalentCell::setModifierFlagsSource({});
    EXPECT_TRUE(entries.contains(QStringLiteral("~\uF803"))) << entries.join(',').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("\uF804")));
    EXPECT_TRUE(entries.contains(QStringLiteral("~\uF804")));
    EXPECT_EQ(ticked, (QStringList { "Click", "Consume the triggering key or mouse event" }));
}

} // namespace
} // namespace qv

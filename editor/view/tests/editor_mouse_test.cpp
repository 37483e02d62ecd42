/*
 * Tests what mouse clicks and drags do to the selection: carets added and removed with a modifier,
 * column selection, and placeholders. The fixture turns character indexes into points and sends
 * real Qt mouse events with timestamps of its own, since the time between presses decides whether
 * they count as a double click. Each gesture ends the editor's event grouping before the test
 * reads the selection. The matching of modifier masks is tested alone, without events.
 */
#include "editor/view/editor.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/event.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EditorMouse, AModifierMaskMatchesOnlyExactly)
{
    const QVariantList masks { QVariant::fromValue(EventModifier::Command),
        QVariant::fromValue(EventModifier::Command | EventModifier::Option) };
    struct Case {
        std::uint64_t flags;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        { EventModifier::Command, EventModifier::Command },
        { EventModifier::Command | EventModifier::NumericPad, EventModifier::Command },
        { EventModifier::Command | EventModifier::Option, EventModifier::Command | EventModifier::Option },
        { EventModifier::Command | EventModifier::Shift, std::nullopt },
        { 0, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Editor::matchingMultipleSelectionsMask(c.flags, masks), c.expected) << c.flags;
}

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a container this wide no line wraps, so lines on screen are the lines of the text.
        editor.textContainer()->setSize(QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension));
        editor.setFont(testEditorFont());
        // Command alone is the mask for multiple selections. The tests send it as Qt's control
        // modifier.
        editor.preferences()->setPreference(QStringLiteral("multipleSelectionsEventMasks"),
            QVariantList { QVariant::fromValue(EventModifier::Command) }, true);
    }
    // Lays out the whole text at once, so pointAt() can be asked about any index.
    void use(const QString& text)
    {
        editor.setString(text);
        editor.endEditorEventGrouping();
        editor.layoutManager()->ensureLayoutForCharacterRange({ 0, text.size() });
    }
    // The point in the editor at the left edge of a character's box, a little below its top.
    QPointF pointAt(Index index, double dx = 0.5)
    {
        // An empty range gives the place in front of the character. `dx` moves right from there,
        // and half the height keeps the point inside the line.
        const QRectF box = editor.layoutManager()->boundingRectForGlyphRange({ index, 0 }, editor.textContainer());
        return box.topLeft() + QPointF(dx, box.height() / 2) + editor.textContainerOrigin();
    }
    void send(QEvent::Type type, QPointF point, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
    {
        // Static, so time also moves on between tests and a press never seems to follow one of an
        // earlier test.
        static quint64 clock = 1000000;
        // Presses far apart in time are single clicks; a press right after another one makes a double click.
        clock += type != QEvent::MouseButtonPress ? 1 : m_doubleClick ? 10 : 100000;
        QMouseEvent event(type, point, editor.mapToGlobal(point),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
        event.setTimestamp(clock);
        QApplication::sendEvent(&editor, &event);
    }
    void click(QPointF point, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseButtonPress, point, modifiers, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, point, modifiers, Qt::NoButton);
        editor.endEditorEventGrouping();
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers)
    {
        send(QEvent::MouseButtonPress, from, modifiers, Qt::LeftButton);
        // A move halfway makes the drag arrive in steps, as a real one does.
        send(QEvent::MouseMove, (from + to) / 2, modifiers, Qt::LeftButton);
        send(QEvent::MouseMove, to, modifiers, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, modifiers, Qt::NoButton);
        editor.endEditorEventGrouping();
    }

    Editor editor { QRectF(0, 0, 800, 600) };
    // While set, a press comes 10 after the previous event instead of 100000.
    bool m_doubleClick = false;
};

TEST_F(MouseTest, CtrlClickAddsACaretAndRemovesOneOfSeveralButNeverTheOnlyOne)
{
    use(QStringLiteral("hello world\nsecond line\n"));
    editor.setSelectedRange({ 2, 0 });
    click(pointAt(8), Qt::ControlModifier);
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 0), Range(8, 0) }));
    // The same click again hits an existing caret while there are two, so that caret is removed.
    click(pointAt(8), Qt::ControlModifier);
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 0) }));
    // Inside the only selection nothing is removed: the click just places the caret.
    click(pointAt(2), Qt::ControlModifier);
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 0) }));
    // A plain click replaces the selections.
    click(pointAt(14));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(14, 0) }));
}

TEST_F(MouseTest, ADragWithTheColumnModifierSelectsOneRangePerLineAndSkipsShortLines)
{
    // Lines of 8, 2 and 8 characters.
    use(QStringLiteral("abcdefgh\nab\nabcdefgh\n"));
    drag(pointAt(3), pointAt(18), Qt::AltModifier);
    // Index 18 is column 6 of the third line, so the drag covers columns 3 to 6. The middle line
    // has two characters, never reaches column 3 and gets no range.
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(3, 3), Range(15, 3) }));
    // Without width every line gets a caret.
    drag(pointAt(1), pointAt(13), Qt::AltModifier);
    // Indexes 1 and 13 are both column 1, which the short line reaches as well, at index 10.
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(1, 0), Range(10, 0), Range(13, 0) }));
    // With Shift the line breaks past the column's reach come along.
    drag(pointAt(1), pointAt(20) + QPointF(200, 0), Qt::AltModifier | Qt::ShiftModifier);
    // The drag ends far beyond the text. Each range runs from column 1 through its line break: 7
    // characters and the break make 8, and in the short line "b" and the break make 2.
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(1, 8), Range(10, 2), Range(13, 8) }));
}

TEST_F(MouseTest, ASingleClickSelectsAPlaceholderAndADoubleClickExpandsIt)
{
    use(QStringLiteral("f(<#arg#>)"));
    // Index 2 is where the placeholder starts, and 3 points to the right is well inside its cell.
    const QPointF onCell = pointAt(2, 3);
    click(onCell);
    // The whole of <#arg#> is selected, 7 characters with its marks.
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 7) }));
    m_doubleClick = true;
    // The press follows the first click closely and at the same point, so it counts as a double
    // click and leaves only the placeholder's inner text.
    click(onCell);
    m_doubleClick = false;
    EXPECT_EQ(editor.text(), QStringLiteral("f(arg)"));
}

} // namespace
} // namespace qv

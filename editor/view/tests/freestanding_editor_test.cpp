/*
 * Tests two kinds of editor widget: a bordered field with a fixed font size, and the plain editor.
 * The field tests cover its preferences, sideways scrolling while typing, and deletion along with
 * its parent. The plain editor tests compare its line table with known positions and, after random
 * edits, with a slow count over the text, and they check what a jump selects and announces.
 */
#include "editor/view/freestanding_editor.h"
#include "editor/view/editor_view_manager.h"
#include "editor/view/insertion_points.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/notification_center.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FreestandingEditor, HasABorderNoPageGuideNoScrollPastEndAndThirteenPoints)
{
    FreestandingEditor field;
    EXPECT_TRUE(field.showsBorder());
    EXPECT_FALSE(field.preferences()->showPageGuide());
    EXPECT_FALSE(field.preferences()->allowScrollPastEnd());
    EXPECT_EQ(field.font().pointSizeF(), FreestandingEditor::FontSize);

    // Whatever font the editor setting brings, the field keeps its size.
    QFont big = field.preferences()->font();
    big.setFamily(QStringLiteral("Serif"));
    big.setPointSizeF(30);
    field.preferenceChanged(QStringLiteral("font"), QVariant::fromValue(big));
    EXPECT_EQ(field.font().pointSizeF(), FreestandingEditor::FontSize);
    // The family comes through from the same font whose size of 30 was refused, so the font is
    // adapted and not ignored.
    EXPECT_EQ(field.font().family(), big.family());
    field.setFont(big);
    EXPECT_EQ(field.font().pointSizeF(), FreestandingEditor::FontSize);

    Editor plain;
    EXPECT_FALSE(plain.showsBorder());
}

// A one-line field as the preferences show it (no bars, no line numbers) scrolls sideways as it is typed
// into: the caret after each character typed at the end is drawn inside the field.
TEST(FreestandingEditor, TheCaretTypedAtTheEndOfAOneLineFieldStaysInsideIt)
{
    EditorInContainer fixture(QSize(300, 44), QString(), false, [](QWidget* parent) {
        auto* field = new FreestandingEditor(QRectF(0, 0, 300, 44), parent);
        field->setShowsRulerView(false);
        return field;
    });
    Editor& field = *fixture.editor;
    fixture.manager()->setShowsScrollBars(false);
    fixture.container->show();
    fixture.container->activateWindow();
    field.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field.hasFocus()) << "carets are drawn only in a focused field";
    fixture.settle();
    const QString typed = QStringLiteral("python3 -u $file --an-option-long-enough-to-carry-the-command-past-the-field");
    for (qsizetype i = 0; i < typed.size(); ++i) {
        field.insertText(typed.mid(i, 1), Range::invalid());
        fixture.settle();
        const QList<InsertionPointLayer>& carets = field.insertionPoints().layers();
        ASSERT_EQ(carets.size(), 1);
        const QRectF caret = carets.first().frame;
        const QRectF shown = field.visibleRectUnobscured();
        ASSERT_GE(caret.left(), shown.left()) << "after " << i + 1 << " characters";
        ASSERT_LE(caret.right(), shown.right()) << "after " << i + 1 << " characters: " << caret.right() << " past "
                                                << shown.right();
    }
    // Without this check a field wide enough for the whole command would pass the loop with no
    // scrolling at all.
    EXPECT_GT(field.visibleRectUnobscured().left(), 0) << "the field scrolled sideways";
}

TEST(FreestandingEditor, IsTornDownWithItsTopLevelWidget)
{
    auto root = std::make_unique<QWidget>();
    auto* middle = new QWidget(root.get());
    QPointer<FreestandingEditor> field = new FreestandingEditor(QRectF(0, 0, 50, 20), middle);
    ASSERT_FALSE(field->isTornDown());
    // Deleting the root deletes middle, and middle deletes the field, through Qt's parent
    // ownership; the QPointer turns null once the field is gone.
    root.reset();
    EXPECT_TRUE(field.isNull());
}

TEST(Editor, LineTableFollowsEditsThroughTheHistory)
{
    Editor editor;
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    editor.setString(text);
    // A thousand newlines make 1001 lines, as the empty line after the last newline counts.
    ASSERT_EQ(editor.numberOfLines(), 1001);
    const Index line900 = editor.lineLocationForLineIndex(900);
    const Index line5 = editor.lineLocationForLineIndex(5);
    editor.performTextChangeInRange({ line5 + 1, 0 }, QStringLiteral("x"));
    editor.performTextChangeInRange({ line5 + 2, 0 }, QStringLiteral("\n"));
    EXPECT_EQ(editor.numberOfLines(), 1002);
    EXPECT_EQ(editor.lineLocationForLineIndex(901), line900 + 2);
    EXPECT_EQ(editor.lineIndexForCharacterIndex(line5 + 3), 6);
    // An index 50 past the end gives the last of the 1002 lines instead of failing.
    EXPECT_EQ(editor.lineIndexForCharacterIndex(editor.scopedTextStorage()->length() + 50), 1001);
    editor.endEditorEventGrouping();
}

// The line of a character, asked near the last answer (as the caret's line is) or anywhere, across edits
// that add and remove lines before, inside and after it: the terminators before it, counted.
TEST(Editor, LineOfACharacterIsTheCountOfTerminatorsBeforeIt)
{
    Editor editor;
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1").arg(i) + (i % 7 == 3 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    editor.setString(text);
    std::mt19937 random(7);
    // Both ends are included, so pick(length) can be the very end of the text and pick(3) reaches
    // all four insertions.
    const auto pick = [&](Index n) { return Index(std::uniform_int_distribution<Index>(0, n)(random)); };
    // The slow reference: a \r\n pair counts once, at its \n, and a \r alone counts itself, even
    // as the last character. An index past the end gives the count for the whole text.
    const auto model = [&](Index index) {
        const QString string = editor.string().toQString();
        Index lines = 0;
        for (Index j = 0; j < std::min<Index>(index, string.size()); ++j)
            lines += string[j] == u'\n' || (string[j] == u'\r' && (j + 1 == string.size() || string[j + 1] != u'\n'));
        return lines;
    };
    const QString insertions[] = { QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("a\r\nb"), QString() };
    Index caret = 100;
    for (int step = 0; step < 300; ++step) {
        const Index length = editor.string().length();
        // Two steps in three query unchanged text, so repeated questions between edits are tried
        // as well as those right after one.
        if (step % 3 == 0) {
            const Index at = pick(length);
            editor.performTextChangeInRange({ at, std::min(pick(4), length - at) }, insertions[pick(3)]);
        }
        const Index end = editor.string().length();
        caret = std::clamp<Index>(caret + pick(8) - 4, 0, end);
        // The caret is asked again after a far pick, and end + 3 lies past the text.
        for (const Index index : { caret, caret + 1, pick(end), caret, end + 3 })
            ASSERT_EQ(editor.lineIndexForCharacterIndex(index), model(index)) << step << " at " << index;
    }
    editor.endEditorEventGrouping();
}

TEST(Editor, JumpSelectsTheClampedRangeAndAnnouncesIt)
{
    Editor editor;
    editor.setString(QStringLiteral("abc\ndef\n"));
    QList<Range> announced;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(EditorWillJumpNotification, &editor,
        [&](const Notification& n) { announced.append(n.userInfo.value(QStringLiteral("range")).value<Range>()); });
    editor.jumpToRange({ 6, 50 }, false, false, false);
    // The text has 8 characters, so 50 from index 6 is cut to 2. Comparing whole lists also proves
    // a single announcement.
    EXPECT_EQ(announced, QList<Range> { Range(6, 2) });
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(6, 2) });
}

} // namespace
} // namespace qv

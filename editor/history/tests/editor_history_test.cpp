/*
 * Drives an EditorHistory through a FakeEditor and checks how changes are grouped for undo, what
 * the recorded items hold and when the editor is notified. The edits run inside events: type()
 * opens and closes one per change, while tests that need several changes in one event call
 * beginEvent() and endEvent() themselves. Results are then read back from the text, the item list
 * and the counters of the fake.
 */
#include "editor/history/tests/fake_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditor;

namespace {

// Equals the default name in FakeEditor::type(), so events opened by hand count as the same kind
// of edit.
const QString Typing = QStringLiteral("Typing");

} // namespace

TEST(EditorHistory, CoalescesTypingOfOneKindAcrossEvents)
{
    struct Case {
        const char* name;
        std::function<void(FakeEditor&)> edit;
        int groups;
    };
    const std::vector<Case> cases = {
        { "word characters continuing",
            [](FakeEditor& e) {
                // Positions refer to the text as the previous change left it: "a" goes in at 5, so
                // 6 is directly behind it.
                e.type(5, "a");
                e.type(6, "b");
            },
            1 },
        { "word then punctuation",
            [](FakeEditor& e) {
                // Same places as in the case above; the full stop alone causes the second group.
                e.type(5, "a");
                e.type(6, ".");
            },
            2 },
        { "both in one event",
            [](FakeEditor& e) {
                // The two changes that make two groups above make one here, because they share an
                // event.
                e.history.beginEvent();
                e.history.setHistoryName(Typing);
                e.history.performTextChange({ 5, 0 }, "a");
                e.history.performTextChange({ 6, 0 }, ".");
                e.history.endEvent();
            },
            1 },
        { "backward deletion",
            [](FakeEditor& e) {
                // Each deletion ends where the one before it began, removing 7, 6 and 5 as one
                // group.
                e.type(7, "", 1);
                e.type(6, "", 1);
                e.type(5, "", 1);
            },
            1 },
        { "forward deletion",
            [](FakeEditor& e) {
                // The position stays at 5 while the text moves up, removing 5, 6 and 7; these do
                // not coalesce.
                e.type(5, "", 1);
                e.type(5, "", 1);
                e.type(5, "", 1);
            },
            3 },
        { "other names within one event only",
            [](FakeEditor& e) {
                // Adjacent word characters again, but under a name that does not join separate
                // events.
                e.type(1, "x", 0, "Paste");
                e.type(2, "y", 0, "Paste");
            },
            2 },
    };
    for (const Case& c : cases) {
        FakeEditor editor("0123456789");
        c.edit(editor);
        int groups = 0;
        // One undo() takes back one group, so the number of rounds is the number of groups. The
        // text check afterwards catches a group that was reversed incompletely.
        while (editor.history.canUndo()) {
            editor.history.undo();
            ++groups;
        }
        EXPECT_EQ(groups, c.groups) << c.name;
        EXPECT_EQ(editor.text(), "0123456789") << c.name;
    }
}

TEST(EditorHistory, RecordsItemsWithFlagsNamesAndOneNotificationPerEvent)
{
    FakeEditor editor("hello");
    editor.history.beginEvent();
    editor.history.setHistoryName(Typing);
    editor.history.performTextChange({ 5, 0 }, "!");
    editor.history.performTextChange({ 0, 0 }, "a");
    editor.history.performTextChange({ 0, 0 }, ""); // nothing by nothing
    EXPECT_EQ(editor.didChangeTextCount, 0);
    editor.history.endEvent();
    EXPECT_EQ(editor.didChangeTextCount, 1);
    EXPECT_EQ(editor.text(), "ahello!");

    const auto& items = editor.history.history();
    ASSERT_EQ(items.size(), 2u);
    // The "!" is no word character, so its item lacks the flag that "a" gets.
    EXPECT_EQ(items[0]->flags, UserChange);
    EXPECT_EQ(items[1]->flags, UserChange | SingleWordCharacter);
    // The range covers the new text as it lay when the change was made. The later insertion at 0
    // moves the "!" to 6, but the item still says 5.
    EXPECT_EQ(items[0]->changedRange, Range(5, 1));
    EXPECT_EQ(*items[0]->oldString, "");
    // Only the first change of the event carries the pre-event snapshot.
    EXPECT_TRUE(items[0]->properties.has_value());
    EXPECT_FALSE(items[1]->properties.has_value());
    EXPECT_EQ(items[0]->eventCounter, items[1]->eventCounter);

    // An event whose sole change is empty adds no item and sends no notification.
    editor.history.beginEvent();
    editor.history.performTextChange({ 0, 0 }, "");
    editor.history.endEvent();
    EXPECT_EQ(editor.didChangeTextCount, 1);
    EXPECT_EQ(editor.history.historyIndex(), 2);
}

TEST(EditorHistory, ProgrammaticChangeIsNotOfferedForUndo)
{
    FakeEditor editor("abc");
    // Gives the history something to undo, so that canUndo() turning false below is due to the
    // programmatic change on top.
    editor.type(3, "d");
    editor.history.beginEvent();
    editor.history.setProgrammaticTextChange(true);
    editor.history.performTextChange({ 0, 3 }, "xyz");
    editor.history.endEvent();
    EXPECT_FALSE(editor.history.history().back()->hasFlag(UserChange));
    EXPECT_FALSE(editor.history.canUndo());
    EXPECT_EQ(EditorHistory::undoMenuTitleForUndoActionName(editor.history.undoActionName()), "Undo");
}

TEST(EditorHistory, RefusedChangeLeavesEverythingUntouched)
{
    FakeEditor editor("abc");
    editor.refuseChanges = true;
    editor.type(0, "x");
    EXPECT_EQ(editor.text(), "abc");
    EXPECT_EQ(editor.history.historyIndex(), 0);
    EXPECT_EQ(editor.didChangeTextCount, 0);
}

TEST(EditorHistory, ForeignStorageReplacementBecomesOneItem)
{
    FakeEditor editor("hello world");
    editor.history.beginEvent();
    // False tells the storage not to apply the replacement itself; the history makes the change,
    // and the text is already new when the event has ended.
    EXPECT_FALSE(editor.history.storageShouldReplaceCharacters({ 6, 5 }, "there"));
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "hello there");
    ASSERT_EQ(editor.history.historyIndex(), 1);
    EXPECT_EQ(*editor.history.history()[0]->oldString, "world");

    editor.history.beginEvent();
    editor.replaceInStorageDirectly({ 0, 5 }, "HELLO");
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "HELLO there");
    EXPECT_EQ(editor.history.historyIndex(), 2);
}

TEST(EditorHistory, WholeTextReplacementSharesTheOldText)
{
    FakeEditor editor(QString(1000, 'a'));
    // Shares its buffer with the editor's string, so isSharedWith() below fails if the history
    // copies the characters of the old text.
    const QString before = editor.text();
    editor.type(0, "b", before.size());
    EXPECT_TRUE(editor.history.history()[0]->oldString->isSharedWith(before));
}

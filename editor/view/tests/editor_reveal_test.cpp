#include "editor/view/editor.h"
#include "editor/view/insertion_points.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/text/text_container.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EditorReveal, ACaretFlashDimsTheOtherCaretsAndBouncesItsOwn)
{
    QWidget window;
    window.resize(600, 400);
    Editor& editor = *new Editor(QRectF(0, 0, 600, 400), &window);
    editor.preferences()->setBlinkInsertionPoint(false);
    window.show();
    QApplication::setActiveWindow(&window);
    editor.setFont(testEditorFont());
    editor.setString(QStringLiteral("one two three"));
    editor.endEditorEventGrouping();
    editor.setSelectedRanges({ Range(1, 0), Range(5, 0), Range(9, 0) });
    editor.endEditorEventGrouping();
    editor.highlightSelectedRange({ 5, 0 });
    const QList<InsertionPointLayer>& layers = editor.insertionPoints().layers();
    ASSERT_EQ(layers.size(), 3);
    for (const InsertionPointLayer& layer : layers)
        EXPECT_DOUBLE_EQ(layer.opacity, layer.range == Range(5, 0) ? 1.0 : 0.666);
}

TEST(EditorReveal, TheAccessibleNameNamesTheGrammar)
{
    Editor editor;
    editor.setGrammar(QStringLiteral("source.no-such-grammar"));
    EXPECT_EQ(editor.accessibilityLabel(), QStringLiteral("Editor"));
    EXPECT_EQ(editor.accessibleName(), QStringLiteral("Editor"));
    editor.setString(QStringLiteral("a\nb\nc"));
    EXPECT_EQ(editor.accessibilityLineForIndex(3), 2);
}

TEST(EditorReveal, ABoundValueReplacesTheTextOnlyWhenItChanges)
{
    Editor editor;
    QStringList pushed;
    editor.setBindingHandler([&](const QString& text) { pushed.append(text); });
    editor.setBindingString(QStringLiteral("bound"));
    EXPECT_EQ(editor.text(), QStringLiteral("bound"));
    EXPECT_EQ(editor.selectedRange(), Range(5, 0));
    editor.endEditorEventGrouping();

    editor.setSelectedRange({ 1, 0 });
    editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("x"));
    editor.endEditorEventGrouping();
    EXPECT_EQ(pushed.last(), QStringLiteral("xbound"));
    const Range caret = editor.selectedRange();
    // The same value again: the text, the caret and the undo history stay.
    editor.setBindingString(QStringLiteral("xbound"));
    EXPECT_EQ(editor.selectedRange(), caret);
    EXPECT_TRUE(editor.history().canUndo());

    editor.setBindingString(std::nullopt);
    EXPECT_EQ(editor.text(), QString());
    EXPECT_EQ(editor.selectedRange(), Range(0, 0));

    editor.setBindingString(QStringLiteral("b"));
    const qsizetype before = pushed.size();
    editor.setStringWithoutNotifyingBoundObject(QStringLiteral("quiet"));
    editor.endEditorEventGrouping();
    EXPECT_EQ(pushed.size(), before);
    EXPECT_EQ(editor.bindingString(), QStringLiteral("quiet"));
}

} // namespace
} // namespace qv

/*
 * Checks several ways the editor shows or hands out its content: the flash of one caret among
 * several, the accessible name and line number, a text bound to an outside value, and printing.
 * The printing test replaces the print dialog with a function that the whole Editor class shares,
 * so it has to be taken out again afterwards.
 */
#include "editor/support/editor_print_panel_view_controller.h"
#include "editor/view/editor.h"
#include "editor/view/insertion_points.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/text/text_container.h"

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EditorReveal, ACaretFlashDimsTheOtherCaretsAndBouncesItsOwn)
{
    QWidget window;
    window.resize(600, 400);
    Editor& editor = *new Editor(QRectF(0, 0, 600, 400), &window);
    // Blinking would change the carets' opacity as well, and the comparison below could then
    // depend on timing.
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
    // Index 3 is the line break after "b", on the second line. The answer is 2, so accessibility
    // lines count from 1.
    EXPECT_EQ(editor.accessibilityLineForIndex(3), 2);
}

TEST(EditorReveal, ABoundValueReplacesTheTextOnlyWhenItChanges)
{
    Editor editor;
    QStringList pushed;
    editor.setBindingHandler([&](const QString& text) { pushed.append(text); });
    // A new value from outside replaces the text and puts the caret at its end, 5 for "bound".
    editor.setBindingString(QStringLiteral("bound"));
    EXPECT_EQ(editor.text(), QStringLiteral("bound"));
    EXPECT_EQ(editor.selectedRange(), Range(5, 0));
    editor.endEditorEventGrouping();

    editor.setSelectedRange({ 1, 0 });
    // An edit in the editor travels the other way: the handler receives the whole new text, not
    // just the inserted "x".
    editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("x"));
    editor.endEditorEventGrouping();
    EXPECT_EQ(pushed.last(), QStringLiteral("xbound"));
    const Range caret = editor.selectedRange();
    // The same value again: the text, the caret and the undo history stay.
    editor.setBindingString(QStringLiteral("xbound"));
    EXPECT_EQ(editor.selectedRange(), caret);
    EXPECT_TRUE(editor.history().canUndo());

    // No value at all is shown as an empty text, with the caret back at 0.
    editor.setBindingString(std::nullopt);
    EXPECT_EQ(editor.text(), QString());
    EXPECT_EQ(editor.selectedRange(), Range(0, 0));

    editor.setBindingString(QStringLiteral("b"));
    // Counted after the bound value is set, so that only a push made by the quiet replacement
    // could raise it. bindingString still has to report the new text.
    const qsizetype before = pushed.size();
    editor.setStringWithoutNotifyingBoundObject(QStringLiteral("quiet"));
    editor.endEditorEventGrouping();
    EXPECT_EQ(pushed.size(), before);
    EXPECT_EQ(editor.bindingString(), QStringLiteral("quiet"));
}

// Printing asks the print dialog (answered here as a user choosing a PDF file would) and prints the text
// through the options; a cancelled dialog writes nothing.
TEST(EditorPrinting, PrintsTheTextToTheFileTheDialogChose)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Editor editor;
    editor.setString(QStringLiteral("def greet():\n    return 'printed words'\n"));
    editor.endEditorEventGrouping();
    const QString path = folder.filePath(QStringLiteral("out.pdf"));
    // Captured by reference: the same runner first answers as a cancelled dialog, then as an
    // accepted one.
    bool accept = false;
    int asked = 0;
    // The runner holds references to locals of this test, so it must be cleared before they go out
    // of scope. It sets the output file even when it cancels, which makes the missing file proof
    // that nothing was printed.
    Editor::setPrintPanelRunner([&](QPrinter& printer, EditorPrintPanelViewController& options) {
        ++asked;
        EXPECT_TRUE(options.document());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return accept;
    });
    editor.print(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(path));

    accept = true;
    editor.print(nullptr);
    Editor::setPrintPanelRunner({});
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
    // The file's PDF header is checked by now; only reading the words back needs the external
    // tool, so without it the rest is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed: the printed words are not read back";
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("def greet():"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("printed words"))) << printed.toStdString();
}

} // namespace
} // namespace qv

/*
 * Drives the program through its window to check what surrounds the text: the gutter's numbers,
 * the bar's selection label, printing, the centred jump and the colour scopes panel. Each test
 * writes its own file, opens it and acts mostly by keys, clicks or menu items, then compares the
 * state of the widgets with positions worked out from the editor's layout. Layout and labels may
 * settle after the input, so the tests process events or wait for a condition before they read.
 * The gutter and jump tests share the two helpers that build numbered text and find a line's top.
 */
#include "app/tests/e2e/e2e_program.h"

#include "controls/editor_bar.h"
#include "editor/document/document_editor.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/margins/editor_ruler_view.h"
#include "editor/support/editor_print_panel_view_controller.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/event.h"
#include "platform/text/layout_manager.h"
#include "preferences/color_controller.h"
#include "preferences/scopes_panel.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace qv::e2e {
namespace {

using Surroundings = E2ETest;

// Every line ends in a newline, so the editor has one more, empty line: a count of 2000 gives a
// last line numbered 2001.
QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    return text;
}

// The top of a line's first fragment, in the editor's frame.
double lineTop(Editor& editor, Index line)
{
    // Lines are counted from 0 here, while the gutter's numbers start at 1. The empty line after
    // the final newline has no glyph of its own, so its place comes from the extra line fragment.
    const Index start = editor.lineLocationForLineIndex(line);
    LayoutManager* lm = editor.layoutManager();
    const QRectF fragment = lm->isValidGlyphIndex(start) ? lm->lineFragmentRectForGlyphAtIndex(start, nullptr, true)
                                                         : lm->extraLineFragmentRect();
    return fragment.top() + editor.textContainerOrigin().y();
}

TEST_F(Surroundings, AfterCtrlEndTheGutterShowsTheNumbersOfTheVisibleLines)
{
    Editor& editor = open(writeFile(QStringLiteral("long.txt"), numberedLines(2000)));
    press(QStringLiteral("Ctrl+End"));
    processEvents(100);
    EditorRulerView* gutter = editor.viewManager()->rulerView();
    ASSERT_TRUE(gutter);
    // A repaint draws at once, so the numbers read next belong to the scrolled position.
    gutter->repaint();
    const QList<EditorRulerView::DrawnNumber> drawn = gutter->drawnNumbers();
    ASSERT_FALSE(drawn.isEmpty());
    const QRectF visible = editor.visibleRect();
    for (const auto& number : drawn) {
        const double top = lineTop(editor, number.line - 1);
        // A line partly scrolled off the top still counts as visible: with the view's top at 1000
        // and a number 15 high, a line top down to 984 passes.
        EXPECT_GE(top + 1, visible.top() - number.rect.height()) << number.line;
        EXPECT_LE(top, visible.bottom()) << number.line;
        EXPECT_NEAR(gutter->mapToGlobal(number.rect.topLeft()).y(),
            editor.convertPointToView(QPointF(0, top), nullptr).y(), 0.5)
            << number.line;
    }
    EXPECT_EQ(drawn.last().text, QStringLiteral("2001"));
    // Rules out a gutter that draws numbers from the start of the file instead of from the first
    // visible line.
    EXPECT_GT(drawn.first().line, 1900);
    // Four digits in the number column, whatever the bar's default.
    EXPECT_GE(gutter->width(), gutter->requiredThicknessWithNumberOfDigitsForDefaultWidth(4) - 0.5);
}

TEST_F(Surroundings, TheEditorBarShowsTheSelectionLabel)
{
    Editor& editor = open(writeFile(QStringLiteral("three.txt"), "abc\ndef\nghij\n"));
    // From the start of the text, two lines down and one character right is the third line's
    // second character, as the label counts both from 1.
    press(QStringLiteral("Down"));
    press(QStringLiteral("Down"));
    press(QStringLiteral("Right"));
    auto* document = qobject_cast<DocumentEditor*>(&editor);
    ASSERT_TRUE(document);
    EditorBar* bar = document->editorBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->height(), 0);
    LabelEditorBarItem* label = document->selectionItem();
    ASSERT_TRUE(label);
    EXPECT_TRUE(waitUntil([&] { return label->string() == QStringLiteral("Line 3, Character 2"); }))
        << label->string().toStdString();
    EXPECT_TRUE(label->isVisible());
    EXPECT_GT(label->width(), 0);
    EXPECT_GT(label->height(), 0);
}

TEST_F(Surroundings, PrintingToAFileWritesAPdfOfTheText)
{
    const QString pdf = writeFile(QStringLiteral("printed.pdf"), QByteArray());
    // Only the path is wanted: with the file gone, a PDF header found there later must come from
    // printing.
    QFile::remove(pdf);
    open(writeFile(QStringLiteral("print.txt"), "first printed line\nsecond printed line\n"));
    int asked = 0;
    // Stands in for the print dialog, which would wait for a user; returning true lets the
    // printing go ahead.
    Editor::setPrintPanelRunner([&](QPrinter& printer, EditorPrintPanelViewController&) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    // The key of File > Print…, then the item itself.
    press(QStringLiteral("Ctrl+P"));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(waitUntil([&] { return fileBytes(pdf).startsWith("%PDF-"); }));
    // Without this the second check could pass on the first print's output.
    QFile::remove(pdf);
    menu(QStringLiteral("File/Print…"));
    // The runner refers to this test's local variables, so it must not outlive them.
    Editor::setPrintPanelRunner({});
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(waitUntil([&] { return fileBytes(pdf).startsWith("%PDF-"); }));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QString printed = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("second printed line"))) << printed.toStdString();
}

TEST_F(Surroundings, GoingToALineFarDownCentresIt)
{
    Editor& editor = open(writeFile(QStringLiteral("huge.txt"), numberedLines(100000)));
    const Index line = 49999;
    // Go to Line's path: select the line and jump to it, centred.
    editor.jumpToRange(editor.lineRangeForLineIndex(line), false, true, false);
    processEvents(100);
    const QRectF visible = editor.visibleRect();
    const double top = lineTop(editor, line);
    // Compares the middle of the line, not its top, with the middle of the view, allowing one line
    // height either way.
    EXPECT_NEAR(top + editor.lineHeightInPoints() / 2, visible.center().y(), editor.lineHeightInPoints());
    EXPECT_EQ(selections(), QList<Range>({ editor.lineRangeForLineIndex(line) }));
}

TEST_F(Surroundings, ShowColorScopesFromTheContextMenuOpensTheScopesPanel)
{
    Editor& editor = open(writeFile(QStringLiteral("scopes.py"), "x = 1  # note\n"));
    // Character 10 is the "o" of "note", inside the comment that starts at 7.
    click(10);
    ScopesPanelController& panels = ColorController::shared().scopesPanelController();
    // The menu is asked for directly and never shown, so no open menu holds up the test. A failed
    // ASSERT leaves only this lambda, not the test.
    const auto showColorScopes = [&] {
        const QPoint at = program().windowPointOfCharacter(10);
        QMouseEvent press(QEvent::MouseButtonPress, editor.mapFrom(window(), at), QPointF(editor.mapToGlobal(QPoint())),
            Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        std::unique_ptr<QMenu> menu(editor.menuForEvent(Event::fromQEvent(&press, &editor)));
        ASSERT_TRUE(menu);
        QAction* item = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Show Color Scopes"))
                item = action;
        }
        ASSERT_TRUE(item);
        item->trigger();
    };
    showColorScopes();
    ASSERT_TRUE(waitUntil([&] { return panels.scopesPanel() && panels.scopesPanel()->isVisible(); }));
    ASSERT_FALSE(panels.lines().isEmpty());
    // The scopes run from the whole file's to the innermost at the character.
    EXPECT_EQ(panels.lines().first().text, QStringLiteral("source.python"));
    EXPECT_TRUE(panels.lines().last().text.startsWith(QStringLiteral("comment"))) << panels.lines().last().text.toStdString();
    // Choosing the item again while the panel is open closes it.
    showColorScopes();
    EXPECT_FALSE(panels.scopesPanel());
}

} // namespace
} // namespace qv::e2e

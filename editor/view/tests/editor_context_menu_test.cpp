/*
 * Checks the editor's context menu: which items it lists and in what order, when no menu opens,
 * the address built for a web search, and how single items are enabled and retitled. The fixture
 * loads a grammar, text and selection into one editor, then asks for the menu with a made-up right
 * click and reduces it to a list of titles. Validation is tested on separate actions bound to the
 * same editor, without building a menu.
 */
#include "editor/view/editor.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "platform/event.h"
#include "platform/responder.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qv {
namespace {

class RealCompletion : public EditorCompletionController { };

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override { ScopesParser::setShared(parser); }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    // Replaces the editor's content between two stages of a test. The selection comes last because
    // its range refers to the new text, which is parsed in full first.
    void use(const QString& grammar, const QString& text, Range selection)
    {
        editor.setGrammar(grammar);
        editor.setString(text);
        editor.scopedTextStorage()->resolveHolesForKey(QStringLiteral("syntax"), { 0, text.size() });
        editor.endEditorEventGrouping();
        editor.setSelectedRange(selection);
    }
    // The press event lives only for this call, while the menu passes to the caller, who may get
    // null when the click opens none.
    std::unique_ptr<QMenu> menu(Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent press(
            QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton, modifiers);
        return std::unique_ptr<QMenu>(editor.menuForEvent(Event::fromQEvent(&press, &editor)));
    }
    static QStringList titles(QMenu* menu)
    {
        QStringList result;
        for (QAction* item : menu->actions())
            result.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return result;
    }

    std::shared_ptr<testing::LineGrammarParser> parser = std::make_shared<testing::LineGrammarParser>();
    Editor editor;
};

TEST_F(ContextMenuTest, GroupsComeInTheirOrderAndSourceItemsOnlyInEditableSource)
{
    use(QStringLiteral("source.test"), QStringLiteral("x = 1"), { 0, 1 });
    editor.setCompletionController(std::make_unique<RealCompletion>());
    auto built = menu();
    ASSERT_TRUE(built);
    EXPECT_EQ(titles(built.get()),
        QStringList({ "Show Completions", "Search the Web", "-", "Auto-Indent", "Shift Right", "Shift Left",
            "Un/Comment Lines", "-", "Cut", "Copy", "Paste", "-", "Show Color Scopes" }));
    EXPECT_EQ(built->actions().first()->shortcut(), QKeySequence(Qt::Key_Escape));

    // An empty selection drops the web search, and a grammar outside source code drops the
    // indenting and commenting group together with its separator.
    use(QStringLiteral("text.plain"), QStringLiteral("words"), { 0, 0 });
    EXPECT_EQ(titles(menu().get()),
        QStringList({ "Show Completions", "-", "Cut", "Copy", "Paste", "-", "Show Color Scopes" }));

    editor.setEditable(false);
    use(QStringLiteral("source.test"), QStringLiteral("x = 1"), { 0, 0 });
    // The completion controller is still set, but a read-only editor offers neither completions
    // nor the source items. Cut and Paste stay listed all the same.
    EXPECT_EQ(titles(menu().get()), QStringList({ "Cut", "Copy", "Paste", "-", "Show Color Scopes" }));
}

TEST_F(ContextMenuTest, AClickMatchingAMultipleSelectionMaskOpensNoMenu)
{
    editor.preferences()->setPreference(QStringLiteral("multipleSelectionsEventMasks"),
        QVariantList { QVariant::fromValue(EventModifier::Control) }, true);
    // Qt's Meta modifier is what matches the Control mask here. The match is exact: with Shift
    // added the click is an ordinary one again.
    EXPECT_FALSE(menu(Qt::MetaModifier));
    EXPECT_TRUE(menu(Qt::MetaModifier | Qt::ShiftModifier));
}

TEST_F(ContextMenuTest, TheWebSearchPutsTheLanguageBeforeTheTextAndJoinsWithPlus)
{
    // Reads the value as it is encoded in the address, so that the joining plus signs are compared
    // literally.
    const auto query
        = [](const QUrl& url) { return QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyEncoded); };
    EXPECT_EQ(query(Editor::webSearchUrl(QStringLiteral("L"), QStringLiteral("a  b"))), QStringLiteral("L+a+b"));
    // A run of mixed white space counts as one break, and an empty language adds no plus in front.
    EXPECT_EQ(query(Editor::webSearchUrl(QString(), QStringLiteral("a \t\nb"))), QStringLiteral("a+b"));
    // Unescaped, "&" would end the value and "#" would start the fragment; getting the whole text
    // back shows that both were encoded.
    const QUrl url = Editor::webSearchUrl(QString(), QStringLiteral("x&y=z#"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("q")), QStringLiteral("x&y=z#"));
}

TEST_F(ContextMenuTest, CopyIsEnabledByAnyNonEmptySelectionAndUndoNamesTheAction)
{
    use(QStringLiteral("text.plain"), QStringLiteral("abc def"), { 0, 0 });
    QAction copy, cut, undo, redo, breakpoint;
    Responder::setItemAction(&copy, QStringLiteral("copy:"), &editor);
    Responder::setItemAction(&cut, QStringLiteral("cut:"), &editor);
    Responder::setItemAction(&undo, QStringLiteral("undo:"), &editor);
    Responder::setItemAction(&redo, QStringLiteral("redo:"), &editor);
    Responder::setItemAction(&breakpoint, QStringLiteral("toggleBreakpoint:"), &editor);
    // Two carets select nothing. Below, "def" at 4+3 is enough, although the first range is still
    // empty.
    editor.setSelectedRanges({ Range(0, 0), Range(4, 0) });
    EXPECT_FALSE(editor.validateMenuItem(&copy));
    EXPECT_FALSE(editor.validateMenuItem(&cut));
    editor.setSelectedRanges({ Range(0, 0), Range(4, 3) });
    EXPECT_TRUE(editor.validateMenuItem(&copy));
    EXPECT_TRUE(editor.validateMenuItem(&cut));

    EXPECT_FALSE(editor.validateMenuItem(&undo));
    // Named before the change, so that the undo group made by the change carries the name, and the
    // redo item shows it too after the undo.
    editor.history().setHistoryName(QStringLiteral("Shift Right"));
    editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("  "));
    editor.endEditorEventGrouping();
    EXPECT_TRUE(editor.validateMenuItem(&undo));
    EXPECT_TRUE(undo.text().contains(QStringLiteral("Shift Right"))) << undo.text().toStdString();
    editor.undo(nullptr);
    editor.endEditorEventGrouping();
    EXPECT_TRUE(editor.validateMenuItem(&redo));
    EXPECT_TRUE(redo.text().contains(QStringLiteral("Shift Right"))) << redo.text().toStdString();

    EXPECT_FALSE(editor.validateMenuItem(&breakpoint));
    // An empty list is enough to enable the command: what counts is that breakpoints were set at
    // all, not that there are some.
    editor.setBreakpoints(QList<Breakpoint> {});
    EXPECT_TRUE(editor.validateMenuItem(&breakpoint));
}

} // namespace
} // namespace qv

/*
 * Drives the document editor through its public calls and compares what its host, its bar and its
 * text show afterwards. Tests of the document editor build a fixture that joins an editor, a bar
 * and a recording host; the host's fields set the circumstances (path, running state,
 * documentation) and log what the editor reported. Edits run inside an event of the fixture,
 * because history changes reach the host when the event ends. Symbols arrive later, so tests that
 * need them poll first. The conversion question, the symbol grammar provider, the clipboard and
 * the user defaults belong to the process and not to one fixture, so a test sets them before it
 * relies on them.
 */
#include "editor/document/document_editor.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/document/tests/document_editor_test_support.h"
#include "editor/symbols/symbol_list.h"
#include "editor/view/editor_neighbours.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QThread>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Kind = DocumentEditorHost::ChangeKind;
using test::DocumentEditorFixture;

// ---- The change count follows the history

TEST(DocumentEditor, ChangeCountsFollowTheHistory)
{
    DocumentEditorFixture f(QStringLiteral("abc\n"));
    DocumentEditor& editor = *f.editor;
    // A single edit in an event of its own gives the host exactly one Done. The list is cleared
    // before the next step, so each check sees that step's report alone.
    f.edit({ 0, 0 }, QStringLiteral("x"));
    EXPECT_EQ(f.host.changes, QList<Kind> { Kind::Done });

    f.host.changes.clear();
    f.inEvent([&] { editor.undo(nullptr); });
    EXPECT_EQ(f.host.changes, QList<Kind> { Kind::Undone });

    f.host.changes.clear();
    f.inEvent([&] { editor.redo(nullptr); });
    EXPECT_EQ(f.host.changes, QList<Kind> { Kind::Redone });

    f.host.changes.clear();
    // Three insertions share one event, yet the host must hear Done three times: the report counts
    // the steps added to the history, not the events.
    f.inEvent([&] {
        editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("1"));
        editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("2"));
        editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("3"));
    });
    EXPECT_EQ(f.host.changes, (QList<Kind> { Kind::Done, Kind::Done, Kind::Done }));

    // Changes read from the file count for nothing, either way.
    f.host.changes.clear();
    f.inEvent([&] {
        // The history's size before the change marks where the new entries begin. The loop below
        // flags just those entries, and it does so while the event is still open, because the flag
        // has to be in place before the event's end turns history movement into reports.
        const std::size_t before = editor.history().history().size();
        editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("disk"));
        for (std::size_t i = before; i < editor.history().history().size(); ++i)
            editor.history().history()[i]->flags |= ReadFromFile;
    });
    EXPECT_TRUE(f.host.changes.isEmpty());

    // A save within the event: what came before it is reported then, and only the rest at the end.
    f.host.changes.clear();
    f.inEvent([&] {
        editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("a"));
        // Reports the first insertion in the middle of the event. The list is checked and cleared
        // inside the lambda, so a second report of that insertion at the event's end would show up
        // as an extra Done.
        editor.reportHistoryMovementSoFar();
        EXPECT_EQ(f.host.changes, QList<Kind> { Kind::Done });
        f.host.changes.clear();
        // Keeps the second insertion a history step of its own, apart from the one that was
        // already reported; the single Done expected at the end stands for it.
        editor.history().breakUndoCoalescing();
        editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("b"));
    });
    EXPECT_EQ(f.host.changes, QList<Kind> { Kind::Done });

    f.host.changes.clear();
    // Emptying the history is told as one Cleared, not as an Undone for each step that went away.
    f.inEvent([&] { editor.history().clearUserHistory(); });
    EXPECT_EQ(f.host.changes, QList<Kind> { Kind::Cleared });
}

// ---- Quick navigation

TEST(DocumentEditor, TheLineProviderAnswersLineRequestsOnly)
{
    DocumentEditorFixture f(QStringLiteral("one\ntwo\nthree"));
    struct Row {
        const char* query;
        bool lists;
    };
    // A query lists lines when it is a beginning or short form of the word in either case, a
    // number, or both together. Words that merely share the first letters, a number with a letter
    // behind it, and the empty query list nothing.
    const Row rows[] = { { "l", true }, { "Line", true }, { "ln 12", true }, { "12", true }, { "li12", true },
        { "LINE 3", true }, { "foo", false }, { "label", false }, { "list", false }, { "12a", false },
        { "", false } };
    for (const Row& row : rows) {
        const auto results = f.host.search(QStringLiteral("line"), QString::fromLatin1(row.query));
        // A refused query still gets an answer, namely an empty list. No answer at all is a
        // different outcome, and the end of this test expects it for an editor that is not in
        // front.
        ASSERT_TRUE(results) << row.query;
        if (!row.lists) {
            EXPECT_TRUE(results->isEmpty()) << row.query;
            continue;
        }
        // The number in the query does not filter the rows: "ln 12" asks for a line this text does
        // not have and still gets all three lines.
        ASSERT_EQ(results->size(), 3) << row.query;
        // Identifiers and titles count lines from 1 while the result list counts from 0, hence the
        // n - 1.
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(results->at(n - 1).identifier, QString::number(n));
            EXPECT_EQ(results->at(n - 1).title, QStringLiteral("Line %1").arg(n));
            EXPECT_EQ(results->at(n - 1).subtitle, f.host.name);
            EXPECT_EQ(results->at(n - 1).priority, 4);
        }
    }
    {
        const auto results = f.host.search(QStringLiteral("line"), QStringLiteral("2"));
        results->at(1).block();
        EXPECT_EQ(f.editor->selectedRange().location, 4);
    }
    f.host.front = false;
    EXPECT_FALSE(f.host.search(QStringLiteral("line"), QStringLiteral("2")));
}

// Resolves the scopes, then polls until a symbol list exists, holds symbols, is valid and has no
// update pending. The last condition matters to tests that compare rebuild counts: a pending
// update would otherwise run later and shift the count. Callers assert the result, so a failed
// wait ends the test before the symbols are dereferenced.
bool waitForSymbols(DocumentEditorFixture& f)
{
    f.resolveScopes();
    return waitUntil([&] {
        const SymbolList* list = f.editor->symbolList();
        return list && list->symbols() && !list->isInvalid() && !f.editor->scheduledUpdateSymbols();
    });
}

const QString SymbolText = QStringLiteral("// intro\n"
                                          "class Alpha {\n"
                                          "func run(a) {\n"
                                          "}\n"
                                          "}\n"
                                          "class Beta {\n"
                                          "func run(a) {\n"
                                          "}\n"
                                          "}\n");

TEST(DocumentEditor, SymbolResultsOfEqualTitlesStayApart)
{
    DocumentEditorFixture f(SymbolText);
    f.host.path = QStringLiteral("/tmp/notes.mini");
    ASSERT_TRUE(waitForSymbols(f));
    const auto results = f.host.search(QStringLiteral("symbols"), QString());
    ASSERT_TRUE(results);
    QStringList titles;
    QSet<QString> identifiers;
    for (const DocumentEditorSearchResult& result : *results) {
        titles.append(result.title);
        identifiers.insert(result.identifier);
        EXPECT_EQ(result.priority, 7);
    }
    EXPECT_EQ(titles.count(QStringLiteral("run(a)")), 2) << titles.join(QStringLiteral(" | ")).toStdString();
    // The set drops duplicates, so equal sizes prove that no two results share an identifier, the
    // two run(a) rows included.
    EXPECT_EQ(identifiers.size(), results->size());
    const auto second = std::find_if(results->rbegin(), results->rend(),
        [](const DocumentEditorSearchResult& r) { return r.title == QStringLiteral("run(a)"); });
    ASSERT_NE(second, results->rend());
    EXPECT_EQ(second->subtitle, QStringLiteral("/tmp/notes.mini:7"));
    second->block();
    EXPECT_EQ(f.editor->selectedRange(), f.editor->lineRangeForLineIndex(6));
}

// A title found twice on one line (here a mark written twice in a comment) is one row: both would show
// the same title and line and go to the same place.
TEST(DocumentEditor, ATitleTwiceOnOneLineIsOneSymbolResult)
{
    DocumentEditorFixture f;
    f.host.path = QStringLiteral("/tmp/todo.mini");
    DocumentEditor::setSymbolGrammarSupportProvider([] {
        QVariantMap support = test::miniLanguageSupport();
        QVariantList rules = support.value(QStringLiteral("symbolList")).toList();
        rules.append(QVariantMap { { QStringLiteral("scope"), QStringLiteral("storage.type.class.todo") },
            { QStringLiteral("kind"), QStringLiteral("function") } });
        support.insert(QStringLiteral("symbolList"), rules);
        return QList<QVariantMap> { support };
    });
    f.editor->setString(QStringLiteral("// TODO TODO\nclass Alpha {\n}\n"));
    ASSERT_TRUE(waitForSymbols(f));
    const auto results = f.host.search(QStringLiteral("symbols"), QString());
    ASSERT_TRUE(results);
    QStringList titles;
    // Title and subtitle are joined into one string, so a count of 1 speaks about the pair of
    // title and line, which is what a person sees in the row.
    for (const DocumentEditorSearchResult& result : *results)
        titles.append(result.title + QLatin1Char('@') + result.subtitle);
    EXPECT_EQ(titles.count(QStringLiteral("TODO@/tmp/todo.mini:1")), 1) << titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(titles.count(QStringLiteral("Alpha@/tmp/todo.mini:2")), 1) << titles.join(QStringLiteral(" | ")).toStdString();
}

// ---- Breakpoints, grammar, paste and menus

TEST(DocumentEditor, BreakpointsAreEnabledUnlessARunGoesOnWithoutTheDebugger)
{
    DocumentEditorFixture f;
    struct Row {
        bool processing;
        bool debugging;
        bool enabled;
    };
    // The three rows fit one condition: breakpoints are enabled when nothing is running, or when
    // what runs is being debugged.
    for (const Row& row : { Row { false, false, true }, Row { true, false, false }, Row { true, true, true } }) {
        f.host.processing = row.processing;
        f.host.debugging = row.debugging;
        EXPECT_EQ(f.editor->breakpointsEnabled(), row.enabled) << row.processing << row.debugging;
    }
}

TEST(DocumentEditor, TheSameGrammarAgainChangesNothing)
{
    DocumentEditorFixture f(SymbolText);
    ASSERT_TRUE(waitForSymbols(f));
    // The count is read after the symbols have settled, so a later difference could come only from
    // the grammar changes below.
    const int builds = f.editor->symbolRebuildCount();
    f.editor->setGrammar(QStringLiteral("source.mini"));
    EXPECT_TRUE(f.host.consoleGrammars.isEmpty());
    EXPECT_FALSE(f.editor->scheduledUpdateSymbols());
    // A grammar that really differs is passed on to the console at once, while the symbols are
    // merely scheduled for an update; the rebuild count therefore still equals the earlier one.
    f.editor->setGrammar(QStringLiteral("text.plain"));
    EXPECT_EQ(f.host.consoleGrammars, QStringList { QStringLiteral("text.plain") });
    EXPECT_TRUE(f.editor->scheduledUpdateSymbols());
    EXPECT_EQ(f.editor->symbolRebuildCount(), builds);
    EXPECT_EQ(f.host.languageAttributeWrites, 0);
    // Choosing a grammar from the menu does one thing more than setGrammar: it also writes the
    // language attribute. That is why the writes go from 0 to 1 here, though the console had
    // already been told of one grammar before.
    f.editor->syntaxMenuItemClicked(QStringLiteral("source.mini"));
    EXPECT_EQ(f.host.consoleGrammars.size(), 2);
    EXPECT_EQ(f.host.languageAttributeWrites, 1);
}

TEST(DocumentEditor, PastingOverAWholeNewDocumentGoesThroughTheDocument)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    struct Row {
        const char* path;
        Range selection;
        bool throughDocument;
    };
    // The paste goes through the document when two things hold together: the document has no path,
    // and the selection covers the whole text, here all 5 characters of "hello". The second row
    // breaks the first condition and the third row breaks the second.
    const Row rows[] = { { "", { 0, 5 }, true }, { "/tmp/saved.mini", { 0, 5 }, false }, { "", { 1, 2 }, false } };
    for (const Row& row : rows) {
        DocumentEditorFixture f(QStringLiteral("hello"));
        f.host.path = QString::fromLatin1(row.path);
        f.editor->setSelectedRange(row.selection);
        f.inEvent([&] { f.editor->paste(nullptr); });
        EXPECT_EQ(f.host.clipboardPastes, row.throughDocument ? 1 : 0) << row.path;
        // The fake host merely counts the paste it is handed, so the text must still be "hello" in
        // that case. In the other rows the editor pastes by itself and the text changes, for
        // example to "hpastedlo" for the selection { 1, 2 }.
        EXPECT_EQ(f.editor->textInRange({ 0, f.editor->textLength() }) == QStringLiteral("hello"), row.throughDocument)
            << row.path;
    }
}

TEST(DocumentEditor, TheBreakpointItemNamesWhatItWillDo)
{
    DocumentEditorFixture f(QStringLiteral("a\nb\nc\n"));
    QMenu menu;
    EXPECT_TRUE(f.editor->debuggingContextMenuItems(&menu).isEmpty()); // no breakpoint list yet
    f.editor->setBreakpointsFromDocument(QList<Breakpoint> { Breakpoint::withLine(2) });
    struct Row {
        QList<Range> selections;
        QString title;
    };
    const Row rows[] = {
        { { Range(0, 0) }, QStringLiteral("Set Breakpoint") },
        { { Range(2, 1) }, QStringLiteral("Remove Breakpoint") },
        { { Range(0, 0), Range(2, 0) }, QStringLiteral("Set/Remove Breakpoint") },
    };
    for (const Row& row : rows) {
        f.editor->setSelectedRanges(row.selections);
        const QList<QAction*> items = f.editor->debuggingContextMenuItems(&menu);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first()->text(), row.title);
    }
    EXPECT_EQ(f.host.breakpointWrites, 0); // set from the document: nothing written back
    f.editor->setSelectedRange({ 0, 0 });
    f.editor->debuggingContextMenuItems(&menu).first()->trigger();
    EXPECT_TRUE(f.editor->breakpointList().breakpointAtLine(1));
    EXPECT_EQ(f.host.breakpointWrites, 1);
}

// ---- The indentation pop-up

QStringList checkedTitles(const QMenu& menu)
{
    // Collects the checked actions in menu order. The pop-up checks two at a time, one for the
    // kind of indentation and one for the width, so callers compare a list such as "Tabs" and "4".
    QStringList titles;
    for (const QAction* action : menu.actions()) {
        if (action->isChecked())
            titles.append(action->text());
    }
    return titles;
}

TEST(DocumentEditorBar, TheBarHoldsItsItemsInOrderAndTheIndentationPopUpShowsTheMode)
{
    DocumentEditorFixture f;
    const QList<EditorBarItem*> items = f.bar.items();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isFlexible());
    EXPECT_EQ(items[1], f.editor->symbolPopUpItem());
    EXPECT_EQ(items[2], f.editor->tabPopUpItem());
    EXPECT_EQ(items[3], f.editor->selectionItem());
    EXPECT_EQ(f.editor->symbolPopUpItem()->button()->title(), QStringLiteral("Symbol"));

    EXPECT_EQ(f.editor->tabPopUpItem()->button()->title(), QStringLiteral("Tabs: 4"));
    EXPECT_EQ(checkedTitles(*f.editor->tabPopUpItem()->tabMenu()), (QStringList { QStringLiteral("Tabs"), QStringLiteral("4") }));
    // The first field of the mode says whether spaces are used and the second is the width, so {
    // true, 2 } must read "Spaces: 2". Title and check marks follow without a click.
    f.editor->setTabMode({ true, 2 });
    EXPECT_EQ(f.editor->tabPopUpItem()->button()->title(), QStringLiteral("Spaces: 2"));
    EXPECT_EQ(checkedTitles(*f.editor->tabPopUpItem()->tabMenu()), (QStringList { QStringLiteral("Spaces"), QStringLiteral("2") }));
}

// Answers the conversion question in place of a dialog and records how often it was asked and with
// what text. The installed callback keeps a pointer to this object, so the object must outlive
// every click that could ask. The answer is read when the question comes, and the reply is given
// before the callback returns, so a test can check the outcome right after the click.
struct Conversion {
    int asked = 0;
    QString message;
    DocumentEditor::ConversionAnswer answer = DocumentEditor::ConversionAnswer::Convert;
    void install()
    {
        DocumentEditor::setConversionQuestion(
            [this](QWidget*, const QString& text, const QString&, std::function<void(DocumentEditor::ConversionAnswer)> reply) {
                ++asked;
                message = text;
                reply(answer);
            });
    }
};

TEST(DocumentEditorBar, ChangingTheModeAsksOnlyWhenTheTextDisagrees)
{
    struct Row {
        const char* name;
        QString text;
        TabMode start;
        int tag;
        bool asks;
        TabMode after;
    };
    const QString tabbed = QStringLiteral("a {\n\tb\n}\n");
    const QString spaced = QStringLiteral("a {\n    b\n}\n");
    // Tag 100 chooses spaces, while 4 and 8 choose a width. The question comes up in the last row
    // alone, where tabs in the text contradict the new mode. Changing just the tab width touches
    // no character, and a text already indented with spaces has nothing to convert.
    const Row rows[] = {
        { "spaces again", spaced, { true, 4 }, 100, false, { true, 4 } },
        { "the same width", tabbed, { false, 4 }, 4, false, { false, 4 } },
        { "tab width only", tabbed, { false, 4 }, 8, false, { false, 8 } },
        { "text already in spaces", spaced, { false, 4 }, 100, false, { true, 4 } },
        { "tabbed text to spaces", tabbed, { false, 4 }, 100, true, { true, 4 } },
    };
    for (const Row& row : rows) {
        DocumentEditorFixture f(row.text);
        Conversion conversion;
        // With this answer the mode still changes while the text stays as it was, so the checks
        // below can expect the row's own text in every case, asked or not.
        conversion.answer = DocumentEditor::ConversionAnswer::DontConvert;
        conversion.install();
        f.editor->setTabMode(row.start);
        f.inEvent([&] { f.editor->tabPopUpDidClick(row.tag); });
        EXPECT_EQ(conversion.asked, row.asks ? 1 : 0) << row.name;
        EXPECT_EQ(f.editor->tabMode(), row.after) << row.name;
        EXPECT_EQ(f.editor->textInRange({ 0, f.editor->textLength() }), row.text) << row.name;
    }
}

TEST(DocumentEditorBar, ConvertingTheIndentationUndoesTextAndModeTogether)
{
    const QString tabbed = QStringLiteral("a {\n\tb {\n\t\tc\n\t}\n}\n");
    const QString spaced = QStringLiteral("a {\n    b {\n        c\n    }\n}\n");
    DocumentEditorFixture f(tabbed);
    Conversion conversion;
    conversion.install();
    // At width 4 each leading tab becomes four spaces, so the line with two tabs ends up with
    // eight. The mode changes in the same event, which is why the single undo below must bring
    // back both the text and "Tabs: 4".
    f.inEvent([&] { f.editor->tabPopUpDidClick(100); });
    EXPECT_EQ(conversion.message,
        QStringLiteral("Would you like to convert the existing indentation in this document to 4 spaces?"));
    const auto text = [&] { return f.editor->textInRange({ 0, f.editor->textLength() }); };
    EXPECT_EQ(text(), spaced);
    EXPECT_EQ(f.editor->tabPopUpItem()->button()->title(), QStringLiteral("Spaces: 4"));

    f.inEvent([&] { f.editor->undo(nullptr); });
    EXPECT_EQ(text(), tabbed);
    EXPECT_EQ(f.editor->tabMode(), (TabMode { false, 4 }));
    EXPECT_EQ(f.editor->tabPopUpItem()->button()->title(), QStringLiteral("Tabs: 4"));

    f.inEvent([&] { f.editor->redo(nullptr); });
    EXPECT_EQ(text(), spaced);
    EXPECT_EQ(f.editor->tabMode(), (TabMode { true, 4 }));

    // Back to tabs at width 2 for a text in 4 spaces: the levels are kept, nothing is re-indented.
    DocumentEditorFixture g(QStringLiteral("x\n    y\n      z\n"));
    conversion.install();
    g.editor->setTabMode({ true, 2 });
    // Tag 101 chooses tabs. At width 2, four leading spaces are two levels and give two tabs, and
    // six are three levels and give three tabs.
    g.inEvent([&] { g.editor->tabPopUpDidClick(101); });
    EXPECT_EQ(conversion.message, QStringLiteral("Would you like to convert the existing indentation in this document to tabs?"));
    EXPECT_EQ(g.editor->textInRange({ 0, g.editor->textLength() }), QStringLiteral("x\n\t\ty\n\t\t\tz\n"));
}

TEST(DocumentEditorBar, CancellingTheConversionLeavesModeAndText)
{
    DocumentEditorFixture f(QStringLiteral("a {\n\tb\n}\n"));
    Conversion conversion;
    conversion.answer = DocumentEditor::ConversionAnswer::Cancel;
    conversion.install();
    f.inEvent([&] { f.editor->tabPopUpDidClick(100); });
    EXPECT_EQ(conversion.asked, 1);
    EXPECT_EQ(f.editor->tabMode(), (TabMode { false, 4 }));
    // Cancelling leaves no trace in the history either: the host hears of no change, so the
    // document does not count as edited.
    EXPECT_TRUE(f.host.changes.isEmpty());
}

// ---- The symbol pop-up

TEST(DocumentEditorBar, TheSymbolPopUpFollowsTheCaret)
{
    DocumentEditorFixture f(SymbolText);
    ASSERT_TRUE(waitForSymbols(f));
    PopUpButtonEditorBarItem* popUp = f.editor->symbolPopUpItem();
    f.editor->setSelectedRange({ 2, 0 }); // in the comment before every symbol
    f.editor->updateSymbolListSelection();
    EXPECT_EQ(popUp->button()->title(), QStringLiteral("Symbol"));

    // "class " has six characters, so an offset of 7 puts the caret behind the B, inside the name.
    const Index inBeta = SymbolText.indexOf(QStringLiteral("class Beta")) + 7;
    f.editor->setSelectedRange({ inBeta, 0 });
    f.editor->symbolPopUpWillPopUp();
    // Items of the pop-up and symbols run in the same order, so the selected item's index can be
    // used on the symbol list directly. The index is checked first, because it may be negative
    // when no symbol is selected.
    const auto& symbols = *f.editor->symbolList()->symbols();
    ASSERT_GE(popUp->selectedItemIndex(), 0);
    EXPECT_EQ(symbols.at(popUp->selectedItemIndex()).title, QStringLiteral("Beta"));
    f.editor->updateSymbolListSelection();
    EXPECT_EQ(popUp->button()->title(), QStringLiteral("Beta"));

    // Choosing a symbol selects its whole line.
    f.editor->setSelectedRange({ 0, 0 });
    // Moving the caret to the start did not refresh the pop-up, so its selected item is still
    // Beta. The click must follow that item and not the caret, and so it selects line index 5.
    popUp->setSelectedItemIndex(popUp->selectedItemIndex());
    f.editor->symbolPopUpDidClick();
    EXPECT_EQ(f.editor->selectedRange(), f.editor->lineRangeForLineIndex(5));
}

TEST(DocumentEditorBar, TenQuickEditsCauseOneRebuild)
{
    DocumentEditorFixture f(SymbolText);
    ASSERT_TRUE(waitForSymbols(f));
    const int before = f.editor->symbolRebuildCount();
    // Each edit arrives in an event of its own. Together they may leave no more than one pending
    // update, so right after the loop the rebuild count has not moved.
    for (int i = 0; i < 10; ++i)
        f.edit({ 0, 0 }, QStringLiteral("x"));
    f.resolveScopes();
    EXPECT_TRUE(f.editor->scheduledUpdateSymbols());
    EXPECT_EQ(f.editor->symbolRebuildCount(), before);
    ASSERT_TRUE(waitUntil([&] { return f.editor->symbolRebuildCount() > before; }));
    // Waiting for the first rebuild alone would not notice a second one still scheduled. Once the
    // list is settled again, the count must have grown by exactly one.
    ASSERT_TRUE(waitForSymbols(f));
    EXPECT_EQ(f.editor->symbolRebuildCount(), before + 1);
}

// The symbol list of a large text shown but not yet painted is built once it has painted; a small one
// at once.
TEST(DocumentEditorBar, ALargeShownTextBuildsItsSymbolsOnceItHasPainted)
{
    for (const bool large : { true, false }) {
        SCOPED_TRACE(large ? "large" : "small");
        // The integer division rounds down, so one more copy takes the text past the limit. With a
        // limit of 1000 and the 72 characters of SymbolText, 1000 / 72 gives 13, and 14 copies
        // make 1008.
        DocumentEditorFixture f(large ? SymbolText.repeated(Editor::LargeTextLength / SymbolText.size() + 1) : SymbolText);
        const int before = f.editor->symbolRebuildCount();
        f.editor->show();
        // No events are handled between show and this call, so the editor is visible but has not
        // painted. The wait below lets events through; by the time the large text has its symbols,
        // it must have painted.
        f.editor->updateSymbols();
        EXPECT_EQ(f.editor->symbolRebuildCount(), large ? before : before + 1);
        EXPECT_EQ(f.editor->scheduledUpdateSymbols(), large);
        if (large) {
            ASSERT_TRUE(waitUntil([&] { return f.editor->symbolRebuildCount() > before; }));
            EXPECT_TRUE(f.editor->hasPainted());
        }
    }
}

// ---- Documentation look-up

class FakeCompletion : public EditorCompletionController {
public:
    Range completionRange = Range::invalid();
    std::function<void()> onComplete;
    int currentMode = 0;
    bool isCompletionAvailable() const override { return true; }
    int mode() const override { return currentMode; }
    void setMode(int mode) override { currentMode = mode; }
    Range currentCompletionRange() const override { return completionRange; }
    Range completionRangeWithString(const QString&, Range, const CharacterSet&) const override { return completionRange; }
    void completeWithoutChangingMode() override
    {
        if (onComplete)
            onComplete();
    }
};

TEST(DocumentEditorLookUp, WithoutDocumentationTheEditorBeepsAndOffersNoItem)
{
    DocumentEditorFixture f(QStringLiteral("func print(a) {\n}\n"));
    f.editor->setSelectedRange({ 6, 0 });
    f.editor->lookUpSymbolInDocs(nullptr);
    EXPECT_EQ(f.editor->beeps, 1);
    QMenu menu;
    EXPECT_TRUE(f.editor->docsContextMenuItems(&menu).isEmpty());

    test::FakeDocumentation docs;
    // Documentation that exists but is unavailable must act like none at all: another beep, no
    // menu item, and no look-up passed on.
    docs.available = false;
    f.host.docs = &docs;
    f.editor->lookUpSymbolInDocs(nullptr);
    EXPECT_EQ(f.editor->beeps, 2);
    EXPECT_TRUE(f.editor->docsContextMenuItems(&menu).isEmpty());
    EXPECT_TRUE(docs.lookups.isEmpty());
}

TEST(DocumentEditorLookUp, TheWordAtTheCaretIsLookedUpWithItsContext)
{
    DocumentEditorFixture f(QStringLiteral("a\nfunc print(a) {\n}\n"));
    test::FakeDocumentation docs;
    f.host.docs = &docs;
    f.editor->setSelectedRange({ 9, 0 }); // inside "print"
    QMenu menu;
    const QList<QAction*> items = f.editor->docsContextMenuItems(&menu);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->text(), QStringLiteral("Look Up in the Docs"));
    f.editor->lookUpSymbolInDocs(nullptr);
    ASSERT_EQ(docs.lookups.size(), 1);
    EXPECT_EQ(docs.lookups[0].term, QStringLiteral("print"));
    EXPECT_EQ(docs.lookups[0].context.value(QStringLiteral("line")).toString(), QStringLiteral("func print(a) {\n"));
    // The location counts from the start of the line, not of the text. "print" begins at character
    // 7 and its line at character 2, which gives 5.
    EXPECT_EQ(docs.lookups[0].context.value(QStringLiteral("location")).toULongLong(), 5u);
    EXPECT_TRUE(docs.lookups[0].context.value(QStringLiteral("scope")).toString().contains(QStringLiteral("source.mini")));

    // A selection is looked up as it stands, markup characters and all: the term is data.
    const QString odd = QStringLiteral("a\"</b>'");
    f.editor->setString(odd + QStringLiteral("\n"));
    f.editor->setSelectedRange({ 0, odd.size() });
    f.editor->lookupSelectedStringInDocs(f.editor.get());
    ASSERT_EQ(docs.lookups.size(), 2);
    EXPECT_EQ(docs.lookups[1].term, odd);

    // Nothing at the caret: a beep and no look-up.
    f.editor->setString(QStringLiteral("  \n"));
    f.editor->setSelectedRange({ 1, 0 });
    f.editor->lookupSelectedStringInDocs(nullptr);
    EXPECT_EQ(docs.lookups.size(), 2);
    EXPECT_EQ(f.editor->beeps, 1);
}

TEST(DocumentEditorLookUp, CompletionFindsTheIdentifierElseThePlainWordIsLookedUp)
{
    DocumentEditorFixture f(QStringLiteral("func print(a) {\n}\n"));
    test::FakeDocumentation docs;
    f.host.docs = &docs;
    auto owned = std::make_unique<FakeCompletion>();
    // The plain pointer is taken before ownership moves to the editor, so the test can still
    // change the range and read the mode afterwards.
    FakeCompletion* completion = owned.get();
    f.editor->setCompletionController(std::move(owned));
    completion->completionRange = { 5, 5 };
    QList<DocumentEditor::CompletionResult> answer;
    // The answer is captured by reference, so assigning a new one below changes what the next
    // look-up receives without another hook.
    completion->onComplete = [&] { f.editor->completionDidGenerateRequestedResults(answer); };
    f.editor->setSelectedRange({ 7, 0 });

    // The completion's string equals the word in the range, so its identifier is looked up in
    // place of the plain word, and its details go along.
    answer = { { QStringLiteral("mini.print"), QStringLiteral("print"), QStringLiteral("print"),
        { { QStringLiteral("kind"), QStringLiteral("function") } } } };
    f.editor->lookUpSymbolInDocs(nullptr);
    EXPECT_EQ(completion->currentMode, 4);
    EXPECT_EQ(docs.loading, 1);
    ASSERT_EQ(docs.lookups.size(), 1);
    EXPECT_EQ(docs.lookups[0].term, QStringLiteral("mini.print"));
    EXPECT_EQ(docs.lookups[0].completion.value(QStringLiteral("kind")).toString(), QStringLiteral("function"));

    // "printf" merely starts with the word in the text. That is no match, so the plain word
    // "print" is looked up and no completion details are passed.
    answer = { { QStringLiteral("mini.printf"), QStringLiteral("printf"), QStringLiteral("printf"), {} } };
    f.editor->lookUpSymbolInDocs(nullptr);
    ASSERT_EQ(docs.lookups.size(), 2);
    EXPECT_EQ(docs.lookups[1].term, QStringLiteral("print"));
    EXPECT_TRUE(docs.lookups[1].completion.isEmpty());

    // Nothing to look up: the loading state ends with a beep.
    completion->completionRange = { 7, 0 };
    answer = {};
    const int loading = docs.loading;
    f.editor->lookUpSymbolInDocs(nullptr);
    EXPECT_EQ(docs.lookups.size(), 2);
    EXPECT_EQ(docs.loading, loading);
    EXPECT_EQ(f.editor->beeps, 1);

    // A chosen completion: its identifier, else its string.
    f.editor->performDocumentationLookupForCompletion({ QString(), QStringLiteral("len"), QString(), {} }, true);
    ASSERT_EQ(docs.lookups.size(), 3);
    EXPECT_EQ(docs.lookups[2].term, QStringLiteral("len"));
    EXPECT_TRUE(docs.lookups[2].autolookup);
}

TEST(DocumentEditorLookUp, AModifierClickOnAWordSelectsAndLooksItUpButNotFarFromTheText)
{
    DocumentEditorFixture f(QStringLiteral("func print(a) {\n}\n"));
    test::FakeDocumentation docs;
    f.host.docs = &docs;
    f.editor->resize(600, 400);
    LayoutManager* lm = f.editor->layoutManager();
    ASSERT_NE(lm, nullptr);
    // Character 7 is the i of "print", so the centre of its glyph is a point well inside the word.
    // The layout gives the rectangle in the container's coordinates; adding the container's origin
    // turns it into a point of the editor.
    const Range glyphs = lm->glyphRangeForCharacterRange({ 7, 1 }, nullptr);
    const QRectF glyph
        = lm->boundingRectForGlyphRange(glyphs, f.editor->textContainer()).translated(f.editor->textContainerOrigin());
    ASSERT_FALSE(glyph.isEmpty());
    EXPECT_TRUE(f.editor->quickLookAtPoint(glyph.center()));
    ASSERT_EQ(docs.lookups.size(), 1);
    EXPECT_EQ(docs.lookups[0].term, QStringLiteral("print"));
    EXPECT_EQ(f.editor->selectedRange(), Range(5, 5));

    // Inside a selection of two words, the selection is looked up.
    f.editor->setSelectedRange({ 0, 10 });
    EXPECT_TRUE(f.editor->quickLookAtPoint(glyph.center()));
    ASSERT_EQ(docs.lookups.size(), 2);
    EXPECT_EQ(docs.lookups[1].term, QStringLiteral("func print"));
    EXPECT_EQ(f.editor->selectedRange(), Range(0, 10));

    // Far to the right of a short line the request is not the editor's.
    EXPECT_FALSE(f.editor->quickLookAtPoint(QPointF(glyph.right() + 400, glyph.center().y())));
    EXPECT_EQ(docs.lookups.size(), 2);
}

// ---- Selection label

TEST(SelectionLabel, DescribesTheSelection)
{
    const QString text = QStringLiteral("first line\n"
                                        "second line\n"
                                        "\tabcdef\n"
                                        "foo bar foo\n"
                                        "foo\n"
                                        "last");
    // A plain editor is enough here, because the label is made by a static function. As it is no
    // document editor, the label gets no part about selections above or below the visible area.
    Editor editor;
    editor.setString(text);
    editor.endEditorEventGrouping();
    const auto at = [&](int line) { return editor.lineRangeForLineIndex(line).location; };
    struct Row {
        const char* name;
        QList<Range> selections;
        QString label;
        bool columns = false;
    };
    // The lines start at characters 0, 11, 23, 31, 43 and 47. The caret in columns has offset 4
    // behind one tab of width 4, so its column is 4 + 1 + 3 = 8. Characters 11 to 42 are three
    // lines and 32 characters; one more reaches character 43 and so a fourth line. The word chosen
    // three times touches two lines, as two of the selections share one. Carets have equal, empty
    // text and count as identical.
    const Row rows[] = {
        { "caret", { Range(at(2) + 4, 0) }, QStringLiteral("Line 3, Character 5") },
        { "caret in columns", { Range(at(2) + 4, 0) }, QStringLiteral("Line 3, Column 8"), true },
        { "start of the text", { Range(0, 0) }, QStringLiteral("Line 1, Character 1") },
        { "ten characters", { Range(0, 10) }, QStringLiteral("10 Characters") },
        { "one character", { Range(0, 1) }, QStringLiteral("1 Character") },
        { "three whole lines", { Range(at(1), at(4) - at(1)) }, QStringLiteral("3 Lines, %1 Characters").arg(at(4) - at(1)) },
        { "one more character", { Range(at(1), at(4) - at(1) + 1) },
            QStringLiteral("4 Lines, %1 Characters").arg(at(4) - at(1) + 1) },
        { "the whole last line", { Range(at(5), 4) }, QStringLiteral("4 Characters") },
        { "same word on two lines", { Range(at(3), 3), Range(at(3) + 8, 3), Range(at(4), 3) },
            QStringLiteral("3 Selections, Identical, 2 Lines, 9 Characters") },
        { "same word on one line", { Range(at(3), 3), Range(at(3) + 8, 3) },
            QStringLiteral("2 Selections, Identical, 6 Characters") },
        { "two carets", { Range(1, 0), Range(at(1) + 2, 0) }, QStringLiteral("2 Selections, Identical, 2 Lines, 0 Characters") },
        { "carets at line starts", { Range(at(1), 0), Range(at(2), 0) },
            QStringLiteral("2 Selections, Identical, 2 Lines, 0 Characters") },
        { "different text", { Range(at(3), 3), Range(at(3) + 4, 3) }, QStringLiteral("2 Selections, 6 Characters") },
    };
    for (const Row& row : rows) {
        // The setting is written for every row, true or false, so a row does not inherit the
        // choice of the one before it.
        UserDefaults::standard().setBool(row.columns, QStringLiteral("SelectionLabelUsesColumns"));
        editor.setSelectedRanges(row.selections);
        EXPECT_EQ(DocumentEditor::selectionLabelStringForEditor(editor), row.label) << row.name;
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionLabelUsesColumns"));
}

TEST(SelectionLabel, SelectionsOutsideTheVisibleAreaAreCountedByTheirPiece)
{
    // Text of 100 characters, characters 40 to 60 visible.
    const QList<Range> visible { Range(40, 20) };
    struct Row {
        const char* name;
        QList<Range> selections;
        QList<qsizetype> above;
        QList<qsizetype> below;
    };
    // The hidden pieces are characters 0 to 40 and 60 to 100. The selection from 35 to 45 crosses
    // the edge at 40 and is counted nowhere. A caret at 40 belongs to the first visible character,
    // while a caret at 100 has no character after it and counts as below. The expected numbers are
    // indexes into the selections, so { 4 } means the fifth.
    const Row rows[] = {
        { "two above, one below", { Range(1, 2), Range(10, 0), Range(45, 1), Range(50, 3), Range(80, 2) }, { 0, 1 },
            { 4 } },
        { "straddling the top edge", { Range(35, 10), Range(70, 0) }, {}, { 1 } },
        { "caret at the first visible character", { Range(40, 0) }, {}, {} },
        { "caret at the end of the text", { Range(100, 0) }, {}, { 0 } },
    };
    for (const Row& row : rows) {
        // The function appends to the lists it is given, so every row needs fresh ones.
        QList<qsizetype> above;
        QList<qsizetype> below;
        DocumentEditor::selectionIndexesOutsideVisibleRanges(row.selections, visible, 100, &above, &below);
        EXPECT_EQ(above, row.above) << row.name;
        EXPECT_EQ(below, row.below) << row.name;
    }
}

TEST(SelectionLabel, TheDocumentEditorsLabelFollowsTheSelectionAndTheTabMode)
{
    DocumentEditorFixture f(QStringLiteral("\tab\n"));
    UserDefaults::standard().setBool(true, QStringLiteral("SelectionLabelUsesColumns"));
    f.editor->setSelectedRange({ 2, 0 });
    // Ends the open event, after which the label must show the new selection. With offset 2, one
    // tab and width 4, the column is 2 + 1 + 3 = 6.
    f.editor->endEditorEventGrouping();
    EXPECT_EQ(f.editor->selectionItem()->string(), QStringLiteral("Line 1, Column 6"));
    // The caret stays where it is, but the label must be made anew at once, because the tab now
    // counts as 2: the column becomes 2 + 1 + 1 = 4.
    f.editor->setTabMode({ false, 2 });
    EXPECT_EQ(f.editor->selectionItem()->string(), QStringLiteral("Line 1, Column 4"));
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionLabelUsesColumns"));
}

} // namespace
} // namespace qv

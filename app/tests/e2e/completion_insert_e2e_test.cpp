// Accepting a completion in the assembled program: templates that meet brackets already in the text,
// several carets, the newline after a word typed out in full, import statements of the language's
// modules, and the description pane with its small HTML. Python documents; the language's two modules
// are replaced by modules that offer known candidates.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/description/simple_html.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/word_completion_module.h"
#include "completion/panel/completion_cell_view.h"
#include "completion/panel/completion_panel_window.h"
#include "completion/panel/completion_table_view.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/scopes_protocol.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontInfo>
#include <QHelpEvent>
#include <QToolTip>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>

namespace qv::e2e {
namespace {

// Candidates with templates, descriptions and an import statement, as the language's first module.
class TemplateModule : public CompletionModule {
public:
    // The fixed candidates come back whatever has been typed; narrowing them to the word at the
    // caret happens outside the module. The errors test relies on that: it types "qqzz" and
    // expects no rows.
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(
        Range, const ScopesProtocol&, const QString&, const std::optional<QString>&, CompletionContext&) override
    {
        CompletionList items;
        // Each call makes a fresh Completion, so a change a test makes to one of these three
        // candidates, such as to its extraData, does not carry over into the next request.
        const auto add = [&](const QString& string, const QString& insertion, const QVariant& description) {
            CompletionPtr item = Completion::withString(string);
            item->insertion = insertion;
            item->description = description;
            item->dynamic = true;
            items.append(item);
        };
        // The only candidate with an insertion: brackets around two placeholders, which the
        // bracket, caret and import tests build on. It keeps its own description, so changing the
        // static one leaves it alone.
        add(QStringLiteral("formatted"), QStringLiteral("(<#value#>, <#spec#>)"),
            QStringLiteral("Formats a <b>value</b> with <code>spec</code>."));
        // Both candidates share the static description, read at the time of the request. A test
        // must set it before the key is pressed, not after the panel is up.
        add(QStringLiteral("elsewhere"), QString(), description);
        add(QStringLiteral("ellipsis"), QString(), description);
        // These are the test's own pointers, handed out again on every request, and they keep
        // whatever kind or insertion the test gave them.
        items.append(extra);
        return CompletionEntryList { CompletionEntry::withItems(items) };
    }
    // The two forms let a test tell the paths apart: a completion that was inserted gets the plain
    // statement, otherwise the statement carries a placeholder, whose marks must be gone by the
    // time it reaches the document.
    std::optional<QString> importStatementForCompletion(
        const Completion& completion, const ScopesProtocol&, Range* insertionRange, Range completed, bool wasInserted) override
    {
        if (completion.string != QLatin1String("formatted"))
            return std::nullopt;
        // Recorded only for "formatted", after the early return, so a test can check which range
        // the controller reported for the completed word.
        completedRanges.append(completed);
        *insertionRange = Range(0, 0);
        return wasInserted ? QStringLiteral("import first\n") : QStringLiteral("import <#first#>\n");
    }
    std::optional<CompletionError> completionError() override { return error; }
    // The registry builds the modules through factories, so a test has no instance to configure.
    // Static fields reach whichever instance answers, but they also outlive a test, which is why
    // SetUp resets them.
    static inline QVariant description;
    static inline QList<Range> completedRanges;
    static inline CompletionList extra;
    static inline std::optional<CompletionError> error;
};

// The document's words and any extra candidates, and a second import statement.
class SecondModule : public WordCompletionModule {
public:
    // Passes on what the word module finds and adds the extra candidates behind it. A word module
    // without an answer counts as an empty list, so this always returns a list and never nullopt.
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override
    {
        CompletionEntryList entries
            = WordCompletionModule::dynamicCompletions(range, scopes, filePath, target, context).value_or(CompletionEntryList());
        // Without extras no entry is appended, so tests that leave the list empty see exactly the
        // word module's own answer.
        if (!extra.isEmpty())
            entries.append(CompletionEntry::withItems(extra));
        return entries;
    }
    static inline CompletionList extra;
    // Uses the same place as the first module, the very start of the text. Inserted after the
    // first statement, this one therefore ends up above it.
    std::optional<QString> importStatementForCompletion(
        const Completion& completion, const ScopesProtocol&, Range* insertionRange, Range, bool) override
    {
        if (completion.string != QLatin1String("formatted"))
            return std::nullopt;
        *insertionRange = Range(0, 0);
        return QStringLiteral("import second\n");
    }
};

// Runs completion against known candidates by registering the two test modules under the names of
// the standard ones, and puts the standard ones back afterwards. Tests steer the modules through
// their static fields, which have to be set before the request that reads them. The usual path is
// to open a document, request and select a candidate, accept it with a key and compare the text,
// or look at the panel instead.
class CompletionInsertE2E : public CompletionPanelE2ETest {
protected:
    void SetUp() override
    {
        CompletionPanelE2ETest::SetUp();
        TemplateModule::description = QVariant();
        TemplateModule::completedRanges.clear();
        TemplateModule::extra.clear();
        TemplateModule::error.reset();
        SecondModule::extra.clear();
        // Registered before the test body opens its first document, so each request in the test is
        // answered by the replacements.
        CompletionModuleRegistry::shared().registerClass(
            QStringLiteral("DefaultCompletionModule"), [] { return std::make_shared<TemplateModule>(); });
        CompletionModuleRegistry::shared().registerClass(
            QStringLiteral("WordCompletionModule"), [] { return std::make_shared<SecondModule>(); });
    }
    void TearDown() override
    {
        // Closed first, while the test's modules are still registered; the base class would close
        // the panel only after they had been swapped back.
        closePanel();
        // The registry is shared by the whole process, so later tests would go on getting the test
        // modules if the standard classes were not registered again.
        CompletionModuleRegistry::shared().registerClass(
            QStringLiteral("DefaultCompletionModule"), [] { return std::make_shared<DefaultCompletionModule>(); });
        CompletionModuleRegistry::shared().registerClass(
            QStringLiteral("WordCompletionModule"), [] { return std::make_shared<WordCompletionModule>(); });
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyInsertImportStatements"));
        CompletionPanelE2ETest::TearDown();
    }
    // Ctrl+Space, then the candidate selected with the arrow keys.
    void requestAndSelect(const QString& string)
    {
        // A failed assertion here returns from this helper only. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too, instead of pressing Return on the
        // wrong row.
        pressCompletionKey();
        ASSERT_TRUE(panelShown());
        // The panel may show before every module has answered (a loaded machine's words come later).
        QStringList offered;
        // The list is kept outside the lambda so that the last candidates seen can be printed when
        // the wait runs out.
        ASSERT_TRUE(waitUntil([&] {
            offered = strings(controller().displayedCompletions().elements());
            return offered.contains(string);
        }, 10000)) << offered.join(u' ').toStdString();
        ASSERT_TRUE(selectRow(string));
    }
    // Clicks the error button with the title in the description pane.
    void clickErrorButton(const QString& title)
    {
        // Error buttons are text in the pane, written as the title in square brackets, so the
        // button is found by searching the document.
        QTextBrowser* pane = panel()->descriptionView();
        const QTextCursor found = pane->document()->find(QStringLiteral("[%1]").arg(title));
        ASSERT_FALSE(found.isNull()) << title.toStdString();
        QTextCursor middle(pane->document());
        // One position past the opening bracket, so the click lands inside the button's text and
        // not on its edge. cursorRect answers in viewport coordinates, which is why the click goes
        // to the viewport.
        middle.setPosition(found.selectionStart() + 1);
        const QPoint at = pane->cursorRect(middle).center();
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, at);
        processEvents();
    }
    void expectFocus()
    {
        EXPECT_EQ(QApplication::focusWidget(), &editor()) << "the editor keeps the keyboard";
        EXPECT_FALSE(panel()->isActiveWindow());
    }
    // Accepting "formatted" would otherwise put import lines at the top, and the exact texts and
    // offsets the tests compare would no longer match. TearDown removes the setting again.
    void withoutImports() { UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyInsertImportStatements")); }
};

TEST_F(CompletionInsertE2E, ATemplateMeetsBracketsAlreadyAfterTheWord)
{
    withoutImports();
    // Written arguments: only the word is replaced, and the arguments are selected.
    Editor& e = openAtEnd(QStringLiteral("args.py"), "x = forma(a, b)\n");
    // openAtEnd leaves the caret behind the newline. Offset 9 is right after "forma": four
    // characters of "x = " and five of the word.
    e.setSelectedRanges({ Range(9, 0) });
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("formatted")));
    press(QStringLiteral("Return"));
    EXPECT_EQ(text(), QStringLiteral("x = formatted(a, b)\n"));
    // "formatted" covers 4 to 12 and the bracket stands at 13, so the arguments "a, b" start at 14
    // and are 4 long.
    EXPECT_EQ(selections(), QList<Range>({ Range(14, 4) })) << "the arguments are selected";
    menu(QStringLiteral("Edit/Undo Insert Completion"));
    EXPECT_EQ(text(), QStringLiteral("x = forma(a, b)\n"));

    // An empty pair: the template with its placeholders replaces it.
    Editor& empty = openAtEnd(QStringLiteral("empty.py"), "y = forma()\n");
    empty.setSelectedRanges({ Range(9, 0) });
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("formatted")));
    press(QStringLiteral("Tab"));
    // The template brings its own brackets, so the empty pair has to go with the word; otherwise
    // "()" would be left behind the inserted text.
    EXPECT_EQ(text(), QStringLiteral("y = formatted(<#value#>, <#spec#>)\n"));
}

// The template's placeholders take what is typed into them, one after the other with Tab.
TEST_F(CompletionInsertE2E, TextTypedIntoTheTemplatesPlaceholdersReplacesThem)
{
    withoutImports();
    openAtEnd(QStringLiteral("holes.py"), "y = forma\n");
    editor().setSelectedRanges({ Range(9, 0) });
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("formatted")));
    press(QStringLiteral("Return"));
    ASSERT_EQ(text(), QStringLiteral("y = formatted(<#value#>, <#spec#>)\n"));
    // Return has inserted the template; this Tab has to select the first placeholder, or "buf"
    // would be typed beside it instead of replacing it.
    press(QStringLiteral("Tab"));
    type(QStringLiteral("buf"));
    EXPECT_EQ(text(), QStringLiteral("y = formatted(buf, <#spec#>)\n"));
    press(QStringLiteral("Tab"));
    type(QStringLiteral("src"));
    EXPECT_EQ(text(), QStringLiteral("y = formatted(buf, src)\n"));
}

TEST_F(CompletionInsertE2E, ThreeCaretsGetTheTemplateAsOneUndoStep)
{
    withoutImports();
    Editor& e = openAtEnd(QStringLiteral("carets.py"), "forma\nforma\nforma");
    // One caret behind each word: every line is five letters and a newline, so the carets are 6
    // apart, at 5, 11 and 17.
    e.setSelectedRanges({ Range(5, 0), Range(11, 0), Range(17, 0) });
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("formatted")));
    press(QStringLiteral("Return"));
    const QString each = QStringLiteral("formatted(<#value#>, <#spec#>)");
    EXPECT_EQ(text(), each + u'\n' + each + u'\n' + each);
    // A single undo has to bring back all three words; one undo step per caret would leave two
    // templates standing.
    menu(QStringLiteral("Edit/Undo Insert Completion"));
    EXPECT_EQ(text(), QStringLiteral("forma\nforma\nforma"));
}

TEST_F(CompletionInsertE2E, ReturnOnAWordTypedInFullAddsANewlineOnlyWhereAnIndentationScopeStarts)
{
    withoutImports();
    // In shell scripts "else" is an indentation checkpoint; "elsewhere" is not. (Shell scripts complete
    // with the words module alone.)
    SecondModule::extra = { Completion::withString(QStringLiteral("else")), Completion::withString(QStringLiteral("elsewhere")) };
    // The last "else" is the word at the caret, already complete, so accepting it has no letters
    // left to add and only the newline can change the text.
    const QString script = QStringLiteral("if true; then\n  echo else\nelse");
    openAtEnd(QStringLiteral("perfect.sh"), script.toUtf8());
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("else")));
    press(QStringLiteral("Return"));
    // Only the start is compared, which leaves room for indentation after the new line.
    EXPECT_TRUE(text().startsWith(script + u'\n')) << text().toStdString();

    // Not a variable of the script: the shell module would offer "elsewhere" to assign to as well, and
    // which of the two a row shows depends on when the module answers. A longer word keeps a second
    // row: a shown list left with nothing but the word typed in full closes, which a module answering
    // after the others on a loaded machine would make happen.
    SecondModule::extra.append(Completion::withString(QStringLiteral("elsewhereafter")));
    openAtEnd(QStringLiteral("perfect2.sh"), "echo elsewhere\nelsewhere");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    press(QStringLiteral("Return"));
    EXPECT_EQ(text(), QStringLiteral("echo elsewhere\nelsewhere"));

    openAtEnd(QStringLiteral("perfect3.sh"), script.toUtf8());
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("else")));
    press(QStringLiteral("Tab"));
    EXPECT_EQ(text(), script) << "accepting with Tab never adds a line";
}

TEST_F(CompletionInsertE2E, ImportStatementsOfBothModulesFollowInModuleOrderAsTheirOwnUndoSteps)
{
    openAtEnd(QStringLiteral("imports.py"), "x = 1\ny = foo.forma");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("formatted")));
    press(QStringLiteral("Tab"));
    // Both statements go in at offset 0, the first module's before the second's, so the later one
    // pushes the earlier one down.
    EXPECT_TRUE(text().startsWith(QStringLiteral("import second\nimport first\nx = 1\ny = foo.formatted("))) << text().toStdString();
    ASSERT_FALSE(TemplateModule::completedRanges.isEmpty());
    // Offsets are those before the import lines shift the text: "x = 1" with its newline is 6
    // characters and "y = foo." 8 more, which gives 14, and "formatted" is 9 long.
    EXPECT_EQ(TemplateModule::completedRanges.first(), Range(14, 9)) << "where the inserted word stands";
    // The statements are undone on their own, then the completion.
    for (int step = 0; step < 2 && text().startsWith(QStringLiteral("import")); ++step)
        menu(QStringLiteral("Edit/Undo"));
    // The loop above stops as soon as no import line leads the text, so it cannot go on to undo
    // the completion, which the next check still expects to find.
    EXPECT_EQ(text().left(6), QStringLiteral("x = 1\n"));
    EXPECT_TRUE(text().contains(QStringLiteral("formatted")));
    menu(QStringLiteral("Edit/Undo Insert Completion"));
    EXPECT_EQ(text(), QStringLiteral("x = 1\ny = foo.forma"));
}

TEST_F(CompletionInsertE2E, ANameTypedOutAndLeftByTheInsertionsFirstCharacterGetsOneImportWithoutMarks)
{
    // One letter short of the candidate: typing "d" completes the name while the panel is open,
    // without accepting a row.
    Editor& e = openAtEnd(QStringLiteral("typed.py"), "x = 1\ny = formatte");
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    type(QStringLiteral("d"));
    ASSERT_TRUE(panelShown());
    // The typed name must count as a full match before the bracket comes, since the import depends
    // on the controller knowing which candidate was typed out.
    ASSERT_TRUE(controller().currentPerfectCompletion());
    type(QStringLiteral("("));
    // Nothing was accepted with a key here, and the statement may come some time after the
    // bracket, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return text().startsWith(QStringLiteral("import first\n")); }, 30000)) << text().toStdString();
    EXPECT_FALSE(text().contains(QStringLiteral("import second"))) << "only the first module's statement";
    EXPECT_TRUE(text().contains(QStringLiteral("y = formatted(")));
    EXPECT_EQ(e.selectedRanges().size(), 1);
}

TEST_F(CompletionInsertE2E, TheDescriptionPaneRendersTheSmallHtmlAndHighlightsTheCandidatesPart)
{
    withoutImports();
    openAtEnd(QStringLiteral("describe.py"), "x = forma");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("formatted")));
    CompletionPanelWindow& p = *panel();
    // The pane may be filled later than the row is selected, so the text is awaited before it is
    // compared.
    ASSERT_TRUE(waitUntil([&] { return !p.descriptionText().isEmpty(); }));
    EXPECT_EQ(p.descriptionText(), QStringLiteral("Formats a value with spec."));
    QTextCursor bold(p.descriptionView()->document());
    // A cursor's charFormat describes the character before it. "Formats a " is 10 characters, so
    // position 11 reads the "v" of "value".
    bold.setPosition(11);
    EXPECT_TRUE(bold.charFormat().font().bold()) << "value is bold";
    // The pane may be at most 15 times the list's point size high, and its own font is 0.9 of that
    // size. A 9 point pane font means a 10 point list and a limit of 150, plus one for rounding.
    EXPECT_LE(p.descriptionView()->height(), int(15 * p.descriptionFont().pointSizeF() / 0.9) + 1);
    controller().setMode(CompletionModeIdle);

    // A description line of 200 characters shared by two candidates: only the candidate's range is
    // highlighted, and the second candidate only moves the highlight.
    const QString line = QString(90, u'a') + QStringLiteral(" elsewhere ") + QString(99, u'b');
    // The line is 90 + 11 + 99 = 200 characters. The name follows the 90 letters and a space, so
    // it starts at 91 and, being 9 long, ends before 100.
    TemplateModule::description = QString(line + QStringLiteral("<br>second line"));
    openAtEnd(QStringLiteral("describe2.py"), "x = el");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    const QList<QTextEdit::ExtraSelection> none = p.descriptionView()->extraSelections();
    EXPECT_TRUE(none.isEmpty()) << "no descriptionRange, no highlight";
    p.selectedCompletion()->extraData.insert(QStringLiteral("descriptionRange"), QVariant::fromValue(Range(91, 9)));
    // The selection has not changed, so the same description is set again to make the pane read
    // the range just added to the candidate.
    p.setDescription(p.currentDescription());
    ASSERT_EQ(p.descriptionView()->extraSelections().size(), 1);
    const QTextCursor highlight = p.descriptionView()->extraSelections().first().cursor;
    EXPECT_EQ(highlight.selectionStart(), 91);
    EXPECT_EQ(highlight.selectionEnd(), 100);
    controller().setMode(CompletionModeIdle);

    // Code with a grammar scope takes that grammar's colours.
    TemplateModule::description = QStringLiteral("<code data-scope='source.python'>def run(): return 1</code>");
    openAtEnd(QStringLiteral("describe3.py"), "x = ellip");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("ellipsis")));
    ASSERT_TRUE(waitUntil([&] { return p.descriptionText() == QLatin1String("def run(): return 1"); }))
        << p.descriptionText().toStdString();
    QTextCursor keyword(p.descriptionView()->document());
    keyword.setPosition(1);
    EXPECT_NE(keyword.charFormat().foreground().color(), ColorController::shared().currentForegroundColor())
        << "the keyword is coloured";
    // Either the format asks for a fixed pitch or the font found for it has one; which of the two
    // holds can depend on the installed fonts.
    EXPECT_TRUE(keyword.charFormat().fontFixedPitch() || QFontInfo(keyword.charFormat().font()).fixedPitch());
}

TEST_F(CompletionInsertE2E, ALongDescriptionNearTheScreenBottomWidensThePanelAndAOneLinerMovesItAbove)
{
    withoutImports();
    QString words;
    for (int i = 0; i < 120; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    TemplateModule::description = words;
    openAtEnd(QStringLiteral("wide.py"), "x = el");
    CompletionPanelWindow& p = *panel();
    const QRectF glyph = completion()->completionGlyphRect(Range::invalid());
    // A screen whose visible part ends a few rows under the text.
    const int top = int(glyph.top());
    // The visible area set below starts 30 over the glyph and ends 8 * 24 + 60 = 252 under it.
    // Moving above the text is thus no way out, and the long description has to be met with more
    // width.
    const int bottom = int(glyph.bottom());
    // Visible: little room over the text, a few rows' more than the list under it.
    p.setScreenAreasForTesting(QRect(0, top - 1000, 2000, 3000), QRect(0, top - 30, 2000, bottom - top + 30 + 8 * 24 + 60));
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    ASSERT_TRUE(waitUntil([&] { return !p.descriptionText().isEmpty(); }));
    EXPECT_GE(p.width(), 350) << "widened for the long description";
    EXPECT_FALSE(p.isAboveText());
    controller().setMode(CompletionModeIdle);

    // Now the visible area reaches 500 over the glyph but only 3 * 24 = 72 under it, so going
    // above the text is the way to fit. The document is still "x = el", as closing the panel
    // inserts nothing.
    TemplateModule::description = QStringLiteral("one line that does not fit under the list at all");
    // Room over the text, hardly any under it.
    p.setScreenAreasForTesting(QRect(0, top - 1000, 2000, 3000), QRect(0, top - 500, 2000, bottom - top + 500 + 3 * 24));
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    ASSERT_TRUE(waitUntil([&] { return !p.descriptionText().isEmpty(); }));
    EXPECT_TRUE(p.isAboveText()) << "moved above the text";
    EXPECT_LE(p.geometry().bottom(), glyph.top() + 1);
    controller().setMode(CompletionModeIdle);

    // A text too long to measure takes all the room the pane may have: 15 times the list's point size.
    TemplateModule::description = QString(12'000, u'x');
    // The panel is shared, so the made-up screen areas stay in force until they are cleared.
    p.setScreenAreasForTesting(std::nullopt, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    ASSERT_TRUE(waitUntil([&] { return !p.descriptionText().isEmpty(); }));
    // Exact this time, not an upper bound: with a 10 point editor font the pane is 150 high.
    EXPECT_EQ(p.descriptionView()->height(), int(15 * editor().font().pointSizeF()));
    p.setScreenAreasForTesting(std::nullopt, std::nullopt);
}

TEST_F(CompletionInsertE2E, ADescriptionLoadsNothingItNames)
{
    withoutImports();
    QTcpServer server;
    // No port is given, so the system picks a free one; the description below is built with that
    // number.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString file = writeFile(QStringLiteral("secret.png"), QByteArray());
    // A real picture replaces the empty file, so a null resource further down cannot be explained
    // by a file that would not decode.
    QImage(8, 8, QImage::Format_RGB32).save(file, "PNG");
    TemplateModule::description = QStringLiteral("<table><tr><td>t</td></tr></table><img src=\"http://127.0.0.1:%1/x\"><img src=\"%2\">")
                                      .arg(server.serverPort())
                                      .arg(QUrl::fromLocalFile(file).toString());
    openAtEnd(QStringLiteral("safe.py"), "x = el");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    CompletionPanelWindow& p = *panel();
    ASSERT_TRUE(waitUntil([&] { return p.descriptionText().contains(u't'); }));
    // Painting lays out the images, which is when a pane that loads them would ask for them; the
    // 300 ms after it give a connection time to arrive.
    p.descriptionView()->viewport()->repaint();
    processEvents(300);
    EXPECT_FALSE(server.hasPendingConnections()) << "no request to the loopback server";
    // Asking the document for a resource it does not hold goes through its loading path, so this
    // checks that the path itself refuses the file.
    EXPECT_TRUE(p.descriptionView()->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).isNull())
        << "the file was not read";
}


TEST_F(CompletionInsertE2E, ErrorButtonsRunTheirBlockBeepWithoutOneAndIgnoreHidesThePersistentError)
{
    withoutImports();
    // The button's block refers to this local, so it may run only during this test; SetUp clears
    // the error before the next one.
    int fixed = 0;
    TemplateModule::error = CompletionError { QStringLiteral("The helper is missing."), QStringLiteral("TestHelper"),
        { { QStringLiteral("Fix"), [&fixed] { ++fixed; } }, { QStringLiteral("Help"), nullptr } }, true };
    openAtEnd(QStringLiteral("errors.py"), "x = qqzz");
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    CompletionPanelWindow& p = *panel();
    // No candidate matches "qqzz", so the panel is up for the error alone.
    EXPECT_EQ(p.rowCount(), 0);
    EXPECT_TRUE(p.descriptionText().contains(QStringLiteral("The helper is missing."))) << p.descriptionText().toStdString();

    clickErrorButton(QStringLiteral("Fix"));
    EXPECT_EQ(fixed, 1);
    // Compared with the count so far, because the shared panel may have beeped before.
    const int beeps = p.beepCount();
    clickErrorButton(QStringLiteral("Help"));
    EXPECT_EQ(p.beepCount(), beeps + 1) << "a button without a block beeps once";
    EXPECT_TRUE(p.isVisible());

    // The error above lists only Fix and Help; this third button is added by the program.
    clickErrorButton(QStringLiteral("Ignore"));
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(controller().mode(), CompletionModeIdle);
    EXPECT_TRUE(CompletionController::ignoredErrorIdentifiers().contains(QStringLiteral("TestHelper")));
    // The module still reports its error, so an empty list shows that the ignored identifier
    // filters it out.
    EXPECT_TRUE(controller().completionErrorsIncludingSuppressed(false).isEmpty()) << "ignored from now on";
    expectFocus();
}

TEST_F(CompletionInsertE2E, RowToolTipsNameTheSymbolKind)
{
    withoutImports();
    CompletionPtr function = Completion::withString(QStringLiteral("elfunction"));
    function->kind = QStringLiteral("function");
    TemplateModule::extra = { function };
    openAtEnd(QStringLiteral("tips.py"), "x = elf");
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elfunction")));
    CompletionTableView& table = *panel()->tableView();
    const int row = panel()->selectedCompletionRow();
    // visualRect is in viewport coordinates, while the image rectangle is worked out for a cell at
    // the origin, so the row's corner is added to get the point.
    const QRect rowRect = table.visualRect(table.model()->index(row, 0));
    const QPoint onImage = rowRect.topLeft()
        + CompletionCellView::imageRectForBounds(QRectF(0, 0, rowRect.width(), rowRect.height())).center().toPoint();
    QHelpEvent help(QEvent::ToolTip, onImage, table.viewport()->mapToGlobal(onImage));
    QApplication::sendEvent(table.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Function"));
    const QPoint onText(rowRect.center().x(), rowRect.center().y());
    QHelpEvent plain(QEvent::ToolTip, onText, table.viewport()->mapToGlobal(onText));
    QApplication::sendEvent(table.viewport(), &plain);
    // A tip does not vanish at once when it is dismissed, so its disappearance is awaited.
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }, 30000)) << "no tip over the text";
}

TEST_F(CompletionInsertE2E, ScrollingToRowsThatDoNotFitWidensThePanel)
{
    withoutImports();
    // With "elsewhere" and "ellipsis" these 12 and the long one make 15 matches. The 65-character
    // name has to lie below the visible rows, or the panel would be wide from the start.
    for (int i = 0; i < 12; ++i)
        TemplateModule::extra.append(Completion::withString(QStringLiteral("elshort%1").arg(i)));
    TemplateModule::extra.append(Completion::withString(QStringLiteral("elzz_") + QString(60, u'w')));
    openAtEnd(QStringLiteral("widen.py"), "x = el");
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    CompletionPanelWindow& p = *panel();
    ASSERT_GT(p.rowCount(), 8);
    // Taken before scrolling, so the later comparison shows growth caused by the long row coming
    // into view.
    const int narrow = p.width();
    p.tableView()->verticalScrollBar()->setValue(p.tableView()->verticalScrollBar()->maximum());
    p.tableView()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([&] { return p.width() > narrow; }, 30000)) << "the long row made the panel wider";
    EXPECT_TRUE(p.isVisible());
}

TEST_F(CompletionInsertE2E, WithSeveralCaretsThePanelOpensAtTheLastOneInView)
{
    withoutImports();
    Editor& e = openAtEnd(QStringLiteral("carets2.py"), "el\nx = 1\nel\ny = 2\nel");
    // Each caret stands behind an "el": the lines start at 0, 3, 9, 12 and 18, which puts the
    // carets at 2, 11 and 20.
    e.setSelectedRanges({ Range(2, 0), Range(11, 0), Range(20, 0) });
    ASSERT_NO_FATAL_FAILURE(requestAndSelect(QStringLiteral("elsewhere")));
    const QRectF last = e.firstRectForCharacterRange(Range(18, 2), nullptr);
    // The line's rectangle can have fractions while the window sits on whole pixels, hence the
    // tolerance of 1.5.
    EXPECT_NEAR(panel()->geometry().top(), last.bottom(), 1.5) << "under the last caret's line";
}

} // namespace
} // namespace qv::e2e

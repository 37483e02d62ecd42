#include "app/tests/e2e/e2e_program.h"
#include "editor/view/bracket_matching.h"
#include "editor/view/editor.h"
#include "platform/text/layout_manager.h"

#include <QMainWindow>
#include <QTest>
#include <QWindow>

namespace qv::e2e {
namespace {

using Brackets = E2ETest;

// A click beside an unmatched "{" at the start of a 6 MB file: its "}" lies at the end of the file, far
// past the search limit, so nothing flashes (a search to the end would find and flash it). A click beside
// a bracket whose partner is near flashes the partner.
TEST_F(Brackets, AClickBesideABracketFlashesOnlyAPartnerWithinTheSearchLimit)
{
    QByteArray bytes = "{ (a)\n";
    while (bytes.size() < 6'000'000)
        bytes += "a line of filler text without any brackets in it\n";
    bytes += "}\n";
    ASSERT_GT(bytes.size() - 2, BracketMatcher::SearchLimit);
    Editor& view = open(writeFile(QStringLiteral("big.txt"), bytes));
    ASSERT_EQ(text().size(), bytes.size());

    click(1); // after "{"
    processEvents(300);
    EXPECT_EQ(view.findIndicatorRange().location, NotFound);

    click(3); // after "("
    EXPECT_TRUE(waitUntil([&] { return view.findIndicatorRange() == Range(4, 1); }, 2000))
        << view.findIndicatorRange().location;
}

// A double click on the "{" of a block far longer than the highlight's search limit selects the block.
TEST_F(Brackets, ADoubleClickOnTheBraceOfALongBlockSelectsTheWholeBlock)
{
    QByteArray bytes = "int f(void)\n{\n";
    while (bytes.size() < 35'000)
        bytes += "    total += call(value, other); /* } */\n";
    bytes += "}\nint g;\n";
    const Index open = 12;
    const Index close = bytes.lastIndexOf('}');
    ASSERT_GT(close - open, BracketMatcher::SearchLimit);
    Editor& view = this->open(writeFile(QStringLiteral("block.c"), bytes));
    ASSERT_TRUE(waitUntil([&] { return view.grammar() == QStringLiteral("source.c"); }));
    QWindow* handle = window()->windowHandle();
    const QPoint at = program().windowPointOfCharacter(open) + QPoint(2, 0);
    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    processEvents();
    EXPECT_EQ(selections(), QList<Range>({ Range(open, close + 1 - open) }));
}

// Left and Right past a bracket flash its partner, as a click does.
TEST_F(Brackets, LeftAndRightPastABracketFlashItsPartner)
{
    Editor& view = open(writeFile(QStringLiteral("moves.c"), "f(a, [b]);\n"));
    struct Step {
        Index caret;
        const char* key;
        Index partner;
    } steps[] = {
        { 1, "Right", 8 }, // past "(" at 1: ")" at 8
        { 9, "Left", 1 }, // past ")" at 8: "(" at 1
        { 5, "Right", 7 }, // past "[" at 5
        { 8, "Left", 5 }, // past "]" at 7
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        // Set without a click, which flashes a partner of its own; each step flashes another bracket.
        view.setSelectedRange({ step.caret, 0 });
        press(QString::fromLatin1(step.key));
        EXPECT_TRUE(waitUntil([&] { return view.findIndicatorRange() == Range(step.partner, 1); }, 2000))
            << view.findIndicatorRange().location;
    }
}

// A typed bracket flashes its partner when the partner is in view, whichever way it lies; a partner below
// the view flashes nothing and leaves the view where it was.
TEST_F(Brackets, ATypedBracketFlashesItsPartnerInView)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Index caret;
        const char* typed;
        Index partner;
    };
    QByteArray far = "a;\n";
    for (int i = 0; i < 400; ++i)
        far += "int value = 1;\n";
    far += "}\n";
    // The "(" twenty lines above the typed ")", near the text's end.
    QByteArray call = "f(a,\n";
    for (int i = 0; i < 20; ++i)
        call += "  b,\n";
    const Index closing = call.size() + 3;
    call += "  c;\n";
    const Case cases[] = {
        { "closing", call, closing, ")", 1 },
        { "opening", "x = b];\n", 4, "[", 6 },
        { "partner below the view", far, 0, "{", NotFound },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor& view = open(writeFile(QStringLiteral("typed_%1.c").arg(int(&c - cases)), c.bytes));
        ASSERT_TRUE(waitUntil([&] { return view.grammar() == QStringLiteral("source.c"); }));
        view.setSelectedRange({ c.caret, 0 });
        processEvents(100);
        const int top = view.visibleRect().toRect().top();
        type(QString::fromLatin1(c.typed));
        ASSERT_TRUE(waitUntil([&] { return text().at(c.caret) == QLatin1Char(c.typed[0]); }));
        if (c.partner == NotFound) {
            processEvents(300);
            EXPECT_EQ(view.findIndicatorRange().location, NotFound);
            EXPECT_EQ(view.visibleRect().toRect().top(), top);
        } else {
            EXPECT_TRUE(waitUntil([&] { return view.findIndicatorRange() == Range(c.partner, 1); }, 2000))
                << view.findIndicatorRange().location;
        }
    }
}

// Left past a "{" that has no "}" marks it as unmatched, also while the text below the view waits for its
// parse: a comment opened in view just before leaves the rest of the file to the background parse, and the
// mark comes once that has reached past the search.
TEST_F(Brackets, LeftPastAnUnmatchedBraceMarksItOnceTheTextBelowIsParsed)
{
    QByteArray bytes = "int f(void)\n{\n";
    for (int i = 0; i < 600; ++i)
        bytes += "    total += call(value, other);\n";
    const Index brace = 12;
    ASSERT_LT(bytes.size(), BracketMatcher::SearchLimit);
    Editor& view = open(writeFile(QStringLiteral("unmatched.c"), bytes));
    ASSERT_TRUE(waitUntil([&] { return view.grammar() == QStringLiteral("source.c"); }));
    const Index lineEnd = bytes.indexOf('\n', brace + 2); // the end of the line after the brace's
    view.setSelectedRange({ lineEnd, 0 });
    type(QStringLiteral(" /*"));
    ASSERT_TRUE(waitUntil([&] { return text().mid(lineEnd, 3) == QStringLiteral(" /*"); }));
    view.setSelectedRange({ brace + 1, 0 });
    press(QStringLiteral("Left"));
    const auto marked = [&] {
        LayoutManager* manager = view.layoutManager();
        Range run;
        return manager && manager->temporaryAttribute(EditorBracketMismatchAttribute, brace, &run).isValid();
    };
    EXPECT_TRUE(waitUntil(marked, 10000));
    EXPECT_EQ(selections(), QList<Range>({ Range(brace, 0) }));
}

} // namespace
} // namespace qv::e2e

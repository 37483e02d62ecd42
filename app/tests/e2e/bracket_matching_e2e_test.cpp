#include "app/tests/e2e/e2e_program.h"
#include "editor/view/bracket_matching.h"
#include "editor/view/editor.h"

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

} // namespace
} // namespace qv::e2e

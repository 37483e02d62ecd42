#include "app/tests/e2e/e2e_program.h"
#include "editor/view/bracket_matching.h"
#include "editor/view/editor.h"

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

} // namespace
} // namespace qv::e2e

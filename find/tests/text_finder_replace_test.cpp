/*
 * Tests replacing and selecting all matches through a client whose text really changes. The finder
 * asks the client once for a batch, replaces range by range and then reports the end, and the
 * client records each of these steps. Before it changes its text the client tells the finder,
 * which is why the two point to each other and the fixture connects them before anything else. The
 * tests then compare text, selection and beeps. The case changes in templates are checked against
 * the output of sed.
 */
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/finder/text_finder_client.h"
#include "find/tests/selection_client.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A client that keeps its text and selection and records how the finder changes them.
class EditableClient : public test::SelectionClient {
public:
    // Asked before a batch with all of its ranges; answering false refuses the whole batch.
    std::optional<bool> shouldReplaceCharactersInRanges(const QList<Range>&, const QStringList&) override
    {
        ++batches;
        return allowReplacing;
    }
    bool replaceCharactersInRange(Range range, const QString& string) override
    {
        replacedAt.append(range.location);
        // Has to come before the text changes, while the finder's idea of the text still agrees
        // with the client's.
        finder->noteClientStringWillChange();
        text.replace(range.location, range.length, string);
        return true;
    }
    void didReplaceCharacters() override { ++batchEnds; }

    // Set by the fixture. It is used without a check, so it must be set before the first
    // replacement.
    TextFinder* finder = nullptr;
    bool allowReplacing = true;
    int batches = 0;
    int batchEnds = 0;
    QList<Index> replacedAt;
};

struct Fixture {
    Fixture(const QString& text, const QString& search, TextFinderMatchingType type = TextFinderMatchingType::Contains)
    {
        client.text = text;
        // Only the address is taken here; the finder member is declared after the client but is
        // already constructed when this body runs.
        client.finder = &finder;
        finder.setClient(&client);
        finder.setSearchString(search);
        finder.setMatchingType(type);
        finder.setIgnoreCase(false);
        QObject::connect(&finder, &TextFinder::beep, [this] { ++beeps; });
    }
    // The find bar shown with its replace row and this replacement.
    void showReplaceRow(const QString& replacement)
    {
        finder.setFindBarVisible(true);
        finder.setOperation(TextFinderOperation::Replace);
        finder.setReplacement(replacement);
    }
    EditableClient client;
    TextFinder finder;
    int beeps = 0;
};

TEST(TextFinderReplace, ReplaceNeedsTheSelectionOnAMatchAndThenFindsOnWithoutBeeping)
{
    {
        Fixture f(QStringLiteral("ab ab ab"), QStringLiteral("ab"));
        f.showReplaceRow(QStringLiteral("X"));
        f.finder.setIgnoreBeepOnMismatch(true);
        // Covers "b ", which overlaps the first match without being one.
        f.client.selection = { Range(1, 2) };
        f.finder.replace();
        EXPECT_EQ(f.beeps, 1) << "not a match: a beep even while mismatches are quiet";
        EXPECT_EQ(f.client.text, QStringLiteral("ab ab ab"));
    }
    {
        Fixture f(QStringLiteral("ab ab ab"), QStringLiteral("ab"));
        f.showReplaceRow(QStringLiteral("X"));
        f.client.selection = { Range(3, 2) };
        // The "ab" at 3 becomes the shorter "X", so the last match moves from 6 to 5, and that is
        // where the selection must land.
        f.finder.replaceAndFind();
        EXPECT_EQ(f.client.text, QStringLiteral("ab X ab"));
        EXPECT_EQ(f.client.selection, QList<Range>({ Range(5, 2) }));
        f.finder.setWrapAround(false);
        // Replaces the match selected by the call before. The "ab" at 0 is still there, but
        // without wrap-around it is out of reach.
        f.finder.replaceAndFind();
        EXPECT_EQ(f.client.text, QStringLiteral("ab X X"));
        EXPECT_EQ(f.beeps, 0) << "no next match after the last: replaced without a beep";
        // Selects the one match that is left, at the start of the text, so that nothing can be
        // found before it either.
        f.client.selection = { Range(0, 2) };
        f.finder.replaceAndFindPrevious();
        EXPECT_EQ(f.client.text, QStringLiteral("X X X"));
        EXPECT_EQ(f.beeps, 0);
    }
    {
        // With the replace row hidden, replace only asks for it.
        Fixture f(QStringLiteral("ab ab"), QStringLiteral("ab"));
        int requests = 0;
        QObject::connect(&f.finder, &TextFinder::replaceInterfaceRequested, [&] { ++requests; });
        f.client.selection = { Range(0, 2) };
        // Goes through the action, as a menu command would, and not straight to the replace
        // method.
        f.finder.performAction(int(TextFinderAction::Replace));
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(f.client.text, QStringLiteral("ab ab"));
    }
}

TEST(TextFinderReplace, ReplaceAllIsOneBatchLastMatchFirst)
{
    Fixture f(QStringLiteral("ab ab ab"), QStringLiteral("ab"));
    f.showReplaceRow(QStringLiteral("xyz"));
    EXPECT_EQ(f.finder.replaceAll(), 3);
    EXPECT_EQ(f.client.text, QStringLiteral("xyz xyz xyz"));
    // Going from the last match to the first keeps the remaining positions valid. Each replacement
    // makes the text one character longer, so starting at 0 would have moved the match at 3 to 4.
    EXPECT_EQ(f.client.replacedAt, QList<Index>({ 6, 3, 0 }));
    EXPECT_EQ(f.client.batches, 1);
    EXPECT_EQ(f.client.batchEnds, 1);

    // A client that refuses the batch: nothing changes, and it counts as nothing found.
    Fixture refused(QStringLiteral("ab ab"), QStringLiteral("ab"));
    refused.client.allowReplacing = false;
    refused.finder.setReplacement(QStringLiteral("x"));
    EXPECT_EQ(refused.finder.replaceAll(), 0);
    EXPECT_EQ(refused.client.text, QStringLiteral("ab ab"));
    // The refused batch ends in the same single beep as a search without matches.
    EXPECT_EQ(refused.beeps, 1);
}

TEST(TextFinderReplace, RegexTemplatesRewriteEachMatchFromItsOwnCaptures)
{
    Fixture f(QStringLiteral("one two\nthree four\n"), QStringLiteral("(\\w+) (\\w+)"),
        TextFinderMatchingType::RegularExpression);
    // The groups are filled anew for each match: the first gives "two and one", the second "four
    // and three".
    f.finder.setReplacement(QStringLiteral("$2 and $1"));
    EXPECT_EQ(f.finder.replaceAll(), 2);
    EXPECT_EQ(f.client.text, QStringLiteral("two and one\nfour and three\n"));

    // A reference to a group the pattern does not have changes nothing.
    Fixture bad(QStringLiteral("one two"), QStringLiteral("(\\w+)"), TextFinderMatchingType::RegularExpression);
    // The pattern has one group, so there is no seventh to refer to.
    bad.finder.setReplacement(QStringLiteral("$7"));
    EXPECT_EQ(bad.finder.replaceAll(), 0);
    EXPECT_EQ(bad.client.text, QStringLiteral("one two"));
    EXPECT_EQ(bad.beeps, 1);
}

// The case changes of templates, against what GNU sed makes of the same rewrite.
TEST(TextFinderReplace, CaseChangesInTemplatesMatchGnuSed)
{
    // The comparison needs the real program, so the test is skipped where it is not on the search
    // path.
    const QString sed = QStandardPaths::findExecutable(QStringLiteral("sed"));
    if (sed.isEmpty())
        GTEST_SKIP() << "sed is not installed";
    // The pattern takes words in pairs, so on the second line "miXed CASE" is rewritten and "
    // words" stays as it is.
    const QString fixture = QStringLiteral("hello World\nmiXed CASE words\nabc DEF\n");
    // Written with backslash references, which sed and the finder both understand, so that one
    // string serves both. The first turns "hello World" into "HELLO World".
    const char* templates[] = {
        "\\U\\1\\E \\2",
        "\\L\\1 \\2",
        "\\u\\1 \\l\\2",
        "\\U\\1 \\E\\2",
        "\\l\\U\\1\\E-\\u\\L\\2",
        "<\\U\\2>\\1",
    };
    for (const char* templ : templates) {
        const QString replacement = QString::fromLatin1(templ);
        QProcess process;
        // With -E the parentheses form groups without backslashes, so sed gets the same pattern as
        // the finder below.
        process.start(sed, { QStringLiteral("-E"), QStringLiteral("s/(\\w+) (\\w+)/%1/g").arg(replacement) });
        process.write(fixture.toUtf8());
        // sed reads until its input ends, so without this it would not finish and the wait below
        // would run out.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString expected = QString::fromUtf8(process.readAllStandardOutput());

        Fixture f(fixture, QStringLiteral("(\\w+) (\\w+)"), TextFinderMatchingType::RegularExpression);
        f.finder.setReplacement(replacement);
        f.finder.replaceAll();
        EXPECT_EQ(f.client.text, expected) << templ;
    }
}

TEST(TextFinderReplace, AnEmptyReplaceAllWithTheBarHiddenLeavesCaretsUpToNinetyNineMatches)
{
    // The two counts on either side of the limit.
    for (const int count : { 99, 100 }) {
        Fixture f(QStringLiteral("ab.").repeated(count), QStringLiteral("ab"));
        f.client.selection = { Range(1, 0) };
        EXPECT_EQ(f.finder.replaceAll(), count);
        EXPECT_EQ(f.client.text, QStringLiteral(".").repeated(count));
        if (count == 99) {
            // One caret where each match was. Match i began at 3i, and the i matches before it
            // took 2i characters away, which leaves its caret at i.
            ASSERT_EQ(f.client.selection.size(), 99);
            for (int i = 0; i < 99; ++i)
                EXPECT_EQ(f.client.selection.at(i), Range(i, 0));
        } else {
            // Still the caret set before the call, although the text around it has changed.
            EXPECT_EQ(f.client.selection, QList<Range>({ Range(1, 0) })) << "no selection of its own";
        }
    }
    // With the find bar shown, no carets.
    Fixture shown(QStringLiteral("ab.ab."), QStringLiteral("ab"));
    shown.finder.setFindBarVisible(true);
    shown.finder.replaceAll();
    // Counts calls from the finder only; a test that assigns the selection directly does not raise
    // it.
    EXPECT_EQ(shown.client.selectionChanges, 0);
}

TEST(TextFinderReplace, SelectAllAndItsSelectionVariant)
{
    {
        // Only empty matches: every line start, and it ends.
        Fixture f(QStringLiteral("a\nbb\n\nc"), QStringLiteral("^"), TextFinderMatchingType::RegularExpression);
        // The line starts are 0, 2, 5 and 6, the third being that of the empty line.
        EXPECT_EQ(f.finder.selectAll(), 4);
        EXPECT_EQ(f.client.selection, QList<Range>({ Range(0, 0), Range(2, 0), Range(5, 0), Range(6, 0) }));
        EXPECT_TRUE(f.finder.hasCompleteMatches()) << "the whole text: the complete list is gathered";
    }
    {
        // "x" at 0, 10, 20, 30; the selection holds 10 and 20 only.
        Fixture f(QStringLiteral("x.........x.........x.........x........."), QStringLiteral("x"));
        // The ranges run from 5 to 15 and from 18 to 23. Together they are 15 of 40 characters,
        // above the fifth, which is 8.
        f.client.selection = { Range(5, 10), Range(18, 5) };
        EXPECT_EQ(f.finder.selectAllInSelection(), 2);
        EXPECT_EQ(f.client.selection, QList<Range>({ Range(10, 1), Range(20, 1) }));
        EXPECT_TRUE(f.finder.hasCompleteMatches()) << "the selection spans more than a fifth of the text";
        // Three characters around the match at 10, well below a fifth of the text.
        f.client.selection = { Range(9, 3) };
        // Drops the complete list gathered by the call before, which would otherwise still be
        // there to answer the next one.
        f.finder.invalidateSearch();
        EXPECT_EQ(f.finder.selectAllInSelection(), 1);
        EXPECT_FALSE(f.finder.hasCompleteMatches()) << "a small selection is searched where it is";
    }
    {
        Fixture f(QStringLiteral("ab"), QStringLiteral("zz"));
        EXPECT_EQ(f.finder.selectAll(), 0);
        EXPECT_EQ(f.beeps, 1);
    }
}

TEST(TextFinderReplace, ReplaceAllInSelectionOnlyTouchesTheSelectedMatches)
{
    Fixture f(QStringLiteral("ab ab ab ab"), QStringLiteral("ab"));
    f.finder.setReplacement(QStringLiteral("-"));
    f.finder.setFindBarVisible(true);
    // The ranges run from 2 to 6 and from 8 to 11, so they hold the matches at 3 and 9. The
    // matches at 0 and 6 merely touch their edges and must stay.
    f.client.selection = { Range(2, 4), Range(8, 3) };
    EXPECT_EQ(f.finder.replaceAllInSelection(), 2);
    EXPECT_EQ(f.client.text, QStringLiteral("ab - ab -"));

    // No match in the selection: a beep, unless mismatches are quiet.
    for (const bool quiet : { false, true }) {
        Fixture none(QStringLiteral("ab cd ab"), QStringLiteral("ab"));
        // Covers "cd", with a match on either side of it but none inside.
        none.client.selection = { Range(3, 2) };
        none.finder.setIgnoreBeepOnMismatch(quiet);
        EXPECT_EQ(none.finder.replaceAllInSelection(), 0);
        EXPECT_EQ(none.beeps, quiet ? 0 : 1);
    }
}

TEST(TextFinderReplace, PatternsMatchingOnlyEmptyStringsEnd)
{
    // Two line starts, at 0 and 2. The end of the text after the last line feed does not count as
    // a third.
    Fixture f(QStringLiteral("a\nb\n"), QStringLiteral("^"), TextFinderMatchingType::RegularExpression);
    f.finder.setReplacement(QStringLiteral("> "));
    f.finder.setFindBarVisible(true);
    EXPECT_EQ(f.finder.replaceAll(), 2);
    EXPECT_EQ(f.client.text, QStringLiteral("> a\n> b\n"));

    // There is no "x" in the text, so this pattern can match nothing but empty strings, and the
    // search must move on by itself after each one.
    Fixture ends(QStringLiteral("abc"), QStringLiteral("x*"), TextFinderMatchingType::RegularExpression);
    // Before each character; the walk ends once nothing of the text is left after the last one.
    EXPECT_EQ(ends.finder.selectAll(), 3);
    EXPECT_EQ(ends.client.selection, QList<Range>({ Range(0, 0), Range(1, 0), Range(2, 0) }));
}

} // namespace

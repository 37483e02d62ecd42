#include "editor/view/auto_close.h"
#include "editor/view/bracket_matching.h"
#include "editor/view/structural_selection.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "foundation/character_set.h"
#include "syntax/scoped_text_storage.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class BracketTest : public ::testing::Test {
protected:
    void SetUp() override { ScopesParser::setShared(parser); }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    ScopedTextStorage& storage(const QString& text, const QString& grammar = QStringLiteral("source.test"))
    {
        m_storage = std::make_unique<ScopedTextStorage>();
        m_storage->replaceCharactersInRange({ 0, 0 }, text);
        m_storage->addScopesForKey(QStringLiteral("syntax"), grammar, {}, 1, {});
        m_storage->resolveHolesForKey(QStringLiteral("syntax"), { 0, m_storage->length() });
        return *m_storage;
    }

    BracketMatcher::Match partner(
        const QString& text, Index index, const QString& grammar = QStringLiteral("source.test"))
    {
        return BracketMatcher(storage(text, grammar), {}).partnerOfBracketAtIndex(index);
    }

    std::shared_ptr<testing::LineGrammarParser> parser = std::make_shared<testing::LineGrammarParser>();
    std::unique_ptr<ScopedTextStorage> m_storage;
};

TEST_F(BracketTest, PartnersCountOnlyTheirOwnKindAndSkipStringsAndComments)
{
    struct Case {
        const char* text;
        Index index;
        Index partner;
        bool validSource;
    } cases[] = {
        { "( a [ b ) c ]", 0, 8, true }, // spaced: "(" at 0 pairs with ")" at 8
        { "(a[b)c]", 0, 4, true }, { "{a}", 2, 0, true }, // a closer searches backwards
        { "(x \")\" y)", 0, 8, true }, // the ")" in the string is skipped
        { "(x # )\n)", 0, 7, true }, // and so is the one in the comment
        { "\"(a)\"", 1, 3, false }, // inside a string: matched within it
        { "\"(a\" )", 1, NotFound, false }, // ...and only there
        { "(a", 0, NotFound, true }, { "a", 0, NotFound, false }, { "(", 5, NotFound, false }, // past the end
    };
    for (const Case& c : cases) {
        const BracketMatcher::Match m = partner(QString::fromUtf8(c.text), c.index);
        EXPECT_EQ(m.partner, c.partner) << c.text;
        EXPECT_EQ(m.isValidSourceBracket, c.validSource) << c.text;
    }
}

TEST_F(BracketTest, GrammarPairsApplyToOtherCharactersOnlyWhereTheirScopeMatches)
{
    const QVariantMap support { { "characterPairs",
        QVariantList { QVariantMap { { "open", "<" }, { "close", ">" }, { "scope", "source" } } } } };
    ScopedTextStorage& s = storage(QStringLiteral("<a <b> \"<\" c>"));
    const BracketMatcher matcher(s, [&](Index) { return support; });
    EXPECT_EQ(matcher.partnerOfBracketAtIndex(0).partner, 12);
    EXPECT_EQ(matcher.partnerOfBracketAtIndex(5).partner, 3);
    EXPECT_EQ(BracketMatcher(s, {}).partnerOfBracketAtIndex(0).partner, NotFound);
}

TEST_F(BracketTest, DistantPartnerAcrossManyWindows)
{
    const QString inner = QString(5000, u'x') + QStringLiteral("\")\"") + QString(5000, u'y');
    EXPECT_EQ(partner(QStringLiteral("(") + inner + QStringLiteral(")"), 0).partner, inner.size() + 1);
    EXPECT_EQ(partner(QStringLiteral("(") + inner + QStringLiteral(")"), inner.size() + 1).partner, 0);
}

TEST_F(BracketTest, APartnerBeyondTheSearchLimitCountsAsNone)
{
    // "{" + filler + "}": the partner lies filler + 1 characters from the bracket, in both directions.
    const Index limit = BracketMatcher::SearchLimit;
    for (const Index filler : { limit - 1, limit, Index(6'000'000) }) {
        const QString text = QStringLiteral("{") + QString(filler, u'x') + QStringLiteral("}");
        const ScopedTextStorage& s = storage(text);
        const bool within = filler < limit;
        EXPECT_EQ(BracketMatcher(s, {}).partnerOfBracketAtIndex(0).partner, within ? filler + 1 : NotFound) << filler;
        EXPECT_EQ(BracketMatcher(s, {}).partnerOfBracketAtIndex(filler + 1).partner, within ? 0 : NotFound) << filler;
        EXPECT_TRUE(BracketMatcher(s, {}).partnerOfBracketAtIndex(0).isValidSourceBracket);
    }
}

// The highlight's search may parse only the view: a partner past the parsed text outside it is undecided
// (looked for again later), one within reach of what is parsed is found, and nothing past the view is
// parsed meanwhile.
TEST_F(BracketTest, APartnerPastTheParsedTextOutsideTheParsableStretchIsUndecided)
{
    QString text = QStringLiteral("{(a)\n");
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("x\n");
    text += QStringLiteral("}\n");
    const Index closer = text.size() - 2;
    ScopedTextStorage s;
    s.replaceCharactersInRange({ 0, 0 }, text);
    s.addScopesForKey(QStringLiteral("syntax"), QStringLiteral("source.test"), {}, 1, {});
    s.resolveHolesForKey(QStringLiteral("syntax"), { 0, 100 });
    const Index hole = s.firstHoleLocationForKey(QStringLiteral("syntax"));
    ASSERT_NE(hole, NotFound);
    ASSERT_LT(hole, 1000);
    const BracketMatcher matcher(s, {});
    const Range view { 0, 200 };

    const BracketMatcher::Match near = matcher.partnerOfBracketAtIndex(1, BracketMatcher::SearchLimit, view);
    EXPECT_EQ(near.partner, 3);
    EXPECT_FALSE(near.undecided);

    const BracketMatcher::Match far = matcher.partnerOfBracketAtIndex(0, BracketMatcher::SearchLimit, view);
    EXPECT_EQ(far.partner, NotFound);
    EXPECT_TRUE(far.undecided);
    EXPECT_TRUE(far.isValidSourceBracket);
    const BracketMatcher::Match backwards
        = matcher.partnerOfBracketAtIndex(closer, BracketMatcher::SearchLimit, { closer - 100, 101 });
    EXPECT_EQ(backwards.partner, NotFound);
    EXPECT_TRUE(backwards.undecided);
    // The view is parsed (to its last line's end), and nothing after it.
    const Index parsedTo = s.firstHoleLocationForKey(QStringLiteral("syntax"));
    EXPECT_GE(parsedTo, hole);
    EXPECT_LE(parsedTo, view.end() + 3);

    // Without a bound the search parses what it reads, and finds the partner.
    const BracketMatcher::Match found = matcher.partnerOfBracketAtIndex(0);
    EXPECT_EQ(found.partner, closer);
    EXPECT_FALSE(found.undecided);
}

// ---- auto-closing

std::optional<QString> autoClose(ScopedTextStorage& s, const QString& typed, Range* range)
{
    return AutoCloser(s, {}).autoCloseString(typed, range);
}

TEST_F(BracketTest, AnOpenerClosesOnlyBeforeRoomAndWhenBalanced)
{
    struct Case {
        const char* text;
        Index at;
        const char* typed;
        std::optional<QString> answer;
    } cases[] = {
        { "x", 0, "(", std::nullopt }, // before a letter
        { "x ", 1, "(", ")" }, // before a space
        { "", 0, "(", ")" }, // at the end
        { "a\n", 1, "(", ")" }, // before a line break
        { ",", 0, "[", "]" }, // before a comma
        { "]", 0, "[", std::nullopt }, // an unmatched closer takes it
        { ":", 0, "{", "}" }, { "()", 1, "(", ")" }, // between an empty pair: the depth comes back to 0
        { "f( )", 2, "(", ")" }, { " )", 0, "(", std::nullopt }, // an unmatched ")" would pair with it
        { "\"\" ", 1, "\"", std::nullopt }, // the quote that ends a string
        { " ", 0, "\"", "\"" }, // a new string
        { "x", 0, "<", std::nullopt }, // "<" closes only through a grammar pair
    };
    for (const Case& c : cases) {
        ScopedTextStorage& s = storage(QString::fromUtf8(c.text));
        Range range(c.at, 0);
        EXPECT_EQ(autoClose(s, QString::fromUtf8(c.typed), &range), c.answer) << c.text << " " << c.typed;
    }
}

// Lines without brackets, about `size` characters.
QString plainLines(qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += QStringLiteral("  plain words only\n");
    return text;
}

TEST_F(BracketTest, TheBalanceCountsFromTheStartAndLooksAtMostAScanLimitAhead)
{
    const QString far = plainLines(3 * BracketDepthIndex::Interval);
    // A comment that runs over a boundary of the kept depths, its closers on the far side.
    const QString overBoundary
        = plainLines(BracketDepthIndex::Interval).left(BracketDepthIndex::Interval - 5) + "\n# ))))))))\n";
    const QString gap = QString(AutoCloser::ScanLimit - 1, u' ');
    struct Case {
        QString before; // the caret is at its end
        QString after;
        std::optional<QString> answer;
        const char* what;
    } cases[] = {
        { "(" + far, " )", ")", "a distant opener takes the closer" },
        { "# (\n" + far, " )", std::nullopt, "not when it is in a comment" },
        { "\"(\"" + far, " )", std::nullopt, "or a string" },
        { "(" + overBoundary, " )", ")", "closers in a comment over a boundary do not count" },
        { far, " \")\"", ")", "nor does a closer in a string ahead" },
        { far, " # )\n", ")", "or in a comment ahead" },
        { far, gap + ")", std::nullopt, "the last character within the limit is seen" },
        { far, gap + " )", ")", "the first beyond it is not" },
    };
    for (const Case& c : cases) {
        ScopedTextStorage& s = storage(c.before + c.after);
        Range range(c.before.size(), 0);
        EXPECT_EQ(autoClose(s, QStringLiteral("("), &range), c.answer) << c.what;
        BracketDepthIndex index; // asked twice: the kept depths give the same answer
        for (int i = 0; i < 2; ++i) {
            range = Range(c.before.size(), 0);
            EXPECT_EQ(AutoCloser(s, {}, &index).autoCloseString(QStringLiteral("("), &range), c.answer) << c.what;
        }
    }
}

TEST_F(BracketTest, KeptBracketDepthsFollowEditsOfTextAndScopes)
{
    const QString far = plainLines(3 * BracketDepthIndex::Interval);
    ScopedTextStorage& s = storage("(" + far + " )");
    BracketDepthIndex index;
    const auto answer = [&] {
        Range range(s.length() - 2, 0);
        return AutoCloser(s, {}, &index).autoCloseString(QStringLiteral("("), &range);
    };
    ASSERT_EQ(answer(), QStringLiteral(")"));
    s.replaceCharactersInRange({ 0, 0 }, QStringLiteral("# ")); // the opener becomes a comment
    EXPECT_EQ(answer(), std::nullopt);
    s.replaceCharactersInRange({ 0, 2 }, QString());
    EXPECT_EQ(answer(), QStringLiteral(")"));
    s.replaceCharactersInRange({ 2 * BracketDepthIndex::Interval, 0 }, QStringLiteral(")")); // between two kept depths
    EXPECT_EQ(answer(), std::nullopt);
}

TEST_F(BracketTest, ThirdQuoteOfAPythonStringOpenerGivesThreeQuotes)
{
    ScopedTextStorage& s = storage(QStringLiteral("x = \"\"\n"), QStringLiteral("source.python"));
    Range range(6, 0);
    EXPECT_EQ(autoClose(s, QStringLiteral("\""), &range), QStringLiteral("\"\"\""));
}

TEST_F(BracketTest, ACloserStepsOverUnlessAnUnmatchedOpenerIsNear)
{
    struct Case {
        const char* text;
        Index at;
        bool replace;
    } cases[] = {
        { "f()", 2, true },
        { "f(()", 3, false }, // the outer "(" has no partner
        { "f(\"(\")", 5, true }, // the "(" in the string does not count
        { "[x]", 2, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoCloser(storage(QString::fromUtf8(c.text)), {}).shouldReplaceBracketAtIndex(c.at), c.replace)
            << c.text;
    // An unmatched opener more than 5000 characters back is not seen.
    const QString far = QStringLiteral("(") + QString(AutoCloser::ScanLimit + 10, u'x') + QStringLiteral("()");
    EXPECT_TRUE(AutoCloser(storage(far), {}).shouldReplaceBracketAtIndex(far.size() - 1));
    const QString edge = QString(AutoCloser::ScanLimit - 2, u'x') + QStringLiteral("()");
    EXPECT_FALSE(AutoCloser(storage("(" + edge), {}).shouldReplaceBracketAtIndex(edge.size())); // just within
    EXPECT_TRUE(AutoCloser(storage("(x" + edge), {}).shouldReplaceBracketAtIndex(edge.size() + 1)); // just beyond
    // A quote steps over the one that ends a string, not over the one that begins it.
    ScopedTextStorage& quoted = storage(QStringLiteral("\"ab\""));
    EXPECT_TRUE(AutoCloser(quoted, {}).shouldReplaceBracketAtIndex(3));
    EXPECT_FALSE(AutoCloser(quoted, {}).shouldReplaceBracketAtIndex(0));
}

TEST_F(BracketTest, TheFirstSelectionsDecisionIsReplayedWhenTheTextFits)
{
    ScopedTextStorage& s = storage(QStringLiteral("a b c"));
    const QVariantMap record = AutoCloseReplay::record(QStringLiteral("("), { 1, 0 }, { 1, 0 }, QStringLiteral(")"), s);
    int alone = 0;
    const auto decideAlone = [&](Range*) -> std::optional<QString> {
        ++alone;
        return std::nullopt;
    };
    Range range(3, 0);
    EXPECT_EQ(AutoCloseReplay::replay(record, QStringLiteral("("), &range, s, decideAlone), QStringLiteral(")"));
    EXPECT_EQ(AutoCloseReplay::replay(record, QStringLiteral("["), &range, s, decideAlone), std::nullopt);
    EXPECT_EQ(alone, 1);
    EXPECT_EQ(AutoCloseReplay::replay({}, QStringLiteral("("), &range, s, decideAlone), std::nullopt);
    const QVariantMap none = AutoCloseReplay::record(QStringLiteral("("), { 1, 0 }, { 1, 0 }, std::nullopt, s);
    EXPECT_FALSE(none.isEmpty()); // a decision was made, even without an answer
    EXPECT_EQ(AutoCloseReplay::replay(none, QStringLiteral("("), &range, s, decideAlone), std::nullopt);
    EXPECT_EQ(alone, 1); // the first got none: none gets one
}

// ---- structural selection

class StructureTest : public BracketTest {
protected:
    Range around(const QString& text, Range range, QList<Range>* highlights = nullptr)
    {
        ScopedTextStorage& s = storage(text);
        s.addScopesForKey(QStringLiteral("indentation"), QStringLiteral("indentation.test"), {}, 1, {});
        s.resolveHolesForKey(QStringLiteral("indentation"), { 0, s.length() });
        const StructuralSelection structure(
            s, [&s](Index i) { return BracketMatcher(s, {}).partnerOfBracketAtIndex(i).partner; });
        return structure.rangeAround(range, true, s.length(), highlights);
    }
    Range doubleClick(const QString& text, Index at)
    {
        ScopedTextStorage& s = storage(text);
        const StructuralSelection structure(
            s, [&s](Index i) { return BracketMatcher(s, {}).partnerOfBracketAtIndex(i).partner; });
        return structure.doubleClickRange(
            at, [](QChar c) { return CharacterSet::wordCharacterSet().contains(c.unicode()); });
    }
};

TEST_F(StructureTest, QuotesSelectTheStringAndBracketsTheirPair)
{
    QList<Range> highlights;
    EXPECT_EQ(around(QStringLiteral("x = \"a b\";"), { 4, 1 }, &highlights), Range(4, 5));
    EXPECT_EQ(highlights, (QList<Range> { Range(4, 1), Range(8, 1) }));
    highlights.clear();
    EXPECT_EQ(around(QStringLiteral("f { a }"), { 6, 1 }, &highlights), Range(2, 5));
    EXPECT_EQ(highlights, (QList<Range> { Range(6, 1), Range(2, 1) }));
    EXPECT_EQ(around(QStringLiteral("abc"), { 1, 0 }), Range::invalid());
    // A lone opening quote selects the string that follows on its line.
    EXPECT_EQ(around(QStringLiteral("x = \"abc"), { 4, 1 }), Range(4, 4));
}

TEST_F(StructureTest, BlockKeywordEdgesSelectTheBlockUpToALaterCheckpoint)
{
    const QString text = QStringLiteral("if a\n  b\nelse\n  c\nend\n");
    // The first and last characters of "if" select the block, ending before the line of "else".
    EXPECT_EQ(around(text, { 0, 1 }), Range(0, 9));
    EXPECT_EQ(around(text, { 1, 1 }), Range(0, 9));
    // Without a checkpoint the block runs through "end".
    EXPECT_EQ(around(QStringLiteral("if a\n  b\nend\n"), { 0, 1 }), Range(0, 12));
}

TEST_F(StructureTest, DoubleClicksSelectNumbersSpacesWordsAndStrings)
{
    EXPECT_EQ(doubleClick(QStringLiteral("x = 1.5e-3 + y"), 6), Range(4, 6));
    EXPECT_EQ(doubleClick(QStringLiteral("a  \t b"), 2), Range(1, 4));
    EXPECT_EQ(doubleClick(QStringLiteral("foo_bar+1"), 2), Range(0, 7));
    EXPECT_EQ(doubleClick(QStringLiteral("\"ab cd\""), 0), Range(0, 7));
    EXPECT_EQ(doubleClick(QStringLiteral("\"ab cd\""), 2), Range(1, 2)); // inside: a word
    EXPECT_EQ(doubleClick(QStringLiteral("a+b"), 1), Range(1, 1));
}

} // namespace
} // namespace qv

/*
 * Checks searching a text for strings: finding, replacing, enumerating occurrences, splitting at
 * separators and pairing tokens. The helpers occurrences and components gather what the
 * enumerators hand to their callbacks, so the expected lists fix the order as well as the ranges.
 * Reported ranges are positions in the whole text, also when just a part is searched. Backwards
 * reverses the order, and a callback can end the walk through its bool reference.
 */
#include "foundation/string_occurrences.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

QList<Range> occurrences(const QString& text, QStringView s, StringSearchOptions options = {})
{
    QList<Range> found;
    enumerateStringOccurrences(
        text, s, options, { 0, text.size() }, false, [&](const auto&, Range r, bool&) { found.append(r); });
    return found;
}

QList<Range> components(const QString& text, QStringView separator, Range range, StringSearchOptions options = {})
{
    QList<Range> pieces;
    enumerateRangesOfComponentsSeparatedByString(
        text, separator, options, range, [&](Range r, bool&) { pieces.append(r); });
    return pieces;
}

using Ranges = QList<Range>;

TEST(StringOccurrences, SubstringsAroundAnOccurrence)
{
    // Only units 3 to 6 are searched, which skips the first "=". The result still begins at the
    // start of the text, not at the start of the range.
    EXPECT_EQ(substringToStringOccurrence(u"x=1;y=2"_qs, u"=", {}, Range(3, 4)), u"x=1;y"_qs);
    EXPECT_EQ(substringFromStringOccurrence(u"a.b.c"_qs, u"."), u"b.c"_qs);
    // A missing string gives no value, which callers can tell from an empty remainder.
    EXPECT_EQ(substringFromStringOccurrence(u"a.b.c"_qs, u"-"), std::nullopt);
    EXPECT_EQ(rangeOfString(u"aXbx", u"x", StringSearchOption::CaseInsensitive), Range(1, 1));
    EXPECT_EQ(rangeOfString(u"aXbx", u"x", StringSearchOption::Backwards), Range(3, 1));
    // The range ends at 4 in a text of three units.
    EXPECT_THROW(rangeOfString(u"abc", u"a", {}, Range(2, 2)), RangeException);
}

TEST(StringOccurrences, FastReplaceCopiesOnlyWhenSomethingMatches)
{
    EXPECT_EQ(fastStringReplace(u"aXbXc"_qs, u"X", u"--"), u"a--b--c"_qs);
    // Replacement text is not searched again; otherwise replacing X with XX would never finish.
    EXPECT_EQ(fastStringReplace(u"aXXb"_qs, u"X", u"XX"), u"aXXXXb"_qs);
    const QString unchanged = u"abc"_qs;
    // The same data pointer shows that the text is returned uncopied when nothing matched.
    EXPECT_EQ(fastStringReplace(unchanged, u"X", u"-").constData(), unchanged.constData());
}

TEST(StringOccurrences, SingleStringWalksBothWays)
{
    // Occurrences do not overlap: after {0, 2} the search goes on at 2, so the "aa" at 1 is not
    // reported.
    EXPECT_EQ(occurrences(u"aaaa"_qs, u"aa"), (Ranges { { 0, 2 }, { 2, 2 } }));
    EXPECT_EQ(occurrences(u"aaaa"_qs, u"aa", StringSearchOption::Backwards), (Ranges { { 2, 2 }, { 0, 2 } }));
    Ranges firstOnly;
    enumerateStringOccurrences(u"abab"_qs, u"ab", [&](const auto& substring, Range r, bool& stop) {
        // This overload passes no substring, only the range.
        EXPECT_FALSE(substring);
        firstOnly.append(r);
        stop = true;
    });
    EXPECT_EQ(firstOnly, (Ranges { { 0, 2 } }));
}

TEST(StringOccurrences, HandlerMayEditTheTextBeingWalked)
{
    QString text = u"ab-ab"_qs;
    int calls = 0;
    // With true the handler also receives the matched text.
    enumerateStringOccurrences(
        text, u"ab", {}, { 0, text.size() }, true, [&](const std::optional<QString>& substring, Range r, bool&) {
            EXPECT_EQ(substring, u"ab"_qs);
            // The first call turns the text into "abab-ab". The inserted "ab" at 2 must not be
            // visited, and the second occurrence, at 3 before the edit, must be reported at 5, or
            // this replace would hit the wrong units.
            text.replace(r.location, r.length, u"abab"_qs);
            ++calls;
        });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(text, u"abab-abab"_qs);
}

TEST(StringOccurrences, SeveralStringsAtOnce)
{
    Ranges found;
    auto collect = [&](const auto&, Range r, bool&) { found.append(r); };
    // Both strings match at 1 and the longer one is reported.
    enumerateStringOccurrencesMulti(u"xabc"_qs, { u"ab"_qs, u"abc"_qs }, {}, { 0, 4 }, false, collect);
    EXPECT_EQ(found, (Ranges { { 1, 3 } }));
    found.clear();
    // Backwards, the expected hits at 2 and 0 are the one-unit "a" although "ab" matches there
    // too.
    enumerateStringOccurrencesMulti(
        u"abab"_qs, { u"a"_qs, u"ab"_qs }, StringSearchOption::Backwards, { 0, 4 }, false, collect);
    EXPECT_EQ(found, (Ranges { { 2, 1 }, { 0, 1 } }));
}

TEST(StringOccurrences, SearchHandlerWithEmptyMatchesCannotLoop)
{
    const QString text = u"abc"_qs;
    Ranges found;
    // The handler returns an empty match wherever it is asked, so the enumeration itself has to
    // move on by one unit. It stops before the end, with no match at 3.
    enumerateStringRangesWithSearchHandler(
        text, [](Index location, Index) { return Range(location, 0); }, {}, { 0, 3 }, false,
        [&](const auto&, Range r, bool&) { found.append(r); });
    EXPECT_EQ(found, (Ranges { { 0, 0 }, { 1, 0 }, { 2, 0 } }));
}

TEST(StringOccurrences, Components)
{
    // Two adjacent separators enclose an empty piece, {4, 0}.
    EXPECT_EQ(components(u"a,b,,c"_qs, u",", { 0, 6 }), (Ranges { { 0, 1 }, { 2, 1 }, { 4, 0 }, { 5, 1 } }));
    // An empty range is one empty piece, not none; likewise a separator at the very end is
    // followed by an empty piece.
    EXPECT_EQ(components(u"a,b"_qs, u",", { 1, 0 }), (Ranges { { 1, 0 } }));
    EXPECT_EQ(components(u"a,"_qs, u",", { 0, 2 }), (Ranges { { 0, 1 }, { 2, 0 } }));
    EXPECT_EQ(components(u"a,b"_qs, u",", { 0, 3 }, StringSearchOption::Backwards), (Ranges { { 2, 1 }, { 0, 1 } }));
}

TEST(StringOccurrences, TokenPairs)
{
    struct Case {
        const char* name;
        QString text;
        bool byLines;
        Ranges pairs;
    } cases[] = {
        { "two pairs", u"$(A)$(B)"_qs, false, { { 0, 4 }, { 4, 4 } } },
        { "nested pairs inner first", u"$(a$(b))"_qs, false, { { 3, 4 } } },
        { "end before start", u")$(A"_qs, false, {} },
        { "across lines", u"$(a\n)"_qs, false, { { 0, 5 } } },
        { "across lines restricted", u"$(a\n)"_qs, true, {} },
        { "unpaired end among pairs", u"x) $(y) z)"_qs, false, { { 3, 4 } } },
    };
    // An end token pairs with the nearest open start token. In "$(a$(b))" only the inner {3, 4} is
    // reported and the outer pair is left out. With byLines a pair must lie within one line.
    for (const Case& c : cases)
        EXPECT_EQ(rangesOfTokenPairsWithStartToken(c.text, u"$(", u")", { 0, c.text.size() }, c.byLines), c.pairs)
            << c.name;
    // When both tokens are the same text, no pairs are found.
    EXPECT_EQ(rangesOfTokenPairsWithStartToken(u"||a||"_qs, u"||", u"||", { 0, 5 }, false), Ranges {});
}

} // namespace
} // namespace qv

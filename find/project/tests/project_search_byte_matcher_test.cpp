/*
 * Checks the byte-level project search against the plain text search, which serves as the oracle.
 * Each case in the main table runs its raw bytes through the matcher whole and, where the matcher
 * streams, again in pieces of several sizes, then decodes the same bytes and searches the text.
 * Matched ranges, matched characters, text length and regular expression groups must agree, with
 * positions counted in UTF-16 units rather than bytes. A matcher may also decline: creating it
 * yields nothing for some searches, and matching yields nothing for some files, which are then
 * left to decoding. The remaining tests cover those refused searches, a reader that fails midway
 * and the counting of UTF-16 units.
 */
#include "find/project/project_search_byte_matcher.h"

#include "documents/text_file_reader.h"
#include "find/finder/text_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace qv {
namespace {

using Type = TextFinderMatchingType;

TextFinderSearch searchFor(const QString& text, Type type, bool ignoreCase)
{
    // Any member not named here keeps its default, so the cases vary only in text, matching type
    // and case.
    return { .searchString = text, .matchingType = type, .ignoreCase = ignoreCase };
}

// What matching the decoded text finds: the matches every byte match must equal.
struct TextMatches {
    // Positions and lengths in UTF-16 units of the decoded text, the unit QString indexes by.
    QList<Range> ranges;
    // The text under each range, in the same order as the ranges.
    QStringList characters;
    // One list per regular expression result; stays empty for a Contains search, which asks for no
    // results.
    QList<QList<Range>> groups;
};

// Runs the ordinary finder over the whole decoded text and flattens its answer into plain lists
// that gtest can compare.
TextMatches matchText(const QString& text, const TextFinderSearch& search)
{
    const RangeArray whole { Range(0, text.size()) };
    bool complete = true;
    // Handed over only for types other than Contains. The byte matcher must likewise report no
    // results for a Contains search, since the groups are compared for every case with a match.
    QList<OnigResult> results;
    const RangeArray found = TextFinder::matchesInRanges(whole, text, whole, search.searchString, search.matchingType,
        search.ignoreCase, 0, false, &complete, search.matchingType == Type::Contains ? nullptr : &results, nullptr, {});
    TextMatches matches;
    for (const Range range : found) {
        matches.ranges.append(range);
        matches.characters.append(text.mid(range.location, range.length));
    }
    for (const OnigResult& result : results) {
        // Copies every range the result counts. The main test flattens the byte matcher's results
        // with the same loop, so a difference in count, order or position shows up as unequal
        // lists.
        QList<Range> groups;
        for (Index i = 0; i < result.count(); ++i)
            groups.append(result.rangeAt(i));
        matches.groups.append(groups);
    }
    return matches;
}

// The bytes handed to a streamed match at most `step` at a time, into pieces of `pieceSize`.
ProjectSearchByteMatcher::StreamedMatches matchInPieces(const ProjectSearchByteMatcher& matcher, const QByteArray& bytes,
    qsizetype pieceSize, qsizetype step)
{
    // Captured by reference, so it carries the read position from one call of the reader to the
    // next.
    qsizetype at = 0;
    return matcher.matchStreamed(
        [&](char* into, qsizetype capacity) {
            // The smallest of the room offered, the step and what is left. With 10 bytes, a step
            // of 7 and room for 16, successive calls return 7, 3 and then 0, which marks the end
            // of the bytes. A step below the room offered imitates a reader that returns short
            // counts.
            const qsizetype n = qMin(qMin(capacity, step), bytes.size() - at);
            std::memcpy(into, bytes.constData() + at, size_t(n));
            at += n;
            return n;
        },
        pieceSize);
}

// For each case: the bytes are matched on the bytes or left to decoding as expected, and what the bytes
// give is what the decoded text gives.
TEST(ProjectSearchByteMatcher, FindsWhatMatchingTheDecodedTextFinds)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString search;
        Type type;
        bool ignoreCase;
        // Whether the matcher gives an answer at all, not whether it finds anything: the "no
        // match" and "empty" cases are true here. False means the file has to be decoded first.
        bool matchedOnBytes;
    };
    const QString sizeT = QStringLiteral("size_t");
    // 1,400,000 bytes of two-byte characters, then a four-byte one and a space, put the match at
    // byte 1,400,005 but at UTF-16 position 700,003, as the four-byte character takes two units.
    const QByteArray longUtf8 = QByteArray("\xC3\xA9").repeated(700'000) + "\xF0\x9F\x98\x80 size_t\n";
    // In the second case the first match starts at byte 10 (2 + 3 + 4 + 1) but at position 5 (1 +
    // 1 + 2 + 1). Bytes holding a NUL are given with an explicit length, because converting from a
    // plain string would stop at the NUL. The Kelvin sign is a literal of its own before "elvin",
    // since the hex escape would otherwise take in the "e" as another digit.
    const Case cases[] = {
        { "ASCII", "int size_t n; size_t m;", sizeT, Type::Contains, false, true },
        { "two-, three- and four-byte characters before it", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 size_t \xF0\x9F\x98\x80size_t",
            sizeT, Type::Contains, false, true },
        { "CRLF lines", "a\r\nb size_t\r\n\r\nsize_t\r\n", sizeT, Type::Contains, false, true },
        { "a byte-order mark is dropped", "\xEF\xBB\xBFsize_t", sizeT, Type::Contains, false, true },
        { "a later one is a character", "x\xEF\xBB\xBFsize_t", sizeT, Type::Contains, false, true },
        { "matches do not overlap", "aaaaa", QStringLiteral("aa"), Type::Contains, false, true },
        // Longer than a step of sixteen, with near misses that share the needle's rarest bytes, and a match
        // that ends the text.
        { "near misses, a match at the very end", "siz_t sizz_t s_ze_t xsize_tsize_t ..................... size_t",
            sizeT, Type::Contains, false, true },
        { "ignoring case, a rare letter", "QUIZ quiz QuIz qUiZzz quit quiz....................QUIZ",
            QStringLiteral("quiz"), Type::Contains, true, true },
        { "one byte", "z.........................z.zz", QStringLiteral("z"), Type::Contains, false, true },
        { "a NUL is a character", QByteArray("a\0size_t", 8), sizeT, Type::Contains, false, true },
        { "no match", "nothing \xC3\xA9 here", sizeT, Type::Contains, false, true },
        { "empty", "", sizeT, Type::Contains, false, true },
        { "non-ASCII search", "un caf\xC3\xA9, deux caf\xC3\xA9s", QStringLiteral("caf\u00E9"), Type::Contains, false, true },
        { "ignoring case", "SIZE_T Size_t \xC3\x89 size_T", sizeT, Type::Contains, true, true },
        { "ignoring case, beside non-ASCII letters", "\xC3\xA9SIZE_T\xC3\x89", sizeT, Type::Contains, true, true },
        { "over a megabyte of two-byte characters", longUtf8, sizeT, Type::Contains, false, true },
        // The Kelvin sign and the long s fold onto ASCII letters: such a file is searched as text.
        { "the Kelvin sign, case ignored", "\xE2\x84\xAA" "elvin kelvin", QStringLiteral("kelvin"), Type::Contains, true, false },
        { "the long s, case ignored", "\xC5\xBFize_t", sizeT, Type::Contains, true, false },
        { "the Kelvin sign, case kept", "\xE2\x84\xAA" "elvin kelvin", QStringLiteral("kelvin"), Type::Contains, false, true },
        // Bytes that are not UTF-8 are decoded by a fallback encoding.
        { "Latin-1", "caf\xE9 size_t", sizeT, Type::Contains, false, false },
        { "an encoded surrogate", "\xED\xA0\x80 size_t", sizeT, Type::Contains, false, false },
        { "an overlong form", "\xC0\x80 size_t", sizeT, Type::Contains, false, false },
        { "a cut sequence at the end", "size_t \xE2\x82", sizeT, Type::Contains, false, false },
        { "UTF-16 with its mark", QByteArray("\xFF\xFEs\0i\0", 6), QStringLiteral("si"), Type::Contains, false, false },
        { "a noncharacter is UTF-8", "\xEF\xBF\xBF size_t", sizeT, Type::Contains, false, true },
        { "regular expression", "\xC3\xA9 std::size_t x; std::uint8_t\r\nstd::foo_t", QStringLiteral("\\bstd::(\\w+)_t\\b"),
            Type::RegularExpression, false, true },
        { "regular expression across lines", "a\r\n\xF0\x9F\x98\x80\r\nb", QStringLiteral("\\r\\n.\\r\\n"),
            Type::RegularExpression, false, true },
        { "regular expression ignoring case", "\xC3\x89t\xC3\xA9 \xC3\xA9T\xC3\x89", QStringLiteral("\u00E9t\u00E9"),
            Type::RegularExpression, true, true },
        { "empty matches", "a\xC3\xA9", QStringLiteral("x*"), Type::RegularExpression, false, true },
        // A file with a match is searched again from its first match, with what comes before as context.
        { "a look-behind at the first match", "\xC3\xA9xab ab b", QStringLiteral("(?<=a)b"),
            Type::RegularExpression, false, true },
        { "regular expression, not UTF-8", "caf\xE9 std::size_t", QStringLiteral("std::\\w+"), Type::RegularExpression, false,
            false },
        // Files without what every match holds: ruled out, unless a non-ASCII character folds onto it or
        // they are not UTF-8.
        { "regular expression, its literal absent", "\xC3\xA9 std:size_t STD::size_t", QStringLiteral("\\bstd::\\w+_t\\b"),
            Type::RegularExpression, false, true },
        { "regular expression, its literal in another case", "x STD::Size_t", QStringLiteral("\\bstd::\\w+_t\\b"),
            Type::RegularExpression, true, true },
        { "regular expression, the long s, case ignored", "\xC5\xBFtd::size_t", QStringLiteral("std::\\w+"),
            Type::RegularExpression, true, true },
        { "regular expression, its literal absent, not UTF-8", "caf\xE9 std:size_t", QStringLiteral("std::\\w+"),
            Type::RegularExpression, false, false },
        { "a literal made optional", "ab ac abbb", QStringLiteral("ab?c|ab+"), Type::RegularExpression, false, true },
        { "full word", "size_t size_tt \xC3\xA9size_t size_t\xC3\xA9 (size_t)", sizeT, Type::FullWord, false, true },
        { "starts with", "xsize_t size_tx", sizeT, Type::StartsWith, false, true },
        { "ends with", "xsize_t size_tx", sizeT, Type::EndsWith, false, true },
        { "flexible white space", "int  x =\r\n5; int x=5", QStringLiteral("int x = 5"), Type::FlexibleWhitespace, false,
            true },
    };
    for (const Case& c : cases) {
        // Names the case in any failure below. A failed ASSERT leaves the whole test, so later
        // cases do not run, while a failed EXPECT lets them go on.
        SCOPED_TRACE(c.name);
        const TextFinderSearch search = searchFor(c.search, c.type, c.ignoreCase);
        const std::optional<ProjectSearchByteMatcher> matcher = ProjectSearchByteMatcher::forSearch(search);
        ASSERT_TRUE(matcher);
        // Empty optional and empty ranges differ: the first leaves the file to decoding, the
        // second is a definite answer that nothing matches.
        const std::optional<SearchFileMatches> found = matcher->match(c.bytes);
        EXPECT_EQ(found.has_value(), c.matchedOnBytes);
        // A literal matched piece by piece finds the same, whatever cuts the pieces make through a match or
        // a character; a file that needs a look at the whole is left to it.
        const QList<std::pair<qsizetype, qsizetype>> pieces = { { 1, 1 }, { 2, 3 }, { 3, 1 }, { 5, 2 }, { 16, 7 },
            { 100, 100 }, { 128 * 1024, 4096 } };
        // A matcher that does not stream gets an empty list, so only its whole-file match is
        // checked.
        for (const auto& [pieceSize, step] : matcher->streams() ? pieces : QList<std::pair<qsizetype, qsizetype>>()) {
            SCOPED_TRACE(testing::Message() << "pieces of " << pieceSize);
            const ProjectSearchByteMatcher::StreamedMatches streamed = matchInPieces(*matcher, c.bytes, pieceSize, step);
            // Streaming must decline exactly when the whole-file match does: this branch demands
            // that there was no answer, and the assertions after it demand that there was one. The
            // continue moves on to the next piece size, not the next case.
            if (streamed.end == ProjectSearchByteMatcher::StreamEnd::ReadWhole) {
                EXPECT_FALSE(found) << "left to the whole file";
                continue;
            }
            ASSERT_EQ(streamed.end, ProjectSearchByteMatcher::StreamEnd::Matched);
            ASSERT_TRUE(found);
            EXPECT_EQ(streamed.matches.ranges, found->ranges);
            EXPECT_EQ(streamed.matches.matchedCharacters, found->matchedCharacters);
            // The length is compared only when something matched; without a match it is left out
            // of the comparison, here and against the decoded text.
            if (!found->ranges.isEmpty())
                EXPECT_EQ(streamed.matches.length, found->length);
        }
        // Decoded even when the matcher declined, because the encoding found here tells whether
        // declining was justified.
        const DecodedText decoded = decodeFileBytes(c.bytes, std::nullopt, TextEncoding::utf8());
        if (!found) {
            // Two reasons are accepted: the bytes decoded as something other than UTF-8, as in the
            // Latin-1 case, or case is ignored, as with the Kelvin sign, whose bytes are valid
            // UTF-8 but fold onto an ASCII letter.
            EXPECT_TRUE(decoded.encoding != TextEncoding::utf8() || c.ignoreCase) << "valid UTF-8 left to decoding";
            continue;
        }
        // Bytes decoded by another encoding would give different text, and positions taken from
        // the bytes could not be held against it.
        ASSERT_TRUE(decoded.encoding == TextEncoding::utf8());
        const TextMatches expected = matchText(decoded.text, search);
        EXPECT_EQ(found->ranges, expected.ranges);
        EXPECT_EQ(found->matchedCharacters, expected.characters);
        if (found->ranges.isEmpty())
            continue;
        // Also in UTF-16 units, so it differs from the byte count as soon as the file holds a
        // non-ASCII character.
        EXPECT_EQ(found->length, decoded.text.size());
        QList<QList<Range>> groups;
        for (const OnigResult& result : found->regexResults) {
            QList<Range> ranges;
            for (Index i = 0; i < result.count(); ++i)
                ranges.append(result.rangeAt(i));
            groups.append(ranges);
            // The result's own target text must fit its ranges: cutting the body range out of it
            // has to give the body again. Ranges shifted relative to that text would fail here
            // even if the groups agree.
            EXPECT_EQ(result.body(), result.target().toQString(result.bodyRange()));
        }
        EXPECT_EQ(groups, expected.groups);
    }
}

TEST(ProjectSearchByteMatcher, SearchesItCannotDoAreLeftToDecoding)
{
    // An empty search text gives no matcher.
    EXPECT_FALSE(ProjectSearchByteMatcher::forSearch(searchFor(QString(), Type::Contains, false)));
    // The unbalanced parenthesis makes this an invalid regular expression, so there is nothing to
    // match with.
    EXPECT_FALSE(ProjectSearchByteMatcher::forSearch(searchFor(QStringLiteral("(unclosed"), Type::RegularExpression, false)));
    // Unicode folding of a non-ASCII search text reaches beyond what bytes show.
    EXPECT_FALSE(ProjectSearchByteMatcher::forSearch(searchFor(QStringLiteral("caf\u00E9"), Type::Contains, true)));
    // A surrogate without its partner has no UTF-8 form, so no valid bytes could stand for it.
    EXPECT_FALSE(ProjectSearchByteMatcher::forSearch(searchFor(QString(QChar(0xD800)), Type::Contains, false)));
    // The same text that is refused when case is ignored is accepted when case counts.
    EXPECT_TRUE(ProjectSearchByteMatcher::forSearch(searchFor(QStringLiteral("caf\u00E9"), Type::Contains, false)));
}

TEST(ProjectSearchByteMatcher, AStreamGivenUpByItsReaderIsUnreadable)
{
    const std::optional<ProjectSearchByteMatcher> matcher
        = ProjectSearchByteMatcher::forSearch(searchFor(QStringLiteral("size_t"), Type::Contains, false));
    ASSERT_TRUE(matcher);
    // Makes the first read succeed and the second fail, so the failure comes after a match has
    // already been delivered.
    int calls = 0;
    // The return type is spelled out because -1 is an int and the capacity a qsizetype, from which
    // the lambda could not deduce a single type.
    const ProjectSearchByteMatcher::StreamedMatches streamed = matcher->matchStreamed(
        [&](char* into, qsizetype capacity) -> qsizetype {
            if (calls++ > 0)
                return -1;
            // Fills all the room with filler first, then puts the match over its start; the other
            // order would wipe the match out. The copy needs room for at least six bytes.
            std::memset(into, 'x', size_t(capacity));
            std::memcpy(into, "size_t", 6);
            return capacity;
        },
        64);
    EXPECT_EQ(streamed.end, ProjectSearchByteMatcher::StreamEnd::Unreadable);
    // The match in the first read must not be reported: an unreadable stream yields no partial
    // result.
    EXPECT_TRUE(streamed.matches.ranges.isEmpty());
}

TEST(ProjectSearchByteMatcher, CountsUtf16Units)
{
    // The samples cover no text, pure ASCII, a mix of widths and a run of one width. The third
    // opens with characters of 2, 3 and 4 bytes that count 1, 1 and 2 units; the last is 74 bytes
    // but 37 units.
    const QString samples[] = { QString(), QStringLiteral("plain ASCII text of some length"),
        QStringLiteral("\u00E9\u20AC\U0001F600 mixed \U0001F600\U0001F600 and more text after it"),
        QString(QStringLiteral("\u00E9")).repeated(37) };
    for (const QString& sample : samples)
        EXPECT_EQ(ProjectSearchByteMatcher::utf16Length(sample.toUtf8()), sample.size()) << qPrintable(sample);
}

} // namespace
} // namespace qv

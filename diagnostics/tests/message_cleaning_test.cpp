/*
 * Checks two steps applied to a linter's message: cleaning it, which splits off type tag and code,
 * and reducing it to an identity made of a code and a pattern. The cleaning test runs a table of
 * messages through one call and compares the three results. The identity test compiles the
 * patterns and tries them on other messages, so it fixes what a pattern accepts and rejects, not
 * how it is spelled.
 */
#include "diagnostics/message_cleaning.h"
#include "foundation/onig_result.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MessageCleaning, TagsCodesAndBullets)
{
    struct Case {
        const char* name;
        QString message;
        QString cleaned;
        // Stays 0 when the text carries no type tag; "[warning]" gives 6 and "(Error)" gives 5.
        int tagType;
        QString code;
    };
    const Case cases[] = {
        { "a bracketed warning tag and a bracketed code", "[warning] unused variable 'x' [W0612]", "Unused variable 'x'", 6,
            "W0612" },
        { "a bullet and a code after a dash", "* line too long - E501", "Line too long", 0, "E501" },
        { "a code at the start", "E225: missing whitespace", "Missing whitespace", 0, "E225" },
        { "a tag in parentheses", "(Error) bad thing", "Bad thing", 5, "" },
        { "nothing to clean", "  xyzzy frobnicated  ", "xyzzy frobnicated", 0, "" },
        // A code is only a final bracket group with no bracket inside: brackets of the text stay text.
        { "a type with brackets before the code",
            "incompatible pointer types passing 'int (*)[3]' to parameter of type 'int *' [-Wincompatible-pointer-types]",
            "Incompatible pointer types passing 'int (*)[3]' to parameter of type 'int *'", 0,
            "-Wincompatible-pointer-types" },
        { "double brackets in the text", "In POSIX sh, [[ ]] is undefined. [SC3010]", "In POSIX sh, [[ ]] is undefined.", 0,
            "SC3010" },
        { "a bracketed word at the start", "[script] x [SC1]", "[script] x", 0, "SC1" },
        { "two groups, the last one the code", "index [i] out of range [E0042]", "Index [i] out of range", 0, "E0042" },
        { "a final group holding brackets", "expected 'int[2]' [but got [x]]", "Expected 'int[2]' [but got [x]]", 0, "" },
        { "nothing but a code", "[E0042]", "", 0, "E0042" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const CleanedMessage cleaned = cleanDiagnosticMessage(row.message);
        EXPECT_EQ(cleaned.message, row.cleaned);
        EXPECT_EQ(cleaned.tagType, row.tagType);
        EXPECT_EQ(cleaned.code, row.code);
    }
}

TEST(MessageCleaning, PatternsForTheIgnoreLists)
{
    // Quoted parts turn into wildcards but their quotes stay required: y and "g" may replace x and
    // "f", a bare g may not. The first quoted word also serves as the code.
    const MessageIdentity quoted = messageIdentity("undefined name 'x' in \"f\"", {}, false);
    EXPECT_EQ(quoted.code, "x");
    // The anchors force the pattern to cover the whole text, otherwise a match of one part would
    // pass. A pattern that does not compile counts as no match.
    const auto matches = [](const QString& pattern, const QString& text) {
        const OnigRegexpPtr regexp = OnigRegexp::compile(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"));
        return regexp && regexp->search(text).has_value();
    };
    EXPECT_TRUE(matches(quoted.pattern, "undefined name 'y' in \"g\""));
    EXPECT_FALSE(matches(quoted.pattern, "undefined name 'y' in g"));
    EXPECT_FALSE(quoted.patternIsEscapedMessage);

    // Nothing is quoted, so the pattern is the message with its special characters escaped. Left
    // unescaped, the parentheses would form a group and accept "expected ; here".
    const MessageIdentity plain = messageIdentity("expected ; (here)", {}, false);
    EXPECT_TRUE(plain.patternIsEscapedMessage);
    EXPECT_TRUE(matches(plain.pattern, "expected ; (here)"));
    EXPECT_FALSE(matches(plain.pattern, "expected ; here"));

    // With a message ID only the code is wanted; a word quoted inside another word does not count.
    const MessageIdentity identified = messageIdentity("[warning] unused variable 'x' [W0612]", {}, true);
    EXPECT_EQ(identified.code, "x");
    EXPECT_TRUE(identified.pattern.isEmpty());
    EXPECT_EQ(messageIdentity("it'x' then 'y'", {}, true).code, "y");
    // A code handed in wins over the quoted word.
    EXPECT_EQ(messageIdentity("name 'x'", "given", false).code, "given");
}

} // namespace
} // namespace qv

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
    const MessageIdentity quoted = messageIdentity("undefined name 'x' in \"f\"", {}, false);
    EXPECT_EQ(quoted.code, "x");
    const auto matches = [](const QString& pattern, const QString& text) {
        const OnigRegexpPtr regexp = OnigRegexp::compile(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"));
        return regexp && regexp->search(text).has_value();
    };
    EXPECT_TRUE(matches(quoted.pattern, "undefined name 'y' in \"g\""));
    EXPECT_FALSE(matches(quoted.pattern, "undefined name 'y' in g"));
    EXPECT_FALSE(quoted.patternIsEscapedMessage);

    const MessageIdentity plain = messageIdentity("expected ; (here)", {}, false);
    EXPECT_TRUE(plain.patternIsEscapedMessage);
    EXPECT_TRUE(matches(plain.pattern, "expected ; (here)"));
    EXPECT_FALSE(matches(plain.pattern, "expected ; here"));

    // With a message ID only the code is wanted; a word quoted inside another word does not count.
    const MessageIdentity identified = messageIdentity("[warning] unused variable 'x' [W0612]", {}, true);
    EXPECT_EQ(identified.code, "x");
    EXPECT_TRUE(identified.pattern.isEmpty());
    EXPECT_EQ(messageIdentity("it'x' then 'y'", {}, true).code, "y");
    EXPECT_EQ(messageIdentity("name 'x'", "given", false).code, "given");
}

} // namespace
} // namespace qv

#include "syntax/word_rule_text.h"

#include "foundation/character_set.h"
#include "foundation/utf8_string.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The word rule reads a UTF-8 text through small decoded windows; every answer must be the one the
// whole UTF-16 text gives, also where a window's edge falls next to or inside a surrogate pair.
TEST(WordRuleText, WindowsOfAUTF8TextAnswerAsTheWholeUTF16Text)
{
    // U+20000 and U+1D400 are letters outside the BMP (word characters); U+1F600 is not one.
    const QString text = QStringLiteral("ab ") + QString::fromUcs4(U"\U00020000\U00020001") + QStringLiteral("c-\u00E9t\u00E9 ")
        + QString::fromUcs4(U"\U0001F600") + QStringLiteral("x") + QString::fromUcs4(U"\U0001D400")
        + QStringLiteral("\u4E2D, end");
    const UTF8String utf8(text);
    const WordRuleText units(text);
    const WordRuleText decoded(utf8);
    ASSERT_EQ(decoded.length(), text.size());
    const CharacterSet& word = CharacterSet::wordCharacterSet();
    int words = 0;
    for (Index location = 0; location <= text.size(); ++location)
        for (Index length = 0; length <= 6 && location + length <= text.size(); ++length) {
            const Range range(location, length);
            SCOPED_TRACE(range.toString().toStdString());
            EXPECT_EQ(decoded.isWord(range), units.isWord(range));
            EXPECT_EQ(decoded.rangeOfCharactersFromSet(word, range), units.rangeOfCharactersFromSet(word, range));
            EXPECT_EQ(decoded.rangeOfCharacterFromSet(word, range), units.rangeOfCharacterFromSet(word, range));
            words += units.isWord(range) ? 1 : 0;
        }
    // The table holds words next to pairs on both sides.
    EXPECT_GE(words, 5);
    EXPECT_TRUE(units.isWord({ 3, 5 })); // the two letters of pairs and "c"
}

} // namespace
} // namespace qv

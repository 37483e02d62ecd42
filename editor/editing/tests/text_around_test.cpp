#include "editor/editing/text_around.h"

#include "foundation/string_lines.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The answers over the lines around a location equal those over the whole text, at every location of
// texts whose lines end in every way (CR LF split by a margin's edge included) and are longer than the
// margin the part grows by.
TEST(TextAround, AnswersAsTheWholeTextDoes)
{
    const QString longLine(3000, u'x');
    const QString texts[] = {
        QString(),
        QStringLiteral("\n"),
        QStringLiteral("a\r\nb\rc\nd\u2028e\u2029f\x0b" "g\x0ch\u0085"),
        QStringLiteral("\tif (x)\r\n        y;\r\n") + longLine + QStringLiteral("\r\n  end"),
        longLine + QStringLiteral("\n\n") + longLine,
    };
    const EditorTabMode mode;
    for (const QString& text : texts) {
        const QStringTextString string(text);
        for (Index at = 0; at <= text.size(); at += at < 40 || text.size() - at < 40 ? 1 : 97) {
            SCOPED_TRACE(testing::Message() << "text of " << text.size() << " at " << at);
            TextAround around(string);
            EXPECT_EQ(around.lineStart(at), lineStartForLocation(text, at));
            EXPECT_EQ(around.lineContentsEnd(at), lineContentsEndForLocation(text, at));
            EXPECT_EQ(around.lineRange(at), lineRangeForRange(text, { at, 0 }));
            if (at < text.size())
                EXPECT_EQ(around.at(at), text.at(at));
            for (const Index length : { Index(0), Index(1), Index(5) }) {
                const Range range { lineStartForLocation(text, at), std::min(length, text.size() - at) };
                const Range asked { at, length };
                EXPECT_EQ(TextAround(string).linesOf(asked), lineRangeForRange(text, safeRange(text, asked)));
                const IndentationInfo whole = indentationInfoInString(text, range, mode);
                const IndentationInfo part = TextAround(string).indentation(range, mode);
                ASSERT_EQ(part.lines().size(), whole.lines().size());
                for (qsizetype i = 0; i < whole.lines().size(); ++i) {
                    EXPECT_EQ(part.lines()[i].line, whole.lines()[i].line);
                    EXPECT_EQ(part.lines()[i].existingWhitespace, whole.lines()[i].existingWhitespace);
                    EXPECT_EQ(part.lines()[i].existingLevel, whole.lines()[i].existingLevel);
                    EXPECT_EQ(part.lines()[i].emptyLine, whole.lines()[i].emptyLine);
                }
            }
        }
    }
}

} // namespace
} // namespace qv

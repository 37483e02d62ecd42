#include "editor/editing/editor_word_steps.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EditorWordSteps, SubwordStepsInsideIdentifiers)
{
    struct Case {
        const char* text;
        Index from;
        bool left;
        QList<Index> stops;
    } cases[] = {
        { "fooBar", 6, true, { 3, 0 } },
        { "XMLParser", 9, true, { 3 } },
        { "foo_bar", 7, true, { 4, 3, 0 } },
        { "abc123", 6, true, { 3 } },
        { "  foo", 0, false, { 2, 5 } },
        { "fooBar", 0, false, { 3, 6 } },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        Index at = c.from;
        for (Index expected : c.stops) {
            at = locationForMovingLocationByWord(text, at, true, c.left);
            EXPECT_EQ(at, expected) << c.text << " from " << c.from;
        }
    }
}

TEST(EditorWordSteps, WordStepsSkipBlanksAndCrossLines)
{
    struct Case {
        const char* text;
        Index from;
        bool left;
        Index expected;
    } cases[] = {
        { "  foo", 0, false, 5 },
        { "foo bar", 7, true, 4 },
        { "foo bar", 4, true, 0 },
        // At a line start: the start of the last word of the line before.
        { "foo bar\nbaz", 8, true, 4 },
        // At a line's end before an empty line: into the line after the empty one.
        { "foo\n\nbar", 3, false, 8 },
        { "foo bar", 0, false, 3 },
        { "", 0, false, 0 },
        { "a\xc3\xa9z \xf0\x9f\x98\x80 b", 0, false, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(locationForMovingLocationByWord(QString::fromUtf8(c.text), c.from, false, c.left), c.expected)
            << c.text << " from " << c.from;
}

} // namespace
} // namespace qv

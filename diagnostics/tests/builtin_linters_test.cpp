/*
 * Checks what five linters say about small inputs by calling their static functions directly, with
 * no editor or job around them. Answers are records held as nested QVariantMaps, from which two
 * small helpers read the place. For XML, regular expressions and JSON the expected severities
 * follow one pattern: type 5 when the text is a document of that language, type 6 and a language
 * prefix when it is embedded in another. Two tests compare positions with outside programs and
 * skip themselves when these are not installed.
 */
#include "diagnostics/conflict_linter.h"
#include "diagnostics/invalid_syntax_linter.h"
#include "diagnostics/json_linter.h"
#include "diagnostics/regex_linter.h"
#include "diagnostics/xml_linter.h"
#include "foundation/mutable_utf8_string.h"
#include "platform/range.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Reads location.range out of a record, and out of a fix too, since both nest it the same way. A
// missing key gives a default-built Range rather than a failure, so only the comparison with an
// expected value shows it.
Range rangeOf(const QVariantMap& record)
{
    return record.value("location").toMap().value("range").value<Range>();
}

// For errors placed at a point instead of a range. A missing offset reads as 0, so a comparison
// with an expected 0 could not tell it from a real one.
qlonglong offsetOf(const QVariantMap& record)
{
    return record.value("location").toMap().value("offset").toLongLong();
}

// ---- Invalid syntax

TEST(InvalidSyntaxLinter, MessagesFollowTheScopeName)
{
    struct Case {
        const char* name;
        // Scopes around the invalid one. A last word of the name that also ends one of these is
        // left out of the message.
        QStringList ancestors;
        const char* message;
    };
    // "unexpected-token" becomes two words and stands without the prefix that the single word
    // "character" gets. The trailing "ruby" and "js" vanish because an ancestor ends in the same
    // word; "bad" vanishes through the second ancestor and stays when none ends in it. With no
    // words left, the answer is the bare "Invalid Syntax".
    const Case cases[] = {
        { "invalid.illegal.unexpected-token.ruby", { "source.ruby" }, "unexpected token" },
        { "invalid.illegal.character.js", { "source.js" }, "Invalid Syntax: character" },
        { "invalid.illegal.ruby", { "source.ruby" }, "Invalid Syntax" },
        { "invalid.illegal.bad", { "source.x", "meta.thing.bad" }, "Invalid Syntax" },
        { "invalid.illegal.bad", { "source.x" }, "Invalid Syntax: bad" },
        { "invalid.illegal", { "source.x" }, "Invalid Syntax" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvalidSyntaxLinter::messageForInvalidScope(c.name, c.ancestors), QString::fromUtf8(c.message)) << c.name;
}

TEST(InvalidSyntaxLinter, TouchingScopesWithEqualMessagesMerge)
{
    using Found = InvalidSyntaxLinter::Found;
    // The scopes arrive out of order. By place they are 0 to 5, 2 to 4 and 5 to 8: the inner one
    // must not pull the end back to 4, and the last starts where the first ends, so one record of
    // 0 to 8 remains.
    const QVariantList merged = InvalidSyntaxLinter::recordsForScopes(
        { Found { Range(5, 3), "x" }, Found { Range(0, 5), "x" }, Found { Range(2, 2), "x" } });
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(rangeOf(merged[0].toMap()), Range(0, 8));
    EXPECT_EQ(merged[0].toMap().value("type").toInt(), 5);
    EXPECT_EQ(merged[0].toMap().value("message").toString(), "x");

    // The ranges meet at 5, but different messages keep them as two records.
    const QVariantList otherMessage
        = InvalidSyntaxLinter::recordsForScopes({ Found { Range(0, 5), "x" }, Found { Range(5, 3), "y" } });
    EXPECT_EQ(otherMessage.size(), 2);
    // One free character, from 5 to 6, is enough to keep equal messages apart.
    const QVariantList gap = InvalidSyntaxLinter::recordsForScopes({ Found { Range(0, 5), "x" }, Found { Range(6, 3), "x" } });
    ASSERT_EQ(gap.size(), 2);
    EXPECT_EQ(rangeOf(gap[1].toMap()), Range(6, 3));
    // A scope reported once per run of the selector result comes out once.
    const QVariantList runs
        = InvalidSyntaxLinter::recordsForScopes({ Found { Range(0, 9), "x" }, Found { Range(0, 9), "x" } });
    EXPECT_EQ(runs.size(), 1);
}

// ---- XML

TEST(XMLLinter, EmbeddedXMLWarnsWithDocumentLinesAndMayEndUnfinished)
{
    const QString text = QStringLiteral("line one\nline two\n<a><b></a>\n<c>");
    // Two lines of nine characters come first, so the XML starts at 18. The wrong "</a>" begins
    // six characters into it, at 24, and ends before 28, which gives the window checked below.
    const Range xml(18, text.size() - 18);
    const QVariantList records = XMLLinter::lintFragments(text, { xml });
    ASSERT_EQ(records.size(), 1);
    const QVariantMap record = records[0].toMap();
    EXPECT_TRUE(record.value("message").toString().startsWith("XML: ")) << record.value("message").toString().toStdString();
    EXPECT_EQ(record.value("type").toInt(), 6);
    // The offset is compared with indexes into the QString, so the record must not claim to count
    // bytes.
    EXPECT_FALSE(record.value("location").toMap().value("byteOffsets").toBool());
    // The mismatched end tag, on the document's third line.
    EXPECT_GE(offsetOf(record), 24);
    EXPECT_LE(offsetOf(record), 28);

    // Only an unclosed element at the end: nothing.
    const QString unfinished = QStringLiteral("x = 1\n<a><b>text</b>");
    EXPECT_TRUE(XMLLinter::lintFragments(unfinished, { Range(6, unfinished.size() - 6) }).isEmpty());
    // In an XML document the same is an error.
    const QString document = QStringLiteral("<a><b>text</b>");
    // The range now covers the text from end to end, which is what separates a document of its own
    // from an embedded piece: type 5 and no prefix.
    const QVariantList own = XMLLinter::lintFragments(document, { Range(0, document.size()) });
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].toMap().value("type").toInt(), 5);
    EXPECT_FALSE(own[0].toMap().value("message").toString().startsWith("XML:"));
}

TEST(XMLLinter, DeclaredEncodingKeepsDocumentPositions)
{
    // "é" is one character in the document, two bytes in UTF-8 and one in Latin-1; the declaration's
    // rewrite to "UTF-8" shortens the copy but not the document.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>é</b>\n");
    // The end tag is at index 48. In the rewritten copy the encoding name is five characters
    // shorter and "é" one byte longer, so an offset taken over unmapped would be 44, outside the
    // window of 48 to 52.
    const QVariantList records = XMLLinter::lintFragments(text, { Range(0, text.size()) });
    ASSERT_EQ(records.size(), 1);
    const qlonglong offset = offsetOf(records[0].toMap());
    const qlonglong endTag = text.indexOf("</b>");
    EXPECT_GE(offset, endTag);
    EXPECT_LE(offset, endTag + 4);
    // A second fragment after the rewritten one is still found in the document.
    const QString two = QStringLiteral("<?xml version=\"1.0\" encoding=\"latin1\"?><a/>\n--\n<x></y>");
    // The first fragment is 43 characters and valid, so it gives no record. Four characters
    // separate it from the second, which starts at 47 with its wrong end tag at 50.
    const QVariantList second = XMLLinter::lintFragments(two, { Range(0, 43), Range(47, 7) });
    ASSERT_EQ(second.size(), 1);
    EXPECT_GE(offsetOf(second[0].toMap()), 50);
}

// Where xmllint places the first error of each fixture: the parser here must agree on the line.
TEST(XMLLinter, LinesAgreeWithXmllint)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    const QStringList fixtures = {
        QStringLiteral("<a>\n<b>\n</a>\n"),
        QStringLiteral("<?xml version=\"1.0\"?>\n<root>\n  <x attr=\"1\" attr=\"2\"/>\n</root>\n"),
        QStringLiteral("<root>\n  <x>&undefined;</x>\n</root>\n"),
        QStringLiteral("<root>\n  <x>ü</x>\n  <y>\n</root>\n"),
        QStringLiteral("<root>\n</root>\n<second/>\n"),
        QStringLiteral("<root attr=noquotes/>\n"),
    };
    QTemporaryDir folder;
    for (const QString& fixture : fixtures) {
        SCOPED_TRACE(fixture.toStdString());
        const QString path = folder.filePath(QStringLiteral("f.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fixture.toUtf8());
        // Closing writes out what is still buffered, so that the other program reads the whole
        // fixture.
        file.close();
        QProcess process;
        process.start(xmllint, { QStringLiteral("--noout"), path });
        // Only the end of the run is checked, not the exit code, because xmllint reports failure
        // for input that is broken on purpose.
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardError());
        // The line number stands between colons after the file name, so the first match belongs to
        // the first error even when more follow.
        const QRegularExpressionMatch reported = QRegularExpression(QStringLiteral(":(\\d+): ")).match(output);
        ASSERT_TRUE(reported.hasMatch()) << output.toStdString();
        const QVariantList records = XMLLinter::lintFragments(fixture, { Range(0, fixture.size()) });
        ASSERT_EQ(records.size(), 1);
        const qlonglong offset = offsetOf(records[0].toMap());
        // The line is one more than the number of line breaks before the offset. The offset
        // indexes the QString, so the cut is made there and not in the UTF-8 bytes.
        const int line = int(fixture.left(offset).count(QLatin1Char('\n'))) + 1;
        EXPECT_EQ(line, reported.captured(1).toInt()) << output.toStdString();
    }
}

// ---- Regular expressions

TEST(RegexLinter, CompileErrorsPerDocumentKind)
{
    // The last argument tells whether the document itself is a regular expression. The range comes
    // back unchanged, since this message names no group to narrow it to.
    const auto inRegexDocument = RegexLinter::recordForPattern(QStringLiteral("a(b"), Range(1, 3), true);
    ASSERT_TRUE(inRegexDocument);
    EXPECT_EQ(inRegexDocument->value("message").toString(), "unmatched parenthesis");
    EXPECT_EQ(inRegexDocument->value("type").toInt(), 5);
    EXPECT_EQ(rangeOf(*inRegexDocument), Range(1, 3));

    const auto elsewhere = RegexLinter::recordForPattern(QStringLiteral("a(b"), Range(11, 3), false);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->value("message").toString(), "Regex: unmatched parenthesis");
    EXPECT_EQ(elsewhere->value("type").toInt(), 6);

    // A valid pattern gives no record; the back reference shows that named groups are accepted.
    EXPECT_FALSE(RegexLinter::recordForPattern(QStringLiteral("(?<n>x)\\k<n>"), Range(0, 12), false));
    const auto close = RegexLinter::recordForPattern(QStringLiteral("ab)"), Range(0, 3), true);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->value("message").toString(), "unmatched close parenthesis");
}

TEST(RegexLinter, ABracketedNameNarrowsTheRangeWhenItOccursOnce)
{
    // "invalid group name <1a>"
    const auto once = RegexLinter::recordForPattern(QStringLiteral("x(?<1a>y)"), Range(10, 9), true);
    ASSERT_TRUE(once);
    // "1a" follows "x(?<", so it is at index 4 of a literal that starts at 10: the narrowed range
    // is 14 with length 2.
    EXPECT_EQ(rangeOf(*once), Range(14, 2));
    // The range now shows the name, so the message drops it with its brackets; the space before it
    // stays.
    EXPECT_EQ(once->value("message").toString(), "invalid group name ");
    // The name also outside the group: the whole literal, the name quoted.
    const auto twice = RegexLinter::recordForPattern(QStringLiteral("(?<1a>y)1a"), Range(10, 10), true);
    ASSERT_TRUE(twice);
    // "1a" is at index 3 and again at 8, so the text alone cannot tell which one is meant and the
    // range stays whole.
    EXPECT_EQ(rangeOf(*twice), Range(10, 10));
    EXPECT_EQ(twice->value("message").toString(), "invalid group name '1a'");
}

// ---- JSON

TEST(JSONLinter, ErrorsArePlacedFromByteOffsets)
{
    // "ü" and "😀" take 2 and 4 bytes; the error is on the "x" after them.
    const QString text = QStringLiteral("{\"ü😀\": x}");
    // The "x" is at byte 11 but at index 8 of the QString, where "ü" counts one unit and "😀" two.
    // A byte offset passed on unconverted would point past the closing brace.
    const auto record = JSONLinter::recordForFragment(text, Range(0, text.size()), false);
    ASSERT_TRUE(record);
    EXPECT_EQ(offsetOf(*record), text.indexOf('x'));
    EXPECT_EQ(record->value("type").toInt(), 5);
    EXPECT_FALSE(record->value("message").toString().isEmpty());

    // Embedded: a warning with "JSON: " in front, placed in the document.
    const QString embedded = QStringLiteral("var a = {\"k\": tru};");
    // The fragment runs from the brace at 8 to the one at 17. "tru" starts at 14, and the window
    // up to 17 allows the parser to stop anywhere from its first letter to the character after it.
    const auto warning = JSONLinter::recordForFragment(embedded, Range(8, 10), true);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->value("message").toString().startsWith("JSON: "));
    EXPECT_EQ(warning->value("type").toInt(), 6);
    EXPECT_GE(offsetOf(*warning), 14);
    EXPECT_LE(offsetOf(*warning), 17);
}

TEST(JSONLinter, TopLevelValuesOfEveryKind)
{
    // Bare scalars count as whole documents, with white space around them allowed.
    for (const char* valid : { "12", " \"text\" ", "true", "null", "[1, 2]", "{\"a\": [1]}\n" }) {
        const QString text = QString::fromUtf8(valid);
        EXPECT_FALSE(JSONLinter::recordForFragment(text, Range(0, text.size()), false)) << valid;
    }
    // Two values are no JSON document, even though an array of them would be.
    const QString two = QStringLiteral("1, 2");
    // "1" is already a complete value, so the comma at index 1 is the first thing that does not
    // belong.
    const auto record = JSONLinter::recordForFragment(two, Range(0, two.size()), false);
    ASSERT_TRUE(record);
    EXPECT_EQ(offsetOf(*record), 1);
    const QString strings = QStringLiteral("\"a,b\" , 2");
    // The comma at index 2 is inside the string and must not be taken for the separator; the error
    // belongs to the one at 6.
    const auto second = JSONLinter::recordForFragment(strings, Range(0, strings.size()), false);
    ASSERT_TRUE(second);
    EXPECT_EQ(offsetOf(*second), 6);
    // White space only: nothing to say.
    EXPECT_FALSE(JSONLinter::recordForFragment(QStringLiteral(" \n "), Range(0, 3), false));
}

TEST(JSONLinter, CommentsAreBlankedByteForByte)
{
    const QString text = QStringLiteral("// é comment\n{\"a\": 1 /* ü */}\n");
    // Comment ranges count characters, not bytes, and the first leaves out its line break: 12
    // characters, but 13 bytes because of "é".
    const QList<Range> comments { Range(0, 12), Range(text.indexOf("/*"), 7) };
    EXPECT_FALSE(JSONLinter::recordForFragment(text, Range(0, text.size()), false, comments));
    const QString broken = QStringLiteral("// é comment\n{\"a\": x}\n");
    // The "x" is at character 19 and byte 20. Were the comment blanked with 12 spaces for its 13
    // bytes, the error would come out one character too early.
    const auto record = JSONLinter::recordForFragment(broken, Range(0, broken.size()), false, { Range(0, 12) });
    ASSERT_TRUE(record);
    EXPECT_EQ(offsetOf(*record), broken.indexOf('x'));
    // Only comments: nothing.
    const QString onlyComments = QStringLiteral("// nothing\n");
    EXPECT_FALSE(JSONLinter::recordForFragment(onlyComments, Range(0, onlyComments.size()), false, { Range(0, 10) }));
}

// Where Python's json module places the error of each broken file: the linter must agree.
TEST(JSONLinter, PositionsAgreeWithPythonJsonTool)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Python counts code points while the records index UTF-16. The two agree for "ä"; a fixture
    // with an emoji before the error would set them apart by one.
    const QStringList fixtures = {
        QStringLiteral("{\"a\": 1,}"),
        QStringLiteral("{\"a\" 1}"),
        QStringLiteral("[1, 2 3]"),
        QStringLiteral("{\"ä\": [1, 2, x]}"),
        QStringLiteral("{\"a\": tru}"),
        QStringLiteral("[1, 2]\n[3]"),
        QStringLiteral("{\n  \"key\": \"value\",\n  \"n\": 01\n}"),
        QStringLiteral("{\"a\": \"b}"),
        QStringLiteral("[1, 2"),
        QStringLiteral("{'a': 1}"),
    };
    QTemporaryDir folder;
    for (const QString& fixture : fixtures) {
        SCOPED_TRACE(fixture.toStdString());
        const QString path = folder.filePath(QStringLiteral("f.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fixture.toUtf8());
        file.close();
        QProcess process;
        process.start(python, { QStringLiteral("-m"), QStringLiteral("json.tool"), path });
        // The exit code is not checked, because json.tool fails on these inputs as it should.
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardError());
        // The message also carries a line and a column; the "char" number counts from the start of
        // the text, which is what the record's offset does.
        const QRegularExpressionMatch reported = QRegularExpression(QStringLiteral("\\(char (\\d+)\\)")).match(output);
        ASSERT_TRUE(reported.hasMatch()) << output.toStdString();
        const auto record = JSONLinter::recordForFragment(fixture, Range(0, fixture.size()), false);
        ASSERT_TRUE(record);
        EXPECT_EQ(offsetOf(*record), reported.captured(1).toLongLong())
            << output.toStdString() << " / " << record->value("message").toString().toStdString();
    }
}

// ---- Conflicts

struct Block {
    QString text;
    // What remains of the block after choosing one side; choosing both gives the two joined in
    // this order.
    QString first, last;
    QString firstTitle, lastTitle;
};

TEST(ConflictLinter, BlocksOfEveryStyleOfferThreeChoices)
{
    // The second row has no labels, so its titles fall back to "First" and "Last". The row with
    // "\r\n" shows that line ends are kept in the replacements, and the last one that a side may
    // be empty and still be offered.
    const Block blocks[] = {
        { "<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\n", "ours\n", "theirs\n", "Choose \"HEAD\"",
            "Choose \"topic\"" },
        { "<<<<<<<\nours\n=======\ntheirs\n>>>>>>>\n", "ours\n", "theirs\n", "Choose First", "Choose Last" },
        // diff3 and zdiff3: the base section belongs to neither side.
        { "<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> topic\n", "ours\n", "theirs\n",
            "Choose \"HEAD\"", "Choose \"topic\"" },
        { "<<<<<<< HEAD\r\nours\r\n|||||||\r\nold\r\n=======\r\ntheirs\r\n>>>>>>> t\r\n", "ours\r\n", "theirs\r\n",
            "Choose \"HEAD\"", "Choose \"t\"" },
        { "<<<<<<< HEAD\n=======\ntheirs\n>>>>>>> topic\n", "", "theirs\n", "Choose \"HEAD\"", "Choose \"topic\"" },
    };
    for (const Block& block : blocks) {
        SCOPED_TRACE(block.text.toStdString());
        const QString text = "before\n" + block.text + "after\n";
        const QVariantList records = ConflictLinter::recordsForText(text);
        ASSERT_EQ(records.size(), 1);
        const QVariantMap record = records[0].toMap();
        EXPECT_EQ(record.value("message").toString(), "Version Control Conflict");
        EXPECT_EQ(record.value("type").toInt(), 5);
        // "before\n" is seven characters long. The record marks only the point where the block
        // starts, with length 0, while its fixes cover the block.
        EXPECT_EQ(rangeOf(record), Range(7, 0));
        const QVariantList fixes = record.value("fixes").toList();
        ASSERT_EQ(fixes.size(), 3);
        const QStringList replacements { block.first, block.last, block.first + block.last };
        const QStringList titles { block.firstTitle, block.lastTitle, "Choose Both" };
        for (int i = 0; i < 3; ++i) {
            const QVariantMap fix = fixes[i].toMap();
            // The replaced range takes in the markers and the final line break, so no part of the
            // conflict is left behind.
            EXPECT_EQ(rangeOf(fix), Range(7, block.text.size()));
            EXPECT_EQ(fix.value("replacement").toString(), replacements[i]);
            EXPECT_EQ(fix.value("title").toString(), titles[i]);
        }
    }
}

TEST(ConflictLinter, SeveralBlocksAndNone)
{
    const QString block = QStringLiteral("<<<<<<< a\n1\n=======\n2\n>>>>>>> b\n");
    // The seven "<" in the first line follow other text, so they must open no block; otherwise the
    // first record would start before the real one.
    const QString text = "x <<<<<<< not at a line start\n" + block + "mid\n" + block;
    const QVariantList records = ConflictLinter::recordsForText(text);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(rangeOf(records[0].toMap()).location, text.indexOf(block));
    EXPECT_EQ(rangeOf(records[1].toMap()).location, text.lastIndexOf(block));
    EXPECT_TRUE(ConflictLinter::recordsForText(QStringLiteral("no markers\n")).isEmpty());
    // A start marker without the separator and end marker is no conflict.
    EXPECT_TRUE(ConflictLinter::recordsForText(QStringLiteral("<<<<<<< a\nonly the start\n")).isEmpty());
}

// An editor's storage is scanned in its own bytes: an edited text (its gap inside) with characters of
// several UTF-8 lengths before the blocks gives what its UTF-16 copy gives.
TEST(ConflictLinter, TheStorageBytesGiveWhatTheTextGives)
{
    const QString block = QStringLiteral("<<<<<<< \u00e9\n\u00e91\n=======\n\U0001F642\n>>>>>>> b\n");
    const QString text = QStringLiteral("caf\u00e9 \U0001F642 x <<<<<<< not at a line start\n") + block + "mid\n" + block;
    // The three edits cancel out: the extra "x" goes, and an "é" is put in at 4 and removed again.
    // The text is as before, but the buffer has been edited ahead of the blocks.
    MutableUTF8String bytes(QStringLiteral("x") + text);
    bytes.deleteCharactersInRange(Range(0, 1));
    bytes.insertString(QStringLiteral("\u00e9"), 4);
    bytes.deleteCharactersInRange(Range(4, 1));
    ASSERT_EQ(bytes.toQString(), text);
    const QVariantList expected = ConflictLinter::recordsForText(text);
    // The cast picks the overload that reads UTF-8 bytes instead of the one for a QString.
    const QVariantList records = ConflictLinter::recordsForText(static_cast<const UTF8String&>(bytes));
    ASSERT_EQ(expected.size(), 2);
    ASSERT_EQ(records.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rangeOf(records[i].toMap()), rangeOf(expected[i].toMap()));
        const QVariantList fixes = records[i].toMap().value("fixes").toList();
        const QVariantList expectedFixes = expected[i].toMap().value("fixes").toList();
        ASSERT_EQ(fixes.size(), 3);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(rangeOf(fixes[f].toMap()), rangeOf(expectedFixes[f].toMap()));
            EXPECT_EQ(fixes[f].toMap().value("replacement"), expectedFixes[f].toMap().value("replacement"));
        }
    }
    // Checked against the text itself, so that two scans wrong in the same way would not pass.
    EXPECT_EQ(rangeOf(records[0].toMap()).location, text.indexOf(block));
    EXPECT_TRUE(ConflictLinter::recordsForText(UTF8String(QStringLiteral("\u00e9 no markers\n"))).isEmpty());
    // A string that was never edited, with its block at the very start.
    EXPECT_EQ(ConflictLinter::recordsForText(UTF8String(block)).size(), 1);
}

} // namespace
} // namespace qv

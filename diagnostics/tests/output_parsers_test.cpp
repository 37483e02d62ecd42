#include "diagnostics/check_style_parser.h"
#include "diagnostics/regex_output.h"
#include "diagnostics/unix_style_output.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Output captured from the real tools by data/capture.sh.
QString captured(const char* name)
{
    // The macro must expand to a string literal, since it is joined to "/" by literal
    // concatenation. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value; a file that does not open therefore yields empty text and the comparisons
    // after it fail too.
    QFile file(QStringLiteral(QV_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

QVariantList unixStyle(const QString& text, const QList<Range>& claimed = {})
{
    return parseUnixStyleTextOutput(text, Range(0, text.size()), claimed);
}

// Types are 5 for errors, 6 for warnings and 7 for notes. A column of 0 also stands for a record
// without one, because toInt() on an absent value gives 0.
struct Expected {
    QString file;
    int line;
    int column;
    int type;
    QString message;
};

void expectRecords(const QVariantList& records, const std::vector<Expected>& expected)
{
    // Guards the at() calls below against a short list. ASSERT leaves only this helper, so the
    // calling test goes on after a failure.
    ASSERT_EQ(records.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantMap record = records.at(qsizetype(i)).toMap();
        EXPECT_EQ(record.value("file").toString(), expected[i].file);
        EXPECT_EQ(record.value("location").toMap().value("line").toInt(), expected[i].line);
        EXPECT_EQ(record.value("location").toMap().value("column").toInt(), expected[i].column);
        EXPECT_EQ(record.value("type").toInt(), expected[i].type);
        EXPECT_EQ(record.value("message").toString(), expected[i].message);
    }
}

// The highlight entries of a record as (scope or "link", text) pairs.
QList<QPair<QString, QString>> highlights(const QVariantMap& record, const QString& text)
{
    QList<QPair<QString, QString>> result;
    for (const QVariant& value : record.value("matchedLocations").toList()) {
        const QVariantMap entry = value.toMap();
        const Range range = entry.value("location").toMap().value("range").value<Range>();
        // A link entry is reduced to the word "link", so its target is not compared here; other
        // entries give their scopes joined by commas.
        const QString kind = entry.contains("link") ? QStringLiteral("link") : entry.value("scopes").toStringList().join(',');
        // Turning the range back into text makes a range that is off by one show up as wrong text.
        result.append({ kind, text.mid(range.location, range.length) });
    }
    return result;
}

TEST(UnixStyleOutput, RealCompilerAndLinterOutputGivesOneRecordPerDiagnostic)
{
    // The note about undeclared identifiers is a record of its own at the same place as its error.
    // The option in brackets stays in the message, since splitting off a code is left to the
    // cleaning step.
    expectRecords(unixStyle(captured("gcc12.txt")),
        { { "main.c", 6, 20, 5, QString::fromUtf8("‘missing’ undeclared (first use in this function)") },
            { "main.c", 6, 20, 7, "each undeclared identifier is reported only once for each function it appears in" },
            { "main.c", 7, 12, 6,
                QString::fromUtf8("returning ‘char *’ from a function with return type ‘int’ makes integer from "
                                  "pointer without a cast [-Wint-conversion]") },
            { "main.c", 5, 9, 6, QString::fromUtf8("unused variable ‘unused’ [-Wunused-variable]") } });
    expectRecords(unixStyle(captured("clang14.txt")),
        { { "main.c", 6, 20, 5, "use of undeclared identifier 'missing'" },
            { "main.c", 7, 12, 6,
                "incompatible pointer to integer conversion returning 'char[3]' from a function with result type "
                "'int' [-Wint-conversion]" } });
    expectRecords(unixStyle(captured("shellcheck_gcc.txt")),
        { { "scan.sh", 2, 10, 5, "Iterating over ls output is fragile. Use globs. [SC2045]" },
            { "scan.sh", 2, 15, 7, "Use ./*glob* or -- *glob* so names with dashes won't become options. [SC2035]" },
            { "scan.sh", 3, 8, 7, "Double quote to prevent globbing and word splitting. [SC2086]" },
            { "scan.sh", 5, 1, 6, "Use 'cd ... || exit' or 'cd ... || return' in case cd fails. [SC2164]" } });
    // The count covers all seven records, but only the first two are compared field by field.
    const QVariantList cppcheck = unixStyle(captured("cppcheck.txt"));
    ASSERT_EQ(cppcheck.size(), 7);
    expectRecords(cppcheck.mid(0, 2),
        { { "leak.c", 7, 6, 6, "Array 'a[4]' accessed at index 4, which is out of bounds. [arrayIndexOutOfBounds]" },
            { "leak.c", 8, 1, 6, "Memory leak: p [memleak]" } });
    // Python indents its "File" lines, which this form does not read.
    EXPECT_TRUE(unixStyle(captured("python_syntax_error.txt")).isEmpty());
}

TEST(UnixStyleOutput, TheDiagnosticLineItsEchoAndCaretAndItsPlaceAreHighlighted)
{
    const QString clang = captured("clang14.txt");
    const QVariantList records = unixStyle(clang);
    ASSERT_EQ(records.size(), 2);
    // The order of the entries is part of the check: the diagnostic line with its line break, the
    // echo with its caret line, then the place as a link. The first scope follows the record's
    // type, here a warning, while the echo gets the notice scope.
    const auto expected = QList<QPair<QString, QString>> {
        { "console.warning.unix-style",
            "main.c:7:12: warning: incompatible pointer to integer conversion returning 'char[3]' from a function "
            "with result type 'int' [-Wint-conversion]\n" },
        { "console.notice.unix-style", "    return \"no\";\n           ^~~~\n" },
        { "link", "main.c:7:12" },
    };
    EXPECT_EQ(highlights(records.at(1).toMap(), clang), expected);
    // The record claims its line; the next record's text is not part of it.
    const Range matched = records.at(0).toMap().value("matchedRange").value<Range>();
    // The section is the first line without its break; adding '\n' shows that the claimed range
    // includes the break.
    EXPECT_EQ(clang.mid(matched.location, matched.length), clang.section('\n', 0, 0) + '\n');

    // A type word without a place still gives a record, but no message is filled in.
    EXPECT_EQ(unixStyle("Error: something failed\n").size(), 1);
    EXPECT_FALSE(unixStyle("Error: something failed\n").first().toMap().contains("message"));

    // A compiler's error line that names no place is a bare record.
    const QString missing = captured("gcc12_missing_file.txt");
    const QVariantList bare = unixStyle(missing);
    ASSERT_EQ(bare.size(), 1);
    const QVariantMap record = bare.first().toMap();
    EXPECT_FALSE(record.contains("file"));
    EXPECT_FALSE(record.contains("message"));
    EXPECT_FALSE(record.contains("type"));
    // Adding 1 turns the position of the line break into a length that includes it.
    const Range line(0, missing.indexOf('\n') + 1);
    EXPECT_EQ(record.value("location").toMap().value("range").value<Range>(), line);
    EXPECT_EQ(highlights(record, missing),
        (QList<QPair<QString, QString>> { { "console.error.unix-style", missing.left(line.length) } }));
}

TEST(UnixStyleOutput, MessagesFoundBelowTheLine)
{
    struct Case {
        const char* name;
        QString text;
        Expected expected;
    };
    // A message taken from another line is judged by its own words: below "warning:", the text "x
    // went wrong" gives 5 and not 6. When no message is found, the type word stands in for it,
    // capitalised, and keeps its type, so "warning:" gives "Warning" with 6. A text without a type
    // word, such as "bad thing", falls back to 5.
    const Case cases[] = {
        { "file, line and column in words; message on the next line",
            "File.py, line 3, column 7\n\n  Something went wrong\n", { "File.py", 3, 7, 5, "Something went wrong" } },
        { "no column", "a.c:12: warning: x is never read\n", { "a.c", 12, 0, 6, "x is never read" } },
        { "only the type word: the indented line is the message and decides the type",
            "a.c:4:2: warning:\n    this is only a note\n", { "a.c", 4, 2, 7, "this is only a note" } },
        { "the indented line without a type word is an error",
            "a.c:4:2: warning:\n    x went wrong\n", { "a.c", 4, 2, 5, "x went wrong" } },
        { "no message at all: the type word", "a.c:4:2: warning:\n", { "a.c", 4, 2, 6, "Warning" } },
        { "message between the line and its echo", "x.py:3:\nbad thing\n    call(\n        ^\n",
            { "x.py", 3, 0, 5, "bad thing" } },
        { "message after the caret line", "x.py:3:\n    call(\n        ^\nSyntaxError: bad\n",
            { "x.py", 3, 0, 5, "SyntaxError: bad" } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The list of one also proves that the echo, caret and message lines do not become records
        // of their own.
        expectRecords(unixStyle(row.text), { row.expected });
    }
}

TEST(UnixStyleOutput, WhatCountsAsAnEchoWithItsMarkerLine)
{
    struct Case {
        const char* name;
        QString below;
        bool echo;
    };
    // A marker line is judged by its characters and its length. "  ab" has 4 characters and "
    // ^~~~" has 6, so that pair is refused, while "^" under "}" is as long as its echo and passes.
    // Mixing all of ^, ~, - and _ is refused as well.
    const Case cases[] = {
        { "caret and tildes", "    int x = y;\n        ^~~\n", true },
        { "one caret", "}\n^\n", true },
        { "all four marker kinds", "    int x = y;\n    ^~-_\n", false },
        { "two characters longer than the echo", "  ab\n  ^~~~\n", false },
        { "two blank lines end the search", "\n\n    int x = y;\n        ^~~\n", false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString text = QStringLiteral("a.c:1:1: error: bad\n") + row.below;
        const QVariantList records = unixStyle(text);
        ASSERT_EQ(records.size(), 1);
        // An echo and its marker line are highlighted apart from the record's own text; indented lines that
        // are no echo are read as a continuation of the record.
        const auto parts = highlights(records.first().toMap(), text);
        const Range matched = records.first().toMap().value("matchedRange").value<Range>();
        // Comparing the length with a position works because the line starts at 0. The equality
        // must hold for an echo and must fail for the other rows, whose lines below extend the
        // matched range.
        EXPECT_EQ(matched.length == text.indexOf('\n') + 1, row.echo);
        if (row.echo)
            EXPECT_TRUE(parts.contains({ QStringLiteral("console.notice.unix-style"), row.below }));
    }
}

TEST(TextOutput, ClaimedTextIsSkippedOneMatchAtATime)
{
    const QString text = QStringLiteral("a.c:1:1: error: one\nb.c:2:2: error: two\nc.c:3:3: error: three\n");
    // Covers just "b.c:2", the start of the second line; touching part of a match is enough to
    // drop its record.
    const QList<Range> claimed { Range(text.indexOf("b.c"), 5) };
    const auto files = [](const QVariantList& records) {
        QStringList names;
        for (const QVariant& record : records)
            names.append(record.toMap().value("file").toString());
        return names;
    };
    EXPECT_EQ(files(unixStyle(text, claimed)), (QStringList { "a.c", "c.c" }));
    // The regex mode passes over the overlapping match only.
    EXPECT_EQ(files(parseTextOutput(text, Range(0, text.size()),
                  QStringLiteral("^(?<file>[^\\s].*?):(?<line>\\d+):(?<column>\\d+)?:? (?<message>.*)$"), claimed)),
        (QStringList { "a.c", "c.c" }));
    // White space that an earlier record claimed does not count.
    EXPECT_EQ(files(unixStyle(text, { Range(text.indexOf('\n'), 1) })), (QStringList { "a.c", "b.c", "c.c" }));
}

// Part of a longer output: what lies after the range is not read, also when the range ends where a line
// starts; a range ending inside a line reads that line to its end.
TEST(UnixStyleOutput, TheParserStopsAtItsRangesEnd)
{
    const QString text = QStringLiteral("pre\na.c:1:1: error: one\nb.c:2:2: error: two\nc.c:3:3: error: three\n");
    const Index a = text.indexOf("a.c");
    const Index b = text.indexOf("b.c");
    const Index c = text.indexOf("c.c");
    // With the start moved to b + 2 the range begins at "c:2:2", yet the file must still read
    // "b.c": a line entered in its middle is read from its beginning. The empty range at b gives
    // nothing, although a full line follows it.
    const struct {
        const char* name;
        Range range;
        QStringList files;
    } rows[] = {
        { "ends where a line starts", Range(a, b - a), { "a.c" } },
        { "ends inside a line", Range(a, b - a + 3), { "a.c", "b.c" } },
        { "starts inside a line", Range(b + 2, c - b - 2), { "b.c" } },
        { "empty at a line start", Range(b, 0), {} },
        { "the whole text", Range(0, text.size()), { "a.c", "b.c", "c.c" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList files;
        for (const QVariant& record : parseUnixStyleTextOutput(text, row.range, {})) {
            files.append(record.toMap().value("file").toString());
            const Range matched = record.toMap().value("matchedRange").value<Range>();
            // The limit is the range's end or the end of the line holding its last character,
            // whichever is larger. Searching from end - 1 matters when the range ends at a line
            // start: it finds the break just before the end, so the next line is not allowed in.
            EXPECT_LE(matched.end(), std::max(row.range.end(), text.indexOf('\n', row.range.end() - 1) + 1));
        }
        EXPECT_EQ(files, row.files);
    }
}

TEST(RegexOutput, GroupsBecomeTheLocation)
{
    struct Case {
        const char* name;
        QString pattern;
        QString text;
        QVariantMap location;
    };
    // The end groups follow the numbering of the start groups: in "f:0:4-0:9" the zero-based start
    // becomes 1 and 5, and the end, though its names say nothing of zero, becomes 1 and 10.
    // Offsets are not shifted, and 10-14 gives the length 14 - 10 = 4.
    const Case cases[] = {
        { "zero-based line and column",
            "(?<file>\\w+):(?<zeroLine>\\d+):(?<zeroColumn>\\d+)-(?<endLine>\\d+):(?<endColumn>\\d+) (?<message>.*)",
            "f:0:4-0:9 bad", { { "line", 1 }, { "column", 5 }, { "endLine", 1 }, { "endColumn", 10 } } },
        { "end offset beyond the offset gives the length", "@(?<offset>\\d+)-(?<endOffset>\\d+) (?<message>.*)",
            "@10-14 bad", { { "offset", 10 }, { "length", 4 } } },
        { "end offset not beyond the offset gives no length", "@(?<offset>\\d+)-(?<endOffset>\\d+) (?<message>.*)",
            "@10-10 bad", { { "offset", 10 } } },
        { "a length without an offset is ignored", "#(?<length>\\d+) (?<message>.*)", "#3 bad", {} },
        { "code", "(?<line>\\d+) (?<code>E\\d+) (?<message>.*)", "7 E101 bad", { { "line", 7 }, { "code", "E101" } } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QVariantList records = parseTextOutput(row.text, Range(0, row.text.size()), row.pattern, {});
        ASSERT_EQ(records.size(), 1);
        // The whole map is compared, so a key that should have been left out fails the row too.
        EXPECT_EQ(records.first().toMap().value("location").toMap(), row.location);
        EXPECT_EQ(records.first().toMap().value("message").toString(), "bad");
    }
}

TEST(RegexOutput, TypesMessagesAndMatches)
{
    // Python's traceback read with a pattern of the language's own.
    const QString traceback = captured("python_traceback.txt");
    const QVariantList frames = parseTextOutput(traceback, Range(0, traceback.size()),
        QStringLiteral("^\\s*File \"(?<file>[^\"]+)\", line (?<line>\\d+)"), {});
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.at(0).toMap().value("file").toString(), "raises.py");
    EXPECT_EQ(frames.at(0).toMap().value("location").toMap().value("line").toInt(), 4);
    EXPECT_EQ(frames.at(1).toMap().value("location").toMap().value("line").toInt(), 2);
    // Without a message group the matched text becomes the message, stripped of its indentation,
    // and the type falls back to 5.
    EXPECT_EQ(frames.at(1).toMap().value("message").toString(), "File \"raises.py\", line 2");
    EXPECT_EQ(frames.at(1).toMap().value("type").toInt(), 5);

    const QString text = QStringLiteral("x.c:1: warn: a\nx.c:2: NOTICE b\n:3: error c\n");
    // The last group matches nothing on purpose. An empty messageID is still stored under its key,
    // whereas an empty file drops the record.
    const QVariantList records = parseTextOutput(text, Range(0, text.size()),
        QStringLiteral("^(?<file>[^:]*):(?<line>\\d+): (?<message>.*)$(?<messageID>)"), {});
    ASSERT_EQ(records.size(), 2); // the third names no file
    // The type is read from the message text: "warn" gives 6 and the upper-case "NOTICE" gives 7.
    EXPECT_EQ(records.at(0).toMap().value("type").toInt(), 6);
    EXPECT_EQ(records.at(1).toMap().value("type").toInt(), 7);
    EXPECT_TRUE(records.at(0).toMap().contains("messageID"));
    const QVariantMap match = records.at(0).toMap().value("match").toMap();
    // "x.c:1: warn: a" has 14 characters without its line break, and the message starts after the
    // 7 of "x.c:1: ". Both ranges count from the start of the text.
    EXPECT_EQ(match.value("range").value<Range>(), Range(0, 14));
    EXPECT_EQ(match.value("message").value<Range>(), Range(7, 7));

    // A pattern that does not compile, here for its unclosed group, gives no records and no
    // report.
    EXPECT_TRUE(parseTextOutput(text, Range(0, text.size()), QStringLiteral("(?<file>"), {}).isEmpty());
}

TEST(RegexOutput, APatternThatNeverEndsIsDroppedAndSaidSo)
{
    // Forty letters can be split into "a" and "aa" in more than a hundred million ways, and the
    // final "c" rules out the "b", so a backtracking search without a limit would go through them.
    const QString pattern = QStringLiteral("^(?<message>(a|aa)+)+b$");
    const QString text = QString(40, QLatin1Char('a')) + QStringLiteral("c\n");
    // The second pass makes sure that the report comes again on a later call with the same pattern
    // and is not replaced by an empty result.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const QVariantList records = parseTextOutput(text, Range(0, text.size()), pattern, {}, QStringLiteral("Slow"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().toMap().value("type").toInt(), 8);
        EXPECT_TRUE(records.first().toMap().value("message").toString().contains("\"Slow\""));
    }
}

TEST(CheckStyleParser, ShellcheckOutputAndFaults)
{
    const QVariantList records = CheckStyleParser().parseOutput(captured("shellcheck_checkstyle.xml"));
    expectRecords(records,
        { { "scan.sh", 2, 10, 5, "Iterating over ls output is fragile. Use globs." },
            { "scan.sh", 2, 15, 7, "Use ./*glob* or -- *glob* so names with dashes won't become options." },
            { "scan.sh", 3, 8, 7, "Double quote to prevent globbing and word splitting." },
            { "scan.sh", 5, 1, 6, "Use 'cd ... || exit' or 'cd ... || return' in case cd fails." } });
    // The rule's name arrives apart from the message here, unlike in the compiler-style output,
    // where "[SC2045]" is part of the text.
    EXPECT_EQ(records.first().toMap().value("messageID").toString(), "ShellCheck.SC2045");
    EXPECT_TRUE(records.first().toMap().value("location").toMap().value("unicodeOffsets").toBool());

    // Covers the lenient side: an error outside a file element is dropped, "2x" is read as 2, an
    // empty column as 0, the severity "ignore" gives 5 and an empty source leaves messageID out.
    const QVariantList mixed = CheckStyleParser().parseOutput(QStringLiteral(
        "<checkstyle><error line='1' message='outside'/>"
        "<file name='a'><error line='2x' column='' severity='ignore' message='one' source=''/></file>"
        "<file name='b'><error line='3' severity='info' message='two'/></file></checkstyle>"));
    expectRecords(mixed, { { "a", 2, 0, 5, "one" }, { "b", 3, 0, 7, "two" } });
    EXPECT_FALSE(mixed.first().toMap().contains("messageID"));

    // Input that is not XML gives one record of type 8, so it can be told from a run that found
    // nothing.
    const QVariantList broken = CheckStyleParser().parseOutput(QStringLiteral("scan.sh:2:10: error: not XML"));
    ASSERT_EQ(broken.size(), 1);
    EXPECT_EQ(broken.first().toMap().value("type").toInt(), 8);
    EXPECT_EQ(broken.first().toMap().value("message").toString(), CheckStyleParser::InvalidXMLMessage);
}

} // namespace
} // namespace qv

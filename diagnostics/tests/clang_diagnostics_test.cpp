/*
 * Checks how libclang's diagnostics become the record maps a lint pass answers with. Most tests
 * hand source text and flags to ClangFixture::records and read the keys of the result, where type
 * 5 is an error, 6 a warning and 7 a note. Notes end up as fixes or as child records of their
 * parent, and some diagnostics are left out. Two tests skip the parse and run tables through
 * static functions of ClangDiagnostics. Locations count UTF-8 bytes where byteOffsets is true and
 * characters otherwise, which is why some texts contain "é".
 */
#include "diagnostics/tests/clang_test_support.h"

#include "platform/range.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ClangFixture;
using test::messages;

// Fails the test softly unless there is exactly one record, listing all the messages found. With
// no records it returns an empty map, so the caller's later checks fail without a crash; with
// several it returns the first.
QVariantMap onlyRecord(const QVariantList& records)
{
    EXPECT_EQ(records.size(), 1) << messages(records).join(u'\n').toStdString();
    return records.isEmpty() ? QVariantMap() : records.first().toMap();
}

// Counts the UTF-8 bytes before the first occurrence of part, so an "é" ahead of it counts as two.
// The part must occur in the text: otherwise indexOf gives -1 and left(-1) returns the whole
// string.
Index byteOffset(const QString& text, const QString& part)
{
    return text.left(text.indexOf(part)).toUtf8().size();
}

TEST(ClangDiagnostics, AnUnusedVariableIsAWarningNamingItsOption)
{
    ClangFixture f;
    const QString text = QStringLiteral("int main(void)\n{\n    int unused = 0;\n    return 0;\n}\n");
    const QString path = f.folder.filePath(QStringLiteral("main.c"));
    const QVariantMap record = onlyRecord(f.records(path, text, { QStringLiteral("-Wall") }));
    EXPECT_EQ(record.value("message").toString(), QStringLiteral("unused variable 'unused' [-Wunused-variable]"));
    EXPECT_EQ(record.value("type").toInt(), 6);
    EXPECT_EQ(record.value("file").toString(), path);
    EXPECT_EQ(record.value("encoding").toString(), QStringLiteral("UTF-8"));
    const QVariantMap location = record.value("location").toMap();
    // 17 bytes for the first two lines and 8 for the indented "int " give offset 25. The name also
    // occurs nowhere earlier in the text.
    EXPECT_EQ(location.value("offset").toLongLong(), byteOffset(text, QStringLiteral("unused")));
    // This warning has a caret and no ranges, so it marks a point.
    EXPECT_EQ(location.value("length").toLongLong(), 0);
    EXPECT_TRUE(location.value("byteOffsets").toBool());
    // Keys without content are absent from the map rather than present with an empty list.
    EXPECT_FALSE(record.contains("fixes"));
    EXPECT_FALSE(record.contains("children"));
}

// An error inside a header under a system folder is the system's business, unless the document is
// there too.
TEST(ClangDiagnostics, ErrorsInSystemHeadersShowOnlyForDocumentsUnderASystemFolder)
{
    ClangFixture f;
    f.write(QStringLiteral("usr/include/broken.h"), "int broken(void) { return }\n");
    // The folder lies inside the temporary folder, yet counts as a system folder because "/usr/"
    // is recognised in the middle of a path too.
    const QStringList flags { QStringLiteral("-I") + f.folder.filePath(QStringLiteral("usr/include")) };
    const QString text = QStringLiteral("#include \"broken.h\"\nint ok(void) { return 1; }\n");

    EXPECT_TRUE(f.records(f.folder.filePath(QStringLiteral("project/doc.c")), text, flags).isEmpty());

    // Same text and flags; only the document's own path has moved under the system folder, and the
    // header's error is now reported.
    const QVariantMap record = onlyRecord(f.records(f.folder.filePath(QStringLiteral("usr/include/doc.c")), text, flags));
    EXPECT_EQ(record.value("type").toInt(), 5);
    EXPECT_TRUE(record.value("file").toString().endsWith(QLatin1String("/usr/include/broken.h")));
    EXPECT_FALSE(record.contains("encoding")); // offsets count in the header's own bytes
}

TEST(ClangDiagnostics, TheLocationSpansCaretAndRangesWithTheGapsExcluded)
{
    struct Case {
        const char* name;
        Index caret;
        std::vector<Range> ranges;
        Index offset;
        Index length;
        // Gaps are relative to the resulting offset, not to the file, and the caret itself covers
        // one byte.
        QList<Range> gaps;
    };
    // In the row with two ranges the span runs from the caret at 10 to the end of the last range
    // at 20, so the length is 10. Byte 11 lies between the caret and the first range, giving { 1,
    // 1 }; bytes 14 and 15 lie between the ranges, giving { 4, 2 }. A range that starts before the
    // caret moves the offset back, as in the third row, where 18 replaces 20.
    const Case cases[] = {
        { "caret alone",             10, {},                           10, 0,  {} },
        { "caret before a range",    10, { { 20, 5 } },                10, 15, { { 1, 9 } } },
        { "caret inside a range",    20, { { 18, 7 } },                18, 7,  {} },
        { "two ranges after a caret", 10, { { 12, 2 }, { 16, 4 } },    10, 10, { { 1, 1 }, { 4, 2 } } },
        { "empty range at the caret", 10, { { 10, 0 } },               10, 0,  {} },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QVariantMap location = ClangDiagnostics::locationForDiagnostic(row.caret, row.ranges);
        EXPECT_EQ(location.value("offset").toLongLong(), row.offset);
        EXPECT_EQ(location.value("length").toLongLong(), row.length);
        EXPECT_TRUE(location.value("byteOffsets").toBool());
        QList<Range> gaps;
        // A missing key reads as an empty list, so rows without gaps pass whether or not the key
        // is there.
        for (const QVariant& gap : location.value("exclusionRanges").toList())
            gaps.append(gap.value<Range>());
        EXPECT_EQ(gaps, row.gaps);
    }
}

// The assignment-in-condition warning has two notes in the same file, each with fix-its: they become the
// warning's fixes with the notes' text as description. The parentheses note has two fix-its, merged into
// one replacement over characters; the "==" note has one, in bytes. Both land on the right characters
// after a two-byte "é".
TEST(ClangDiagnostics, NoteFixItsInTheSameFileBecomeFixesOfTheirParent)
{
    ClangFixture f;
    // The first "é" stands before the condition, so byte and character offsets differ by one
    // there: the "=" is character 50 but byte 51. Mixing up the two units would select the wrong
    // character.
    const QString text = QStringLiteral(
        "int main(void)\n{\n    int a = 0; /* é */\n    if (a = 1) /* é */\n        return 1;\n    return a;\n}\n");
    const QVariantMap record
        = onlyRecord(f.records(f.folder.filePath(QStringLiteral("fix.c")), text, { QStringLiteral("-Wall") }));
    EXPECT_TRUE(record.value("message").toString().endsWith(QLatin1String(" [-Wparentheses]")));
    EXPECT_FALSE(record.contains("children"));
    const QVariantList fixes = record.value("fixes").toList();
    ASSERT_EQ(fixes.size(), 2);

    const QVariantMap parentheses = fixes.at(0).toMap();
    const QVariantMap merged = parentheses.value("location").toMap();
    EXPECT_FALSE(merged.value("byteOffsets").toBool());
    // The two fix-its insert "(" and ")" at either end of the condition. One replacement for both
    // has to cover the text between them and repeat it, hence "(a = 1)" over "a = 1".
    EXPECT_EQ(text.mid(merged.value("offset").toLongLong(), merged.value("length").toLongLong()), QStringLiteral("a = 1"));
    EXPECT_EQ(parentheses.value("replacement").toString(), QStringLiteral("(a = 1)"));
    EXPECT_EQ(parentheses.value("description").toString(),
        QStringLiteral("place parentheses around the assignment to silence this warning"));

    const QVariantMap equality = fixes.at(1).toMap();
    const QVariantMap bytes = equality.value("location").toMap();
    EXPECT_TRUE(bytes.value("byteOffsets").toBool());
    // Converts the byte range back to characters, so that it can be compared with positions in the
    // QString.
    const Range characters = UTF8String(text).NSRangeFromUTF8Range(
        Range(bytes.value("offset").toLongLong(), bytes.value("length").toLongLong()));
    EXPECT_EQ(characters.location, text.indexOf(QLatin1String("a = 1")) + 2);
    EXPECT_EQ(text.mid(characters.location, characters.length), QStringLiteral("="));
    EXPECT_EQ(equality.value("replacement").toString(), QStringLiteral("=="));
    EXPECT_EQ(equality.value("description").toString(),
        QStringLiteral("use '==' to turn this assignment into an equality comparison"));
}

TEST(ClangDiagnostics, NotesInOtherFilesBecomeChildRecords)
{
    ClangFixture f;
    const QString header = f.write(QStringLiteral("lib/shape.h"), "int area(int side);\n");
    // The return type long conflicts with the header's int, which gives an error here and a note
    // at the earlier declaration in the header.
    const QString text = QStringLiteral("#include \"shape.h\"\nlong area(int side) { return side; }\n");
    const QVariantMap record = onlyRecord(f.records(f.folder.filePath(QStringLiteral("shape.c")), text,
        { QStringLiteral("-I") + f.folder.filePath(QStringLiteral("lib")) }));
    EXPECT_EQ(record.value("type").toInt(), 5);
    const QVariantList children = record.value("children").toList();
    ASSERT_EQ(children.size(), 1);
    const QVariantMap note = children.first().toMap();
    EXPECT_EQ(note.value("type").toInt(), 7);
    EXPECT_EQ(note.value("file").toString(), header);
    EXPECT_EQ(note.value("location").toMap().value("offset").toLongLong(), 4); // "area"
    EXPECT_FALSE(record.contains("fixes"));
}

// A warning about the command line has no place in any file.
TEST(ClangDiagnostics, DiagnosticsWithoutAFileAreLeftOut)
{
    ClangFixture f;
    // The source text has no findings of its own, so a record in the list could only come from the
    // unknown warning option.
    EXPECT_TRUE(f.records(f.folder.filePath(QStringLiteral("clean.c")), QStringLiteral("int x;\n"),
                     { QStringLiteral("-Wno-such-warning-at-all") })
                    .isEmpty());
}

// The rows fix the edges of the path test: "/usr/" counts at any depth, even inside a project, and
// so does an "include" folder elsewhere. A bare "/usr" without a following slash does not count,
// nor does a header that merely sits in a project folder.
TEST(ClangDiagnostics, SystemPathsAreUsrAndHeaderFolders)
{
    const struct {
        const char* path;
        bool system;
    } cases[] = {
        { "/usr/include/stdio.h", true },
        { "/usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h", true },
        { "/opt/llvm/lib/clang/14/include/stddef.h", true },
        { "/home/me/toolchain/include/c++/v1/vector", true },
        { "/home/me/project/usr/include/x.h", true },
        { "/home/me/project/shape.h", false },
        { "/System/Library/Frameworks/x.h", false },
        { "/usr", false },
    };
    for (const auto& row : cases)
        EXPECT_EQ(ClangDiagnostics::isSystemFilePathForIgnoringDiagnostics(QString::fromUtf8(row.path)), row.system)
            << row.path;
}

} // namespace
} // namespace qv

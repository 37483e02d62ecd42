/*
 * Checks how lint results find their place: a reported line, column, offset or caret drawing
 * becomes a character range, a reported path becomes an open document or a file on disk, and both
 * meet in an annotation with its fixes. Further tests take finished annotations and check
 * duplicate detection, links and removal. Tests that need a controller share a fixture that
 * presents its fake documents as the open ones and deletes them at the end.
 */
#include "diagnostics/caret_highlight.h"
#include "diagnostics/location_range.h"
#include "diagnostics/tests/lint_test_support.h"
#include "platform/paths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ControllerFixture;
using test::FakeDocument;

TEST(LocatingResults, LocationsCountedInBytesAndScalarValues)
{
    const TextEncoding latin1(QStringConverter::Latin1);
    struct Case {
        const char* name;
        QString text;
        QVariantMap location;
        TextEncoding encoding;
        Range expected;
    };
    const Case cases[] = {
        { "byte offset after a two-byte character", "éabcdef", { { "offset", 4 }, { "length", 2 }, { "byteOffsets", true } },
            TextEncoding::utf8(), { 3, 2 } },
        { "a byte inside a character counts from its start", "aéb", { { "offset", 2 }, { "byteOffsets", true } },
            TextEncoding::utf8(), { 1, 0 } },
        { "Latin-1 counts one byte a character", "éabcdef", { { "offset", 4 }, { "length", 2 }, { "byteOffsets", true } },
            latin1, { 4, 2 } },
        { "a column in bytes counts from its own line", "ééé\nxéy\n",
            { { "line", 2 }, { "column", 4 }, { "length", 1 }, { "byteOffsets", true } }, TextEncoding::utf8(), { 6, 1 } },
        { "unicode offsets outside the basic plane", QString::fromUtf8("\U0001F600ab"),
            { { "line", 1 }, { "column", 2 }, { "unicodeOffsets", true } }, TextEncoding::utf8(), { 2, 0 } },
        { "offsets past the text end at it", "abc", { { "offset", 2000000 }, { "byteOffsets", true } },
            TextEncoding::utf8(), { 3, 0 } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rangeFromLocation(row.location, row.text, row.encoding), row.expected);
    }

    // Offsets into a large amalgamated file land where they point.
    const QString big = QString(3000000, QLatin1Char('x')) + QStringLiteral("target");
    EXPECT_EQ(rangeFromLocation({ { "offset", 3000000 }, { "length", 6 }, { "byteOffsets", true } }, big), Range(3000000, 6));
}

TEST(LocatingResults, CaretLinesUnderAnEcho)
{
    struct Case {
        const char* name;
        QString line;
        QString console;
        Range expected;
        QList<Range> gaps;
    };
    // A match needs an echo that equals the whole source line and a marker line after it. In the
    // first row eleven spaces precede four markers, giving { 11, 4 }. In the second the runs cover
    // columns 6 to 8 and 11 to 13, so the range is { 6, 8 }, and the gap at column 9 is given
    // relative to the range's start, as { 3, 2 }.
    const Case cases[] = {
        { "caret and tildes", "    return \"no\";", "x.c:7:12: warning: w\n    return \"no\";\n           ^~~~\n", { 11, 4 }, {} },
        { "two runs with a gap", "  int abc = defgh;", "e\n  int abc = defgh;\n      ~~~  ~~~\n", { 6, 8 }, { { 3, 2 } } },
        { "three kinds of marker is no marker line", "f(x);", "f(x);\n^~-\n", Range::invalid(), {} },
        { "the echo is the last line", "f(x);", "warning\nf(x);", Range::invalid(), {} },
        { "a line that only contains the text", "f(x);", "call f(x); here\n  ^\n", Range::invalid(), {} },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QList<Range> gaps;
        EXPECT_EQ(asciiHighlightedRange(row.line, row.console, &gaps), row.expected);
        if (row.expected.isValid())
            EXPECT_EQ(gaps, row.gaps);
    }
}

struct LocatingFixture : ControllerFixture {
    LocatingFixture()
    {
        // Built anew at each call, so documents opened after the fixture was made are included.
        controller.setOpenDocumentsProvider([this] {
            QList<LintableDocument*> open;
            for (FakeDocument* document : documents)
                open.append(document);
            return open;
        });
    }
    ~LocatingFixture()
    {
        // Frees what open() allocated, so a test must not delete those documents itself. This body
        // runs before the base fixture's members are destroyed, so the controller still exists
        // here.
        for (FakeDocument* document : documents)
            delete document;
    }
    FakeDocument* open(const QString& identifier, const QString& path)
    {
        FakeDocument* document = add(new FakeDocument(identifier));
        document->path = path;
        return document;
    }
};

TEST(LocatingResults, PathsFindTheirDocuments)
{
    LocatingFixture f;
    FakeDocument* source = f.open("source", "/p/main.c");
    FakeDocument* header = f.open("header", "/p/src/a.c");
    FakeDocument* other = f.open("other", "/p/xsrc/b.c");
    QString unopened;
    EXPECT_EQ(f.controller.documentForFilePath("", source, {}, &unopened), source);
    EXPECT_EQ(f.controller.documentForFilePath("src/a.c", source, {}, &unopened), header);
    EXPECT_EQ(f.controller.documentForFilePath("/p/src/../src/a.c", source, {}, &unopened), header);
    // The path /p/xsrc/b.c ends with these characters, but a relative path has to match whole
    // folder names, so xsrc does not count as src.
    EXPECT_EQ(f.controller.documentForFilePath("src/b.c", source, {}, &unopened), nullptr);
    EXPECT_EQ(unopened, "");
    EXPECT_EQ(f.controller.documentForFilePath("xsrc/b.c", source, {}, &unopened), other);

    // A copy made to lint an untitled document names it by its name, only inside the program's folders.
    FakeDocument* untitled = f.open("untitled", "");
    untitled->displayName = QStringLiteral("Untitled 2.py");
    EXPECT_EQ(f.controller.documentForFilePath(Paths::privateTemporaryFolderPath() + "/Untitled 2.py", source, {}, &unopened),
        untitled);
    // An absolute path outside those folders is not matched by display name, though the bare name
    // in the next check is.
    EXPECT_EQ(f.controller.documentForFilePath("/elsewhere/Untitled 2.py", source, {}, &unopened), nullptr);
    EXPECT_EQ(f.controller.documentForFilePath("Untitled 2.py", source, {}, &unopened), untitled);
    // The copy of a file's unsaved text that a run reads names the document whose run it is.
    EXPECT_EQ(f.controller.documentForFilePath(Paths::privateTemporaryFolderPath() + "/Quorvel/Run 7/main.c", source, {},
                  &unopened),
        source);
    // The folder is the same, but a.c is not the file name of source, and the open /p/src/a.c must
    // not be taken for it.
    EXPECT_EQ(f.controller.documentForFilePath(Paths::privateTemporaryFolderPath() + "/Quorvel/Run 7/a.c", source, {},
                  &unopened),
        nullptr);

    // A file that is not open is found on disk beside the linted file.
    QFile file(f.dir.filePath("inc.h"));
    // An empty file is enough, since it just has to exist; main.c is not created beside it, as its
    // path merely says where to search.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(f.controller.documentForFilePath("inc.h", source, f.dir.filePath("main.c"), &unopened), nullptr);
    EXPECT_EQ(unopened, f.dir.filePath("inc.h"));
}

TEST(LocatingResults, PlacingAnAnnotationWithItsFixes)
{
    LocatingFixture f;
    FakeDocument* document = f.open("doc", "/p/a.c");
    document->text = QStringLiteral("int x = 1\nint y = x;\n");
    const EditorAnnotationPtr annotation
        = EditorAnnotation::annotationWithString(QStringLiteral("expected ';'"), EditorAnnotationType::Error);
    // The last entry is not a map and is dropped, so five entries give four actions.
    const QVariantList fixes {
        QVariantMap { { "location", QVariantMap { { "line", 1 }, { "column", 10 } } }, { "replacement", ";" } },
        QVariantMap { { "location", QVariantMap { { "offset", 4 }, { "length", 1 } } }, { "replacement", "z" } },
        QVariantMap { { "location", QVariantMap { { "offset", 0 }, { "length", 4 } } }, { "replacement", "" } },
        QVariantMap { { "location", QVariantMap { { "offset", 0 } } }, { "replacement", "a" }, { "title", "insert" },
            { "description", "put an a first" } },
        QVariant(QStringLiteral("not a fix")),
    };
    f.controller.setRangeForAnnotation(
        annotation, document, { { "line", 1 }, { "column", 10 } }, fixes, { { "message", "expected ';'" } });
    EXPECT_EQ(annotation->range(), Range(9, 0));
    const QList<EditorAnnotationActionPtr> actions = annotation->actions();
    ASSERT_EQ(actions.size(), 4);
    struct Expected {
        Range range;
        QString title;
        QString informative;
        qint64 visibility;
    };
    // Without a description, the sentence is composed from the text under the fix's range: index 4
    // holds x, and 0 to 3 hold 'int '. A given title and description are used instead, with the
    // first letter raised. Visibility is 3 for the two composed sentences and 0 for the others.
    const Expected expected[] = {
        { { 9, 0 }, "Fix", "", 0 }, // the message already names ";"
        { { 4, 1 }, "Fix", "Replace 'x' with 'z'", 3 },
        { { 0, 4 }, "Fix", "Remove 'int '", 3 },
        { { 0, 0 }, "Insert", "Put an a first", 0 },
    };
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions.at(i)->range, expected[i].range);
        EXPECT_EQ(actions.at(i)->plainTitle(), expected[i].title);
        EXPECT_EQ(actions.at(i)->plainInformativeString(), expected[i].informative);
        EXPECT_EQ(actions.at(i)->visibility, expected[i].visibility);
    }

    // The caret line of the console text narrows the place; a record may name the encoding of its bytes.
    const EditorAnnotationPtr narrowed
        = EditorAnnotation::annotationWithString(QStringLiteral("w"), EditorAnnotationType::Warning);
    // The line alone would give its start, index 10. The caret stands after eight spaces under the
    // echoed line, so the range starts at 10 + 8 = 18 and covers one character, the x.
    f.controller.setRangeForAnnotation(narrowed, document, { { "line", 2 } }, {},
        { { "rangeSearchString", "a.c:2:1: warning: w\nint y = x;\n        ^\n" } });
    EXPECT_EQ(narrowed->range(), Range(18, 1));
    document->text = QStringLiteral("é = 1; bad\n");
    document->encoding = TextEncoding(QStringConverter::Latin1);
    const EditorAnnotationPtr bytes = EditorAnnotation::annotationWithString(QStringLiteral("b"), EditorAnnotationType::Error);
    // Counted as UTF-8, é takes bytes 0 and 1, so byte 8 is the b of bad at index 7. The
    // document's own Latin-1 would give index 8, so the result shows that the record's encoding
    // wins.
    f.controller.setRangeForAnnotation(bytes, document, { { "offset", 8 }, { "length", 3 }, { "byteOffsets", true } }, {},
        { { "encoding", "UTF-8" } });
    EXPECT_EQ(bytes->range(), Range(7, 3));
}

// Placing an annotation copies the text at most once, and not at all for a record that gives its range or a
// character offset (the built-in linters' records, which may come from a text of megabytes).
TEST(LocatingResults, ARangeGivenPlacesTheAnnotationWithoutACopyOfTheText)
{
    LocatingFixture f;
    FakeDocument* document = f.open("doc", "/p/a.json");
    document->text = QStringLiteral("[1, 2,]\n");
    struct Case {
        const char* name;
        QVariantMap location;
        QVariantList fixes;
        Range expected;
        int copies;
    };
    // Removes the comma at index 5; the last row uses it twice to show that several fixes share
    // one copy.
    const QVariantMap fix { { "location", QVariantMap { { "offset", 5 }, { "length", 1 } } }, { "replacement", "" } };
    // The text has eight characters, so { 6, 10 } is cut to { 6, 2 } and offset 40 to { 8, 0 },
    // while -3 is raised to 0. Such clamping needs just the length, hence no copy; lines, columns
    // and byte offsets have to be looked up in the text. End column 4 is exclusive: index 3 minus
    // start 1 gives length 2.
    const Case cases[] = {
        { "a range", { { "range", QVariant::fromValue(Range(5, 1)) } }, {}, { 5, 1 }, 0 },
        { "a range past the end", { { "range", QVariant::fromValue(Range(6, 10)) } }, {}, { 6, 2 }, 0 },
        { "a line and column", { { "line", 1 }, { "column", 7 } }, {}, { 6, 0 }, 1 },
        { "an offset", { { "offset", 5 } }, {}, { 5, 0 }, 0 },
        { "an offset and a length past the end", { { "offset", 5 }, { "length", 9 } }, {}, { 5, 3 }, 0 },
        { "an offset past the end", { { "offset", 40 } }, {}, { 8, 0 }, 0 },
        { "a negative offset", { { "offset", -3 }, { "length", 1 } }, {}, { 0, 1 }, 0 },
        { "a byte offset", { { "offset", 5 }, { "byteOffsets", true } }, {}, { 5, 0 }, 1 },
        { "an offset and an end line", { { "offset", 1 }, { "endLine", 1 }, { "endColumn", 4 } }, {}, { 1, 2 }, 1 },
        { "a range with fixes", { { "range", QVariant::fromValue(Range(5, 1)) } }, { fix, fix }, { 5, 1 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->copiesOfText = 0;
        const EditorAnnotationPtr placed
            = EditorAnnotation::annotationWithString(QStringLiteral("m"), EditorAnnotationType::Error);
        f.controller.setRangeForAnnotation(placed, document, c.location, c.fixes, {});
        EXPECT_EQ(placed->range(), c.expected);
        EXPECT_EQ(document->copiesOfText, c.copies);
    }
}

TEST(LocatingResults, DuplicatesAndLinks)
{
    const auto annotationAt = [](Range range, const QString& text) {
        const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(text, EditorAnnotationType::Error);
        annotation->setRange(range);
        return annotation;
    };
    // Start and message decide here: lengths 0 and 3 still count as a duplicate, while another
    // start or another message does not.
    EXPECT_TRUE(LintController::annotationIsDuplicateOfAnnotation(*annotationAt({ 10, 0 }, "m"), *annotationAt({ 10, 3 }, "m")));
    EXPECT_FALSE(LintController::annotationIsDuplicateOfAnnotation(*annotationAt({ 10, 0 }, "m"), *annotationAt({ 11, 0 }, "m")));
    EXPECT_FALSE(LintController::annotationIsDuplicateOfAnnotation(*annotationAt({ 10, 3 }, "m"), *annotationAt({ 10, 3 }, "n")));

    LocatingFixture f;
    FakeDocument* document = f.open("doc", "/p/my file.c");
    struct Case {
        const char* name;
        QVariantMap location;
        LintableDocument* result;
        QString url;
    };
    // An @ marks a range counted in bytes. The ready range is already in characters, so
    // byteOffsets adds no @ to it. With an open document the link takes that document's path under
    // /p and the annotation's Range(7, 1) in place of the /q path and the location passed in.
    const Case cases[] = {
        { "line and column", { { "line", 3 }, { "column", 4 } }, nullptr, "quorvel:///q/my%20file.c#3:4!" },
        { "bytes", { { "offset", 5 }, { "length", 2 }, { "byteOffsets", true } }, nullptr, "quorvel:///q/my%20file.c#@(5,2)!" },
        { "a character range has no byte marker", { { "range", QVariant::fromValue(Range(1, 2)) }, { "byteOffsets", true } },
            nullptr, "quorvel:///q/my%20file.c#(1,2)!" },
        { "an open document: its annotation's characters", { { "offset", 5 }, { "byteOffsets", true } }, document,
            "quorvel:///p/my%20file.c#(7,1)!" },
    };
    // The same with the paths an answer keeps encoded from one record to the next.
    QHash<QString, QString> encodedPaths;
    // The first pass fills encodedPaths and the second meets the kept entries. The last row passes
    // the same /q path but needs /p, so a kept path must not replace the document's own.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& row : cases) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(LintController::buildURLForFile("/q/my file.c", row.location, row.result, Range(7, 1), &encodedPaths)
                          .toString(QUrl::FullyEncoded),
                row.url);
            EXPECT_EQ(LintController::buildURLForFile("/q/my file.c", row.location, row.result, Range(7, 1)).toString(QUrl::FullyEncoded),
                row.url);
        }
    }
}

TEST(LocatingResults, RemovingAddedAnnotationsByOwnerLintInfoAndConsoleText)
{
    LocatingFixture f;
    FakeDocument* document = f.open("doc", "/p/a.c");
    const auto entry = [](const QString& owner, const QString& uuid, std::optional<Range> console, bool keep = false) {
        auto made = std::make_shared<AnnotationEntry>();
        made->annotation = EditorAnnotation::annotationWithString(owner + uuid, EditorAnnotationType::Error);
        made->owningDocument = owner;
        made->lintUUID = uuid;
        made->consoleRange = console;
        made->doNotRemove = keep;
        return made;
    };
    const AnnotationEntries unopened {
        entry("doc", "A", std::nullopt), // goes: owner and uuid match, no console text to protect it
        entry("doc", "A", Range(0, 5)), // goes: its console text meets the filter
        entry("doc", "A", Range(20, 0)), // stays: empty, after the filter
        entry("doc", "A", Range(30, 2)), // stays: other console text
        entry("doc", "B", Range(0, 5)), // stays: another lint info
        entry("other", "A", Range(0, 5)), // stays: another owner
        entry("doc", "A", Range(1, 5), true), // stays: confirmed by the current pass
    };
    // The entries are filed under /p/b.h, while the document passed for removal is /p/a.c:
    // matching goes by the owner's identifier, not by this path.
    f.controller.addUnopenedDocumentAnnotations(QStringLiteral("/p/b.h"), unopened);
    // The filter covers positions 0 to 19, so the empty range at 20 lies just outside it. Range(1,
    // 5) meets it and stays because of doNotRemove alone.
    f.controller.removeAddedAnnotationsForDocument(document, QStringLiteral("A"), Range(0, 20));
    const AnnotationEntries left = f.controller.unopenedDocumentAnnotations().value(QStringLiteral("/p/b.h"));
    QStringList kept;
    // Owner, uuid and console start tell the entries apart: docA20 is the one with Range(20, 0),
    // and a survivor without console text would read docA. The comparison below also checks that
    // their order is kept.
    for (const AnnotationEntryPtr& e : left)
        kept.append(e->annotation->plainString() + (e->consoleRange ? QString::number(e->consoleRange->location) : ""));
    EXPECT_EQ(kept, (QStringList { "docA20", "docA30", "docB0", "otherA0", "docA1" }));
}

} // namespace
} // namespace qv

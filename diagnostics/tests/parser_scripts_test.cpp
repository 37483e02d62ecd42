/*
 * Follows tool output through a parser script and back: a script becomes a command, its JSON
 * answer becomes normalised records, their places become character ranges and a controller turns
 * them into annotations. The JSON tests call the parsing functions directly, while the last ones
 * run real scripts from a temporary folder and wait for the running set to empty. The controller
 * gets the script's path and the document through callbacks into the fixture, so a script written
 * between two runs is used by the next one.
 */
#include "diagnostics/json_diagnostics.h"
#include "diagnostics/parser_script.h"
#include "diagnostics/tests/lint_test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ControllerFixture;
using test::FakeDocument;
using test::languageWithLinters;
using test::lintInfo;

// The two differ in UpdateMode alone, which decides whether an unreadable answer is reported: 1
// keeps quiet unless the user asked, 4 reports it anyway.
const LintInfo EditInfo { { "Name", "Lint" }, { "UpdateMode", 1 } };
const LintInfo ManualInfo { { "Name", "Lint" }, { "UpdateMode", 4 } };

QVariantList parsed(const QByteArray& json, const LintInfo& info = EditInfo, bool isExplicit = false)
{
    // The marker string keeps "no answer" apart from an empty list, so the tests can compare both
    // as one type.
    return parseJSONDiagnostics(json, info, { "parser", "input", isExplicit }).value_or(QVariantList { "nullopt" });
}

TEST(JSONDiagnostics, ValuesAreNormalised)
{
    // Numbers are accepted in loose forms: "12" becomes 12, 3.7 is cut to 3, -5 is raised to 0 and
    // true becomes 1.
    const QVariantList records = parsed(R"js([
        {"message": "  spaced \n", "type": "WARNING",
         "location": {"line": "12", "column": 3.7, "offset": -5, "length": 2e6, "byteOffsets": true, "range": [1, 2]},
         "children": [{"message": "note", "location": {"line": "4x"}}],
         "fixes": [{"description": " add it ", "location": {"offset": "7"}}],
         "extra": "kept"},
        {"message": "hinted", "type": "hint"},
        {"type": "runtime_error"}
    ])js");
    ASSERT_EQ(records.size(), 3);
    const QVariantMap first = records.at(0).toMap();
    EXPECT_EQ(first.value("message").toString(), "spaced");
    EXPECT_EQ(first.value("type").toInt(), 6);
    EXPECT_EQ(first.value("extra").toString(), "kept");
    const QVariantMap location = first.value("location").toMap();
    EXPECT_EQ(location.value("line").toLongLong(), 12);
    EXPECT_EQ(location.value("column").toLongLong(), 3);
    EXPECT_EQ(location.value("offset").toLongLong(), 0);
    // Not cut at a million: a large file's offsets are real; the text's length bounds them when placed.
    EXPECT_EQ(location.value("length").toLongLong(), 2000000);
    EXPECT_EQ(location.value("byteOffsets").toLongLong(), 1);
    // A converted location keeps its Range under this key, so an array sent by a script must not
    // come out as one.
    EXPECT_NE(location.value("range").userType(), qMetaTypeId<Range>());
    // Children and fixes get the same treatment as the record itself: "4x" is read as 4, "7" as 7
    // and the description is trimmed.
    EXPECT_EQ(first.value("children").toList().first().toMap().value("location").toMap().value("line").toLongLong(), 4);
    const QVariantMap fix = first.value("fixes").toList().first().toMap();
    EXPECT_EQ(fix.value("description").toString(), "add it");
    EXPECT_EQ(fix.value("location").toMap().value("offset").toLongLong(), 7);
    // This type stays a word, while "WARNING" and "runtime_error" become numbers.
    EXPECT_EQ(records.at(1).toMap().value("type").toString(), "hint");
    // No location: the start of the text.
    EXPECT_EQ(records.at(1).toMap().value("location").toMap(), (QVariantMap { { "range", 0 } }));
    EXPECT_EQ(records.at(2).toMap().value("type").toInt(), 3);
    EXPECT_EQ(records.at(2).toMap().value("message").toString(), "");
}

TEST(JSONDiagnostics, MatchedLocationsCountBytesAndLinksStayInTheProgram)
{
    // Matched locations count bytes unless they say otherwise, so an absent byteOffsets comes out
    // as 1 and an explicit false as 0. A file link gets the program's own scheme, a web link stays
    // as it is, and the javascript link is removed while its place remains. An empty link is kept
    // as empty.
    const QVariantList records = parsed(R"js([{"message": "m", "matchedLocations": [
        {"location": {"offset": 3, "length": 2}, "link": "file:///tmp/a.c"},
        {"location": {"offset": 3, "byteOffsets": false}, "link": "https://example.org/why"},
        {"location": {"offset": 1}, "link": "javascript:alert(1)"},
        {"location": {"offset": 1}, "link": ""}]}])js");
    ASSERT_EQ(records.size(), 1);
    const QVariantList places = records.first().toMap().value("matchedLocations").toList();
    ASSERT_EQ(places.size(), 4);
    EXPECT_EQ(places.at(0).toMap().value("location").toMap().value("byteOffsets").toLongLong(), 1);
    EXPECT_EQ(places.at(0).toMap().value("link").toString(), "quorvel:///tmp/a.c");
    EXPECT_EQ(places.at(1).toMap().value("location").toMap().value("byteOffsets").toLongLong(), 0);
    EXPECT_EQ(places.at(1).toMap().value("link").toString(), "https://example.org/why");
    EXPECT_FALSE(places.at(2).toMap().contains("link"));
    EXPECT_EQ(places.at(3).toMap().value("link").toString(), "");
}

TEST(JSONDiagnostics, UnreadableAnswersSpeakOnlyWhenAskedFor)
{
    // Progress text after the array is cut off at the last "]" that gives valid JSON.
    EXPECT_EQ(parsed("[{\"message\": \"a\"}]\nprogress: 100% [done]\n").size(), 1);
    // Empty output is no answer at all and not a fault, so it gives nullopt where broken JSON
    // gives a list.
    EXPECT_EQ(parsed(""), QVariantList { "nullopt" });

    struct Case {
        const char* name;
        QByteArray json;
        QString error;
    };
    // One wrong element spoils the whole answer: the object before the 3 is not kept as a record.
    const Case cases[] = {
        { "a number among the objects", R"js([{"message": "kept?"}, 3])js", "Non-object value found." },
        { "root not an array", R"js({"message": "x"})js", "Root of JSON must be an array." },
        { "fixes not an array", R"js([{"message": "x", "fixes": {}}])js", "\"fixes\" must be an array." },
        { "not JSON", "Traceback (most recent call last)", "Parse Error: " },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(parsed(row.json).isEmpty());
        // Either condition is enough for a report: the user asked, or the lint info has the update
        // mode 4.
        for (const auto& [info, isExplicit] : { std::pair { EditInfo, true }, std::pair { ManualInfo, false } }) {
            const QVariantList records = parsed(row.json, info, isExplicit);
            ASSERT_EQ(records.size(), 1);
            const QString message = records.first().toMap().value("message").toString();
            EXPECT_EQ(records.first().toMap().value("type").toInt(), 8);
            EXPECT_TRUE(message.startsWith("Quorvel: Invalid JSON from interpreter script for diagnostic \"Lint\".\n"));
            EXPECT_TRUE(message.contains(row.error)) << message.toStdString();
            // The invocation and the input are the two strings that parsed() passes along.
            EXPECT_TRUE(message.contains("Invocation: parser\n--- Begin Script Input: ---\ninput\n"));
        }
    }
}

TEST(ParserScript, MatchedLocationsBecomeCharacterRangesOfTheOutput)
{
    QVariantList records { QVariantMap { { "matchedLocations",
        QVariantList { QVariantMap { { "location", QVariantMap { { "offset", 3 }, { "length", 2 } } } },
            QVariantMap { { "location", QVariantMap { { "offset", 1 }, { "byteOffsets", false } } } } } } } };
    // The input starts at 10 of the output; "é" takes two bytes.
    convertMatchedLocations(records, QStringLiteral("éxyz"), 10);
    const QVariantList places = records.first().toMap().value("matchedLocations").toList();
    // Byte 3 lies after "é" with two bytes and "x" with one, which is character 2, and the input's
    // start at 10 makes it 12. The second place counts characters already, so 1 becomes 11, and
    // its missing length becomes 0.
    EXPECT_EQ(places.at(0).toMap().value("location").toMap().value("range").value<Range>(), Range(12, 2));
    EXPECT_EQ(places.at(1).toMap().value("location").toMap().value("range").value<Range>(), Range(11, 0));
    // The flag must be gone after the conversion, because the range now counts characters.
    EXPECT_FALSE(places.at(0).toMap().value("location").toMap().value("byteOffsets").toBool());
}

// A parser script in a folder whose name holds a single quote, lintable document and language of its own.
struct ScriptFixture : ControllerFixture {
    ScriptFixture()
    {
        folder = dir.filePath(QStringLiteral("it's here"));
        QDir().mkpath(folder);
        // Console text read by the script: a pass starts no linter for it.
        info = lintInfo(QStringLiteral("PARSE"), 2, 2, 0, QString(), 2);
        info.insert(QStringLiteral("Name"), QStringLiteral("Parsed"));
        document = add(new FakeDocument(QStringLiteral("doc"), languageWithLinters({ info })));
        document->text = QStringLiteral("é = 1\nsecond line\nthird\n");
        // Both callbacks read the members when they are called, not now, so the script may be
        // written after construction. They hold this, so the fixture must stay where it is.
        controller.setParserScriptLocator([this](const LanguageRef&, const QString&) { return script; });
        controller.setOpenDocumentsProvider([this] { return QList<LintableDocument*> { document }; });
    }
    // The fixture owns the document. This body runs before the base is destroyed, so the document
    // goes while the controller still exists.
    ~ScriptFixture() { delete document; }

    void writeScript(const QByteArray& body)
    {
        // Opening for writing empties the file, so a second call replaces the script. The QFile
        // closes at the end of the function, which puts the text on disk before a run reads it.
        script = folder + QStringLiteral("/parser");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    AnnotationEntries lintAndWait(const QString& output, int ms = 10000)
    {
        // The count is checked before the event loop runs again, so the script cannot have left
        // the running set yet. The wait then runs the loop; its result is ignored because the
        // annotations show the outcome.
        controller.interpretOutput(output, QStringLiteral("PARSE"), document, QString());
        EXPECT_EQ(controller.runningLinterCount(QStringLiteral("doc")), 1); // the script stands in the running set
        (void)QTest::qWaitFor([this] { return controller.runningLinterCount(QStringLiteral("doc")) == 0; }, ms);
        return controller.addedAnnotations(QStringLiteral("doc"));
    }

    QString folder;
    QString script;
    LintInfo info;
    FakeDocument* document = nullptr;
};

TEST(ParserScript, HowAScriptIsStarted)
{
    ScriptFixture f;
    const QString quoted = QStringLiteral("'") + f.folder + QStringLiteral("/parser'");
    // A single quote cannot stand inside single quotes in a shell, so the string is closed, an
    // escaped quote added and the string reopened. The chopped(0) makes a copy, since replace()
    // changes its string in place and quoted is const.
    const QString escaped = quoted.chopped(0).replace(QStringLiteral("it's"), QStringLiteral("it'\\''s"));
    struct Case {
        const char* name;
        QByteArray script;
        QString program;
        QStringList arguments;
        QString commandLine;
    };
    // The words of the #! line come first and the script's path last. The arguments hold the plain
    // path; only the command line is quoted.
    const Case cases[] = {
        { "env and an interpreter name", "#!/usr/bin/env python3\nprint()\n", "/usr/bin/env", { "python3", f.folder + "/parser" },
            "/usr/bin/env python3 " + escaped },
        { "no #! line", "echo '[]'\n", "bash", { f.folder + "/parser" }, "bash " + escaped },
        { "an interpreter that is not there is found by name", "#!/nowhere/bin/sh\n", "sh", { f.folder + "/parser" },
            "sh " + escaped },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        f.writeScript(row.script);
        const std::optional<ParserScriptCommand> command = ParserScriptCommand::forScript(f.script, {});
        ASSERT_TRUE(command);
        EXPECT_EQ(command->program, row.program);
        EXPECT_EQ(command->arguments, row.arguments);
        EXPECT_EQ(command->commandLine, row.commandLine);
    }
    // The bytes FF and FE are not valid UTF-8, so no command is made, just as for a file that is
    // not there.
    f.writeScript("\xff\xfe not text");
    EXPECT_FALSE(ParserScriptCommand::forScript(f.script, {}));
    EXPECT_FALSE(ParserScriptCommand::forScript(f.folder + "/missing", {}));
}

TEST(ParserScript, TheAnswerBecomesAnnotationsOfTheDocument)
{
    ScriptFixture f;
    // The script echoes its input's first line as the message; its matched location counts UTF-8 bytes of
    // the input ("é" takes two), and progress text follows the JSON.
    f.writeScript("#!/usr/bin/env python3\n"
                  "import json, os, sys\n"
                  "first = sys.stdin.read().splitlines()[0]\n"
                  "print(json.dumps([{'message': first, 'type': 'warning', 'location': {'line': 2, 'column': 3},\n"
                  "  'matchedLocations': [{'location': {'offset': 3, 'length': 2}}],\n"
                  "  'dir': os.environ['QV_DIAGNOSTICS_DIR']}]))\n"
                  "print('done [100%]')\n");
    // The script looks up QV_DIAGNOSTICS_DIR in a way that raises an error when it is not set. One
    // entry therefore also proves that the variable reached the script, though its value is not
    // compared.
    const AnnotationEntries entries = f.lintAndWait(QStringLiteral("éxyz found it\n"));
    ASSERT_EQ(entries.size(), 1);
    const EditorAnnotationPtr annotation = entries.first()->annotation;
    EXPECT_EQ(annotation->plainString(), QStringLiteral("éxyz found it"));
    EXPECT_EQ(annotation->type(), EditorAnnotationType::Warning);
    EXPECT_EQ(annotation->range(), Range(8, 0));
}

TEST(ParserScript, FailuresAndTimeOuts)
{
    ScriptFixture f;
    f.writeScript("echo '[{\"message\": \"first\", \"location\": {\"line\": 1}}]'\n");
    // Leaves an annotation behind, so that the empty result of the next run can only come from
    // clearing it.
    ASSERT_EQ(f.lintAndWait(QStringLiteral("x")).size(), 1);

    // A script that fails clears what its lint info found.
    f.writeScript("echo '[{\"message\": \"never\"}]'; exit 3\n");
    EXPECT_TRUE(f.lintAndWait(QStringLiteral("x")).isEmpty());

    // One that does not answer in time is stopped; what was found before stays.
    f.writeScript("echo '[{\"message\": \"first\", \"location\": {\"line\": 1}}]'\n");
    ASSERT_EQ(f.lintAndWait(QStringLiteral("x")).size(), 1);
    // The limit of 300 ms is far below the script's five seconds, and the wait of 3000 ms also
    // ends before "late" could be printed.
    f.controller.setParserScriptTimeLimit(300);
    f.writeScript("sleep 5; echo '[{\"message\": \"late\"}]'\n");
    AnnotationEntries entries = f.lintAndWait(QStringLiteral("x"), 3000);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first()->annotation->plainString(), QStringLiteral("First"));

    // When the user asked, the time-out is said.
    f.document->active = true;
    // Passing true marks the request as the user's own. It starts no script itself; the run that
    // follows, still with the sleeping script, is the one whose time-out gets reported.
    f.controller.lintDocument(f.document, QString(), 0, true, {});
    entries = f.lintAndWait(QStringLiteral("x"), 3000);
    // The earlier finding stays and the report is added after it.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.last()->annotation->type(), EditorAnnotationType::Configuration);
    EXPECT_TRUE(entries.last()->annotation->plainString().contains("did not answer within"));
}

} // namespace
} // namespace qv

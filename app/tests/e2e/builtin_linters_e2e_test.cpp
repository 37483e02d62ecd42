#include "app/tests/e2e/e2e_program.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"
#include "platform/user_defaults.h"
#include "testsupport/own_time_clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace qv::e2e {
namespace {

// The linters that need no outside tool, as shipped: each file is linted while the user types.
class BuiltinLinters : public E2ETest {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().setDouble(0.2, QStringLiteral("DiagnosticsDelay"));
    }

    QList<EditorAnnotationPtr> shown() const
    {
        QList<EditorAnnotationPtr> live;
        for (const EditorAnnotationPtr& annotation : editor().annotations()) {
            if (!annotation->isMarkedForRemoval())
                live.append(annotation);
        }
        return live;
    }

    // Opens the file, types a blank at its end (the first pass follows an edit) and waits for a pass
    // that shows `count` annotations.
    QList<EditorAnnotationPtr> openAndLint(const QString& path, qsizetype count)
    {
        open(path);
        press(QStringLiteral("Ctrl+End"));
        type(QStringLiteral(" "));
        waitUntil([&] { return shown().size() == count; }, 8000);
        processEvents(300);
        return shown();
    }
};

TEST_F(BuiltinLinters, BrokenJSONIsAnnotatedWhileTyping)
{
    const QList<EditorAnnotationPtr> found
        = openAndLint(writeFile(QStringLiteral("data.json"), "{\n  \"naïve\": [1, 2,],\n  \"b\": 2\n}\n"), 1);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->type(), EditorAnnotationType::Error);
    EXPECT_FALSE(found.first()->plainString().startsWith(QLatin1String("JSON:")));
    EXPECT_EQ(found.first()->range().location, text().indexOf(QLatin1String(",]")) + 1); // python3 -m json.tool agrees
    // Mending it clears the annotation.
    click(text().indexOf(QLatin1String("]")));
    press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return shown().isEmpty(); }, 30000));
}

TEST_F(BuiltinLinters, BrokenXMLIsAnnotatedWhileTyping)
{
    const QList<EditorAnnotationPtr> found = openAndLint(
        writeFile(QStringLiteral("page.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\n  <b>é</c>\n</a>\n"), 1);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->type(), EditorAnnotationType::Error);
    const Index location = found.first()->range().location;
    const Index line = text().left(location).count(QLatin1Char('\n')) + 1;
    EXPECT_EQ(line, 3); // where xmllint puts it
}

TEST_F(BuiltinLinters, RegexLiteralsAreCompiled)
{
    const QList<EditorAnnotationPtr> found
        = openAndLint(writeFile(QStringLiteral("match.js"), "const ok = /a(b)/;\nconst bad = /a(b/;\n"), 1);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->plainString(), QStringLiteral("Regex: unmatched parenthesis"));
    EXPECT_EQ(found.first()->type(), EditorAnnotationType::Warning);
    EXPECT_EQ(found.first()->range().location, text().indexOf(QLatin1String("a(b/")));
}

// A real merge conflict, in each of git's conflict styles; each choice gives the expected file.
class ConflictBlocks : public BuiltinLinters, public ::testing::WithParamInterface<const char*> {
protected:
    // The conflicted file of a merge of two branches that changed the same line, in that style.
    QString conflictedFile()
    {
        const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
        if (git.isEmpty())
            return {};
        const QString folder = QFileInfo(writeFile(QStringLiteral("repo/.keep"), "")).absolutePath();
        const auto run = [&](const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(folder);
            process.start(git,
                QStringList { "-c", "user.name=Test", "-c", "user.email=test@example.com", "-c",
                    QStringLiteral("merge.conflictStyle=%1").arg(QLatin1String(GetParam())), "-c",
                    "init.defaultBranch=main" }
                    + arguments);
            process.waitForFinished(20000);
        };
        const QString file = folder + QStringLiteral("/notes.txt");
        const auto write = [&](const QByteArray& bytes) {
            QFile out(file);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(bytes);
        };
        run({ "init", "-q" });
        write("top\ncolour = grey\nbottom\n");
        run({ "add", "notes.txt" });
        run({ "commit", "-qm", "base" });
        run({ "checkout", "-qb", "topic" });
        write("top\ncolour = blue\nbottom\n");
        run({ "commit", "-qam", "blue" });
        run({ "checkout", "-q", "main" });
        write("top\ncolour = red\nbottom\n");
        run({ "commit", "-qam", "red" });
        run({ "merge", "-q", "topic" });
        return file;
    }
};

TEST_P(ConflictBlocks, EachChoiceGivesTheExpectedFile)
{
    const QString file = conflictedFile();
    if (file.isEmpty())
        GTEST_SKIP() << "git is not installed";
    const QString conflicted = QString::fromUtf8(fileBytes(file));
    ASSERT_TRUE(conflicted.contains(QLatin1String("<<<<<<< HEAD"))) << conflicted.toStdString();
    const struct {
        const char* title;
        QString expected;
    } choices[] = {
        { "Choose \"HEAD\"", "top\ncolour = red\nbottom\n" },
        { "Choose \"topic\"", "top\ncolour = blue\nbottom\n" },
        { "Choose Both", "top\ncolour = red\ncolour = blue\nbottom\n" },
    };
    int copy = 0;
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.title);
        // Each choice on a copy of the conflicted file of its own.
        const QString path = writeFile(QStringLiteral("notes-%1.txt").arg(++copy), conflicted.toUtf8());
        const QList<EditorAnnotationPtr> found = openAndLint(path, 1);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first()->plainString(), QStringLiteral("Version Control Conflict"));
        EXPECT_EQ(found.first()->range().location, text().indexOf(QLatin1String("<<<<<<<")));
        QStringList titles;
        EditorAnnotationActionPtr chosen;
        for (const EditorAnnotationActionPtr& fix : found.first()->fixes()) {
            titles.append(fix->plainTitle());
            if (fix->plainTitle() == QLatin1String(choice.title))
                chosen = fix;
        }
        EXPECT_EQ(titles, (QStringList { "Choose \"HEAD\"", "Choose \"topic\"", "Choose Both" }));
        ASSERT_TRUE(chosen);
        // What the fix's button in the annotation does; asked whether to apply it automatically, no.
        QString asked;
        answerNextMessageBox(&asked, 1);
        editor().performAnnotationFix(chosen, found.first(), true);
        processEvents(50);
        EXPECT_EQ(text(), QString(choice.expected + QLatin1Char(' ')));
        menu(QStringLiteral("File/Save"));
        ASSERT_TRUE(waitUntil([&] { return fileBytes(path) == (choice.expected + QLatin1Char(' ')).toUtf8(); }, 30000));
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, ConflictBlocks, ::testing::Values("merge", "diff3", "zdiff3"));

// Linting a large JSON file runs beside the event loop: typing is never held up for long. (The job
// starts once the storage has the scopes of the whole text, which its background parse brings piece by
// piece; QV_E2E_LARGE_JSON_KB sets the size.) A stall is a time, measured by BM_JSONLinter5MBWhileTyping in
// bench/; this probe is run by hand (--gtest_also_run_disabled_tests).
TEST_F(BuiltinLinters, DISABLED_LintingALargeFileDoesNotBlockTyping)
{
    const qsizetype size = qEnvironmentVariableIntValue("QV_E2E_LARGE_JSON_KB") > 0
        ? qEnvironmentVariableIntValue("QV_E2E_LARGE_JSON_KB") * 1024
        : 512 * 1024;
    QByteArray json = "[\n";
    while (json.size() < size)
        json += "  {\"name\": \"entry\", \"values\": [1, 2, 3, 4.5, true, null], \"text\": \"some words here\"},\n";
    json += "  {\"last\": x}\n]\n";
    open(writeFile(QStringLiteral("big.json"), json));
    processEvents(500);
    press(QStringLiteral("Ctrl+Home"));
    type(QStringLiteral(" "));
    // Probe the event loop while the pass runs, in the main thread's own time: what a loaded machine's
    // scheduler keeps it waiting for a processor is not a stall of the program's.
    OwnTimeClock clock;
    clock.start();
    qint64 worst = 0;
    qint64 last = clock.elapsed();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start(5);
    // The grammar's scopes of the whole text come first (the job waits for them), then the lint.
    const bool linted = waitUntil([&] { return !shown().isEmpty(); }, 60000);
    probe.stop();
    ASSERT_TRUE(linted);
    EXPECT_EQ(shown().first()->range().location, text().lastIndexOf(QLatin1Char('x')))
        << shown().size() << " shown, the first: " << shown().first()->plainString().toStdString() << " at \""
        << text().mid(shown().first()->range().location - 40, 80).toStdString() << "\"";
    RecordProperty("WorstEventLoopGapMs", QString::number(worst).toStdString());
    EXPECT_LT(worst, 250) << "the event loop stalled for " << worst << " ms";
}

} // namespace
} // namespace qv::e2e

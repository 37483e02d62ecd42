/*
 * Drives a Document through real shell runs and checks what surrounds them: the wait for a lint
 * pass, the status items, notifications, the live console, parent documents and run settings kept
 * in file attributes. The fixture's run command appends a line to a file, so the number of lines
 * there tells how many programs really started. Lint results and edits are simulated by posting
 * notifications in the name of the document's editor. The linter, the active provider and the
 * notification sink are static on Document, so each test installs its own and tear-down clears
 * them once the run has ended. The RunStatusText tests check the wording and the choice of icon
 * without a document.
 */
#include "documents/detail/document_bar_items.h"
#include "documents/document_linter.h"
#include "documents/run_status_text.h"
#include "documents/tests/document_test_support.h"
#include "platform/desktop_notifications.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/run_command.h"
#include "run/runner.h"
#include "testsupport/private_session_bus.h"
#include "testsupport/wait_until.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <sys/xattr.h>

namespace qv::testing {
namespace {

// Stands for one diagnostic. The return value of applyAutomaticFix tells the document whether the
// issue is dealt with, and the public counters let a test see afterwards what the document asked
// of it.
class FakeAnnotation : public RunAnnotation {
public:
    FakeAnnotation(int type, QString text, bool fixable = false)
        : m_type(type)
        , m_text(std::move(text))
        , m_fixable(fixable)
    {
    }
    int type() const override { return m_type; }
    QString string() const override { return m_text; }
    bool applyAutomaticFix() override
    {
        // Only a fix that works is counted, so the counter of an unfixable annotation stays at 0
        // however often it is asked.
        if (m_fixable)
            ++fixes;
        return m_fixable;
    }
    void callAttention() override { ++attention; }

    int fixes = 0;
    int attention = 0;

private:
    int m_type;
    QString m_text;
    bool m_fixable;
};

// Never reports a lint result by itself. With waitForLint true a run stays in its wait until a
// test calls postLint, runs again or stops, or until the time-out passes.
class FakeLinter : public DocumentLinter {
public:
    void removeAddedAnnotations(Document&) override { }
    void lintDocument(Document&) override { }
    bool lintDocumentForRunning(Document&) override
    {
        ++lintsForRunning;
        return waitForLint;
    }
    AnnotationRecords annotationsListForDocument(Document&) override { return list; }
    QList<std::shared_ptr<RunAnnotation>> editorAnnotations(Document&) override { return inEditor; }

    bool waitForLint = true;
    int lintsForRunning = 0;
    // The complete list the document asks for, held apart from the new issues that postLint sends,
    // so that a test can give the two different contents.
    AnnotationRecords list;
    QList<std::shared_ptr<RunAnnotation>> inEditor;
};

// Copies of a record share one annotation through the shared pointer. A test can therefore put a
// record in several lists and still read the counters from its own copy.
AnnotationRecord record(int type, const QString& text, bool fixable = false, const QString& document = {})
{
    return { std::make_shared<FakeAnnotation>(type, text, fixable), document, {}, std::nullopt, std::nullopt };
}

class DocumentRunTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Document keeps the address of a fixture member here, so TearDown has to take it back
        // before the fixture is destroyed.
        Document::setLinter(&linter);
        // A program in front sends no notifications, which keeps the ordinary run tests from
        // announcing anything. Tests about notifications put their own provider in place.
        Document::setApplicationActiveProvider([] { return true; });
        runs = dir.filePath(QStringLiteral("runs.txt"));
    }
    void TearDown() override
    {
        // A test may end while its program still waits for input. Replaced is the status to stop
        // with because it finishes nothing in the document: no outcome is shown and no
        // notification goes out during tear-down.
        if (document)
            document->runner().stopRunningWithStatus(int(RunStatus::Replaced));
        // Destroyed before the linter is withdrawn and before the fixture's members go, since the
        // environment provider in its runner captures the fixture.
        document.reset();
        Document::setLinter(nullptr);
        Document::setApplicationActiveProvider({});
        Document::setNotificationSink({});
        UserDefaults::standard().removeObjectForKey(QStringLiteral("UserNotificationsEnabled"));
        DocumentTest::TearDown();
    }

    // A shell document whose run command appends a line to runs.txt (and then runs `then`).
    Document& makeDocument(const QString& then = {})
    {
        // Assigning the new document destroys the one before it, so a loop over cases gets a fresh
        // document each time, and a reference from an earlier call is no longer valid.
        document = open(writeFile(QStringLiteral("prog.sh"), "echo program\n"));
        prepare(*document, then);
        return *document;
    }
    void prepare(Document& target, const QString& then = {})
    {
        // With "read line" as the second part the command becomes: echo run >> '<runs>'; read
        // line. Both markers are filled in a single arg call, so a percent sign in the path is not
        // taken for a marker.
        target.setRunCommand(QStringLiteral("echo run >> '%1'%2").arg(runs, then.isEmpty() ? QString() : "; " + then));
        useFixedEnvironment(target);
    }
    void useFixedEnvironment(Document& target)
    {
        // A fixed PATH and a HOME in the test folder keep the result independent of the settings
        // of whoever runs the tests.
        target.runner().setEnvironmentProvider([this](const RunnerLanguage*) {
            return Process::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
                { QStringLiteral("HOME"), dir.path() } };
        });
    }
    int runCount() const { return readFile(runs).count('\n'); }
    QString status() const { return Document::itemString(document->runStatusItem()); }
    int icon() const { return document->runStatusBarItem()->status(); }
    // Both halves are needed. During the lint wait the document is processing though no program
    // runs, and a program's end has to reach the document before its status can be checked.
    bool finished() const { return !document->isProcessing() && !document->runner().isRunning(); }
    // Plays the end of a lint pass. The sender must be that of the current document's editor, and
    // the newIssues key is left out altogether when nothing is new.
    void postLint(const AnnotationRecords& newIssues)
    {
        QVariantMap info { { QStringLiteral("annotations"), QVariant::fromValue(newIssues) } };
        if (!newIssues.isEmpty())
            info.insert(QStringLiteral("newIssues"), QVariant::fromValue(newIssues));
        NotificationCenter::defaultCenter().post(
            DocumentLinter::DidLintDocumentNotification, document->editor()->notificationSender(), info);
    }

    FakeLinter linter;
    std::unique_ptr<Document> document;
    QString runs;
};

// ---- Run coordination

TEST_F(DocumentRunTest, RunChosenTwiceDuringTheLintWaitRunsAtOnceAndTheLateCallbacksDoNothing)
{
    Document& doc = makeDocument();
    doc.run();
    // The first run only asks for a lint pass and waits. The document already counts as processing
    // and can be stopped, although no program has been started.
    EXPECT_TRUE(doc.isWaitingForLinter());
    EXPECT_TRUE(doc.isProcessing());
    EXPECT_TRUE(doc.isStopEnabled());
    EXPECT_EQ(status(), QStringLiteral("Preparing Run..."));
    EXPECT_EQ(icon(), RunStatusText::Spinning);

    doc.run();
    EXPECT_FALSE(doc.isWaitingForLinter());
    // Still 1: the second run ends the wait and goes ahead without asking the linter again.
    EXPECT_EQ(linter.lintsForRunning, 1);
    ASSERT_TRUE(waitUntil([&] { return runCount() == 1 && finished(); }));
    EXPECT_EQ(status(), QStringLiteral("Run Succeeded"));
    EXPECT_EQ(icon(), RunStatusText::Success);

    // Neither the lint pass nor the time-out of the ended wait runs again.
    postLint({ record(3, QStringLiteral("unfixable")) });
    // Longer than the two seconds a run waits for its lint pass, so a timer left over from the
    // first run would have fired by now and added a second line.
    QTest::qWait(2500);
    EXPECT_EQ(runCount(), 1);
    EXPECT_EQ(status(), QStringLiteral("Run Succeeded"));
}

TEST_F(DocumentRunTest, TheRunWaitsTwoSecondsAtMostForTheLintPass)
{
    Document& doc = makeDocument();
    QElapsedTimer clock;
    clock.start();
    doc.run();
    ASSERT_TRUE(waitUntil([&] { return runCount() == 1; }));
    // No lint result is posted here, so only the time-out can start the program. The clock starts
    // before run(), which makes 2000 ms a lower bound for the first line to appear.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_FALSE(doc.isWaitingForLinter());
}

TEST_F(DocumentRunTest, NewIssuesDecideWhetherTheRunGoesOn)
{
    // newIssues travels in the notification and list is what the linter returns when asked. The
    // field runs says whether a program is expected to start.
    struct Case {
        const char* name;
        AnnotationRecords newIssues;
        AnnotationRecords list;
        bool runs;
    };
    const AnnotationRecord fixable = record(4, QStringLiteral("unused variable"), true);
    const AnnotationRecord unfixable = record(3, QStringLiteral("syntax error"), false, QStringLiteral("doc"));
    // Not fixable either, yet the "missing file" case below expects the run to go on with it.
    const AnnotationRecord missingFile = record(3, QStringLiteral("'x.h' file not found"));
    const AnnotationRecord older = record(4, QStringLiteral("old warning"));
    // In the refused case two issues are new but three are in the list: types 4, 4 and 3. Type 3
    // counts as an error and type 4 as a warning, which gives "1 Error, 2 Warnings".
    const Case cases[] = {
        { "all fixed", { fixable, record(3, QStringLiteral("fixable error"), true) }, {}, true },
        { "one unfixable", { fixable, unfixable }, { older, fixable, unfixable }, false },
        { "missing file", { missingFile }, { missingFile }, true },
        { "none new", {}, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every program appends to the same file, so it is removed to let each case count from
        // zero.
        QFile::remove(runs);
        Document& doc = makeDocument();
        // The unfixable record names the document "doc". With this identifier the issue belongs to
        // the document under test.
        doc.setIdentifier(QStringLiteral("doc"));
        linter.list = c.list;
        // The fixable annotation is shared by the first two cases and keeps its counter between
        // them, so the check below compares with the count before the run instead of a fixed
        // number.
        const int fixesBefore = static_cast<FakeAnnotation&>(*fixable.annotation).fixes;
        doc.run();
        ASSERT_TRUE(doc.isWaitingForLinter());
        postLint(c.newIssues);
        EXPECT_FALSE(doc.isWaitingForLinter());
        if (c.runs) {
            ASSERT_TRUE(waitUntil([&] { return runCount() == 1 && finished(); }));
            EXPECT_EQ(status(), QStringLiteral("Run Succeeded"));
        } else {
            // Refused with the counts of the whole list, the new issues first.
            EXPECT_EQ(status(), QStringLiteral("1 Error, 2 Warnings"));
            EXPECT_EQ(icon(), RunStatusText::Error);
            EXPECT_FALSE(doc.isProcessing());
            // A status made of diagnostics is out of date as soon as the text changes, so it is
            // marked to be cleared by the next edit.
            EXPECT_TRUE(doc.clearStatusOnEdit());
            // Fixes are applied even when another issue then refuses the run.
            EXPECT_EQ(static_cast<FakeAnnotation&>(*fixable.annotation).fixes, fixesBefore + 1);
            EXPECT_EQ(static_cast<FakeAnnotation&>(*unfixable.annotation).attention, 1);
            // Gives a program that was started by mistake the time to write its line before the
            // count is read.
            QTest::qWait(100);
            EXPECT_EQ(runCount(), 0);
        }
    }
}

TEST_F(DocumentRunTest, StopDuringTheLintWaitEndsTheRunAsStopped)
{
    Document& doc = makeDocument();
    doc.run();
    ASSERT_TRUE(doc.isWaitingForLinter());
    doc.stop();
    EXPECT_FALSE(doc.isWaitingForLinter());
    EXPECT_FALSE(doc.isProcessing());
    EXPECT_EQ(status(), QStringLiteral("Run Stopped"));
    EXPECT_EQ(icon(), RunStatusText::Warning);
    // A lint result that arrives after the stop must neither start the program nor replace the
    // status.
    postLint({});
    QTest::qWait(100);
    EXPECT_EQ(runCount(), 0);
    EXPECT_EQ(status(), QStringLiteral("Run Stopped"));
}

TEST_F(DocumentRunTest, AWaitThatReturnsToADocumentThatCannotRunSaysSo)
{
    Document& doc = makeDocument();
    doc.run();
    ASSERT_TRUE(doc.isWaitingForLinter());
    // The command turns blank while the run is waiting. It was valid when run() was called, so
    // this shows that the command is judged again when the wait ends.
    doc.setRunCommand(QStringLiteral("  \n"));
    postLint({});
    EXPECT_FALSE(doc.isWaitingForLinter());
    EXPECT_FALSE(doc.isProcessing());
    EXPECT_EQ(status(), QStringLiteral("Invalid Run Command"));
    EXPECT_EQ(icon(), RunStatusText::Error);
}

TEST_F(DocumentRunTest, TheLiveConsoleRunsTheLastEditOfABurstAndNotWhileRunning)
{
    linter.waitForLint = false;
    // Reading a line keeps the program alive until it is stopped, which lets the test see it
    // running and send an edit meanwhile.
    Document& doc = makeDocument(QStringLiteral("read line"));
    doc.setConsoleVisible(true, false);
    doc.setLiveConsole(true);
    // Turning it on with the console shown runs once; wait for that run, then stop it.
    ASSERT_TRUE(waitUntil([&] { return runCount() == 1; }));
    // The live console starts nothing while a program runs, so the first one has to end before the
    // edits can have an effect.
    doc.runner().stopRunningWithStatus(int(RunStatus::Stopped));
    const auto edit = [&] {
        NotificationCenter::defaultCenter().post(
            QStringLiteral("EditorDidChangeTextNotification"), doc.editor()->notificationSender());
    };
    // Three edits 50 ms apart must lead to a single run: the count goes from 1 to 2, not to 4.
    for (int i = 0; i < 3; ++i) {
        edit();
        QTest::qWait(50);
    }
    ASSERT_TRUE(waitUntil([&] { return runCount() == 2 && doc.runner().isRunning(); }));
    EXPECT_TRUE(doc.runner().lastRunWasLiveConsoleRun());
    // The program waits for input: an edit while it runs starts nothing.
    edit();
    // Leaves time for a run that is started with a delay to show up, so that the unchanged count
    // means something.
    QTest::qWait(1200);
    EXPECT_EQ(runCount(), 2);
}

TEST_F(DocumentRunTest, RunInADocumentWithAParentRunDocumentSavesItAndRunsTheParent)
{
    Document& child = makeDocument();
    auto parent = open(writeFile(QStringLiteral("main.sh"), "echo main\n"));
    prepare(*parent);
    // Mirroring the parent's console and then ending it leaves the parent remembered as the
    // document to run, which the next check confirms.
    child.setMirroredConsoleDocument(parent.get());
    child.setMirroredConsoleDocument(nullptr);
    ASSERT_EQ(child.parentRunDocument(), parent.get());
    EXPECT_EQ(parent->associatedDocuments(), QList<Document*>({ &child }));
    editorOf(child).performTextChange({ 0, 0 }, QStringLiteral("# edited\n"));
    child.updateChangeCount(DocumentBase::ChangeDone);
    linter.waitForLint = false;
    child.run();
    // Parent and child append to the same file, so the count alone does not tell which one ran.
    // The parent's status and the idle child below settle it. finished() would look at the child,
    // hence the parent's own isProcessing.
    ASSERT_TRUE(waitUntil([&] { return runCount() == 1 && !parent->isProcessing(); }));
    EXPECT_TRUE(readFile(child.filePath()).startsWith("# edited\n"));
    EXPECT_EQ(Document::itemString(parent->runStatusItem()), QStringLiteral("Run Succeeded"));
    EXPECT_FALSE(child.isProcessing());

    // Run This Document forgets the parent.
    child.runThisDocument();
    EXPECT_EQ(child.parentRunDocument(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return runCount() == 2 && finished(); }));
    // TearDown knows only the fixture's document. The parent is local to this test, so its run is
    // ended here before it is destroyed.
    parent->runner().stopRunningWithStatus(int(RunStatus::Replaced));
}

// Takes the place of the debugger's side of a session. It claims to have launched and keeps the
// client process, so that its terminal size can still be read after the run has finished.
class FakeDebugController : public RunnerDebugController {
public:
    void setDebugger(const QString& name) override { debuggerName = name; }
    QString debugger() const override { return debuggerName; }
    void beginDebugging(std::shared_ptr<Process> client, const Process::Environment&, const QString&) override
    {
        this->client = std::move(client);
    }
    void stop() override { }
    bool didLaunch() const override { return true; }

    QString debuggerName;
    std::shared_ptr<Process> client;
};

TEST_F(DocumentRunTest, TheTerminalIsAThousandColumnsAndTwentyRowsWhileDebugging)
{
    // stty prints the rows first and then the columns, so the expected output is "20 1000".
    const QString script = writeFile(QStringLiteral("debugger.sh"), "stty size\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Gives the shell language a debugger whose script only prints the size of the terminal it was
    // started in.
    languages.languages[QString::fromLatin1(ShellUUID)].values.insert(
        { { QStringLiteral("Debugger"), QStringLiteral("bashdb") }, { QStringLiteral("DebuggerScriptPath"), script } });
    linter.waitForLint = false;
    Document& doc = makeDocument();
    FakeDebugController debugController;
    doc.runner().setDebugController(&debugController);
    editorOf(doc).setBreakpoints({ { 1, false } });
    doc.run(Runner::DebugMode);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(doc.console().text().contains(QStringLiteral("20 1000"))) << doc.console().text().toStdString();
    ASSERT_TRUE(debugController.client);
    EXPECT_EQ(debugController.client->columns(), 1000);
    EXPECT_EQ(debugController.client->rows(), 20);
    // The runner lives on in the fixture's document after this body returns, while the controller
    // is a local, so the pointer is withdrawn first.
    doc.runner().setDebugController(nullptr);
}

// ---- Run status

TEST_F(DocumentRunTest, EachRunStatusShowsItsTextIconAndExitStatus)
{
    struct Case {
        int status;
        QString text;
        int icon;
        QString exit; // empty: hidden
    };
    // Below 1000 the value comes from the program, from 1000 on from the runner, and then no exit
    // status is shown. 265 is 256 + 9 and appears as 137, which is 128 + 9, the number a shell
    // gives for a program ended by signal 9. 1005 has no text of its own and shows its number.
    const Case cases[] = {
        { 0, QStringLiteral("Run Succeeded"), 2, {} },
        { 3, QStringLiteral("Run Ended"), 3, QStringLiteral("Exit Status 3") },
        { 265, QStringLiteral("Run Ended"), 3, QStringLiteral("Exit Status 137") },
        { 1000, QStringLiteral("Compile Error"), 3, {} },
        { 1001, QStringLiteral("Compile Stopped"), 4, {} },
        { 1002, QStringLiteral("Invalid Run Command"), 3, {} },
        { 1003, QStringLiteral("Run Stopped"), 4, {} },
        { 1004, QStringLiteral("Unable to write temp file. Save and try again."), 3, {} },
        { 1005, QStringLiteral("Unknown Error (1005)"), 3, {} },
        { 1006, QStringLiteral("Compile Succeeded"), 2, {} },
    };
    Document& doc = makeDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Starting again must clear the previous case. After status 3 the exit item is visible,
        // and the next pass finds it hidden before its own run has finished.
        doc.startLoadingWithString(QStringLiteral("Running..."));
        EXPECT_TRUE(doc.exitStatusItem()->isHidden());
        doc.runnerDidFinishRunning(c.status);
        EXPECT_EQ(status(), c.text);
        EXPECT_EQ(icon(), c.icon);
        EXPECT_FALSE(doc.isProcessing());
        EXPECT_EQ(doc.exitStatusItem()->isHidden(), c.exit.isEmpty());
        if (!c.exit.isEmpty())
            EXPECT_EQ(Document::itemString(doc.exitStatusItem()), c.exit);
    }
    // A replaced run finishes nothing.
    doc.startLoadingWithString(QStringLiteral("Running..."));
    // Replaced means that another run takes over, so the document must stay in its processing
    // state.
    doc.runnerDidFinishRunning(int(RunStatus::Replaced));
    EXPECT_TRUE(doc.isProcessing());
}

TEST(RunStatusText, TimesMemoryAndLoad)
{
    EXPECT_EQ(RunStatusText::runTimeText(0.0123), QStringLiteral("Time 12 ms"));
    EXPECT_EQ(RunStatusText::runTimeText(1.5), QStringLiteral("Time 1 500 ms"));
    // Longer times switch from milliseconds to hours, minutes and seconds. 3725.9 s is 3600 + 120
    // + 5 with the fraction dropped, so 1:02:05.
    EXPECT_EQ(RunStatusText::runTimeText(12.3), QStringLiteral("Time 0:00:12"));
    EXPECT_EQ(RunStatusText::runTimeText(3725.9), QStringLiteral("Time 1:02:05"));
    EXPECT_EQ(RunStatusText::runTimeText(36000), QStringLiteral("Time 10:00:00"));
    const QString peak = QStringLiteral("Peak Memory");
    // The unit is chosen before rounding: 999,999 bytes stay in K and round up to 1000K, and one
    // byte more gives 1.0M. The units are powers of 1000.
    EXPECT_EQ(RunStatusText::memoryText(peak, 999'999), QStringLiteral("Peak Memory 1000K"));
    EXPECT_EQ(RunStatusText::memoryText(peak, 1'000'000), QStringLiteral("Peak Memory 1.0M"));
    EXPECT_EQ(RunStatusText::memoryText(peak, 1'500'000'000), QStringLiteral("Peak Memory 1.5G"));
    EXPECT_EQ(RunStatusText::cpuText(0.253), QStringLiteral("CPU 25%"));
}

TEST(RunStatusText, CountsOfDiagnostics)
{
    struct Case {
        QList<int> types;
        QString text;
        int icon;
        qsizetype primary;
    };
    // The last field is the index of the record to lead with. In { 4, 3, 6 } type 3 is the only
    // error, so index 1 leads and 4 and 6 make two warnings. With { 1, 4 } the wording falls back
    // to "Issues" but the icon and the index follow the 4. Type 8 is not counted, so its text
    // stays empty.
    const Case cases[] = {
        { { 4, 3, 6 }, QStringLiteral("1 Error, 2 Warnings"), 3, 1 },
        { { 1, 4 }, QStringLiteral("2 Issues"), 4, 1 },
        { { 1, 2, 7 }, QStringLiteral("3 Issues"), 5, 0 },
        { { 5, 3 }, QStringLiteral("2 Errors"), 3, 0 },
        { { 6 }, QStringLiteral("1 Warning"), 4, 0 },
        { { 8, 8 }, QString(), 0, 0 },
    };
    for (const Case& c : cases) {
        AnnotationRecords records;
        for (const int type : c.types)
            records.append(record(type, QStringLiteral("x"), false, QStringLiteral("1")));
        const RunStatusText::Summary summary = RunStatusText::summarize(records, QStringLiteral("1"));
        EXPECT_EQ(summary.text, c.text);
        EXPECT_EQ(summary.itemStatus, c.icon);
        EXPECT_EQ(summary.primary, c.primary);
    }
}

TEST(RunStatusText, DiagnosticsLinksOpenInsideOnlyWhenTheyAreOurs)
{
    using Handling = RunStatusText::UrlHandling;
    // A file URL opens inside only without a host name; with one it is merely shown. Web addresses
    // ask first, and the other foreign schemes here are shown without being opened.
    const QPair<const char*, Handling> cases[] = {
        { "quorvel://open?url=file:///tmp/a.c&line=3", Handling::Inside },
        { "file:///tmp/a.c", Handling::Inside },
        { "https://example.org/docs", Handling::AskThenDesktop },
        { "http://example.org/", Handling::AskThenDesktop },
        { "file://remote.host/share/a.c", Handling::ShowOnly },
        { "javascript:alert(1)", Handling::ShowOnly },
        { "smb://host/share", Handling::ShowOnly },
        { "x-terminal-emulator:ls", Handling::ShowOnly },
    };
    for (const auto& [url, handling] : cases)
        EXPECT_EQ(RunStatusText::urlHandling(QUrl(QString::fromLatin1(url))), handling) << url;
}

TEST_F(DocumentRunTest, RunTimeMemoryAndLoadShowInTheInfoItems)
{
    Document& doc = makeDocument();
    doc.displayCPUUsage(0.253, 2'000'000);
    EXPECT_TRUE(doc.infoItem1()->isHidden()) << "figures only while processing";
    doc.startLoadingWithString(QStringLiteral("Running..."));
    doc.displayCPUUsage(0.253, 2'000'000);
    EXPECT_EQ(Document::itemString(doc.infoItem1()), QStringLiteral("CPU 25%"));
    EXPECT_EQ(Document::itemString(doc.infoItem2()), QStringLiteral("Memory 2.0M"));
    // A negative figure means that there is none, so the item is hidden and does not keep its last
    // value.
    doc.displayCPUUsage(-1, -1);
    EXPECT_TRUE(doc.infoItem1()->isHidden());
    doc.runnerDidFinishRunning(0);
    doc.displayRunTime(1.5, 999'999);
    EXPECT_EQ(Document::itemString(doc.infoItem1()), QStringLiteral("Time 1 500 ms"));
    EXPECT_EQ(Document::itemString(doc.infoItem2()), QStringLiteral("Peak Memory 1000K"));
    doc.displayRunTime(-1, 0);
    EXPECT_TRUE(doc.infoItem1()->isHidden());
    EXPECT_TRUE(doc.infoItem2()->isHidden());
}

TEST_F(DocumentRunTest, AnEditHidesDiagnosticsButKeepsAnOutcome)
{
    Document& doc = makeDocument();
    const auto edit = [&] {
        NotificationCenter::defaultCenter().post(
            QStringLiteral("EditorDidChangeTextNotification"), doc.editor()->notificationSender());
    };
    // An outcome such as "Run Succeeded" stays true after an edit. Diagnostics point into the
    // text, so the second half expects them to go, along with the exit status.
    doc.runnerDidFinishRunning(0);
    edit();
    EXPECT_FALSE(doc.runStatusItem()->isHidden());
    EXPECT_EQ(status(), QStringLiteral("Run Succeeded"));

    // The given text "Error" is replaced by the count of the records: types 3 and 5 are both
    // errors.
    doc.finishLoadingWithStatus(RunStatusText::Error, QStringLiteral("Error"),
        { record(3, QStringLiteral("a")), record(5, QStringLiteral("b")) });
    EXPECT_EQ(status(), QStringLiteral("2 Errors"));
    doc.displayExitStatus(2);
    edit();
    EXPECT_TRUE(doc.runStatusItem()->isHidden());
    EXPECT_TRUE(doc.exitStatusItem()->isHidden());
}

TEST_F(DocumentRunTest, AConsoleDiagnosticWhoseTextChangedIsNotCounted)
{
    Document& doc = makeDocument();
    doc.console().appendString(QStringLiteral("main.c:3: error: nope\n"), {});
    AnnotationRecord matching = record(3, QStringLiteral("nope"));
    matching.consoleSubstring = QStringLiteral("main.c:3");
    // The first 8 characters of the console are "main.c:3", so this record still matches. The
    // first 9 are "main.c:3:" and not "other.c:9", so the second record is stale and only one
    // error is counted.
    matching.consoleRange = Range(0, 8);
    AnnotationRecord stale = record(3, QStringLiteral("gone"));
    stale.consoleSubstring = QStringLiteral("other.c:9");
    stale.consoleRange = Range(0, 9);
    doc.finishLoadingWithStatus(RunStatusText::Error, QStringLiteral("Compile Error"), { matching, stale });
    EXPECT_EQ(status(), QStringLiteral("1 Error"));
}

TEST_F(DocumentRunTest, NotificationsGoOutOnlyInTheBackgroundWhenEnabledAndNotForStops)
{
    Document& doc = makeDocument();
    QStringList sent;
    Document::setNotificationSink([&](const DesktopNotification& notification) {
        sent.append(notification.title);
        EXPECT_EQ(notification.subtitle, doc.fullDisplayName());
        EXPECT_EQ(notification.documentIdentifier, doc.identifier());
    });
    bool active = true;
    Document::setApplicationActiveProvider([&] { return active; });
    UserDefaults::standard().setBool(true, QStringLiteral("UserNotificationsEnabled"));
    doc.runnerDidFinishRunning(0);
    EXPECT_TRUE(sent.isEmpty()) << "the program is in front";
    active = false;
    // Status 0 and 3 are announced, while 1003 and 1001, a stopped run and a stopped compile, are
    // not. That leaves two titles in this order.
    for (const int status : { 0, 1003, 1001, 3 })
        doc.runnerDidFinishRunning(status);
    EXPECT_EQ(sent, QStringList({ QStringLiteral("Run Succeeded"), QStringLiteral("Run Ended") }));
    UserDefaults::standard().setBool(false, QStringLiteral("UserNotificationsEnabled"));
    doc.runnerDidFinishRunning(0);
    EXPECT_EQ(sent.size(), 2);
}

// ---- Run settings from the file's attributes

class ConfirmingDocument : public Document {
public:
    // Notes the command at the moment of each question and gives the preset answer, which is a
    // refusal until a test changes it.
    bool confirmRunSettingsFromFile() override
    {
        shown.append(runCommand());
        return answer;
    }
    QStringList shown;
    bool answer = false;
};

TEST_F(DocumentRunTest, ARunCommandFromTheFileIsShownBeforeTheFirstRun)
{
    if (!attributesSupported())
        GTEST_SKIP() << "the file system keeps no user attributes";
    const QString path = writeFile(QStringLiteral("trust.sh"), "echo hi\n");
    // Set with setxattr(2), not by starting setfattr: a QProcess started on this thread leaves the thread
    // sanitizer blind to this thread's synchronisation from then on (Qt starts children with a clone that
    // shares the parent's memory), and it then reports the runner's hand-offs at tear-down as races.
    const QByteArray command("touch ran");
    ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), "user.Quorvel:RunCommand", command.constData(),
                  size_t(command.size()), 0),
        0);
    // Built step by step because the fixture's open() makes a plain Document. The attribute has to
    // be on the file before it is read, since the run command comes from there.
    auto confirming = std::make_unique<ConfirmingDocument>();
    ASSERT_TRUE(confirming->readFromFile(path, QStringLiteral("text/plain")));
    confirming->setFilePath(path);
    confirming->setFileType(QStringLiteral("text/plain"));
    confirming->windowControllerDidLoadNib();
    ConfirmingDocument& doc = *confirming;
    // The fixture takes ownership so that finished() and TearDown work on this document. The
    // reference above stays valid because only the pointer moves.
    document = std::move(confirming);
    useFixedEnvironment(doc);
    ASSERT_EQ(doc.runCommand(), QStringLiteral("touch ran"));
    ASSERT_TRUE(doc.hasUnconfirmedRunSettings());
    linter.waitForLint = false;
    const QString ran = dir.filePath(QStringLiteral("ran"));

    doc.run();
    EXPECT_EQ(doc.shown, QStringList({ QStringLiteral("touch ran") }));
    EXPECT_FALSE(doc.isProcessing());
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(ran));

    doc.answer = true;
    doc.run();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ran) && finished(); }));
    // A refusal is not remembered, so the second run asked again. The consent is, so this third
    // run adds no entry and the size stays at 2.
    doc.run();
    EXPECT_EQ(doc.shown.size(), 2) << "asked once per file and values";
}

} // namespace
} // namespace qv::testing

namespace qv::testing {
namespace {

TEST_F(DocumentRunTest, NotificationsReachTheSessionBusWithTheirImage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        GTEST_SKIP() << "dbus-daemon or dbus-monitor is missing";
    // A bus of the test's own keeps the notification off the desktop and lets a monitor record
    // what was sent.
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    Document& doc = makeDocument();
    Document::setNotificationSink([&bus](const DesktopNotification& notification) {
        DesktopNotifications::deliver(notification, bus.connection());
    });
    Document::setApplicationActiveProvider([] { return false; });
    UserDefaults::standard().setBool(true, QStringLiteral("UserNotificationsEnabled"));
    // The two stops come first on purpose: once "Run Ended" has been seen on the bus, a
    // notification for either of them would have been seen too.
    doc.runnerDidFinishRunning(int(RunStatus::Stopped));
    doc.runnerDidFinishRunning(int(RunStatus::CompileStopped));
    doc.runnerDidFinishRunning(3);
    // The monitor prints a message's arguments as they come; the last one, the expiry, closes the message.
    ASSERT_TRUE(waitUntil([&] {
        const QString output = bus.output();
        const qsizetype summary = output.indexOf(QStringLiteral("Run Ended"));
        return summary >= 0 && output.indexOf(QStringLiteral("int32 -1"), summary) >= 0;
    })) << bus.output().toStdString();
    const QString seen = bus.output();
    EXPECT_TRUE(seen.contains(QStringLiteral("member=Notify")));
    EXPECT_TRUE(seen.contains(QStringLiteral("image-data")));
    EXPECT_TRUE(seen.contains(QStringLiteral("prog.sh")));
    EXPECT_FALSE(seen.contains(QStringLiteral("Run Stopped")));
    EXPECT_FALSE(seen.contains(QStringLiteral("Compile Stopped")));
}

} // namespace
} // namespace qv::testing

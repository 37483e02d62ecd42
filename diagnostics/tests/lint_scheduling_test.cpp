/*
 * Checks when the controller starts linting, not what a lint finds. An edit puts the document's
 * identifier in a queue and, while linting during typing is on, restarts one shared timer; when it
 * fires, queued documents that are active get linted. Other tests start lints through a run, a tab
 * becoming active or the end of window reopening. The fixture's log counts linter starts, and
 * timed steps need serve or waitUntil, because the timer fires only while the event loop runs.
 */
#include "diagnostics/tests/lint_test_support.h"

#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ControllerFixture;
using test::FakeDocument;
using test::lintInfo;

// Runs the event loop for about ms milliseconds.
void serve(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // processEvents returns as soon as nothing is pending, so the short sleep keeps the loop
        // from spinning. A slow handler can stretch the whole wait beyond ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QVariantList editLinter()
{
    // A single linter that runs on edit, so one pass over a document adds one start to the log.
    return { lintInfo(QStringLiteral("E"), 105, LintUpdate::OnEdit) };
}

TEST(LintScheduling, SelectionChangesOnlyPostponeARunningTimer)
{
    ControllerFixture f;
    FakeDocument* document = f.add(new FakeDocument(QStringLiteral("doc"), test::languageWithLinters(editLinter())));
    document->moveSelection();
    // With nothing queued, a caret move must not start the timer.
    EXPECT_FALSE(f.controller.isTimerActive());
    document->edit();
    EXPECT_TRUE(f.controller.isTimerActive());
    // Moving the caret every 20 ms keeps the 50 ms timer from firing.
    for (int i = 0; i < 6; ++i) {
        serve(20);
        document->moveSelection();
    }
    // About 120 ms have passed since the edit, more than twice the delay, so a timer that was not
    // postponed would have fired.
    EXPECT_EQ(f.log->starts, 0);
    ASSERT_TRUE(waitUntil([&] { return f.log->starts == 1; }, 2000));
    delete document;
}

// One timer serves every document: two documents edited 30 ms apart are both linted once, one delay
// after the second edit.
TEST(LintScheduling, TwoDocumentsEditedQuicklyAreLintedAfterOneDelayFromTheSecondEdit)
{
    ControllerFixture f;
    f.defaults.setDouble(0.2, LintController::DelayKey);
    FakeDocument* first = f.add(new FakeDocument(QStringLiteral("a"), test::languageWithLinters(editLinter())));
    FakeDocument* second = f.add(new FakeDocument(QStringLiteral("b"), test::languageWithLinters(editLinter())));
    first->edit();
    // Half the 200 ms delay. If the second edit did not restart the timer, it would fire about 100
    // ms after that edit and fail the 190 ms check below.
    serve(100);
    QElapsedTimer sinceSecond;
    second->edit();
    sinceSecond.start();
    ASSERT_TRUE(waitUntil([&] { return f.log->starts == 2; }, 3000));
    // The clock starts just after the edit, so the measured time can fall slightly short of 200
    // ms.
    EXPECT_GE(sinceSecond.elapsed(), 190);
    serve(300);
    EXPECT_EQ(f.log->starts, 2);
    EXPECT_TRUE(f.controller.documentsToLint().isEmpty());
    delete first;
    delete second;
}

// Fifty keystrokes a tenth of the delay apart start one lint, after the last of them.
TEST(LintScheduling, SteadyTypingStartsOneLint)
{
    ControllerFixture f;
    FakeDocument* document = f.add(new FakeDocument(QStringLiteral("doc"), test::languageWithLinters(editLinter())));
    for (int i = 0; i < 50; ++i) {
        document->edit();
        document->moveSelection();
        serve(5);
    }
    // Four delays of quiet: the pending lint has time to start, and a second one would be counted
    // too.
    serve(200);
    EXPECT_EQ(f.log->starts, 1);
    delete document;
}

TEST(LintScheduling, TypingOffStillQueuesAndCancels)
{
    ControllerFixture f;
    f.defaults.setBool(false, LintController::WhileTypingKey);
    FakeDocument* document = f.add(new FakeDocument(QStringLiteral("doc"), test::languageWithLinters(editLinter())));
    document->edit();
    // The setting holds back the timer alone. The document still joins the queue, so a later
    // activation can lint it.
    EXPECT_FALSE(f.controller.isTimerActive());
    EXPECT_TRUE(f.controller.documentsToLint().contains(QStringLiteral("doc")));
    delete document;
}

TEST(LintScheduling, ARunWaitsOnlyForARunModeLinterThatStopsRuns)
{
    struct Case {
        const char* name;
        unsigned updateMode;
        unsigned options;
        bool edited;
        bool waits;
        int starts;
    };
    // A wait needs an edit, the run mode and a stop bit together. Without the stop bit the linter
    // still starts but the run does not wait; without the edit or the run mode nothing starts.
    const Case cases[] = {
        { "on run with error stop bit", LintUpdate::OnRun, LintOption::ErrorsStopRun, true, true, 1 },
        { "on edit and run with notices bit", 3, LintOption::NoticesStopRun, true, true, 1 },
        { "on run without stop bits: the pass starts", LintUpdate::OnRun, 0, true, false, 1 },
        { "on edit only with stop bits: not run", LintUpdate::OnEdit, LintOption::ErrorsStopRun, true, false, 0 },
        { "no edit since the last pass", LintUpdate::OnRun, LintOption::ErrorsStopRun, false, false, 0 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        f.defaults.setBool(false, LintController::WhileTypingKey);
        FakeDocument document(QStringLiteral("doc"),
            test::languageWithLinters({ lintInfo(QStringLiteral("R"), 105, row.updateMode, row.options) }));
        f.add(&document);
        if (row.edited)
            document.edit();
        // No event loop runs before the count is checked, so a counted start happened inside this
        // call.
        EXPECT_EQ(f.controller.lintDocumentForRunning(&document), row.waits);
        EXPECT_EQ(f.log->starts, row.starts);
    }
}

TEST(LintScheduling, ReopenedWindowsQueueEveryDocument)
{
    ControllerFixture f;
    FakeDocument first(QStringLiteral("a"), test::languageWithLinters(editLinter()));
    FakeDocument second(QStringLiteral("b"), test::languageWithLinters(editLinter()));
    f.add(&first);
    f.add(&second);
    f.controller.setOpenDocumentsProvider([&] { return QList<LintableDocument*> { &first, &second }; });
    // While windows reopen, a pass ends at once.
    f.reopening = true;
    int heard = 0;
    f.controller.lintDocument(&first, {}, 1, [&](const AnnotationEntries& entries, const QVariant& output) {
        ++heard;
        EXPECT_TRUE(entries.isEmpty());
        EXPECT_FALSE(output.isValid());
    });
    EXPECT_EQ(heard, 1);
    f.reopening = false;
    NotificationCenter::defaultCenter().post(QStringLiteral("DocumentControllerDidFinishReopeningWindowsNotification"));
    // Neither document was edited, so both identifiers come from the provider when the
    // notification arrives.
    EXPECT_EQ(f.controller.documentsToLint(), (QSet<QString> { QStringLiteral("a"), QStringLiteral("b") }));
    ASSERT_TRUE(waitUntil([&] { return f.log->starts == 2; }, 2000));
}

// A tab that becomes active is linted when it waits for a pass, once; one that does not wait is left.
TEST(LintScheduling, LintIfNeededLintsAQueuedDocumentOnce)
{
    ControllerFixture f;
    f.defaults.setBool(false, LintController::WhileTypingKey);
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters(editLinter()));
    f.add(&document);
    f.controller.lintDocumentIfNeeded(&document);
    serve(20);
    EXPECT_EQ(f.log->starts, 0);
    document.edit();
    f.controller.lintDocumentIfNeeded(&document);
    // This second call comes before the first one's lint has started and must not add another.
    f.controller.lintDocumentIfNeeded(&document);
    EXPECT_EQ(f.log->starts, 0); // after the current event
    serve(20);
    EXPECT_EQ(f.log->starts, 1);
}

// A document that is not shown yet stays queued and is linted when it becomes active.
TEST(LintScheduling, AnInactiveDocumentStaysQueued)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters(editLinter()));
    document.active = false;
    f.add(&document);
    document.edit();
    // Three times the 50 ms delay, so the timer has fired and passed over the inactive document.
    serve(150);
    EXPECT_EQ(f.log->starts, 0);
    EXPECT_TRUE(f.controller.documentsToLint().contains(QStringLiteral("doc")));
    document.active = true;
    f.controller.lintDocumentIfNeeded(&document);
    ASSERT_TRUE(waitUntil([&] { return f.log->starts == 1; }, 2000));
}

// A queued document that went away is dropped when the timer fires.
TEST(LintScheduling, AGoneDocumentLeavesTheQueue)
{
    ControllerFixture f;
    auto* document = f.add(new FakeDocument(QStringLiteral("doc"), test::languageWithLinters(editLinter())));
    document->edit();
    // The queue holds identifiers, not pointers, so with this list emptied the timer finds no
    // document for doc and drops it.
    f.documents.clear();
    delete document;
    serve(150);
    EXPECT_TRUE(f.controller.documentsToLint().isEmpty());
    EXPECT_EQ(f.log->starts, 0);
}

} // namespace
} // namespace qv

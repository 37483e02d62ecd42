/*
 * Drives a completion controller through whole generations and checks what it delivers, when, and
 * how it ends. Two fake modules, a fake delegate and a fake panel surround it: a test sets their
 * words, delays or holds, starts a completion, and waits for lists that the change signal copies
 * with their arrival time. Holding a module back and releasing it fixes the order of events
 * between the job's thread and the main thread. Further tests read included files directly, and a
 * second fixture accepts candidates to check the inserted text and the import statements that
 * follow it.
 */
#include "completion/controller/completion_job.h"
#include "completion/tests/completion_test_support.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;
using namespace std::chrono_literals;

class CompletionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerBuiltInCompletionModules();
        // The names correspond: a grammar that lists "fast" gets the class FastCompletionModule.
        for (const char* name : { "FastCompletionModule", "SlowCompletionModule" }) {
            const QString className = QString::fromLatin1(name);
            // The factory hands out the same object each time instead of a new one, so a test can
            // set it up beforehand and read its counters afterwards.
            CompletionModuleRegistry::shared().registerClass(className, [this, className] {
                return className == QLatin1String("FastCompletionModule") ? fast : slow;
            });
        }
        UserDefaults::standard().setBool(true, QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().setBool(true, QStringLiteral("WordCompletionsEnabled"));
        CompletionPanel::setShared(&panel);
        controller.setDelegate(&delegate);
        // Each delivery is copied as it comes, because the controller holds just its current list
        // and the tests compare successive ones.
        QObject::connect(&controller, &CompletionController::completionsChanged, &controller, [this] {
            AppliedList list { clock.elapsed(), {}, controller.completionsAreUnfinished(), false };
            for (const CompletionPtr& c : controller.completions()) {
                list.strings.append(c->string);
                list.hasTemporary = list.hasTemporary || c->temporary;
            }
            applied.append(list);
        });
    }
    void TearDown() override
    {
        // Clearing comes first, while the panel is still in place. The panel is a member of the
        // fixture, so the shared pointer to it must be reset before the fixture goes away.
        controller.clearCompletions();
        CompletionPanel::setShared(nullptr);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("WordCompletionsEnabled"));
    }

    // Replaces the whole grammar support, so static completions from an earlier call are gone
    // unless they are passed again.
    void useModules(const QStringList& identifiers, const QVariantList& completions = {})
    {
        delegate.grammarSupport = { { "completionModules", identifiers } };
        if (!completions.isEmpty())
            delegate.grammarSupport.insert("completions", completions);
    }
    void request(Range range)
    {
        // This mode is what tells a user's request from typing; a test that calls
        // completeWithString() without it acts as typing.
        controller.setMode(CompletionModeRequested);
        // The clock starts before the call, so that the elapsed times cover whatever the
        // controller does straight away.
        clock.start();
        controller.completeWithString(delegate.text(), range);
    }
    bool waitFinished(int ms = 30000)
    {
        return waitUntil([&] { return !controller.isGeneratingCompletions(); }, ms);
    }
    // Every job of the slow module has ended its batch, which it does after its last list was handed to
    // the main thread; the lists already posted are then applied (or dropped) here.
    bool jobsEnded()
    {
        if (!waitUntil([&] { return slow->ended == slow->begun; }, 30000))
            return false;
        // Lists posted before the batches ended may still sit in the queue. Without running it, a
        // test that expects no late list would look too early.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return true;
    }
    QStringList strings() const
    {
        QStringList out;
        for (const CompletionPtr& c : controller.completions())
            out.append(c->string);
        return out;
    }

    std::shared_ptr<FakeModule> fast = std::make_shared<FakeModule>();
    std::shared_ptr<FakeModule> slow = std::make_shared<FakeModule>();
    FakeCompletionDelegate delegate { QStringLiteral("foo") };
    FakeCompletionPanel panel;
    CompletionController controller;
    QElapsedTimer clock;
    QList<AppliedList> applied;
};

QVariantMap staticEntry(const QStringList& strings)
{
    QVariantList items;
    for (const QString& s : strings)
        items.append(QVariantMap { { "string", s } });
    return { { "array", QVariantList { QVariantMap { { "items", items } } } } };
}

TEST_F(CompletionControllerTest, TypingInsideTheWordRefiltersWithoutANewGeneration)
{
    useModules({ "fast" });
    fast->words = { "foobar", "fox" };
    request(Range(3, 0));
    EXPECT_EQ(controller.currentCompletionRange(), Range(0, 3));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(fast->calls, 1);
    EXPECT_EQ(controller.mode(), CompletionModePanelShown);
    // "fox" stands in the list though it does not begin with "foo": completions() is not narrowed
    // to the typed word here.
    EXPECT_EQ(strings(), QStringList({ "foobar", "fox" }));

    delegate.setText(QStringLiteral("foob"));
    controller.completeWithString(delegate.text(), Range(4, 0));
    EXPECT_FALSE(controller.isGeneratingCompletions());
    // The word still starts at 0, so its range grows from (0, 3) to (0, 4) and the gathered
    // candidates are used again; the call count staying at 1 shows it.
    EXPECT_EQ(controller.currentCompletionRange(), Range(0, 4));
    EXPECT_EQ(fast->calls, 1);
}

TEST_F(CompletionControllerTest, ADotStartsANewGenerationWithIntermediateCandidatesDeliveredFirst)
{
    useModules({ "slow" });
    slow->words = { "foo.bar", "fob" };
    request(Range(3, 0));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(controller.mode(), CompletionModePanelShown);

    // The hold must be set before the text changes, or the new generation could finish before the
    // temporary list is seen.
    slow->held = true;
    slow->words = { "baz" };
    // Lists of the first generation are dropped, and the clock is restarted below because this
    // generation does not go through request().
    applied.clear();
    delegate.setText(QStringLiteral("foo."));
    clock.start();
    controller.completeWithString(delegate.text(), Range(4, 0));
    // The word after the dot is empty and begins at 4 instead of 0, and this new start calls for a
    // new generation.
    EXPECT_EQ(controller.currentCompletionRange(), Range(4, 0));
    EXPECT_TRUE(controller.isGeneratingCompletions());
    // At 0.2 s, while the module still works, the kept candidate, marked temporary.
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }, 30000));
    // The bound lies a little under 200 ms to leave room for timer rounding. There is no upper
    // bound, so a busy machine does not fail the test.
    EXPECT_GE(applied.first().elapsed, 180);
    // Of the old candidates "foo.bar" goes on from the typed "foo." and is kept, while "fob" does
    // not fit it.
    EXPECT_EQ(applied.first().strings, QStringList({ "foo.bar" }));
    EXPECT_TRUE(applied.first().hasTemporary);
    EXPECT_TRUE(applied.first().unfinished);
    EXPECT_EQ(slow->answered, 1) << "only the first generation's answer came";
    // The final list no longer holds it.
    slow->held = false;
    ASSERT_TRUE(waitFinished(30000));
    ASSERT_GE(applied.size(), 2);
    EXPECT_EQ(applied.last().strings, QStringList({ "baz" }));
    EXPECT_FALSE(applied.last().hasTemporary);
    EXPECT_EQ(controller.mode(), CompletionModePanelShown);
}

TEST_F(CompletionControllerTest, WithCompletionsOffTypingStartsNothingButTheRequestWorks)
{
    useModules({ "fast" });
    fast->words = { "food" };
    UserDefaults::standard().setBool(false, QStringLiteral("CompletionsEnabled"));
    // No mode is set, so this counts as typing and the preference stops it before the module is
    // called.
    controller.completeWithString(delegate.text(), Range(3, 0));
    EXPECT_FALSE(controller.isGeneratingCompletions());
    EXPECT_EQ(fast->calls, 0);

    request(Range(3, 0));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(strings(), QStringList({ "food" }));
}

TEST_F(CompletionControllerTest, ALoneDefaultModuleBecomesWordCompletionOnRequestOnly)
{
    delegate.grammarSupport = {};
    controller.completeWithString(delegate.text(), Range(3, 0));
    // Word completion already takes the default module's place in modules() after this typed call,
    // but generation waits for the request.
    EXPECT_FALSE(controller.isGeneratingCompletions());
    ASSERT_EQ(controller.modules().size(), 1);
    EXPECT_EQ(controller.modules().first()->identifier(), "word");

    request(Range(3, 0));
    EXPECT_TRUE(controller.isGeneratingCompletions());
    ASSERT_TRUE(waitFinished());

    // Static completions for the default module keep it.
    controller.clearCompletions();
    delegate.grammarSupport = { { "completions", QVariantList { staticEntry({ "fortune" }) } } };
    request(Range(3, 0));
    ASSERT_EQ(controller.modules().size(), 1);
    EXPECT_EQ(controller.modules().first()->identifier(), "default");
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(strings(), QStringList({ "fortune" }));
}

TEST_F(CompletionControllerTest, AVetoEndsTheCompletion)
{
    useModules({ "fast" });
    // The field holds the delegate's answer, and false is the one that refuses. The checks follow
    // without a wait, so the refusal has to take effect inside the call.
    delegate.veto = false;
    request(Range(3, 0));
    EXPECT_EQ(controller.mode(), CompletionModeIdle);
    EXPECT_EQ(controller.currentCompletionRange(), Range::invalid());
    EXPECT_FALSE(controller.isGeneratingCompletions());
}

TEST_F(CompletionControllerTest, ListsArriveOnScheduleHoweverSlowTheModule)
{
    // A static candidate is there at once: it is shown once the job has settled, while the slow module
    // still works, and the slow module's candidates join the open list when they come.
    useModules({ "slow" }, { staticEntry({ "static" }) });
    slow->words = { "late" };
    slow->held = true;
    request(Range(3, 0));
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }, 30000));
    EXPECT_GE(applied.first().elapsed, 90);
    EXPECT_EQ(applied.first().strings, QStringList({ "static" }));
    EXPECT_TRUE(applied.first().unfinished) << "shown before the slow module answered";
    slow->held = false;
    ASSERT_TRUE(waitFinished(30000));
    // "late" stands before "static" though it arrived after it: the merged list is not in order of
    // arrival.
    EXPECT_EQ(applied.last().strings, QStringList({ "late", "static" }));
    EXPECT_FALSE(applied.last().unfinished);
    EXPECT_TRUE(controller.completionErrorsIncludingSuppressed(true).isEmpty());

    // A module that answers after several others: the list grows as each answers, not only at the end.
    controller.clearCompletions();
    applied.clear();
    useModules({ "fast", "slow" }, { staticEntry({ "static" }) });
    fast->words = { "quick" };
    // Both modules are held and then released one at a time, so that each stage can be seen:
    // "static" alone, then with "quick", then with "late" as well.
    fast->held = true;
    slow->held = true;
    request(Range(3, 0));
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }, 30000));
    EXPECT_EQ(applied.at(0).strings, QStringList({ "static" }));
    fast->held = false;
    // Searches from the start at each call, because the list may grow during the wait and an
    // iterator kept from before could be invalid.
    const auto withQuick = [&] {
        return std::find_if(applied.cbegin(), applied.cend(), [](const AppliedList& list) { return list.strings.contains("quick"); });
    };
    ASSERT_TRUE(waitUntil([&] { return withQuick() != applied.cend(); }, 30000));
    EXPECT_EQ(withQuick()->strings, QStringList({ "quick", "static" }));
    EXPECT_TRUE(withQuick()->unfinished);
    slow->held = false;
    ASSERT_TRUE(waitFinished(30000));
    EXPECT_EQ(applied.last().strings, QStringList({ "late", "quick", "static" }));

    // Nothing at all for a second: an empty unfinished list at 1.0 s.
    controller.clearCompletions();
    applied.clear();
    useModules({ "slow" });
    delegate.setText(QStringLiteral("bar"));
    slow->held = true;
    request(Range(3, 0));
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }, 30000));
    EXPECT_GE(applied.first().elapsed, 980);
    EXPECT_TRUE(applied.first().strings.isEmpty());
    EXPECT_TRUE(applied.first().unfinished);
    slow->held = false;
    ASSERT_TRUE(waitFinished(30000));
    EXPECT_EQ(applied.last().strings, QStringList({ "late" }));
}

// The user's request is answered by every list of its generation: when the first list, shown before a
// slow module answered, has nothing for the typed word and neither has the last, the panel stays open
// saying so, as it does for a request answered at once, instead of closing on the user's key.
TEST_F(CompletionControllerTest, ARequestWhoseListsAllHaveNothingForTheWordKeepsThePanelOpen)
{
    useModules({ "slow" }, { staticEntry({ "xyz" }) });
    // Neither "xyz" nor "wvu" matches "foo", so both candidates are gathered but leave the panel
    // nothing to show.
    slow->words = { "wvu" };
    slow->held = true;
    request(Range(0, 3));
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }, 30000));
    slow->held = false;
    ASSERT_TRUE(waitFinished(30000));
    ASSERT_GE(applied.size(), 2);
    EXPECT_TRUE(applied.first().unfinished) << "the first list came before the slow module answered";
    EXPECT_TRUE(panel.visible) << "the request's panel was closed";
    EXPECT_TRUE(panel.shown.isEmpty());
    EXPECT_EQ(controller.mode(), CompletionModePanelShown);

    // Typing on in the open panel is no longer the request: a word nothing matches closes it.
    slow->delay = 0ms;
    delegate.setText(QStringLiteral("fooq"));
    controller.completeWithString(delegate.text(), Range(0, 4));
    ASSERT_TRUE(waitFinished());
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(controller.mode(), CompletionModeIdle);
}

TEST_F(CompletionControllerTest, AModuleThatPassesTheTimeLimitIsGivenUpAndItsToolNamed)
{
    CompletionController::setModuleTimeLimit(800ms);
    useModules({ "fast", "slow" });
    fast->words = { "quick" };
    slow->words = { "never" };
    // The 60 s are longer than the 20 s waited below, so the generation can end in time by giving
    // the module up, not by its answer.
    slow->delay = 60s;
    slow->setToolName(QStringLiteral("hangtool"));
    request(Range(3, 0));
    ASSERT_TRUE(waitFinished(20000)) << "the generation ends without the hanging module";
    // The limit is static, so the 800 ms would otherwise carry over into later tests.
    CompletionController::setModuleTimeLimit(0ms);
    EXPECT_EQ(strings(), QStringList({ "quick" }));
    const QList<CompletionError> errors = controller.completionErrorsIncludingSuppressed(true);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().message.startsWith(QStringLiteral("hangtool timed out"))) << qPrintable(errors.first().message);
    EXPECT_EQ(errors.first().actions.last().title, QStringLiteral("Ignore"));

    // Ignored, it no longer shows beside candidates; the next generation starts without it.
    errors.first().actions.last().block();
    EXPECT_TRUE(controller.completionErrorsIncludingSuppressed(false).isEmpty());
    // This set is static too, so an entry left in it could silence the same error in a later test.
    CompletionController::ignoredErrorIdentifiers().clear();
    // The fake's delay of 60 s outlasts the 30 s allowed here, so its batch ends in time when
    // giving up also wakes it.
    EXPECT_TRUE(waitUntil([&] { return slow->ended == slow->begun; }, 30000)) << "the stopped module's batch is ended";
}

TEST_F(CompletionControllerTest, ASupersededJobsLateListsNeverArrive)
{
    useModules({ "slow" });
    slow->words = { "late" };
    // Numbered answers tell the two jobs apart: the call for "foo" at 3 gives "late3", the one for
    // "foo bar" at 7 gives "late7".
    slow->numbered = true;
    slow->held = true;
    request(Range(3, 0));
    // The module must be inside its first call before the text changes; otherwise the job could be
    // dropped before it had anything late to deliver.
    ASSERT_TRUE(waitUntil([&] { return slow->calls == 1; }, 30000));
    // A new range start supersedes the first job while its module still works.
    delegate.setText(QStringLiteral("foo bar"));
    controller.completeWithString(delegate.text(), Range(7, 0));
    slow->held = false;
    ASSERT_TRUE(waitFinished());
    // A finished generation is not enough to wait for, because the superseded job may still be
    // ending. Once its batch has ended, its list has been either applied or dropped.
    ASSERT_TRUE(jobsEnded());
    for (const AppliedList& list : applied)
        EXPECT_FALSE(list.strings.contains("late3"));
    EXPECT_EQ(strings(), QStringList({ "late7" }));

    // A stopped job delivers nothing.
    applied.clear();
    controller.clearCompletions();
    slow->held = true;
    const int calls = slow->calls;
    request(Range(7, 0));
    ASSERT_TRUE(waitUntil([&] { return slow->calls > calls; }, 30000)) << "the module works on it";
    controller.stopGeneratingCompletions();
    // The hold is still on here, so the batches can end when the stop itself reaches the waiting
    // fake. Releasing it first would hide a stop that does not.
    ASSERT_TRUE(jobsEnded());
    slow->held = false;
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(CompletionControllerTest, ARequestAfterOneStoppedBeforeItsFirstListGathersAgain)
{
    useModules({ "slow" });
    slow->words = { "foobar" };
    request(Range(3, 0));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(strings(), QStringList({ "foobar" }));

    // A new word's request (typing started it) is stopped before it delivered anything: the list at hand
    // is still the other word's.
    controller.setMode(CompletionModeIdle);
    // The delay keeps the module from answering before the stop.
    slow->delay = 400ms;
    slow->words = { "foxtrot" };
    delegate.setText(QStringLiteral("foobar fox"));
    controller.completeWithString(delegate.text(), Range(10, 0));
    ASSERT_TRUE(controller.isGeneratingCompletions());
    controller.stopGeneratingCompletions();

    // The next request at the same word gathers its own list instead of showing the other word's.
    request(Range(10, 0));
    // Both calls complete the word that starts at 7, while the list at hand still holds "foobar"
    // from the word at 0. A controller that compared just the last requested start would show that
    // list and gather nothing.
    EXPECT_TRUE(controller.isGeneratingCompletions());
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(strings(), QStringList({ "foxtrot" }));
}

TEST_F(CompletionControllerTest, FilesThatIncludeEachOtherAreEachReadOnce)
{
    QTemporaryDir folder;
    const QString a = folder.filePath("a.txt");
    const QString b = folder.filePath("b.txt");
    const QString document = folder.filePath("doc.txt");
    for (const auto& [path, text] : { std::pair { a, QStringLiteral("text a") }, std::pair { b, QStringLiteral("text b") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // A FIFO and a device named by a document are skipped without stalling.
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    delegate.filePath = document;
    useModules({ "fast" });
    // The first file includes itself and the second, and the second leads back to the first and to
    // the document. A walk that did not remember the files it has visited would not end.
    fast->includes = { { document, { a, fifo, QStringLiteral("/dev/zero") } }, { a, { b, a } }, { b, { a, document } } };
    request(Range(3, 0));
    // Opening a FIFO for reading waits for a writer, and /dev/zero has no end, so a walk that read
    // either would run past these 5 s.
    ASSERT_TRUE(waitFinished(5000));
    QStringList texts = fast->includedTexts;
    texts.sort();
    EXPECT_EQ(texts, QStringList({ "text a", "text b" }));
    EXPECT_EQ(fast->includeQueries.count(a), 1);
    EXPECT_EQ(fast->includeQueries.count(b), 1);
}

TEST_F(CompletionControllerTest, RequiringATargetWithoutOneDeliversAnEmptyFinishedListAtOnce)
{
    useModules({ "slow" }, { staticEntry({ "static" }) });
    // The fake asks for a target and the text offers none, so its completions are not asked for
    // and even the static candidate is left out.
    slow->requiresTarget = true;
    slow->words = { "late" };
    request(Range(3, 0));
    ASSERT_TRUE(waitFinished(30000));
    ASSERT_EQ(applied.size(), 1) << "not held to the empty list's delivery at 1.0 s";
    EXPECT_TRUE(applied.first().strings.isEmpty());
    EXPECT_FALSE(applied.first().unfinished);
    EXPECT_EQ(slow->calls, 0);
    ASSERT_TRUE(jobsEnded());
    EXPECT_EQ(applied.size(), 1) << "no timed delivery follows";
    // The batch is opened and closed although no completions were gathered in it, so a module can
    // rely on the two calls coming in pairs here as well.
    EXPECT_EQ(slow->begun, 1);
    EXPECT_EQ(slow->ended, 1);
}

TEST_F(CompletionControllerTest, AModuleThatThrowsIsLoggedAndTheOthersStillDeliver)
{
    useModules({ "fast", "slow" });
    // The exception has to stay within the one module: the generation still finishes, and the
    // other module's answer is delivered as usual.
    fast->throws = true;
    slow->words = { "kept" };
    request(Range(3, 0));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(strings(), QStringList({ "kept" }));
    // The grouping ends on the job's thread after the finished list is handed over.
    EXPECT_TRUE(waitUntil([&] { return fast->ended == 1; }, 30000));
}

TEST(IncludedFileReading, OnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString small = folder.filePath("small");
    const QString big = folder.filePath("big");
    {
        // Both files are closed, and so written out, when this block ends; the reads below could
        // otherwise miss data that is still buffered.
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
        QFile large(big);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write(QByteArray(5000, 'x'));
    }
    // A read that blocked on the FIFO or kept reading the device would hang here, up to the test's limit.
    EXPECT_FALSE(readIncludedFile(QStringLiteral("/dev/zero")));
    EXPECT_FALSE(readIncludedFile(fifo));
    EXPECT_FALSE(readIncludedFile(folder.path()));
    EXPECT_FALSE(readIncludedFile(folder.filePath("missing")));
    // The file has 5000 bytes against a limit of 4096. Too large a file gives no result at all,
    // not its first 4096 bytes.
    EXPECT_FALSE(readIncludedFile(big, 4096));
    EXPECT_EQ(readIncludedFile(small), QByteArray("abc"));
}

} // namespace
} // namespace qv

namespace qv::test {
namespace {

// A module answering one import statement for every candidate, and reporting the completed range.
class ImportModule : public ListModule {
public:
    explicit ImportModule(QString statement)
        : m_statement(std::move(statement))
    {
    }
    // Gives the same statement for whatever candidate it is asked about, to be placed at the start
    // of the text with nothing replaced, and keeps the completed range and the inserted flag for
    // the test to compare.
    std::optional<QString> importStatementForCompletion(
        const Completion&, const ScopesProtocol&, Range* insertionRange, Range completed, bool wasInserted) override
    {
        completedRanges.append(completed);
        inserted.append(wasInserted);
        *insertionRange = Range(0, 0);
        return m_statement;
    }
    QList<Range> completedRanges;
    QList<bool> inserted;

private:
    QString m_statement;
};

class CompletionInsertionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerBuiltInCompletionModules();
        // The lambdas read the fixture's members when a module is created, not here, so a test may
        // still replace a module before its first completion.
        CompletionModuleRegistry::shared().registerClass(QStringLiteral("FirstCompletionModule"), [this] { return first; });
        CompletionModuleRegistry::shared().registerClass(QStringLiteral("SecondCompletionModule"), [this] { return second; });
        UserDefaults::standard().setBool(true, QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().setBool(true, QStringLiteral("AutomaticallyInsertImportStatements"));
        CompletionPanel::setShared(&panel);
        // The import statements are expected in the order of this list.
        delegate.grammarSupport = { { "completionModules", QVariantList { "first", "second" } } };
        controller.setDelegate(&delegate);
    }
    void TearDown() override
    {
        controller.clearCompletions();
        CompletionPanel::setShared(nullptr);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyInsertImportStatements"));
    }
    // The text, a request at its end, and the only candidate accepted.
    void accept(const QString& text, const CompletionPtr& candidate)
    {
        // Just the first module gets a candidate from this helper, so insertCompletion() has no
        // choice to make. A failed wait below returns from the helper alone, and the calling test
        // goes on to its own checks.
        first->items = { candidate };
        delegate.setText(text);
        controller.setMode(CompletionModeRequested);
        controller.completeWithString(text, Range(text.size(), 0));
        // Both conditions are waited for, since a visible panel may still be showing an unfinished
        // list.
        ASSERT_TRUE(waitUntil([&] { return !controller.isGeneratingCompletions() && panel.visible; }, 10000));
        controller.insertCompletion();
    }

    std::shared_ptr<ImportModule> first = std::make_shared<ImportModule>(QStringLiteral("import a\n"));
    std::shared_ptr<ImportModule> second = std::make_shared<ImportModule>(QStringLiteral("import <#b#>\n"));
    FakeCompletionDelegate delegate { QString() };
    FakeCompletionPanel panel;
    CompletionController controller;
};

TEST_F(CompletionInsertionTest, BothModulesImportStatementsFollowInModuleOrderForTheWordWhereItNowStands)
{
    CompletionPtr bar = Completion::withString(QStringLiteral("bar"));
    accept(QStringLiteral("foo.ba"), bar);
    EXPECT_EQ(delegate.imports, QStringList({ QStringLiteral("import a\n"), QStringLiteral("import <#b#>\n") }))
        << "unchanged, in module order";
    ASSERT_EQ(first->completedRanges.size(), 1);
    // "ba" was typed at 4 with length 2. After acceptance "bar" stands there, so the modules must
    // be given length 3.
    EXPECT_EQ(first->completedRanges.first(), Range(4, 3)) << "the inserted word, not the typed one";
    EXPECT_EQ(first->inserted, QList<bool>({ true }));
}

TEST_F(CompletionInsertionTest, AnInsertionOnlyCandidateWithoutAnInsertionDeletesTheTypedWord)
{
    UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyInsertImportStatements"));
    CompletionPtr only = Completion::withString(QStringLiteral("value"));
    only->insertionOnly = true;
    accept(QStringLiteral("x = val"), only);
    // The typed "val" is replaced by the candidate's insertion, which is empty, and its string
    // "value" is not put there instead.
    EXPECT_EQ(delegate.text(), QStringLiteral("x = "));
    EXPECT_TRUE(delegate.imports.isEmpty());

    Completion append = *Completion::withString(QStringLiteral("append"));
    append.target = QStringLiteral("list");
    // The target goes in front, so this "append" has another key than one without a target.
    EXPECT_EQ(CompletionController::hitKey(append), QStringLiteral("list append"));
}

TEST_F(CompletionInsertionTest, ANameTypedOutAndTypedOnIntoItsInsertionGetsTheFirstStatementWithoutMarks)
{
    first = std::make_shared<ImportModule>(QStringLiteral("import <#a#>\n"));
    CompletionPtr format = Completion::withString(QStringLiteral("format"));
    format->insertion = QStringLiteral("(<#x#>)");
    // The candidate comes from the second module and the statement expected below from the first:
    // offering the word does not decide which module is asked.
    second->items = { format };
    delegate.setText(QStringLiteral("y = format"));
    controller.setMode(CompletionModeRequested);
    controller.completeWithString(delegate.text(), Range(10, 0));
    ASSERT_TRUE(waitUntil([&] { return !controller.isGeneratingCompletions() && panel.visible; }, 10000));
    Range completed;
    const CompletionPtr typed = controller.perfectButUninsertedCompletion(Range(10, 0), delegate.text(), &completed);
    ASSERT_TRUE(typed);
    EXPECT_EQ(completed, Range(4, 6));
    EXPECT_FALSE(controller.perfectButUninsertedCompletion(Range(9, 0), delegate.text(), nullptr)) << "not at the end";

    EXPECT_FALSE(controller.validateAndInsertImportStatement(typed, completed, delegate.storage))
        << "the insertion's first character is not typed yet";
    // The added parenthesis lies behind the completed word, so the range (4, 6) from above still
    // holds. It equals the first character of the insertion "(<#x#>)", which is the condition for
    // adding the import.
    delegate.setText(QStringLiteral("y = format("));
    EXPECT_TRUE(controller.validateAndInsertImportStatement(typed, completed, delegate.storage));
    // Accepting a candidate brings the statements of both modules; typing it out brings one, and
    // "<#a#>" is reduced to its text "a".
    EXPECT_EQ(delegate.imports, QStringList({ QStringLiteral("import a\n") })) << "the first module's, marks removed";
}

} // namespace
} // namespace qv::test

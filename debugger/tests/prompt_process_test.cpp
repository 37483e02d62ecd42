/*
 * Exercises the code that writes commands at a debugger's prompt and gives each command the output
 * that belongs to it. One fixture talks to a scripted debugger under bash and compares what was
 * written, answered and logged. The other feeds output in by hand, so that the test controls the
 * timing and the places where reads end. In both, start() has to come first, because it brings the
 * process to its first prompt. Output that follows a command's echo goes to that command's
 * handler, while unsolicited output and the output of cancelled commands reach the
 * IntermediateOutput hook.
 */
#include "debugger/tests/prompt_process_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::settle;
using Kind = PromptProcess::HookKind;
using CommandOption = PromptProcess::CommandOption;

// The rewriting turns $ into (|$), whose empty alternative comes first, so a prompt is still found
// when text follows it. Whether a dollar is escaped depends on the number of backslashes before
// it: one escapes it, while two are an escaped backslash and leave the dollar active.
TEST(PromptPattern, EveryUnescapedDollarAlsoMatchesBeforeTypedText)
{
    struct Case {
        const char* name;
        QString pattern;
        QString rewritten;
    };
    const Case cases[] = {
        { "at the end", QStringLiteral("^\\(gdb\\) $"), QStringLiteral("^\\(gdb\\) (|$)") },
        { "after one backslash", QStringLiteral("a\\$"), QStringLiteral("a\\$") },
        { "after two backslashes", QStringLiteral("a\\\\$"), QStringLiteral("a\\\\(|$)") },
        { "at the very start", QStringLiteral("$ "), QStringLiteral("(|$) ") },
        { "two of them", QStringLiteral("^>$|^\\$ $"), QStringLiteral("^>(|$)|^\\$ (|$)") },
        { "none", QStringLiteral("^> "), QStringLiteral("^> ") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PromptProcess::processedPromptPattern(row.pattern), row.rewritten);
    }
}

class PromptProcessTest : public ::testing::Test {
protected:
    // Starts the scripted debugger with a log file in the test's own folder, registers one message
    // pattern tagged "event", and returns at the first prompt. Calling it again replaces the
    // process, which the retry test uses.
    void start(PromptProcess::Options options = {})
    {
        Process::Environment environment = test::processEnvironment();
        environment.insert(QStringLiteral("FAKE_LOG"), m_folder.filePath(QStringLiteral("log")));
        auto child = Process::create(QStringLiteral("/bin/bash"),
            { QStringLiteral(QV_TEST_DATA_DIR "/fake_debugger.sh") }, environment, 1000, 20);
        m_process = std::make_unique<PromptProcess>(child, options, QStringLiteral("^\\(fake\\) $"),
            QList<PromptProcess::MessagePattern> { { QStringLiteral("EVENT (\\w+)"), QStringLiteral("event") } });
        // Collects output that no command claims, so a test can also check that nothing was lost
        // or given to the wrong handler.
        m_process->addHook(Kind::IntermediateOutput, {}, [this](const QString& text, const QVariant&) {
            intermediate += text;
        });
        ASSERT_TRUE(waitUntil([this] { return m_process->status() == PromptProcess::Status::AtPrompt; }));
    }
    // The lines the debugger has read, in order.
    QStringList received() const
    {
        // A log that does not exist yet counts as nothing received. Skipping empty parts removes
        // the empty piece after the final line break.
        QFile file(m_folder.filePath(QStringLiteral("log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    PromptProcess::CommandHandler collect(QStringList& into)
    {
        // The handler keeps a reference to the list, so the list has to outlive the command.
        return [&into](const QString& answer) { into.append(answer); };
    }
    // A command counts as queued until it is answered, not merely until it is written, so zero
    // means that every answer has been dealt with.
    bool idle() const { return m_process->queuedCommandCount() == 0; }

    QTemporaryDir m_folder;
    std::unique_ptr<PromptProcess> m_process;
    QString intermediate;
};

// The second command is written before the first is answered. The debugger then prints a line and
// a prompt of its own ahead of the second echo, so counting prompts would give "late two" the
// wrong text; only the echo tells which output is its answer.
TEST_F(PromptProcessTest, CommandsWrittenBackToBackGetTheirAnswersByEcho)
{
    start();
    QStringList first;
    QStringList second;
    m_process->sendCommand(QStringLiteral("say one"), {}, {}, collect(first));
    m_process->sendCommand(QStringLiteral("late two"), {}, {}, collect(second));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(first, QStringList { QStringLiteral("one\n") });
    EXPECT_EQ(second, QStringList { QStringLiteral("two\n") });
    // The chunk before the echo of "late two" answers nothing.
    EXPECT_EQ(intermediate, QStringLiteral("unsolicited\n"));
    EXPECT_EQ(m_process->promptString(), QStringLiteral("(fake) "));
    EXPECT_EQ(m_process->status(), PromptProcess::Status::AtPrompt);
}

TEST_F(PromptProcessTest, APromptFollowedByTypedTextClearsTheLineWithCtrlU)
{
    start();
    m_process->sendCommand(QStringLiteral("partial"));
    // Two waits are needed: the prompt can be recognised before the debugger has reported the
    // character it read.
    ASSERT_TRUE(waitUntil([&] { return m_process->status() == PromptProcess::Status::AtPrompt; }));
    // The debugger reports the character it read next.
    ASSERT_TRUE(waitUntil([&] { return intermediate.contains(QStringLiteral("killed:")); }));
    // 15 is the code of Ctrl-U in hexadecimal, 21 in decimal.
    EXPECT_TRUE(intermediate.contains(QStringLiteral("killed:15\n"))) << intermediate.toStdString();
}

// The debugger reads "drop" without echoing it. With RetryOnce the line is written a second time
// before it is given up, but in both rounds the handler is called exactly once, with an empty
// answer.
TEST_F(PromptProcessTest, ACommandWithoutEchoIsWrittenOnceMoreOnlyWithRetryOnce)
{
    for (const bool retry : { true, false }) {
        SCOPED_TRACE(retry ? "retry once" : "no retry");
        start();
        QStringList answers;
        m_process->sendCommand(QStringLiteral("drop"), retry ? CommandOption::RetryOnce : CommandOption {}, {},
            collect(answers));
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
        EXPECT_EQ(answers, QStringList { QString() });
        EXPECT_EQ(received().count(QStringLiteral("drop")), retry ? 2 : 1);
        // The old debugger is stopped before its log is removed, so the next round counts only its
        // own lines.
        m_process->stop();
        QFile::remove(m_folder.filePath(QStringLiteral("log")));
    }
}

TEST_F(PromptProcessTest, WriteOnlyAtPromptWritesOneWaitingCommandPerPrompt)
{
    start(PromptProcess::Option::WriteOnlyAtPrompt);
    // The lines written, seen on their way out (the hook delivers them itself).
    QStringList written;
    m_process->addHook(Kind::WillWriteCommand, {}, [&](const QString&, const QVariant& bytes) {
        written.append(QString::fromUtf8(bytes.toByteArray()).trimmed());
        // With this hook in place the process leaves the writing to it; without this call the
        // debugger would receive nothing.
        m_process->sendDirectInputChars(QString::fromUtf8(bytes.toByteArray()));
    });
    QStringList answers;
    m_process->sendCommand(QStringLiteral("slow a"), {}, {}, collect(answers));
    m_process->sendCommand(QStringLiteral("say b"), {}, {}, collect(answers));
    m_process->sendCommand(QStringLiteral("say c"), {}, {}, collect(answers));
    EXPECT_EQ(m_process->status(), PromptProcess::Status::Busy);
    // The debugger was at its prompt, so the first line goes out inside sendCommand itself and the
    // other two are held back.
    EXPECT_EQ(written, QStringList { QStringLiteral("slow a") });
    // Drains only here: the one that finds the prompt after "a" writes "say b" and nothing more.
    QElapsedTimer waited;
    waited.start();
    // Leaves the loop as soon as the first answer is there, to catch the state right after that
    // prompt. The limit of 15 seconds keeps a debugger that never answers from hanging the test.
    while (answers.isEmpty() && waited.elapsed() < 15000)
        settle(*m_process, 20);
    EXPECT_EQ(answers, QStringList { QStringLiteral("a\n") });
    // One prompt released one line: "say c" still waits although it was queued long before.
    EXPECT_EQ(written, (QStringList { QStringLiteral("slow a"), QStringLiteral("say b") }));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(received(), (QStringList { QStringLiteral("slow a"), QStringLiteral("say b"), QStringLiteral("say c") }));
    EXPECT_EQ(answers, (QStringList { QStringLiteral("a\n"), QStringLiteral("b\n"), QStringLiteral("c\n") }));
}

TEST_F(PromptProcessTest, ReplacingAQueuedCommandKeepsItsPlaceButNotItsHandler)
{
    start(PromptProcess::Option::WriteOnlyAtPrompt);
    QStringList answers;
    QStringList replaced;
    // Keeps the debugger busy, so the commands after it are still unwritten and can be replaced.
    m_process->sendCommand(QStringLiteral("slow a"));
    m_process->sendCommand(QStringLiteral("say x"), CommandOption::ReplaceQueued, {}, collect(replaced));
    m_process->sendCommand(QStringLiteral("say z"), {}, {}, collect(answers));
    // Takes over the place of the earlier "say x", ahead of "say z". The queue therefore holds 3
    // commands and not 4, and the earlier handler is dropped without being called.
    m_process->sendCommand(QStringLiteral("say x"), CommandOption::ReplaceQueued, {}, collect(answers));
    EXPECT_EQ(m_process->queuedCommandCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(answers, (QStringList { QStringLiteral("x\n"), QStringLiteral("z\n") }));
    EXPECT_TRUE(replaced.isEmpty());
    EXPECT_EQ(received(), (QStringList { QStringLiteral("slow a"), QStringLiteral("say x"), QStringLiteral("say z") }));
}

// Each line that is not blank is written as a command of its own, but the handler waits for the
// last one and gets "1\n", "2\n" and "3\n" as one text. The CommandQueued hook likewise fires
// once, with the text as it was passed in.
TEST_F(PromptProcessTest, AMultiLineCommandAnswersOnceWithItsLinesAnswersJoined)
{
    start();
    QStringList answers;
    QStringList queued;
    m_process->addHook(Kind::CommandQueued, {}, [&](const QString& text, const QVariant&) { queued.append(text); });
    m_process->sendCommand(QStringLiteral("say 1\n\n   say 2\nsay 3\n"), {}, {}, collect(answers));
    // Only blanks and line breaks: nothing is queued, no hook fires and nothing is written.
    m_process->sendCommand(QStringLiteral(" \n\t\n"));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(answers, QStringList { QStringLiteral("1\n2\n3\n") });
    EXPECT_EQ(queued, QStringList { QStringLiteral("say 1\n\n   say 2\nsay 3\n") });
    EXPECT_EQ(received(), (QStringList { QStringLiteral("say 1"), QStringLiteral("say 2"), QStringLiteral("say 3") }));
}

TEST_F(PromptProcessTest, TheAnswerOfACommandCancelledAfterSendingIsDiscarded)
{
    start();
    QStringList cancelled;
    QStringList answers;
    m_process->sendCommand(QStringLiteral("slow s"), CommandOption::Cancellable, {}, collect(cancelled));
    m_process->sendCommand(QStringLiteral("say kept"), {}, {}, collect(answers));
    // The line is already with the debugger, so its output still comes. It has to be recognised
    // and set aside, or "say kept" would receive it; echo and answer end up in the intermediate
    // output instead.
    m_process->cancelCommand(QStringLiteral("slow s"));
    ASSERT_TRUE(waitUntil([&] { return idle() && !answers.isEmpty(); }));
    EXPECT_TRUE(cancelled.isEmpty());
    EXPECT_EQ(answers, QStringList { QStringLiteral("kept\n") });
    EXPECT_EQ(intermediate, QStringLiteral("slow s\ns\n"));
}

// The debugger's output is replayed by the test, cut into reads at chosen places, to a prompt process
// whose real child is a silent terminal: the answers must not depend on where the reads end.
class PromptReplayTest : public ::testing::Test {
protected:
    struct Sent {
        QString command;
        PromptProcess::CommandOptions options;
    };
    // What one replay produced, in a form that can be compared between different ways of cutting
    // the same output.
    struct Outcome {
        QStringList answers; // "command=answer" in the order the handlers were called
        QString intermediate;
        // Commands still waiting when the output has run out.
        qsizetype left = 0;
        bool operator==(const Outcome&) const = default;
    };

    void start(PromptProcess::Options options = {})
    {
        // A child that prints nothing, so the only output the process sees is what the test feeds.
        m_child = Process::create(QStringLiteral("/bin/sleep"), { QStringLiteral("1000") }, test::processEnvironment(), 1000, 20);
        m_process = std::make_unique<PromptProcess>(m_child, options, QStringLiteral("^\\(fake\\) $"),
            QList<PromptProcess::MessagePattern> {});
        m_process->addHook(Kind::IntermediateOutput, {}, [this](const QString& text, const QVariant&) {
            m_outcome.intermediate += text;
        });
        // The lines are kept from the terminal, which would echo them.
        m_process->addHook(Kind::WillWriteCommand, {}, [](const QString&, const QVariant&) { });
        feed(QStringLiteral("(fake) "));
        ASSERT_EQ(m_process->status(), PromptProcess::Status::AtPrompt);
    }
    // Hands over the text as if it had been read from the child, then flushes so that its effects
    // are complete on return. Callers can therefore check status and answers at once, without
    // waiting.
    void feed(const QString& text)
    {
        m_process->processDidReadData(*m_child, text.toUtf8());
        m_process->flush();
    }
    void send(const Sent& sent)
    {
        // Copied into the handler, which puts the command's name before its answer; the order and
        // the owner of each answer can then be checked together.
        const QString command = sent.command;
        m_process->sendCommand(command, sent.options, {}, [this, command](const QString& answer) {
            m_outcome.answers.append(command + QLatin1Char('=') + answer);
        });
    }
    // Sends the commands, cancels the cancellable ones when asked, then feeds the output in the pieces
    // that the cuts make.
    Outcome replay(const QList<Sent>& commands, bool cancel, const QString& output, const QList<qsizetype>& cuts,
        PromptProcess::Options options = {})
    {
        // Cleared before start(), whose hook appends to this same object.
        m_outcome = {};
        start(options);
        for (const Sent& sent : commands)
            send(sent);
        // Only commands sent with Cancellable are affected; in the case that uses this, "say kept"
        // still gets its answer.
        if (cancel)
            m_process->cancelAllCommands();
        // The cuts are rising offsets into the output. A single cut at 3 in "say 1\n1\n" feeds
        // "say" and then " 1\n1\n"; no cuts feed everything in one read.
        qsizetype from = 0;
        for (const qsizetype cut : cuts) {
            feed(output.mid(from, cut - from));
            from = cut;
        }
        feed(output.mid(from));
        // Counted before stop(), while the queue still shows what the output left unanswered.
        m_outcome.left = m_process->queuedCommandCount();
        m_process->stop();
        return m_outcome;
    }

    std::shared_ptr<Process> m_child;
    std::unique_ptr<PromptProcess> m_process;
    Outcome m_outcome;
};

// Joins the answers into one line, so that a failed comparison prints readable text.
std::string shown(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// Replays each transcript with every possible single cut, so echoes, prompts and escape sequences
// are all split at some point, and expects the same outcome each time.
TEST_F(PromptReplayTest, AnswersDoNotDependOnWhereTheOutputIsCut)
{
    using Option = PromptProcess::CommandOption;
    struct Case {
        const char* name;
        QList<Sent> commands;
        bool cancel;
        QString output;
        Outcome expected;
        PromptProcess::Options options = {};
    };
    // A debugger that prompts while its program runs (the line below was written at such a prompt), and
    // whose line editor redraws the line being typed when the program stops meanwhile, with what was
    // typed so far shown as blanks.
    const PromptProcess::Options prompting = PromptProcess::Option::PromptKeepsCommandsWaiting;
    // In the redrawn cases \x1b[1G moves to column 1, \x1b[J erases from there, and a later
    // \x1b[nG skips to column n. The prompt "(fake) " fills columns 1 to 7, so the command starts
    // at 8. Column 9 is then its second character, leaving "hread backtrace" after one blank.
    // Column 20 is its thirteenth, leaving "race" after twelve. In the cases "drop" and "lost",
    // the echo of a later line shows that the earlier one was read, so the earlier one is answered
    // empty.
    const Case cases[] = {
        { "typed ahead", { { "say 1", {} }, { "say 2", {} }, { "say 3", {} } }, false,
            "say 1\n1\n(fake) say 2\n2\n(fake) say 3\n3\n(fake) ",
            { { "say 1=1\n", "say 2=2\n", "say 3=3\n" }, {}, 0 } },
        { "unsolicited output and prompt before an echo", { { "say one", {} }, { "late two", {} } }, false,
            "say one\none\n(fake) unsolicited\n(fake) late two\ntwo\n(fake) ",
            { { "say one=one\n", "late two=two\n" }, "unsolicited\n", 0 } },
        { "the answer of a cancelled command", { { "slow s", Option::Cancellable }, { "say kept", {} } }, true,
            "slow s\ns\n(fake) say kept\nkept\n(fake) ", { { "say kept=kept\n" }, "slow s\ns\n", 0 } },
        { "a line read without an echo, then one with", { { "drop", {} }, { "say x", {} } }, false,
            "(fake) say x\nx\n(fake) ", { { "drop=", "say x=x\n" }, {}, 0 } },
        { "an echo of the second line: the first went without one", { { "lost", {} }, { "say y", {} } }, false,
            "noise\n(fake) say y\ny\n(fake) ", { { "lost=", "say y=y\n" }, "noise\n", 0 } },
        { "an echo redrawn with its first character blank", { { "thread backtrace", {} } }, false,
            "t\x1b[1G\x1b[JProcess 7 stopped\r\n\x1b[1G\x1b[J(fake)  \x1b[9Ghread backtrace\r\n#0 total\r\n(fake) ",
            { { "thread backtrace=#0 total\n" }, "Process 7 stopped\n", 0 }, prompting },
        { "an echo redrawn with most of it blank", { { "thread backtrace", {} } }, false,
            "thread backt\x1b[1G\x1b[JProcess 7 stopped\r\n\x1b[1G\x1b[J(fake)  \x1b[20Grace\r\n#0 total\r\n(fake) ",
            { { "thread backtrace=#0 total\n" }, "Process 7 stopped\n", 0 }, prompting },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Whole, cut once at every place, and one character per read.
        QList<QList<qsizetype>> cutSets { {} };
        // Starts at 1 because a cut at 0 would only put an empty read before the whole output.
        for (qsizetype at = 1; at < row.output.size(); ++at)
            cutSets.append(QList<qsizetype> { at });
        QList<qsizetype> everyCharacter;
        for (qsizetype at = 1; at < row.output.size(); ++at)
            everyCharacter.append(at);
        cutSets.append(everyCharacter);
        for (const QList<qsizetype>& cuts : std::as_const(cutSets)) {
            const Outcome outcome = replay(row.commands, row.cancel, row.output, cuts, row.options);
            SCOPED_TRACE(cuts.size() == 1 ? "cut at " + std::to_string(cuts.first()) : std::to_string(cuts.size()) + " cuts");
            EXPECT_EQ(shown(outcome.answers), shown(row.expected.answers));
            EXPECT_EQ(outcome.intermediate.toStdString(), row.expected.intermediate.toStdString());
            EXPECT_EQ(outcome.left, row.expected.left);
            // Stops at the first cut that fails; otherwise the same fault would be reported again
            // for almost every other cut.
            if (HasFailure())
                return;
        }
    }
}

TEST_F(PromptReplayTest, LinesLeftUnansweredAtAQuietPromptAreGivenUp)
{
    start();
    QStringList answers;
    m_process->sendCommand(QStringLiteral("eaten"), {}, {}, [&](const QString& answer) { answers.append(answer); });
    m_process->sendCommand(QStringLiteral("again"), PromptProcess::CommandOption::RetryOnce, {},
        [&](const QString& answer) { answers.append(QStringLiteral("again:") + answer); });
    // Output of the program being debugged, then the prompt: the lines may still come, so nothing yet.
    feed(QStringLiteral("program output\n(fake) "));
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(m_process->status(), PromptProcess::Status::Busy);
    // The extra 100 ms take the pause safely past the delay after which a quiet prompt counts as
    // final. The flush that follows is what acts on it.
    QThread::msleep(PromptProcess::UnansweredCommandDelayMs + 100);
    m_process->flush();
    // Quiet at the prompt: "eaten" is answered empty and "again" written once more.
    EXPECT_EQ(answers, QStringList { QString() });
    // "again" remains queued because its second writing now waits for an answer of its own.
    EXPECT_EQ(m_process->queuedCommandCount(), 1);
    feed(QStringLiteral("again\nyes\n(fake) "));
    EXPECT_EQ(answers, (QStringList { QString(), QStringLiteral("again:yes\n") }));
    EXPECT_EQ(m_process->status(), PromptProcess::Status::AtPrompt);
}

// With this option a prompt does not prove that earlier lines were read, since the debugger also
// prompts while its program runs. Silence alone therefore gives nothing up; a newer prompt has to
// have appeared as well.
TEST_F(PromptReplayTest, ADebuggerThatPromptsWhileRunningGivesUpALineOnlyAfterALaterPrompt)
{
    start(PromptProcess::Option::PromptKeepsCommandsWaiting);
    QStringList answers;
    m_process->sendCommand(QStringLiteral("where"), PromptProcess::CommandOption::RetryOnce, {},
        [&](const QString& answer) { answers.append(answer); });
    // The prompt the line was read at is still the last one: the line may yet be read.
    QThread::msleep(PromptProcess::UnansweredCommandDelayMs + 100);
    m_process->flush();
    EXPECT_EQ(m_process->queuedCommandCount(), 1);
    // An echo damaged beyond telling, then the next prompt and a quiet debugger: written once more.
    feed(QStringLiteral("wh\x1b[1G\x1b[Jstopped\r\n(fake)  \x1b[12Gere\r\n#0 main\r\n(fake) "));
    // The command starts at column 8, so the last letter of "where" belongs at column 12. Here
    // "ere" starts there, which leaves a line of seven characters instead of five, and it is not
    // accepted as the echo.
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(m_process->status(), PromptProcess::Status::Busy);
    QThread::msleep(PromptProcess::UnansweredCommandDelayMs + 100);
    m_process->flush();
    // Still no answer, not even an empty one: the retry has been used and the handler waits for
    // its result.
    EXPECT_TRUE(answers.isEmpty());
    feed(QStringLiteral("where\r\n#0 main\r\n(fake) "));
    EXPECT_EQ(answers, QStringList { QStringLiteral("#0 main\n") });
    EXPECT_EQ(m_process->status(), PromptProcess::Status::AtPrompt);
}

// Compares position by position: a character must equal the command's or be blank, and at least
// one must not be blank. "            race" passes because its twelve blanks put "race" in its own
// place. "ead backtrace" fails because the missing characters were not replaced by blanks, which
// shifts the rest. Past the command's 16 characters only blanks may follow.
TEST(PromptEcho, ALineWithSomeOfTheCommandBlankedIsItsEcho)
{
    struct Case {
        const char* line;
        bool echo;
    };
    const Case cases[] = {
        { "thread backtrace", true },
        { " hread backtrace", true },
        { "            race", true },
        { "thread       race", false }, // longer
        { "   ead backtrace  ", true }, // blanks after it are the rest of the line
        { "thread back    e", true },
        { "                ", false },
        { "thread backtracE", false },
        { "ead backtrace", false },
        { "Xhread backtrace", false },
        { "", false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(PromptProcess::isBlankedEcho(QString::fromLatin1(row.line), QStringLiteral("thread backtrace")), row.echo);
    }
}

// Follows one debugger from a matched message through a line that grows to its exit, with the
// hooks added after start() so that the changes during startup are not recorded.
TEST_F(PromptProcessTest, MessagesStatusAndExitReachTheirHooks)
{
    start();
    QStringList messages;
    QList<int> statuses;
    std::optional<int> exitStatus;
    // The hook gets the matching line as text and the tag registered with the pattern as value.
    m_process->addHook(Kind::Message, {}, [&](const QString& line, const QVariant& tag) {
        messages.append(tag.toString() + QLatin1Char(':') + line);
    });
    m_process->addHook(Kind::StatusChanged, {}, [&](const QString&, const QVariant& status) { statuses.append(status.toInt()); });
    QString outputAtExit;
    m_process->addHook(Kind::Exited, {}, [&](const QString&, const QVariant& status) {
        exitStatus = status.toInt();
        // Read inside the hook, because the question is what the transcript holds at the moment
        // the exit is told.
        outputAtExit = m_process->outputLog();
    });
    QStringList answers;
    m_process->sendCommand(QStringLiteral("event one"), {}, {}, collect(answers));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    // The line that matched the pattern is reported as a message and also stays in the answer.
    EXPECT_EQ(answers, QStringList { QStringLiteral("before\nEVENT one\nafter\n") });
    EXPECT_EQ(messages, QStringList { QStringLiteral("event:EVENT one") });
    // Two changes for one command: busy when it is sent, back at the prompt when it is answered.
    EXPECT_EQ(statuses, (QList<int> { 1, 2 }));

    // A match in the unfinished last line fires once; when the line grows, a new match fires again.
    messages.clear();
    m_process->sendCommand(QStringLiteral("grow"));
    settle(*m_process);
    // A second round over the same unfinished line, which must not report the match again.
    settle(*m_process, 100);
    EXPECT_EQ(messages, QStringList { QStringLiteral("event:EVENT a") });
    // Goes straight to the debugger without passing through the queue, where "grow" is still
    // unanswered and would hold up a normal command.
    m_process->sendDirectInputChars(QStringLiteral("go\n"));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    // The second message carries the whole line as it stands by then, not just the part that was
    // added.
    EXPECT_EQ(messages, (QStringList { QStringLiteral("event:EVENT a"), QStringLiteral("event:EVENT a EVENT b") }));

    m_process->sendCommand(QStringLiteral("quit"));
    ASSERT_TRUE(waitUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(*exitStatus, 3);
    // What the debugger printed last is in the transcript before the exit is told.
    EXPECT_TRUE(outputAtExit.endsWith(QStringLiteral("quit\nbye\n"))) << outputAtExit.toStdString();
    // Once the exit has been reported there is no process left to name, and pid() gives -1.
    EXPECT_EQ(m_process->pid(), -1);
}

} // namespace
} // namespace qv

/*
 * Runs the command lines that RunCommand builds in real shells on a terminal and compares the
 * output and exit status. Most tests build a command, pass it to runShell, which collects what the
 * process reports through a delegate, and check the text after the runner's marker. Others check
 * the file that holds typed input, the run numbers and the argument lists directly. The expected
 * line ends are "\r\n" wherever text passed through the terminal.
 */
#include "run/process.h"
#include "run/run_command.h"
#include "testsupport/qt_printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

namespace qv {
namespace {

// Standard output and standard error go into one buffer, in order of arrival. The mutex guards
// that buffer so that data can be appended on a different thread from the one that reads it.
class Collector : public ProcessDelegate {
public:
    void processDidReadData(Process&, const QByteArray& data) override
    {
        std::lock_guard lock(mutex);
        output += data;
    }
    void processDidReadStderrData(Process&, const QByteArray& data) override
    {
        std::lock_guard lock(mutex);
        output += data;
    }
    void processDidExit(Process&, int s, float, std::uint64_t) override { status = s; }
    std::mutex mutex;
    QByteArray output;
    // Means that no exit has been reported yet; runShell waits for it to change.
    int status = -1000;
};

// Runs the shell with the arguments on a terminal and returns its output (line ends as the terminal
// gives them) and status.
std::pair<QByteArray, int> runShell(const QString& shell, const QStringList& arguments)
{
    Collector collector;
    auto process = Process::create(shell, arguments, {}, 80, 20);
    process->start(&collector);
    QElapsedTimer timer;
    timer.start();
    // Events are served while waiting so that queued notifications can be delivered. After 5
    // seconds the wait ends and the status is still -1000, so a hung shell fails the status checks
    // instead of blocking the tests.
    while (collector.status == -1000 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // Held until the return value has been copied, so a late append cannot change the buffer
    // halfway through.
    std::lock_guard lock(collector.mutex);
    return { collector.output, collector.status };
}

TEST(RunCommandTest, ArgumentsArriveWhole)
{
    // The arguments carry a single quote, double quotes, a variable and backticks, all of which
    // must reach printf untouched. printf repeats its format for each argument, so two bracketed
    // lines prove that exactly two arguments arrived.
    const std::optional<QString> command = RunCommand::commandWithArguments(
        QStringLiteral("printf '[%s]\\n'"), { QStringLiteral("it's"), QStringLiteral("a \"b\" $HOME `id`") });
    ASSERT_TRUE(command);
    const auto [output, status] = runShell(QStringLiteral("/bin/bash"),
        { QStringLiteral("-c"), RunCommand::markedCommand(QStringLiteral("/bin/sh"), *command) });
    // The marker comes directly before the program's first output, with no line end between them.
    EXPECT_EQ(output, "__qv_runner_output__:[it's]\r\n[a \"b\" $HOME `id`]\r\n");
    EXPECT_EQ(status, 0);

    // A command of nothing but white space gives no command at all, even when there are arguments
    // to add.
    EXPECT_FALSE(RunCommand::commandWithArguments(QStringLiteral(" \t\n "), { QStringLiteral("x") }));
    EXPECT_EQ(int(RunStatus::InvalidRunCommand), 1002);
}

TEST(RunCommandTest, CompileStepGetsItsFlags)
{
    QTemporaryDir folder;
    // The space and the quote in the script's name check that the path is quoted as well as the
    // flags.
    const QString script = folder.path() + QStringLiteral("/compile it's.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each flag is printed in its own angle brackets, so a flag that was split or joined would
    // show.
    file.write("printf '<%s>' \"$@\"; echo; echo /tmp/program\n");
    file.close();
    const auto [output, status] = runShell(QStringLiteral("/bin/bash"),
        RunCommand::compileArguments(
            QStringLiteral("/bin/bash"), script, { QStringLiteral("-O2"), QStringLiteral("it's") }));
    EXPECT_EQ(output, "__qv_runner_output__:<-O2><it's>\r\n/tmp/program\r\n");
    EXPECT_EQ(status, 0);
}

TEST(RunCommandTest, PipeKeepsTheProgramsStatusUnderAnyShell)
{
    QTemporaryDir folder;
    const QString copy = folder.path() + QStringLiteral("/copy");
    // The program ends with 3 and the last command of the pipe with 0. A plain pipeline would
    // report the 0, so the 3 expected below shows that the program's own status is carried
    // through.
    const QString piped = RunCommand::pipedCommand(
        QStringLiteral("echo out; echo err >&2; exit 3"), copy, QStringLiteral("cat > /dev/null"));
    // dash, the "Shell" here, has no PIPESTATUS: the wrapper brings its own bash.
    const auto [output, status] = runShell(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), RunCommand::markedCommand(QStringLiteral("/bin/sh"), piped) });
    EXPECT_EQ(status, 3);
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The copy holds standard error as well as standard output. Its line ends are plain because
    // this text went to a file and not through the terminal.
    EXPECT_EQ(file.readAll(), "out\nerr\n");
}

TEST(RunCommandTest, InputFileIsPrivateAndNeverFollowsALink)
{
    QTemporaryDir folder, elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/victim");
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    const quint64 runId = 20000;
    // The file name is made from the run id, so 20000 leads to qv_input_20000.txt. A link to
    // another file is placed under that name before the input is written.
    const QString planted = folder.path() + QStringLiteral("/qv_input_20000.txt");
    ASSERT_TRUE(QFile::link(target, planted));

    const Result<QString> path = RunCommand::writeInputFile(folder.path(), runId, "typed input\n");
    ASSERT_TRUE(path) << path.error().message.toStdString();
    EXPECT_EQ(*path, planted);
    struct stat st;
    // lstat looks at the name itself. stat would follow a link and report the regular file behind
    // it, hiding that the link was still there.
    ASSERT_EQ(::lstat(QFile::encodeName(*path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the permission bits only: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "keep");

    const auto [output, status] = runShell(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), RunCommand::commandWithInput(QStringLiteral("cat"), *path) });
    EXPECT_EQ(output, "typed input\r\n");

    // A missing folder gives an error instead of being created.
    EXPECT_FALSE(RunCommand::writeInputFile(folder.path() + QStringLiteral("/missing"), runId, "x"));
}

TEST(RunCommandTest, RunIdsShellArgumentsAndDebuggerClient)
{
    QSet<quint64> ids;
    // Each id must lie in 16384 to 65535, and a thousand taken in a row must all differ, since ids
    // name files such as the input file above.
    for (int i = 0; i < 1000; ++i) {
        const quint64 id = RunCommand::nextRunId();
        EXPECT_GE(id, 16384u);
        EXPECT_LE(id, 65535u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000);

    // Configured arguments are used as they are. The flag adds "-l" only when the list is empty.
    EXPECT_EQ(RunCommand::shellArguments({ QStringLiteral("-l"), QStringLiteral("-e") }, true),
        (QStringList { QStringLiteral("-l"), QStringLiteral("-e") }));
    EXPECT_EQ(RunCommand::shellArguments({}, true), QStringList { QStringLiteral("-l") });
    EXPECT_EQ(RunCommand::shellArguments({}, false), QStringList {});

    // The client command is the server command with one word changed; the quoted parts around it
    // stay the same.
    EXPECT_EQ(RunCommand::debuggerClientCommand(QStringLiteral("'/bin/bash' '/d/debugger.sh' debugger-server 'x'")),
        QStringLiteral("'/bin/bash' '/d/debugger.sh' debugger-client 'x'"));
}

} // namespace
} // namespace qv

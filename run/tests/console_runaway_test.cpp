#include "editor/view/editor.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_editor.h"
#include "run/run_command.h"
#include "run/runner.h"
#include "run/runner_console_link.h"
#include "testsupport/own_time_clock.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace qv {
namespace {

class Delegate : public RunnerDelegate {
public:
    void saveForRunner(Runner&, bool, std::function<void(const QString&)> completion) override { completion(path); }
    QString runCommandForRunner(Runner&) override { return command; }
    void runnerDidFinishRunning(Runner&, int status, const QString&) override { statuses.append(status); }
    bool isDocument() const override { return true; }
    QString path;
    QString command;
    QList<int> statuses;
};

// A window with a document editor and the console of a runner, shown offscreen, and a 16 ms timer
// that records how late it fires.
class RunawayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.plist")));
        m_delegate.path = m_folder.filePath(QStringLiteral("program.sh"));
        QFile file(m_delegate.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();

        m_window.resize(900, 700);
        m_window.setOrientation(Qt::Vertical);
        m_editor = new Editor();
        m_window.addWidget(m_editor);
        m_console = new Console();
        m_window.addWidget(m_console);
        m_console->setDefaults(m_defaults.get());
        m_console->setRunner(&m_link);
        m_console->setConsoleType(ConsoleTypeText);
        m_runner.setDefaults(m_defaults.get());
        m_runner.setDelegate(&m_delegate);
        m_runner.setConsole(m_console);
        m_runner.setEnvironmentProvider([this](const RunnerLanguage*) {
            return Process::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
                { QStringLiteral("HOME"), m_folder.path() } };
        });
        m_runner.setLargeOutputAlert([this] {
            ++m_alerts;
            return true; // Stop
        });
        m_window.show();

        m_tick.setInterval(16);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worstLateness = std::max(m_worstLateness, now - m_lastTick - 16);
            m_lastTick = now;
        });
    }

    void TearDown() override
    {
        m_tick.stop();
        m_runner.stopRunningWithStatus(int(RunStatus::Replaced));
        waitUntil([&] { return !m_runner.isRunning(); }, 5000);
    }

    void startRun(const QString& command)
    {
        m_delegate.command = command;
        m_clock.start();
        m_lastTick = 0;
        m_worstLateness = 0;
        m_tick.start();
        m_runner.run();
        ASSERT_TRUE(waitUntil([&] { return m_runner.pid() > 0; }));
        m_group = m_runner.pid();
    }

    // Types into the other editor and checks that the letter shows while the run goes on.
    void typeElsewhere()
    {
        const QString before = m_editor->text();
        m_editor->insertText(QStringLiteral("k"), { NotFound, 0 });
        EXPECT_EQ(m_editor->text(), before + u'k');
    }

    bool groupGone() const { return ::kill(-m_group, 0) != 0; }

    static long peakMemoryMB()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    Delegate m_delegate;
    Runner m_runner;
    RunnerConsoleLink m_link { m_runner };
    QSplitter m_window;
    Editor* m_editor = nullptr;
    Console* m_console = nullptr;
    QTimer m_tick;
    // The main thread's own time: a loaded machine's scheduler keeping it from a processor is no lateness
    // of the console's.
    OwnTimeClock m_clock;
    qint64 m_lastTick = 0;
    qint64 m_worstLateness = 0;
    int m_alerts = 0;
    pid_t m_group = 0;
};

TEST_F(RunawayTest, AGigabytePrinterAsksOnceAndStops)
{
    m_runner.setLargeOutputThreshold(10'000'000);
    startRun(QStringLiteral(
        "yes 0123456789012345678901234567890123456789012345678901234567890123456789 | head -c 1000000000"));
    ASSERT_TRUE(waitUntil([&] { return m_alerts > 0 || !m_runner.isRunning(); }, 60000));
    typeElsewhere();
    QElapsedTimer stopping;
    stopping.start();
    // SIGKILL follows SIGHUP after a second; the bounds leave room for a loaded machine, the figures
    // are printed.
    ASSERT_TRUE(waitUntil([&] { return groupGone(); }, 30000));
    const qint64 stopTime = stopping.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }));
    EXPECT_EQ(m_alerts, 1);
    EXPECT_LT(m_worstLateness, 3000);
    std::printf(
        "1 GB printer: worst timer lateness %lld ms, stop %lld ms, console %lld characters, peak memory %ld MB\n",
        (long long)m_worstLateness, (long long)stopTime, (long long)m_console->length(), peakMemoryMB());
    EXPECT_LT(peakMemoryMB(), 1024);
}

// One line that never ends: each piece extends the same line, and what a piece costs must not grow with
// the line, or the console falls behind, the alert never comes and Stop waits behind a blocked loop.
TEST_F(RunawayTest, AHundredMegabyteLineWithoutANewlineAsksAtTheLimitAndStops)
{
    m_runner.setLargeOutputThreshold(10'000'000);
    startRun(QStringLiteral("head -c 100000000 /dev/zero | tr '\\0' a; sleep 600"));
    QElapsedTimer waiting;
    waiting.start();
    ASSERT_TRUE(waitUntil([&] { return m_alerts > 0 || !m_runner.isRunning(); }, 120000));
    const qint64 alertTime = waiting.elapsed();
    EXPECT_EQ(m_alerts, 1);
    // Past its scrollback limit the console keeps the newest text, between seven and ten tenths of the
    // limit (10,000,000 characters), so a console that holds that much has shown the run's output up to it.
    EXPECT_GE(m_console->length(), 7'000'000);
    EXPECT_LE(m_console->length(), 10'000'000);
    typeElsewhere();
    QElapsedTimer stopping;
    stopping.start();
    // Bounds that a blocked loop misses by far, with room for a loaded machine; the figures are printed.
    ASSERT_TRUE(waitUntil([&] { return groupGone(); }, 30000));
    const qint64 stopTime = stopping.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }));
    EXPECT_LT(m_worstLateness, 5000);
    std::printf("100 MB line: alert after %lld ms, worst timer lateness %lld ms, stop %lld ms, console %lld "
                "characters\n",
        (long long)alertTime, (long long)m_worstLateness, (long long)stopTime, (long long)m_console->length());
}

// The index of the first character where `a` and `b` differ; -1 when they are equal.
qsizetype firstDifference(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return i;
    }
    return a.size() == b.size() ? -1 : common;
}

TEST_F(RunawayTest, AFloodAndKeysTypedDuringItEndAsTheProgramWroteThem)
{
    // The flood is shown a turn at a time, its oldest text let go past a small scrollback limit, while
    // keys typed meanwhile go to the program (which does not echo them): the console ends with exactly
    // what the program wrote, and the typed line reaches the program whole.
    m_defaults->setInteger(1'000'000, QStringLiteral("ConsoleScrollbackLimit"));
    ConsoleEditorCore& core = m_console->textView()->core();
    constexpr int Lines = 300'000;
    startRun(QStringLiteral("stty -echo; seq 1 %1; read line; echo \"got:$line\"").arg(Lines));
    m_console->beginRunning();
    ASSERT_TRUE(waitUntil([&] { return m_console->length() > 0; }));
    ConsoleEditor* view = m_console->textView();
    QTest::keyClicks(view, QStringLiteral("ab"));
    QTest::qWait(20);
    QTest::keyClicks(view, QStringLiteral("c"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }, 60000));

    QString written;
    for (int i = 1; i <= Lines; ++i)
        written += QString::number(i) + u'\n';
    written += QStringLiteral("got:abc\n");
    const QString text = m_console->string();
    EXPECT_GT(core.droppedCharacters(), 0);
    ASSERT_EQ(core.droppedCharacters() + text.size(), written.size());
    const qsizetype difference = firstDifference(text, QStringView(written).sliced(core.droppedCharacters()));
    EXPECT_EQ(difference, -1) << "shown: " << text.mid(difference - 20, 40).toStdString()
                              << "\nwritten: "
                              << written.mid(core.droppedCharacters() + difference - 20, 40).toStdString();
}

TEST_F(RunawayTest, ABusyLoopAndFiftyChildrenIgnoringHangUpsEndOnStop)
{
    const QString commands[] = {
        QStringLiteral("while :; do :; done"),
        QStringLiteral("for i in $(seq 50); do (trap '' HUP; while :; do sleep 0.2; done) & done; wait"),
    };
    for (const QString& command : commands) {
        startRun(command);
        QTest::qWait(500);
        typeElsewhere();
        QElapsedTimer stopping;
        stopping.start();
        m_runner.stop();
        ASSERT_TRUE(waitUntil([&] { return groupGone(); }, 30000)) << command.toStdString();
        const qint64 stopTime = stopping.elapsed();
        EXPECT_LT(m_worstLateness, 3000) << command.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }));
        std::printf("%s: worst timer lateness %lld ms, stop %lld ms\n", qPrintable(command.left(20)),
            (long long)m_worstLateness, (long long)stopTime);
    }
}

} // namespace
} // namespace qv

/*
 * Checks what is reported when a run ends: the line for a fatal signal, the text a language's
 * error table gives for a status, and the processor and memory figures. The first tests feed fixed
 * statuses and text to the parsers. The last starts a real process and feeds the statistics
 * script's output through the same parser.
 */
#include "run/process.h"
#include "run/run_end.h"
#include "testsupport/qt_printers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace qv {
namespace {

TEST(RunEndTest, SignalLine)
{
    // A status above 256 carries a signal number on top of 256, so 265 is 256 + 9, and the 9 also
    // ends the scope name.
    const auto killed = RunEnd::signalMessage(265);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->text, QStringLiteral("Terminated due to signal: KILLED (9)\n"));
    EXPECT_EQ(killed->scopeName, QStringLiteral("console.error.signal.termination.9"));
    EXPECT_EQ(RunEnd::signalMessage(256 + SIGSEGV)->text,
        QStringLiteral("Terminated due to signal: SEGMENTATION FAULT (11)\n"));
    // Ordinary exit codes end at 255, 256 would mean signal 0, and 288 and 1003 lie 32 and more
    // above 256. None of them gets a signal line.
    for (int status : { 0, 1, 255, 256, 288, 1003 })
        EXPECT_FALSE(RunEnd::signalMessage(status)) << status;
}

TEST(RunEndTest, ErrorsTable)
{
    const QVariantMap errors
        = { { QStringLiteral("1"), QStringLiteral("first") }, { QStringLiteral(">0"), QStringLiteral("any") } };
    // The key equal to the status supplies the text, and the scope name ends in that status.
    EXPECT_EQ(RunEnd::errorsMessage(errors, 1),
        (RunEndMessage { QStringLiteral("first"), QStringLiteral("console.error.language-configuration.1") }));
    EXPECT_FALSE(RunEnd::errorsMessage(errors, 2));
    const QVariantMap ranges
        = { { QStringLiteral("<5"), QStringLiteral("low") }, { QStringLiteral(">100"), QStringLiteral("high") } };
    // Keys can also be bounds: 3 is below 5, 101 is above 100, and 50 meets neither, so it gets no
    // message.
    EXPECT_EQ(RunEnd::errorsMessage(ranges, 3)->text, QStringLiteral("low"));
    EXPECT_EQ(RunEnd::errorsMessage(ranges, 101)->text, QStringLiteral("high"));
    EXPECT_FALSE(RunEnd::errorsMessage(ranges, 50));
}

TEST(RunEndTest, StatisticsLines)
{
    // The first column is a percentage, so 150.0 becomes 1.5; the second is multiplied by 1000.
    const auto sample = RunEnd::parseStatistics(QStringLiteral("150.0 2048\n"), 0);
    ASSERT_TRUE(sample);
    EXPECT_DOUBLE_EQ(sample->cpu, 1.5);
    EXPECT_EQ(sample->memory, 2048000);
    // With 1 as the second argument the first line is dropped, and the line that is not numbers is
    // ignored. The rest is added up: 20 + 5 gives 0.25, and 200 + 7 gives 207000.
    const auto skipped = RunEnd::parseStatistics(QStringLiteral(" 10.0 100\nnoise\n 20.0 200\n  5 7\n"), 1);
    EXPECT_DOUBLE_EQ(skipped->cpu, 0.25);
    EXPECT_EQ(skipped->memory, 207000);
    EXPECT_FALSE(RunEnd::parseStatistics(QStringLiteral("PID CMD\n"), 0));
    EXPECT_FALSE(RunEnd::parseStatistics(QStringLiteral("1 2\n"), 1));
}

class Idle : public ProcessDelegate {
public:
    void processDidReadData(Process&, const QByteArray&) override { }
    void processDidReadStderrData(Process&, const QByteArray&) override { }
};

TEST(RunEndTest, StatisticsScriptMeasuresTheSession)
{
    Idle idle;
    auto process = Process::create(QStringLiteral("/bin/sleep"), { QStringLiteral("5") }, {}, 0, 0);
    process->start(&idle);
    QElapsedTimer timer;
    timer.start();
    // The process id is not set at once after start, and the script needs it as its argument.
    while (process->pid() <= 0 && timer.elapsed() < 10000)
        QThread::msleep(5);
    // The session lists only the spawning helper until the program is started from it, which a loaded
    // machine can hold back: ask again until the program shows.
    std::optional<RunStatisticsSample> sample;
    while (!sample && timer.elapsed() < 30000) {
        QProcess stats;
        stats.start(QStringLiteral("/bin/sh"), { RunEnd::statisticsScriptPath(), QString::number(process->pid()) });
        stats.waitForFinished();
        sample = RunEnd::parseStatistics(QString::fromLatin1(stats.readAllStandardOutput()), 0);
        if (!sample)
            QThread::msleep(20);
    }
    // Stopped before the assertion, because a failed ASSERT leaves the test at once and would skip
    // this call.
    process->stop();
    ASSERT_TRUE(sample);
    EXPECT_GT(sample->memory, 0);
}

} // namespace
} // namespace qv

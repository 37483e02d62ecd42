/*
 * Runs the same four gdb commands on a freshly compiled program in two ways, one at a time and all
 * queued at once, and expects identical answers. The fixture compiles the program in SetUp; each
 * test then calls start(), which launches gdb and returns once its first prompt is seen. Answers
 * arrive through handlers while waitUntil runs.
 */
#include "debugger/tests/prompt_process_test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Real gdb on a small C program, compiled here, driven as a debug run drives it.
class GdbPromptTest : public ::testing::Test {
protected:
    // A skip here also skips the test body, so a machine without the tools reports no failure.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gcc")).isEmpty())
            GTEST_SKIP() << "gdb and gcc are needed";
        m_program = m_folder.filePath(QStringLiteral("counter"));
        QProcess compiler;
        // Debug information and no optimisation keep one stop per source line and a readable count
        // variable, which the expected line numbers and values depend on.
        compiler.start(QStringLiteral("gcc"),
            { QStringLiteral("-g"), QStringLiteral("-O0"), QStringLiteral("-o"), m_program,
                QStringLiteral(QV_TEST_DATA_DIR "/counter.c") });
        ASSERT_TRUE(compiler.waitForFinished(60000));
        ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString();
    }

    void start()
    {
        // -nx keeps init files from changing the output. The -iex setting applies before the
        // program is loaded, the -ex ones after it. With pagination and confirmation off, gdb
        // never stops to ask a question that would be taken for missing output.
        auto child = Process::create(QStringLiteral("/usr/bin/gdb"),
            { QStringLiteral("-q"), QStringLiteral("-nx"), QStringLiteral("-iex"),
                QStringLiteral("set debuginfod enabled off"), QStringLiteral("-ex"),
                QStringLiteral("set pagination off"), QStringLiteral("-ex"), QStringLiteral("set confirm off"),
                m_program },
            test::processEnvironment(), 1000, 20);
        m_process = std::make_unique<PromptProcess>(
            child, PromptProcess::Option::WriteOnlyAtPrompt, QStringLiteral("^\\(gdb\\) $"), QList<PromptProcess::MessagePattern> {});
        ASSERT_TRUE(waitUntil([this] { return m_process->status() == PromptProcess::Status::AtPrompt; }));
    }

    // Declared first and so destroyed last: the process goes away before the folder that holds its
    // program.
    QTemporaryDir m_folder;
    QString m_program;
    std::unique_ptr<PromptProcess> m_process;
};

void expectAnswers(const QStringList& answers)
{
    ASSERT_EQ(answers.size(), 4);
    EXPECT_TRUE(answers[0].startsWith(QStringLiteral("Breakpoint 1 at "))) << answers[0].toStdString();
    EXPECT_TRUE(answers[0].contains(QStringLiteral("counter.c, line 5."))) << answers[0].toStdString();
    EXPECT_TRUE(answers[1].contains(QStringLiteral("Breakpoint 1, main () at "))) << answers[1].toStdString();
    EXPECT_TRUE(answers[1].endsWith(QStringLiteral("5\t    int count = 41;\n"))) << answers[1].toStdString();
    EXPECT_EQ(answers[2], QStringLiteral("6\t    count += 1;\n"));
    EXPECT_EQ(answers[3], QStringLiteral("count = 41\n"));
    // An answer holds only the output between the echoed command and the next prompt, neither of
    // the two included.
    for (const QString& answer : answers) {
        EXPECT_FALSE(answer.contains(QStringLiteral("(gdb)"))) << answer.toStdString();
        for (const char* command : { "break main", "run", "next", "info locals" })
            EXPECT_FALSE(answer.startsWith(QLatin1String(command))) << answer.toStdString();
    }
}

TEST_F(GdbPromptTest, EachCommandGetsExactlyItsOwnAnswer)
{
    start();
    EXPECT_EQ(m_process->promptString(), QStringLiteral("(gdb) "));
    QStringList answers;
    for (const char* command : { "break main", "run", "next", "info locals" }) {
        m_process->sendCommand(QLatin1String(command), {}, {}, [&](const QString& answer) { answers.append(answer); });
        // Waiting for an empty queue after each command keeps just one in flight.
        ASSERT_TRUE(waitUntil([&] { return m_process->queuedCommandCount() == 0; })) << command;
    }
    expectAnswers(answers);
}

TEST_F(GdbPromptTest, CommandsSentBackToBackAreAnsweredInOrder)
{
    start();
    QStringList answers;
    for (const char* command : { "break main", "run", "next", "info locals" })
        m_process->sendCommand(QLatin1String(command), {}, {}, [&](const QString& answer) { answers.append(answer); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 4; }));
    expectAnswers(answers);
    m_process->sendCommand(QStringLiteral("kill"));
    m_process->sendCommand(QStringLiteral("quit"));
}

} // namespace
} // namespace qv

/*
 * Tests the calls to a debugger script and what follows from them: parsed options, answers,
 * failures, error output, a hang, the named pipe of a debug run and the exit status that ends a
 * run. Most tests write a bash script into the fixture's folder, call it through the controller
 * and compare the answer with the log, the console or files the script touched. Option parsing and
 * output decoding are tested on plain text without a script.
 */
#include "debugger/debug_controller.h"
#include "debugger/tests/debug_controller_test_support.h"
#include "debugger/debugger_options.h"
#include "debugger/debugger_output_decoding.h"
#include "debugger/debugger_script.h"
#include "run/run_helper.h"
#include "run/runner.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv {
namespace {

TEST(DebuggerOptions, ItemsKeysAndValues)
{
    // White space is dropped only at the two ends of the whole text, so the key a loses its spaces
    // and x=y its tab. An item is split at its first equals sign, which leaves x=y as the value of
    // eq.
    const QVariantMap options = parseDebuggerOptions(QStringLiteral(
        "  a=1, b=2,int=3,float=1.5,word=maybe,empty=,novalue,=5,yes=Y,no=false,TRUE=True,neg=-4,eq=x=y\t"));
    struct Case {
        const char* key;
        QVariant value;
    };
    // Whole numbers, fractions and yes or no words become numbers, an empty value becomes 0, and
    // the rest stays text.
    const Case cases[] = {
        { "a", 1LL },
        { " b", 2LL }, // keys are not trimmed
        { "int", 3LL },
        { "float", 1.5 },
        { "word", QStringLiteral("maybe") },
        { "empty", 0LL },
        { "yes", 1LL },
        { "no", 0LL },
        { "TRUE", 1LL },
        { "neg", -4LL },
        { "eq", QStringLiteral("x=y") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.key);
        const QVariant value = options.value(QLatin1String(row.key));
        // QVariant compares numbers across types, so 1 and 1.0 would be equal; the type needs a
        // check of its own.
        EXPECT_EQ(value.typeId(), row.value.typeId());
        EXPECT_EQ(value, row.value);
    }
    EXPECT_FALSE(options.contains(QStringLiteral("b")));
    EXPECT_FALSE(options.contains(QStringLiteral("novalue")));
    EXPECT_FALSE(options.contains(QString()));
    // The size proves that the item without an equals sign and the one without a key left nothing
    // behind.
    EXPECT_EQ(options.size(), qsizetype(std::size(cases)));
}

using DebuggerScriptTest = test::DebugControllerTest;

TEST_F(DebuggerScriptTest, TheAnswerIsStandardOutputWithoutSurroundingLineBreaks)
{
    // The script prints its two arguments and then copies its standard input, so the answer shows
    // that both arrived. Only the outer line breaks go: the leading spaces, the trailing space of
    // "(gdb) " and the blank line in the middle stay.
    writeScript("printf '\\n\\n  %s \\n\\n' \"$1:$2\"; cat");
    EXPECT_EQ(script().run({ QStringLiteral("where-parse"), QStringLiteral("(gdb) ") }, QStringLiteral("raw\n")),
        QStringLiteral("  where-parse:(gdb)  \n\nraw"));
    EXPECT_FALSE(script().log().hasErrors());

    // Neither this name nor the empty one leads to a script, and the result is no answer at all,
    // not an empty one.
    m_controller->setDebugger(QStringLiteral("../../x"));
    EXPECT_EQ(script().run({ QStringLiteral("options") }), std::nullopt);
    m_controller->setDebugger(QString());
    EXPECT_EQ(script().run({ QStringLiteral("options") }), std::nullopt);
}

TEST_F(DebuggerScriptTest, AScriptThatFailsGivesNoAnswerAndLogsWhatItDid)
{
    writeScript("echo 'half an answer'; exit 1");
    EXPECT_EQ(script().run({ QStringLiteral("step-over") }), std::nullopt);
    const QString log = script().log().text();
    // The script is handed to /bin/bash as an argument, so the file needs no execute permission.
    EXPECT_TRUE(log.contains(
        QStringLiteral("debugger.sh exited with non-zero status 1. Invocation: /bin/bash %1 step-over").arg(m_scriptPath)))
        << log.toStdString();
    // The 15 bytes are the 14 characters of the text and the newline from echo. The output is kept
    // in the log although the caller gets none of it.
    EXPECT_TRUE(log.contains(QStringLiteral("debugger.sh stdout (15 bytes): half an answer"))) << log.toStdString();
    EXPECT_TRUE(m_console.lines.isEmpty());
}

TEST_F(DebuggerScriptTest, StandardErrorOfASuccessfulScriptGoesToTheConsoleAndTheLog)
{
    writeScript("echo 'no such operation' >&2");
    // A script that succeeds without output gives an empty string; callers can tell this from a
    // failure, which gives nullopt.
    EXPECT_EQ(script().run({ QStringLiteral("watch") }), QString());
    const QString log = script().log().text();
    // The 18 bytes are 17 characters and a newline.
    EXPECT_TRUE(log.contains(QStringLiteral("debugger.sh stderr produced 18 bytes. Invocation: /bin/bash %1 watch")
                                 .arg(m_scriptPath)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("debugger.sh stderr: no such operation\n"))) << log.toStdString();
    // The console line comes on the next turn of the event loop.
    EXPECT_TRUE(m_console.lines.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !m_console.lines.isEmpty(); }));
    EXPECT_EQ(m_console.lines,
        QStringList { QStringLiteral("console.debugger.debugger-script.stderr|no such operation\n") });
}

TEST_F(DebuggerScriptTest, AScriptThatHangsIsKilledAtTheLimit)
{
    // The sleep outlasts the limit, so the echo is never reached. The call blocks until the script
    // has ended, which is why the time around it measures the limit.
    writeScript("sleep 20; echo late");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(script().run({ QStringLiteral("continue") }), std::nullopt);
    // Killed at the limit, before it could answer.
    EXPECT_GE(timer.elapsed(), 9500);
    // A killed script is logged like any other that ends with a non-zero status.
    EXPECT_TRUE(script().log().text().contains(QStringLiteral("debugger.sh exited with non-zero status")));
}

TEST_F(DebuggerScriptTest, OptionsAreAskedOnceAndVerboseNeedsOnlyTheKey)
{
    const QString count = m_folder.filePath(QStringLiteral("asked"));
    // Each request for the options adds one line to the file, so its length counts how often the
    // script was asked.
    writeScript(QStringLiteral("[ \"$1\" = options ] && echo x >> '%1' && echo 'verbose_debugger=0,skip_first_n_output_lines=2'")
                    .arg(count)
                    .toUtf8());
    // The value is 0 and the debugger still counts as verbose, because only the presence of the
    // key matters.
    EXPECT_TRUE(m_controller->verboseDebugger());
    EXPECT_EQ(m_controller->debuggerOption(QStringLiteral("skip_first_n_output_lines")), QVariant(2LL));
    EXPECT_FALSE(m_controller->debuggerOption(QStringLiteral("kill_child_processes")).isValid());
    QFile file(count);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Three questions led to one call: the answer is kept, and a key missing from it does not
    // cause another.
    EXPECT_EQ(file.readAll(), QByteArray("x\n"));
    // No debugger: no option, and the script is not asked.
    EXPECT_FALSE(script().option(QStringLiteral("verbose_debugger"), QString()).isValid());
}

TEST_F(DebuggerScriptTest, AnOptionsAnswerThatDidNotComeIsAskedAgain)
{
    const QString count = m_folder.filePath(QStringLiteral("asked"));
    writeScript(QStringLiteral("echo x >> '%1'; exit 2").arg(count).toUtf8());
    EXPECT_FALSE(m_controller->verboseDebugger());
    EXPECT_FALSE(script().hasOption(QStringLiteral("verbose_debugger")));
    QFile file(count);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two questions, two lines: a failed answer is not remembered, so the next question runs the
    // script again.
    EXPECT_EQ(file.readAll(), QByteArray("x\nx\n"));
}

TEST_F(DebuggerScriptTest, TheStandardErrorPipeIsPrivateAndMadeOncePerDebugRun)
{
    writeScript("exit 0");
    // The first call makes the pipe and returns its path as the one variable; the second call
    // below returns nothing because the pipe already exists.
    const DebuggerScript::Environment first = m_controller->debuggerExtraEnvironment();
    ASSERT_EQ(first.size(), 1);
    const QString path = first.value(QStringLiteral("QV_DEBUGGER_CLIENT_STDERR"));
    EXPECT_EQ(path, script().stderrFilePath());
    struct stat pipe { };
    struct stat folder { };
    // lstat does not follow symbolic links, so the type and mode are those of the path itself.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &pipe), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    // The mask keeps the permission and special bits and drops the file type: only the owner may
    // read and write the pipe, and only the owner may enter its folder.
    EXPECT_EQ(pipe.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::getuid());

    EXPECT_TRUE(m_controller->debuggerExtraEnvironment().isEmpty());

    // Stopping removes the pipe with its folder and also forgets the debugger's name, so
    // setDebugger must be called again before the script can be used.
    m_controller->stop();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
    EXPECT_TRUE(script().stderrFilePath().isEmpty());
    EXPECT_TRUE(script().debugger().isEmpty());
}

TEST_F(DebuggerScriptTest, Status57StopsTheRunWithTheDebuggerFailedAlert)
{
    // The server and client only sleep, so nothing but status 57 from the options call can end the
    // run. With exec the sleep replaces bash and is the very process that gets stopped.
    writeScript("case \"$1\" in debugger-server|debugger-client) exec sleep 30 ;; options) exit 57 ;; esac");
    m_delegate.path = m_folder.filePath(QStringLiteral("program.c"));
    m_delegate.language.debugger = QStringLiteral("fake");
    m_delegate.language.debuggerScriptPath = m_scriptPath;
    QString alertedFor;
    // Answers at once with Close, so the run ends without waiting for a user.
    m_runner.setDebuggerFailedAlert([&](const QString& debugger, std::function<void(Runner::DebuggerFailedChoice)> handler) {
        alertedFor = debugger;
        handler(Runner::DebuggerFailedChoice::Close);
    });
    // A run starts once the login shell has told its PATH; here the PATH is known first, so the run
    // starts before run() returns and its files can be looked at before the script's answer comes.
    bool pathKnown = false;
    RunHelper::whenPathVariableIsKnown(nullptr, [&pathKnown] { pathKnown = true; });
    ASSERT_TRUE(waitUntil([&] { return pathKnown; }));
    m_runner.run(Runner::DebugMode);
    ASSERT_TRUE(m_runner.isDebugging());
    // Copied now, because the path is cleared when the run stops and is needed at the end to check
    // that the pipe is gone.
    const QString pipe = script().stderrFilePath();
    EXPECT_FALSE(pipe.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !alertedFor.isEmpty(); }));
    EXPECT_EQ(alertedFor, QStringLiteral("fake"));
    EXPECT_FALSE(m_runner.isRunning());
    // The delegate hears of the end exactly once, with status 1.
    EXPECT_EQ(m_delegate.finishes, QList<int> { 1 });
    EXPECT_FALSE(m_controller->promptProcess());
    EXPECT_FALSE(QFileInfo::exists(pipe));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Debugger output in UTF-8 or in Latin-1: Latin-1 text keeps its accented letters also where a few of its
// bytes look like a UTF-8 sequence, and UTF-8 with a stray byte stays UTF-8.
TEST(DebuggerOutputDecoding, Latin1TextKeepsItsAccentedLetters)
{
    // The first two rows give the same text from different bytes: é is c3 a9 in UTF-8 and e9 in
    // Latin-1. Where fromLatin1 builds the expected text, each byte stands for one character, so
    // ed a0 80 must come out as three.
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        { "caf\xc3\xa9 na\xc3\xafve", QStringLiteral("café naïve") },
        { "caf\xe9 na\xefve", QStringLiteral("café naïve") },
        // Latin-1 whose "\xed\xa0\x80" has the shape of a UTF-8 sequence (it would be a surrogate).
        { "caf\xe9 \xed\xa0\x80 d\xe9j\xe0", QString::fromLatin1("caf\xe9 \xed\xa0\x80 d\xe9j\xe0") },
        // An overlong form and a code point above U+10FFFF are no sequences either.
        { "\xe0\x80\xaf \xe9t\xe9", QString::fromLatin1("\xe0\x80\xaf \xe9t\xe9") },
        { "\xf4\x90\x80\x80 \xe9t\xe9", QString::fromLatin1("\xf4\x90\x80\x80 \xe9t\xe9") },
        // Mostly UTF-8 with one stray byte: UTF-8, the stray byte replaced.
        { "r\xc3\xa9sum\xc3\xa9 \xff", QStringLiteral("résumé \uFFFD") },
        { "plain", QStringLiteral("plain") },
    };
    // A failure prints the bytes as hex, since they need not be valid text.
    for (const auto& row : cases)
        EXPECT_EQ(decodeDebuggerOutput(row.bytes), row.text) << row.bytes.toHex().toStdString();
}

} // namespace
} // namespace qv

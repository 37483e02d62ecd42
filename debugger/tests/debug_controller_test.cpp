// A debug run of the fake debugger (tests/data/fake_debugger.sh) through a bundle script the test writes:
// the stops it reports, what the controller marks and asks, and how it tells paused from running.
#include "debugger/tests/debug_controller_test_support.h"

#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace qv {
namespace {

// The documents as a test sees them: what was marked where, and which tabs were selected.
class RecordingLink : public DebugDocumentLink {
public:
    QList<FileBreakpoint> breakpoints() override { return initialBreakpoints; }
    std::optional<QString> filePathOfBreakpointSender(const void* sender) override
    {
        return senders.contains(sender) ? std::optional<QString>(senders.value(sender)) : std::nullopt;
    }
    bool hasBreakpointAtLine(quint64 line) override { return breakpointLines.contains(line); }
    bool isTemporaryBreakpoint(const QVariant& breakpoint) const override { return breakpoint.toBool(); }
    void setRecordingLineAdjustments(bool) override { }
    void setHighlightedLine(quint64 line) override
    {
        if (line != 0)
            highlightLine(QString(), line, QStringLiteral("Paused"), 2, false);
    }
    void highlightLine(const QString& path, quint64 line, const QString& text, int type, bool) override
    {
        marks.append(QStringLiteral("%1:%2 %3 (%4)").arg(path).arg(line).arg(text).arg(type));
    }
    void clearHighlightedLine(const QString&) override { }
    std::optional<bool> breakpointAtLine(const QString& path, quint64 line) override
    {
        return path.isEmpty() && breakpointLines.contains(line) ? std::optional<bool>(false) : std::nullopt;
    }
    bool isFileOpen(const QString& path) override { return openFiles.contains(path); }
    bool openFile(const QString& path) override
    {
        opened.append(path);
        openFiles.append(path);
        return true;
    }
    void setAlternateFile(const QString& path, bool alternate) override
    {
        alternates.append((alternate ? QStringLiteral("+") : QStringLiteral("-")) + path);
    }
    void selectTab(const QString& path) override { tabs.append(path); }
    void setStatus(int status, const QString&) override { statuses.append(status); }

    QList<FileBreakpoint> initialBreakpoints;
    QHash<const void*, QString> senders;
    QList<quint64> breakpointLines;
    QStringList openFiles;
    QStringList marks;
    QStringList opened;
    QStringList alternates;
    QStringList tabs;
    QList<int> statuses;
};

class FakeDebugging : public test::DebugControllerTest {
protected:
    void SetUp() override
    {
        test::DebugControllerTest::SetUp();
        auto link = std::make_unique<RecordingLink>();
        m_link = link.get();
        m_controller->setDocumentLink(std::move(link));
        writeFile(QStringLiteral("program.c"), "int main(void) { return 0; }\n");
    }
    void TearDown() override
    {
        m_runner.stop();
        waitUntil([&] { return !m_runner.isRunning(); }, 5000);
    }
    // A bundle over the fake debugger: "where" is answered by where.json (its parse reads that file),
    // every operation it is asked is logged to ops.log with its arguments, every line the debugger reads
    // to read.log. `cases` adds or overrides operations.
    void writeBundle(const QString& options, const QString& cases = {})
    {
        const QString dir = m_folder.path();
        writeScript(QStringLiteral("dir='%1'\n"
                                   "echo \"$*\" >> \"$dir/ops.log\"\n"
                                   "case \"$1\" in\n"
                                   "%3"
                                   "  prompt-pattern) echo '^\\(fake\\) $' ;;\n"
                                   "  options) echo '%2' ;;\n"
                                   "  launch) echo 'say launched' ;;\n"
                                   "  continue) echo 'say continuing' ;;\n"
                                   "  step-over) echo 'say stepped' ;;\n"
                                   "  step-in) echo 'say stepped in' ;;\n"
                                   "  where) echo 'say where' ;;\n"
                                   "  where-parse) cat \"$dir/where.json\" 2>/dev/null ;;\n"
                                   "  variables) echo 'say vars' ;;\n"
                                   "  variables-parse) cat \"$dir/vars.json\" 2>/dev/null ;;\n"
                                   "  breakpoint-set) echo \"say set $2:$3 $4\" ;;\n"
                                   "  breakpoint-clear) echo \"say clear $2:$3\" ;;\n"
                                   "  debugger-server) exec sleep 600 ;;\n"
                                   "  debugger-client) FAKE_LOG=\"$dir/read.log\" exec /bin/bash '%4' ;;\n"
                                   "esac\n")
                        .arg(dir, options, cases, QStringLiteral(QV_TEST_DATA_DIR "/fake_debugger.sh"))
                        .toUtf8());
    }
    void where(const QByteArray& json) { writeFile(QStringLiteral("where.json"), json); }
    QStringList logLines(const QString& name)
    {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool paused(int ms = 10000)
    {
        return waitUntil([&] { return m_controller->isUserInterfacePaused(); }, ms);
    }

    RecordingLink* m_link = nullptr;
};

// Several threads: the mark's text names the thread of the reason; the frames list sorts the threads.
TEST_F(FakeDebugging, AStopMarksTheCurrentLineWithTheReasonOfItsThread)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    where(R"([{"file":"program.c","line":5,"thread":"2","name":"work","current":true},
              {"file":"program.c","line":9,"thread":"main","name":"main","stop_reason":"signal caught"}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    EXPECT_EQ(m_link->marks.last(), QStringLiteral(":5 Thread: main: signal caught (2)"));
    EXPECT_EQ(m_controller->currentLine(), 5u);
    ASSERT_EQ(m_controller->stack().size(), 2);
    EXPECT_EQ(m_controller->stack()[0].displayName, QStringLiteral("Thread: main"));
    EXPECT_EQ(m_controller->stack()[1].displayName, QStringLiteral("Thread 2"));
    EXPECT_EQ(m_controller->selectedFrameIndex(), 0);
}

// An answer that holds only an error names no place: the program is not shown paused and the error is
// logged.
TEST_F(FakeDebugging, AnErrorOnlyAnswerShowsNoStopAndIsLogged)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    where(R"([{"error":"no frame selected"}])");
    debug();
    ASSERT_TRUE(waitUntil([&] { return m_controller->debuggerLog().text().contains(QStringLiteral("no frame selected")); }))
        << log();
    m_runner.stop();
    EXPECT_TRUE(m_controller->debuggerLog().text().contains(
        QStringLiteral("Error: Debugger \"where\" command error: no frame selected")))
        << log();
    EXPECT_FALSE(m_controller->isUserInterfacePaused());
    EXPECT_TRUE(m_link->marks.filter(QStringLiteral("no frame")).isEmpty());
}

// Stopped inside a library while stepping over: the nearest frame of the debugged file is marked and
// the debugger is asked to switch to it, after which it reports that frame as current.
TEST_F(FakeDebugging, AStopInALibraryMarksTheNearestFrameOfTheDebuggedFileAndSelectsIt)
{
    writeFile(QStringLiteral("selected.json"),
        R"([{"file":"/usr/lib/libc.so.6","line":40,"name":"memcpy","frame_number":"0"},
            {"file":"program.c","line":7,"name":"main","frame_number":"1","current":true}])");
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  select-frame) cp \"$dir/selected.json\" \"$dir/where.json\"; echo \"say frame $2 $3 $4 $5\" ;;\n"));
    where(R"([{"file":"/usr/lib/libc.so.6","line":40,"name":"memcpy","frame_number":"0","current":true},
              {"file":"program.c","line":7,"name":"main","frame_number":"1"}])");
    debug();
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).contains(QStringLiteral("say frame 1 0 0 0")); }))
        << log();
    EXPECT_EQ(m_link->marks.value(0), QStringLiteral(":7 Paused (2)"));
    ASSERT_TRUE(paused()) << log();
    EXPECT_EQ(m_link->marks.last(), QStringLiteral(":7 Paused (2)"));
    EXPECT_EQ(m_controller->selectedFrameIndex(), 1);
    EXPECT_TRUE(m_link->opened.isEmpty());
}

// A frame in another file of the project: after a step in, a file that is not open is opened, becomes
// the alternate document with the line marked; the next stop there reuses its tab.
TEST_F(FakeDebugging, AStepIntoAnotherFileOpensItAndMarksTheLine)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    const QString other = m_folder.filePath(QStringLiteral("util.c"));
    writeFile(QStringLiteral("util.c"), "int twice(int x)\n{\n    return 2 * x;\n}\n");
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    where(QStringLiteral(R"([{"file":"%1","line":3,"current":true},{"file":"program.c","line":3}])").arg(other).toUtf8());
    m_controller->stepIn();
    ASSERT_TRUE(waitUntil([&] { return m_link->marks.last().startsWith(other); })) << log();
    EXPECT_EQ(m_link->marks.last(), other + QStringLiteral(":3 Step In (2)"));
    EXPECT_EQ(m_link->opened, QStringList { other });
    EXPECT_EQ(m_link->alternates, QStringList { QStringLiteral("+") + other });
    EXPECT_EQ(m_link->tabs.last(), other);
    EXPECT_EQ(m_controller->alternateFile(), other);

    const qsizetype marks = m_link->marks.size();
    m_controller->stepOver();
    ASSERT_TRUE(waitUntil([&] { return m_link->marks.size() > marks; })) << log();
    EXPECT_EQ(m_link->marks.last(), other + QStringLiteral(":3 Step Over (2)"));
    EXPECT_EQ(m_link->opened.size(), 1);
    EXPECT_EQ(m_link->alternates.size(), 1);
}

// "variables-parse" answering nothing: the debugger's own output is read as the JSON.
TEST_F(FakeDebugging, AnEmptyVariablesParseAnswerReadsTheDebuggersOutput)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  variables) echo 'say [{\"name\":\"raw\",\"value\":\"1\"}]' ;;\n  variables-parse) ;;\n"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    ASSERT_TRUE(waitUntil([&] { return !m_controller->variables().isEmpty(); })) << log();
    EXPECT_EQ(m_controller->variables().first()->name, QStringLiteral("raw"));
    EXPECT_EQ(m_controller->variables().first()->valueText(), QStringLiteral("1"));
}

} // namespace
} // namespace qv

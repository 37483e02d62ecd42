// What small real sessions of each debugger print (recorded by tests/data/real/record.sh) becomes the
// frames and variables the debugger pane shows, through the parser its bundle uses.
#include "debugger/debugger_json.h"
#include "debugger/debugger_locations.h"
#include "debugger/debugger_variables_merge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

const QString Data = QStringLiteral(QV_TEST_DATA_DIR "/real/");
const QString Bundles = QStringLiteral(QV_TEST_DATA_DIR "/bundles/");
const QString Tools = QStringLiteral(QV_TOOLS_DIR "/");

// Runs the parser on the recorded text; its standard output.
QString parse(const QStringList& command, const QString& recording)
{
    QFile input(Data + recording);
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << recording.toStdString();
    static QTemporaryDir privateFolder; // tracolin keeps jdb's answers only in a folder of the user's own
    QFile::setPermissions(privateFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_TMPDIR"), privateFolder.path());
    environment.insert(QStringLiteral("QV_FILE"), QStringLiteral("/work/Area.java"));
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    process.write(input.readAll());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "name file:line" per frame in stack order, "*" after the current one.
QStringList frameRows(const QString& json, qsizetype count)
{
    const std::optional<QJsonArray> array = readDebuggerJsonArray(json);
    if (!array)
        return { QStringLiteral("unreadable: ") + json };
    const DebuggerStack stack = DebuggerLocations::buildStack(DebuggerLocations::prepare(*array));
    QStringList rows;
    for (const DebuggerStackThread& thread : stack) {
        for (const DebuggerFrame& frame : thread.frames) {
            QString row = frame.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                + QFileInfo(frame.value(QStringLiteral("file")).toString()).fileName() + QLatin1Char(':')
                + QString::number(DebuggerLocations::lineOf(frame));
            if (DebuggerLocations::isCurrent(frame))
                row += QLatin1Char('*');
            rows.append(row);
        }
    }
    return rows.mid(0, count);
}

// "name = value : type", members indented by two blanks.
void variableRows(const DebuggerVariables& variables, const QString& indent, QStringList& rows)
{
    for (const DebuggerVariablePtr& variable : variables) {
        QString row = indent + variable->name;
        if (!variable->isContainer())
            row += QStringLiteral(" = ") + variable->valueText();
        if (!variable->type.isEmpty())
            row += QStringLiteral(" : ") + variable->type;
        rows.append(row);
        variableRows(variable->children(), indent + QStringLiteral("  "), rows);
    }
}

QStringList variableRows(const QString& json)
{
    const std::optional<QJsonArray> array = readDebuggerJsonArray(json);
    if (!array)
        return { QStringLiteral("unreadable: ") + json };
    DebuggerVariables variables;
    mergeDebuggerVariables(*array, variables, 1);
    QStringList rows;
    variableRows(variables, QString(), rows);
    return rows;
}

struct Recording {
    const char* name;
    QStringList command;
    const char* recording;
    QStringList frames; // the first frames, or the variables
    qsizetype frameCount = -1; // all frames; -1 for a variables listing
};

TEST(RealDebuggerOutput, EachDebuggersAnswerGivesItsFramesAndVariables)
{
    const QString gdb = Bundles + QStringLiteral("gdb.qvDebugger/debugger.sh");
    const QString pdb = Bundles + QStringLiteral("pdb.qvDebugger/debugger.sh");
    const Recording recordings[] = {
        { "gdb where", { "/bin/bash", gdb, "where-parse", "(gdb) " }, "gdb-where.txt",
            { "area area.c:9*", "main area.c:15" }, 2 },
        { "gdb info locals", { "/bin/bash", gdb, "variables-parse" }, "gdb-locals.txt",
            { "doubled", "  x = 6", "  y = 8", "result = 96" } },
        { "lldb bt", { Tools + "framlex", "--stack" }, "lldb-bt.txt",
            { "area area.c:9*", "main area.c:15", "__libc_start_call_main libc_start_call_main.h:58",
                "__libc_start_main_impl libc-start.c:360", "_start area:0" },
            5 },
        { "lldb frame variable", { Tools + "framlex", "--variables" }, "lldb-frame-variable.txt",
            { "corner : point", "  x = 3", "  y = 4", "scale = 2 : int", "doubled : point", "  x = 6", "  y = 8",
                "result = 96 : int" } },
        { "jdb where", { Tools + "tracolin", "jdb", "where", "main[1] " }, "jdb-where.txt",
            { "Area.area Area.java:5*", "Area.main Area.java:9" }, 2 },
        { "jdb locals", { Tools + "tracolin", "jdb", "variables" }, "jdb-locals.txt",
            { "corner = int[2]", "scale = 2", "doubled = int[2]", "result = 96" } },
        { "perl T", { Tools + "tracolin", "perldebug", "where" }, "perl-where.txt",
            { "main::area() area.pl:11*", " area.pl:14" }, 2 },
        { "perl V", { Tools + "tracolin", "perldebug", "variables" }, "perl-variables.txt",
            { "$corner", "  'x' = 3", "  'y' = 4", "$result = 96", "@doubled", "  0 = 6", "  1 = 8" } },
        { "node pause", { Tools + "tracolin", "node", "where" }, "node-pause.txt",
            { "area area.js:25*", "main area.js:28", "(anonymous) area.js:29", "Module._compile loader:1521" }, 4 },
        { "pdb where", { "/bin/bash", pdb, "where-parse", "(Pdb) " }, "pdb-where.txt",
            { "area area.py:4*", "main area.py:9", "<module> area.py:13" }, 3 },
    };
    for (const Recording& row : recordings) {
        SCOPED_TRACE(row.name);
        const QString json = parse(row.command, QString::fromLatin1(row.recording));
        if (row.frameCount < 0)
            EXPECT_EQ(variableRows(json), row.frames) << json.toStdString();
        else
            EXPECT_EQ(frameRows(json, row.frameCount), row.frames) << json.toStdString();
    }
}

// lldb stops the program for a moment at the dynamic loader's events and resumes it by itself: a stack
// asked in that moment (a busy machine makes it likely) is no place the program paused at, else the
// program would wait there while the real stop at a breakpoint went by unseen.
TEST(RealDebuggerOutput, LldbsStopAtALoaderEventNamesNoPlace)
{
    const QString lldb
        = qEnvironmentVariable("QV_RESOURCES_DIR") + QStringLiteral("/Debuggers/lldb.qvDebugger/debugger.sh");
    ASSERT_TRUE(QFile::exists(lldb)) << lldb.toStdString();
    const QString path = Tools + QLatin1Char(':') + qEnvironmentVariable("PATH");
    const QStringList command { QStringLiteral("/usr/bin/env"), QStringLiteral("PATH=") + path,
        QStringLiteral("/bin/bash"), lldb, QStringLiteral("where-parse"), QStringLiteral("(lldb) ") };
    EXPECT_EQ(parse(command, QStringLiteral("lldb-bt-loader-event.txt")).trimmed(), QString());
    EXPECT_EQ(frameRows(parse(command, QStringLiteral("lldb-bt.txt")), 2),
        QStringList({ QStringLiteral("area area.c:9*"), QStringLiteral("main area.c:15") }));
}

} // namespace
} // namespace qv

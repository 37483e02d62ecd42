// Stopping a run that floods the console, as a user does it: Run, the large-output question answered
// either way (or never shown), then Ctrl+. — nothing of the run is left a moment later.

#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "run/console.h"

#include <QDir>
#include <QFile>

namespace qv::e2e {
namespace {

// The processes of this user whose command line is exactly `words`.
QList<int> processesRunning(const QStringList& words)
{
    const QByteArray wanted = words.join(QChar(0)).toLocal8Bit() + '\0';
    QList<int> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted)
            found << pid;
    }
    return found;
}

struct Flood {
    const char* program;
    QStringList command;
};

class ConsoleStop : public E2ETest {
protected:
    // Runs each flood, answers the large-output question "Continue Run" (or stops the flood before the
    // question comes), presses Ctrl+. and checks that the program is gone.
    void stopFloods(std::initializer_list<Flood> floods, bool continueRun)
    {
        int index = 0;
        for (const Flood& flood : floods) {
            SCOPED_TRACE(flood.program);
            QString asked;
            if (continueRun)
                answerNextMessageBox(&asked, 1);
            open(writeFile(QStringLiteral("flood%1.sh").arg(index++), flood.program));
            press(QStringLiteral("Ctrl+R"));
            ::qv::Console& console = program().document()->console();
            ASSERT_TRUE(waitUntil([&] { return !processesRunning(flood.command).isEmpty(); }, 30000));
            if (continueRun)
                ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 60000)) << "no large-output question";
            else
                ASSERT_TRUE(waitUntil([&] { return console.string().size() > 100000; }, 30000));
            processEvents(300);
            ASSERT_FALSE(processesRunning(flood.command).isEmpty()) << "the flood ended by itself";
            press(QStringLiteral("Ctrl+."));
            EXPECT_TRUE(waitUntil([&] { return processesRunning(flood.command).isEmpty(); }, 3000))
                << "still running after Stop";
            program().closeAllWindows();
        }
    }
};

TEST_F(ConsoleStop, CtrlPeriodEndsLinesTheUserLetContinue)
{
    stopFloods({ { "seq 1 9000001\n", { "seq", "1", "9000001" } } }, true);
}

TEST_F(ConsoleStop, CtrlPeriodEndsAStreamTheUserLetContinue)
{
    stopFloods({ { "yes e2e-flood-continued\n", { "yes", "e2e-flood-continued" } } }, true);
}

TEST_F(ConsoleStop, CtrlPeriodEndsAFloodBeforeTheQuestion)
{
    stopFloods({ { "seq 1 9000002\n", { "seq", "1", "9000002" } },
                   { "yes e2e-flood-unasked\n", { "yes", "e2e-flood-unasked" } } },
        false);
}

} // namespace
} // namespace qv::e2e

#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "run/console.h"

#include <QFile>
#include <QMainWindow>

namespace qv::e2e {
namespace {

using RunRepeat = E2ETest;

QString shownStatus(QWidget* window)
{
    for (QWidget* child : window->findChildren<QWidget*>(QStringLiteral("runStatusItem"))) {
        if (child->isVisible() && child->height() > 0)
            return Document::itemString(qobject_cast<EditorBarItem*>(child));
    }
    return QString();
}

} // namespace

// A short program run again and again, each run as soon as the last one has shown its end, saved or
// edited before each run: every run ends with its status, none stays at "Running..." after its output
// has come.
TEST_F(RunRepeat, EveryRunOfAShortProgramShowsItsEnd)
{
    struct Case {
        const char* file;
        QByteArray source;
        QString edit;
    };
    const Case cases[] = {
        { "count.sh", "n=$(cat count 2>/dev/null); n=$((n + 1)); echo \"$n\" > count; echo \"run number $n\"\n", {} },
        { "count.py",
            "import os\nn = int(open('count').read()) + 1 if os.path.exists('count') else 1\n"
            "open('count', 'w').write(str(n))\nprint('run number', n)\n",
            QStringLiteral("#\n") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        QFile::remove(folder.filePath(QStringLiteral("count")));
        const QString path = writeFile(QString::fromLatin1(row.file), row.source);
        open(path);
        for (int run = 1; run <= 30; ++run) {
            SCOPED_TRACE(run);
            if (!row.edit.isEmpty()) {
                press(QStringLiteral("Ctrl+End"));
                type(row.edit);
            }
            press(QStringLiteral("Ctrl+R"));
            const QString output = QStringLiteral("run number %1\n").arg(run);
            ASSERT_TRUE(waitUntil([&] { return program().document()->console().string().contains(output); }, 60000))
                << program().document()->console().string().toStdString();
            ASSERT_TRUE(waitUntil(
                [&] {
                    return !program().document()->isProcessing()
                        && shownStatus(window()) == QStringLiteral("Run Succeeded");
                },
                30000))
                << shownStatus(window()).toStdString();
        }
        program().closeAllWindows();
    }
}

} // namespace qv::e2e

namespace qv::e2e {

// Run chosen again while the last run is still starting or going: each new run replaces the last, and
// the last one ends with its status.
TEST_F(RunRepeat, RunChosenAgainWhileRunningEndsWithTheLastRun)
{
    // A run replaced mid-way is killed wherever it is: the program keeps no state between runs.
    open(writeFile(QStringLiteral("short.py"), "import sys\nprint('ran with', sys.argv[0])\n"));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        for (int again = 0; again < 4; ++again) {
            press(QStringLiteral("Ctrl+R"));
            processEvents((round * 7 + again * 13) % 60);
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                return !program().document()->isProcessing()
                    && shownStatus(window()) == QStringLiteral("Run Succeeded");
            },
            60000))
            << shownStatus(window()).toStdString() << "\n"
            << program().document()->console().string().toStdString();
    }
}

} // namespace qv::e2e

// How completion answers when its tools are slow, hang or are missing, in the assembled program: the
// document's words show while a tool still works, and a tool that fails leaves one line naming it and the
// cause, beside the candidates of the others.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/modules/tern_completion_module.h"
#include "completion/panel/completion_panel_window.h"
#include "platform/user_defaults.h"
#include "run/python_helper.h"
#include "run/run_helper.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

namespace qv::e2e {
namespace {

using namespace std::chrono_literals;

class CompletionDeliveryE2E : public CompletionPanelE2ETest {
protected:
    void SetUp() override
    {
        useShippedCompletionScripts();
        CompletionPanelE2ETest::SetUp();
    }
    void TearDown() override
    {
        CompletionController::setModuleTimeLimit(0ms);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("PATH"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
        PythonHelper::clearCache();
        CompletionPanelE2ETest::TearDown();
    }
    // An executable shell script named `name` in the tools folder.
    void writeTool(const QString& name, const QByteArray& body)
    {
        QFile tool(tools.filePath(name));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n" + body);
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The PATH the tools run with, instead of the login shell's.
    static void setPath(const QString& path)
    {
        UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().setObject(path, QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
    }
    // The PATH starts with the tools folder.
    void usePathFirst()
    {
        setPath(tools.path() + QStringLiteral(":/usr/bin:/bin"));
        // The interpreter is looked up afresh.
        PythonHelper::clearCache();
    }
    // The controller's errors, for a failure's message.
    std::string errors()
    {
        QStringList all;
        for (const CompletionError& e : controller().completionErrorsIncludingSuppressed(true))
            all.append(e.message);
        return QString(QStringLiteral(" errors: ") + all.join(QStringLiteral(" | "))).toStdString();
    }
    QTemporaryDir tools;
};

TEST_F(CompletionDeliveryE2E, TheDocumentsWordsShowWhilePythonHangsAndThenItsTimeOutIsNamed)
{
    // The Python of the run environment never answers.
    writeTool(QStringLiteral("python3"), "exec /bin/sleep 60\n");
    usePathFirst();
    CompletionController::setModuleTimeLimit(8000ms);

    openAtEnd(QStringLiteral("words.py"), "alphabet_soup = 1\nalpha");
    pressCompletionKey();
    bool pythonStillWorking = false;
    ASSERT_TRUE(waitUntil([&] {
        if (!panel()->isVisible() || !rows().contains(QStringLiteral("alphabet_soup")))
            return false;
        pythonStillWorking = controller().isGeneratingCompletions();
        return true;
    }, 20000)) << "the document's word is listed";
    EXPECT_TRUE(pythonStillWorking) << "the word came before the hanging tool was given up";

    ASSERT_TRUE(waitUntil([&] { return panel()->descriptionText().contains(QStringLiteral("python3 timed out")); }, 20000))
        << qPrintable(panel()->descriptionText());
    EXPECT_TRUE(rows().contains(QStringLiteral("alphabet_soup"))) << "the list stays beside the error";
    const QStringList lines = panel()->descriptionText().split(u'\n');
    EXPECT_EQ(lines.filter(QStringLiteral("python3")).size(), 1) << "one line names the tool";
    EXPECT_TRUE(panel()->descriptionText().contains(QStringLiteral("[Ignore]")));

    // The Python that hung is not asked again: the next request starts another, which answers. A fresh
    // interpreter loading its completion library on a busy machine may need more than the short limit
    // above: it gets the program's own.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return;
    writeTool(QStringLiteral("python3"), "exec /usr/bin/python3 \"$@\"\n");
    CompletionController::setModuleTimeLimit(0ms);
    closePanel();
    processEvents(50);
    type(QStringLiteral("\nalphab"));
    pressCompletionKey();
    ASSERT_TRUE(panelShown(int(CompletionController::moduleTimeLimit().count()) + 5000)) << errors();
    EXPECT_FALSE(panel()->descriptionText().contains(QStringLiteral("timed out"))) << qPrintable(panel()->descriptionText());
    EXPECT_TRUE(rows().contains(QStringLiteral("alphabet_soup")));
}

TEST_F(CompletionDeliveryE2E, WithoutNodeAMemberListsTheDocumentsWordAndALineSaysNodeIsMissing)
{
    if (TernCompletionModule::ternScript().isEmpty())
        GTEST_SKIP() << "the build installed no tern";
    // A PATH without node.
    setPath(tools.path());

    openAtEnd(QStringLiteral("object.js"), "var myObject = { alpha: 1, beta: 2 };\nmyObject.al");
    pressCompletionKey();
    ASSERT_TRUE(waitUntil([&] { return panel()->isVisible() && rows().contains(QStringLiteral("alpha")); }, 20000))
        << qPrintable(rows().join(u' '));
    ASSERT_TRUE(waitUntil([&] { return panel()->descriptionText().contains(QStringLiteral("node is missing")); }, 20000))
        << qPrintable(panel()->descriptionText()) << errors();
    EXPECT_TRUE(rows().contains(QStringLiteral("alpha")));
}

TEST_F(CompletionDeliveryE2E, ACrashingPythonIsNamedWithItsExitStatus)
{
    writeTool(QStringLiteral("python3"), "echo 'Fatal Python error: broken' >&2\nexit 3\n");
    usePathFirst();
    openAtEnd(QStringLiteral("crash.py"), "gamma_ray = 1\ngam");
    pressCompletionKey();
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(waitUntil([&] { return panel()->descriptionText().contains(QStringLiteral("python3 crashed")); }, 20000))
        << qPrintable(panel()->descriptionText()) << errors();
    EXPECT_TRUE(panel()->descriptionText().contains(QStringLiteral("python3 crashed (exit status 3): Fatal Python error: broken")))
        << qPrintable(panel()->descriptionText());
    EXPECT_TRUE(rows().contains(QStringLiteral("gamma_ray")));
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// Many requests in a row, in the languages with the most modules: every one ends in a shown panel (a list,
// or "No Completions"), however the requests before it ended.
TEST_F(CompletionDeliveryE2E, TwoHundredRequestsEachEndInAPanel)
{
    struct File {
        const char* name;
        QByteArray text;
    };
    const File files[] = {
        { "stress.c", "#include <stdio.h>\nint counter_value = 0;\nint main(void) {\n    cou" },
        { "stress.sh", "#!/bin/bash\necho hello\nlist_files=1\nec" },
        { "stress.py", "import os\nvalue_one = 1\nval" },
    };
    int ended = 0;
    QStringList missed;
    for (const File& file : files) {
        openAtEnd(QString::fromLatin1(file.name), file.text);
        for (int i = 0; i < 67; ++i) {
            // Each request closed with Escape as soon as it shows, while its slower modules may still work.
            press(QStringLiteral("Ctrl+Space"));
            if (waitUntil([] { return panel()->isVisible() && panel()->QWidget::isVisible(); }, 10000))
                ++ended;
            else
                missed.append(QStringLiteral("%1 #%2").arg(QLatin1String(file.name)).arg(i));
            press(QStringLiteral("Escape"));
            if (panel()->isVisible())
                missed.append(QStringLiteral("%1 #%2 stayed open").arg(QLatin1String(file.name)).arg(i));
        }
        controller().setMode(CompletionModeIdle);
        program().closeAllWindows();
    }
    EXPECT_EQ(ended, 3 * 67) << qPrintable(missed.join(QStringLiteral(", ")));
}

} // namespace
} // namespace qv::e2e

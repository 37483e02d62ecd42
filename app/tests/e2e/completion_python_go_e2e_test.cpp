// Python and Go in the assembled program: Python completes through the shipped jedi script, Go through gocode
// on the run environment's PATH (here a stand-in that records how it was called).
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/modules/go_completion_module.h"
#include "completion/panel/completion_panel_window.h"
#include "documents/document.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace qv::e2e {
namespace {

class CompletionToolsE2E : public CompletionPanelE2ETest {
protected:
    void SetUp() override
    {
        useShippedCompletionScripts();
        CompletionPanelE2ETest::SetUp();
    }
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("Environment"));
        CompletionPanelE2ETest::TearDown();
    }
    // A cold jedi takes seconds on an idle machine and many more while the whole suite runs.
    QStringList request() { return requestRows(60000); }
    static bool jediInstalled()
    {
        return QProcess::execute(QStringLiteral("python3"), { QStringLiteral("-c"), QStringLiteral("import jedi") }) == 0
            || QProcess::execute(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import jedi") }) == 0;
    }
};

TEST_F(CompletionToolsE2E, PythonCompletesAModulesAttributesThroughJedi)
{
    if (!jediInstalled())
        GTEST_SKIP() << "jedi is not installed";
    openAtEnd(QStringLiteral("paths.py"), "import os\nos.pa");
    const QStringList shown = request();
    EXPECT_TRUE(shown.contains(QStringLiteral("path"))) << qPrintable(shown.join(u' '));
    EXPECT_TRUE(shown.contains(QStringLiteral("pardir"))) << qPrintable(shown.join(u' '));

    // Accepting one writes it after the dot.
    ASSERT_TRUE(selectRow(QStringLiteral("pardir")));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return text() == QLatin1String("import os\nos.pardir"); })) << qPrintable(text());
}

// A function far down the module's list is inserted with its arguments as placeholders, and the pane shows
// its signature.
TEST_F(CompletionToolsE2E, PythonInsertsAFunctionWithItsArgumentPlaceholdersAndShowsItsSignature)
{
    if (!jediInstalled())
        GTEST_SKIP() << "jedi is not installed";
    openAtEnd(QStringLiteral("calls.py"), "import os\nos.pathc");
    const QStringList shown = request();
    ASSERT_TRUE(shown.contains(QStringLiteral("pathconf"))) << qPrintable(shown.join(u' '));
    ASSERT_TRUE(selectRow(QStringLiteral("pathconf")));
    EXPECT_TRUE(waitUntil([&] { return panel()->descriptionText().contains(QStringLiteral("pathconf(path")); }, 60000))
        << qPrintable(panel()->descriptionText());

    press(QStringLiteral("Return"));
    const QRegularExpression inserted(QStringLiteral("^import os\nos\\.pathconf\\(<#path[^#]*#>, <#name[^#]*#>\\)$"));
    EXPECT_TRUE(waitUntil([&] { return inserted.match(text()).hasMatch(); })) << qPrintable(text());
}

// Whether a row offers its docs is answered from the sources of the document's language: the documentation
// panel, and with it the web engine, is made only when something is looked up.
TEST_F(CompletionToolsE2E, ARowOffersItsDocsWhereTheLanguageHasSourcesWithoutMakingTheDocumentationPanel)
{
    if (!jediInstalled())
        GTEST_SKIP() << "jedi is not installed";
    const struct {
        const char* file;
        QByteArray source;
        const char* row;
        bool offersDocs;
    } cases[] = {
        { "lookup.py", "import os\nos.pathc", "pathconf", true }, // Python has a documentation source
        { "lookup.sh", "#!/bin/sh\ngit ", "commit", true }, // the shell's manual pages
        { "lookup.lua", "do", "dofile", false }, // Lua has none, and no global one is on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        openAtEnd(QString::fromLatin1(c.file), c.source);
        ASSERT_FALSE(program().document()->hasDocumentationPanel());
        const QStringList shown = request();
        const QString row = QString::fromLatin1(c.row);
        ASSERT_TRUE(selectRow(row)) << qPrintable(shown.join(u' '));
        const CompletionPtr selected = panel()->selectedCompletion();
        ASSERT_TRUE(controller().docsLookupAvailableForCompletion(*selected)) << "a row that could offer its docs";
        // What the row's cell draws.
        EXPECT_EQ(panel()->rowValue(panel()->selectedCompletionRow())->extraData.value(QStringLiteral("_showsDocsButton")).toBool(),
            c.offersDocs);
        EXPECT_FALSE(program().document()->hasDocumentationPanel());
        closePanel();
    }
}

TEST_F(CompletionToolsE2E, GoCompletesThroughGocodeWithAByteOffset)
{
    QTemporaryDir tools;
    const QString log = tools.path() + QStringLiteral("/calls");
    QFile tool(tools.path() + QStringLiteral("/gocode"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(QStringLiteral("#!/bin/bash\nprintf '%s\\n' \"$*\" >> '%1'\n[ \"$1\" = set ] && exit 0\ncat > /dev/null\n"
                              "echo '[4, [{\"class\": \"func\", \"name\": \"Println\", \"type\": \"func(a ...any) (n int, err error)\"},"
                              " {\"class\": \"PANIC\", \"name\": \"PANIC\", \"type\": \"PANIC\"}]]'\n")
                   .arg(log)
                   .toUtf8());
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UserDefaults::standard().setObject(QVariantMap { { QStringLiteral("PATH"), tools.path() } }, QStringLiteral("Environment"));
    GoCompletionModule::resetConfiguration();

    const QByteArray source = "package main\n\n// caf\xc3\xa9\nfunc main() { fmt.";
    const QString path = writeFile(QStringLiteral("main.go"), source);
    Editor& e = open(path);
    e.setSelectedRanges({ Range(QString::fromUtf8(source).size(), 0) });
    processEvents();
    const QStringList shown = request();
    EXPECT_TRUE(shown.contains(QStringLiteral("Println"))) << qPrintable(shown.join(u' '));
    EXPECT_FALSE(shown.contains(QStringLiteral("PANIC")));
    const CompletionPtr println = find(controller().completions(), QStringLiteral("Println"));
    ASSERT_TRUE(println);
    EXPECT_EQ(println->type, QStringLiteral("(n int, err error)"));

    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(calls.readAll());
    EXPECT_TRUE(recorded.contains(QStringLiteral("-sock=none -f=json autocomplete %1 %2").arg(path).arg(source.size())))
        << qPrintable(recorded);

    ASSERT_TRUE(selectRow(QStringLiteral("Println")));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("fmt.Println(")); })) << qPrintable(text());
}

} // namespace
} // namespace qv::e2e

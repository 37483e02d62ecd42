/*
 * Checks how the leading Python of a run command is recognised, searched for on a PATH and
 * replaced by the quoted path of what was found, and when a failed run earns advice about Python.
 * Most tests fill temporary folders with stub executables and pass those folders as PATH in an
 * environment map, so the expected path is known whatever the machine has installed. Lookup
 * answers are remembered between calls and would carry over from one test to the next, which is
 * why the fixture empties them around each test.
 */
#include "run/python_helper.h"
#include "run/run_helper.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The stub holds only a shebang line, since the lookup has to find it but no test runs it. The
// execute permission is what makes it count as a program. The returned path is the folder, a slash
// and the name, the same form the tests compare against, and the folder has to exist beforehand.
QString makeExecutable(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Without the clearing, a python3 found in one test's temporary folder could be handed to the next
// test, after that folder has been deleted.
class PythonHelperTest : public ::testing::Test {
protected:
    void SetUp() override { PythonHelper::clearCache(); }
    void TearDown() override { PythonHelper::clearCache(); }
};

TEST_F(PythonHelperTest, OverrideRangeAndName)
{
    struct Case {
        const char* command;
        Range range;
        const char* name;
    };
    // A range is a start and a length within the command. In the third case the two leading spaces
    // are skipped and "/usr/bin/env python3" is 12 + 1 + 7 characters, giving { 2, 20 }, while the
    // name is just the last word. Quoted names, absolute paths and env with options are left as
    // the user wrote them.
    const Case cases[] = {
        { "python3 -u x.py", { 0, 7 }, "python3" },
        { "/usr/bin/env python3 x.py", { 0, 20 }, "python3" },
        { "  /usr/bin/env python3 x.py", { 2, 20 }, "python3" },
        { "python x.py", { 0, 6 }, "python" },
        { "python3.11 x.py", { 0, 10 }, "python3.11" },
        { "python-config --cflags", { 0, 13 }, "python-config" },
        { "python;ls", { 0, 6 }, "python" },
        { "'python3' x.py", Range::invalid(), "" },
        { "\"python3\" x.py", Range::invalid(), "" },
        { "pythonw x.py", Range::invalid(), "" },
        { "python_x", Range::invalid(), "" },
        { "/usr/bin/python3 x.py", Range::invalid(), "" },
        { "env -i python3 x.py", Range::invalid(), "" },
        { "ruby x.rb", Range::invalid(), "" },
        { "", Range::invalid(), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The name starts with junk so that the rejected commands prove it is emptied, not merely
        // left alone.
        QString name = QStringLiteral("stale");
        const Range range = PythonHelper::pythonOverrideRangeInRunCommand(QString::fromUtf8(c.command), &name);
        EXPECT_EQ(range.location, c.range.location);
        EXPECT_EQ(range.length, c.range.length);
        EXPECT_EQ(name, QString::fromUtf8(c.name));
    }

    Range range;
    EXPECT_EQ(
        PythonHelper::firstExecutableInShellCommand(QStringLiteral("my\\ prog x"), &range), QStringLiteral("my prog"));
    EXPECT_EQ(range, Range(0, 8));
    // A word that starts with a variable yields no name, and the range is reset to (0, 0) instead
    // of keeping the 8 from the call before.
    EXPECT_EQ(PythonHelper::firstExecutableInShellCommand(QStringLiteral(" $HOME/x"), &range), QString());
    EXPECT_EQ(range, Range(0, 0));
}

TEST_F(PythonHelperTest, RunCommandGetsTheQuotedPathOfThePythonFound)
{
    QTemporaryDir first, second;
    const QString python = makeExecutable(first.path(), QStringLiteral("python3"));
    // The temporary folder comes before /bin, so its python3 wins even on a machine that has one
    // in /bin.
    const PythonHelper::Environment environment
        = { { QStringLiteral("PATH"), first.path() + QStringLiteral(":/bin") } };

    EXPECT_EQ(RunHelper::runCommandForProposedCommand(QStringLiteral("python3 x.py"), environment, true),
        QLatin1Char('\'') + python + QStringLiteral("' x.py"));
    // The env prefix belongs to the replaced range, so the result is the same as for the bare
    // name.
    EXPECT_EQ(RunHelper::runCommandForProposedCommand(QStringLiteral("/usr/bin/env python3 x.py"), environment, true),
        QLatin1Char('\'') + python + QStringLiteral("' x.py"));
    EXPECT_EQ(RunHelper::runCommandForProposedCommand(QStringLiteral("ruby x.rb"), environment, true),
        QStringLiteral("ruby x.rb"));

    if (QFileInfo(PythonHelper::SystemPython).isExecutable()) {
        // The python3 from the temporary folder is already remembered and would be returned
        // despite the different PATH.
        PythonHelper::clearCache();
        EXPECT_EQ(RunHelper::runCommandForProposedCommand(QStringLiteral("python3 x.py"),
                      { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } }, true),
            QStringLiteral("'/usr/bin/python3' x.py"));
        // Now /usr/bin/python3 is the remembered answer. Clearing it and asking once more puts the
        // temporary folder's python back, which the repeat check below depends on.
        PythonHelper::clearCache();
        EXPECT_EQ(PythonHelper::pythonPathForBinaryName(QStringLiteral("python3"), environment, false, false), python);
    }

    // A repeat shortly after reuses the first answer instead of searching again.
    makeExecutable(second.path(), QStringLiteral("python3"));
    // The second folder stands in front, so a fresh search would find its python3. Getting the
    // first folder's path shows that the remembered answer is used even though the environment
    // differs.
    const PythonHelper::Environment changed
        = { { QStringLiteral("PATH"), second.path() + QLatin1Char(':') + first.path() } };
    EXPECT_EQ(PythonHelper::pythonPathForBinaryName(QStringLiteral("python3"), changed, false, false), python);
    PythonHelper::clearCache();
    EXPECT_EQ(PythonHelper::pythonPathForBinaryName(QStringLiteral("python3"), changed, false, false),
        second.path() + QStringLiteral("/python3"));
}

TEST_F(PythonHelperTest, OnlyPlainPythonNamesAreLookedUp)
{
    QTemporaryDir folder;
    // Both names exist as executables on the PATH, so an unchanged command can only come from the
    // name being refused, not from a search that found nothing.
    makeExecutable(folder.path(), QStringLiteral("python3;id"));
    makeExecutable(folder.path(), QStringLiteral("python-config"));
    const PythonHelper::Environment environment = { { QStringLiteral("PATH"), folder.path() } };
    // Once unescaped, the first command names exactly the stub "python3;id". The second is
    // recognised as an override range in the test above, yet is still not looked up.
    for (const char* command : { "python3\\;id x", "python-config --cflags" }) {
        const QString text = QString::fromUtf8(command);
        EXPECT_EQ(RunHelper::runCommandForProposedCommand(text, environment, true), text);
    }
    EXPECT_TRUE(PythonHelper::isLookupName(QStringLiteral("python3.12")));
    EXPECT_FALSE(PythonHelper::isLookupName(QStringLiteral("python3;id")));
    EXPECT_FALSE(PythonHelper::isLookupName(QStringLiteral("python 3")));
}

TEST_F(PythonHelperTest, LinterRunnerFollowsItsDocumentsPython)
{
    QTemporaryDir folder;
    const QString python = makeExecutable(folder.path(), QStringLiteral("python3.9"));
    const PythonHelper::Environment environment = { { QStringLiteral("PATH"), folder.path() } };
    // The linter's own command says python3 and its environment is empty. The callback supplies
    // the command and environment of the linted document, so python3.9 is searched for on that
    // document's PATH and replaces the linter's python3.
    const auto found = RunHelper::runCommandForProposedCommand(QStringLiteral("python3 lint.py"), {}, false, [&] {
        return std::optional<LintedDocumentRun>(LintedDocumentRun { QStringLiteral("python3.9 x.py"), environment });
    });
    EXPECT_EQ(found, QLatin1Char('\'') + python + QStringLiteral("' lint.py"));
    const auto missing = RunHelper::runCommandForProposedCommand(QStringLiteral("python3 lint.py"), {}, false, [&] {
        return std::optional<LintedDocumentRun>(LintedDocumentRun { QStringLiteral("python3.99 x.py"), environment });
    });
    // Nothing of that name: the system python stands in when there is one.
    if (QFileInfo(PythonHelper::SystemPython).isExecutable())
        EXPECT_EQ(missing, QStringLiteral("'/usr/bin/python3' lint.py"));
    else
        EXPECT_FALSE(missing.has_value());
}

TEST_F(PythonHelperTest, AdviceOnlyWhenTheShellFoundNoPython)
{
    // Advice needs three things together: a python command, status 127, which shells use for a
    // command they cannot find, and an error text that says python was not found. The two accepted
    // texts are the wordings of dash and bash.
    EXPECT_TRUE(RunHelper::adviceForFailedRun(
        QStringLiteral("python3 x.py"), 127, QStringLiteral("sh: 1: python3: not found\n")));
    EXPECT_TRUE(RunHelper::adviceForFailedRun(
        QStringLiteral("python3 x.py"), 127, QStringLiteral("bash: python3: command not found\n")));
    // The right words with status 1 come from a program that did run, so no advice is given.
    EXPECT_FALSE(
        RunHelper::adviceForFailedRun(QStringLiteral("python3 x.py"), 1, QStringLiteral("python3: not found")));
    EXPECT_FALSE(RunHelper::adviceForFailedRun(QStringLiteral("ruby x.rb"), 127, QStringLiteral("ruby: not found")));
    // Here something else was missing: the status and command fit, but the text names x.
    EXPECT_FALSE(RunHelper::adviceForFailedRun(QStringLiteral("python3 x.py"), 127, QStringLiteral("x: not found")));
}

} // namespace
} // namespace qv

#include "diagnostics/runner_linter.h"
#include "diagnostics/tests/lint_test_support.h"
#include "diagnostics/unix_style_output.h"

#include "testsupport/process_alive.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeDocument;
using test::lintInfo;

TEST(RunnerLinterCommand, WordsExpandOnlyTheLintVariablesAndShellFormsAreRecognised)
{
    const Process::Environment environment { { "QV_FILE", "/t/a b;touch x.py" }, { "QV_FILENAME", "it's.py" },
        { "HOME", "/home/u" } };
    const struct {
        const char* command;
        QStringList words;
    } splits[] = {
        { "pylint --output-format=parseable \"$QV_FILE\"", { "pylint", "--output-format=parseable", "/t/a b;touch x.py" } },
        { "tool $QV_FILE", { "tool", "/t/a b;touch x.py" } },
        { "tool ${QV_FILENAME}c '$QV_FILE' $HOME $QV_MISSING", { "tool", "it's.pyc", "$QV_FILE", "$HOME" } },
        { "tool \\$QV_FILE", { "tool", "$QV_FILE" } },
    };
    for (const auto& split : splits)
        EXPECT_EQ(RunnerLinter::commandArguments(QString::fromUtf8(split.command), environment), split.words)
            << split.command;

    const struct {
        const char* command;
        bool needsShell;
    } shells[] = {
        { "a | b", true }, { "a > out", true }, { "a < in", true }, { "a; b", true }, { "a && b", true },
        { "echo $(date)", true }, { "echo `date`", true }, { "echo \"$(date)\"", true }, { "a '|' \"x;y\" '$(z)'", false },
        { "a \\| b", false }, { "pylint \"$QV_FILE\"", false },
    };
    for (const auto& shell : shells)
        EXPECT_EQ(RunnerLinter::commandNeedsShell(QString::fromUtf8(shell.command)), shell.needsShell) << shell.command;
}

// A lint command run for a document whose file is a real one.
struct CommandFixture {
    CommandFixture()
        : defaults(folder.filePath("defaults.plist"))
    {
        services.defaults = &defaults;
        services.shippedLintInfos = [this](const LanguageRef&) { return shipped; };
        services.setLintInfoKey = [this](const QString& key, const QVariant& value, const QString& uuid, const LanguageRef&) {
            changes << QStringLiteral("%1 %2=%3").arg(uuid, key, value.toString());
        };
        services.parserScript = [this](const LanguageRef&, const QString&) { return script; };
        services.openUrl = [this](const QUrl& url) { opened << url; };
        services.showPreferences = [this](const QString& language, const QString& lint) { preferences << language << lint; };
    }

    QString write(const QString& name, const QByteArray& bytes, bool executable = false)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // Lints the file with the lint infos; the output the pass would get.
    QVariant lint(const QString& file, const QVariantList& infos, bool explicitLint, int type = 1)
    {
        FakeDocument document(QStringLiteral("doc"), test::languageWithLinters(infos));
        document.path = file;
        RunnerLinter linter(infos.first().toMap(), {}, services);
        linter.setLintInfo(infos);
        linter.setIsExplicitLint(explicitLint);
        (void)type;
        std::optional<QVariant> output;
        linter.lintDocument(document, [&output](const QVariant& answer) { output = answer; });
        EXPECT_TRUE(waitUntil([&output] { return output.has_value(); }, 60000));
        notices = linter.extraRecords();
        return output.value_or(QVariant());
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    RunnerLinter::Services services;
    QVariantList shipped;
    QStringList changes;
    QList<QUrl> opened;
    QStringList preferences;
    QString script;
    QVariantList notices; // the last lint's
};

// A file name with blanks and shell syntax reaches the tool as one argument, and nothing runs it.
TEST(RunnerLinterCommand, AFileNameIsOneArgumentAndTheLintEnvironmentIsSet)
{
    CommandFixture f;
    const QString tool = f.write("fake lint", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\"\necho\n"
                                             "echo \"D=$QV_DIAGNOSTICS C=$QV_DIAGNOSTICS_COMMAND R=${QV_RUN_COMMAND-none}\"\n",
        true);
    const QString file = f.write("a b;touch x.py", "print(1)\n");
    const QString command = QStringLiteral("'%1' --output-format=parseable \"$QV_FILE\"").arg(tool);
    const QVariant output = f.lint(file, { lintInfo("L", 1, 3, 0, command) }, false);
    ASSERT_EQ(output.typeId(), QMetaType::QString);
    const QStringList lines = output.toString().split('\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("2|--output-format=parseable|%1|").arg(file));
    EXPECT_EQ(lines.value(1), QStringLiteral("D=1 C=%1 R=none").arg(command));
    EXPECT_FALSE(QFile::exists(f.folder.filePath("x.py")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x.py")));
}

// A missing tool: the first automatic miss of a shipped linter is silent and makes it manual; asked for,
// it says so and offers to look for the tool and to configure the linter.
TEST(RunnerLinterCommand, AMissingToolIsReportedOnceItIsAskedFor)
{
    CommandFixture f;
    const QString file = f.write("a.py", "print(1)\n");
    const QVariantMap info = lintInfo("S", 1, 3, 0, "no-such-tool-for-quorvel --check \"$QV_FILE\"");
    QVariantMap named = info;
    named.insert("Name", "Checker");
    f.shipped = { named };

    QVariant output = f.lint(file, { named }, false);
    EXPECT_EQ(output.toList(), QVariantList());
    EXPECT_EQ(f.changes, QStringList { "S UpdateMode=4" });
    EXPECT_EQ(f.defaults.dictionaryForKey(RunnerLinter::InstallationInfoKey).value("S").toMap().value("status"), 127);

    output = f.lint(file, { named }, false); // remembered: no longer silent
    ASSERT_EQ(output.toList().size(), 1);
    const QVariantMap record = output.toList().first().toMap();
    EXPECT_EQ(record.value("message"), QStringLiteral("Quorvel: Could not find \"Checker\" on your system."));
    EXPECT_EQ(record.value("type"), 8);
    const QVariantList fixes = record.value("fixes").toList();
    ASSERT_EQ(fixes.size(), 2);
    EXPECT_EQ(fixes.at(0).toMap().value("title"), "Install");
    EXPECT_EQ(fixes.at(1).toMap().value("title"), "Configure");
    fixes.at(0).toMap().value("block").value<std::function<void()>>()();
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_EQ(f.opened.first().scheme(), "https");
    EXPECT_TRUE(f.opened.first().query(QUrl::FullyDecoded).contains("install+Checker+debian"))
        << f.opened.first().toString().toStdString();
    fixes.at(1).toMap().value("block").value<std::function<void()>>()();
    EXPECT_EQ(f.preferences, (QStringList { "LANG", "S" }));

    // A user's own linter is reported every time, asked for or not.
    f.shipped.clear();
    output = f.lint(file, { lintInfo("U", 1, 3, 0, "no-such-tool-for-quorvel") }, false);
    EXPECT_EQ(output.toList().size(), 0); // unnamed: nothing to name
    QVariantMap own = lintInfo("U", 1, 3, 0, "no-such-tool-for-quorvel");
    own.insert("Name", "Mine");
    output = f.lint(file, { own }, false);
    ASSERT_EQ(output.toList().size(), 1);
    EXPECT_TRUE(output.toList().first().toMap().value("message").toString().contains("\"Mine\""));
}

// One lint info with a parser script: the command's output is read by the script and its JSON answer is
// the result; a command that needs a shell runs under it only when it is not a shipped linter's.
TEST(RunnerLinterCommand, ParserScriptsAndShellCommands)
{
    CommandFixture f;
    const QString file = f.write("a.py", "print(1)\n");
    f.script = f.write("parse.py",
        "#!/usr/bin/env python3\nimport json, sys\ntext = sys.stdin.read()\n"
        "json.dump([{'message': 'saw ' + text.strip(), 'location': {'line': 1}}], sys.stdout)\n");
    const QVariantMap scripted = lintInfo("P", 1, 3, 0, "echo hello", 2);
    QVariant output = f.lint(file, { scripted }, false);
    ASSERT_EQ(output.toList().size(), 1);
    EXPECT_EQ(output.toList().first().toMap().value("message"), "saw hello");
    EXPECT_EQ(output.toList().first().toMap().value("interpretedString"), "hello\n");
    // Two lint infos share the output: no script.
    output = f.lint(file, { scripted, lintInfo("Q", 1, 3, 0, "echo hello", 2) }, false);
    EXPECT_EQ(output.toString(), "hello\n");

    const QVariantMap piped = lintInfo("SH", 1, 3, 0, "echo one | tr o 0");
    output = f.lint(file, { piped }, false);
    EXPECT_EQ(output.toString(), "0ne\n");
    f.shipped = { piped };
    output = f.lint(file, { piped }, false);
    ASSERT_EQ(output.toList().size(), 1);
    EXPECT_EQ(output.toList().first().toMap().value("type"), 8);
}

// The compile script alone runs for a compile-script lint (no run command, no pipe even with a parser
// script); a command lint runs its command.
TEST(RunnerLinterCommand, CompileScriptLintsRunTheCompileScriptOnly)
{
    CommandFixture f;
    f.script = f.write("parse.py", "#!/bin/sh\n");
    RunnerLinter compile(lintInfo("C", 0, 1, 0, "ignored", 2), "-Wall", f.services);
    EXPECT_TRUE(compile.shouldUseCompilerScriptForRunner(compile.ownRunner()));
    EXPECT_TRUE(compile.runCommandForRunner(compile.ownRunner()).isEmpty());
    EXPECT_FALSE(compile.pipeCommandForRunner(compile.ownRunner()).has_value());
    EXPECT_EQ(compile.compilerFlagsForRunner(compile.ownRunner()), "-Wall");
    RunnerLinter command(lintInfo("X", 1, 1, 0, "  tool --x  ", 2), {}, f.services);
    EXPECT_FALSE(command.shouldUseCompilerScriptForRunner(command.ownRunner()));
    EXPECT_EQ(command.runCommandForRunner(command.ownRunner()), "tool --x");
}

// A tool that floods its output: the first lines up to the cap are read, ending at a line break; the rest
// is dropped as it arrives, and a notice counts the lines not read.
TEST(RunnerLinterCommand, OutputPastTheCapIsDroppedWithANotice)
{
    CommandFixture f;
    const QString file = f.write("a.py", "print(1)\n");
    // 100 MB of 25-byte findings (4,000,000 lines).
    const QString tool = f.write("flood", "#!/bin/sh\nyes 'a.py:1:1: error: flood it' | head -n 4000000\n", true);
    const QVariant output = f.lint(file, { lintInfo("F", 1, 3, 0, QStringLiteral("'%1'").arg(tool)) }, false);
    ASSERT_EQ(output.typeId(), QMetaType::QString);
    const QString text = output.toString();
    EXPECT_LE(text.size(), TextOutputSearchLimit);
    EXPECT_GT(text.size(), TextOutputSearchLimit - 25);
    EXPECT_TRUE(text.endsWith(QStringLiteral("a.py:1:1: error: flood it\n")));
    ASSERT_EQ(f.notices.size(), 1);
    const QVariantMap notice = f.notices.first().toMap();
    EXPECT_EQ(notice.value("type"), 8);
    const qsizetype readLines = text.count('\n');
    EXPECT_TRUE(notice.value("message").toString().contains(
        QStringLiteral("the %1 lines after them were not read").arg(QLocale::system().toString(4000000 - readLines))))
        << notice.value("message").toString().toStdString();

    // Within the cap: no notice.
    f.lint(file, { lintInfo("F", 1, 3, 0, "echo 'a.py:1:1: error: one'") }, false);
    EXPECT_TRUE(f.notices.isEmpty());
}

// A tool that does not end is stopped at the time limit with its children; asked for, the lint says so;
// on its own it ends with no answer. A tool whose folder is gone says so and stays as it was.
TEST(RunnerLinterCommand, AHungToolIsStoppedAndAFailedStartIsNamed)
{
    CommandFixture f;
    f.services.timeLimitMs = 2000;
    const QString file = f.write("a.py", "print(1)\n");
    const QString pids = f.folder.filePath("pids");
    const QString tool = f.write("hang", QStringLiteral("#!/bin/sh\nsleep 1000 &\necho $$ $! >> '%1'\nwait\n").arg(pids).toUtf8(), true);
    QVariantMap hung = lintInfo("H", 1, 3, 0, QStringLiteral("'%1'").arg(tool));
    hung.insert("Name", "Sleeper");
    f.shipped = { hung };
    const auto started = [&pids] {
        QFile list(pids);
        return list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)
                                              : QStringList();
    };

    f.lint(file, { lintInfo("E", 1, 3, 0, "echo") }, true); // the login PATH is known from here on
    QVariant output = f.lint(file, { hung }, true);
    ASSERT_EQ(output.toList().size(), 1);
    const QVariantMap record = output.toList().first().toMap();
    EXPECT_EQ(record.value("type"), 8);
    EXPECT_EQ(record.value("message"),
        QStringLiteral("Quorvel: The linter \"Sleeper\" did not finish within 2 seconds and was stopped."));
    output = f.lint(file, { hung }, false);
    EXPECT_FALSE(output.isValid());
    const QStringList tools = started();
    ASSERT_EQ(tools.size(), 4);
    for (const QString& pid : tools)
        EXPECT_TRUE(waitUntil([&pid] { return !processIsAlive(pid.toLongLong()); })) << pid.toStdString();

    // A file in a folder that does not exist: the tool is there, the folder is not.
    const QString gone = f.folder.filePath("no-such-folder/x.py");
    output = f.lint(gone, { hung }, false);
    ASSERT_EQ(output.toList().size(), 1);
    EXPECT_EQ(output.toList().first().toMap().value("message"),
        QStringLiteral("Quorvel: The linter \"Sleeper\" could not start: the folder \"%1\" does not exist.")
            .arg(f.folder.filePath("no-such-folder")));
    EXPECT_TRUE(f.changes.isEmpty()); // still automatic
    EXPECT_TRUE(f.defaults.dictionaryForKey(RunnerLinter::InstallationInfoKey).isEmpty());
}

} // namespace
} // namespace qv

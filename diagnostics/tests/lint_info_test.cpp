/*
 * Checks how a language's own lint entries and the built-in ones merge into one ordered list, and
 * how a process wrapper reports and ends its process. The list tests pass lintInfoArrayForLanguage
 * a small fixed table; one compares a text digest of the result, so that order and replacement
 * show in a single string. The process test starts real child processes and needs /bin/sleep and
 * /bin/true.
 */
#include "diagnostics/lint_info.h"
#include "diagnostics/pid_linter.h"
#include "languages/language_definition.h"

#include "testsupport/wait_until.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace qv {
namespace {

BuiltinLinterTable builtins()
{
    // The second field stays null because the list tests read descriptions and start no linter.
    // Clang alone has true as its third field, and no expected list below contains it.
    BuiltinLinterTable table;
    table[LintType::Clang] = { QStringLiteral("Clang"), nullptr, true };
    table[LintType::InvalidSyntax] = { nameForLinterClassName(QStringLiteral("InvalidSyntaxLinter")), nullptr };
    table[LintType::JSON] = { QStringLiteral("JSON"), nullptr };
    return table;
}

// Type and uuid of each entry, in order: "2:117AB2C5-... 101:101".
QString summary(const QVariantList& infos)
{
    QStringList parts;
    for (const QVariant& value : infos) {
        const LintInfo info = value.toMap();
        // Eight characters keep the expected strings short: AAAAAAAA-own prints as AAAAAAAA, while
        // an automatic entry's uuid is just its type number, such as 101.
        parts.append(QStringLiteral("%1:%2").arg(lintInfoType(info)).arg(lintInfoUUID(info).left(8)));
    }
    return parts.join(QLatin1Char(' '));
}

TEST(LintInfoArray, BuiltInEntriesFollowTheLanguagesOwnAndNeverClang)
{
    const QVariantMap own { { QStringLiteral("uuid"), QStringLiteral("AAAAAAAA-own") }, { QStringLiteral("Type"), 1 } };
    const QVariantMap highlight { { QStringLiteral("uuid"), QStringLiteral("CCCCCCCC") }, { QStringLiteral("Type"), 3 } };
    const QVariantMap json { { QStringLiteral("uuid"), QStringLiteral("JJJJJJJJ") }, { QStringLiteral("Type"), 104 } };
    struct Case {
        const char* name;
        std::optional<QVariantMap> language; // none: no language at all
        QString expected;
    };
    // The usual order is own entries, console text (2), then the automatic ones. An own entry of
    // type 3 drops the 2, and an own 104 drops the automatic 104 but keeps its leading place.
    const Case cases[] = {
        { "no Diagnostics key", QVariantMap {}, "2:117AB2C5 101:101 104:104" },
        { "nil language", std::nullopt, "2:117AB2C5 101:101 104:104" },
        { "own entries first", QVariantMap { { "Diagnostics", QVariantList { own } } },
            "1:AAAAAAAA 2:117AB2C5 101:101 104:104" },
        { "dont use builtins, none", QVariantMap { { "DiagnosticsDontUseBuiltins", true } }, "" },
        { "dont use builtins, own",
            QVariantMap { { "DiagnosticsDontUseBuiltins", true }, { "Diagnostics", QVariantList { own } } },
            "1:AAAAAAAA" },
        { "a type 3 entry replaces console text", QVariantMap { { "Diagnostics", QVariantList { highlight } } },
            "3:CCCCCCCC 101:101 104:104" },
        { "a type 104 entry replaces the automatic one", QVariantMap { { "Diagnostics", QVariantList { json } } },
            "104:JJJJJJJJ 2:117AB2C5 101:101" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const LanguageDefinition language(row.language.value_or(QVariantMap {}));
        // An absent language is passed as a null pointer, which must give the same list as a
        // language with no keys.
        const QVariantList infos = lintInfoArrayForLanguage(row.language ? &language : nullptr, builtins());
        EXPECT_EQ(summary(infos), row.expected);
    }
}

TEST(LintInfoArray, AutomaticEntriesRunOnEditAndRunUnderTheLinterName)
{
    const QVariantList infos = lintInfoArrayForLanguage(nullptr, builtins());
    ASSERT_EQ(infos.size(), 3);
    const LintInfo console = infos.at(0).toMap();
    EXPECT_EQ(console.value(QStringLiteral("Name")).toString(), QStringLiteral("Console Text"));
    EXPECT_EQ(lintInfoUpdateMode(console), LintUpdate::OnRun);
    const LintInfo syntax = infos.at(1).toMap();
    EXPECT_EQ(syntax.value(QStringLiteral("Name")).toString(), QStringLiteral("Invalid Syntax"));
    EXPECT_EQ(lintInfoUpdateMode(syntax), LintUpdate::OnEdit | LintUpdate::OnRun);
    EXPECT_FALSE(syntax.contains(QStringLiteral("OutputMode")));
}

// The parser process is signalled through its QProcess only: none, one that has ended, or a second
// cancel sends nothing.
TEST(PidLinter, CancelEndsARunningProcessOnceAndNothingElse)
{
    PidLinter idle;
    EXPECT_EQ(idle.pid(), 0);
    idle.cancelLint();

    QProcess sleeper;
    // Sleeping 30 seconds outlasts the 20 second wait below, so finishing within that wait cannot
    // be a normal exit.
    sleeper.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(sleeper.waitForStarted());
    PidLinter linter(&sleeper);
    EXPECT_GT(linter.pid(), 0);
    linter.cancelLint();
    ASSERT_TRUE(sleeper.waitForFinished(20000));
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit); // ended by the signal
    // The wait above let QProcess notice the end, so the id is back to 0 and the next cancel has
    // no process to signal.
    EXPECT_EQ(linter.pid(), 0);
    linter.cancelLint();

    QProcess quick;
    quick.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(quick.waitForFinished(60000));
    PidLinter ended(&quick);
    EXPECT_EQ(ended.pid(), 0);
    ended.cancelLint();
}

} // namespace
} // namespace qv

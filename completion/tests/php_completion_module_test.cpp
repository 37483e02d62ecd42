// PHP completion over texts parsed with the shipped PHP grammar.
#include "completion/controller/completion_controller.h"
#include "completion/modules/php_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qv {
namespace {

const QString Php = QStringLiteral("source.php");

class PHPCompletionModuleTest : public test::ShippedGrammarScopes {
protected:
    PHPCompletionModule module;
    CompletionContext context;
};


// Each required parameter gets its own placeholder, except that the last one takes in all optional
// ones. Every further optional parameter opens a bracket inside the one before, so two of them end
// in "]]". With no required parameter, the first optional one opens the outer bracket.
TEST(PHPParameterTemplate, OptionalParametersNestInOnePlaceholder)
{
    EXPECT_EQ(PHPCompletionModule::parameterTemplate("$a, $b"), "(<#$a#>, <#$b#>)");
    EXPECT_EQ(PHPCompletionModule::parameterTemplate("$a, $b = 1"), "(<#$a [, $b = 1 ]#>)");
    EXPECT_EQ(PHPCompletionModule::parameterTemplate("$a = 1, $b = 2"), "(<#[ $a = 1 [, $b = 2 ]]#>)");
    EXPECT_EQ(PHPCompletionModule::parameterTemplate(""), "()");
}

TEST_F(PHPCompletionModuleTest, FunctionsClassesAndVariablesOfTheDocument)
{
    const QString text = "function foo($a, $b = 1) { return $a; }\nclass Box { }\n$x = 1;\n$x = 2;\necho \"$x\";\n";
    auto scopes = parsed(text + "$", Php);
    // The caret follows the added "$", with an empty range: nothing of the name is typed yet.
    const auto entries = module.dynamicCompletions(Range(text.size() + 1, 0), *scopes, {}, std::nullopt, context);
    ASSERT_TRUE(entries);
    // The entries are read by position: functions, classes, variables for code, variables for
    // strings.
    ASSERT_EQ(entries->size(), 4);
    const CompletionList functions = (*entries)[0]->groups().first().items;
    ASSERT_EQ(functions.size(), 1);
    EXPECT_EQ(functions.first()->string, "foo");
    EXPECT_EQ(functions.first()->insertion, "(<#$a [, $b = 1 ]#>)");
    EXPECT_EQ(strings(CompletionEntryList { (*entries)[1] }), QStringList { "Box" });
    const QStringList inCode = strings(CompletionEntryList { (*entries)[2] });
    const QStringList inStrings = strings(CompletionEntryList { (*entries)[3] });
    // "$x" is written three times, in two assignments and in the echoed string. The entry for code
    // merges them into one item, the entry for strings keeps all three.
    EXPECT_EQ(inCode.count("$x"), 1) << inCode.join(' ').toStdString();
    EXPECT_EQ(inStrings.count("$x"), 3) << "each use, in strings too: " << inStrings.join(' ').toStdString();
    EXPECT_EQ((*entries)[3]->groups().first().items.first()->requiredPopUpPrefixLength, 1u);
}

TEST_F(PHPCompletionModuleTest, TheCalledFunctionIsTheTarget)
{
    CompletionController controller;
    // The target is the innermost call still open at the end of the text. In "foo(bar(1), " the
    // call of bar is closed, which leaves foo; a parenthesis inside a string, as in "a(b", is not
    // counted; and a lone "(" has no name before it.
    struct Case {
        QString text;
        std::optional<QString> target;
    } cases[] = {
        { "$n = strlen(", "strlen" },
        { "function foo($a) {}\nfoo(bar(1), ", "foo" },
        { "function foo($a) {}\nfoo(\"a(b\", ", "foo" },
        { "$n = strlen($x)", std::nullopt },
        { "(", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        auto scopes = parsed(c.text, Php);
        CompletionTargetState state;
        state.requiresTarget = true;
        EXPECT_EQ(module.completionTarget(c.text.size(), *scopes, controller, state, context), c.target) << c.text.toStdString();
        if (c.target)
            EXPECT_FALSE(state.requiresTarget);
    }
}

TEST_F(PHPCompletionModuleTest, IncludedFilesBeforeTheCaretAndPathsInsideTheString)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/lib");
    for (const QString& name : { "lib/a.php", "lib/b.php", "lib/notes.txt", "main.php" }) {
        QFile file(dir.path() + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString main = dir.path() + "/main.php";
    // Only includes before "$y" count, which leaves out "lib/after.php". The relative path is
    // resolved against the folder of main.php; "/abs/x.php" is reported although the test never
    // created it.
    const QString text = "require_once 'lib/a.php';\ninclude(\"/abs/x.php\");\n$y = 1;\ninclude 'lib/after.php';\n";
    auto scopes = parsed(text, Php);
    const Index caret = text.indexOf("$y");
    EXPECT_EQ(module.includedFilePaths(*scopes, main, Range(caret, 0)),
        QStringList({ dir.path() + "/lib/a.php", "/abs/x.php" }));
    // Without a document path there is no list at all, not even for the absolute include.
    EXPECT_EQ(module.includedFilePaths(*scopes, QString(), Range(caret, 0)), std::nullopt);

    const QString typing = "require_once 'lib/";
    scopes = parsed(typing + "'", Php);
    const auto entries = module.dynamicCompletions(Range(typing.size(), 0), *scopes, main, std::nullopt, context);
    // Sorted here because the order of a folder listing is not what the test checks.
    QStringList offered = strings(entries);
    offered.sort();
    EXPECT_EQ(offered, QStringList({ "a.php", "b.php" })) << "only PHP files, the quote not part of the path";
}

} // namespace
} // namespace qv

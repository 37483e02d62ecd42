/*
 * Tests the module that completes, describes and highlights command names inside JSON command
 * arrays. SetUp registers a handful of selectors in the registry the module was built with. The
 * caret's place in the array decides whether names are offered, the selector decides the help
 * text, and an injection into a grammar marks strings that equal a registered name.
 */
#include "keybindings/command_registry.h"
#include "keybindings/json_commands_completion_module.h"
#include "syntax/grammar/tests/grammar_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;

class JsonCommandsCompletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace CommandOption;
        // The number of arguments follows the colons, so replaceText:withText: takes two;
        // selectAll below takes none.
        for (const char* selector : { "insertText:", "selectMenuItem:", "and:", "testSelectedText:",
                 "findTextForwards:", "replaceText:withText:" })
            registry.registerSelector(QString::fromLatin1(selector), TakesArguments);
        registry.registerSelector(QStringLiteral("selectAll"), Bindable);
    }

    // Whether the string at the "|" of text is offered command names.
    bool offered(QString text) const
    {
        // The bar's index is the caret once the bar is removed: it sits at 2 in ["|"], leaving
        // [""] and an empty range at 2.
        const qsizetype at = text.indexOf(u'|');
        text.remove(at, 1);
        return module.dynamicCompletions(text, Range(at, 0)).has_value();
    }

    // Declared before the module, which is constructed with it.
    CommandRegistry registry;
    JsonCommandsCompletionModule module { registry };
};

TEST_F(JsonCommandsCompletionTest, CommandNamesAreOfferedWhereACommandMayStand)
{
    // A string in an argument's place is not a command: after insertText: the first string is
    // refused and the second offered, after replaceText:withText: the third. A nested array is
    // judged by itself, and the insertText: inside the comment is skipped, or the string after it
    // would count as its argument.
    const struct {
        const char* text;
        bool offered;
    } cases[] = {
        { "[\"|\"]", true },
        { "[\"insertText:\", \"Hello\", \"|\"]", true },
        { "[\"insertText:\", \"|\"]", false },
        { "[\"selectMenuItem:\", \"|\"]", false },
        { "[\"selectMenuItem:\", \"File/Open\", \"sel|\"]", true },
        { "[\"and:\", [\"testSelectedText:\", \"x\"], \"|\"]", true },
        { "[\"and:\", [\"testSelectedText:\", \"|\"]]", false },
        { "[\"replaceText:withText:\", \"a\", \"|\"]", false },
        { "[\"replaceText:withText:\", \"a\", 1, \"|\"]", true },
        { "[\"selectAll\", // \"insertText:\",\n \"|\"]", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(QString::fromUtf8(c.text)), c.offered) << c.text;

    const auto completions = module.dynamicCompletions(QStringLiteral("[\"\"]"), Range(2, 0));
    ASSERT_TRUE(completions);
    EXPECT_EQ(completions->scope, "meta.structure.array.json !meta.structure string");
    // The list has the selectors that are not bindable too, since they are usable in an array.
    EXPECT_EQ(completions->items.size(), registry.allCommandNames().size());
    EXPECT_EQ(completions->items.front().kind, "command");
}

TEST_F(JsonCommandsCompletionTest, HelpTexts)
{
    EXPECT_EQ(module.helpText("testSelectedText:").left(40), "Takes one argument after the command. Th");
    EXPECT_TRUE(module.helpText("testSelectedText:").contains("the argument is not an object"));
    EXPECT_TRUE(module.helpText("findTextForwards:").endsWith(" If the item is found, the match is selected."));
    EXPECT_TRUE(module.helpText("replaceText:withText:").startsWith("Takes two arguments after the command."));
    EXPECT_TRUE(module.helpText("insertText:").contains("<br><br>Example:<br><code><pre>[ ...\n\t"));
    EXPECT_TRUE(module.helpText("exit").startsWith("Stops the processing"));
    EXPECT_FALSE(module.shouldProvideDescriptionForCompletion({ QStringLiteral("selectAll"), {} }));
    EXPECT_TRUE(module.shouldProvideDescriptionForCompletion({ QStringLiteral("debug"), {} }));
}

TEST_F(JsonCommandsCompletionTest, StringsHoldingACommandNameAreScopedAsFunctions)
{
    test::TestGrammars grammars;
    const auto grammar = grammars.load(Map { { "scopeName", JsonCommandsCompletionModule::GrammarScopeName },
        { "patterns", List { Map { { "begin", "\"" }, { "end", "\"" }, { "name", "string.quoted.double.json" } } } } });
    ASSERT_TRUE(grammar);
    module.installGrammarInjection(grammars.controller());
    // The second string ends in a space and so is not a command name. The first name fills
    // positions 2 to 10, given as 2-11 with the end excluded.
    const QStringList scopes = grammars.parse(grammar, QStringLiteral("[\"selectAll\", \"selectAll \"]"));
    EXPECT_TRUE(scopes.contains("support.function 2-11")) << scopes.join(" | ").toStdString();
    EXPECT_EQ(scopes.filter("support.function").size(), 1) << scopes.join(" | ").toStdString();
}

} // namespace
} // namespace qv

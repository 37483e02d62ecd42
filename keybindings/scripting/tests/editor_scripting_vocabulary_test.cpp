/*
 * Pins down the command names that are generated from lists of six components, and the ways
 * between the two. commandForComponents() turns a list into a name, commands() holds the resulting
 * set, and componentsForCommand() leads back from a name to one list. Two lists can give the same
 * name, so the way back has to settle on one of them. The last test also checks type encodings and
 * the options that registerWith() puts into a registry.
 */
#include "keybindings/scripting/editor_scripting_vocabulary.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using V = EditorScriptingVocabulary;

TEST(EditorScriptingVocabulary, HasExactlyTheOfferedCombinations)
{
    const QSet<QString>& names = V::commands();
    EXPECT_EQ(names.size(), 822);
    int finds = 0;
    int tests = 0;
    for (const QString& name : names) {
        // A bool adds 0 or 1. Both sums are checked after the loop: 750 + 72 = 822, so no name
        // starts with anything but "find" or "test".
        finds += name.startsWith(QLatin1String("find"));
        tests += name.startsWith(QLatin1String("test"));
        const QStringList components = V::componentsForCommand(name);
        // This has to be an ASSERT, since the checks below index into the list and would run past
        // the end of a shorter one.
        ASSERT_EQ(components.size(), 6) << qPrintable(name);
        const bool scope = components[1] == QLatin1String("scope:");
        const bool replace = components.contains(QStringLiteral("replace:"));
        const bool replaceOnce = components.contains(QStringLiteral("replaceOnce:"));
        // A find for a scope may carry one kind of replacement but not both. With a local
        // direction and inScope: it may carry neither, as the next check says.
        EXPECT_FALSE(scope && replace && replaceOnce) << qPrintable(name);
        EXPECT_FALSE(scope && components[2].contains(QLatin1String("locally"))
            && components.contains(QStringLiteral("inScope:")) && (replace || replaceOnce))
            << qPrintable(name);
    }
    EXPECT_EQ(finds, 750);
    EXPECT_EQ(tests, 72);
    EXPECT_TRUE(names.contains(QStringLiteral("findTextLocallyForwards:inScope:replace:")));
    EXPECT_FALSE(names.contains(QStringLiteral("findScopeLocallyForwards:inScope:replace:")));
    EXPECT_FALSE(names.contains(QStringLiteral("findScopeToEndOfDocument:replace:replaceOnce:")));
}

TEST(EditorScriptingVocabulary, NamesFollowTheComponents)
{
    struct Case {
        QStringList components;
        const char* name;
    };
    // Fills the unused slots, so that a list keeps its six entries.
    const QString e;
    // A colon moves to the end of the joined words: "text:" and "toEndOfDocument" give
    // findTextToEndOfDocument:. Where the direction takes an argument of its own, both colons stay
    // and the direction keeps its small first letter. In tests "is" adds nothing to most names but
    // is spelled out before a copied text, and for regular expressions "contains" becomes
    // "Unanchored".
    const Case cases[] = {
        { { "find", "text:", "toEndOfDocument", e, e, e }, "findTextToEndOfDocument:" },
        { { "find", "selectedText", "backwards", e, e, e }, "findSelectedTextBackwards" },
        { { "find", "textIgnoreCase:", "toSelectionWithName:", e, "inScope:", "replace:" },
            "findTextIgnoreCase:toSelectionWithName:inScope:replace:" },
        { { "find", "copiedTextWithName:", "toSelectionWithName:", e, e, e },
            "findCopiedTextWithName:toSelectionWithName:" },
        { { "find", "typedCharacter", "forwardsAnchored", e, "inScope:", e },
            "findTypedCharacterForwardsAnchoredInScope:" },
        { { "find", "selectedText", "inSelection", e, "replaceOnce:", e }, "findSelectedTextInSelectionReplaceOnce:" },
        { { "find", "regularExpression:", "toEndOfLine", e, "replace:", "replaceOnce:" },
            "findRegularExpressionToEndOfLine:replace:replaceOnce:" },
        { { "find", "scope:", "locallyForwards", e, e, "inScope:" }, "findScopeLocallyForwards:inScope:" },
        { { "test", "preceding", "text:", "is", e, e }, "testPrecedingText:" },
        { { "test", "selected", "scope:", "is", e, e }, "testSelectedScope:" },
        { { "test", "succeeding", "regularExpression:", "contains", e, e },
            "testSucceedingRegularExpressionUnanchored:" },
        { { "test", "succeeding", "regularExpression:", "containsNot", e, e },
            "testSucceedingRegularExpressionUnanchoredNot:" },
        { { "test", "selected", "copiedTextWithName:", "is", e, e }, "testSelectedTextIsCopiedTextWithName:" },
        { { "test", "preceding", "copiedTextWithName:", "containsNot", e, e },
            "testPrecedingTextContainsNotCopiedTextWithName:" },
        { { "test", "preceding", "copiedTextWithName:", "not", e, e }, "testPrecedingTextNotCopiedTextWithName:" },
        { { "test", "succeeding", "typedCharacter", "not", e, e }, "testSucceedingTypedCharacterNot" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(V::commandForComponents(c.components), QString::fromLatin1(c.name));
        EXPECT_TRUE(V::commands().contains(QString::fromLatin1(c.name))) << c.name;
    }
    // Six kinds of operand with four relations each give 24 names. Over the three positions in the
    // loop below that makes 72, the full count of test commands checked above.
    const QStringList preceding { "testPrecedingText:", "testPrecedingTextContains:", "testPrecedingTextNot:",
        "testPrecedingTextContainsNot:", "testPrecedingTextIgnoreCase:", "testPrecedingTextIgnoreCaseContains:",
        "testPrecedingTextIgnoreCaseNot:", "testPrecedingTextIgnoreCaseContainsNot:", "testPrecedingScope:",
        "testPrecedingScopeContains:", "testPrecedingScopeNot:", "testPrecedingScopeContainsNot:",
        "testPrecedingRegularExpression:", "testPrecedingRegularExpressionUnanchored:",
        "testPrecedingRegularExpressionNot:", "testPrecedingRegularExpressionUnanchoredNot:",
        "testPrecedingTextIsCopiedTextWithName:", "testPrecedingTextContainsCopiedTextWithName:",
        "testPrecedingTextNotCopiedTextWithName:", "testPrecedingTextContainsNotCopiedTextWithName:",
        "testPrecedingTypedCharacter", "testPrecedingTypedCharacterContains", "testPrecedingTypedCharacterNot",
        "testPrecedingTypedCharacterContainsNot" };
    for (const QString& position : { "Preceding", "Selected", "Succeeding" }) {
        // The name is taken by value, so the replacement leaves the list intact for the next
        // position.
        for (QString name : preceding) {
            name.replace(QLatin1String("Preceding"), position);
            EXPECT_TRUE(V::commands().contains(name)) << qPrintable(name);
        }
    }
}

TEST(EditorScriptingVocabulary, OneNameFromTwoListsAndTypeEncodings)
{
    // Counts the component lists that give this one name. There are two, so commandComponents()
    // has more entries than commands() has names.
    int lists = 0;
    for (const QStringList& list : V::commandComponents())
        lists += V::commandForComponents(list) == QLatin1String("findTextToEndOfDocument:inScope:");
    EXPECT_EQ(lists, 2);
    // The encoding follows the Objective-C scheme: an object result, the receiver and the selector
    // give "@@:", then one "@" follows per argument. Four colons in the name below therefore add
    // four.
    EXPECT_EQ(V::typesForSelectorString(QStringLiteral("findSelectedTextBackwards")), QStringLiteral("@@:"));
    EXPECT_EQ(V::typesForSelectorString(QStringLiteral("findTextIgnoreCase:toSelectionWithName:inScope:replace:")),
        QStringLiteral("@@:@@@@"));
    // The later list of a name is the one kept.
    EXPECT_EQ(V::componentsForCommand(QStringLiteral("testSelectedScope:")).value(1), QStringLiteral("selected"));
    EXPECT_TRUE(V::componentsForCommand(QStringLiteral("noSuchCommand:")).isEmpty());

    CommandRegistry registry;
    // Registers more than the generated names: saveSelectionWithName: and testIsEditable are not
    // in commands(), yet have options afterwards.
    V::registerWith(registry);
    using namespace CommandOption;
    EXPECT_EQ(
        registry.optionsForCommand(QStringLiteral("testPrecedingText:")), Registered | TakesArguments | ReturnsResult);
    EXPECT_EQ(registry.optionsForCommand(QStringLiteral("saveSelectionWithName:")), Registered | TakesArguments);
    // TakesArguments is set although the name has no colon, so the flag can't be used to tell how
    // many arguments a command needs.
    EXPECT_EQ(
        registry.optionsForCommand(QStringLiteral("testIsEditable")), Registered | TakesArguments | ReturnsResult);
    EXPECT_FALSE(registry.isBindableCommandName(QStringLiteral("debug")));
}

} // namespace
} // namespace qv

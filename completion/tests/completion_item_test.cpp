/*
 * Checks how a completion item is read from and written back to a dictionary, and how the registry
 * turns a short identifier into a module. The item tests start from a dictionary, because unknown
 * keys, copies and the public form all depend on which entries become fields. The registry tests
 * each build their own registry, so registered names do not carry over. The log test does share
 * state: a counter and a saved message handler at namespace scope, which it resets before and
 * restores after its calls.
 */
#include "completion/items/completion.h"
#include "completion/modules/completion_module_registry.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Completion, DictionaryKeysThatNameNoFieldLandInExtraData)
{
    // Four of the five keys name fields, so just "x" is left for extraData. objectForKey answers
    // for both kinds: "kind" comes from the field and "x" from the extra dictionary.
    const CompletionPtr item = Completion::fromDictionary(
        { { "string", "print" }, { "kind", "function" }, { "x", 7 }, { "priority", 3 }, { "dynamic", true } });
    EXPECT_EQ(item->string, "print");
    EXPECT_EQ(item->kind, "function");
    EXPECT_EQ(item->priority, 3);
    EXPECT_TRUE(item->dynamic);
    EXPECT_EQ(item->extraData, QVariantMap({ { "x", 7 } }));
    EXPECT_EQ(item->objectForKey(QStringLiteral("x")).toInt(), 7);
    EXPECT_EQ(item->objectForKey(QStringLiteral("kind")).toString(), "function");
    EXPECT_FALSE(item->objectForKey(QStringLiteral("missing")).isValid());
    EXPECT_FALSE(item->objectForKey(QVariant(5)).isValid()) << "keys that are not text answer nothing";
    // A key named after the extra dictionary itself is not a field value to set.
    EXPECT_TRUE(Completion::fieldNames().contains("temporary"));
    EXPECT_FALSE(Completion::fieldNames().contains("x"));
}

TEST(Completion, ACopyOwnsItsExtraData)
{
    const CompletionPtr item = Completion::fromDictionary({ { "string", "a" }, { "docsURL", "https://x" } });
    const CompletionPtr copy = item->copy();
    // One new key and one changed value cover both ways a shared map could leak back into the
    // source item.
    copy->extraData.insert(QStringLiteral("added"), 1);
    copy->extraData[QStringLiteral("docsURL")] = QStringLiteral("changed");
    EXPECT_EQ(item->extraData, QVariantMap({ { "docsURL", "https://x" } }));
    EXPECT_EQ(copy->string, "a");
}

TEST(Completion, PublicDictionaryLeavesOutPrivateKeysValuesThatAreNotJsonAndUnsetFields)
{
    // Four of the seven entries survive. "_private" goes for its leading underscore, "when"
    // because a QDateTime is not a JSON value, and "badNested" as a whole because of the date
    // inside it. "nested" shows that the check goes into maps and lists and keeps those with plain
    // values.
    const CompletionPtr item = Completion::fromDictionary({ { "string", "len" },
        { "target", "str" },
        { "_private", "hidden" },
        { "when", QDateTime::currentDateTime() },
        { "docsURL", "https://docs" },
        { "nested", QVariantMap { { "a", QVariantList { 1, "b" } } } },
        { "badNested", QVariantList { QDateTime::currentDateTime() } } });
    const QVariantMap dictionary = item->publicDictionary();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical and not in the order
    // of insertion.
    EXPECT_EQ(dictionary.keys(), QStringList({ "docsURL", "nested", "string", "target" }));
    EXPECT_FALSE(dictionary.contains("type"));
    EXPECT_FALSE(dictionary.contains("kind"));
}

class FakeModule : public CompletionModule { };

TEST(CompletionModuleRegistry, IdentifiersResolveThroughTheThreeNamingRules)
{
    CompletionModuleRegistry registry;
    for (const char* name : { "WordCompletionModule", "CSSCompletionModule", "LuaCompletionModule", "HTMLCompletionModule",
             "xmlCompletionModule" })
        registry.registerClass(QString::fromLatin1(name), [] { return std::make_shared<FakeModule>(); });
    const struct {
        const char* identifier;
        const char* className;
    } cases[] = {
        { "word", "WordCompletionModule" }, // first character upper-cased
        { "lua", "LuaCompletionModule" },
        { "css", "CSSCompletionModule" }, // all upper-cased
        { "html", "HTMLCompletionModule" },
        { "xml", "xmlCompletionModule" }, // unchanged (the upper-case rules find nothing)
    };
    for (const auto& c : cases) {
        // For "css" the name CssCompletionModule is not registered, so CSSCompletionModule
        // answers. For "xml" neither XmlCompletionModule nor XMLCompletionModule exists, which
        // leaves the identifier as written.
        const CompletionModulePtr module = registry.createModule(QString::fromLatin1(c.identifier));
        ASSERT_TRUE(module) << c.identifier;
        // Every factory returns the same FakeModule type, so the two names can differ only through
        // what the registry gives the new module.
        EXPECT_EQ(module->className(), QString::fromLatin1(c.className));
        EXPECT_EQ(module->identifier(), QString::fromLatin1(c.identifier));
    }
}

int g_unknownModuleMessages = 0;
QtMessageHandler g_previousHandler = nullptr;

void countUnknownModuleMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The text is compared in full, so a change to the wording of the log message makes the count
    // stay at 0. Other messages go on to the earlier handler and remain visible.
    if (message == QLatin1String("Error: Quorvel was unable to find CompletionModule 'nosuch'"))
        ++g_unknownModuleMessages;
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

TEST(CompletionModuleRegistry, AnUnknownIdentifierIsLoggedOnEveryAttempt)
{
    CompletionModuleRegistry registry;
    // The counter outlives the test, so a repeated run in the same process would otherwise start
    // at 2.
    g_unknownModuleMessages = 0;
    g_previousHandler = qInstallMessageHandler(countUnknownModuleMessages);
    // These are EXPECT and not ASSERT checks, because a fatal failure would return before the
    // previous handler is put back.
    EXPECT_FALSE(registry.createModule(QStringLiteral("nosuch")));
    EXPECT_FALSE(registry.createModule(QStringLiteral("nosuch")));
    qInstallMessageHandler(g_previousHandler);
    EXPECT_EQ(g_unknownModuleMessages, 2);
}

} // namespace
} // namespace qv

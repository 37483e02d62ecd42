#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope_selector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;

// A bundle folder with an index and grammar files, and a user folder, for registries of the test's own.
class GrammarFolders {
public:
    GrammarFolders()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("bundle"));
        QDir(m_dir.path()).mkpath(QStringLiteral("user"));
    }
    QString bundle() const { return m_dir.filePath(QStringLiteral("bundle")); }
    QString user() const { return m_dir.filePath(QStringLiteral("user")); }

    void addBundleGrammar(const QString& fileName, const Map& grammar, Map entry = {})
    {
        if (!grammar.isEmpty())
            EXPECT_TRUE(PropertyList::writeFile(grammar, QDir(bundle()).filePath(fileName)));
        const QString scopeName = entry.value("scopeName", grammar.value("scopeName")).toString();
        entry.insert("scopeName", scopeName);
        entry.insert("filename", fileName);
        m_index.insert(scopeName, entry);
        EXPECT_TRUE(PropertyList::writeFile(m_index, QDir(bundle()).filePath(QStringLiteral("Grammars.plist"))));
    }
    void addUserGrammar(const QString& fileName, const Map& grammar)
    {
        EXPECT_TRUE(PropertyList::writeFile(grammar, QDir(user()).filePath(fileName)));
    }

    GrammarController::Folders folders() const
    {
        return { bundle(), QDir(bundle()).filePath(QStringLiteral("Grammars.plist")), user(), bundle(),
            QDir(bundle()).filePath(QStringLiteral("GrammarSupport.plist")) };
    }

private:
    QTemporaryDir m_dir;
    Map m_index;
};

Map grammarFile(const QString& scopeName, const List& patterns, const Map& repository = {})
{
    Map file { { "scopeName", scopeName }, { "patterns", patterns } };
    if (!repository.isEmpty())
        file.insert("repository", repository);
    return file;
}

TEST(GrammarController, BuiltInGrammars)
{
    GrammarFolders folders;
    GrammarController controller(folders.folders());
    const auto plain = controller.grammarWithName(QStringLiteral("text.plain"), false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name(), QStringLiteral("Plain Text"));
    EXPECT_FALSE(plain->value("hideFromUser").toBool());
    EXPECT_TRUE(plain->rootPatternArray);
    const auto raw = controller.grammarWithName(QStringLiteral("text.raw"), false);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->value("hideFromUser").toBool());
    EXPECT_EQ(controller.addEmptyGrammarWithName(QStringLiteral("text.plain")), plain);
}

TEST(GrammarController, LookupFallsBackOnlyForSourceAndText)
{
    GrammarFolders folders;
    folders.addBundleGrammar(QStringLiteral("html.plist"), grammarFile("text.html", List { Map { { "match", "<" } } }),
        Map { { "name", "HTML" }, { "fileTypes", List { "html" } } });
    folders.addBundleGrammar(QStringLiteral("m.plist"), grammarFile("meta.x", List { Map { { "match", "m" } } }));
    GrammarController controller(folders.folders());

    // Without force load the index entry answers.
    const auto entry = controller.grammarWithName(QStringLiteral("text.html"), false);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->isLoaded());
    EXPECT_EQ(entry->name(), QStringLiteral("HTML"));
    EXPECT_FALSE(entry->rootPattern);

    const auto html = controller.grammarWithName(QStringLiteral("text.html.basic"), false, true);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->scopeName(), QStringLiteral("text.html"));
    EXPECT_TRUE(html->rootPatternArray && html->rootPatternArray->isReady());
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("text.html.basic"), true, true));
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("text.xml"), false, true));
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("meta.x.y"), false, true));
    EXPECT_TRUE(controller.hasLoadedGrammarWithName(QStringLiteral("text.html")));

    const auto extended = controller.addExtendedGrammarWithName(QStringLiteral("text.html.extra"));
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->scopeName(), QStringLiteral("text.html.extra"));
    EXPECT_EQ(*extended->rootPattern->name(), QStringLiteral("text.html.extra"));
    EXPECT_FALSE(controller.addExtendedGrammarWithName(QStringLiteral("nothing.here")));
}

TEST(GrammarController, MissingBundleFileFailsOnce)
{
    GrammarFolders folders;
    folders.addBundleGrammar(QStringLiteral("gone.plist"), Map {}, Map { { "scopeName", "source.gone" } });
    GrammarController controller(folders.folders());
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("source.gone"), true));
    EXPECT_TRUE(controller.failedGrammars().contains(QStringLiteral("source.gone")));
    EXPECT_FALSE(controller.unloadedGrammars().contains(QStringLiteral("source.gone")));
    // Not retried: the bundle's file is no longer a candidate.
    EXPECT_TRUE(controller.grammarPathWithName(QStringLiteral("source.gone")).isEmpty());
}

TEST(GrammarController, IndexFileNamesStayInsideTheFolder)
{
    GrammarFolders folders;
    folders.addUserGrammar(QStringLiteral("evil.plist"), grammarFile("source.evil", List {}));
    folders.addBundleGrammar(QStringLiteral("../user/evil.plist"), Map {}, Map { { "scopeName", "source.evil" } });
    GrammarController controller(folders.folders());
    EXPECT_TRUE(controller.grammarPathWithName(QStringLiteral("source.evil")).isEmpty());
    EXPECT_EQ(childPathInFolder(QStringLiteral("/g"), QStringLiteral("a.plist")), QStringLiteral("/g/a.plist"));
    for (const char* bad : { "", ".", "..", "a/b" })
        EXPECT_TRUE(childPathInFolder(QStringLiteral("/g"), QString::fromUtf8(bad)).isEmpty());
}

TEST(GrammarController, UserGrammarsLoadAtStartAndByName)
{
    GrammarFolders folders;
    folders.addUserGrammar(QStringLiteral("mine.plist"), grammarFile("source.mine", List { Map { { "match", "m" } } }));
    folders.addUserGrammar(QStringLiteral("junk.plist"), Map { { "name", "no scope" } });
    GrammarController controller(folders.folders());
    EXPECT_EQ(
        controller.grammarPathWithName(QStringLiteral("source.mine")), QDir(folders.user()).filePath("mine.plist"));
    controller.loadInitialGrammars();
    const auto mine = controller.grammarWithName(QStringLiteral("source.mine"), true);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name(), QStringLiteral("mine"));
    EXPECT_TRUE(controller.failedGrammars().isEmpty());

    // Loading again from the same path answers the loaded grammar.
    EXPECT_EQ(controller.loadGrammarWithPath(mine->path(), QStringLiteral("source.mine")), mine);
    // A changed path is published as a copy; the old dictionary stays as it was.
    controller.setPathOfGrammarWithName(QStringLiteral("source.mine"), QStringLiteral("/elsewhere"));
    EXPECT_EQ(controller.grammarWithName(QStringLiteral("source.mine"), false)->path(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(mine->path(), QDir(folders.user()).filePath("mine.plist"));
}

TEST(GrammarController, GrammarsIncludingEachOtherArePublishedTogether)
{
    GrammarFolders folders;
    folders.addBundleGrammar(QStringLiteral("a.plist"),
        grammarFile("source.a", List { Map { { "match", "a" } }, Map { { "include", "source.b" } } }));
    folders.addBundleGrammar(QStringLiteral("b.plist"),
        grammarFile("source.b", List { Map { { "match", "b" } }, Map { { "include", "source.a#x" } } }));
    GrammarController controller(folders.folders());
    const auto a = controller.grammarWithName(QStringLiteral("source.a"), true);
    ASSERT_TRUE(a);
    const auto all = controller.grammars();
    ASSERT_TRUE(all.contains(QStringLiteral("source.b")));
    QStringList texts;
    for (const auto& rule : a->patterns->patternsByPriority())
        texts << rule->match().value_or(QString());
    EXPECT_EQ(texts, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
}

TEST(GrammarController, ConcurrentLoads)
{
    for (int round = 0; round < 5; ++round) {
        GrammarFolders folders;
        Map repository;
        List patterns;
        for (int i = 0; i < 200; ++i)
            patterns.append(Map { { "match", QStringLiteral("w%1").arg(i) } });
        folders.addBundleGrammar(QStringLiteral("one.plist"), grammarFile("source.one", patterns));
        folders.addBundleGrammar(
            QStringLiteral("a.plist"), grammarFile("source.a", patterns + List { Map { { "include", "source.b" } } }));
        folders.addBundleGrammar(
            QStringLiteral("b.plist"), grammarFile("source.b", patterns + List { Map { { "include", "source.a" } } }));
        GrammarController controller(folders.folders());
        controller.loadInitialGrammars();

        // Two threads asking for one grammar get one compiled object.
        auto first = std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.one"), true); });
        auto second = std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.one"), true); });
        const auto one = first.get();
        ASSERT_TRUE(one);
        EXPECT_EQ(one, second.get());

        // A cycle of includes loaded from both ends ends, and both grammars are published.
        auto a = std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.a"), true); });
        auto b = std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.b"), true); });
        ASSERT_EQ(a.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_EQ(b.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(a.get());
        EXPECT_TRUE(b.get());
        EXPECT_TRUE(controller.loadingGrammarPaths().isEmpty());
    }
}

TEST(GrammarController, WaitersWakeWhenTheIndexNamesAnotherScope)
{
    GrammarFolders folders;
    folders.addBundleGrammar(QStringLiteral("real.plist"),
        grammarFile("source.real", List { Map { { "match", "r" } } }), Map { { "scopeName", "source.alias" } });
    GrammarController controller(folders.folders());
    auto first = std::async(
        std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.alias"), true); });
    auto second = std::async(
        std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.alias"), true); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(controller.grammars().contains(QStringLiteral("source.real")));
    EXPECT_TRUE(controller.loadingGrammarPaths().isEmpty());
}

TEST(GrammarController, ReloadingReplacesInjectionsOfThatGrammar)
{
    GrammarFolders folders;
    const Map injecting { { "scopeName", "source.inj" }, { "injectionSelector", "source.x" },
        { "patterns", List { Map { { "match", "i" } } } },
        { "injections", Map { { "comment", Map { { "match", "todo" } } } } } };
    folders.addUserGrammar(QStringLiteral("one.plist"), injecting);
    folders.addUserGrammar(QStringLiteral("two.plist"), injecting);
    GrammarController controller(folders.folders());
    controller.loadGrammarWithPath(QDir(folders.user()).filePath("one.plist"));
    EXPECT_EQ(controller.injections().size(), 2u);
    controller.loadGrammarWithPath(QDir(folders.user()).filePath("two.plist"));
    EXPECT_EQ(controller.injections().size(), 2u);

    auto rule = std::make_shared<GrammarPattern>();
    rule->setMatch(QStringLiteral("z"));
    controller.addInjection(rule, QStringLiteral("source.x"), QStringLiteral("string"));
    const auto all = controller.injections();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back().injectionSelector->selector(), QStringLiteral("@R:source.x&(string)"));
    EXPECT_TRUE(all.back().patterns->isReady());
}

TEST(GrammarController, FailedLoadsWakeEveryWaiter)
{
    GrammarFolders folders;
    folders.addBundleGrammar(
        QStringLiteral("bad.plist"), Map {}, Map { { "scopeName", "source.bad" }, { "loadImmediately", true } });
    QFile bad(QDir(folders.bundle()).filePath(QStringLiteral("bad.plist")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<plist><dict><key>scopeName</key>");
    bad.close();
    GrammarController controller(folders.folders());
    std::vector<std::future<GrammarPtr>> loads;
    for (int i = 0; i < 4; ++i)
        loads.push_back(std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.bad"), true); }));
    for (auto& load : loads) {
        ASSERT_EQ(load.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_FALSE(load.get());
    }
    EXPECT_TRUE(controller.hasLoadedInitialGrammars());
    EXPECT_TRUE(controller.failedGrammars().contains(QStringLiteral("source.bad")));
    EXPECT_TRUE(controller.loadingGrammarPaths().isEmpty());
}

} // namespace
} // namespace qv

/*
 * Exercises a grammar registry against folders the tests fill themselves: lookup by name, loading
 * from bundle and user folders, includes across grammars, injections, concurrent loads, and the
 * choice of a grammar for a file. A test first writes grammar files and index entries through
 * GrammarFolders, then builds a GrammarController on folders() and asks it questions; the
 * FileTypeRegistry fixture does the same with a controller made on first use. Parse results are
 * compared as text from TestGrammars::describe, in the form "scope start-end". Several threaded
 * tests wait with a time limit, so a load that does not finish is reported.
 */
#include "syntax/grammar/tests/grammar_test_support.h"

#include "platform/extended_attributes.h"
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

    // The index is written anew with the entries added so far, so the file on disk is complete
    // after each call. An empty grammar writes no grammar file but is still listed, which is how
    // tests get an entry whose file is missing or written by hand. Adding a scope name again
    // replaces its entry.
    void addBundleGrammar(const QString& fileName, const Map& grammar, Map entry = {})
    {
        if (!grammar.isEmpty())
            EXPECT_TRUE(PropertyList::writeFile(grammar, QDir(bundle()).filePath(fileName)));
        // The entry's scope name wins over the grammar's, so a test can make the index and the
        // file disagree.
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

    // The index path must match the one addBundleGrammar writes. GrammarSupport.plist is given as
    // a path only; no method of this class writes it.
    GrammarController::Folders folders() const
    {
        return { bundle(), QDir(bundle()).filePath(QStringLiteral("Grammars.plist")), user(), bundle(),
            QDir(bundle()).filePath(QStringLiteral("GrammarSupport.plist")) };
    }

private:
    // Deletes the folders when it is destroyed, so a GrammarFolders object must outlive the
    // controllers that read from it.
    QTemporaryDir m_dir;
    Map m_index;
};

// An empty repository is left out rather than written as an empty dictionary.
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
    // Both folders are empty here, so the grammars found must come from the registry itself.
    const auto plain = controller.grammarWithName(QStringLiteral("text.plain"), false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name(), QStringLiteral("Plain Text"));
    EXPECT_FALSE(plain->value("hideFromUser").toBool());
    EXPECT_TRUE(plain->rootPatternArray);
    const auto raw = controller.grammarWithName(QStringLiteral("text.raw"), false);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->value("hideFromUser").toBool());
    // Adding an empty grammar under a name already taken gives back the grammar that has it; the
    // comparison is by pointer.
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
    // The index supplies the name, but the rules come with a load, hence no root pattern yet.
    EXPECT_FALSE(entry->isLoaded());
    EXPECT_EQ(entry->name(), QStringLiteral("HTML"));
    EXPECT_FALSE(entry->rootPattern);

    // The third argument lets the lookup fall back to a shorter name: "text.html.basic" has no
    // grammar, so its last part is dropped and "text.html" answers. What comes back is loaded,
    // although the second argument did not ask for it.
    const auto html = controller.grammarWithName(QStringLiteral("text.html.basic"), false, true);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->scopeName(), QStringLiteral("text.html"));
    EXPECT_TRUE(html->rootPatternArray && html->rootPatternArray->isReady());
    // The same name with both arguments true finds nothing. "text.xml" has no shorter name with a
    // grammar, and "meta.x.y" gets no fallback although "meta.x" is in the index, as its first
    // part is neither "source" nor "text".
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("text.html.basic"), true, true));
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("text.xml"), false, true));
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("meta.x.y"), false, true));
    EXPECT_TRUE(controller.hasLoadedGrammarWithName(QStringLiteral("text.html")));

    // Unlike the fallback, this makes a grammar under the longer name, and its root rule carries
    // that name. It needs a grammar to extend: "nothing.here" has none and gives null.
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
    // The index lists a file that was never written. After the failed load the name is among the
    // failed grammars and no longer among the unloaded ones.
    EXPECT_FALSE(controller.grammarWithName(QStringLiteral("source.gone"), true));
    EXPECT_TRUE(controller.failedGrammars().contains(QStringLiteral("source.gone")));
    EXPECT_FALSE(controller.unloadedGrammars().contains(QStringLiteral("source.gone")));
    // Not retried: the bundle's file is no longer a candidate.
    EXPECT_TRUE(controller.grammarPathWithName(QStringLiteral("source.gone")).isEmpty());
}

TEST(GrammarController, IndexFileNamesStayInsideTheFolder)
{
    GrammarFolders folders;
    // The target exists and can be reached from the bundle folder through "..", so an empty answer
    // cannot be put down to a missing file.
    folders.addUserGrammar(QStringLiteral("evil.plist"), grammarFile("source.evil", List {}));
    folders.addBundleGrammar(QStringLiteral("../user/evil.plist"), Map {}, Map { { "scopeName", "source.evil" } });
    GrammarController controller(folders.folders());
    EXPECT_TRUE(controller.grammarPathWithName(QStringLiteral("source.evil")).isEmpty());
    EXPECT_EQ(childPathInFolder(QStringLiteral("/g"), QStringLiteral("a.plist")), QStringLiteral("/g/a.plist"));
    // A single plain name is accepted; an empty one, the two dot names and a name with a slash
    // give an empty path.
    for (const char* bad : { "", ".", "..", "a/b" })
        EXPECT_TRUE(childPathInFolder(QStringLiteral("/g"), QString::fromUtf8(bad)).isEmpty());
}

TEST(GrammarController, UserGrammarsLoadAtStartAndByName)
{
    GrammarFolders folders;
    folders.addUserGrammar(QStringLiteral("mine.plist"), grammarFile("source.mine", List { Map { { "match", "m" } } }));
    // Without a scope name the file cannot be registered; it is skipped and does not count as a
    // failed grammar, as the check on failedGrammars() shows.
    folders.addUserGrammar(QStringLiteral("junk.plist"), Map { { "name", "no scope" } });
    GrammarController controller(folders.folders());
    EXPECT_EQ(
        controller.grammarPathWithName(QStringLiteral("source.mine")), QDir(folders.user()).filePath("mine.plist"));
    controller.loadInitialGrammars();
    const auto mine = controller.grammarWithName(QStringLiteral("source.mine"), true);
    ASSERT_TRUE(mine);
    // The file has no "name" key, and the name comes out as the file name without its suffix.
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
    // Asking for one grammar loads both. The list of "source.b" is spliced in where the include
    // stood, and "source.a#x", which names no rule, leaves nothing behind: an entry without a
    // match would show as an empty string.
    const auto a = controller.grammarWithName(QStringLiteral("source.a"), true);
    ASSERT_TRUE(a);
    const auto all = controller.grammars();
    ASSERT_TRUE(all.contains(QStringLiteral("source.b")));
    QStringList texts;
    for (const auto& rule : a->patterns->patternsByPriority())
        texts << rule->match().value_or(QString());
    EXPECT_EQ(texts, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
}

// A grammar whose rule includes itself is freed once its records, the scopes made with it and its registry
// are gone. Until the registry goes, scopes made with a version it has replaced still parse on.
TEST(GrammarController, RecursiveGrammarsAreFreedWithTheirRegistry)
{
    GrammarFolders folders;
    const Map file = grammarFile("source.nest", List { Map { { "include", "#block" } } },
        Map { { "block",
            Map { { "begin", "\\(" }, { "end", "\\)" }, { "name", "meta.block" },
                { "patterns", List { Map { { "include", "#block" } }, Map { { "match", "x" }, { "name", "keyword.x" } } } } } } });
    folders.addUserGrammar(QStringLiteral("nest.plist"), file);
    folders.addUserGrammar(QStringLiteral("again.plist"), file);
    std::weak_ptr<GrammarPattern> block;
    std::weak_ptr<GrammarPatternArray> blockRules;
    {
        GrammarController controller(folders.folders());
        GrammarPtr grammar = controller.loadGrammarWithPath(QDir(folders.user()).filePath("nest.plist"));
        ASSERT_TRUE(grammar);
        block = grammar->repository.value(QStringLiteral("block"));
        ASSERT_FALSE(block.expired());
        // The rule and its list hold each other in the cycle, so both are watched.
        blockRules = block.lock()->patterns();

        // Parsing the first three bytes, "(x(", leaves the root and both blocks open. The second
        // call takes the remaining three, "x))", with the scopes the old version made: the inner
        // block closes at 5, the outer at 6. The first "x" is missing from that result because it
        // was parsed in the first call.
        const UTF8String text(QStringLiteral("(x(x))"));
        QList<ScopePtr> open;
        controller.parseString(text, grammar, Range(0, 3), {}, &open, {}, {});
        ASSERT_EQ(open.size(), 3); // the grammar's root and two blocks

        // The same scope name loaded from another path is compiled afresh and replaces the first
        // version. With grammar reset, the test itself holds on to the old version only through
        // the open scopes.
        const GrammarPtr again = controller.loadGrammarWithPath(QDir(folders.user()).filePath("again.plist"));
        ASSERT_TRUE(again);
        ASSERT_NE(again, grammar);
        grammar.reset();
        QList<ScopePtr> after;
        const auto rest = controller.parseString(text, again, Range(3, 3), open, &after, {}, {});
        EXPECT_EQ(test::TestGrammars::describe(*rest),
            QStringList({ "source.nest 0-6 unclosed", "meta.block 0-6", "meta.block 2-5", "keyword.x 3-4" }));
        EXPECT_EQ(after.size(), 1);
    }
    EXPECT_TRUE(block.expired());
    EXPECT_TRUE(blockRules.expired());
}

// Rules with neither a match nor a begin only hold other rules: a ring of them, however it is made,
// holds nothing of its own and must not keep the load from ending.
TEST(GrammarController, IncludeCyclesThroughRulesWithoutMatchesLoad)
{
    const Map keyword { { "match", "x" }, { "name", "keyword.x" } };
    const struct {
        const char* shape;
        List patterns;
        Map repository;
    } cases[] = {
        { "a container including $self", List { Map { { "patterns", List { Map { { "include", "$self" } } } } } } },
        { "a container including $base", List { Map { { "patterns", List { Map { { "include", "$base" } } } } } } },
        { "$self alone", List { Map { { "include", "$self" } } } },
        { "a rule including itself", List { Map { { "include", "#a" } } },
            Map { { "a", Map { { "patterns", List { Map { { "include", "#a" } } } } } } } },
        { "a chain back to the start", List { Map { { "include", "#a" } } },
            Map { { "a", Map { { "patterns", List { Map { { "include", "#b" } } } } } },
                { "b", Map { { "patterns", List { Map { { "include", "#a" } } } } } } } },
        { "a chain back to $self beside a match", List { Map { { "include", "#a" } }, keyword },
            Map { { "a", Map { { "patterns", List { Map { { "include", "#b" } } } } } },
                { "b", Map { { "patterns", List { Map { { "include", "$self" } } } } } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        GrammarFolders folders;
        folders.addUserGrammar(QStringLiteral("ring.plist"), grammarFile("source.ring", c.patterns, c.repository));
        // The load runs on its own thread so the test can set a limit on the wait and name the
        // shape that did not end. The grammar is loaded and used inside the task, so only strings
        // come back.
        auto loaded = std::async(std::launch::async, [&] {
            GrammarController controller(folders.folders());
            const GrammarPtr grammar = controller.loadGrammarWithPath(QDir(folders.user()).filePath("ring.plist"));
            if (!grammar)
                return QStringList { QStringLiteral("not loaded") };
            return test::TestGrammars::describe(*controller.parseString(UTF8String(QStringLiteral("a x")), grammar));
        });
        ASSERT_EQ(loaded.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the load did not end";
        const QStringList scopes = loaded.get();
        ASSERT_FALSE(scopes.isEmpty());
        EXPECT_TRUE(scopes.first().startsWith(QLatin1String("source.ring 0-3"))) << scopes.join(", ").toStdString();
        // One case has the keyword beside its ring. There "x" at 2 in "a x" must still match,
        // which shows that the ring does not cost the list its other rules; in the remaining cases
        // no keyword may appear.
        const bool matchesX = c.patterns.contains(QVariant(keyword));
        EXPECT_EQ(scopes.contains(QStringLiteral("keyword.x 2-3")), matchesX) << scopes.join(", ").toStdString();
    }
}

TEST(GrammarController, ConcurrentLoads)
{
    for (int round = 0; round < 5; ++round) {
        GrammarFolders folders;
        Map repository;
        List patterns;
        // Two hundred rules a file make each compile longer, so the threads are more likely to
        // overlap; five rounds repeat this with new folders and a new registry.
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
        // Pointers are compared: the second caller must get the object the first load made, not an
        // equal one compiled twice.
        EXPECT_EQ(one, second.get());

        // A cycle of includes loaded from both ends ends, and both grammars are published.
        auto a = std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.a"), true); });
        auto b = std::async(
            std::launch::async, [&] { return controller.grammarWithName(QStringLiteral("source.b"), true); });
        // Each load needs the grammar the other thread is loading. If each waited for the other,
        // neither future would become ready and the limit would report it.
        ASSERT_EQ(a.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_EQ(b.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(a.get());
        EXPECT_TRUE(b.get());
        // A path left here would mean a load that ended without clearing its mark.
        EXPECT_TRUE(controller.loadingGrammarPaths().isEmpty());
    }
}

TEST(GrammarController, WaitersWakeWhenTheIndexNamesAnotherScope)
{
    GrammarFolders folders;
    // The index says "source.alias" while the file says "source.real", so the load publishes under
    // a name neither thread asked for. A caller waiting for the alias must be woken by the end of
    // the load, not by the arrival of its name.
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
    // Each load brings two entries, one from the selector and one from "injections". The second
    // file has the same scope name, so its two replace the first two instead of making four.
    EXPECT_EQ(controller.injections().size(), 2u);
    controller.loadGrammarWithPath(QDir(folders.user()).filePath("two.plist"));
    EXPECT_EQ(controller.injections().size(), 2u);

    auto rule = std::make_shared<GrammarPattern>();
    rule->setMatch(QStringLiteral("z"));
    // The two names are joined to one selector, "@R:source.x&(string)", and the new entry goes to
    // the end, with its patterns ready without a further step by the caller.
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
    // addBundleGrammar got an empty grammar and wrote just the index, so the broken file is
    // written here: XML cut off inside the dictionary.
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
    // The test does not call loadInitialGrammars; asking by name ran it. A grammar marked to load
    // at once that fails does not keep that step from finishing.
    EXPECT_TRUE(controller.hasLoadedInitialGrammars());
    EXPECT_TRUE(controller.failedGrammars().contains(QStringLiteral("source.bad")));
    EXPECT_TRUE(controller.loadingGrammarPaths().isEmpty());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A registry whose index lists grammars by their file-choice keys only (no grammar files are read).
class FileTypeRegistry : public ::testing::Test {
protected:
    // The index entry holds the keys under test, and the file gets a scope name, an empty pattern
    // list and perhaps the selector. A load therefore works, but the file says nothing about file
    // types.
    void addEntry(const QString& scopeName, const Map& entry)
    {
        Map full = entry;
        full.insert("scopeName", scopeName);
        full.insert("filename", QString(scopeName + QStringLiteral(".plist")));
        // As converted grammars do, the file of an injection grammar names its selector too.
        Map file = grammarFile(scopeName, {});
        if (entry.contains("injectionSelector"))
            file.insert("injectionSelector", entry.value("injectionSelector"));
        m_folders.addBundleGrammar(QString(scopeName + QStringLiteral(".plist")), file, full);
    }
    // Built on first use, so entries must be added before the first call; later calls return the
    // same registry.
    GrammarController& controller()
    {
        if (!m_controller)
            m_controller = std::make_unique<GrammarController>(m_folders.folders());
        return *m_controller;
    }

    // Declared before the controller, so it is destroyed after it and the folders exist as long as
    // the registry does.
    GrammarFolders m_folders;
    std::unique_ptr<GrammarController> m_controller;
};

TEST_F(FileTypeRegistry, NamesByExtensionAndPathTail)
{
    addEntry("source.shell", { { "fileTypes", QStringList { "sh", "bashrc" } } });
    addEntry("source.ruby", { { "fileTypes", QStringList { "rb", "Gemfile", "config/routes.rb" } } });
    struct Case {
        QString extension, path;
        QStringList expected;
    };
    // A file type matches as the extension or as the end of the path, and there it must start at
    // the beginning of a name part: "bashrc" fits ".bashrc" and "Gemfile" fits "/x/Gemfile", but
    // not "/x/MyGemfile". "config/routes.rb" fits two types of the ruby grammar, which is still
    // named once.
    const Case cases[] = {
        { "", "/home/u/.bashrc", { "source.shell" } },
        { "sh", "/x/run.sh", { "source.shell" } },
        { "SH", "/x/run.SH", {} }, // case-sensitive
        { "", "/x/Gemfile", { "source.ruby" } },
        { "", "Gemfile", { "source.ruby" } },
        { "", "/x/MyGemfile", {} },
        { "rb", "/app/config/routes.rb", { "source.ruby" } },
        { "", "/app/myconfig/routes", {} },
        { "txt", "/x/config/routes.rb.txt", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(controller().grammarNamesForFileExtension(c.extension, c.path), c.expected) << c.path.toStdString();
    // Of several types the first listed is given; an unknown grammar gives an empty string.
    EXPECT_EQ(controller().fileExtensionForGrammarName("source.ruby"), QStringLiteral("rb"));
    EXPECT_EQ(controller().fileExtensionForGrammarName("source.none"), QString());
}

TEST_F(FileTypeRegistry, FirstLineMatchLooksAtTheFirstTwoLinesOnly)
{
    addEntry("source.python", { { "firstLineMatch", "#!.*\\bpython" } });
    // A pattern that does not compile matches nothing and must not stop the search from reaching
    // the python grammar.
    addEntry("source.broken", { { "firstLineMatch", "(unclosed" } });
    EXPECT_EQ(controller().grammarNamesForFileContents("#!/usr/bin/python3\nx = 1\n"), QStringList { "source.python" });
    EXPECT_EQ(
        controller().grammarNamesForFileContents("# comment\n#!/usr/bin/python3\nx"), QStringList { "source.python" });
    EXPECT_EQ(controller().grammarNamesForFileContents("#!/usr/bin/python3"), QStringList { "source.python" });
    // The same line that matched as first and second is now third, outside the part that is
    // searched.
    EXPECT_TRUE(controller().grammarNamesForFileContents("a\nb\n#!/usr/bin/python3\n").isEmpty());
    EXPECT_TRUE(controller().grammarNamesForFileContents("").isEmpty());
}

TEST_F(FileTypeRegistry, GrammarForFileByNameThenContents)
{
    addEntry("source.shell", { { "fileTypes", QStringList { "sh", "bashrc" } } });
    addEntry("source.python", { { "firstLineMatch", "#!.*\\bpython" } });
    const QString dir = m_folders.bundle();
    // The file object closes as the lambda returns, so the bytes are written out before the path
    // is used.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(QDir(dir).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    auto grammar = controller().grammarForFileAtPath(write(".bashrc", "alias x=y\n"));
    ASSERT_TRUE(grammar);
    EXPECT_EQ(grammar->scopeName(), QStringLiteral("source.shell"));
    EXPECT_TRUE(grammar->isLoaded());
    grammar = controller().grammarForFileAtPath(write("tool", "#!/usr/bin/env python3\n"));
    ASSERT_TRUE(grammar);
    EXPECT_EQ(grammar->scopeName(), QStringLiteral("source.python"));
    // Neither the name nor the first two lines fit: the "#!" line is the third.
    EXPECT_FALSE(controller().grammarForFileAtPath(write("late", "\n\n#!/usr/bin/python\n")));
    EXPECT_FALSE(controller().grammarForFileAtPath(QDir(dir).filePath("missing")));
}

TEST_F(FileTypeRegistry, LanguageAttributeBeatsGrammarAttribute)
{
    // User attributes need a real file system, not the tmpfs of the temporary folder.
    QTemporaryDir dir(QStringLiteral(QV_TEST_BINARY_DIR "/xattr-XXXXXX"));
    const QString path = dir.filePath("notes");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Serves as the probe and as the setup: if it succeeds, the file already has the grammar
    // attribute the first lookup needs. The file is empty and named "notes", so neither name nor
    // contents can make the choice.
    const auto probe = setExtendedAttribute("Quorvel:Grammar", "source.python", path);
    if (!probe && isUnsupportedAttribute(probe.error()))
        GTEST_SKIP() << "no user attributes under " << QV_TEST_BINARY_DIR;
    ASSERT_TRUE(probe);
    addEntry("source.python", {});
    addEntry("source.shell", {});
    QString askedFor;
    // Receives the value of the language attribute; an empty answer means that the language has no
    // grammar.
    controller().setLanguageGrammarLookup([&](const QString& uuid) {
        askedFor = uuid;
        return uuid == u"L-1" ? QStringLiteral("source.shell") : QString();
    });
    auto grammar = controller().grammarForFileAtPath(path);
    ASSERT_TRUE(grammar);
    EXPECT_EQ(grammar->scopeName(), QStringLiteral("source.python"));
    ASSERT_TRUE(setExtendedAttribute("Quorvel:Language", "L-1", path));
    grammar = controller().grammarForFileAtPath(path);
    ASSERT_TRUE(grammar);
    EXPECT_EQ(grammar->scopeName(), QStringLiteral("source.shell"));
    EXPECT_EQ(askedFor, QStringLiteral("L-1"));
    // A language without a grammar leaves the choice to the grammar attribute.
    ASSERT_TRUE(setExtendedAttribute("Quorvel:Language", "L-2", path));
    EXPECT_EQ(controller().grammarForFileAtPath(path)->scopeName(), QStringLiteral("source.python"));
}

TEST_F(FileTypeRegistry, GrammarListAndMenuOrder)
{
    addEntry("text.plain.x", { { "name", "Plain Text" } });
    addEntry("source.a", { { "name", "Lang" } });
    addEntry("source.b", { { "name", "Lang" } });
    addEntry("source.c10", { { "name", "c10" } });
    addEntry("source.c9", { { "name", "C9" } });
    addEntry("source.hidden", { { "name", "Hidden" }, { "hideFromUser", true } });
    addEntry("source.inj", { { "name", "Inj" }, { "injectionSelector", "source" } });
    addEntry("meta.other", { { "name", "Other" } });
    addEntry("source.unnamed", {});
    const auto list = controller().grammarList();
    EXPECT_EQ(list.size(), 7) << list.keys().join(", ").toStdString();
    // Two grammars share a title and either may keep it bare; the other gets its scope name in
    // brackets, such as "Lang (source.b)". The test therefore finds out first which one it was.
    EXPECT_TRUE(list.value("Lang") == u"source.a" || list.value("Lang") == u"source.b");
    const QString other = list.value("Lang") == u"source.a" ? "source.b" : "source.a";
    EXPECT_EQ(list.value(QStringLiteral("Lang (%1)").arg(other)), other);
    EXPECT_EQ(list.value("source.unnamed"), QStringLiteral("source.unnamed")); // title from the file name
    EXPECT_FALSE(list.values().contains("text.raw"));
    const QStringList titles = controller().sortedGrammarTitles();
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(list.value(titles.first()), QStringLiteral("text.plain"));
    // Digits are compared as numbers: 9 comes before 10, while a case-blind comparison by
    // characters would put "c10" first, since "1" sorts before "9".
    EXPECT_LT(titles.indexOf("C9"), titles.indexOf("c10"));
}

TEST_F(FileTypeRegistry, ImportCopiesIntoTheUserFolderWithoutOverwriting)
{
    QTemporaryDir source;
    const auto writeGrammar = [&](const QString& file, const QString& scopeName, const QString& name) {
        Map grammar = grammarFile(scopeName, {});
        grammar.insert("name", name);
        const QString path = source.filePath(file);
        EXPECT_TRUE(PropertyList::writeFile(grammar, path));
        return path;
    };
    const QString user = m_folders.user();
    auto grammar = controller().importGrammarFileAtPath(writeGrammar("a.tmLanguage", "source.my", "My Lang"));
    ASSERT_TRUE(grammar);
    // The copy takes its file name from the grammar's "name", with the suffix .plist, and the
    // grammar's path is the copy's, not that of the imported file.
    EXPECT_EQ(grammar->path(), QDir(user).filePath("My Lang.plist"));
    EXPECT_TRUE(QFile::exists(grammar->path()));

    // Same name again: a free name, the first copy untouched.
    const QByteArray first = [&] {
        QFile f(QDir(user).filePath("My Lang.plist"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    grammar = controller().importGrammarFileAtPath(writeGrammar("b.tmLanguage", "source.my2", "My Lang"));
    ASSERT_TRUE(grammar);
    EXPECT_EQ(grammar->path(), QDir(user).filePath("My Lang 2.plist"));
    QFile f(QDir(user).filePath("My Lang.plist"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);

    // A name that is a path stays inside the folder: the file's own name is used.
    grammar = controller().importGrammarFileAtPath(writeGrammar("evil.tmLanguage", "source.evil", "../../escape"));
    ASSERT_TRUE(grammar);
    EXPECT_EQ(QFileInfo(grammar->path()).absolutePath(), QFileInfo(user).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(QDir(user).filePath("../../escape.plist")));

    QString error;
    QFile junk(source.filePath("junk.plist"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a property list");
    junk.close();
    // A failed import gives null and fills the message passed by pointer.
    EXPECT_FALSE(controller().importGrammarFileAtPath(junk.fileName(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The grammar files say nothing of the files they are for: once loaded, a grammar still answers by
// the index's keys, so a second file of a type finds the grammar the first one loaded.
TEST_F(FileTypeRegistry, FilesOfATypeKeepFindingTheirGrammarAfterItLoads)
{
    addEntry("source.rust", { { "fileTypes", QStringList { "rs" } } });
    addEntry("source.go", { { "fileTypes", QStringList { "go" } } });
    addEntry("source.makefile", { { "fileTypes", QStringList { "mk", "Makefile" } } });
    addEntry("source.shell", { { "fileTypes", QStringList { "sh", "bashrc" } } });
    addEntry("source.ruby", { { "fileTypes", QStringList { "rb", "Gemfile" } } });
    addEntry("source.python", { { "firstLineMatch", "^#!.*\\bpython" } });
    const QString dir = m_folders.bundle();
    // The default contents match no first-line pattern, so files written with them can be chosen
    // by name alone.
    const auto write = [&](const QString& name, const QByteArray& bytes = "x\n") {
        QFile file(QDir(dir).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // The order matters: "x.rs" loads the rust grammar and "y.rs" and "z.rs" come after it, so
    // they are matched against a loaded grammar instead of an index entry. The go and ruby files
    // do the same.
    const std::pair<QString, QString> cases[] = {
        { "x.rs", "source.rust" },
        { "x.go", "source.go" },
        { "y.rs", "source.rust" },
        { "z.rs", "source.rust" },
        { "Makefile", "source.makefile" },
        { "rules.mk", "source.makefile" },
        { ".bashrc", "source.shell" },
        { "Gemfile", "source.ruby" },
        { "a.rb", "source.ruby" },
        { "b.rb", "source.ruby" },
        { "y.go", "source.go" },
    };
    for (const auto& [name, scopeName] : cases) {
        const auto grammar = controller().grammarForFileAtPath(write(name));
        ASSERT_TRUE(grammar) << name.toStdString();
        EXPECT_EQ(grammar->scopeName(), scopeName) << name.toStdString();
        EXPECT_TRUE(grammar->isLoaded());
    }
    // The same holds for "firstLineMatch": the first file loads the python grammar, and the second
    // must still find it by contents.
    EXPECT_EQ(controller().grammarForFileAtPath(write("tool", "#!/usr/bin/python3\n"))->scopeName(), "source.python");
    EXPECT_EQ(controller().grammarForFileAtPath(write("tool2", "#!/usr/bin/python3\n"))->scopeName(), "source.python");
    // A grammar file's own types come first; the index adds its own.
    EXPECT_EQ(controller().grammarWithName("source.rust", false)->value("fileTypes").toStringList(), QStringList { "rs" });
}

// The user's grammars take part in the choice of a file's grammar from the first file opened, before
// any grammar has been asked for by name, and come before the bundle's.
TEST_F(FileTypeRegistry, UserGrammarsChooseFilesFromTheStartAndComeFirst)
{
    // Both the user's grammar and "source.a" claim "mine", which puts their order to the test; "z"
    // is claimed by two bundle grammars alone.
    addEntry("source.a", { { "fileTypes", QStringList { "mine", "z" } } });
    addEntry("source.b", { { "fileTypes", QStringList { "z" } } });
    Map mine = grammarFile("source.mine", List { Map { { "match", "m" }, { "name", "keyword.mine" } } });
    mine.insert("fileTypes", QStringList { "mine" });
    m_folders.addUserGrammar("mine.plist", mine);
    EXPECT_FALSE(controller().hasLoadedInitialGrammars());
    // Asking by extension is enough to bring in the user's grammars; the line above shows that no
    // initial load had taken place.
    EXPECT_EQ(controller().grammarNamesForFileExtension("mine", "/x/a.mine"), (QStringList { "source.mine", "source.a" }));
    // Without the user's: by scope name, whatever the hash order.
    EXPECT_EQ(controller().grammarNamesForFileExtension("z", "/x/a.z"), (QStringList { "source.a", "source.b" }));
    EXPECT_TRUE(controller().grammarList().values().contains("source.mine"));
}

// A user grammar that cannot be read, or has a rule whose pattern does not compile, is told once (a log
// line, and the languages pane shows the problems); the other grammars, and the other rules of the
// faulty grammar, work.
TEST_F(FileTypeRegistry, FaultyUserGrammarsAreToldOnceAndTheRestWorks)
{
    QFile junk(QDir(m_folders.user()).filePath("junk.plist"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{ not a property list");
    junk.close();
    m_folders.addUserGrammar("scopeless.plist", Map { { "name", "No Scope" } });
    m_folders.addUserGrammar("bad.plist",
        grammarFile("source.bad",
            List { Map { { "match", "(unclosed" }, { "name", "never" } }, Map { { "match", "ok" }, { "name", "good" } } }));
    // A name starting with a dot is passed over: this file has no scope name either, yet it is not
    // among the three problems.
    m_folders.addUserGrammar(".hidden", Map {});
    controller().loadInitialGrammars();
    const QStringList problems = controller().userGrammarProblems();
    ASSERT_EQ(problems.size(), 3) << problems.join("\n").toStdString();
    // The problems come in order of file name, and one in a rule gives its place in the file, here
    // the "match" of the first pattern.
    EXPECT_TRUE(problems[0].contains("bad.plist") && problems[0].contains("/patterns[0]/match"))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("junk.plist"));
    EXPECT_TRUE(problems[2].contains("scopeless.plist"));
    controller().loadInitialGrammars();
    controller().grammarList();
    EXPECT_EQ(controller().userGrammarProblems().size(), 3);

    const auto bad = controller().grammarWithName("source.bad", true);
    ASSERT_TRUE(bad);
    // The text contains the faulty pattern's characters, so the missing "never" scope shows that
    // the pattern is left out and not taken literally. "ok" gives 0-2, and the root runs over the
    // 12 characters.
    const auto scopes = controller().parseString(UTF8String(QStringLiteral("ok (unclosed")), bad);
    EXPECT_EQ(test::TestGrammars::describe(*scopes), (QStringList { "source.bad 0-12 unclosed", "good 0-2" }));
}

// An injection grammar with "injectTo" injects into the text of those root grammars only, even where
// its selector matches the scopes of another root.
TEST(GrammarInjections, InjectToNamesTheRootsAnInjectionReaches)
{
    GrammarFolders folders;
    folders.addUserGrammar("a.plist", grammarFile("source.a", List { Map { { "match", "a" }, { "name", "letter" } } }));
    folders.addUserGrammar("b.plist", grammarFile("source.b", List { Map { { "match", "b" }, { "name", "letter" } } }));
    Map injection = grammarFile("inline.sql", List { Map { { "match", "sql" }, { "name", "keyword.sql" } } });
    injection.insert("injectionSelector", "L:source -comment");
    // Both injections select "source", so this key alone decides that "sql" is found in "source.a"
    // and not in "source.b".
    injection.insert("injectTo", QStringList { "source.a" });
    folders.addUserGrammar("inline-sql.plist", injection);
    Map everywhere = grammarFile("inline.any", List { Map { { "match", "any" }, { "name", "keyword.any" } } });
    everywhere.insert("injectionSelector", "L:source");
    folders.addUserGrammar("inline-any.plist", everywhere);
    GrammarController controller(folders.folders());
    const auto a = controller.grammarWithName("source.a", true);
    const auto b = controller.grammarWithName("source.b", true);
    ASSERT_TRUE(a && b);
    const auto parse = [&](const GrammarPtr& grammar, const QString& text) {
        return test::TestGrammars::describe(*controller.parseString(UTF8String(text), grammar));
    };
    // The grammar's own "a" rule could match at 4 too, but the injected "any", marked L:, is taken
    // before it. Neither injection grammar was asked for by name.
    EXPECT_EQ(parse(a, "sql any"), (QStringList { "source.a 0-7 unclosed", "keyword.sql 0-3", "keyword.any 4-7" }));
    EXPECT_EQ(parse(b, "sql any"), (QStringList { "source.b 0-7 unclosed", "keyword.any 4-7" }));
}

} // namespace
} // namespace qv

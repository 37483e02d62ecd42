/*
 * Checks what quick navigation offers for typed paths, languages and open documents, using fake
 * windows. A provider object works in two steps: a validate call reads the window state, and the
 * matching generate call then emits results based on it. The tests therefore set the fake's
 * fields, validate and collect, and they validate again after changing a field. The path functions
 * that take the document folder as an argument are static and need no validate call.
 */
#include "app/document_windows.h"
#include "app/quick_nav_providers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Answers from plain fields that a test can change between two calls, and keeps the uuid of the
// last set or open call.
class FakeWindows : public DocumentWindows {
public:
    QList<OpenDocument> openDocuments() const override { return documents; }
    bool hasCurrentDocument() const override { return hasDocument; }
    bool currentDocumentIsNew() const override { return isNew; }
    QString currentDocumentFolder() const override { return folder; }
    void setCurrentDocumentLanguage(const QString& uuid) override { languageSet = uuid; }
    void openUntitledDocument(const QString& uuid) override { opened = uuid; }
    QList<OpenDocument> documents;
    bool hasDocument = false;
    bool isNew = false;
    QString folder;
    // Starts as a word that no language uses as its uuid, so a call with an empty uuid, as Plain
    // Text makes, can be told from no call.
    QString languageSet = QStringLiteral("unset");
    QString opened = QStringLiteral("unset");
};

// Appends first and compares afterwards, so the result that reaches the limit is kept: with limit
// 1 the first result is stored and the answer is false. A generator that ignored the false would
// go on filling the list, and the caller's size check would show it.
QList<QuickNavSearchResult> collect(const std::function<void(const QuickNavEngine::Emit&)>& generate, int limit = 1000)
{
    QList<QuickNavSearchResult> results;
    generate([&](QuickNavSearchResult result) {
        results.append(std::move(result));
        return results.size() < limit;
    });
    return results;
}

// The last field switches a language on or off. Pythonesque is off, so it must not turn up among
// the results.
QList<QuickNavProviders::Language> languages()
{
    return { { QStringLiteral("Python"), QStringLiteral("PY-UUID"), { QStringLiteral("py") }, true },
        { QStringLiteral("Pythonesque"), QStringLiteral("OFF-UUID"), { QStringLiteral("pq") }, false } };
}

TEST(QuickNavProviders, TypedPathsNameFoldersFromTheRootHomeOrTheDocument)
{
    EXPECT_EQ(QuickNavProviders::pathQuery(QStringLiteral("../"), QStringLiteral("/a/b")), QStringLiteral("/a"));
    EXPECT_EQ(QuickNavProviders::pathQuery(QStringLiteral("../x/y"), QStringLiteral("/a/b")), QStringLiteral("/a/x/y"));
    // Without a document folder there is nothing to resolve ".." against, so the text comes back
    // as typed.
    EXPECT_EQ(QuickNavProviders::pathQuery(QStringLiteral("../x"), QString()), QStringLiteral("../x"));
    EXPECT_EQ(QuickNavProviders::pathQuery(QStringLiteral("~/Doc"), {}), QDir::homePath() + QStringLiteral("/Doc"));
    EXPECT_EQ(QuickNavProviders::pathQuery(QStringLiteral("/usr"), {}), QStringLiteral("/usr"));
    // A bare name does not count as a path: the answer is no value at all, not an empty string.
    EXPECT_EQ(QuickNavProviders::pathQuery(QStringLiteral("src"), {}), std::nullopt);
}

TEST(QuickNavProviders, HomeMatchesListFoldersWithATrailingSlash)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    // Has "Doc" after a leading dot, and must stay out of the matches for ~/Doc.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".Doctor")));
    QFile note(home.filePath(QStringLiteral("Doc.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    const QByteArray savedHome = qgetenv("HOME");
    // QDir::homePath() reads HOME, so "~" means the temporary folder during this one search. The
    // old value is put back before the checks.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QList<QuickNavSearchResult> results = collect([](const QuickNavEngine::Emit& emit) {
        QuickNavProviders::generateAbsoluteFiles(QStringLiteral("~/Doc"), {}, emit);
    });
    qputenv("HOME", savedHome);

    QStringList paths;
    for (const QuickNavSearchResult& result : results) {
        paths.append(result.identifier);
        EXPECT_EQ(result.priority, QuickNavProviders::PathPriority);
        EXPECT_EQ(result.subtitle, result.identifier);
        EXPECT_EQ(result.url, QUrl::fromLocalFile(result.identifier));
    }
    // The order of a folder listing is not part of what is tested.
    paths.sort();
    const QString root = home.path();
    EXPECT_EQ(paths, QStringList({ root + QStringLiteral("/Doc.txt"), root + QStringLiteral("/Documents/") }));
    for (const QuickNavSearchResult& result : results) {
        // The slash that marks a folder belongs to the identifier and not to the title:
        // ".../Documents/" is shown as "Documents".
        if (result.identifier.endsWith(QLatin1Char('/')))
            EXPECT_EQ(result.title, QStringLiteral("Documents"));
    }
    EXPECT_TRUE(collect([](const QuickNavEngine::Emit& emit) {
        QuickNavProviders::generateAbsoluteFiles(QStringLiteral("src"), {}, emit);
    }).isEmpty());
}

TEST(QuickNavProviders, LanguagesOfferSetLanguageBeforeNewDocumentAndSkipDisabledOnes)
{
    FakeWindows windows;
    windows.hasDocument = true;
    QuickNavProviders providers(windows, languages);
    ASSERT_TRUE(providers.validateLanguages());
    const QList<QuickNavSearchResult> results
        = collect([&](const QuickNavEngine::Emit& emit) { providers.generateLanguages(emit); });
    QStringList titles;
    for (const QuickNavSearchResult& result : results)
        titles.append(result.title);
    EXPECT_EQ(titles,
        QStringList({ "Set Language: Plain Text", "Set Language: Python", "New Document: Plain Text",
            "New Document: Python" }));
    // The span covers the name alone: "Set Language: " takes 14 characters, so "Python" starts at
    // 14 and is 6 long.
    EXPECT_EQ(results.at(1).titleSearchRanges, QList<QuickNavSearchResult::Span>({ { 14, 6 } }));
    EXPECT_EQ(results.at(1).priority, 5);

    results.at(1).block();
    EXPECT_EQ(windows.languageSet, QStringLiteral("PY-UUID"));
    // Plain Text has no uuid; choosing it passes an empty string, which replaces the PY-UUID set
    // just before.
    results.at(0).block();
    EXPECT_EQ(windows.languageSet, QString());
    results.at(3).block();
    EXPECT_EQ(windows.opened, QStringLiteral("PY-UUID"));

    // A new document prefers setting its language; without a document only new documents are offered.
    windows.isNew = true;
    // The changed field counts once it is validated: the priority of "Set Language: Python" then
    // goes from 5 to 6.
    providers.validateLanguages();
    EXPECT_EQ(collect([&](const QuickNavEngine::Emit& emit) { providers.generateLanguages(emit); }).at(1).priority, 6);
    windows.hasDocument = false;
    providers.validateLanguages();
    EXPECT_EQ(collect([&](const QuickNavEngine::Emit& emit) { providers.generateLanguages(emit); }).size(), 2);
    // The generator stops when the engine wants no more.
    EXPECT_EQ(collect([&](const QuickNavEngine::Emit& emit) { providers.generateLanguages(emit); }, 1).size(), 1);
}

TEST(QuickNavProviders, OpenDocumentsRankTheKeyWindowsDocumentFirst)
{
    FakeWindows windows;
    // Results come in the order of this list. The flag lowers the number: a.c without it gets
    // priority 5, b.c with it gets 4.
    windows.documents = { { QStringLiteral("/p/a.c"), false }, { QStringLiteral("/p/b.c"), true } };
    QuickNavProviders providers(windows, {});
    providers.validateOpenDocuments();
    const QList<QuickNavSearchResult> results
        = collect([&](const QuickNavEngine::Emit& emit) { providers.generateOpenDocuments(emit); });
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).title, QStringLiteral("a.c"));
    EXPECT_EQ(results.at(0).priority, 5);
    EXPECT_EQ(results.at(1).priority, 4);
}

TEST(QuickNavProviders, TheParentQueryUsesTheFolderRecordedBeforeTheSearch)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/b")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/sibling")));
    FakeWindows windows;
    windows.folder = root.filePath(QStringLiteral("a/b"));
    QuickNavProviders providers(windows, {});
    // Records a/b as the folder to resolve against; clearing the field afterwards must not change
    // the result.
    providers.validateAbsoluteFiles();
    windows.folder.clear(); // what the window shows while the search runs does not matter
    const QList<QuickNavSearchResult> results = collect(
        [&](const QuickNavEngine::Emit& emit) { providers.generateAbsoluteFiles(QStringLiteral("../sib"), emit); });
    ASSERT_EQ(results.size(), 1);
    // "../sib" seen from a/b asks for names in a that start with "sib", which leaves out b itself.
    EXPECT_EQ(results.first().identifier, root.filePath(QStringLiteral("a/sibling/")));
}

} // namespace
} // namespace qv

/*
 * Checks how the controller turns languages, names and uuids into file paths, and when it answers
 * with a null path instead. The first tests compare plain paths and feed in values that must not
 * become part of one. The later ones cover sharing, where a docs source or linter without a file
 * of its own may use that of another. A final bool argument on the lookups chooses between the
 * entry's own path (false) and the shared one (true), and the tests compare the two.
 */
#include "languages/language_controller.h"
#include "languages/tests/language_test_support.h"

#include <QFileInfo>

namespace qv::test {
namespace {

// Adds the expected path of a docs style sheet, put together without the controller so that its
// answers have something independent to match.
class LanguagePaths : public LanguageFixture {
protected:
    QString docsFile(const QString& language, const QString& uuid) const
    {
        return m_folders.languageDirectory() + QLatin1Char('/') + language + QStringLiteral(".qvLanguage/Docs/") + uuid
            + QStringLiteral("/style.css");
    }
};

TEST_F(LanguagePaths, FolderAndScriptPaths)
{
    // A slash cannot stand in a folder name, so the language "A/B" lives in "A:B.qvLanguage". The
    // paths below follow the folder, not the name.
    installLanguage(
        "A:B.qvLanguage", { { "Name", "A/B" }, { "uuid", UuidA }, { "RunCommand", "run" }, { "Debugger", "gdb" } });
    auto controller = makeController();
    const LanguageRef language = controller->languages().first();
    const QString folder = m_folders.languageDirectory() + QStringLiteral("/A:B.qvLanguage");
    EXPECT_EQ(controller->languageDirectoryForLanguage(language), folder);
    EXPECT_EQ(controller->docsDirectoryForLanguage(language), folder + QStringLiteral("/Docs"));
    EXPECT_EQ(controller->compileScriptPathForLanguage(language), folder + QStringLiteral("/Scripts/compile.sh"));
    // The language has no linter with this uuid. The path is still built, since a lookup with
    // nothing to share falls back to the entry's own folder.
    EXPECT_EQ(controller->diagnosticsScriptPathForLanguage(language, UuidB, true),
        folder + QStringLiteral("/Diagnostics/") + UuidB + QStringLiteral("/parser"));
    // Debugger scripts live in a common folder and are found by name, so this path is outside the
    // language's own folder.
    EXPECT_EQ(controller->debuggerScriptPathForLanguage(language),
        m_folders.debuggerDirectory() + QStringLiteral("/gdb.qvDebugger/debugger.sh"));
    // Without a language the docs folder is the global one, but a definition that has no folder
    // yet gets a null path. Callers have to test for null before they append to it.
    EXPECT_EQ(controller->docsDirectoryForLanguage(nullptr), m_folders.globalDocsDirectory());
    EXPECT_TRUE(controller->languageDirectoryForLanguage(std::make_shared<LanguageDefinition>()).isNull());
}

TEST_F(LanguagePaths, NamesAndUUIDsFromDataStayInsideTheirFolders)
{
    auto controller = makeController();
    // The number 42 would convert to the text "42", yet it is refused as well: a debugger name has
    // to be stored as a string.
    for (const QVariant& name :
        { QVariant(), QVariant(""), QVariant(42), QVariant("../../x"), QVariant("a/b"), QVariant("..") }) {
        SCOPED_TRACE(name.toString().toStdString());
        EXPECT_TRUE(controller->debuggerScriptPathForDebuggerName(name).isNull());
    }
    installLanguage("A.qvLanguage", { { "Name", "A" }, { "uuid", UuidA } });
    // The controller was created before the language was installed, so it has to load the folder
    // again to know it.
    controller->initializeLanguages();
    const LanguageRef language = controller->languages().first();
    for (const QString& uuid :
        { QStringLiteral("../../Documents"), QStringLiteral(""), QStringLiteral("not-a-uuid") }) {
        SCOPED_TRACE(uuid.toStdString());
        EXPECT_TRUE(controller->diagnosticsDirectoryForLanguage(language, uuid).isNull());
        EXPECT_TRUE(controller->diagnosticsScriptPathForLanguage(language, uuid, false).isNull());
        EXPECT_TRUE(controller->docsStyleSheetPathForLanguage(language, uuid, true).isNull());
    }
}

TEST_F(LanguagePaths, DebuggerScriptNeedsARunCommand)
{
    // The debugger is named and a compiler script is switched on, but neither replaces the
    // RunCommand that is absent here.
    installLanguage("A.qvLanguage", { { "Name", "A" }, { "CompilerScript", true }, { "Debugger", "gdb" } });
    auto controller = makeController();
    EXPECT_TRUE(controller->debuggerScriptPathForLanguage(controller->languages().first()).isNull());
}

TEST_F(LanguagePaths, DocsFilesAreSharedBetweenSourcesOfOneSite)
{
    // The source (UuidA, enabled language L1) has no style sheet; candidates on the same host do.
    const QString uuidApi = QStringLiteral("11111111-0000-4000-8000-000000000001");
    const QString uuidBlog = QStringLiteral("11111111-0000-4000-8000-000000000002");
    const QString uuidOther = QStringLiteral("11111111-0000-4000-8000-000000000003");
    const QString uuidBare = QStringLiteral("11111111-0000-4000-8000-000000000004");
    const auto docs = [](const QString& uuid, const QString& url, bool enabled) {
        return QVariantMap { { "uuid", uuid }, { "URL", url }, { "Enabled", enabled } };
    };
    installLanguage("L1.qvLanguage",
        { { "Name", "L1" }, { "Enabled", true },
            { "Docs",
                QVariantList { docs(UuidA, "https://site.org/doc/lib/{query}", true),
                    docs(uuidBlog, "https://site.org/blog/", true), docs(uuidBare, "searchword", true) } } });
    // The http scheme differs from the https of L1 on purpose: sources match by host, and the
    // scheme plays no part.
    installLanguage("L2.qvLanguage",
        { { "Name", "L2" }, { "Enabled", true },
            { "Docs",
                QVariantList {
                    docs(uuidApi, "http://site.org/doc/api/", true), docs(uuidOther, "https://else.org/", true) } } });
    // UuidA and uuidBare get no style sheet, so a shared lookup for them has to search elsewhere.
    // The sheet on else.org must never be picked for site.org.
    for (const auto& [language, uuid] :
        { std::pair { "L1", uuidBlog }, std::pair { "L2", uuidApi }, std::pair { "L2", uuidOther } })
        writeFile(docsFile(language, uuid), "p{}");
    auto controller = makeController();
    const LanguageRef l1 = languageNamed(*controller, "L1");

    // Without sharing, the answer is the source's own path even though no file exists there, so
    // callers can use it as the place to create one.
    EXPECT_EQ(controller->docsStyleSheetPathForLanguage(l1, UuidA, false), docsFile("L1", UuidA));
    // The best match may belong to another language. "/doc/lib/" has "/doc/" in common with the
    // source in L2, but just the leading slash with the blog in L1 itself.
    EXPECT_EQ(controller->docsStyleSheetPathForLanguage(l1, UuidA, true), docsFile("L2", uuidApi))
        << "/doc/api/ agrees with /doc/lib/ longer than /blog/";
    EXPECT_EQ(controller->docsStyleSheetPathForLanguage(l1, uuidBare, true), docsFile("L1", uuidBare))
        << "no host, no sharing";

    // An enabled source beats a closer disabled one.
    QVariantList l2Docs = languageNamed(*controller, "L2")->arrayValue(LanguageKey::Docs);
    QVariantMap api = l2Docs.first().toMap();
    api.insert("Enabled", false);
    l2Docs[0] = api;
    // The list was changed as a local copy, so it has to be stored again before the lookup can see
    // the disabled source.
    languageNamed(*controller, "L2")->setValue(LanguageKey::Docs, l2Docs);
    EXPECT_EQ(controller->docsStyleSheetPathForLanguage(l1, UuidA, true), docsFile("L1", uuidBlog));
}

TEST_F(LanguagePaths, LintersShareParsersOneLevelAndGetCopiesWhenTheOwnerChanges)
{
    const QString owner = UuidB;
    const QString borrower1 = UuidC;
    const QString borrower2 = UuidD;
    // OutputScriptUUID names the linter whose parser is borrowed; the owner below is given an
    // empty one.
    const auto linter = [](const QString& uuid, const QString& sharing) {
        return QVariantMap { { "uuid", uuid }, { "OutputMode", 2 }, { "OutputScriptUUID", sharing } };
    };
    installLanguage("A.qvLanguage",
        { { "Name", "A" }, { "uuid", UuidA },
            { "Diagnostics",
                QVariantList { linter(owner, ""), linter(borrower1, owner), linter(borrower2, owner),
                    linter(UuidA, QStringLiteral("11111111-0000-4000-8000-000000000009")) } } });
    auto controller = makeController();
    const LanguageRef language = controller->languages().first();
    const QString ownerParser = controller->diagnosticsScriptPathForLanguage(language, owner, false);
    writeFile(ownerParser, "owner parser");
    // A borrower can still have an old parser of its own. It is ignored while the borrowing lasts,
    // and the copy made later has to replace it.
    const QString oldParser = controller->diagnosticsScriptPathForLanguage(language, borrower1, false);
    writeFile(oldParser, "stale parser");

    EXPECT_EQ(controller->diagnosticsScriptPathForLanguage(language, borrower1, true), ownerParser);
    EXPECT_EQ(controller->diagnosticsScriptPathForLanguage(language, UuidA, true),
        controller->diagnosticsScriptPathForLanguage(language, UuidA, false))
        << "a borrowed parser that no longer exists falls back to the linter's own";

    // Ends the sharing: the owner's parser is copied to both borrowers and their link is cleared.
    // It overwrites the stale file of the first and creates one for the second, which had none.
    // The shared lookup then leads to their own copies.
    controller->resolveSharedDiagnosticsScript(language, owner);
    for (const QString& borrower : { borrower1, borrower2 }) {
        QFile parser(controller->diagnosticsScriptPathForLanguage(language, borrower, true));
        ASSERT_TRUE(parser.open(QIODevice::ReadOnly));
        EXPECT_EQ(parser.readAll(), QByteArray("owner parser"));
    }
    // The linter with UuidA borrows from a different uuid, so resolving this owner does not
    // concern it and it is left out of the check.
    for (const QVariant& entry : language->arrayValue(LanguageKey::Diagnostics)) {
        if (entry.toMap().value("uuid") != UuidA)
            EXPECT_EQ(entry.toMap().value("OutputScriptUUID").toString(), QString());
    }
}

} // namespace
} // namespace qv::test

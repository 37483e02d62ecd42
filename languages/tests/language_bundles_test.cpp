/*
 * Follows a language through import, duplication, export and reset, and checks the registration as
 * default editor. The fixture tests write folders under a common root, let a controller read them
 * and then compare the definitions in memory with the files on disk. Bundles are built outside the
 * language directory, so a controller meets them only through an explicit import. Imports take a
 * callback that sees a summary and decides, and the final test checks the text made from such a
 * summary.
 */
#include "languages/default_editor_registration.h"
#include "languages/language_bundle_dialogs.h"
#include "languages/language_controller.h"
#include "languages/language_grammar_registry.h"
#include "languages/language_notifications.h"
#include "languages/tests/language_test_support.h"
#include "platform/notification_center.h"

#include <QFileInfo>

namespace qv::test {
namespace {

// Takes the place of the grammar store. Imports succeed without touching a file and only the file
// name is recorded; lookups are answered from the hash, with an empty string for a scope that was
// not inserted.
class FakeGrammarRegistry : public LanguageGrammarRegistry {
public:
    bool importGrammarFileAtPath(const QString& path) override
    {
        imported << QFileInfo(path).fileName();
        return true;
    }
    QString grammarPathForScopeName(const QString& scopeName) const override { return grammars.value(scopeName); }

    QStringList imported;
    QHash<QString, QString> grammars;
};

class LanguageBundles : public LanguageFixture {
protected:
    // The base class goes first, as the bundles folder is placed below its root.
    void SetUp() override
    {
        LanguageFixture::SetUp();
        m_bundles = m_root.path() + QStringLiteral("/bundles");
        QDir().mkpath(m_bundles);
    }

    // A bundle as another user would send it.
    QString makeBundle(const QString& name, QVariantMap plist)
    {
        // "Tool" becomes ".../bundles/Tool.qvLanguage"; the returned path is what
        // importLanguageWithPath takes.
        const QString folder = m_bundles + QLatin1Char('/') + name + QStringLiteral(".qvLanguage");
        writeLanguage(folder, plist);
        return folder;
    }

    // Builds a callback that agrees to the import. When given a list it also keeps each summary
    // there; the list is captured as a pointer and must outlive the callback.
    static LanguageController::ImportConfirmation accept(QList<LanguageImportSummary>* shown = nullptr)
    {
        return [shown](const LanguageImportSummary& summary) {
            if (shown)
                shown->append(summary);
            return true;
        };
    }

    QString m_bundles;
};

// Imports the same bundle twice, declined and then accepted, so the second half also shows that a
// refusal does not stand in the way of a later import.
TEST_F(LanguageBundles, ImportShowsWhatTheBundleRunsAndWaitsForConsent)
{
    const QString bundle = makeBundle("Tool",
        { { "Name", "Tool" }, { "RunCommand", "tool $filename" },
            { "Diagnostics",
                QVariantList { QVariantMap {
                    { "uuid", UuidB }, { "Name", "Lint" }, { "Command", "lint -q" }, { "UpdateMode", 3 } } } } });
    // Three files the bundle could run, each reported in its own way: the compile script with its
    // full text, the parser as one entry in parserScripts, the debugger by its folder name.
    writeFile(bundle + QStringLiteral("/Scripts/compile.sh"), "make all\n");
    writeFile(bundle + QStringLiteral("/Diagnostics/") + UuidB + QStringLiteral("/parser"), "#!/bin/sh\n");
    writeFile(bundle + QStringLiteral("/Debuggers/tdb.qvDebugger/debugger.sh"), "#!/bin/sh\n");
    auto controller = makeController();

    QList<LanguageImportSummary> shown;
    auto declined = controller->importLanguageWithPath(bundle, [&](const LanguageImportSummary& summary) {
        shown << summary;
        return false;
    });
    // Declining gives a failed result and has to leave nothing behind. Hidden entries are listed
    // too, so even a half-made folder with a leading dot would be noticed.
    ASSERT_FALSE(declined);
    EXPECT_TRUE(controller->languages().isEmpty());
    EXPECT_TRUE(QDir(m_folders.languageDirectory())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_folders.debuggerDirectory() + QStringLiteral("/tdb.qvDebugger")));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].runCommand, QStringLiteral("tool $filename"));
    EXPECT_EQ(shown[0].compileScript, QStringLiteral("make all\n"));
    EXPECT_EQ(shown[0].linterCommands, QStringList { "Lint: lint -q" });
    EXPECT_EQ(shown[0].parserScripts.size(), 1);
    EXPECT_EQ(shown[0].debuggers, QStringList { "tdb.qvDebugger" });

    auto imported = controller->importLanguageWithPath(bundle, accept());
    ASSERT_TRUE(imported) << imported.error();
    const LanguageRef language = *imported;
    // The bundle gives its linter UpdateMode 3, but the imported definition must hold
    // UpdateModeManually.
    EXPECT_EQ(
        language->arrayValue(LanguageKey::Diagnostics).first().toMap().value("UpdateMode").toInt(), UpdateModeManually);
    // The file is checked as well, because a mode corrected only in memory would be lost the next
    // time the plist is read.
    EXPECT_EQ(readPlist(controller->languagePlistPathForLanguage(language))
                  .value("Diagnostics")
                  .toList()
                  .first()
                  .toMap()
                  .value("UpdateMode")
                  .toInt(),
        UpdateModeManually)
        << "the folder never holds the bundle's own linter settings alone";
    // Debuggers go to the shared debugger directory, and the language's own folder keeps no copy
    // of them.
    EXPECT_TRUE(QFileInfo::exists(m_folders.debuggerDirectory() + QStringLiteral("/tdb.qvDebugger/debugger.sh")));
    EXPECT_FALSE(QFileInfo::exists(controller->languageDirectoryForLanguage(language) + QStringLiteral("/Debuggers")));
    // A successful import also makes the new language the current one in the user defaults.
    EXPECT_EQ(m_defaults->stringForKey("CurrentLanguageUUID"), language->uuid());
}

TEST_F(LanguageBundles, RefusesBundlesThatCannotBeLanguages)
{
    auto controller = makeController();
    // A uuid such as "../x" would lead out of its parent directory if used as a folder name.
    const QString badUUID = makeBundle("Bad", { { "Name", "Bad" }, { "uuid", "../x" } });
    const QString noPlist = m_bundles + QStringLiteral("/Empty.qvLanguage");
    QDir().mkpath(noPlist);
    // The three cases are a plist with a malformed uuid, a folder without a plist and a path that
    // does not exist.
    for (const QString& bundle : QStringList { badUUID, noPlist, m_bundles + QStringLiteral("/Missing.qvLanguage") }) {
        SCOPED_TRACE(bundle.toStdString());
        bool asked = false;
        // The assignment yields true, so the callback would agree if it were called. A failure can
        // then only come from the checks made before the question.
        auto imported
            = controller->importLanguageWithPath(bundle, [&](const LanguageImportSummary&) { return asked = true; });
        EXPECT_FALSE(imported);
        EXPECT_FALSE(asked);
    }
    EXPECT_TRUE(controller->languages().isEmpty());
    EXPECT_TRUE(QDir(m_folders.languageDirectory())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(LanguageBundles, ImportedNamesUUIDsAndDebuggersAvoidWhatExists)
{
    // The bundle below collides with this set-up in three places: the name, the uuid and the
    // debugger folder.
    installLanguage("Go.qvLanguage", { { "Name", "Go" }, { "uuid", UuidA } });
    writeFile(m_folders.debuggerDirectory() + QStringLiteral("/dlv.qvDebugger/debugger.sh"), "mine");
    auto controller = makeController();
    const QString bundle = makeBundle("Go",
        { { "Name", "Go" }, { "uuid", UuidA }, { "Debugger", "dlv" },
            { "Docs", QVariantList { QVariantMap { { "uuid", "../../escape" }, { "URL", "https://go.dev" } } } } });
    // The text differs from the installed "mine", so the user's debugger may not be overwritten.
    // The new one is stored beside it as "dlv 2" and the language's Debugger value is changed to
    // match.
    writeFile(bundle + QStringLiteral("/Debuggers/dlv.qvDebugger/debugger.sh"), "theirs");

    auto imported = controller->importLanguageWithPath(bundle, accept());
    ASSERT_TRUE(imported);
    const LanguageRef go2 = *imported;
    // "Go" is taken, so the import becomes "Go 2", and the folder name follows the new name.
    EXPECT_EQ(go2->name(), QStringLiteral("Go 2"));
    EXPECT_EQ(go2->filename(), QStringLiteral("Go 2.qvLanguage"));
    EXPECT_NE(go2->uuid(), UuidA);
    EXPECT_EQ(go2->stringValue(LanguageKey::Debugger), QStringLiteral("dlv 2"));
    EXPECT_TRUE(QFileInfo::exists(m_folders.debuggerDirectory() + QStringLiteral("/dlv 2.qvDebugger/debugger.sh")));
    // The uuid of a documentation entry names a folder, so "../../escape" must have been replaced
    // by a canonical one.
    EXPECT_TRUE(isCanonicalUUID(go2->arrayValue(LanguageKey::Docs).first().toMap().value("uuid").toString()));

    // A duplicate is trusted: no question, linters as they were.
    auto duplicate = controller->duplicateLanguage(languageNamed(*controller, "Go"));
    ASSERT_TRUE(duplicate);
    // "Go" and "Go 2" are both in use by now, which leaves "Go 3"; the three languages are the
    // original, the import and this duplicate.
    EXPECT_EQ((*duplicate)->name(), QStringLiteral("Go 3"));
    EXPECT_EQ(controller->languages().size(), 3);
}

// Sends a language through a full round trip and compares its values before and after, apart from
// those that belong to one user or one copy.
TEST_F(LanguageBundles, ExportDeleteImportGivesAnEqualLanguage)
{
    const QVariantMap templates { { "Name", "Main" }, { "Template", "int main() {}" }, { "TemplateModified", true } };
    // UseCount and LastUsed are personal and must not travel. "Custom" is a key that stands for
    // values the controller has no meaning for, and it must survive.
    installLanguage("C.qvLanguage",
        { { "Name", "C" }, { "uuid", UuidA }, { "Enabled", true }, { "RunCommand", "cc $filename" },
            { "FileExtensions", QStringList { "c", "h" } }, { "UseCount", 5 },
            { "LastUsed", QDateTime::currentDateTimeUtc() }, { "Templates", QVariantList { templates } },
            { "Grammar", "source.c" }, { "Custom", "kept" } });
    writeFile(m_folders.languageDirectory() + QStringLiteral("/C.qvLanguage/Scripts/compile.sh"), "cc -c\n");
    const QString userGrammar = m_root.path() + QStringLiteral("/grammars/C.plist");
    writeFile(userGrammar, "<plist/>");
    // Declared before the controller, which is handed its address, so that it is destroyed after
    // the controller.
    FakeGrammarRegistry registry;
    registry.grammars.insert("source.c", userGrammar);
    auto controller = makeController();
    controller->setGrammarRegistry(&registry);
    const LanguageRef original = controller->languages().first();
    // A copy of the values, unaffected by the removal and reload further down.
    const QVariantMap before = original->values();

    const QString exported = m_bundles + QStringLiteral("/C.qvLanguage");
    // An export replaces the target folder as a whole instead of merging into it, so this file has
    // to disappear.
    writeFile(exported + QStringLiteral("/old-file"), "an earlier export");
    ASSERT_TRUE(controller->exportLanguage(original, exported));
    EXPECT_FALSE(QFileInfo::exists(exported + QStringLiteral("/old-file")));
    // The grammar is included because the registry knows a path for "source.c". There is no
    // Debuggers folder, as the language names no debugger.
    EXPECT_TRUE(QFileInfo::exists(exported + QStringLiteral("/Grammars/C.plist")));
    EXPECT_FALSE(QFileInfo::exists(exported + QStringLiteral("/Debuggers")));
    const QVariantMap bundle = readPlist(exported + QStringLiteral("/Language.plist"));
    // The bundle gets a uuid of its own, and the import further down keeps that uuid because
    // nothing else uses it.
    EXPECT_NE(bundle.value("uuid"), QVariant(UuidA));
    EXPECT_FALSE(bundle.contains("UseCount") || bundle.contains("LastUsed"));
    EXPECT_FALSE(bundle.value("Templates").toList().first().toMap().contains("TemplateModified"));

    // Removing the folder and loading again makes the controller forget the language. Otherwise
    // the name "C" would still be taken and the import would have to choose another.
    QDir(controller->languageDirectoryForLanguage(original)).removeRecursively();
    controller->initializeLanguages();
    ASSERT_TRUE(controller->languages().isEmpty());
    auto imported = controller->importLanguageWithPath(exported, accept());
    ASSERT_TRUE(imported);
    EXPECT_EQ(registry.imported, QStringList { "C.plist" });
    QVariantMap after = (*imported)->values();
    EXPECT_EQ(after.value("uuid"), bundle.value("uuid"));
    // The three keys that may differ are removed from both sides, and the templates are taken from
    // the bundle because the export dropped TemplateModified. Everything else must be equal.
    QVariantMap expected = before;
    for (const QString& key : { "uuid", "UseCount", "LastUsed" }) {
        expected.remove(key);
        after.remove(key);
    }
    expected.insert("Templates", bundle.value("Templates"));
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(QFileInfo::exists(controller->compileScriptPathForLanguage(*imported)));
}

TEST_F(LanguageBundles, ExportCarriesTheDebuggerOnlyWhenItDiffersFromTheShippedOne)
{
    writeFile(m_folders.bundledDebuggerDirectory() + QStringLiteral("/pdb.qvDebugger/debugger.sh"), "shipped");
    installLanguage("P.qvLanguage", { { "Name", "P" }, { "RunCommand", "python3 $filename" }, { "Debugger", "pdb" } });
    auto controller = makeController();
    const LanguageRef language = controller->languages().first();
    const QString exported = m_bundles + QStringLiteral("/P.qvLanguage");

    // At this point the shipped debugger is the only "pdb", so the bundle does not need to carry
    // it.
    ASSERT_TRUE(controller->exportLanguage(language, exported));
    EXPECT_FALSE(QFileInfo::exists(exported + QStringLiteral("/Debuggers")));
    // "changeD" is as long as "shipped", seven characters each, so the difference shows only when
    // contents are compared and not sizes.
    writeFile(m_folders.debuggerDirectory() + QStringLiteral("/pdb.qvDebugger/debugger.sh"), "changeD");
    ASSERT_TRUE(controller->exportLanguage(language, exported));
    EXPECT_TRUE(QFileInfo::exists(exported + QStringLiteral("/Debuggers/pdb.qvDebugger/debugger.sh")));
}

TEST_F(LanguageBundles, ResetRestoresTheShippedLanguageInPlace)
{
    shipLanguage("Ruby.qvLanguage", { { "Name", "Ruby" }, { "uuid", UuidA }, { "RunCommand", "ruby $filename" } });
    auto controller = makeController();
    // Written after the controller was made, so a second initializeLanguages is needed to bring it
    // in.
    installLanguage("Mine.qvLanguage", { { "Name", "Mine" }, { "uuid", UuidB } });
    controller->initializeLanguages();
    const LanguageRef ruby = languageNamed(*controller, "Ruby");
    ruby->setValue(LanguageKey::RunCommand, QStringLiteral("changed"));
    ruby->setValue(LanguageKey::Name, QStringLiteral("Ruby Mine"));
    // Writing the plist also renames the folder to fit the changed name, so the reset has to undo
    // a rename as well.
    controller->writeLanguagePlistNow(ruby);
    ASSERT_EQ(ruby->filename(), QStringLiteral("Ruby Mine.qvLanguage"));

    QStringList posted;
    // Records the name and language uuid of what this controller posts, in order. An entry that
    // ends in a blank carried no uuid.
    const ObserverToken token
        = NotificationCenter::defaultCenter().addObserver(QString(), controller.get(), [&](const Notification& n) {
              posted << n.name + QLatin1Char(' ') + n.userInfo.value(LanguageUUIDKey).toString();
          });
    ASSERT_TRUE(controller->resetLanguage(ruby));
    EXPECT_EQ(ruby->runCommand(), QStringLiteral("ruby $filename"));
    EXPECT_EQ(ruby->uuid(), UuidA);
    EXPECT_EQ(languageNamed(*controller, "Ruby"), ruby) << "holders keep their reference";
    // The order counts: the change of the list is announced first, then the grammar and the file
    // extensions of the language, and the documentation last.
    EXPECT_EQ(posted,
        (QStringList { "LanguagesChangedNotification ", "LanguageGrammarDidChangeNotification " + UuidA,
            "LanguageFileExtensionsDidChangeNotification " + UuidA, "DocsDidChangeNotification " }));
    // The reset leaves the folder name to the pending save, so the file name and plist are checked
    // only after the flush.
    controller->flushPendingSaves();
    EXPECT_EQ(ruby->filename(), QStringLiteral("Ruby.qvLanguage"));
    EXPECT_EQ(
        readPlist(controller->languagePlistPathForLanguage(ruby)).value("RunCommand"), QVariant("ruby $filename"));

    // "Mine" has no shipped counterpart to return to; the request fails with a message and the
    // language stays.
    const Result<void> refused = controller->resetLanguage(languageNamed(*controller, "Mine"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains("cannot be reset"));
    EXPECT_TRUE(languageNamed(*controller, "Mine"));

    // Resetting everything does remove "Mine", which leaves Ruby as the only language.
    ASSERT_TRUE(controller->resetAllLanguages());
    EXPECT_EQ(controller->languages().size(), 1);
    EXPECT_EQ(controller->languages().first()->uuid(), UuidA);
}

TEST_F(LanguageBundles, DefaultEditorRegistrationFollowsTheSetting)
{
    QList<QStringList> commands;
    // Commands are collected by the callback instead of being run. The program path contains a
    // blank on purpose, for the check of the Exec line at the end.
    DefaultEditorRegistration registration(m_root.path() + QStringLiteral("/applications"),
        QStringLiteral("/opt/my q/quorvel"), [&](const QString& program, const QStringList& arguments) {
            commands << (QStringList { program } + arguments);
        });
    auto controller = makeController();
    controller->setDefaultEditorRegistration(&registration);
    const auto language
        = std::make_shared<LanguageDefinition>(QVariantMap { { "FileExtensions", QStringList { "py", "" } } });

    // With the setting off the call must do nothing; the same call is repeated once it is on.
    controller->updateSystemDefaultAppForFileExtensionsWithLanguage(language);
    EXPECT_TRUE(commands.isEmpty());
    m_defaults->setBool(true, "SetAsDefaultEditor");
    controller->updateSystemDefaultAppForFileExtensionsWithLanguage(language);
    ASSERT_FALSE(commands.isEmpty());
    // The fourth argument is the MIME type, derived from the extension "py", hence the search for
    // "python".
    EXPECT_EQ(commands.first().mid(0, 3), (QStringList { "xdg-mime", "default", "quorvel.desktop" }));
    EXPECT_TRUE(commands.first().at(3).contains("python"));
    QFile entry(m_root.path() + QStringLiteral("/applications/quorvel.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The path has to be quoted, or the blank in "my q" would split it into two arguments.
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/my q/quorvel\" %F"));
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

TEST(LanguageImportSummaryText, NamesEverythingTheBundleWouldRun)
{
    LanguageImportSummary summary;
    summary.name = "Tool";
    // With only a name set there is nothing to run, and the text says so.
    EXPECT_TRUE(importSummaryText(summary).contains("runs nothing"));
    summary.runCommand = "tool $filename";
    // Two lines, of which the loop looks for the second, "cp a b". A text that showed only the
    // start of the script would fail.
    summary.compileScript = "make\ncp a b\n";
    summary.linterCommands = { "Lint: lint -q" };
    summary.debuggers = { "tdb.qvDebugger" };
    summary.pageScripts = { "Docs/X/script.js" };
    const QString text = importSummaryText(summary);
    for (const char* part : { "tool $filename", "cp a b", "lint -q", "tdb.qvDebugger", "script.js" })
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
}

} // namespace
} // namespace qv::test

/*
 * Checks the life of languages on disk, from the first start through loading, delayed saving and
 * renaming to the lists stored inside a language. The controller reads the language folders when
 * it is created and keeps the definitions in memory. An edit through it changes the definition at
 * once and starts a delay, after which the plist is written; writeLanguagePlistNow,
 * flushPendingSaves and the controller's destruction write without waiting for it. The tests
 * compare the definition in memory with the plist read back from disk, so they first have to bring
 * about one of these writes.
 */
#include "languages/language_controller.h"
#include "languages/language_notifications.h"
#include "languages/tests/language_test_support.h"
#include "platform/notification_center.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace qv::test {
namespace {

using LanguageStore = LanguageFixture;

TEST_F(LanguageStore, FirstStartBuildsTheSupportFoldersAndALaterStartCopiesNothing)
{
    // These three items go into the bundled folders. Nothing is put into the user's folders, so
    // what is found there later was copied by the controller.
    shipLanguage(QStringLiteral("Python.qvLanguage"), { { "Name", "Python" }, { "uuid", UuidA } });
    writeFile(m_folders.bundledDebuggerDirectory() + QStringLiteral("/pdb.qvDebugger/debugger.sh"), "#!/bin/sh\n");
    writeFile(m_folders.bundledGlobalDocsDirectory() + QLatin1Char('/') + UuidB + QStringLiteral("/style.css"), "p{}");
    {
        // The inner scope destroys this controller, so that the one created further down is a true
        // second start on the same folders.
        auto controller = makeController();
        ASSERT_EQ(controller->languages().size(), 1);
        const LanguageRef python = controller->languages().first();
        EXPECT_EQ(python->filename(), QStringLiteral("Python.qvLanguage"));
        // The shipped plist has no version, so loading fills in 1. The comparison uses qint64 to
        // match the stored integer type.
        EXPECT_EQ(python->value(LanguageKey::LanguageBundleVersion), QVariant(qint64(1)));
    }
    // Languages and global docs are copied twice, into the folder in use and into a separate
    // folder of defaults. For the debugger just the folder in use is checked.
    for (const QString& folder :
        QStringList { m_folders.languageDirectory() + QStringLiteral("/Python.qvLanguage/Language.plist"),
            m_folders.defaultLanguageDirectory() + QStringLiteral("/Python.qvLanguage/Language.plist"),
            m_folders.debuggerDirectory() + QStringLiteral("/pdb.qvDebugger/debugger.sh"),
            m_folders.globalDocsDirectory() + QLatin1Char('/') + UuidB + QStringLiteral("/style.css"),
            m_folders.defaultGlobalDocsDirectory() + QLatin1Char('/') + UuidB + QStringLiteral("/style.css") })
        EXPECT_TRUE(QFileInfo::exists(folder)) << folder.toStdString();

    // A newer shipped set is the migration's business, not the store's: nothing is copied again.
    shipLanguage(QStringLiteral("Ruby.qvLanguage"), { { "Name", "Ruby" }, { "uuid", UuidC } });
    auto controller = makeController();
    EXPECT_EQ(controller->languages().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_folders.defaultLanguageDirectory() + QStringLiteral("/Ruby.qvLanguage")));
}

TEST_F(LanguageStore, UnknownKeysSurviveAndFilenameIsNeverWritten)
{
    // The plist lacks a uuid and holds a key the program does not know. Loading has to supply the
    // first and carry the second through to the next save.
    installLanguage(QStringLiteral("Mine.qvLanguage"), { { "Name", "Mine" }, { "FutureKey", "kept" } });
    auto controller = makeController();
    ASSERT_EQ(controller->languages().size(), 1);
    const LanguageRef mine = controller->languages().first();
    EXPECT_TRUE(isCanonicalUUID(mine->uuid()));
    EXPECT_EQ(mine->filename(), QStringLiteral("Mine.qvLanguage"));
    EXPECT_EQ(mine->integerValue(LanguageKey::LanguageBundleVersion), 1);

    const QString plist = controller->languagePlistPathForLanguage(mine);
    EXPECT_FALSE(readPlist(plist).contains("uuid")) << "a uuid given at load waits for the next save";
    // Writes at once, without the delay. The filename is known from the folder and kept in memory;
    // stored in the plist, it could disagree with the folder after a rename.
    controller->writeLanguagePlistNow(mine);
    const QVariantMap saved = readPlist(plist);
    EXPECT_EQ(saved.value("FutureKey"), QVariant("kept"));
    EXPECT_EQ(saved.value("uuid").toString(), mine->uuid());
    EXPECT_FALSE(saved.contains("filename"));
}

TEST_F(LanguageStore, SkipsFoldersThatAreNotLanguages)
{
    installLanguage(QStringLiteral("Good.qvLanguage"), { { "Name", "Good" } });
    // The extension is compared with case, so this folder and "Other.folder" are passed over
    // silently. They are not reported as unreadable either.
    installLanguage(QStringLiteral("Case.QVLanguage"), { { "Name", "Case" } });
    installLanguage(QStringLiteral("Other.folder"), { { "Name", "Other" } });
    // Three ways to be unreadable: XML that breaks off, a valid plist whose root is an array
    // instead of a dictionary, and a folder with no plist in it.
    writeFile(
        m_folders.languageDirectory() + QStringLiteral("/Broken.qvLanguage/Language.plist"), "<plist><dict><key>");
    writeFile(m_folders.languageDirectory() + QStringLiteral("/Array.qvLanguage/Language.plist"),
        "<plist version=\"1.0\"><array/></plist>");
    QDir().mkpath(m_folders.languageDirectory() + QStringLiteral("/Empty.qvLanguage"));
    auto controller = makeController();
    ASSERT_EQ(controller->languages().size(), 1);
    EXPECT_EQ(controller->languages().first()->name(), QStringLiteral("Good"));

    // The language folders that could not be read are named with the reason and left as they are.
    QStringList unreadable;
    for (const UnreadableLanguage& folder : controller->unreadableLanguages()) {
        unreadable.append(folder.filename);
        EXPECT_TRUE(folder.error.message.contains(folder.filename + QStringLiteral("/Language.plist")))
            << folder.error.message.toStdString();
    }
    // The report is in name order: "Array" comes first although "Broken" was created before it.
    EXPECT_EQ(unreadable,
        QStringList({ QStringLiteral("Array.qvLanguage"), QStringLiteral("Broken.qvLanguage"),
            QStringLiteral("Empty.qvLanguage") }));
    // A new language of a damaged one's name goes beside it.
    const auto added = controller->addLanguageNamed(QStringLiteral("Broken"));
    ASSERT_TRUE(added) << added.error().message.toStdString();
    // The name "Broken" is free because the damaged folder never became a language, so it needs no
    // number. The folder name is taken on disk, so that one gets the 2. Name and folder may
    // therefore differ.
    EXPECT_EQ((*added)->name(), QStringLiteral("Broken"));
    EXPECT_EQ((*added)->filename(), QStringLiteral("Broken 2.qvLanguage"));
    // The damaged plist must keep its exact bytes, so that the user can still repair it by hand.
    QFile broken(m_folders.languageDirectory() + QStringLiteral("/Broken.qvLanguage/Language.plist"));
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll(), QByteArray("<plist><dict><key>"));
}

TEST_F(LanguageStore, DuplicateUUIDsAtLoadGiveTheLaterLanguageANewOneThatIsSaved)
{
    installLanguage(QStringLiteral("A.qvLanguage"), { { "Name", "A" }, { "uuid", UuidA } });
    installLanguage(QStringLiteral("B.qvLanguage"), { { "Name", "B" }, { "uuid", UuidA } });
    auto controller = makeController();
    ASSERT_EQ(controller->languages().size(), 2);
    // A is loaded before B and keeps the shared uuid. B has to change, because edits look up their
    // language by uuid and could not tell the two apart.
    const LanguageRef b = languageNamed(*controller, "B");
    EXPECT_EQ(languageNamed(*controller, "A")->uuid(), UuidA);
    EXPECT_NE(b->uuid(), UuidA);
    EXPECT_TRUE(isCanonicalUUID(b->uuid()));
    // No edit is made here: giving out the new uuid has already put B in line for saving, so a
    // flush is enough to store it.
    controller->flushPendingSaves();
    EXPECT_EQ(readPlist(controller->languagePlistPathForLanguage(b)).value("uuid").toString(), b->uuid());
}

TEST_F(LanguageStore, EditsWithinTheDelayGiveOneWriteAfterTheLast)
{
    installLanguage(QStringLiteral("A.qvLanguage"), { { "Name", "A" }, { "uuid", UuidA } });
    installLanguage(QStringLiteral("B.qvLanguage"), { { "Name", "B" }, { "uuid", UuidB } });
    auto controller = makeController();
    // A second controller shows the default delay of 1000 ms; the one under test is then set to
    // 300 ms to keep the test short.
    EXPECT_EQ(LanguageController(m_folders, *m_defaults).saveDelay(), 1000);
    controller->setSaveDelay(300);
    QSignalSpy writes(controller.get(), &LanguageController::languagePlistWritten);
    QElapsedTimer clock;
    clock.start();
    qint64 lastEdit = 0;
    // The edits fall at about 0, 100 and 200 ms. When the loop ends at about 300 ms, a delay
    // counted from the first edit would be running out; counted from the last, the write is due at
    // about 500 ms.
    for (int edit = 0; edit < 3; ++edit) {
        controller->setValue(QStringLiteral("run %1").arg(edit), LanguageKey::RunCommand, UuidA);
        lastEdit = clock.elapsed();
        QTest::qWait(100);
    }
    EXPECT_EQ(writes.size(), 0);
    ASSERT_TRUE(writes.wait(2000));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed() - lastEdit, 284);
    // Waits longer than the 300 ms delay, so a second write left over from the earlier edits would
    // show up here.
    QTest::qWait(400);
    EXPECT_EQ(writes.size(), 1);
    EXPECT_EQ(readPlist(controller->languagePlistPathForLanguage(languageNamed(*controller, "A"))).value("RunCommand"),
        QVariant("run 2"));

    // Two languages are saved independently.
    controller->setValue(true, LanguageKey::Enabled, UuidA);
    controller->setValue(true, LanguageKey::Enabled, UuidB);
    // One write came from the edits above, and A and B now add one apiece, which makes 3. With a
    // single timer for the whole store, the edit of B could swallow the write of A.
    QTRY_COMPARE_WITH_TIMEOUT(writes.size(), 3, 2000);
}

TEST_F(LanguageStore, PendingSavesAreWrittenWhenTheStoreGoes)
{
    installLanguage(QStringLiteral("A.qvLanguage"), { { "Name", "A" }, { "uuid", UuidA } });
    auto controller = makeController();
    // A delay of one minute cannot run out during the test, so the value can reach the disk just
    // through the controller's destruction.
    controller->setSaveDelay(60000);
    controller->setValue(QStringLiteral("python3 $filename"), LanguageKey::RunCommand, UuidA);
    // The path has to be fetched now, as the controller is gone when the file is read.
    const QString plist = controller->languagePlistPathForLanguage(controller->languages().first());
    controller.reset();
    EXPECT_EQ(readPlist(plist).value("RunCommand"), QVariant("python3 $filename"));
}

TEST_F(LanguageStore, RenamingMovesTheFolderUnlessTheNameIsTaken)
{
    installLanguage(QStringLiteral("Old.qvLanguage"), { { "Name", "Old" }, { "uuid", UuidA } });
    installLanguage(QStringLiteral("Taken.qvLanguage"), { { "Name", "Taken" }, { "uuid", UuidB } });
    auto controller = makeController();
    const LanguageRef language = languageNamed(*controller, "Old");

    // Setting the value on the definition changes memory alone. The write that follows moves the
    // folder to match the name, with the slash turned into a colon, and then the old folder is
    // gone.
    language->setValue(LanguageKey::Name, QStringLiteral("A/B"));
    controller->writeLanguagePlistNow(language);
    EXPECT_EQ(language->filename(), QStringLiteral("A:B.qvLanguage"));
    EXPECT_FALSE(QFileInfo::exists(m_folders.languageDirectory() + QStringLiteral("/Old.qvLanguage")));
    EXPECT_EQ(readPlist(m_folders.languageDirectory() + QStringLiteral("/A:B.qvLanguage/Language.plist")).value("Name"),
        QVariant("A/B"));
    EXPECT_EQ(controller->docsDirectoryForLanguage(language),
        m_folders.languageDirectory() + QStringLiteral("/A:B.qvLanguage/Docs"));

    // An empty folder of the wanted name is in the way as much as a full one.
    QDir().mkpath(m_folders.languageDirectory() + QStringLiteral("/Empty.qvLanguage"));
    for (const QString& name : { QStringLiteral("Taken"), QStringLiteral("Empty") }) {
        SCOPED_TRACE(name.toStdString());
        language->setValue(LanguageKey::Name, name);
        controller->writeLanguagePlistNow(language);
        // When the folder name is taken, the language stays where it is but the new name is still
        // saved in its plist. A folder name is thus no reliable source for the language's name.
        EXPECT_EQ(language->filename(), QStringLiteral("A:B.qvLanguage"));
        EXPECT_EQ(
            readPlist(m_folders.languageDirectory() + QStringLiteral("/A:B.qvLanguage/Language.plist")).value("Name"),
            QVariant(name));
    }
    // The other language's plist still holds its own uuid, which shows that the refused move did
    // not write into its folder.
    EXPECT_EQ(
        readPlist(m_folders.languageDirectory() + QStringLiteral("/Taken.qvLanguage/Language.plist")).value("uuid"),
        QVariant(UuidB));
}

TEST_F(LanguageStore, DocsAndLinterEntriesAreAddedToTheStoredLanguage)
{
    // Two linters are present from the start; their names decide which of the names added below
    // count as taken.
    installLanguage(QStringLiteral("A.qvLanguage"),
        { { "Name", "A" }, { "uuid", UuidA },
            { "Diagnostics",
                QVariantList { QVariantMap { { "uuid", UuidB }, { "Name", "Console Text" }, { "Type", 2 } },
                    QVariantMap { { "uuid", UuidC }, { "Name", "Regex" }, { "Type", 102 } } } } });
    auto controller = makeController();
    const LanguageRef stored = controller->languages().first();
    // Callers may hand a copy: the operations find the stored language by uuid.
    const auto copy = std::make_shared<LanguageDefinition>(stored->values());

    int docsNotifications = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocsDidChangeNotification, nullptr, [&](const Notification&) { ++docsNotifications; });
    controller->addDocsEntryForLanguage(copy, QStringLiteral("Reference"), 0, QStringLiteral("https://docs/{query}"));
    ASSERT_EQ(stored->arrayValue(LanguageKey::Docs).size(), 1);
    const QVariantMap docs = stored->arrayValue(LanguageKey::Docs).first().toMap();
    EXPECT_TRUE(isCanonicalUUID(docs.value("uuid").toString()));
    EXPECT_EQ(docs.value("POST"), QVariant(QString()));
    EXPECT_TRUE(docs.value("Enabled").toBool());
    // The variable docs is a copy taken before this change, so the new URL has to be read from the
    // stored language again.
    controller->setDocsURLString(QStringLiteral("https://other"), docs.value("uuid").toString(), copy);
    EXPECT_EQ(stored->arrayValue(LanguageKey::Docs).first().toMap().value("URL"), QVariant("https://other"));
    // One notification for adding the entry and one for changing its URL, although both calls were
    // given the copy.
    EXPECT_EQ(docsNotifications, 2);

    struct Case {
        const char* name;
        int type;
        const char* expected;
    };
    // Types 2 and 3 get "(Auto)" added to the name, the other two do not. A number follows if the
    // result is taken: the second "Console Text (Auto)" becomes "Console Text (Auto) 2", "Regex"
    // meets the existing one and becomes "Regex 2", and "JSON" is free and stays.
    for (const Case& row :
        { Case { "Console Text", 2, "Console Text (Auto)" }, Case { "Console Text", 3, "Console Text (Auto) 2" },
            Case { "Regex", 102, "Regex 2" }, Case { "JSON", 104, "JSON" } }) {
        const QVariantMap entry = controller->addDiagnosticEntryForBuiltinDiagnostic(
            { { "Name", row.name }, { "Type", row.type }, { "Command", "x" }, { "OutputMode", 1 } }, copy);
        EXPECT_EQ(entry.value("Name").toString(), QString::fromLatin1(row.expected));
        // The command "x" and output mode 1 of the built-in linter are not taken over; the new
        // entry starts with both reset.
        EXPECT_EQ(entry.value("Command"), QVariant(QString()));
        EXPECT_EQ(entry.value("OutputMode").toInt(), 0);
    }
    // Two linters from the plist and four added in the loop.
    EXPECT_EQ(stored->arrayValue(LanguageKey::Diagnostics).size(), 6);

    controller->disableAllDiagnosticsForLanguage(copy);
    for (const QVariant& entry : stored->arrayValue(LanguageKey::Diagnostics))
        EXPECT_EQ(entry.toMap().value("UpdateMode").toInt(), UpdateModeManually);
    // The key has to be present and false. Reading the bool alone would not tell a stored false
    // from a key that was never set.
    EXPECT_TRUE(stored->contains(LanguageKey::DiagnosticsDontUseBuiltins));
    EXPECT_FALSE(stored->boolValue(LanguageKey::DiagnosticsDontUseBuiltins));
}

} // namespace
} // namespace qv::test

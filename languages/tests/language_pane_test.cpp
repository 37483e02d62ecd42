/*
 * Drives the language pane controller over a real language store and checks what the user's
 * actions leave behind. An action on the pane changes the store's languages, posts notifications
 * that the fixture records in m_posted, and leaves the plist write to happen later. The tests
 * therefore check names, selection and notifications right after the call, but wait on the
 * languagePlistWritten signal before looking at saved data. Two of them destroy the pane and the
 * store and load again from disk to see what lasted.
 */
#include "languages/language_notifications.h"
#include "languages/language_pane_controller.h"
#include "languages/tests/language_test_support.h"
#include "platform/notification_center.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace qv::test {
namespace {

// Starts with three languages of known uuid, a store, a pane on top of it and a recorder for the
// store's notifications. The pane is built from a reference to the store, so the store has to be
// created first and destroyed last.
class LanguagePane : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        installLanguage(QStringLiteral("Python.qvLanguage"), { { "Name", "Python" }, { "uuid", UuidA } });
        installLanguage(QStringLiteral("ruby.qvLanguage"), { { "Name", "ruby" }, { "uuid", UuidB } });
        installLanguage(QStringLiteral("C.qvLanguage"), { { "Name", "C" }, { "uuid", UuidC } });
        m_store = makeController();
        m_pane = std::make_unique<LanguagePaneController>(*m_store, *m_defaults);
        // Passing the store as the object ties the recorder to this store. One registration is
        // enough for the differently named notifications that the tests compare. A notification
        // without a uuid in its userInfo is recorded with an empty string.
        m_token
            = NotificationCenter::defaultCenter().addObserver(QString(), m_store.get(), [this](const Notification& n) {
                  m_posted.append({ n.name, n.userInfo.value(LanguageUUIDKey).toString() });
              });
    }

    // Names in the order the pane shows them, which the sorting checks compare as a list.
    QStringList arrangedNames() const
    {
        QStringList names;
        for (const LanguageRef& language : m_pane->arrangedLanguages())
            names << language->name();
        return names;
    }

    // Members are destroyed in reverse order: the token goes before m_posted, which its callback
    // fills, and the pane goes before the store it refers to.
    std::unique_ptr<LanguageController> m_store;
    std::unique_ptr<LanguagePaneController> m_pane;
    QList<QPair<QString, QString>> m_posted;
    ObserverToken m_token;
};

TEST_F(LanguagePane, ListIsSortedIgnoringCaseAndTheSelectionIsRemembered)
{
    EXPECT_EQ(arrangedNames(), (QStringList { "C", "Python", "ruby" }));
    m_defaults->setObject(UuidB, LanguagePaneController::CurrentLanguageUUIDKey);
    m_pane->selectStoredLanguage();
    ASSERT_EQ(m_pane->selectedLanguage()->uuid(), UuidB);
    m_pane->selectLanguage(languageNamed(*m_store, "C"));
    EXPECT_EQ(m_defaults->stringForKey("CurrentLanguageUUID"), UuidC);
    // Selecting reports nothing and writes nothing.
    QSignalSpy writes(m_store.get(), &LanguageController::languagePlistWritten);
    QTest::qWait(150);
    EXPECT_TRUE(m_posted.isEmpty());
    EXPECT_EQ(writes.size(), 0);
}

TEST_F(LanguagePane, RenamingToAnotherNameGivesAUniqueNameResortsAndPosts)
{
    m_pane->selectLanguage(languageNamed(*m_store, "C"));
    QSignalSpy arranged(m_pane.get(), &LanguagePaneController::arrangementChanged);
    m_pane->setLanguageValue(LanguageKey::Name, QStringLiteral("Ruby"));
    // "Ruby" clashes with the existing "ruby" because names are compared without case, so the
    // number 2 is added.
    EXPECT_EQ(m_pane->selectedLanguage()->name(), "Ruby 2");
    // Ignoring case, "ruby" sorts before the longer "Ruby 2". Plain character order would put the
    // capital R first.
    EXPECT_EQ(arrangedNames(), (QStringList { "Python", "ruby", "Ruby 2" }));
    EXPECT_EQ(arranged.size(), 1);
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted[0].first, LanguagesChangedNotification);
    // No events have run since the rename, so the delayed write is still to come and the spy can
    // catch it. By then the folder carries the unique name, not the one typed.
    QSignalSpy writes(m_store.get(), &LanguageController::languagePlistWritten);
    ASSERT_TRUE(writes.wait(3000));
    EXPECT_TRUE(QFileInfo::exists(m_folders.languageDirectory() + "/Ruby 2.qvLanguage/Language.plist"));
}

TEST_F(LanguagePane, EditsPostTheirNotificationsAndScheduleTheSave)
{
    m_pane->selectLanguage(languageNamed(*m_store, "Python"));
    struct Case {
        QString key;
        QVariant value;
        QStringList notifications;
    };
    // The lists are compared in order, so RunCommand must post its own notification before the
    // debugger one. An empty list means that the edit is saved without telling observers.
    const QList<Case> cases {
        { LanguageKey::RunCommand, "python3 $filename",
            { LanguageRunCommandDidChangeNotification, LanguageDebuggerDidChangeNotification } },
        { LanguageKey::TabWidth, 4, {} },
        { LanguageKey::OutputEncoding, 4, {} },
        { LanguageKey::FileExtensions, QStringList { "py" }, { LanguageFileExtensionsDidChangeNotification } },
        { LanguageKey::ConsolePosition, 1, { LanguageConsoleTypeDidChangeNotification } },
        { LanguageKey::Enabled, false, { LanguagesChangedNotification } },
    };
    QSignalSpy writes(m_store.get(), &LanguageController::languagePlistWritten);
    for (const Case& row : cases) {
        m_posted.clear();
        m_pane->setLanguageValue(row.key, row.value);
        QStringList names;
        for (const auto& [name, uuid] : m_posted) {
            names << name;
            // LanguagesChangedNotification is left out of the uuid check; the delete test expects
            // it with an empty uuid.
            if (name != LanguagesChangedNotification)
                EXPECT_EQ(uuid, UuidA) << name.toStdString();
        }
        EXPECT_EQ(names, row.notifications) << row.key.toStdString();
        // Waiting here lets the write of this row finish before the next edit. Otherwise edits
        // close together could merge into one write, and a later row would wait in vain.
        ASSERT_TRUE(writes.wait(3000)) << row.key.toStdString();
    }
    EXPECT_TRUE(m_store->changedExtensionUUIDs().contains(UuidA));
}

TEST_F(LanguagePane, TheLastLanguageCannotBeDeletedAndADeletedOneDoesNotComeBack)
{
    QTemporaryDir trash;
    QStringList trashed;
    // Moves the folder into a temporary one and notes its path, so the number of trashed folders
    // can be checked. The empty result means success.
    m_pane->setTrashFunction([&](const QString& path) -> Result<void> {
        trashed << path;
        QDir().rename(path, trash.path() + "/" + QFileInfo(path).fileName());
        return {};
    });
    m_pane->selectLanguage(languageNamed(*m_store, "Python"));
    // An edit waiting to be saved must not write the folder again after the delete.
    m_pane->setLanguageValue(LanguageKey::RunCommand, QStringLiteral("python3"));
    ASSERT_TRUE(m_pane->deleteLanguage(languageNamed(*m_store, "Python")));
    ASSERT_TRUE(m_pane->deleteLanguage(languageNamed(*m_store, "C")));
    EXPECT_EQ(m_pane->selectedLanguage()->name(), "ruby");
    EXPECT_FALSE(m_pane->canDeleteLanguage());
    EXPECT_FALSE(m_pane->deleteLanguage(languageNamed(*m_store, "ruby")));
    EXPECT_EQ(trashed.size(), 2);
    // The RunCommand edit has posted notifications of its own, so just the pairs that a delete
    // posts are counted.
    EXPECT_EQ(m_posted.count({ LanguagesChangedNotification, QString() }), 2);
    // Both ways a late write could happen get their chance: the timer during the wait, and the
    // store's destruction, which writes pending saves. A leftover edit of Python would then show
    // up as a second language after the restart.
    QTest::qWait(200);
    m_pane.reset();
    m_store.reset();
    auto restarted = makeController();
    ASSERT_EQ(restarted->languages().size(), 1);
    EXPECT_EQ(restarted->languages().first()->name(), "ruby");
}

TEST_F(LanguagePane, ALanguageWhoseTrashMoveFailsStaysAndTheErrorSaysWhy)
{
    m_pane->setTrashFunction([](const QString& path) -> Result<void> {
        return Error { QStringLiteral("Trash"), 1, QStringLiteral("Cannot trash %1: read-only").arg(path) };
    });
    const LanguageRef python = languageNamed(*m_store, "Python");
    m_pane->selectLanguage(python);
    const auto deleted = m_pane->deleteLanguage(python);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().message.contains("read-only"));
    EXPECT_TRUE(m_store->languages().contains(python));
    EXPECT_EQ(m_pane->selectedLanguage(), python);
    // The notification must follow a successful trash move. Posted earlier, it would announce a
    // change that did not take place.
    EXPECT_TRUE(m_posted.isEmpty());
}

TEST_F(LanguagePane, AddedLanguagesAreUntitledNumberedSelectedAndSaved)
{
    QSignalSpy writes(m_store.get(), &LanguageController::languagePlistWritten);
    auto first = m_pane->addLanguage();
    auto second = m_pane->addLanguage();
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)->name(), "Untitled");
    EXPECT_EQ((*second)->name(), "Untitled 2");
    EXPECT_TRUE(isCanonicalUUID((*second)->uuid()));
    EXPECT_NE((*first)->uuid(), (*second)->uuid());
    EXPECT_EQ(m_pane->selectedLanguage(), *second);
    EXPECT_EQ(m_defaults->stringForKey("CurrentLanguageUUID"), (*second)->uuid());
    // One write is enough to go on, since destroying the store writes whatever is still pending.
    // The reload then finds the three installed languages and the two new ones.
    ASSERT_TRUE(writes.wait(3000));
    m_pane.reset();
    m_store.reset();
    EXPECT_EQ(makeController()->languages().size(), 5);
}

} // namespace
} // namespace qv::test

/*
 * Checks the settings of diagnostics entries in two groups. The first calls functions that turn
 * plain values into menus, names and texts, and needs no files. The second works on a language
 * installed by the DiagnosticsDelete fixture, where the entry "Borrower" uses the parser script of
 * the entry "Lender" through OutputScriptUUID. Deleting the lender must leave the borrower with a
 * parser of its own, and the lender's folder is handed to the trash callback only if its parser
 * was edited.
 */
#include "languages/diagnostics_settings.h"
#include "languages/language_notifications.h"
#include "languages/tests/language_test_support.h"
#include "platform/notification_center.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::test {
namespace {

using namespace DiagnosticsSettings;

TEST(DiagnosticsSettingsTest, ANewEntryIsACommandRunOnEdit)
{
    const QVariantMap entry = newEntry();
    EXPECT_EQ(entry.value("Name"), QVariant("Command Diagnostic"));
    EXPECT_EQ(entry.value("Type").toInt(), 1);
    EXPECT_EQ(entry.value("UpdateMode").toInt(), 3);
    EXPECT_EQ(entry.value("OutputMode").toInt(), 0);
    EXPECT_TRUE(isCanonicalUUID(entry.value("uuid").toString()));
    EXPECT_FALSE(entry.contains("Options"));
    EXPECT_EQ(updateMenu(1, 3, 0).title, "On Edit");
}

// Picking a mode passes that mode and an empty identifier; picking an option passes 0 and its
// name. So "warnings" keeps mode 2 and turns OptionErrors into OptionErrors | OptionWarnings.
// Switching from mode 3 to On Run also asks for the old annotations to be removed, while the
// opposite switch does not.
TEST(DiagnosticsSettingsTest, UpdateChoicesStoreModesAndToggleOnlyTheirOptionBit)
{
    const UpdateChoice onRun = chooseUpdateItem(3, 0, UpdateModeOnRun, {});
    EXPECT_EQ(onRun.updateMode, 2);
    EXPECT_TRUE(onRun.removeAnnotations);
    const UpdateChoice onEdit = chooseUpdateItem(2, 0, UpdateModeOnEdit, {});
    EXPECT_EQ(onEdit.updateMode, 3);
    EXPECT_FALSE(onEdit.removeAnnotations);
    const UpdateChoice warnings = chooseUpdateItem(2, OptionErrors, 0, "warnings");
    EXPECT_EQ(warnings.updateMode, 2);
    EXPECT_EQ(warnings.options, OptionErrors | OptionWarnings);

    // The option switches need "On Run" in the mode.
    for (const auto& item : updateMenu(1, UpdateModeManually, OptionErrors).items) {
        // Rows without an identifier are not option switches, so they are passed over.
        if (!item.identifier.isEmpty())
            EXPECT_FALSE(item.enabled) << item.identifier.toStdString();
    }
    // The fixed indexes also pin the order of the menu: errors in row 3, warnings in row 4.
    const auto runMenu = updateMenu(1, 2, OptionErrors);
    EXPECT_TRUE(runMenu.items[3].enabled);
    EXPECT_TRUE(runMenu.items[3].checked);
    EXPECT_FALSE(runMenu.items[4].checked);
}

// For types 2 and 3, modes 1 and 3 both turn into 2, while 4 is kept and reads "Disabled". Type 1
// keeps mode 1, and its mode 4 reads "Manually", so the title depends on type and mode together.
TEST(DiagnosticsSettingsTest, ConsoleTypesRunOnRunOrAreDisabled)
{
    for (int type : { 2, 3 }) {
        for (int mode : { 1, 3 })
            EXPECT_EQ(correctedUpdateMode(type, mode), 2);
        EXPECT_EQ(correctedUpdateMode(type, 4), 4);
        const UpdateMenu menu = updateMenu(type, 3, 0);
        EXPECT_EQ(menu.title, "On Run");
        EXPECT_FALSE(menu.items[0].enabled);
        EXPECT_FALSE(menu.items[0].checked);
        EXPECT_EQ(menu.items[2].title, "Disabled");
        EXPECT_EQ(updateMenu(type, 4, 0).title, "Disabled");
    }
    EXPECT_EQ(correctedUpdateMode(1, 1), 1);
    EXPECT_EQ(updateMenu(1, 4, 0).title, "Manually");
}

// A name counts as derived if one of the listed types would produce it. "Built-in: JSON" gives
// "JSON" and "Console (Messages)" gives "Console", so both may be replaced; "My Lint" comes from
// no type and stays.
TEST(DiagnosticsSettingsTest, TypeChangesRenameOnlyDerivedNames)
{
    const QList<QPair<int, QString>> items { { 0, "Compile Script" }, { 1, "Command" }, { 2, "Console (Messages)" },
        { 104, "Built-in: JSON" } };
    EXPECT_EQ(nameAfterTypeChange("Command Diagnostic", 104, items), "JSON");
    EXPECT_EQ(nameAfterTypeChange("JSON", 2, items), "Console");
    EXPECT_EQ(nameAfterTypeChange("My Lint", 104, items), "My Lint");
    EXPECT_EQ(testRunTitle(1), "The diagnostics test run produced 1 diagnostic.");
    // Zero takes the plural; only 1 has the singular.
    EXPECT_EQ(testRunTitle(0), "The diagnostics test run produced 0 diagnostics.");
}

TEST(DiagnosticsSettingsTest, TestRunOutputShowsStringsAsTheyAreAndListsAsJSON)
{
    using DiagnosticsSettings::testRunOutputText;
    EXPECT_EQ(testRunOutputText(QStringLiteral("a.c:1: error")), "a.c:1: error");
    // The list mixes a map that JSON can hold, a bare date and time, a map with a date inside, and
    // a string with a slash. The third becomes "<data>" as a whole, not just its inner value.
    const QString json = testRunOutputText(QVariantList { QVariantMap { { "message", "x" }, { "line", 3 } },
        QDateTime::currentDateTime(), QVariantMap { { "when", QDate(2020, 1, 1) } }, "a/b" });
    const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(array.size(), 4) << json.toStdString();
    EXPECT_EQ(array[0].toObject().value("line").toInt(), 3);
    EXPECT_EQ(array[1].toString(), "<data>");
    EXPECT_EQ(array[2].toString(), "<data>");
    EXPECT_EQ(array[3].toString(), "a/b");
    // The raw text is searched because parsing would hide the difference: an escaped slash reads
    // back as the same string. The line break shows that the output is not compact.
    EXPECT_TRUE(json.contains("a/b"));
    EXPECT_TRUE(json.contains('\n'));
    // A number or an invalid value gives empty text.
    EXPECT_TRUE(testRunOutputText(42).isEmpty());
    EXPECT_TRUE(testRunOutputText(QVariant()).isEmpty());
}

TEST(DiagnosticsSettingsTest, CustomScriptChoicesNameEntriesWithTheirOwnParser)
{
    // Asked on behalf of A, only B qualifies: A is the entry itself, C borrows B's script, and D
    // has another output mode.
    const QVariantList entries { QVariantMap { { "uuid", UuidA }, { "Name", "A" }, { "OutputMode", 2 } },
        QVariantMap { { "uuid", UuidB }, { "Name", "B" }, { "OutputMode", 2 } },
        QVariantMap { { "uuid", UuidC }, { "Name", "C" }, { "OutputMode", 2 }, { "OutputScriptUUID", UuidB } },
        QVariantMap { { "uuid", UuidD }, { "Name", "D" }, { "OutputMode", 0 } } };
    const auto choices = customScriptChoices(entries, UuidA);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].first, "Custom Script From \"B\"");
    EXPECT_EQ(choices[0].second, UuidB);
}

// Sets up the lender and borrower pair. The default interpreter is written with known text, so a
// test can make the lender's parser equal to it or different from it.
class DiagnosticsDelete : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        writeFile(m_folders.defaultDiagnosticsInterpreter(), "#!/bin/sh\necho default\n");
        installLanguage("Py.qvLanguage",
            { { "Name", "Py" }, { "uuid", UuidA },
                { "Diagnostics",
                    QVariantList { QVariantMap { { "uuid", UuidB }, { "Name", "Lender" }, { "OutputMode", 2 } },
                        QVariantMap { { "uuid", UuidC }, { "Name", "Borrower" }, { "OutputMode", 2 },
                            { "OutputScriptUUID", UuidB } } } } });
        m_store = makeController();
        m_language = m_store->languages().first();
        // Noted before any deletion, to compare with the path given to the trash callback.
        m_lenderFolder = m_store->diagnosticsDirectoryForLanguage(m_language, UuidB);
    }

    QString parserOf(const QString& uuid) const
    {
        return m_store->diagnosticsScriptPathForLanguage(m_language, uuid, false);
    }

    std::unique_ptr<LanguageController> m_store;
    LanguageRef m_language;
    QString m_lenderFolder;
};

TEST_F(DiagnosticsDelete, SharersGetTheirOwnCopyEvenOfAnUnchangedDefaultParser)
{
    // The same text as the default interpreter, so the folder counts as holding nothing of the
    // user's.
    writeFile(parserOf(UuidB), "#!/bin/sh\necho default\n");
    EXPECT_FALSE(entryFolderHoldsFiles(*m_store, m_language, UuidB));
    QVariantMap info;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        LanguageLintersDidChangeNotification, nullptr, [&](const Notification& n) { info = n.userInfo; });
    // The callback must not run at all here, hence the failure inside it.
    ASSERT_TRUE(deleteEntry(*m_store, m_language, UuidB, [](const QString&) -> Result<void> {
        ADD_FAILURE() << "nothing to trash";
        return {};
    }));
    EXPECT_EQ(info.value("deletedUUID"), QVariant(UuidB));
    const QVariantList entries = m_language->arrayValue(LanguageKey::Diagnostics);
    ASSERT_EQ(entries.size(), 1);
    // A missing key and an empty one both read as an empty string, so either form of clearing the
    // link passes.
    EXPECT_EQ(entries[0].toMap().value("OutputScriptUUID").toString(), QString());
    EXPECT_TRUE(QFileInfo::exists(parserOf(UuidC)));
    // Only an unchanged default parser: the folder stays where it is.
    EXPECT_TRUE(QFileInfo::exists(parserOf(UuidB)));
}

TEST_F(DiagnosticsDelete, AnEditedParserIsCopiedToSharersBeforeItsFolderGoes)
{
    writeFile(parserOf(UuidB), "#!/bin/sh\necho edited\n");
    EXPECT_TRUE(entryFolderHoldsFiles(*m_store, m_language, UuidB));
    QStringList trashed;
    // Only records the path and reports success; nothing is removed from disk.
    const auto trash = [&](const QString& path) -> Result<void> {
        trashed << path;
        return {};
    };
    ASSERT_TRUE(deleteEntry(*m_store, m_language, UuidB, trash));
    EXPECT_EQ(trashed, QStringList { m_lenderFolder });
    QFile copy(parserOf(UuidC));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "#!/bin/sh\necho edited\n");
    // The entry is gone after the first call, so deleting it again fails.
    EXPECT_FALSE(deleteEntry(*m_store, m_language, UuidB, trash));
}

TEST_F(DiagnosticsDelete, AddingAndExchangingEntries)
{
    const QVariantMap added = addEntry(*m_store, m_language);
    QVariantList entries = m_language->arrayValue(LanguageKey::Diagnostics);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2].toMap(), added);
    ASSERT_TRUE(exchangeEntries(*m_store, m_language, 0, 2));
    // The list is a copy, so it has to be read again after the exchange.
    entries = m_language->arrayValue(LanguageKey::Diagnostics);
    EXPECT_EQ(entries[0].toMap(), added);
    // With three entries the last index is 2, so 3 is refused.
    EXPECT_FALSE(exchangeEntries(*m_store, m_language, 0, 3));
}

} // namespace
} // namespace qv::test

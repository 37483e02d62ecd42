/*
 * Tests the edits behind the template and documentation tables, which work on plain lists of maps.
 * Template edits run through one list, while the documentation tests drag entries between a global
 * list and a language's own and watch the entry folders follow. A null language stands for the
 * global side of a drag. The last test covers the preferred global source, which is kept in the
 * user defaults.
 */
#include "languages/language_entry_tables.h"
#include "languages/tests/language_test_support.h"

#include <QFileInfo>

namespace qv::test {
namespace {

// One list passes through most of the steps and each builds on the state left by the one before,
// so their order matters.
TEST(TemplateTableTest, NamesTextDefaultsAndDeleteQuestions)
{
    QVariantList templates;
    // Entries are added one at a time because newEntry looks at the list so far: the first gets
    // Default 1, the second finds one present and gets 0.
    templates << TemplateTable::newEntry(templates);
    templates << TemplateTable::newEntry(templates);
    EXPECT_EQ(templates[0].toMap().value("Default").toInt(), 1);
    EXPECT_EQ(templates[1].toMap().value("Default").toInt(), 0);
    EXPECT_EQ(templates[1].toMap().value("Name"), QVariant("Untitled"));

    // A QVariant hands out its map by value, so an edit means taking a copy, changing it and
    // storing it back.
    QVariantMap edited = templates[1].toMap();
    edited.insert("Name", QString());
    templates[1] = edited;
    // An empty name is turned back into "Untitled". Row 7 does not exist in a list of two, and the
    // call reports false.
    EXPECT_TRUE(TemplateTable::nameEdited(templates, 1));
    EXPECT_EQ(templates[1].toMap().value("Name"), QVariant("Untitled"));
    EXPECT_FALSE(TemplateTable::nameEdited(templates, 7));

    TemplateTable::textEdited(templates, 0);
    EXPECT_TRUE(templates[0].toMap().value("TemplateModified").toBool());

    edited = templates[0].toMap();
    edited.insert("NameOnCreation", true);
    templates[0] = edited;
    // The NameOnCreation value of row 0 is carried over to the other row.
    TemplateTable::syncNameOnCreation(templates, 0);
    EXPECT_TRUE(templates[1].toMap().value("NameOnCreation").toBool());

    // Making row 1 the default clears row 0, so at most one of them is set. The second toggle
    // clears row 1 too and leaves no default.
    TemplateTable::toggleDefault(templates, 1);
    EXPECT_EQ(templates[0].toMap().value("Default").toInt(), 0);
    EXPECT_EQ(TemplateTable::defaultButtonTitle(templates, 1), "Unset as Default");
    TemplateTable::toggleDefault(templates, 1);
    EXPECT_EQ(TemplateTable::defaultButtonTitle(templates, 1), "Set as Default");
    EXPECT_EQ(TemplateTable::defaultButtonTitle(templates, -1), "Set as Default");

    // Text made only of white space is not worth a question, while real text is.
    EXPECT_FALSE(TemplateTable::deleteNeedsConfirmation({ { "Template", " \n\t" } }));
    EXPECT_TRUE(TemplateTable::deleteNeedsConfirmation({ { "Template", "int main" } }));
    EXPECT_EQ(TemplateTable::deleteQuestion({ { "Name", "Main" } }),
        "Are you sure you want to delete the template \"Main\"?");
    // Without a name to quote, the question falls back to a general wording.
    EXPECT_EQ(DocsTable::deleteQuestion({ { "Name", "" } }),
        "Are you sure you want to delete the selected documentation entry?");
    EXPECT_EQ(DocsTable::deleteQuestion({ { "Name", "A" } }),
        "Are you sure you want to delete the documentation entry \"A\"?");
}

// Starts with two global entries, of which only "Ref" has a folder with a file, and with an empty
// list for the language.
class DocsDrag : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        installLanguage("Py.qvLanguage", { { "Name", "Py" }, { "uuid", UuidA } });
        m_store = makeController();
        m_language = m_store->languages().first();
        m_global = { QVariantMap { { "uuid", UuidB }, { "Name", "Ref" } },
            QVariantMap { { "uuid", UuidC }, { "Name", "Other" } } };
        writeFile(m_folders.globalDocsDirectory() + "/" + UuidB + "/style.css", "p{}");
    }

    std::unique_ptr<LanguageController> m_store;
    LanguageRef m_language;
    QVariantList m_global;
    QVariantList m_docs;
};

TEST_F(DocsDrag, ACopyFromGlobalGetsANewUuidAndItsFiles)
{
    // The two flags are false and false for a copy. A move between lists passes false and true, a
    // reorder within one list true and true. The last argument is the uuid of the preferred global
    // source.
    auto dropped
        = DocsTable::acceptDrop(*m_store, { &m_global, nullptr }, 0, { &m_docs, m_language }, 0, false, false, UuidB);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(m_global.size(), 2);
    ASSERT_EQ(m_docs.size(), 1);
    const QString uuid = m_docs[0].toMap().value("uuid").toString();
    EXPECT_TRUE(isCanonicalUUID(uuid));
    EXPECT_NE(uuid, UuidB);
    EXPECT_EQ(m_docs[0].toMap().value("Name"), QVariant("Ref"));
    // The copied file sits under the new uuid and the original remains, so the two entries share
    // no folder.
    EXPECT_TRUE(QFileInfo::exists(m_store->docsDirectoryForLanguage(m_language) + "/" + uuid + "/style.css"));
    EXPECT_TRUE(QFileInfo::exists(m_folders.globalDocsDirectory() + "/" + UuidB + "/style.css"));
    EXPECT_FALSE(dropped->movedOutPreferred);
}

TEST_F(DocsDrag, AMoveKeepsTheUuidAndDropsThePreference)
{
    auto dropped
        = DocsTable::acceptDrop(*m_store, { &m_global, nullptr }, 0, { &m_docs, m_language }, 0, false, true, UuidB);
    ASSERT_TRUE(dropped);
    // The entry that left the global list is the one named as preferred, and the result reports
    // this to the caller. A copy does not, as the source stays.
    EXPECT_TRUE(dropped->movedOutPreferred);
    EXPECT_EQ(m_global.size(), 1);
    EXPECT_EQ(m_docs[0].toMap().value("uuid"), QVariant(UuidB));
    EXPECT_FALSE(QFileInfo::exists(m_folders.globalDocsDirectory() + "/" + UuidB));
    EXPECT_TRUE(QFileInfo::exists(m_store->docsDirectoryForLanguage(m_language) + "/" + UuidB + "/style.css"));
}

TEST_F(DocsDrag, ReorderingKeepsUuidsAndStaleRowsChangeNothing)
{
    // The target row is counted before the entry is taken out: moving row 0 of [B, C] to row 2
    // gives [C, B].
    ASSERT_TRUE(DocsTable::acceptDrop(*m_store, { &m_global, nullptr }, 0, { &m_global, nullptr }, 2, true, true, {}));
    EXPECT_EQ(m_global[0].toMap().value("uuid"), QVariant(UuidC));
    EXPECT_EQ(m_global[1].toMap().value("uuid"), QVariant(UuidB));

    const QVariantList before = m_global;
    // The list has rows 0 and 1, so 2 is the first one past the end. The next call has a valid
    // source but drops at row 5 of an empty list.
    for (int row : { -1, 2, 99 })
        EXPECT_FALSE(
            DocsTable::acceptDrop(*m_store, { &m_global, nullptr }, row, { &m_docs, m_language }, 0, false, true, {}));
    EXPECT_FALSE(
        DocsTable::acceptDrop(*m_store, { &m_global, nullptr }, 0, { &m_docs, m_language }, 5, false, true, {}));
    EXPECT_EQ(m_global, before);
    EXPECT_TRUE(m_docs.isEmpty());
    EXPECT_EQ(DocsTable::rowFromPasteboard("1"), 1);
    // Text that is no number and negative numbers both become -1, a row acceptDrop refuses.
    EXPECT_EQ(DocsTable::rowFromPasteboard("x"), -1);
    EXPECT_EQ(DocsTable::rowFromPasteboard("-3"), -1);
}

TEST_F(DocsDrag, EntryFoldersNeedACanonicalUuid)
{
    // The uuid becomes a folder name, so "../Py.qvLanguage" would otherwise point outside the
    // documentation directory.
    for (const QString& uuid :
        { QString(), QStringLiteral(".."), QStringLiteral("../Py.qvLanguage"), QStringLiteral("x") })
        EXPECT_FALSE(DocsTable::entryFolder(*m_store, m_language, uuid)) << uuid.toStdString();
    // An entry without a valid uuid moves between lists without touching any folder.
    QVariantList odd { QVariantMap { { "uuid", "" }, { "Name", "Odd" } } };
    ASSERT_TRUE(DocsTable::acceptDrop(*m_store, { &odd, nullptr }, 0, { &m_docs, m_language }, 0, false, true, {}));
    EXPECT_TRUE(QFileInfo::exists(m_folders.globalDocsDirectory() + "/" + UuidB + "/style.css"));
    EXPECT_FALSE(QFileInfo::exists(m_store->docsDirectoryForLanguage(m_language)));
}

TEST_F(DocsDrag, GlobalSourcePreferences)
{
    const QVariantList single { QVariantMap { { "uuid", UuidB }, { "Enabled", false } } };
    m_defaults->setBool(true, DocsTable::UsePreferredGlobalDocsUUIDKey);
    // The list has a single entry, which is stored and becomes the preferred source.
    DocsTable::globalDocsEdited(*m_defaults, single);
    EXPECT_EQ(m_defaults->arrayForKey("GlobalDocs"), single);
    EXPECT_EQ(m_defaults->stringForKey("PreferredGlobalDocsUUID"), UuidB);
    // The preferred source is disabled: it is no longer always used.
    EXPECT_FALSE(m_defaults->boolForKey("UsePreferredGlobalDocsUUID"));

    // Turning the use on again enables it.
    QVariantList list = single;
    m_defaults->setBool(true, DocsTable::UsePreferredGlobalDocsUUIDKey);
    // True means that the list was changed. The second call finds the entry enabled already and
    // returns false.
    EXPECT_TRUE(DocsTable::enablePreferredGlobalDocs(*m_defaults, list));
    EXPECT_TRUE(list[0].toMap().value("Enabled").toBool());
    EXPECT_FALSE(DocsTable::enablePreferredGlobalDocs(*m_defaults, list));

    DocsTable::forgetPreferredGlobalDocs(*m_defaults);
    EXPECT_FALSE(m_defaults->hasUserValue("PreferredGlobalDocsUUID"));
    EXPECT_FALSE(m_defaults->boolForKey("UsePreferredGlobalDocsUUID"));
}

} // namespace
} // namespace qv::test

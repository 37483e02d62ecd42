/*
 * Checks the way from a template entry to a file on disk: choosing the entry for a path, expanding
 * placeholders, converting indentation, writing the text with its encoding and attributes, and
 * offering templates in a save panel and a menu. The fixture tests install languages first, then
 * make a language controller and build the template controller on it. Written files go into a
 * second temporary folder in the build tree, while languages and defaults stay in the base
 * fixture's folder. The plain tests call functions that need neither controller nor folder.
 */
#include "languages/detail/indentation.h"
#include "languages/template_controller.h"
#include "languages/template_save_panel.h"
#include "languages/tests/language_test_support.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "testsupport/raw_file_names.h"

#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::test {
namespace {

// The extra keys come by value, so the caller's map stays as it was; Name and Template replace
// equal keys in it.
QVariantMap templateEntry(const QString& name, const QString& text, QVariantMap extra = {})
{
    extra.insert("Name", name);
    extra.insert("Template", text);
    return extra;
}

class Templates : public LanguageFixture {
protected:
    void SetUp() override
    {
        // The base comes first, because makeController() needs the folders and defaults it sets
        // up.
        LanguageFixture::SetUp();
        // Extended attributes need a disk file system: tmpfs keeps none.
        m_disk = std::make_unique<QTemporaryDir>(QStringLiteral(QV_TEST_BINARY_DIR "/templates-XXXXXX"));
        ASSERT_TRUE(m_disk->isValid());
    }

    QString readText(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened gives a null string, which fails a comparison with expected
        // text.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<QTemporaryDir> m_disk;
};

TEST(TemplateStrings, PlaceholdersAreExpandedForThePath)
{
    // The rows fix the edge cases. Only the last suffix is the extension, so "main.tar.gz" has the
    // base name "main.tar". An identifier gets an underscore before a leading digit, and a run of
    // other characters becomes a single underscore, as the two spaces in "my  great" do. An empty
    // path counts as "Untitled".
    struct Case {
        const char* text;
        const char* path;
        const char* expected;
    };
    for (const Case& row : {
             Case {
                 "___FILENAME___|___FILEBASENAME___|___FILEEXTENSION___", "/x/main.tar.gz", "main.tar.gz|main.tar|gz" },
             Case { "___FILEIDENTIFIER___", "/x/2nd-file.c", "_2nd_file" },
             Case { "___FILEIDENTIFIER___", "/x/my  great.file.h", "my_great_file" },
             Case { "[___FILEEXTENSION___]", "/x/Makefile", "[]" },
             Case { "___FILENAME___", "", "Untitled" },
         }) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TemplateController::templateStringWithTemplate(
                      QString::fromLatin1(row.text), QString::fromLatin1(row.path)),
            QString::fromLatin1(row.expected));
    }
    // A null template stays null, which keeps "no template" distinct from an empty text.
    EXPECT_TRUE(TemplateController::templateStringWithTemplate(QString(), "/x/a.c").isNull());
    // User name and date differ by machine and day, so the test only asks that no placeholder is
    // left.
    EXPECT_FALSE(TemplateController::templateStringWithTemplate("___USERNAME___ ___DATE___", "").contains("___"));
}

TEST(TemplateIndentation, GuessesAndConverts)
{
    using detail::TabMode;
    // The first member is true for indentation with spaces, the second is the width.
    const TabMode tabs { false, 4 };
    EXPECT_EQ(detail::guessTabMode("a\n    b\n        c\n", tabs), (TabMode { true, 4 }));
    EXPECT_EQ(detail::guessTabMode("a\n  b\n", tabs), (TabMode { true, 2 }));
    // A tab tells nothing about its width, so the width 3 comes from the fallback. Text without
    // any indentation gives the whole fallback back, as the next check shows.
    EXPECT_EQ(detail::guessTabMode("a\n\tb\n", TabMode { true, 3 }), (TabMode { false, 3 }));
    EXPECT_EQ(detail::guessTabMode("a\nb\n", tabs), tabs);
    // Six spaces at width 4 are one full level and a rest of two: the level becomes a tab, the
    // rest stays as spaces.
    EXPECT_EQ(detail::convertIndentation("a\n    b\n      c\n", TabMode { true, 4 }, tabs),
        QStringLiteral("a\n\tb\n\t  c\n"));
    // Levels are converted and not columns: one tab of width 4 becomes one level of two spaces.
    EXPECT_EQ(detail::convertIndentation("\tb\n", tabs, TabMode { true, 2 }), QStringLiteral("  b\n"));
}

TEST_F(Templates, BestTemplateForAPath)
{
    // Each entry stands for one case of the choice: a default, one with an extension of its own, a
    // pair sharing a name, and one that asks for a name first.
    installLanguage("C.qvLanguage",
        { { "Name", "C" }, { "uuid", UuidA }, { "FileExtensions", QStringList { "c", "h" } },
            { "Templates",
                QVariantList { templateEntry("Main", "main", { { "Default", true } }),
                    templateEntry("Header", "header", { { "Extension", "h" } }),
                    templateEntry("Twin", "one", { { "Extension", "inc" } }),
                    templateEntry("Twin", "two", { { "Extension", "x" } }),
                    templateEntry("Named", "named", { { "Extension", "nm" }, { "NameOnCreation", true } }) } } });
    installLanguage("Py.qvLanguage",
        { { "Name", "Py" }, { "uuid", UuidB }, { "FileExtensions", QStringList { "py" } },
            { "LastUsed", QDateTime::currentDateTimeUtc() },
            { "Templates", QVariantList { templateEntry("Script", "py", { { "Default", true } }) } } });
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    const LanguageRef c = languageNamed(*controller, "C");

    struct Case {
        const char* path;
        const char* text; // empty: no template
    };
    // Neither the paired "Twin" nor "Named" may be chosen for a single path, though their
    // extensions fit. A path without an extension gets nothing either, not even the default.
    for (const Case& row : { Case { "/a/x.c", "main" }, Case { "/a/x.h", "header" }, Case { "/a/x.inc", "" },
             Case { "/a/x.nm", "" }, Case { "/a/x", "" } }) {
        SCOPED_TRACE(row.path);
        const auto found = templates.bestTemplateForFilePath(QString::fromLatin1(row.path), c);
        EXPECT_EQ(found ? found->value("Template").toString() : QString(), QString::fromLatin1(row.text));
    }
    // C is preferred but does not list "py", so the template has to come from Py, the language
    // with a LastUsed date. The result carries the language's UUID, which the entry itself does
    // not hold.
    const auto fromRecent = templates.bestTemplateForFilePathPreferredLanguage("/a/tool.py", c);
    ASSERT_TRUE(fromRecent);
    EXPECT_EQ(fromRecent->value("uuid"), QVariant(UuidB));
    // Without an Extension of its own a template takes the first of its language's extensions; an
    // unknown language gives null.
    EXPECT_EQ(templates.extensionForTemplate({ { "uuid", UuidA } }), QStringLiteral("c"));
    EXPECT_EQ(templates.extensionForTemplate({ { "uuid", UuidA }, { "Extension", "h" } }), QStringLiteral("h"));
    EXPECT_TRUE(templates.extensionForTemplate({ { "uuid", UuidD } }).isNull());
}

TEST_F(Templates, WritingStoresLanguageAndCaretAndFollowsTheTabMode)
{
    installLanguage("C.qvLanguage",
        { { "Name", "C" }, { "uuid", UuidA }, { "CustomTabMode", true }, { "SoftTabs", false }, { "TabWidth", 4 } });
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    QStringList opened;
    templates.setDocumentHooks({ .openFile = [&](const QString& path) { opened << path; } });

    const QString path = m_disk->path() + QStringLiteral("/hello.c");
    // The "<##>" marks give the caret position and must not reach the file. The four spaces before
    // them become one tab, as C's custom tab mode asks.
    const QVariantMap reference { { "uuid", UuidA }, { "Template", "int main()\n{\n    <##>return 0;<##>\n}\n" } };
    ASSERT_TRUE(templates.writeTemplate(reference, path, true));
    EXPECT_EQ(readText(path), QStringLiteral("int main()\n{\n\treturn 0;\n}\n"));
    auto language = extendedAttribute("Quorvel:Language", path);
    // Only a file system without attributes skips the rest; any other error fails at the assertion
    // below. The text has been checked by then in either case.
    if (!language && isUnsupportedAttribute(language.error()))
        GTEST_SKIP() << "this file system keeps no extended attributes";
    ASSERT_TRUE(language);
    EXPECT_EQ(*language, UuidA.toUtf8());
    // Counted in the converted text: 11 characters for the first line with its newline, 2 for the
    // brace line and 1 for the tab make 14. With the original four spaces it would be 17. The
    // length is 0, so nothing is selected although two marks surround the statement.
    EXPECT_EQ(extendedAttribute("Quorvel:Selection", path).valueOr(QByteArray()), QByteArray("{14, 0}"));
    EXPECT_TRUE(opened.isEmpty()) << "the document opens on a later pass of the event loop";
    // QTRY_COMPARE processes events while it waits, which lets the delayed opening happen.
    QTRY_COMPARE(opened, QStringList { path });

    // A missing parent folder makes the write fail.
    EXPECT_FALSE(templates.writeTemplate(reference, m_disk->path() + QStringLiteral("/missing/x.c"), false));
}

// New files take the encoding of the "FileEncoding" setting; a text it cannot hold writes no file.
TEST_F(Templates, WritingFollowsTheFileEncodingSetting)
{
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    const QString path = m_disk->path() + QStringLiteral("/caf\u00e9.txt");
    m_defaults->setInteger(5, QStringLiteral("FileEncoding")); // Latin-1
    ASSERT_TRUE(templates.writeTemplate({ { "Template", QStringLiteral("caf\u00e9\n") } }, path, false));
    QFile latin1(path);
    ASSERT_TRUE(latin1.open(QIODevice::ReadOnly));
    // One byte for the last letter, where UTF-8 would need two (C3 A9).
    EXPECT_EQ(latin1.readAll(), QByteArray("caf\xe9\n"));

    const QString other = m_disk->path() + QStringLiteral("/snow.txt");
    // U+2603 lies beyond U+00FF, the last character Latin-1 can hold.
    EXPECT_FALSE(templates.writeTemplate({ { "Template", QStringLiteral("\u2603\n") } }, other, false));
    EXPECT_FALSE(QFileInfo::exists(other));

    m_defaults->setInteger(4, QStringLiteral("FileEncoding")); // UTF-8
    // The same text and path succeed once the setting is UTF-8, so it was the encoding that
    // stopped the write above.
    ASSERT_TRUE(templates.writeTemplate({ { "Template", QStringLiteral("\u2603\n") } }, other, false));
    EXPECT_EQ(readText(other), QStringLiteral("\u2603\n"));
}

// A new file in a folder whose name is not UTF-8 is written there, not into the folder its replacement
// characters would name.
TEST_F(Templates, WritingNamesTheFileByTheBytesOfItsPath)
{
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    const QByteArray folder = QFile::encodeName(m_disk->path());
    // Made with the system call, since the byte FE is never valid in UTF-8 and an ordinary decoded
    // QString could not name this folder.
    ASSERT_EQ(::mkdir(QByteArray(folder + "/d\xfe").constData(), 0755), 0);
    // EF BF BD is U+FFFD in UTF-8, the replacement character. A lossy conversion of the first
    // folder's name would lead here, so this folder has to stay empty.
    ASSERT_EQ(::mkdir(QByteArray(folder + "/d\xef\xbf\xbd").constData(), 0755), 0);
    // Removes the entries by their bytes, and does so also when an assertion leaves the test
    // early.
    const auto cleanUp = qScopeGuard([&] {
        ::unlink(QByteArray(folder + "/d\xfe/new.txt").constData());
        ::rmdir(QByteArray(folder + "/d\xfe").constData());
    });
    ASSERT_TRUE(templates.writeTemplate({ { "Template", QStringLiteral("text\n") } }, decodeFileName(QByteArray(folder + "/d\xfe/new.txt")), false));
    EXPECT_EQ(test::bytesOfEntry(m_disk->path(), "d\xfe/new.txt"), "text\n");
    EXPECT_EQ(test::entryNames(m_disk->path() + QStringLiteral("/d\uFFFD")), QList<QByteArray>());
}

TEST_F(Templates, MultiFileTemplatesNeverOverwriteSilently)
{
    installLanguage(
        "C.qvLanguage", { { "Name", "C" }, { "uuid", UuidA }, { "FileExtensions", QStringList { "c", "h" } } });
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    // The first reference has no Extension and gets "c" from its language, so the first and the
    // third both aim at "unit.c".
    const QVariantList references { QVariantMap { { "uuid", UuidA }, { "Template", "source" } },
        QVariantMap { { "uuid", UuidA }, { "Template", "header" }, { "Extension", "h" } },
        QVariantMap { { "uuid", UuidA }, { "Template", "again" }, { "Extension", "c" } } };
    const QString folder = m_disk->path();
    writeFile(folder + QStringLiteral("/unit.h"), "precious");

    // The exists flags describe the folder at this moment, before any file is written.
    const auto targets = templates.targetsForTemplates(references, folder, "unit");
    ASSERT_EQ(targets.size(), 3);
    EXPECT_EQ(targets[0].path, folder + QStringLiteral("/unit.c"));
    EXPECT_FALSE(targets[0].exists);
    EXPECT_TRUE(targets[1].exists);

    // No path is released for replacement, so the existing header has to survive. The result is
    // empty although one file is written and others are held back, so it lists neither.
    EXPECT_TRUE(templates.createFilesFromTemplates(targets, {}).isEmpty());
    EXPECT_EQ(readText(folder + QStringLiteral("/unit.h")), QStringLiteral("precious"));
    EXPECT_EQ(readText(folder + QStringLiteral("/unit.c")), QStringLiteral("source"))
        << "the second .c template does not overwrite the first";

    // Only the path named here may be replaced, and the header template now takes its place.
    templates.createFilesFromTemplates(targets, { folder + QStringLiteral("/unit.h") });
    EXPECT_EQ(readText(folder + QStringLiteral("/unit.h")), QStringLiteral("header"));
}

TEST_F(Templates, SavePanelAsksBeforeReplacingAndCancelKeepsItOpen)
{
    installLanguage(
        "C.qvLanguage", { { "Name", "C" }, { "uuid", UuidA }, { "FileExtensions", QStringList { "c", "h" } } });
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    const QString folder = m_disk->path();
    writeFile(folder + QStringLiteral("/unit.h"), "precious");
    TemplateSavePanel panel(templates,
        { QVariantMap { { "uuid", UuidA }, { "Name", "Unit" }, { "Template", "source" } },
            QVariantMap { { "uuid", UuidA }, { "Template", "header" }, { "Extension", "h" } } });
    panel.setDirectory(folder);
    // Given without an extension; each template adds its own to it.
    panel.selectFile("unit");
    EXPECT_EQ(panel.fileNamesForName("unit"), (QStringList { "unit.c", "unit.h" }));

    // The question captures this by reference, so changing it later changes what the next accept()
    // is told.
    TemplateSavePanel::ReplaceAnswer answer = TemplateSavePanel::ReplaceAnswer::Cancel;
    QStringList asked;
    panel.setReplaceQuestion([&](const QString& name) {
        asked << name;
        return answer;
    });
    panel.accept();
    EXPECT_NE(panel.result(), QDialog::Accepted) << "Cancel keeps the panel open";
    // Only the file that already exists is asked about; "unit.c" is new.
    EXPECT_EQ(asked, QStringList { "unit.h" });

    // Declining drops the existing file from the result but still accepts the panel with the new
    // one, and nothing is marked for replacement.
    answer = TemplateSavePanel::ReplaceAnswer::DontReplace;
    panel.accept();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.chosenPaths(), QStringList { folder + QStringLiteral("/unit.c") });
    EXPECT_TRUE(panel.pathsToReplace().isEmpty());
}

TEST_F(Templates, MenuListsTheCurrentLanguageFirst)
{
    installLanguage("C.qvLanguage",
        { { "Name", "C" }, { "uuid", UuidA }, { "Enabled", true },
            { "Templates",
                QVariantList { templateEntry("Main", "a"), templateEntry("Lib", "b", { { "Default", true } }),
                    templateEntry("Main", "c", { { "NameOnCreation", true } }) } } });
    installLanguage("B.qvLanguage",
        { { "Name", "B" }, { "uuid", UuidB }, { "Enabled", true },
            { "Templates", QVariantList { templateEntry("Script", "s", { { "NameOnCreation", true } }) } } });
    // Has no Enabled key, unlike the two above, and must not appear in the menu.
    installLanguage("Off.qvLanguage",
        { { "Name", "Off" }, { "uuid", UuidC }, { "Templates", QVariantList { templateEntry("T", "t") } } });
    auto controller = makeController();
    TemplateController templates(*controller, *m_defaults);
    QVariantList requested;
    templates.setDocumentHooks({ .currentLanguageUUID = [] { return UuidA; },
        .requestName = [&](const QVariantList& references) { requested = references; } });
    QVariantList chosen;
    const auto menu = templates.templateMenu([&](const QVariant& represented) { chosen << represented; });

    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The current language's templates stand directly in the menu, its default first although it
    // was installed second. After the separator the other enabled language follows as a submenu.
    EXPECT_EQ(titles, (QStringList { "Lib", "Main", "-", "B" }));
    ASSERT_EQ(menu->actions().at(1)->data().toList().size(), 2) << "two templates named Main share one item";
    // The dots mark a template that asks for a name before it is created.
    EXPECT_EQ(menu->actions().at(3)->menu()->actions().first()->text(), QStringLiteral("Script..."));

    // A template that needs no name goes straight to the handler, as a single map and not as a
    // list.
    menu->actions().at(0)->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().toMap().value("uuid"), QVariant(UuidA));
    // With NameOnCreation the choice goes to the requestName hook instead, as a list with one
    // reference.
    menu->actions().at(3)->menu()->actions().first()->trigger();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.first().toMap().value("Name"), QVariant("Script"));
}

} // namespace
} // namespace qv::test

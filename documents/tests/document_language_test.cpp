/*
 * Choosing a language sets much of a document at once: grammar, run command, compile flags,
 * template text, console place, tab mode and breakpoints. The tests drive that through
 * setCurrentLanguageUUID, the menu actions and the notifications sent when a language is edited,
 * then read the results from the document and its fake editor. The languages come from a table in
 * the base fixture, to which this fixture adds two; tests change its entries in place. Whether a
 * document is new, edited or opened from a file decides which values a switch may replace, so
 * several tests make each kind.
 */
#include "documents/document_linter.h"
#include "documents/tests/document_test_support.h"
#include "languages/language_notifications.h"
#include "platform/action_registry.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QAction>
#include <QMenu>

namespace qv {
namespace {

using testing::DocumentTest;

// The preference that holds the language chosen last, under the same key that TearDown clears.
const QString CurrentLanguageKey = QStringLiteral("CurrentLanguageUUID");
const QString CppUUID = QStringLiteral("CPP-UUID");
const QString OffUUID = QStringLiteral("OFF-UUID");

// Does no linting; it counts the requests, which shows how often a language was really set.
class CountingLinter : public DocumentLinter {
public:
    void removeAddedAnnotations(Document&) override { ++removals; }
    void lintDocument(Document&) override { ++lints; }
    int removals = 0;
    int lints = 0;
};

// A document whose keyboard says Ctrl is held.
class CtrlDocument : public Document {
public:
    // Stands in for the keyboard, so the menu code sees Ctrl held without any key event.
    Qt::KeyboardModifiers keyboardModifiers() const override { return Qt::ControlModifier; }
};

// The linter and the new-document action are static in Document and so outlive a test. What SetUp
// installs there has to be taken out in TearDown.
class DocumentLanguage : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The entries are, in order, the grammar, the run command, the compile flags, the file
        // extensions and the table of further values.
        languages.languages.insert(CppUUID,
            { QStringLiteral("source.c++"), QStringLiteral("./a.out"), QStringLiteral("-Wall"),
                { QStringLiteral("cpp") },
                { { QStringLiteral("Templates"),
                      QVariantList { QVariantMap { { QStringLiteral("Default"), true },
                          { QStringLiteral("Extension"), QStringLiteral("hpp") },
                          { QStringLiteral("Template"), QStringLiteral("// ___FILENAME___\n") } } } },
                    { QStringLiteral("ConsolePosition"), 2 }, { QStringLiteral("ConsoleType"), 3 },
                    { QStringLiteral("CompilerScript"), true } } });
        // Known but switched off, so choosing it must end in plain text.
        languages.languages.insert(OffUUID,
            { QStringLiteral("source.off"), QString(), QString(), { QStringLiteral("off") },
                { { QStringLiteral("Enabled"), false } } });
        UserDefaults::standard().setBool(true, QStringLiteral("OpenPresetsEnabled"));
        Document::setLinter(&linter);
    }
    void TearDown() override
    {
        // The linter is a member of this fixture; a pointer left in Document would dangle once the
        // fixture is destroyed.
        Document::setLinter(nullptr);
        // An action set by a test captures a local variable of that test and must not be called
        // after it.
        Document::setNewDocumentAction({});
        for (const char* key : { "OpenPresetsEnabled", "CurrentLanguageUUID", "ConsolePosition" })
            UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        DocumentTest::TearDown();
    }

    CountingLinter linter;
};

// Three lint counts tell the story: the empty uuid gives 1 although the document already holds it,
// Python gives 2, and Python again stays at 2. The empty uuid is not noted as a used language.
TEST_F(DocumentLanguage, TheSameLanguageSwitchesOnlyOnceButTheFirstSettingAlwaysRuns)
{
    Document document;
    const QString python = QString::fromLatin1(testing::PythonUUID);
    document.setCurrentLanguageUUID(QString()); // the first setting runs even for the uuid it holds
    EXPECT_EQ(linter.lints, 1);
    document.setCurrentLanguageUUID(python);
    document.setCurrentLanguageUUID(python);
    EXPECT_EQ(linter.lints, 2);
    EXPECT_EQ(languages.usedLanguages, QStringList { python });
    EXPECT_EQ(UserDefaults::standard().stringForKey(CurrentLanguageKey), python);
    EXPECT_EQ(editorOf(document).grammarName, QStringLiteral("source.python"));
}

TEST_F(DocumentLanguage, DisabledLanguageLeavesPlainText)
{
    // Given a value first, so that the later check proves the switch removed it.
    UserDefaults::standard().setObject(QString::fromLatin1(testing::PythonUUID), CurrentLanguageKey);
    Document document;
    document.setCurrentLanguageUUID(OffUUID);
    EXPECT_TRUE(document.currentLanguageUUID().isEmpty());
    EXPECT_EQ(editorOf(document).grammarName, QStringLiteral("text.plain"));
    EXPECT_EQ(document.fileType(), QStringLiteral("text/plain"));
    EXPECT_FALSE(UserDefaults::standard().objectForKey(CurrentLanguageKey).isValid());
    EXPECT_TRUE(languages.usedLanguages.isEmpty());
}

TEST_F(DocumentLanguage, DefaultTemplateFillsANewDocumentAndGivesItsExtension)
{
    Document document;
    document.setCurrentLanguageUUID(CppUUID);
    // The placeholder ___FILENAME___ is filled with the name of the untitled document, which
    // already carries the template's extension: Untitled plus hpp.
    EXPECT_EQ(editorOf(document).text, QStringLiteral("// Untitled.hpp\n"));
    EXPECT_EQ(document.templateExtension(), QStringLiteral("hpp"));
    EXPECT_EQ(document.fileType(), QStringLiteral("text/x-c++src"));
    EXPECT_EQ(document.fullDisplayName(), QStringLiteral("Untitled.hpp"));
    EXPECT_TRUE(document.autosavedContentsFileURL().endsWith(QStringLiteral("/Untitled.hpp")));

    // A document with text of its own keeps it.
    editorOf(document).text = QStringLiteral("int main();\n");
    document.updateChangeCount(DocumentBase::ChangeDone);
    // Going to Python and back is needed, since setting the uuid the document already has would do
    // nothing.
    document.setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    document.setCurrentLanguageUUID(CppUUID);
    EXPECT_EQ(editorOf(document).text, QStringLiteral("int main();\n"));
    // No template was applied this time, so the hpp left from the first switch has to be gone as
    // well.
    EXPECT_TRUE(document.templateExtension().isEmpty());
}

TEST_F(DocumentLanguage, WithoutPresetsANewDocumentStaysEmpty)
{
    UserDefaults::standard().setBool(false, QStringLiteral("OpenPresetsEnabled"));
    Document document;
    document.setCurrentLanguageUUID(CppUUID);
    EXPECT_TRUE(editorOf(document).text.isEmpty());
    EXPECT_TRUE(document.templateExtension().isEmpty());
}

// The switch made while opening must not overwrite what the file brought along. Any later switch
// takes the language's values, even when it returns to the same language.
TEST_F(DocumentLanguage, SettingsFromTheFileSurviveOnlyTheFirstSwitch)
{
    if (!attributesSupported())
        GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    const QString path = writeFile(QStringLiteral("main.cpp"), "int main() {}\n");
    // Both values differ from the language's -Wall and ./a.out, so they count as changed after
    // opening.
    ASSERT_TRUE(setExtendedAttribute(Document::CompilerFlagsAttribute, "-O2", path));
    ASSERT_TRUE(setExtendedAttribute(Document::RunCommandAttribute, "./a.out --fast", path));
    auto document = open(path);
    ASSERT_EQ(document->currentLanguageUUID(), CppUUID);
    EXPECT_EQ(document->additionalCompileFlags(), QStringLiteral("-O2"));
    EXPECT_TRUE(document->didChangeCompileFlags());
    EXPECT_EQ(document->runCommand(), QStringLiteral("./a.out --fast"));
    EXPECT_TRUE(document->didChangeRunCommand());

    document->setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    document->setCurrentLanguageUUID(CppUUID);
    // The language's flags are back, and with them the mark for a changed value is cleared.
    EXPECT_EQ(document->additionalCompileFlags(), QStringLiteral("-Wall"));
    EXPECT_FALSE(document->didChangeCompileFlags());
    EXPECT_EQ(document->runCommand(), QStringLiteral("./a.out"));
    EXPECT_FALSE(document->didChangeRunCommand());
    // The switch's own values are not marked for the file.
    EXPECT_FALSE(document->runSettingsExtendedAttributesNeedUpdate());
}

TEST_F(DocumentLanguage, ConsolePositionFromTheLanguageOrTheDefault)
{
    // Differs from the position the C++ language gives, so the two sources can be told apart.
    UserDefaults::standard().setInteger(2, QStringLiteral("ConsolePosition"));
    Document document;
    QList<qint64> moves;
    QObject::connect(&document, &Document::consolePositionChanged, [&](qint64 position) { moves.append(position); });
    document.setCurrentLanguageUUID(CppUUID);
    // The language stores 2 and the document reports 1: a language's position counts one higher
    // than the document's. The default of 2 further down is taken as it is.
    EXPECT_EQ(document.consolePosition(), 1);
    EXPECT_FALSE(document.usingDefaultConsolePosition());
    EXPECT_EQ(document.consoleType(), 3);
    document.setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    EXPECT_EQ(document.consolePosition(), 2);
    EXPECT_TRUE(document.usingDefaultConsolePosition());
    // One signal for each change of position: 1 on taking the language's place, 2 on going back to
    // the default.
    EXPECT_EQ(moves, (QList<qint64> { 1, 2 }));
}

// A file matches when the language lists its extension, in any case, so main.C fits c. A file
// without an extension fits a language that lists none, as Makefile does.
TEST_F(DocumentLanguage, FileExtensionMatchesLanguage)
{
    languages.languages.insert(QStringLiteral("C-UUID"),
        { QStringLiteral("source.c"), QString(), QString(), { QStringLiteral("c"), QStringLiteral("h") } });
    languages.languages.insert(
        QStringLiteral("MAKE-UUID"), { QStringLiteral("source.makefile"), QString(), QString(), {} });
    struct Case {
        const char* file;
        const char* language;
        bool matches;
    };
    const Case cases[] = {
        { "main.C", "C-UUID", true },
        { "Makefile", "MAKE-UUID", true },
        { "main.c", "MAKE-UUID", false },
        { "main.py", "C-UUID", false },
    };
    for (const Case& row : cases) {
        // Names the row in a failure message, since all rows share one check.
        SCOPED_TRACE(row.file);
        Document document;
        document.setFilePath(dir.filePath(QString::fromLatin1(row.file)));
        EXPECT_EQ(document.fileURLExtensionMatchesLanguage(QString::fromLatin1(row.language)), row.matches);
    }
    Document untitled;
    // Without a path there is no file name to compare, so even a language that lists no extensions
    // does not match.
    EXPECT_FALSE(untitled.fileURLExtensionMatchesLanguage(QStringLiteral("MAKE-UUID")));
}

// With Ctrl held, the choice is meant for a new document: it is stored as the current language and
// the action is called, while this document keeps its own.
TEST_F(DocumentLanguage, CtrlClickOnALanguageOpensANewDocument)
{
    int newDocuments = 0;
    Document::setNewDocumentAction([&] { ++newDocuments; });
    const QString python = QString::fromLatin1(testing::PythonUUID);
    CtrlDocument document;
    // Also stores shell as the current language, so finding Python there later proves that the
    // click put it there.
    document.setCurrentLanguageUUID(QString::fromLatin1(testing::ShellUUID));
    document.languageMenuItemClicked(python);
    EXPECT_EQ(newDocuments, 1);
    EXPECT_EQ(document.currentLanguageUUID(), QString::fromLatin1(testing::ShellUUID));
    EXPECT_EQ(UserDefaults::standard().stringForKey(CurrentLanguageKey), python);

    // The same item chosen from the keyboard switches this document.
    document.languageMenuItemClicked(python, true);
    EXPECT_EQ(newDocuments, 1);
    EXPECT_EQ(document.currentLanguageUUID(), python);
    // The plain-text item.
    document.languageMenuItemClicked(QString(), true);
    EXPECT_TRUE(document.currentLanguageUUID().isEmpty());
    EXPECT_EQ(editorOf(document).grammarName, QStringLiteral("text.plain"));
}

// Menus reach a document by the name of an action, with the menu item as sender. The language then
// comes from the item's data, or for a submenu from the data of the items in it.
TEST_F(DocumentLanguage, MenuItemsReachTheDocumentBySelector)
{
    Document document;
    QAction item;
    item.setData(QString::fromLatin1(testing::ShellUUID));
    ASSERT_TRUE(ActionRegistry::shared().perform(&document, QStringLiteral("languageMenuItemClicked:"), &item));
    EXPECT_EQ(document.currentLanguageUUID(), QString::fromLatin1(testing::ShellUUID));

    // The submenu action picks by recent use, so the list needs the language that the submenu
    // holds.
    languages.mostRecent = { QString::fromLatin1(testing::PythonUUID) };
    QMenu group;
    group.addAction(QStringLiteral("Python"))->setData(QString::fromLatin1(testing::PythonUUID));
    QAction parent;
    parent.setMenu(&group);
    ASSERT_TRUE(ActionRegistry::shared().perform(&document, QStringLiteral("languageSubmenuAction:"), &parent));
    EXPECT_EQ(document.currentLanguageUUID(), QString::fromLatin1(testing::PythonUUID));
}

TEST_F(DocumentLanguage, SubmenuChoosesTheMostRecentlyUsedLanguage)
{
    const QString python = QString::fromLatin1(testing::PythonUUID);
    const QString shell = QString::fromLatin1(testing::ShellUUID);
    // C++ is the most recent but not in the group offered below, so the choice falls on shell, the
    // next in the list.
    languages.mostRecent = { CppUUID, shell, python };
    Document document;
    document.setCurrentLanguageUUID(CppUUID);
    document.languageSubmenuAction({ python, shell }, true);
    EXPECT_EQ(document.currentLanguageUUID(), shell);
    document.languageSubmenuAction({ python, shell }, true); // already among them
    EXPECT_EQ(document.currentLanguageUUID(), shell);
}

// A new document takes the whole tab mode of the language. An edited one keeps its kind of
// indentation: with tabs it takes only the width, with blanks it keeps its width too.
TEST_F(DocumentLanguage, TabModeOfNewAndExistingDocuments)
{
    languages.languages[CppUUID].values.insert(QStringLiteral("CustomTabMode"), true);
    languages.languages[CppUUID].values.insert(QStringLiteral("SoftTabs"), true);
    // A width of 3 occurs nowhere else in this test, so finding it in an editor proves that it
    // came from the language.
    languages.languages[CppUUID].values.insert(QStringLiteral("TabWidth"), 3);
    Document fresh;
    fresh.setCurrentLanguageUUID(CppUUID);
    EXPECT_TRUE(editorOf(fresh).currentTabMode.usesSpaces);
    EXPECT_EQ(editorOf(fresh).currentTabMode.width, 3);

    Document edited;
    editorOf(edited).currentTabMode = { false, 8 };
    // Marks the document as no longer new before the switch; a new one would simply take blanks.
    edited.updateChangeCount(DocumentBase::ChangeDone);
    edited.setCurrentLanguageUUID(CppUUID);
    EXPECT_FALSE(editorOf(edited).currentTabMode.usesSpaces); // keeps tabs, takes the width
    EXPECT_EQ(editorOf(edited).currentTabMode.width, 3);

    Document spaced;
    editorOf(spaced).currentTabMode = { true, 2 };
    spaced.updateChangeCount(DocumentBase::ChangeDone);
    spaced.setCurrentLanguageUUID(CppUUID);
    EXPECT_TRUE(editorOf(spaced).currentTabMode.usesSpaces); // keeps its own blanks
    EXPECT_EQ(editorOf(spaced).currentTabMode.width, 2);

    // Nothing indented: the file takes the language's mode, not the tabs the editor started with.
    Document empty;
    editorOf(empty).currentTabMode = { false, 4 };
    // No value means that the text shows no indentation, so there is nothing of the file's own to
    // keep.
    editorOf(empty).indentation = std::nullopt;
    empty.updateChangeCount(DocumentBase::ChangeDone);
    empty.setCurrentLanguageUUID(CppUUID);
    EXPECT_TRUE(editorOf(empty).currentTabMode.usesSpaces);
    EXPECT_EQ(editorOf(empty).currentTabMode.width, 3);
}

// Changes to the language table are not seen by themselves: each edit is followed by the
// notification that makes documents read the table again.
TEST_F(DocumentLanguage, EditsOfTheLanguageReachItsDocuments)
{
    Document document;
    document.setCurrentLanguageUUID(CppUUID);
    Document other;
    other.setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    // The uuid travels with the notification and says which language was edited.
    auto post = [](const QString& name, const QString& uuid) {
        NotificationCenter::defaultCenter().post(name, nullptr, { { LanguageUUIDKey, uuid } });
    };

    languages.languages[CppUUID].runCommand = QStringLiteral("./b.out");
    post(LanguageRunCommandDidChangeNotification, CppUUID);
    EXPECT_EQ(document.runCommand(), QStringLiteral("./b.out"));
    EXPECT_EQ(other.runCommand(), QStringLiteral("python3 \"$filename\""));
    // A run command of the user's own stays.
    document.setRunCommand(QStringLiteral("mine"));
    languages.languages[CppUUID].runCommand = QStringLiteral("./c.out");
    post(LanguageRunCommandDidChangeNotification, CppUUID);
    EXPECT_EQ(document.runCommand(), QStringLiteral("mine"));

    languages.languages[CppUUID].compilerFlags = QStringLiteral("-O3");
    // The flags were not changed by hand, so they still follow the language.
    post(LanguageCompilerFlagsDidChangeNotification, CppUUID);
    EXPECT_EQ(document.additionalCompileFlags(), QStringLiteral("-O3"));

    languages.languages[CppUUID].grammar = QStringLiteral("source.cpp");
    // An empty uuid names no single language, and the C++ document must still take the new
    // grammar.
    post(LanguageGrammarDidChangeNotification, QString());
    EXPECT_EQ(editorOf(document).grammarName, QStringLiteral("source.cpp"));

    // Disabling a language in use turns its documents to plain text, while a document of another
    // language is left alone.
    languages.languages[CppUUID].values.insert(QStringLiteral("Enabled"), false);
    NotificationCenter::defaultCenter().post(LanguagesChangedNotification, nullptr);
    EXPECT_TRUE(document.currentLanguageUUID().isEmpty());
    EXPECT_EQ(other.currentLanguageUUID(), QString::fromLatin1(testing::PythonUUID));
}

TEST_F(DocumentLanguage, BreakpointsStayOnlyWithADebugger)
{
    Document document;
    editorOf(document).breakpointList = { { 4, false } };
    document.setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID)); // has a debugger
    EXPECT_EQ(editorOf(document).breakpointList.size(), 1);
    // Shell has no debugger in the table, so breakpoints could not be used there and the switch
    // drops them from the editor.
    document.setCurrentLanguageUUID(QString::fromLatin1(testing::ShellUUID));
    EXPECT_TRUE(editorOf(document).breakpointList.isEmpty());
}

} // namespace
} // namespace qv

/*
 * Settings of a document are kept as extended attributes of its file, and these tests check both
 * directions of that: what gets written or removed when a setting changes, and what a newly opened
 * document takes from attributes already there. Written values are read back with the getfattr
 * tool instead of the document's own reader, so a mistake shared by writer and reader would still
 * show. Other tests plant values with setExtendedAttribute first and then open the file. They also
 * cover when settings that came with a file need the user's agreement before a run.
 */
#include "documents/detail/document_attribute_values.h"
#include "documents/tests/document_test_support.h"
#include "testsupport/qt_printers.h"

namespace qv {
namespace {

using testing::attributeSeenByGetfattr;
using testing::DocumentTest;
using testing::FakeEditor;

// Turns an unsuitable machine into skipped tests instead of failures that say nothing about the
// code.
class DocumentAttributes : public DocumentTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp; GoogleTest then leaves out the test body but still runs
        // TearDown, so the base fixture has to be set up before either check can skip.
        DocumentTest::SetUp();
        if (!attributesSupported())
            GTEST_SKIP() << "the build folder's file system keeps no user attributes";
        if (QStandardPaths::findExecutable(QStringLiteral("getfattr")).isEmpty())
            GTEST_SKIP() << "getfattr is missing (scripts/setup installs it)";
    }
    // An empty optional stands for an attribute that is absent. The tests rely on this to see a
    // removal.
    std::optional<QByteArray> seen(const QString& path, const QString& name)
    {
        return attributeSeenByGetfattr(path, name);
    }
};

// Each setting is taken away from its default and back again. A setting that equals the default
// must leave no attribute at all, so that the file goes on following the language.
TEST_F(DocumentAttributes, GrammarArgumentsAndBreakpointsComeAndGo)
{
    const QString path = writeFile(QStringLiteral("main.py"), "print(1)\n");
    auto document = open(path);
    FakeEditor& editor = editorOf(*document);
    // The file's name chose the language: nothing is recorded that would outrank the name later.
    document->updateLanguageExtendedAttributes();
    EXPECT_EQ(seen(path, Document::LanguageAttribute), std::nullopt);
    document->setLanguageChosenByHand(true); // as a language menu or the syntax menu does
    document->updateLanguageExtendedAttributes();
    EXPECT_EQ(seen(path, Document::LanguageAttribute), QByteArray(testing::PythonUUID));
    EXPECT_EQ(seen(path, Document::GrammarAttribute), std::nullopt); // the language's own grammar

    // The editor now differs from the language's own source.python, so the grammar has to be
    // recorded next to the language.
    editor.setGrammar(QStringLiteral("source.other")); // another syntax chosen
    document->updateLanguageExtendedAttributes();
    EXPECT_EQ(seen(path, Document::GrammarAttribute), QByteArray("source.other"));
    editor.setGrammar(QStringLiteral("source.python"));
    document->updateLanguageExtendedAttributes();
    EXPECT_EQ(seen(path, Document::GrammarAttribute), std::nullopt);

    document->setRunArguments(QStringLiteral("--fast"));
    document->updateRunSettingsExtendedAttributes();
    EXPECT_EQ(seen(path, Document::ArgumentsAttribute), QByteArray("--fast"));
    // An empty string means no arguments: the attribute is removed, not kept with an empty value.
    document->setRunArguments(QString());
    document->updateRunSettingsExtendedAttributes();
    EXPECT_EQ(seen(path, Document::ArgumentsAttribute), std::nullopt);

    editor.setBreakpoints({ { 3, true } });
    document->updateBreakpointExtendedAttributes();
    const auto stored = seen(path, Document::BreakpointsAttribute);
    // An assertion and not an expectation, because the next check dereferences the value.
    ASSERT_TRUE(stored);
    // The bytes are decoded before the comparison, so the test fixes the round trip and not the
    // exact encoding.
    EXPECT_EQ(detail::breakpointsFromAttribute(*stored), (QList<DocumentEditorInterface::Breakpoint> { { 3, true } }));
    editor.setBreakpoints({});
    document->updateBreakpointExtendedAttributes();
    EXPECT_EQ(seen(path, Document::BreakpointsAttribute), std::nullopt);

    // Diagnostics settings are written when they change, removed when neither is set.
    document->setIgnoredDiagnostics(QStringLiteral("unused.*"));
    // Unlike the run settings above, no update call is needed between the setter and the check.
    ASSERT_TRUE(seen(path, Document::DiagnosticsAttribute));
    // No diagnostics were disabled in this test, so clearing the ignored pattern leaves neither
    // setting and the attribute must go.
    document->setIgnoredDiagnostics(std::nullopt);
    EXPECT_EQ(seen(path, Document::DiagnosticsAttribute), std::nullopt);
}

// The test calls no update method itself: setting the values and saving must be enough to put them
// on the file. The first document is gone before the copy is made, so what the second one knows
// can come only from the copied file.
TEST_F(DocumentAttributes, CopiedFileOpensWithTheSameSettings)
{
    const QString path = writeFile(QStringLiteral("tool.py"), "print(1)\n");
    {
        auto document = open(path);
        document->setRunCommand(QStringLiteral("python3 -O \"$filename\""));
        document->setRunArguments(QStringLiteral("a b"));
        document->setAdditionalCompileFlags(QStringLiteral("-Wall"));
        document->setInputString(QStringLiteral("42\n"));
        editorOf(*document).setBreakpoints({ { 1, false }, { 7, true } });
        document->setDisabledDiagnosticsUUIDs(QStringList { QStringLiteral("L1") });
        document->updateChangeCount(DocumentBase::ChangeDone);
        ASSERT_TRUE(document->save());
    }
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    const QString copy = dir.filePath(QStringLiteral("elsewhere/tool.py"));
    // GNU cp leaves extended attributes behind unless asked to preserve them. Exit status 0 also
    // shows that the tool could be started.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), { QStringLiteral("--preserve=xattr"), path, copy }), 0);

    auto document = open(copy);
    // No language was chosen by hand; the copy is still named tool.py, and that name is enough to
    // give Python.
    EXPECT_EQ(document->currentLanguageUUID(), QString::fromLatin1(testing::PythonUUID));
    EXPECT_EQ(document->runCommand(), QStringLiteral("python3 -O \"$filename\""));
    EXPECT_TRUE(document->didChangeRunCommand());
    EXPECT_EQ(document->runArguments(), QStringLiteral("a b"));
    EXPECT_EQ(document->additionalCompileFlags(), QStringLiteral("-Wall"));
    EXPECT_TRUE(document->didChangeCompileFlags());
    EXPECT_EQ(document->inputString(), QStringLiteral("42\n"));
    EXPECT_EQ(
        editorOf(*document).breakpointList, (QList<DocumentEditorInterface::Breakpoint> { { 1, false }, { 7, true } }));
    EXPECT_EQ(document->disabledDiagnosticsUUIDs(), QStringList { QStringLiteral("L1") });
    // They came with the file: the first run asks before using them.
    EXPECT_TRUE(document->hasUnconfirmedRunSettings());
}

TEST_F(DocumentAttributes, OversizedAndMalformedValuesAreIgnored)
{
    const QString path = writeFile(QStringLiteral("big.py"), "x\n");
    // Most file systems cannot hold so big a value at all; where one can, it is ignored.
    static_cast<void>(
        setExtendedAttribute(Document::RunCommandAttribute, QByteArray(Document::MaximumAttributeSize + 1, 'x'), path));
    // The byte 0xff cannot occur in UTF-8, so this value cannot be read as text. The two after it
    // are a property list that breaks off and one that is no list at all.
    ASSERT_TRUE(setExtendedAttribute(Document::ArgumentsAttribute, "\xff\xfe", path));
    ASSERT_TRUE(setExtendedAttribute(Document::BreakpointsAttribute, "<plist><array><dict>", path));
    ASSERT_TRUE(setExtendedAttribute(Document::DiagnosticsAttribute, "not a plist", path));
    auto document = open(path);
    EXPECT_EQ(document->runCommand(), QStringLiteral("python3 \"$filename\"")); // the language's
    EXPECT_FALSE(document->didChangeRunCommand());
    EXPECT_TRUE(document->runArguments().isEmpty());
    EXPECT_TRUE(editorOf(*document).breakpointList.isEmpty());
    EXPECT_FALSE(document->ignoredDiagnostics());
    // Values that were ignored must not count as settings that came with the file, or the user
    // would be asked about nothing.
    EXPECT_FALSE(document->hasUnconfirmedRunSettings());
}

// The stored command equals the one the language gives, and arguments alone do not call for a
// question. Adding an input string does, even though the command is unchanged.
TEST_F(DocumentAttributes, RunSettingsLikeTheLanguagesNeedNoConfirmation)
{
    const QString path = writeFile(QStringLiteral("same.py"), "x\n");
    ASSERT_TRUE(setExtendedAttribute(Document::RunCommandAttribute, "python3 \"$filename\"", path));
    ASSERT_TRUE(setExtendedAttribute(Document::ArgumentsAttribute, "a", path));
    // The document lives for this statement only; the later check opens the file again and so sees
    // the attribute added in between.
    EXPECT_FALSE(open(path)->hasUnconfirmedRunSettings());
    ASSERT_TRUE(setExtendedAttribute(Document::InputAttribute, "secret input", path));
    EXPECT_TRUE(open(path)->hasUnconfirmedRunSettings());
}

TEST_F(DocumentAttributes, NewUntitledDocumentWritesNone)
{
    Document document;
    const QString autosave = writeFile(QStringLiteral("Untitled.txt"), "");
    // The document has no file path, so the autosaved file is the one its attributes would go to.
    document.setAutosavedContentsPath(autosave);
    document.setRunArguments(QStringLiteral("x"));
    // Arguments are set, but the document still counts as new, so this call must leave the file
    // untouched.
    document.updateExtendedAttributes();
    EXPECT_EQ(seen(autosave, Document::LanguageAttribute), std::nullopt);
    EXPECT_EQ(seen(autosave, Document::ArgumentsAttribute), std::nullopt);

    document.updateChangeCount(DocumentBase::ChangeDone); // edited: no longer new
    document.updateExtendedAttributes();
    // No language was picked: the plain-text fallback is not recorded as a choice.
    EXPECT_EQ(seen(autosave, Document::LanguageAttribute), std::nullopt);
    EXPECT_EQ(seen(autosave, Document::ArgumentsAttribute), QByteArray("x"));
}

} // namespace
} // namespace qv

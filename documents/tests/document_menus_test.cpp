/*
 * Checks how a document validates its menu items and how it changes text encoding. Validation
 * returns whether an item is enabled and also writes its title, visibility or check mark, so the
 * tests validate first and read the item afterwards. An encoding change first works out what the
 * new encoding would do to the text, then sets it, asks the user or reports that it cannot be
 * applied. The question and the report are overridden here, so no dialog opens and the tests can
 * count them.
 */
#include "documents/document_linter.h"
#include "documents/encoding_change.h"
#include "documents/tests/document_test_support.h"
#include "platform/responder.h"
#include "run/console.h"
#include "testsupport/qt_printers.h"

#include <QAction>

namespace qv {
namespace {

using testing::DocumentTest;
using testing::FakeEditor;

// These numbers are what TextEncoding::numberedEncoding looks up, and the encoding menu items
// carry them as their data.
constexpr quint64 Ascii = 1;
constexpr quint64 Utf8 = 4;
constexpr quint64 Latin1 = 5;
constexpr quint64 Utf16 = 10;

TextEncoding encoding(quint64 number)
{
    // The result is taken without a check, so pass a number that numberedEncoding knows.
    return *TextEncoding::numberedEncoding(number);
}

// A document whose encoding questions the test answers.
class MenuDocument : public Document {
public:
    // Notes the buttons offered and returns the prepared answer, an index into that list. The size
    // of the list of questions thus tells how often the user was asked.
    int askHowToApplyEncoding(const QStringList& buttons) override
    {
        asked.append(buttons);
        return answer;
    }
    void showEncodingCouldNotBeApplied() override { ++cannotApply; }

    // Index 1 is Cancel in the button lists expected below, so a test that sets no answer
    // declines.
    int answer = 1;
    QList<QStringList> asked;
    int cannotApply = 0;
};

// Stands in for a linter whose one changeable trait is whether it can lint a document. The other
// calls do nothing, because these tests look at the menu item and not at lint results.
class LintingLinter : public DocumentLinter {
public:
    void removeAddedAnnotations(Document&) override { }
    void lintDocument(Document&) override { }
    bool canLintDocument(Document&) override { return canLint; }
    bool canLint = false;
};

class DocumentMenusTest : public DocumentTest {
protected:
    void TearDown() override
    {
        // The linter is kept as a plain static pointer, and the build test points it at a local
        // object. It is cleared here so that no later test reaches an object that is gone.
        Document::setLinter(nullptr);
        DocumentTest::TearDown();
    }
    // A menu item as the main menu makes it.
    std::unique_ptr<QAction> item(const char* selector, int tag = 0, const QVariant& data = {})
    {
        auto made = std::make_unique<QAction>(QStringLiteral("Item"));
        // Several tests use the same selector with different tags, so an item is known by the two
        // together.
        Responder::setItemAction(made.get(), QString::fromLatin1(selector));
        if (tag)
            made->setProperty("qvTag", tag);
        // A tag of 0 leaves the property unset, so a test that needs an explicit 0 must set it on
        // the item itself.
        made->setData(data);
        return made;
    }
    std::unique_ptr<MenuDocument> withText(const QString& text, quint64 encodingNumber)
    {
        auto document = std::make_unique<MenuDocument>();
        // Neither the text nor the encoding set here leaves an undo step or a question, and the
        // tests below rely on that when they count both.
        document->editor()->setString(text, true);
        document->setEncoding(encoding(encodingNumber));
        return document;
    }
};

// ---- Run items

TEST_F(DocumentMenusTest, RunAgainNamesTheParentRunDocumentAboveRunWhileTheParentCanRun)
{
    Document child;
    Document parent;
    child.setRunCommand(QStringLiteral("bash child.sh"));
    parent.setRunCommand(QStringLiteral("bash main.sh"));
    parent.setDisplayName(QStringLiteral("main"));
    // Both items carry the same tag and differ in their selector, which decides whether the parent
    // or this document is meant.
    const auto run = item("run:", Document::RunTag);
    const auto runThis = item("runThisDocument:", Document::RunTag);

    EXPECT_TRUE(child.validateMenuItem(run.get()));
    EXPECT_EQ(run->text(), QStringLiteral("Run"));
    EXPECT_TRUE(child.validateMenuItem(runThis.get()));
    EXPECT_FALSE(runThis->isVisible()) << "without a parent, running this document is Run's hidden alternate";

    // Mirroring another console and then stopping leaves that document behind as the run parent,
    // the state in which Run turns into Run Again.
    child.setMirroredConsoleDocument(&parent);
    child.setMirroredConsoleDocument(nullptr);
    ASSERT_EQ(child.parentRunDocument(), &parent);
    // A command of one space counts as none, so this document cannot run by itself. Run stays
    // enabled through the parent, while the item for this document is visible but disabled.
    child.setRunCommand(QStringLiteral(" "));
    EXPECT_TRUE(child.validateMenuItem(run.get())) << "the parent runs, whatever this document can";
    EXPECT_EQ(run->text(), QStringLiteral("Run Again \"") + parent.fullDisplayName() + QStringLiteral("\""));
    EXPECT_FALSE(child.validateMenuItem(runThis.get()));
    EXPECT_TRUE(runThis->isVisible());
    EXPECT_EQ(runThis->text(), QStringLiteral("Run"));

    // A parent that cannot run: Run runs this document.
    parent.setRunCommand(QString());
    // With the parent's command gone, the remembered parent no longer matters: Run gets its plain
    // title back and the separate item hides again.
    child.setRunCommand(QStringLiteral("bash child.sh"));
    EXPECT_TRUE(child.validateMenuItem(run.get()));
    EXPECT_EQ(run->text(), QStringLiteral("Run"));
    child.validateMenuItem(runThis.get());
    EXPECT_FALSE(runThis->isVisible());
}

TEST_F(DocumentMenusTest, TheBuildItemCompilesWithACompileScriptAndElseRunsDiagnosticsOfALinter)
{
    struct Case {
        bool compileScript;
        bool linterInstalled;
        bool canLint;
        const char* title;
        bool enabled;
    };
    // A compile script is enough without a linter. Lacking one, the item is titled Run Diagnostics
    // and is enabled just when a linter is installed and accepts the document.
    const Case cases[] = {
        { true, false, false, "Compile", true },
        { false, false, false, "Run Diagnostics", false },
        { false, true, false, "Run Diagnostics", false },
        { false, true, true, "Run Diagnostics", true },
    };
    LintingLinter linter;
    for (const Case& c : cases) {
        // Language values and linter are put in place before the document is made, so it never
        // sees the settings of the row before.
        languages.languages[QString::fromLatin1(testing::ShellUUID)].values.insert(
            QStringLiteral("CompilerScript"), c.compileScript);
        linter.canLint = c.canLint;
        Document::setLinter(c.linterInstalled ? &linter : nullptr);
        Document document;
        document.setCurrentLanguageUUID(QString::fromLatin1(testing::ShellUUID));
        const auto build = item("build:", Document::BuildTag);
        // Validation must come before the title check, since it is what writes the title.
        EXPECT_EQ(document.validateMenuItem(build.get()), c.enabled) << c.title << c.linterInstalled << c.canLint;
        EXPECT_EQ(build->text(), QString::fromLatin1(c.title));
    }
}

TEST_F(DocumentMenusTest, DebugAndBreakpointItemsNeedALanguageWithADebugger)
{
    Document python;
    python.setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    python.setRunCommand(QStringLiteral("python3 x.py"));
    Document shell;
    shell.setCurrentLanguageUUID(QString::fromLatin1(testing::ShellUUID));
    shell.setRunCommand(QStringLiteral("bash x.sh"));
    const auto debug = item("run:", Document::DebugTag);
    const auto plain = item("run:", Document::PlainRunTag);
    const auto toggle = item("toggleBreakpoint:");
    const auto clear = item("clearBreakpoints:");

    EXPECT_TRUE(python.validateMenuItem(debug.get()));
    EXPECT_TRUE(python.validateMenuItem(toggle.get()));
    EXPECT_FALSE(python.validateMenuItem(clear.get())) << "no breakpoints yet";
    // One breakpoint is enough to enable clearing, even though its second value is false.
    python.editor()->setBreakpoints({ { 3, false } });
    EXPECT_TRUE(python.validateMenuItem(clear.get()));

    // The shell document has a run command, so it is the missing debugger that disables Debug.
    // Plain run needs no debugger and goes off when the command is emptied below.
    EXPECT_FALSE(shell.validateMenuItem(debug.get()));
    EXPECT_TRUE(shell.validateMenuItem(plain.get()));
    EXPECT_FALSE(shell.validateMenuItem(toggle.get()));
    shell.setRunCommand(QString());
    EXPECT_FALSE(shell.validateMenuItem(plain.get()));
}

TEST_F(DocumentMenusTest, TheCurrentEncodingAndConsolePositionAreChecked)
{
    const auto document = withText(QStringLiteral("abc"), Latin1);
    const auto latin1 = item("encodingMenuItemClicked:", 0, Latin1);
    const auto utf8 = item("encodingMenuItemClicked:", 0, Utf8);
    EXPECT_TRUE(document->validateMenuItem(latin1.get()));
    // Both encoding items stay enabled; the check mark alone shows which one is current.
    EXPECT_TRUE(document->validateMenuItem(utf8.get()));
    EXPECT_TRUE(latin1->isChecked());
    EXPECT_FALSE(utf8->isChecked());

    document->setConsolePosition(1);
    const auto bottom = item("consolePositionMenuItemClicked:");
    // The helper skips a tag of 0, so it is set by hand to give this item a tag to compare with
    // the console position.
    bottom->setProperty("qvTag", 0);
    const auto right = item("consolePositionMenuItemClicked:", 1);
    document->validateMenuItem(bottom.get());
    document->validateMenuItem(right.get());
    EXPECT_FALSE(bottom->isChecked());
    EXPECT_TRUE(right->isChecked());
}

TEST_F(DocumentMenusTest, ClearConsoleClearsOnlyATextConsole)
{
    Document document;
    Console& console = document.console();
    console.appendString(QStringLiteral("output\n"), {});
    const auto clear = item("clearConsole:");
    EXPECT_TRUE(document.validateMenuItem(clear.get()));

    // With the HTML type the item is disabled and a direct call to clearConsole also does nothing,
    // so the text must still be there. The same call empties it once the type is text again.
    console.setConsoleType(ConsoleTypeHTML);
    EXPECT_FALSE(document.validateMenuItem(clear.get()));
    document.clearConsole(true);
    EXPECT_EQ(console.string(), QStringLiteral("output\n"));

    console.setConsoleType(ConsoleTypeText);
    document.clearConsole(true);
    EXPECT_EQ(console.string(), QString());
}

// ---- Encodings

TEST(EncodingChangeTest, WhatAnotherEncodingDoesToTheText)
{
    using Outcome = EncodingChange::Outcome;
    struct Case {
        const char* text;
        quint64 from;
        quint64 to;
        Outcome outcome;
        QStringList buttons;
    };
    // Convert is offered when the new encoding can hold the characters, Reinterpret when the
    // stored bytes can be read in it. Cancel always comes second.
    const QStringList convert { "Convert", "Cancel" };
    const QStringList both { "Convert", "Cancel", "Reinterpret" };
    const QStringList reinterpret { "Reinterpret", "Cancel" };
    // In UTF-8 "é" is the bytes C3 A9, which Latin-1 can read as two characters, and Latin-1 also
    // has "é" itself, so both ways are open. The snowman is missing from Latin-1, which leaves
    // reinterpreting its three bytes. ASCII has neither character and no bytes above 7F, so
    // nothing can be done. "abc" has the same bytes in UTF-8 and Latin-1, so there is nothing to
    // ask.
    const Case cases[] = {
        { "abc", Utf8, Latin1, Outcome::SetEncoding, {} },
        { "abc", Utf8, Utf16, Outcome::Ask, convert }, // three bytes are no UTF-16 text
        { "abcd", Utf8, Utf16, Outcome::Ask, both },
        { "é", Utf8, Latin1, Outcome::Ask, both },
        { "☃", Utf8, Latin1, Outcome::Ask, reinterpret },
        { "☃", Utf8, Ascii, Outcome::CannotApply, {} },
        { "é", Utf8, Ascii, Outcome::CannotApply, {} },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const EncodingChange change = EncodingChange::make(text, encoding(c.from), encoding(c.to));
        EXPECT_EQ(change.outcome(text), c.outcome) << c.text << " to " << c.to;
        // Buttons are compared just for outcomes that ask, since the other rows show none.
        if (c.outcome == Outcome::Ask)
            EXPECT_EQ(change.buttons(), c.buttons) << c.text << " to " << c.to;
    }
    // Button 0 keeps the characters, button 1 is Cancel and gives no text, and button 2 reads the
    // bytes C3 A9 as the two Latin-1 characters.
    const EncodingChange latin = EncodingChange::make(QStringLiteral("é"), encoding(Utf8), encoding(Latin1));
    EXPECT_EQ(latin.textForButton(0), QStringLiteral("é"));
    EXPECT_EQ(latin.textForButton(1), std::nullopt);
    EXPECT_EQ(latin.textForButton(2), QStringLiteral("Ã©"));
}

TEST_F(DocumentMenusTest, TheCurrentEncodingChangesNothingAndAnEmptyTextTakesAnyEncoding)
{
    const auto document = withText(QStringLiteral("☃"), Utf8);
    // Choosing the encoding already in use must leave no question, no message and no undo step.
    document->encodingMenuItemClicked(Utf8);
    EXPECT_TRUE(document->asked.isEmpty());
    EXPECT_EQ(document->cannotApply, 0);
    EXPECT_TRUE(editorOf(*document).history.isEmpty());

    const auto empty = withText(QString(), Utf8);
    // An empty text has no characters to lose and no bytes to misread, so even ASCII is set
    // without asking.
    empty->encodingMenuItemClicked(Ascii);
    EXPECT_EQ(empty->encoding(), encoding(Ascii));
    EXPECT_TRUE(empty->asked.isEmpty());
}

TEST_F(DocumentMenusTest, AnEncodingThatCannotHoldTheTextSaysSoAndKeepsTheEncoding)
{
    const auto document = withText(QStringLiteral("snow ☃"), Utf8);
    // The snowman fits ASCII neither as a character nor as bytes. The user is told once, and text
    // and encoding stay as they were.
    document->encodingMenuItemClicked(Ascii);
    EXPECT_EQ(document->cannotApply, 1);
    EXPECT_EQ(document->encoding(), encoding(Utf8));
    EXPECT_EQ(document->editor()->string(), QStringLiteral("snow ☃"));
}

TEST_F(DocumentMenusTest, ConvertingToUTF16KeepsTheTextAndUndoBringsBackTheEncoding)
{
    // These 11 characters make 11 bytes in UTF-8. An odd number of bytes is no UTF-16 text, so
    // Reinterpret is not offered.
    const auto document = withText(QStringLiteral("plain text!"), Utf8);
    FakeEditor& editor = editorOf(*document);
    document->answer = 1; // Cancel
    document->encodingMenuItemClicked(Utf16);
    ASSERT_EQ(document->asked.size(), 1);
    EXPECT_EQ(document->asked.first(), QStringList({ "Convert", "Cancel" }));
    EXPECT_EQ(document->encoding(), encoding(Utf8));
    EXPECT_TRUE(editor.history.isEmpty());

    document->answer = 0; // Convert
    document->encodingMenuItemClicked(Utf16);
    EXPECT_EQ(document->encoding(), encoding(Utf16));
    EXPECT_EQ(editor.text, QStringLiteral("plain text!"));
    // The text is the same after converting, yet one undo step must be recorded, because it
    // carries the change of encoding back and forth.
    ASSERT_EQ(editor.history.size(), 1);

    editor.undo();
    EXPECT_EQ(document->encoding(), encoding(Utf8));
    EXPECT_EQ(editor.text, QStringLiteral("plain text!"));
    editor.redo();
    EXPECT_EQ(document->encoding(), encoding(Utf16));
}

TEST_F(DocumentMenusTest, AReinterpretedTextKeepsTheSelectionCutToItsLength)
{
    // "é" stored as Latin-1 bytes of UTF-8 ("Ã©") reads as one character in UTF-8.
    const auto document = withText(QStringLiteral("Ã©"), Latin1);
    FakeEditor& editor = editorOf(*document);
    // The first range covers both characters and the second is a caret at the end. The new text is
    // one character long, so they are cut to {0, 1} and {1, 0}.
    editor.selection = RangeArray { { 0, 2 }, { 2, 0 } };
    document->answer = 2; // Reinterpret
    document->encodingMenuItemClicked(Utf8);
    ASSERT_EQ(document->asked.size(), 1);
    EXPECT_EQ(document->asked.first(), QStringList({ "Convert", "Cancel", "Reinterpret" }));
    EXPECT_EQ(editor.text, QStringLiteral("é"));
    EXPECT_EQ(document->encoding(), encoding(Utf8));
    EXPECT_EQ(editor.selection.ranges(), QList<Range>({ { 0, 1 }, { 1, 0 } }));
    // One undo must bring back text and encoding together; otherwise the old characters would be
    // saved in the wrong encoding.
    editor.undo();
    EXPECT_EQ(editor.text, QStringLiteral("Ã©"));
    EXPECT_EQ(document->encoding(), encoding(Latin1));
}

} // namespace
} // namespace qv

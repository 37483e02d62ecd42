/*
 * Drives the run settings sheet of a Document with simulated edits and key presses, then checks
 * the sheet, the document and the file's extended attributes. The fixture installs an editor
 * factory whose editors share one view inside a test window; a document must be made after that
 * for its sheet to open there. Most tests get the sheet through sheetOf(), edit its fields and
 * expect the document to follow at once. The last two leave the sheet closed and check the
 * document's run settings directly.
 */
#include "documents/run_settings_window.h"
#include "documents/tests/document_test_support.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

namespace qv {
namespace {

using testing::DocumentTest;

// Key of the one language that SetUp() adds with a compile script; the flags row test switches
// between it and Python.
const QString CompiledUUID = QStringLiteral("CC-UUID");

// The sheet opens on the window the editor's view lies in.
class RunSettingsSheet : public DocumentTest {
protected:
    // The base class sets up first, and the language and the factory are added on top of it. No
    // document is made here, so each test chooses its own kind and the moment.
    void SetUp() override
    {
        DocumentTest::SetUp();
        languages.languages.insert(CompiledUUID,
            { QStringLiteral("source.c"), QStringLiteral("./a.out"), QStringLiteral("-Wall"), { QStringLiteral("c") },
                { { QStringLiteral("CompilerScript"), true } } });
        window = std::make_unique<QWidget>();
        view = new QWidget(window.get());
        // Reads the view member when a document asks for its editor, so every editor made in a
        // test points at the same widget.
        Document::setEditorFactory([this](Document&) {
            auto editor = std::make_unique<testing::FakeEditor>();
            editor->view = view;
            return editor;
        });
    }
    // The document goes first because its editor points at a view that the window owns and
    // deletes.
    void TearDown() override
    {
        document.reset();
        window.reset();
        DocumentTest::TearDown();
    }
    // The reference belongs to the sheet of the document passed in; after replacing the document,
    // call this again.
    RunSettingsWindow& sheetOf(Document& shown)
    {
        shown.showInputSheet();
        EXPECT_NE(shown.runSettingsWindow(), nullptr);
        return *shown.runSettingsWindow();
    }
    // Appends as one edit rather than key by key. The cursor is moved first because
    // insertPlainText() inserts wherever it stands, so " -u" lands behind the command already
    // shown.
    static void typeInto(QPlainTextEdit* view, const QString& text)
    {
        view->moveCursor(QTextCursor::End);
        view->insertPlainText(text);
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, hence a plain pointer.
    QWidget* view = nullptr;
    std::unique_ptr<Document> document;
};

TEST_F(RunSettingsSheet, ChangedMarkShowsWhileTheRunCommandDiffers)
{
    document = std::make_unique<Document>();
    document->setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    RunSettingsWindow& sheet = sheetOf(*document);
    QLabel* mark = sheet.changedRunCommandView();
    EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(sheet.runCommandTextView()->toPlainText(), document->runCommand());

    typeInto(sheet.runCommandTextView(), QStringLiteral(" -u"));
    EXPECT_TRUE(document->didChangeRunCommand());
    EXPECT_FALSE(mark->isHidden());
    // The mark fades in, so full opacity is waited for, while the document's flag and the mark's
    // hidden state are checked right after the edit.
    EXPECT_TRUE(waitUntil([&] { return RunSettingsWindow::markAlpha(mark) == 1.0; }));

    document->revertRunCommand();
    EXPECT_EQ(sheet.runCommandTextView()->toPlainText(), QStringLiteral("python3 \"$filename\""));
    EXPECT_FALSE(document->didChangeRunCommand());
    EXPECT_FALSE(mark->isHidden()); // still fading
    // Reverting restores the text and the flag at once, but the mark is hidden only when its fade
    // ends, by which time its alpha must be exactly 0.
    EXPECT_TRUE(waitUntil([&] { return mark->isHidden(); }));
    EXPECT_EQ(RunSettingsWindow::markAlpha(mark), 0.0);
}

TEST_F(RunSettingsSheet, ArgumentsToolTipPreviewsTheList)
{
    document = std::make_unique<Document>();
    RunSettingsWindow& sheet = sheetOf(*document);
    struct Case {
        const char* arguments;
        const char* toolTip;
    };
    // The empty row stands between two filled ones, so the tooltip has to return from a preview to
    // the fixed text and back again. Quotes group words and are then dropped: a "b c" previews as
    // the two lines a and b c.
    const Case cases[] = {
        { "a \"b c\"", "Argument list preview:\na\nb c" },
        { "", "Arguments formatted as on the command line." },
        { "'x y' z", "Argument list preview:\nx y\nz" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments);
        // Clears what the row before typed. For the empty row keyClicks() sends nothing, so this
        // Backspace alone has to update both the arguments and the tooltip.
        sheet.argumentsTextField()->selectAll();
        QTest::keyClick(sheet.argumentsTextField(), Qt::Key_Backspace);
        QTest::keyClicks(sheet.argumentsTextField(), QString::fromLatin1(row.arguments));
        EXPECT_EQ(document->runArguments(), QString::fromLatin1(row.arguments));
        EXPECT_EQ(sheet.argumentsTextField()->toolTip(), QString::fromLatin1(row.toolTip));
    }
}

TEST_F(RunSettingsSheet, KeysOfTheSheet)
{
    document = std::make_unique<Document>();
    int runs = 0;
    // Stands for the window's own run command; the counter shows which keys in the sheet reach it.
    auto* run = new QAction(window.get());
    run->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_R));
    window->addAction(run);
    QObject::connect(run, &QAction::triggered, [&] { ++runs; });

    RunSettingsWindow& sheet = sheetOf(*document);
    QTest::keyClick(sheet.inputTextView(), Qt::Key_A);
    QTest::keyClick(sheet.inputTextView(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible()); // a new line in the input
    EXPECT_EQ(document->inputString(), QStringLiteral("a\n"));
    // Return closes the sheet from this single-line field, unlike in the input view, where it is
    // text.
    QTest::keyClick(sheet.argumentsTextField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());

    document->showInputSheet();
    // Control-R does two things: it closes the sheet and triggers the window's action once. The
    // same sheet reference is used after each reopening, so showInputSheet() has to bring back the
    // same object.
    QTest::keyClick(sheet.runCommandTextView(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(runs, 1);

    document->showInputSheet();
    QTest::keyClick(sheet.inputTextView(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    document->showInputSheet();
    // With Shift added the sheet closes as well, but the action must not fire, so the count stays
    // at 1.
    QTest::keyClick(sheet.argumentsTextField(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(runs, 1);
}

TEST_F(RunSettingsSheet, FlagsRowOnlyForLanguagesWithACompileScript)
{
    document = std::make_unique<Document>();
    document->setCurrentLanguageUUID(CompiledUUID);
    RunSettingsWindow& sheet = sheetOf(*document);
    EXPECT_FALSE(sheet.additionalFlagsView()->isHidden());
    // Measured while the row is showing, together with the height and the top edge, as the base
    // for the comparisons below.
    const int distance = sheet.flagsRowDistance();
    EXPECT_GT(distance, 0);
    const int tall = sheet.height();
    const int top = sheet.y();

    document->setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    EXPECT_TRUE(sheet.additionalFlagsView()->isHidden());
    // The sheet gives up exactly the row's distance and keeps its top edge, so the bottom edge
    // moves. With a distance of 30, a height of 300 would become 270, and 300 again once the row
    // returns.
    EXPECT_EQ(sheet.height(), tall - distance);
    EXPECT_EQ(sheet.y(), top);
    document->setCurrentLanguageUUID(CompiledUUID);
    EXPECT_FALSE(sheet.additionalFlagsView()->isHidden());
    EXPECT_EQ(sheet.height(), tall);
}

TEST_F(RunSettingsSheet, ClosingWritesTheUsersRunSettingsWithTheFile)
{
    // The checks below read the command back from a file attribute, so they mean nothing where
    // such attributes cannot be stored.
    if (!attributesSupported())
        GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    const QString path = writeFile(QStringLiteral("run.py"), "print(1)\n");
    document = open(path);
    RunSettingsWindow& sheet = sheetOf(*document);
    // Only the run command is edited.
    typeInto(sheet.runCommandTextView(), QStringLiteral(" -O"));
    // Return closes the sheet, and closing is what writes the attribute; the document itself is
    // not saved here.
    QTest::keyClick(sheet.argumentsTextField(), Qt::Key_Return);
    EXPECT_EQ(extendedAttribute(Document::RunCommandAttribute, path).valueOr(QByteArray()),
        QByteArray("python3 \"$filename\" -O"));
    EXPECT_FALSE(document->runSettingsExtendedAttributesNeedUpdate());

    // Dropping the first document means the command seen after reopening has to come from the
    // file. It still counts as changed, since it is compared with the language's default.
    document.reset();
    document = open(path);
    EXPECT_EQ(document->runCommand(), QStringLiteral("python3 \"$filename\" -O"));
    EXPECT_TRUE(document->didChangeRunCommand());

    // Reverting through the sheet is written too: the file forgets the command.
    RunSettingsWindow& again = sheetOf(*document);
    document->revertRunCommand();
    QTest::keyClick(again.argumentsTextField(), Qt::Key_Return);
    // The attribute has to be gone, not merely hold the default command.
    EXPECT_FALSE(extendedAttribute(Document::RunCommandAttribute, path));
}

TEST_F(RunSettingsSheet, MakingTheRunCommandTheLanguagesDefault)
{
    // Answers the confirmation question from a flag, so the test needs no dialog and can try both
    // replies.
    class AgreeingDocument : public Document {
    public:
        bool askToMakeDefault(const QString&) override { return agree; }
        bool agree = false;
    };
    // Kept beside the owning pointer because the flag is not reachable through Document.
    auto* agreeing = new AgreeingDocument();
    document.reset(agreeing);
    document->setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    document->setRunCommand(QStringLiteral("python3 -X dev \"$filename\""));
    document->makeRunCommandDefault();
    EXPECT_TRUE(document->didChangeRunCommand()); // declined
    agreeing->agree = true;
    document->makeRunCommandDefault();
    // The document's command has not altered; it stops being a change because the language's
    // default now equals it, as the next check confirms.
    EXPECT_FALSE(document->didChangeRunCommand());
    EXPECT_EQ(languages.languageRunCommand(QString::fromLatin1(testing::PythonUUID)),
        QStringLiteral("python3 -X dev \"$filename\""));
}

TEST_F(RunSettingsSheet, CustomRunSettings)
{
    document = std::make_unique<Document>();
    EXPECT_FALSE(document->hasCustomRunSettings());
    document->setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    // Having a language with a run command of its own is not yet a custom setting.
    EXPECT_FALSE(document->hasCustomRunSettings());
    document->setInputString(QStringLiteral("42\n"));
    EXPECT_TRUE(document->hasCustomRunSettings());
    // Emptied again so that the arguments alone must account for the last result.
    document->setInputString(QString());
    document->setRunArguments(QStringLiteral("-v"));
    EXPECT_TRUE(document->hasCustomRunSettings());
}

} // namespace
} // namespace qv

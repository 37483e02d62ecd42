/*
 * Exercises the life of a document from creation through typing, saving and locking to closing,
 * with the fixture supplying files and a fake editor. Subclasses of Document override the hooks
 * that would question the user, returning preset answers and counting the calls, so a test can
 * check both the outcome and whether a question was put at all. Window handling goes through a
 * fake registry that is installed statically and has to be taken out again after use. The
 * identifier generator and the user defaults are likewise shared beyond a single document, so
 * tests that depend on them set them before creating documents.
 */
#include "controls/editor_bar.h"
#include "documents/tests/document_test_support.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QAbstractButton>
#include <QSignalSpy>

#include <unistd.h>

namespace qv {
namespace {

using testing::DocumentTest;
using testing::FakeEditor;
using testing::FakeRegistry;

// A document whose questions are answered by the test.
class AnsweringDocument : public Document {
public:
    // Counts the call and returns the preset answer, which a test may change between two edits of
    // the same document.
    EncodingChoice askAboutUnrepresentableText() override
    {
        ++encodingQuestions;
        return encodingAnswer;
    }
    // Answers that changes are to be dropped, so closing goes ahead after a review and only the
    // counter tells whether the review took place.
    CloseChoice reviewUnsavedChanges() override
    {
        ++reviews;
        return CloseChoice::DontSave;
    }
    Qt::KeyboardModifiers keyboardModifiers() const override { return modifiers; }
    bool confirmCloseWhileRunning() override
    {
        ++runningQuestions;
        return closeWhileRunning;
    }

    EncodingChoice encodingAnswer = EncodingChoice::Cancel;
    int encodingQuestions = 0;
    int reviews = 0;
    int runningQuestions = 0;
    // Refuses by default, so a running document stays open until a test sets this.
    bool closeWhileRunning = false;
    Qt::KeyboardModifiers modifiers;
};

using DocumentLifeCycle = DocumentTest;

TEST_F(DocumentLifeCycle, NewDocumentHasItsBarItems)
{
    Document document;
    const QList<EditorBarItem*> items = document.editorBar()->items();
    ASSERT_EQ(items.size(), 5);
    const char* names[] = { "runStatusItem", "exitStatusItem", "infoItem1", "infoItem2", "showConsoleItem" };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(names[i]));
        // Only the last item, the console button, starts out visible; the four before it are
        // hidden.
        EXPECT_EQ(items[i]->isHidden(), i < 4) << names[i];
    }
    EXPECT_EQ(items[0], document.runStatusItem());
    EXPECT_EQ(items[4], document.showConsoleItem());
    auto* button = document.showConsoleItem()->findChild<QAbstractButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Show the Console"));
    EXPECT_EQ(button->width(), 32);
    QSignalSpy toggles(&document, &Document::toggleConsoleRequested);
    button->click();
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_TRUE(document.isNewDocument());
}

TEST_F(DocumentLifeCycle, TextOutsideTheEncodingAsksAndPromotes)
{
    const QString path = writeFile(QStringLiteral("ascii.txt"), "abc");
    AnsweringDocument document;
    ASSERT_TRUE(document.readFromFile(path, QStringLiteral("text/plain")));
    document.setFilePath(path);
    document.setFileType(QStringLiteral("text/plain"));
    // Set after the read, so the questions below depend on US-ASCII and not on the encoding the
    // read settled on.
    document.setEncoding(TextEncoding::named(QStringLiteral("US-ASCII")));
    FakeEditor& editor = editorOf(document);

    EXPECT_TRUE(document.shouldChangeText({ 3, 0 }, QStringLiteral("d")));
    // A change without replacement text is refused, but without a question.
    EXPECT_FALSE(document.shouldChangeText({ 3, 0 }, std::nullopt));
    EXPECT_TRUE(document.shouldChangeText({ 3, 0 }, QStringLiteral("d") + QChar(0xfffc))); // attachment dropped
    EXPECT_EQ(document.encodingQuestions, 0);

    EXPECT_FALSE(document.shouldChangeText({ 3, 0 }, QStringLiteral("é"))); // cancelled
    EXPECT_EQ(editor.text, QStringLiteral("abc"));
    document.encodingAnswer = Document::EncodingChoice::Insert;
    // False here does not mean the text was rejected: the document has put a substitute into the
    // editor itself, and the caller must not apply the change a second time.
    EXPECT_FALSE(document.shouldChangeText({ 3, 0 }, QStringLiteral("é")));
    EXPECT_EQ(editor.text.size(), 4); // a substitute
    EXPECT_NE(editor.text, QStringLiteral("abcé"));
    // Back to three characters, so that position 3 is the end again and the next insertion can
    // give exactly "abcé".
    editor.setString(QStringLiteral("abc"), true);

    document.encodingAnswer = Document::EncodingChoice::PromoteToUTF8;
    EXPECT_FALSE(document.shouldChangeText({ 3, 0 }, QStringLiteral("é")));
    // One question each for cancel, insert and promote; the three calls before them added none.
    EXPECT_EQ(document.encodingQuestions, 3);
    EXPECT_EQ(editor.text, QStringLiteral("abcé"));
    EXPECT_EQ(document.encoding(), TextEncoding::utf8());
    document.updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document.save());
    // The é is written as the two bytes c3 a9, which shows that the save used the promoted
    // encoding.
    EXPECT_EQ(readFile(path), QByteArray("abc\xc3\xa9"));

    // Text the encoding cannot hold is not saved with losses: the save fails and the file stays.
    document.setEncoding(TextEncoding::named(QStringLiteral("ISO-8859-1")));
    // ISO-8859-1 has é but no euro sign (U+20AC), so this one character is what makes the save
    // fail.
    editor.performTextChange({ 0, 0 }, QString::fromUtf8("\xe2\x82\xac"));
    document.updateChangeCount(DocumentBase::ChangeDone);
    EXPECT_FALSE(document.save());
    EXPECT_EQ(readFile(path), QByteArray("abc\xc3\xa9"));
    EXPECT_TRUE(document.isDocumentEdited());
}

// Adds a lock question that is always answered with a refusal, so a locked file stays locked
// unless the test calls unlockFile() itself.
class LockedDocument : public AnsweringDocument {
public:
    bool autosavesInPlace() const override { return true; }
    bool resolveLock() override
    {
        ++lockQuestions;
        return false;
    }
    int lockQuestions = 0;
};

// Root writes any file, so there the file is made immutable (and made mutable again whatever happens).
TEST_F(DocumentLifeCycle, LockedFileRefusesTypingUntilUnlocked)
{
    const QString path = writeFile(QStringLiteral("locked.txt"), "abc");
    const bool root = ::geteuid() == 0;
    struct Immutable {
        QString path;
        // Runs on every way out of the test, including a failed ASSERT, because an immutable file
        // could not be deleted afterwards. An empty path means the flag was never set, and nothing
        // is done.
        ~Immutable()
        {
            if (!path.isEmpty())
                QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), path });
        }
    } immutable;
    if (root) {
        if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), path }) != 0)
            GTEST_SKIP() << "chattr +i is refused here";
        // Filled in only after chattr has succeeded, so the skip above leaves nothing to undo.
        immutable.path = path;
    } else {
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }
    LockedDocument document;
    document.setFilePath(path);
    ASSERT_TRUE(document.isLocked());
    EXPECT_FALSE(document.shouldChangeText({ 0, 0 }, QStringLiteral("x")));
    EXPECT_EQ(document.lockQuestions, 1);
    // Unlocking gives write permission; an immutable file stays locked.
    EXPECT_EQ(bool(document.unlockFile()), !root);
    EXPECT_EQ(document.shouldChangeText({ 0, 0 }, QStringLiteral("x")), !root);
}

TEST_F(DocumentLifeCycle, UntitledShebangDocumentClosesWithoutAsking)
{
    // The comment field is what the fake editor reports for the start of the text, and asks is
    // whether a review is expected. A lone shebang line closes silently only when it is also
    // reported as a comment; a second line of content brings the review back.
    struct Case {
        const char* name;
        const char* text;
        bool comment;
        bool asks;
    };
    const Case cases[] = {
        { "empty", " \n\n", false, false },
        { "shebang", "#!/bin/bash\n", true, false },
        { "shebang not scoped", "#!/bin/bash\n", false, true },
        { "second line", "#!/bin/bash\necho hi\n", true, true },
        { "text", "hello", false, true },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AnsweringDocument document;
        editorOf(document).setString(QString::fromUtf8(row.text), true);
        editorOf(document).commentAtStart = row.comment;
        document.updateChangeCount(DocumentBase::ChangeDone);
        // Starts as the opposite of the expected answer, so a callback that is never called fails
        // the test.
        bool closes = false;
        document.canCloseDocument([&](bool answer) { closes = answer; });
        EXPECT_TRUE(closes);
        EXPECT_EQ(document.reviews, row.asks ? 1 : 0);
    }

    // A running document asks first; "Cancel" keeps it open without the review.
    AnsweringDocument running;
    running.setProcessing(true);
    bool closes = true;
    running.canCloseDocument([&](bool answer) { closes = answer; });
    EXPECT_FALSE(closes);
    running.closeWhileRunning = true;
    running.canCloseDocument([&](bool answer) { closes = answer; });
    EXPECT_TRUE(closes);
    // Each close attempt asks anew; the earlier refusal is not remembered.
    EXPECT_EQ(running.runningQuestions, 2);
}

TEST_F(DocumentLifeCycle, FullDisplayNames)
{
    const QString path = writeFile(QStringLiteral("archive.tar.gz"), "");
    Document file;
    file.setFilePath(path);
    EXPECT_EQ(file.fullDisplayName(), QStringLiteral("archive.tar.gz"));

    Document untitled;
    untitled.setDisplayName(QStringLiteral("Untitled"));
    untitled.setTemplateExtension(QStringLiteral("py"));
    EXPECT_EQ(untitled.fullDisplayName(), QStringLiteral("Untitled.py"));
    EXPECT_EQ(untitled.extension(), QStringLiteral("py"));

    // Without a template, the language's extension, else the type's.
    Document plain;
    plain.setDisplayName(QStringLiteral("Untitled 3"));
    plain.setFileType(QStringLiteral("text/plain"));
    EXPECT_EQ(plain.fullDisplayName(), QStringLiteral("Untitled 3.txt"));
    // The type is still text/plain, yet the language wins and .txt becomes .sh.
    plain.setCurrentLanguageUUID(QString::fromLatin1(testing::ShellUUID));
    EXPECT_EQ(plain.fullDisplayName(), QStringLiteral("Untitled 3.sh"));
    EXPECT_TRUE(plain.description().contains(QStringLiteral("(id: ") + plain.identifier() + QLatin1Char(')')));
}

TEST_F(DocumentLifeCycle, CopyNumberingCountsPastOpenNames)
{
    Document first;
    first.setDisplayName(QStringLiteral("Notes 2"));
    Document second;
    second.setDisplayName(QStringLiteral("Notes 3"));
    Document copy;
    copy.setDisplayName(QStringLiteral("Notes 2 copy 2"));
    // Both numbers are 2, so the name is taken as a copy of "Notes 2". As 2 and 3 belong to
    // documents still open, the copy gets 4.
    EXPECT_EQ(copy.displayName(), QStringLiteral("Notes 4"));
    Document other;
    other.setDisplayName(QStringLiteral("Notes 2 copy 5")); // numbers differ: no pattern
    EXPECT_EQ(other.displayName(), QStringLiteral("Notes 2 copy 5"));
}

TEST_F(DocumentLifeCycle, IdentifiersAreDrawnAgainWhileTaken)
{
    // The first document takes 7. The second draws 7 twice, rejects both because the first is
    // still alive, and settles on 9; the empty list at the end proves that exactly four draws were
    // made.
    QList<quint32> draws { 7, 7, 7, 9 };
    Document::setIdentifierGenerator([&] { return draws.takeFirst(); });
    Document first;
    Document second;
    EXPECT_EQ(first.identifier(), QStringLiteral("7"));
    EXPECT_EQ(second.identifier(), QStringLiteral("9"));
    EXPECT_TRUE(draws.isEmpty());
}

TEST_F(DocumentLifeCycle, OpeningAFileReplacesAnUntouchedUntitledDocument)
{
    // An empty setting means the key is absent and the default, replacing, applies. Alt alone
    // inverts the setting, so with the setting off it replaces; adding Shift cancels the
    // inversion. An edited untitled document is kept.
    struct Case {
        const char* name;
        std::optional<bool> setting;
        Qt::KeyboardModifiers modifiers;
        bool touched;
        bool replaced;
    };
    const Case cases[] = {
        { "default", std::nullopt, {}, false, true },
        { "alt held", std::nullopt, Qt::AltModifier, false, false },
        { "alt shift", std::nullopt, Qt::AltModifier | Qt::ShiftModifier, false, true },
        { "setting off", false, {}, false, false },
        { "setting off alt", false, Qt::AltModifier, false, true },
        { "edited", std::nullopt, {}, true, false },
    };
    const QString path = writeFile(QStringLiteral("opened.txt"), "text");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The defaults outlive a loop pass, so a row without a setting has to remove what an
        // earlier row stored.
        if (row.setting)
            UserDefaults::standard().setBool(*row.setting, QStringLiteral("ReplaceUntitledDocument"));
        else
            UserDefaults::standard().removeObjectForKey(QStringLiteral("ReplaceUntitledDocument"));
        FakeRegistry registry;
        Document::setWindowRegistry(&registry);
        AnsweringDocument untitled;
        if (row.touched)
            untitled.updateChangeCount(DocumentBase::ChangeDone);
        AnsweringDocument opened;
        opened.modifiers = row.modifiers;
        // Puts both documents in the same window, making the untitled one a candidate for
        // replacement.
        registry.window = { &untitled, &opened };
        ASSERT_TRUE(opened.readFromFile(path, QStringLiteral("text/plain")));
        opened.setFilePath(path);
        opened.windowControllerDidLoadNib();
        EXPECT_EQ(registry.closed.contains(&untitled), row.replaced);
        // The registry lives only for this pass, so the static pointer is cleared before it is
        // destroyed.
        Document::setWindowRegistry(nullptr);
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("ReplaceUntitledDocument"));
}

} // namespace
} // namespace qv

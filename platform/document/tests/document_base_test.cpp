/*
 * Runs documents through their whole life with real files: counting changes, saving, autosaving,
 * the close review and reverting. A scripted subclass answers the questions a user would get and
 * counts them, so a test can check both the outcome and whether anything was asked. Most tests
 * make a change, call one operation and compare the edited and unautosaved flags with the bytes on
 * disk. Autosaves finish while the event loop runs, so a test must wait for them before it reads
 * their files. The autosave delays are static and shared by all documents, so the fixture sets
 * them around each test.
 */
#include "platform/document/document_base.h"
#include "platform/document/tests/document_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace qv {
namespace {

using namespace qv::test;

// Answers the questions from scripts instead of dialogs.
class ScriptedDocument : public TextDocument {
public:
    // Taken from the front, one for each review. An empty list answers Cancel, so a question no
    // test planned for keeps the document open.
    QList<CloseChoice> closeChoices;
    // Left empty it acts as a save panel the user cancelled; the untitled case of the close review
    // relies on that.
    QString savePath;
    bool overwriteChanged = false;
    // Close reviews and overwrite questions share this count; the save panel does not add to it.
    int questions = 0;
    QList<Error> presented;

    // Sets the text and counts one change, however much of the text differs.
    void edit(const QByteArray& newText)
    {
        text = newText;
        updateChangeCount(ChangeDone);
    }

    CloseChoice reviewUnsavedChanges() override
    {
        ++questions;
        return closeChoices.isEmpty() ? CloseChoice::Cancel : closeChoices.takeFirst();
    }
    QString runSavePanel() override { return savePath; }
    bool confirmOverwriteOfChangedFile() override
    {
        ++questions;
        return overwriteChanged;
    }
    void presentError(const Error& error) override { presented.append(error); }
};

// Waits (running the event loop) until the document's autosave has been written.
bool waitForAutosave(DocumentBase& document, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Both flags are needed: a write that failed, or a change made while it ran, ends with
    // isAutosaving() false but changes still unautosaved. In that case the loop runs on to the
    // timeout and the answer is false.
    while ((document.isAutosaving() || document.hasUnautosavedChanges()) && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return !document.isAutosaving() && !document.hasUnautosavedChanges();
}

class DocumentBaseTest : public ::testing::Test {
protected:
    // A minute is longer than these tests take, so no timer starts an autosave behind their back
    // and only explicit autosave() calls write.
    void SetUp() override { DocumentBase::setAutosaveDelays(60000, 60000); }
    void TearDown() override { DocumentBase::setAutosaveDelays(5000, 30000); }
    QTemporaryDir folder = diskFolder();
};

// The steps share one document and build on each other, so their order matters. They show that
// "edited" is measured from the last save and "unautosaved" from the last save or autosave, and
// that undo and redo can move the document back onto either point.
TEST_F(DocumentBaseTest, ChangeCountFollowsEditsUndoSaveAndAutosave)
{
    ScriptedDocument document;
    document.setFilePath(folder.filePath(QStringLiteral("a.txt")));
    struct Step {
        const char* what;
        std::function<void()> act;
        bool edited;
        bool unautosaved;
    };
    // Undoing past the save and then making a new edit drops the saved state from the undo
    // history, so the document stays edited. Undoing the edit that was autosaved makes it
    // unautosaved; redoing it returns to the autosaved state, so nothing needs writing.
    const Step steps[] = {
        { "edit", [&] { document.updateChangeCount(DocumentBase::ChangeDone); }, true, true },
        { "undo to the saved state", [&] { document.updateChangeCount(DocumentBase::ChangeUndone); }, false, false },
        { "redo", [&] { document.updateChangeCount(DocumentBase::ChangeRedone); }, true, true },
        { "save", [&] { ASSERT_TRUE(document.save()); }, false, false },
        { "undo past the save", [&] { document.updateChangeCount(DocumentBase::ChangeUndone); }, true, true },
        { "autosave", [&] { document.updateChangeCount(DocumentBase::ChangeAutosaved); }, true, false },
        { "a new edit after undoing past the save", [&] { document.updateChangeCount(DocumentBase::ChangeDone); }, true,
            true },
        { "autosave by writing",
            [&] {
                // The real write must end in the same flags as the ChangeAutosaved step above,
                // which only reports one.
                document.autosave();
                ASSERT_TRUE(waitForAutosave(document));
            },
            true, false },
        { "undo that new edit", [&] { document.updateChangeCount(DocumentBase::ChangeUndone); }, true, true },
        { "redo it", [&] { document.updateChangeCount(DocumentBase::ChangeRedone); }, true, false },
        { "cleared", [&] { document.updateChangeCount(DocumentBase::ChangeCleared); }, false, false },
    };
    QSignalSpy edited(&document, &DocumentBase::editedChanged);
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(document.isDocumentEdited(), step.edited) << step.what;
        EXPECT_EQ(document.hasUnautosavedChanges(), step.unautosaved) << step.what;
    }
    // The signal comes only when the answer flips: edit, undo, redo, save, undo past the save and
    // cleared make 6. The steps in between leave the document edited and add nothing.
    EXPECT_EQ(edited.count(), 6);
}

TEST_F(DocumentBaseTest, SavingAFileChangedByAnotherProgramAsksFirst)
{
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    writeAll(path, "theirs");
    ScriptedDocument document;
    ASSERT_TRUE(document.readFromFile(path, QStringLiteral("text/plain")));
    document.setFilePath(path);
    document.setFileModificationDate(QFileInfo(path).lastModified().addSecs(-10)); // read before their change
    document.edit("mine");

    // overwriteChanged is still false, so the question is answered with no; this counts as a
    // cancel and leaves both the file and the edited state alone.
    auto declined = document.save();
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error().code, DocumentBase::UserCancelled);
    EXPECT_EQ(readAll(path), "theirs");
    EXPECT_TRUE(document.isDocumentEdited());

    document.overwriteChanged = true;
    ASSERT_TRUE(document.save());
    EXPECT_EQ(readAll(path), "mine");
    EXPECT_EQ(document.questions, 2);
    // The save records the time of the file it has just written. Without that, the next save would
    // take its own result for a foreign change and ask again.
    EXPECT_EQ(document.fileModificationDate(), QFileInfo(path).lastModified());

    // Its own earlier save is no change by another program.
    document.updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document.save());
    EXPECT_EQ(document.questions, 2);
}

// Another program's version with the old one's modification time to the nanosecond and its size, written
// in place or renamed over it: the save asks all the same.
TEST_F(DocumentBaseTest, SavingAFileChangedWithinItsRecordedTimeAsksFirst)
{
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    const QString other = folder.filePath(QStringLiteral("b.txt"));
    const QByteArray name = QFile::encodeName(path);
    for (const bool inPlace : { true, false }) {
        SCOPED_TRACE(inPlace ? "in place" : "renamed over it");
        // Both versions are four bytes long, so the size cannot give the change away.
        writeAll(path, "disk");
        ScriptedDocument document;
        ASSERT_TRUE(document.readFromFile(path, QStringLiteral("text/plain")));
        document.setFilePath(path);
        // Records the state of the file as it was read; the later save compares the disk with
        // this.
        document.takeFileStateOnDisk();
        document.edit("mine");
        struct stat before { };
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        QTest::qWait(20); // a later tick of the file system's clock
        writeAll(inPlace ? path : other, "DISK");
        if (!inPlace)
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), name.constData()), 0);
        // Puts the old access and modification times back on whichever file now has the name, so
        // it must come after the rename. The call itself moves the inode's change time forward,
        // which no program can set back this way; the renamed file also has another inode number.
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);

        auto declined = document.save();
        ASSERT_FALSE(declined);
        // The document declines by default, so one question and a failed save leave the other
        // program's bytes in place.
        EXPECT_EQ(document.questions, 1);
        EXPECT_EQ(readAll(path), "DISK");
    }
}

TEST_F(DocumentBaseTest, AFailedSaveKeepsTheOldFileAndTheDocumentEdited)
{
    QDir(folder.path()).mkdir(QStringLiteral("locked"));
    const QString path = folder.filePath(QStringLiteral("locked/a.txt"));
    writeAll(path, "old");
    ScriptedDocument document;
    document.setFilePath(path);
    document.edit("new");
    // The folder is made read-only, not the file, because replacing a file by a rename needs write
    // permission on its folder. The old file has to be written before this.
    ReadOnlyPath readOnly(folder.filePath(QStringLiteral("locked")));
    if (!readOnly.isReadOnly())
        GTEST_SKIP() << "cannot make a read-only folder here";
    EXPECT_FALSE(document.save());
    EXPECT_EQ(readAll(path), "old");
    EXPECT_TRUE(document.isDocumentEdited());
}

TEST_F(DocumentBaseTest, CloseReviewOffersSaveDontSaveAndCancel)
{
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    struct Case {
        DocumentBase::CloseChoice choice;
        bool mayClose;
        QByteArray onDisk;
    };
    for (const Case& c : { Case { DocumentBase::CloseChoice::Save, true, "edited" },
             Case { DocumentBase::CloseChoice::DontSave, true, "saved" },
             Case { DocumentBase::CloseChoice::Cancel, false, "saved" } }) {
        writeAll(path, "saved");
        ScriptedDocument document;
        document.setFilePath(path);
        // The recorded time matches the file just rewritten, so Save does not run into the
        // overwrite question, which this document would decline.
        document.setFileModificationDate(QFileInfo(path).lastModified());
        document.closeChoices = { c.choice };
        document.edit("edited");
        // Starts as the opposite of the expected answer, so a callback that never runs fails the
        // test.
        bool answer = !c.mayClose;
        document.canClose([&](bool mayClose) { answer = mayClose; });
        EXPECT_EQ(answer, c.mayClose);
        EXPECT_EQ(readAll(path), c.onDisk);
        // canClose() only gives an answer: after DontSave the document still counts as edited, and
        // dropping it is left to the caller.
        EXPECT_EQ(document.isDocumentEdited(), c.choice != DocumentBase::CloseChoice::Save);
    }

    // Unedited: no question. Untitled and Save with the panel cancelled: it stays.
    ScriptedDocument untitled;
    bool answer = false;
    untitled.canClose([&](bool mayClose) { answer = mayClose; });
    EXPECT_TRUE(answer);
    EXPECT_EQ(untitled.questions, 0);
    untitled.updateChangeCount(DocumentBase::ChangeDone);
    untitled.closeChoices = { DocumentBase::CloseChoice::Save };
    untitled.canClose([&](bool mayClose) { answer = mayClose; });
    // The unedited review left this true, so false proves that the callback ran again. The
    // cancelled panel is no error, so nothing is presented either.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(untitled.presented.isEmpty());
}

TEST_F(DocumentBaseTest, UntitledDocumentsAutosaveIntoThePrivateStateFolder)
{
    // The autosave folder lives with the program's state, never in the temporary folder that is
    // emptied every few launches.
    auto autosaveFolder = DocumentBase::defaultAutosaveDirectory();
    ASSERT_TRUE(autosaveFolder);
    EXPECT_EQ(*autosaveFolder, qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Quorvel/Autosave"));
    struct stat st { };
    ASSERT_EQ(stat(QFile::encodeName(*autosaveFolder).constData(), &st), 0);
    // Only the owner may enter or list the folder, since it holds text the user has not chosen to
    // save anywhere.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ScriptedDocument first, second;
    first.setDisplayName(QStringLiteral("Untitled"));
    second.setDisplayName(QStringLiteral("Untitled"));
    // Both have the same display name, and the first one's file exists when the second is written,
    // so the second must get a number instead of overwriting it.
    for (ScriptedDocument* document : { &first, &second }) {
        document->edit("some text");
        document->autosave();
        ASSERT_TRUE(waitForAutosave(*document));
    }
    EXPECT_EQ(first.autosavedContentsPath(), *autosaveFolder + QStringLiteral("/Untitled.txt"));
    EXPECT_EQ(second.autosavedContentsPath(), *autosaveFolder + QStringLiteral("/Untitled 2.txt"));
    EXPECT_EQ(readAll(first.autosavedContentsPath()), "some text");
    // An autosave protects the text but is no save, so the document still asks at closing.
    EXPECT_TRUE(first.isDocumentEdited());

    // Saving makes the autosave file obsolete; closing drops it too.
    first.savePath = folder.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(first.save());
    EXPECT_EQ(first.filePath(), first.savePath);
    EXPECT_FALSE(QFileInfo::exists(*autosaveFolder + QStringLiteral("/Untitled.txt")));
    second.close();
    EXPECT_FALSE(QFileInfo::exists(*autosaveFolder + QStringLiteral("/Untitled 2.txt")));
}

TEST_F(DocumentBaseTest, AutosaveComesAfterAPauseAndAtTheLatestAfterTheMaximumDelay)
{
    // Replaces the fixture's long delays: 150 ms of pause, 400 ms at the most.
    DocumentBase::setAutosaveDelays(150, 400);
    ScriptedDocument document;
    QSignalSpy started(&document, &DocumentBase::willWriteAutosave);
    // Typing without a pause: only the maximum delay brings an autosave. Its start is what is timed;
    // how long the write takes is up to the disk.
    QElapsedTimer typing;
    typing.start();
    // Changes come about 20 ms apart, well inside the 150 ms pause, so the pause keeps starting
    // over and the 400 ms limit has to act. The 10 seconds only stop a hang; running into them
    // leaves the count at 0.
    while (started.isEmpty() && typing.elapsed() < 10000) {
        document.updateChangeCount(DocumentBase::ChangeDone);
        QTest::qWait(20);
    }
    EXPECT_EQ(started.count(), 1);
    // After the last change the pause brings one.
    EXPECT_TRUE(waitForAutosave(document));
    EXPECT_FALSE(document.hasUnautosavedChanges());
}

TEST_F(DocumentBaseTest, ChangesDuringAnAutosaveWriteStayUnautosaved)
{
    ScriptedDocument document;
    // One megabyte gives the writer some work, so that the second change falls into the write.
    document.text = QByteArray(1 << 20, 'x');
    document.updateChangeCount(DocumentBase::ChangeDone);
    bool written = false;
    document.autosave([&](Result<void> result) { written = bool(result); });
    document.updateChangeCount(DocumentBase::ChangeDone); // while the writer runs
    QElapsedTimer timer;
    timer.start();
    // waitForAutosave() would not do here: it waits for the very flag that must stay set, and
    // would run into its timeout.
    while (!written && timer.elapsed() < 5000)
        QTest::qWait(5);
    ASSERT_TRUE(written);
    EXPECT_TRUE(document.hasUnautosavedChanges());
}

// A document renamed while its autosave is being written: the file at the new place is a copy taken
// before the write finished, so the write does not count and the next autosave writes the new place.
TEST_F(DocumentBaseTest, AutosaveWhoseFileMovedDuringTheWriteDoesNotCount)
{
    ScriptedDocument document;
    document.setAutosavedContentsPath(folder.filePath(QStringLiteral("Old.txt")));
    document.edit("text");
    // Empty until the callback runs, which tells "not finished yet" apart from "finished with an
    // error".
    std::optional<Result<void>> outcome;
    document.autosave([&](Result<void> result) { outcome = std::move(result); });
    // The path changes before the event loop runs again, so the write's end is handled with the
    // new path already set.
    document.setAutosavedContentsPath(folder.filePath(QStringLiteral("New.txt")));
    QElapsedTimer timer;
    timer.start();
    while (!outcome && timer.elapsed() < 5000)
        QTest::qWait(5);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().code, DocumentBase::UserCancelled);
    EXPECT_TRUE(document.hasUnautosavedChanges());
    document.autosave();
    ASSERT_TRUE(waitForAutosave(document));
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("New.txt"))), "text");
}

TEST_F(DocumentBaseTest, RevertReadsTheFileAndDropsTheChanges)
{
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    writeAll(path, "on disk");
    ScriptedDocument document;
    document.setFilePath(path);
    document.edit("edited");
    document.autosave();
    ASSERT_TRUE(waitForAutosave(document));
    // Kept before the revert, because the check afterwards needs the name of the file that the
    // revert removes.
    const QString autosaved = document.autosavedContentsPath();
    EXPECT_EQ(readAll(autosaved), "edited");

    ASSERT_TRUE(document.revertToSaved());
    EXPECT_EQ(document.text, "on disk");
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(QFileInfo::exists(autosaved));
    EXPECT_EQ(readAll(path), "on disk");

    // With the file gone there is nothing to go back to, and the revert reports a read error.
    QFile::remove(path);
    EXPECT_EQ(document.revertToSaved().error().code, DocumentBase::ReadFailed);
}

// The same document answers differently once the file's permissions change, so the answer must
// come from the disk at each call and not from when the path was set.
TEST_F(DocumentBaseTest, LockedMeansNotWritableOrImmutable)
{
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    writeAll(path, "x");
    ScriptedDocument document;
    EXPECT_FALSE(document.isLocked()); // untitled
    document.setFilePath(path);
    EXPECT_FALSE(document.isLocked());
    ReadOnlyPath readOnly(path);
    if (!readOnly.isReadOnly())
        GTEST_SKIP() << "cannot make a read-only file here";
    EXPECT_TRUE(document.isLocked());
}

} // namespace
} // namespace qv

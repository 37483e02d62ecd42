#include "platform/document/document_base.h"
#include "platform/document/file_watcher.h"
#include "platform/document/tests/document_test_support.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;
using State = DocumentBase::FileStateOnDisk;

class WatchedDocument : public TextDocument {
public:
    int overwriteQuestions = 0;
    bool autosaveInPlace = false;
    bool autosavesInPlace() const override { return autosaveInPlace; }
    bool confirmOverwriteOfChangedFile() override
    {
        ++overwriteQuestions;
        return false;
    }
    void open(const QString& path)
    {
        ASSERT_TRUE(readFromFile(path, QStringLiteral("text/plain")));
        setFilePath(path);
        takeFileStateOnDisk();
    }
    void edit(const QByteArray& newText)
    {
        text = newText;
        updateChangeCount(ChangeDone);
    }
};

class FileWatcherTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("a.txt"));
};

// One file open in two documents: the unedited one takes each change, the edited one keeps its text
// until asked, and each one's save is another program's change to the other.
TEST_F(FileWatcherTest, EachDocumentOfAFileFollowsItAsItsStateAllows)
{
    writeAll(path, "first");
    WatchedDocument unedited;
    WatchedDocument edited;
    unedited.open(path);
    edited.open(path);
    edited.edit("mine");
    QSignalSpy states(&edited, &DocumentBase::fileStateOnDiskChanged);

    writeAll(path, "second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return unedited.text == "second"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited.fileStateOnDisk() == State::Changed; }));
    EXPECT_FALSE(unedited.isDocumentEdited());
    EXPECT_EQ(edited.text, "mine");
    EXPECT_EQ(states.count(), 1);

    edited.keepTextOverFileOnDisk();
    EXPECT_EQ(edited.fileStateOnDisk(), State::Current);
    ASSERT_TRUE(edited.save());
    EXPECT_EQ(edited.overwriteQuestions, 0);
    EXPECT_EQ(readAll(path), "mine");
    EXPECT_TRUE(QTest::qWaitFor([&] { return unedited.text == "mine"; }));
    QTest::qWait(DocumentBase::FileCheckDelay * 3);
    EXPECT_EQ(edited.fileStateOnDisk(), State::Current); // its own save
    EXPECT_EQ(states.count(), 2);
}

TEST_F(FileWatcherTest, ReloadTakesTheFileAndDropsTheNotice)
{
    writeAll(path, "first");
    WatchedDocument document;
    document.open(path);
    document.edit("mine");
    writeAll(path, "theirs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.fileStateOnDisk() == State::Changed; }));
    ASSERT_TRUE(document.reloadFromFileOnDisk());
    EXPECT_EQ(document.text, "theirs");
    EXPECT_EQ(document.fileStateOnDisk(), State::Current);
    EXPECT_FALSE(document.isDocumentEdited());
}

// A removed file: the text stays and counts as unsaved; an autosave in place does not bring the file
// back; the file coming back as it was ends it; a document declared saved (closing without saving)
// lets it go.
TEST_F(FileWatcherTest, ARemovedFileLeavesTheDocumentEditedUntilItComesBack)
{
    writeAll(path, "text");
    WatchedDocument document;
    document.autosaveInPlace = true;
    document.open(path);
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.fileStateOnDisk() == State::Missing; }));
    EXPECT_TRUE(document.isDocumentEdited());
    document.edit("more");
    bool autosaved = false;
    document.autosave([&](Result<void>) { autosaved = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return autosaved; }));
    EXPECT_FALSE(QFile::exists(path));
    document.updateChangeCount(DocumentBase::ChangeCleared);
    EXPECT_FALSE(document.isDocumentEdited()) << "the autosave went elsewhere, the file is still missing";
    EXPECT_EQ(document.fileStateOnDisk(), State::Current);

    WatchedDocument other;
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    other.open(path);
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.fileStateOnDisk() == State::Missing; }));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.fileStateOnDisk() == State::Current; }));
    EXPECT_FALSE(other.isDocumentEdited());
}

// A document bound to a path not written yet has nothing to lose; when another program makes the file,
// the empty document takes it.
TEST_F(FileWatcherTest, APathNotWrittenYetIsNotMissingAndTakesAFileMadeThere)
{
    WatchedDocument document;
    document.setFilePath(path);
    document.checkFileOnDisk();
    EXPECT_EQ(document.fileStateOnDisk(), State::Current);
    EXPECT_FALSE(document.isDocumentEdited());
    writeAll(path, "made");
    EXPECT_TRUE(QTest::qWaitFor([&] { return document.text == "made"; }));
    EXPECT_EQ(document.fileStateOnDisk(), State::Current);
}

TEST_F(FileWatcherTest, ClosedDocumentsAreNoLongerWatched)
{
    writeAll(path, "text");
    {
        WatchedDocument document;
        document.open(path);
        EXPECT_TRUE(DocumentFileWatcher::shared().watchedPaths().contains(path));
        document.close();
        EXPECT_FALSE(DocumentFileWatcher::shared().watchedPaths().contains(path));
        document.setFilePath(path + QStringLiteral("2")); // a closed document is not watched again
        EXPECT_TRUE(DocumentFileWatcher::shared().watchedPaths().isEmpty());
    }
    WatchedDocument gone;
    gone.open(path);
    {
        WatchedDocument destroyed;
        destroyed.open(path);
    }
    EXPECT_EQ(DocumentFileWatcher::shared().watchedPaths(), QStringList { path });
}

} // namespace
} // namespace qv

#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"

#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>

namespace qv::e2e {
namespace {

// Files changed, replaced and removed by other programs while they are open.
class DiskChanges : public E2ETest {
protected:
    // Another program writes the file: a shell, so that the change comes from another process.
    void shell(const QString& script, const QString& path)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), { QStringLiteral("-c"), script, QStringLiteral("sh"), path }), 0)
            << script.toStdString();
    }
    void writeElsewhere(const QString& path, const QByteArray& bytes)
    {
        shell(QStringLiteral("printf '%s' '") + QString::fromUtf8(bytes) + QStringLiteral("' > \"$1\""), path);
    }

    QWidget* notice() const { return window()->findChild<QWidget*>(QStringLiteral("fileChangedNotice")); }
    bool noticeShown() const { return notice() && notice()->isVisible(); }
    QString noticeText() const
    {
        auto* label = window()->findChild<QLabel*>(QStringLiteral("fileChangedNoticeMessage"));
        return label ? label->text() : QString();
    }
    void clickNoticeButton(const char* name)
    {
        auto* button = window()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button && button->isVisible()) << name;
        button->click();
    }
    bool edited() const { return program().document()->isDocumentEdited(); }
    // A file holding "disk\n", opened and edited to "mine disk\n", then written as "theirs\n" by
    // another program: answers its path once the notice shows.
    QString editedFileChangedOnDisk(const QString& name)
    {
        const QString path = writeFile(name, "disk\n");
        open(path);
        type(QStringLiteral("mine "));
        writeElsewhere(path, "theirs\n");
        EXPECT_TRUE(waitUntil([&] { return noticeShown(); }));
        EXPECT_EQ(text(), QStringLiteral("mine disk\n")); // nothing is taken unasked
        return path;
    }
    // Waits long enough for a change on disk to have been seen.
    void settle() { processEvents(DocumentBase::FileCheckDelay * 4); }
};

TEST_F(DiskChanges, AnUneditedDocumentReloadsAndUndoBringsItsTextBackInOneStep)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "one\ntwo\nthree\n");
    open(path);
    writeElsewhere(path, "one\n2\nthree\nfour\n");
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("one\n2\nthree\nfour\n"); })) << text().toStdString();
    EXPECT_FALSE(edited());
    EXPECT_FALSE(noticeShown());

    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Edit/Undo Update From Disk")));
    press(QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(text(), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_TRUE(edited()); // the text differs from the file again
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Edit/Undo")));
}

// Editors that save by writing a new file and renaming it over the old one: each save reloads, also
// the ones after the first replacement.
TEST_F(DiskChanges, FilesReplacedByRenameAreFollowed)
{
    const QString path = writeFile(QStringLiteral("replaced.txt"), "first\n");
    open(path);
    for (const char* next : { "second\n", "third\n" }) {
        shell(QStringLiteral("printf '%s' '") + QLatin1String(next) + QStringLiteral("' > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""),
            path);
        EXPECT_TRUE(waitUntil([&] { return text() == QLatin1String(next); })) << next << " " << text().toStdString();
    }
    // And one written in place after that.
    writeElsewhere(path, "fourth\n");
    EXPECT_TRUE(waitUntil([&] { return text() == QStringLiteral("fourth\n"); })) << text().toStdString();
    EXPECT_FALSE(edited());
}

TEST_F(DiskChanges, AnEditedDocumentAsksAndReloadTakesTheTextOnDisk)
{
    const QString path = editedFileChangedOnDisk(QStringLiteral("edited.txt"));
    EXPECT_TRUE(noticeText().contains(QStringLiteral("edited.txt"))) << noticeText().toStdString();

    clickNoticeButton("fileChangedNoticeReload");
    EXPECT_EQ(text(), QStringLiteral("theirs\n"));
    EXPECT_FALSE(edited());
    EXPECT_FALSE(noticeShown());
    // The reload is one step: the edits come back.
    menu(QStringLiteral("Edit/Undo Update From Disk"));
    EXPECT_EQ(text(), QStringLiteral("mine disk\n"));
    EXPECT_EQ(fileBytes(path), "theirs\n");
}

TEST_F(DiskChanges, KeepKeepsTheEditAndTheNextSaveWritesItWithoutAsking)
{
    const QString path = editedFileChangedOnDisk(QStringLiteral("kept.txt"));
    clickNoticeButton("fileChangedNoticeKeep");
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(text(), QStringLiteral("mine disk\n"));
    EXPECT_TRUE(edited());

    ModalDialogWatch dialogs;
    window()->activateWindow();
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "mine disk\n"; })) << fileBytes(path).toStdString();
    EXPECT_TRUE(dialogs.seen().isEmpty()) << dialogs.seen().join(u'\n').toStdString();
    EXPECT_FALSE(edited());
    settle();
    EXPECT_FALSE(noticeShown());
}

// Another program's version that keeps the old one's modification time to the nanosecond (touch -r, as
// copies that keep times do) and its size: Save asks before it writes over it, and writes only when told.
// A new file renamed over it is a new version at once; one rewritten in place differs only in its change
// time, which a file renamed away and back shares, so only the save asks about that one.
TEST_F(DiskChanges, SavingOverAFileReplacedWithItsOwnTimeAsksFirst)
{
    struct Case {
        const char* how;
        const char* script;
        bool notice;
    };
    const Case cases[] = {
        { "replaced by rename", "printf 'DISK\\n' > \"$1.new\" && touch -r \"$1\" \"$1.new\" && mv \"$1.new\" \"$1\"", true },
        { "rewritten in place", "touch -r \"$1\" \"$1.time\" && printf 'DISK\\n' > \"$1\" && touch -r \"$1.time\" \"$1\"", false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const QString path = writeFile(QStringLiteral("same-time-%1.txt").arg(index++), "disk\n");
        open(path);
        type(QStringLiteral("mine "));
        const QString before = QFileInfo(path).lastModified().toString(Qt::ISODateWithMs);
        shell(QString::fromLatin1(c.script), path);
        ASSERT_EQ(QFileInfo(path).lastModified().toString(Qt::ISODateWithMs), before);
        ASSERT_EQ(fileBytes(path), "DISK\n");
        if (c.notice)
            ASSERT_TRUE(waitUntil([&] { return noticeShown(); }));
        else
            settle();

        QString asked;
        answerNextMessageBox(&asked, 1); // Cancel
        window()->activateWindow();
        press(QStringLiteral("Ctrl+S"));
        ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
        EXPECT_TRUE(asked.contains(QStringLiteral("has been changed by another application"))) << asked.toStdString();
        EXPECT_EQ(fileBytes(path), "DISK\n");
        EXPECT_TRUE(edited());

        asked.clear();
        ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }));
        window()->activateWindow();
        waitUntil([&] { return window()->isActiveWindow(); }, 2000);
        answerNextMessageBox(&asked, 0); // Save Anyway
        press(QStringLiteral("Ctrl+S"));
        EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "mine disk\n"; })) << fileBytes(path).toStdString();
        EXPECT_FALSE(asked.isEmpty());
        EXPECT_FALSE(edited());
        settle();
        EXPECT_FALSE(noticeShown());
    }
}

// Saves of the program itself (and autosaves in place) change the file without a notice or a reload.
TEST_F(DiskChanges, TheProgramsOwnSavesRaiseNoNotice)
{
    const QString path = writeFile(QStringLiteral("own.txt"), "text\n");
    open(path);
    for (int round = 0; round < 3; ++round) {
        type(QStringLiteral("x"));
        press(QStringLiteral("Ctrl+S"));
        settle();
        EXPECT_FALSE(noticeShown()) << round;
        EXPECT_FALSE(edited()) << round;
    }
    EXPECT_EQ(fileBytes(path), "xxxtext\n");
    // The history is the typing only: no reload was recorded.
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Edit/Undo Typing")));
}

// A file removed (or renamed away) under an open document: the text stays, the document counts as
// edited and says why, nothing writes the file back unasked, and a save writes it again.
TEST_F(DiskChanges, ARemovedFileKeepsItsTextAndSavingWritesItAgain)
{
    const QString path = writeFile(QStringLiteral("gone.txt"), "keep me\n");
    open(path);
    shell(QStringLiteral("mv \"$1\" \"$1.moved\""), path);
    ASSERT_TRUE(waitUntil([&] { return noticeShown(); }));
    EXPECT_TRUE(noticeText().contains(QStringLiteral("deleted or moved"))) << noticeText().toStdString();
    EXPECT_EQ(text(), QStringLiteral("keep me\n"));
    EXPECT_TRUE(edited());
    settle();
    EXPECT_FALSE(QFile::exists(path));

    // Renamed back: the file is as the document knows it again.
    shell(QStringLiteral("mv \"$1.moved\" \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return !noticeShown(); }));
    EXPECT_FALSE(edited());

    shell(QStringLiteral("rm \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return noticeShown(); }));
    window()->activateWindow();
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "keep me\n"; }));
    EXPECT_FALSE(noticeShown());
    EXPECT_FALSE(edited());
}

} // namespace
} // namespace qv::e2e

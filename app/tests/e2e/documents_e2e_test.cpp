#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "platform/document/window_restoration.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QStringEncoder>

namespace qv::e2e {
namespace {

using Documents = E2ETest;

QByteArray encoded(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

// A file in a Unicode encoding with its byte-order mark, edited by one character, is saved as the same
// bytes with that character added.
TEST_F(Documents, MarkedUnicodeFilesAreSavedWithTheirMarkAndEncoding)
{
    struct Case {
        const char* name;
        QByteArray mark;
        QStringConverter::Encoding encoding;
    };
    const Case cases[] = {
        { "utf-8", "\xef\xbb\xbf", QStringConverter::Utf8 },
        { "utf-16le", "\xff\xfe", QStringConverter::Utf16LE },
        { "utf-16be", "\xfe\xff", QStringConverter::Utf16BE },
        { "utf-32le", QByteArray("\xff\xfe\0\0", 4), QStringConverter::Utf32LE },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = writeFile(QString::fromLatin1(row.name) + QStringLiteral(".txt"),
            row.mark + encoded(QStringLiteral("caf\u00e9\nend\n"), row.encoding));
        open(path);
        EXPECT_EQ(text(), QStringLiteral("caf\u00e9\nend\n"));
        press(QStringLiteral("Ctrl+End"));
        type(QStringLiteral("x"));
        press(QStringLiteral("Ctrl+S"));
        const QByteArray expected = row.mark + encoded(QStringLiteral("caf\u00e9\nend\nx"), row.encoding);
        EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == expected; })) << fileBytes(path).toHex().toStdString();
        program().closeAllWindows();
    }
}

// A file in a legacy encoding reads as Latin-1/Windows text and is written back in it.
TEST_F(Documents, ALatin1FileOpensAsItsTextAndSavesBackInItsBytes)
{
    const QString path = writeFile(QStringLiteral("latin.txt"), "caf\xe9\n");
    open(path);
    EXPECT_EQ(text(), QStringLiteral("caf\u00e9\n"));
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("x"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "caf\xe9\nx"; })) << fileBytes(path).toStdString();
}

// A character the file's encoding cannot hold is not taken silently, to fail at the save: the user is asked
// and chooses to leave it out, to insert it as the encoding's substitute, or to save the file as UTF-8.
TEST_F(Documents, TypingACharacterTheEncodingCannotHoldAsksWhatToDo)
{
    struct Case {
        const char* answer;
        int button; // ordered by role: Insert, Cancel, Promote to UTF-8
        QString shown;
        QByteArray saved;
    };
    const Case cases[] = {
        { "Insert", 0, QStringLiteral("caf\u00e9?\n"), "caf\xe9?\n" },
        { "Cancel", 1, QStringLiteral("caf\u00e9\n"), "caf\xe9\n" },
        { "Promote to UTF-8", 2, QStringLiteral("caf\u00e9\u0142\n"), "caf\xc3\xa9\xc5\x82\n" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.answer);
        const QString path = writeFile(QStringLiteral("windows.txt"), "caf\xe9\n");
        open(path);
        press(QStringLiteral("End"));
        QString asked;
        answerNextMessageBox(&asked, row.button);
        type(QStringLiteral("\u0142"));
        ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
        EXPECT_TRUE(asked.contains(QStringLiteral("cannot be handled by the current encoding"))) << asked.toStdString();
        EXPECT_EQ(text(), row.shown);

        ModalDialogWatch dialogs;
        window()->activateWindow();
        press(QStringLiteral("Ctrl+S"));
        EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == row.saved; })) << fileBytes(path).toHex().toStdString();
        EXPECT_TRUE(dialogs.seen().isEmpty()) << dialogs.seen().join(u'\n').toStdString();
        program().closeAllWindows();
    }
}

TEST_F(Documents, AReturnTypedIntoACrlfFileIsSavedAsCrlf)
{
    const QString path = writeFile(QStringLiteral("dos.txt"), "one\r\ntwo\r\n");
    open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("three"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("four"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "one\r\ntwo\r\nthree\r\nfour"; }))
        << fileBytes(path).toStdString();
}

// A Return typed in a file whose lines end in bare carriage returns makes a line of its own, also right
// after a carriage return (at a line's start, or at the end after the last line), and is saved as one.
TEST_F(Documents, AReturnTypedIntoACrFileIsSavedAsCr)
{
    const QString path = writeFile(QStringLiteral("mac.txt"), "one\rtwo\r");
    open(path);
    press(QStringLiteral("Ctrl+End"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("end"));
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Down"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("new"));
    EXPECT_EQ(editor().numberOfLines(), 5) << text().toStdString();
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "one\r\rnewtwo\r\rend"; }))
        << fileBytes(path).toHex().toStdString();
}

// A file that mixes its line breaks (a log whose first line ends in a carriage return, a file edited on two
// systems) is written back with each of them as it was: only what was typed is new.
TEST_F(Documents, AFileOfMixedLineBreaksKeepsThemAll)
{
    const QByteArray cases[] = { "10%\r100%\ndone\n", "a\r\nb\nc\n", "a\nb\r\nc\rd\n" };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString path = writeFile(QStringLiteral("mixed.txt"), bytes);
        open(path);
        press(QStringLiteral("Ctrl+End"));
        type(QStringLiteral("x"));
        press(QStringLiteral("Ctrl+S"));
        EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == bytes + "x"; })) << fileBytes(path).toHex().toStdString();
        program().closeAllWindows();
    }
}

// "quorvel new.txt" where nothing is yet: a new document of that file, written there by the first save.
TEST_F(Documents, AMissingFileOnTheCommandLineIsSavedToThatPath)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("brand-new.txt"));
    ASSERT_FALSE(QFileInfo::exists(path));
    open(path);
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("brand-new.txt")));
    EXPECT_EQ(text(), QString());
    EXPECT_FALSE(QFileInfo::exists(path)); // nothing is written before a save
    type(QStringLiteral("hello"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "hello"; })) << fileBytes(path).toStdString();
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The autosave file that the stored windows, as the next start reads them, give the file's tab.
QString storedAutosaveFileOf(const QString& path)
{
    WindowRestoration reader(WindowRestoration::defaultFilePath());
    for (const QVariantMap& state : reader.savedWindowStates()) {
        for (const QVariant& tab : state.value(QStringLiteral("tabs")).toList()) {
            const QVariantMap fields = tab.toMap();
            if (fields.value(QStringLiteral("fileURL")).toString() == path)
                return fields.value(QStringLiteral("autosavedContentsFileURL")).toString();
        }
    }
    return QString();
}

// What a kill leaves of an edited file is its autosave file and the stored window state that names it;
// the next start brings the edit back from there and leaves nothing behind once it is saved.
TEST_F(Documents, AnEditedFilesUnsavedChangesComeBackAfterAKill)
{
    const QString path = writeFile(QStringLiteral("kept.txt"), "saved\n");
    const QString autosaveFolder = *DocumentBase::defaultAutosaveDirectory();
    const QString restorationFile = WindowRestoration::defaultFilePath();
    open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("unsaved"));

    // The autosave file and the window state that names it, as the next start reads them.
    QString autosaved;
    const bool stored = waitUntil(
        [&] {
            autosaved = storedAutosaveFileOf(path);
            return !autosaved.isEmpty() && fileBytes(autosaved) == "saved\nunsaved";
        },
        20000);
    ASSERT_TRUE(stored) << autosaved.toStdString();
    EXPECT_EQ(filesIn(autosaveFolder), QStringList { QFileInfo(autosaved).fileName() }); // no orphan
    EXPECT_EQ(fileBytes(path), "saved\n");

    // The kill: the files stay as they are while the windows go.
    const QByteArray autosavedBytes = fileBytes(autosaved);
    const QByteArray restorationBytes = fileBytes(restorationFile);
    program().closeAllWindows();
    for (const auto& [file, bytes] : { std::pair { autosaved, autosavedBytes }, std::pair { restorationFile, restorationBytes } }) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // The next start.
    program().services().documents->openPaths({});
    ASSERT_TRUE(waitUntil([&] { return program().document() && program().document()->filePath() == path; }));
    EXPECT_EQ(text(), QStringLiteral("saved\nunsaved"));
    EXPECT_TRUE(program().document()->isDocumentEdited());
    window()->activateWindow();
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "saved\nunsaved"; })) << fileBytes(path).toStdString();
    EXPECT_TRUE(waitUntil([&] { return filesIn(autosaveFolder).isEmpty(); })) << filesIn(autosaveFolder).join(u',').toStdString();
}

// Edits undone back to the file's text leave no unsaved changes behind: the autosave file goes, so that
// the next start shows the file as it is on disk rather than as an edited document to be saved.
TEST_F(Documents, EditsUndoneBackToTheFileLeaveNoAutosaveForTheNextStart)
{
    DocumentBase::setAutosaveDelays(300, 1000);
    const QString path = writeFile(QStringLiteral("undone.txt"), "saved\n");
    const QString autosaveFolder = *DocumentBase::defaultAutosaveDirectory();
    open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("unsaved"));
    QString autosaved;
    ASSERT_TRUE(waitUntil([&] {
        autosaved = storedAutosaveFileOf(path);
        return !autosaved.isEmpty() && fileBytes(autosaved) == "saved\nunsaved";
    }));

    press(QStringLiteral("Ctrl+Z"));
    ASSERT_EQ(text(), QStringLiteral("saved\n"));
    EXPECT_FALSE(window()->isWindowModified());
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(autosaved) && storedAutosaveFileOf(path).isEmpty(); }))
        << storedAutosaveFileOf(path).toStdString();
    processEvents(1500); // a later autosave writes nothing either
    EXPECT_EQ(filesIn(autosaveFolder), QStringList());
    EXPECT_TRUE(storedAutosaveFileOf(path).isEmpty());
    EXPECT_EQ(fileBytes(path), "saved\n");

    // Edited again, the text is kept for the next start once more.
    type(QStringLiteral("again"));
    EXPECT_TRUE(waitUntil([&] {
        autosaved = storedAutosaveFileOf(path);
        return !autosaved.isEmpty() && fileBytes(autosaved) == "saved\nagain";
    }));
}

} // namespace
} // namespace qv::e2e

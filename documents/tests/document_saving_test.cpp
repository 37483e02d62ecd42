/*
 * Checks how a Document's text, settings and mode reach the disk through saves, autosaves,
 * renames, moves, duplicates and the private copies made for runs and lints. The fixture points
 * the autosave folder into the test folder and adds a Ruby language beside those it inherits. Most
 * tests put text straight into a fake editor and raise the change count by hand, then save and
 * read back the file's bytes, permissions and extended attributes. The Autosave setting changes
 * which file a run or lint save touches, so tests that depend on it set it first and tear-down
 * removes it.
 */
#include "documents/document_file_browser.h"
#include "documents/document_runner_save.h"
#include "documents/tests/document_test_support.h"
#include "documents/text_file_reader.h"
#include "platform/document/document_controller_base.h"
#include "platform/user_defaults.h"
#include "run/run_command.h"
#include "run/runner.h"
#include "run/runner_delegate.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QUuid>

#include <sys/stat.h>

namespace qv {
namespace {

using testing::DocumentTest;
using testing::FakeEditor;

const QString AutosaveKey = QStringLiteral("Autosave");
const QString AutosaveFolderKey = QStringLiteral("AutosaveDocumentsDirectory");

// Keeps only the permission bits, without the file type. A file that cannot be examined gives 0,
// so comparing with a real mode fails and a missing file does not pass.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class DocumentSaving : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Lets a file name ending in .rb select this language, which the rename and Save As tests
        // need as a second choice beside Python.
        languages.languages.insert(QStringLiteral("RB-UUID"),
            { QStringLiteral("source.ruby"), QStringLiteral("ruby \"$filename\""), QString(),
                { QStringLiteral("rb") } });
        autosaveFolder = dir.filePath(QStringLiteral("autosave"));
        UserDefaults::standard().setObject(autosaveFolder, AutosaveFolderKey);
    }
    void TearDown() override
    {
        // The defaults are shared by the whole process, so a value left behind would steer the
        // next test's autosaves.
        UserDefaults::standard().removeObjectForKey(AutosaveFolderKey);
        UserDefaults::standard().removeObjectForKey(AutosaveKey);
        DocumentTest::TearDown();
    }
    // An untitled document in the language with the text typed into it.
    std::unique_ptr<Document> untitled(const QString& language, const QString& text, const QString& name = {})
    {
        // Without a name the document stays "Untitled", and that is the name its autosave file
        // gets. The change count is raised last because assigning the editor's text member does
        // not tell the document about an edit.
        auto document = std::make_unique<Document>();
        if (!name.isEmpty())
            document->setDisplayName(name);
        document->setCurrentLanguageUUID(language);
        editorOf(*document).text = text;
        document->updateChangeCount(DocumentBase::ChangeDone);
        return document;
    }
    // Turns the handler of a run save into a return value. This relies on the handler being called
    // before savedURLStealth returns. If it was not, the check fails and an error comes back, so
    // the caller never reads an empty optional.
    Result<QString> saveForRun(Document& document, bool stealth)
    {
        std::optional<Result<QString>> answer;
        document.savedURLStealth(stealth, false, [&](Result<QString> path) { answer = std::move(path); });
        EXPECT_TRUE(answer) << "the handler was not called";
        return answer ? *answer : Result<QString>(Error { QStringLiteral("test"), 0, QStringLiteral("no answer") });
    }

    QString autosaveFolder;
};

TEST_F(DocumentSaving, ScriptsBecomeExecutableForTheirOwner)
{
    struct Case {
        const char* text;
        bool executable;
    };
    // Only a text whose first two characters are "#!" is a script. The blank in the second row is
    // enough to make it an ordinary file.
    const Case cases[] = { { "#!/bin/sh\necho\n", true }, { "# !/bin/sh\n", false }, { "echo\n", false } };
    int n = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        auto document = untitled(QString::fromLatin1(testing::ShellUUID), QString::fromLatin1(row.text));
        // A new name for each case, so that the permissions of an earlier file cannot carry over
        // to the next.
        const QString path = dir.filePath(QStringLiteral("script%1.sh").arg(n++));
        ASSERT_TRUE(document->saveToPath(path, document->fileType(), DocumentBase::SaveAs));
        EXPECT_EQ(readFile(path), QByteArray(row.text));
        EXPECT_EQ(bool(modeOf(path) & S_IXUSR), row.executable);
        EXPECT_FALSE(document->isDocumentEdited());
    }
}

TEST_F(DocumentSaving, TextTheEncodingCannotStoreFailsAndChangesNothing)
{
    const QString path = writeFile(QStringLiteral("latin.py"), "old\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const bool attributes = attributesSupported();
    if (attributes)
        ASSERT_TRUE(setExtendedAttribute(Document::ArgumentsAttribute, "before", path));
    auto document = open(path);
    document->setEncoding(TextEncoding::named(QStringLiteral("ISO-8859-1")));
    // The euro sign does not exist in ISO-8859-1, so the text cannot be encoded. The "#!" line and
    // the new arguments are there so that a save that got partway would also show in the mode or
    // in the attribute.
    editorOf(*document).text = QStringLiteral("#!/bin/sh\n\u20ac\n");
    document->setRunArguments(QStringLiteral("after"));
    document->updateChangeCount(DocumentBase::ChangeDone);

    auto saved = document->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(modeOf(path), 0640u);
    if (attributes)
        EXPECT_EQ(extendedAttribute(Document::ArgumentsAttribute, path).valueOr(QByteArray()), "before");
    // The document stays edited, so the user is still told that the text has not been stored.
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(DocumentSaving, SavedFileCarriesTheSettingsWithTheText)
{
    if (!attributesSupported())
        GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    const QString path = writeFile(QStringLiteral("main.py"), "print(1)\n");
    auto document = open(path);
    // Text and setting change together and a single save has to store both.
    document->setRunArguments(QStringLiteral("--fast"));
    editorOf(*document).text = QStringLiteral("print(2)\n");
    document->updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document->save());
    EXPECT_EQ(readFile(path), "print(2)\n");
    EXPECT_EQ(extendedAttribute(Document::ArgumentsAttribute, path).valueOr(QByteArray()), "--fast");
    EXPECT_FALSE(extendedAttribute(Document::LanguageAttribute, path)); // the name chose it
    EXPECT_EQ(extendedAttribute(CharsetAttribute, path).valueOr(QByteArray()), "UTF-8");
}

// A file keeps its byte-order mark, its encoding and its one kind of line break through an edit: a line
// break typed into a CRLF file is written as CRLF.
TEST_F(DocumentSaving, AnEditedFileKeepsItsMarkEncodingAndLineBreaks)
{
    // The length is given because the text contains zero bytes: 2 for the mark and 4 characters of
    // 2 bytes make 10. The literal is split after \xfe because the following "a" would otherwise
    // be read as part of the hex escape.
    const QByteArray utf16 = QByteArray("\xff\xfe"
                                        "a\0\r\0\n\0b\0",
        10);
    const QString path = writeFile(QStringLiteral("marked.txt"), utf16);
    auto document = open(path);
    EXPECT_EQ(document->encoding()->name(), QStringLiteral("UTF-16LE"));
    EXPECT_TRUE(document->hasByteOrderMark());
    EXPECT_EQ(editorOf(*document).text, QStringLiteral("a\r\nb"));
    // The editor holds "a\r\nb", four characters, so position 4 is the end. The inserted "\nc" is
    // written as CR, LF and c, which adds 6 bytes and gives the 16 expected below.
    editorOf(*document).performTextChange({ 4, 0 }, QStringLiteral("\nc"));
    document->updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document->save());
    EXPECT_EQ(readFile(path), QByteArray("\xff\xfe"
                                         "a\0\r\0\n\0b\0\r\0\n\0c\0",
                                  16));
    if (attributesSupported())
        EXPECT_EQ(extendedAttribute(CharsetAttribute, path).valueOr(QByteArray()), "UTF-16LE");
    // Read again, the file is the same document.
    auto again = open(path);
    // The typed line feed comes back as CRLF, so the file still has a single kind of line break.
    EXPECT_EQ(editorOf(*again).text, QStringLiteral("a\r\nb\r\nc"));
    EXPECT_TRUE(again->hasByteOrderMark());
}

// A file's unsaved changes are autosaved under its own name, never under an untitled document's.
TEST_F(DocumentSaving, AnEditedFileAutosavesUnderItsOwnName)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "a\n");
    auto document = open(path);
    editorOf(*document).text = QStringLiteral("ab\n");
    document->updateChangeCount(DocumentBase::ChangeDone);
    std::optional<Result<void>> autosaved;
    document->autosave([&](Result<void> result) { autosaved = std::move(result); });
    // The handler may be called after autosave() has returned, so the test waits for it before
    // looking at the result.
    ASSERT_TRUE(waitUntil([&] { return autosaved.has_value(); }));
    ASSERT_TRUE(*autosaved) << autosaved->error().message.toStdString();
    EXPECT_EQ(QFileInfo(document->autosavedContentsPath()).fileName(), QStringLiteral("notes (Autosaved).txt"));
    EXPECT_EQ(QDir(autosaveFolder).entryList(QDir::Files), QStringList { QStringLiteral("notes (Autosaved).txt") });
    EXPECT_EQ(readFile(document->autosavedContentsPath()), "ab\n");
    ASSERT_TRUE(document->save());
    // A real save makes the autosave file pointless, and it is removed.
    EXPECT_TRUE(QDir(autosaveFolder).entryList(QDir::Files).isEmpty());
}

// Keeps its text as UTF-8, as the program's editor does, so that an autosave copies it on its own thread.
class Utf8Editor : public FakeEditor {
public:
    QString string() const override { return utf8.toQString(); }
    Index length() const override { return utf8.length(); }
    UTF8String utf8String() const override { return utf8; }
    UTF8StringSnapshot utf8Snapshot() const override { return UTF8StringSnapshot(utf8); }
    void setString(const QString& string, bool clearUndo) override
    {
        // The base class is handed an empty string only for the rest of its work, such as the undo
        // request. The text itself lives in utf8 alone.
        FakeEditor::setString(QString(), clearUndo);
        utf8 = MutableUTF8String(string);
    }
    void performTextChange(Range range, const QString& replacement) override
    {
        // Ranges count UTF-16 units as in a QString, not bytes, although the text is stored as
        // UTF-8. The large-text test applies the same ranges to a QString and expects equal
        // results.
        utf8.replaceCharactersInRange(range, replacement);
    }
    MutableUTF8String utf8;
};

// A large text autosaved while typing, deleting and pasting go on: the file holds the text as it was
// when the autosave began, whole, and the editor keeps every edit. A write that fails loses nothing.
TEST_F(DocumentSaving, AutosaveWritesTheTextOfItsMomentWhileEditingGoesOn)
{
    // The factory has to be in place before the document is opened, since the cast below relies on
    // the editor being of this class.
    Document::setEditorFactory([](Document&) { return std::make_unique<Utf8Editor>(); });
    // A second copy of the text that receives every edit alongside the editor, so the two can be
    // compared at the end.
    QString model;
    // Every line holds a two-byte and a three-byte character, so byte and character positions
    // drift apart. An edit placed by the wrong count would show up as a difference.
    for (int line = 0; model.size() < 3'000'000; ++line)
        model += QStringLiteral("line %1 \u00E9\u4E2D\n").arg(line);
    auto document = open(writeFile(QStringLiteral("large.txt"), "old\n"));
    auto& editor = static_cast<Utf8Editor&>(*document->editor());
    editor.setString(model, true);
    editor.performTextChange({ 100, 0 }, QStringLiteral("typed "));
    model.insert(100, QStringLiteral("typed "));
    document->updateChangeCount(DocumentBase::ChangeDone);

    std::optional<Result<void>> autosaved;
    document->autosave([&](Result<void> result) { autosaved = std::move(result); });
    // The text at the moment the autosave began. It is copied before the first edit of the loop,
    // and later changes to model do not reach it.
    const QString taken = model;
    QElapsedTimer waited;
    waited.start();
    // Edits go on until the autosave has answered and at least 20 have been made, so a quick write
    // still meets some. The 15-second limit turns a hang into a failed check.
    for (int key = 0; (!autosaved || key < 20) && waited.elapsed() < 15000; ++key) {
        // The multiplier spreads the edits over the text: key 1 lands at 7919 and key 2 at 15838,
        // wrapping round at the current length.
        const Index at = Index(key * 7919 % model.size());
        // Every third key deletes one character and the others insert. Of the inserting keys,
        // those divisible by 50 paste 3000 characters at once: 0, 100 and 150 do, while 50 falls
        // among the deletions.
        if (key % 3 == 2) {
            editor.performTextChange({ at, 1 }, QString());
            model.remove(at, 1);
        } else {
            const QString typed = key % 50 == 0 ? QString(3000, QLatin1Char('p')) : QStringLiteral("k");
            editor.performTextChange({ at, 0 }, typed);
            model.insert(at, typed);
        }
        document->updateChangeCount(DocumentBase::ChangeDone);
        // Lets events be delivered between edits, as they would be while a user types, so that the
        // autosave can report its end.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(autosaved.has_value());
    ASSERT_TRUE(*autosaved) << autosaved->error().message.toStdString();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of several megabytes on
    // a failure.
    EXPECT_TRUE(readFile(document->autosavedContentsPath()) == taken.toUtf8());
    EXPECT_TRUE(editor.utf8.toQString() == model);
    // The autosave succeeded, but only for the text of its beginning. The edits made since then
    // must still count as not autosaved.
    EXPECT_TRUE(document->hasUnautosavedChanges());

    // A place that cannot be written (its folder is a file): the autosave fails, the text and its
    // unautosaved state stay, and the earlier autosave file is untouched.
    const QString earlier = document->autosavedContentsPath();
    // A path below an ordinary file can never be created, so this write is certain to fail. The
    // edit after the call checks that typing goes on while the failure is still on its way.
    document->setAutosavedContentsPath(writeFile(QStringLiteral("not-a-folder"), "") + QStringLiteral("/large.txt"));
    autosaved.reset();
    document->autosave([&](Result<void> result) { autosaved = std::move(result); });
    editor.performTextChange({ 0, 0 }, QStringLiteral("after "));
    model.prepend(QStringLiteral("after "));
    ASSERT_TRUE(waitUntil([&] { return autosaved.has_value(); }));
    EXPECT_FALSE(*autosaved);
    EXPECT_TRUE(editor.utf8.toQString() == model);
    EXPECT_TRUE(document->hasUnautosavedChanges());
    EXPECT_TRUE(readFile(earlier) == taken.toUtf8());
}

TEST_F(DocumentSaving, RunSavesFollowTheAutosaveSetting)
{
    struct Case {
        const char* name;
        bool autosave;
        bool stealth;
        bool editedAfter;
    };
    // In all four cases the file gets the new text. Only a stealth save with autosave in place
    // leaves the document marked as edited, because the user did not ask for a save.
    const Case cases[] = {
        { "autosave in place", true, false, false },
        { "stealth with autosave in place", true, true, true },
        { "without autosave in place", false, false, false },
        { "stealth without autosave in place", false, true, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().setBool(row.autosave, AutosaveKey);
        const QString path = writeFile(QStringLiteral("run.py"), "print(1)\n");
        auto document = open(path);
        editorOf(*document).text = QStringLiteral("print(2)\n");
        document->updateChangeCount(DocumentBase::ChangeDone);
        auto saved = saveForRun(*document, row.stealth);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, path);
        EXPECT_EQ(readFile(path), "print(2)\n");
        EXPECT_EQ(document->isDocumentEdited(), row.editedAfter);
        EXPECT_FALSE(document->hasUnautosavedChanges());
        if (row.autosave && row.stealth) {
            // The file holds the text already: the next plain run marks the document saved, unwritten.
            ASSERT_TRUE(QFile::remove(path));
            // The missing file is the proof: had the second save written anything, the file would
            // be back. It only clears the edited mark.
            ASSERT_TRUE(saveForRun(*document, false));
            EXPECT_FALSE(document->isDocumentEdited());
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}

// A lint reads unsaved changes from a private copy of the same name; the file and its time stay as they
// are unless the user lets documents autosave in place.
TEST_F(DocumentSaving, LintingReadsAPrivateCopyOfUnsavedChanges)
{
    // The field copy tells whether a path other than the document's own is expected. The field
    // deleted has a default, so just the last row needs to name it.
    struct Case {
        const char* name;
        bool edited;
        bool autosave;
        bool copy;
        bool deleted = false;
    };
    // Only unsaved text without autosave in place, or a file that has disappeared, calls for a
    // copy. With autosave in place the changes go into the file itself, and an unchanged file can
    // be read where it is.
    const Case cases[] = {
        { "unsaved changes", true, false, true },
        { "no changes", false, false, false },
        { "unsaved changes, autosave in place", true, true, false },
        { "file deleted, autosave in place", false, true, true, true },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().setBool(row.autosave, AutosaveKey);
        const QString path = writeFile(QStringLiteral("lint.py"), "print(1)\n");
        // Taken before the document is opened, so that any later write to the file would show as a
        // different time.
        const QDateTime modified = QFileInfo(path).lastModified();
        auto document = open(path);
        if (row.edited) {
            editorOf(*document).text = QStringLiteral("print(2\n");
            document->updateChangeCount(DocumentBase::ChangeDone);
        }
        if (row.deleted) {
            document->takeFileStateOnDisk(); // as opening a file does
            ASSERT_TRUE(QFile::remove(path));
            // The document learns of the deletion only through this check. Afterwards it counts as
            // edited even though nobody typed, as the expectation on isDocumentEdited states.
            document->checkFileOnDisk();
            ASSERT_EQ(document->fileStateOnDisk(), DocumentBase::FileStateOnDisk::Missing);
        }
        std::optional<Result<QString>> answer;
        document->savedURLForLinting([&](Result<QString> given) { answer = std::move(given); });
        // The first half says that the handler was called, the second that it was given a path.
        // Both must hold before the double dereference below.
        ASSERT_TRUE(answer && *answer);
        const QString read = **answer;
        EXPECT_EQ(read != path, row.copy) << read.toStdString();
        EXPECT_EQ(readFile(read), row.edited ? "print(2\n" : "print(1)\n");
        EXPECT_EQ(document->isDocumentEdited(), row.edited || row.deleted);
        if (!row.copy)
            continue;
        if (row.deleted) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "not brought back behind the user's back";
        } else {
            EXPECT_EQ(readFile(path), "print(1)\n");
            EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        }
        EXPECT_EQ(QFileInfo(read).fileName(), QStringLiteral("lint.py"));
        // File and folder are open to their owner alone, since the copy holds text the user has
        // not saved yet.
        EXPECT_EQ(modeOf(read), 0600u);
        EXPECT_EQ(modeOf(QFileInfo(read).absolutePath()), 0700u);
        // A lint copy may lie in a folder below the common one, which lets it keep the document's
        // file name. The copy for a failed run save, tested further down, lies directly in it.
        EXPECT_TRUE(QFileInfo(read).absolutePath().startsWith(*Document::temporaryCopyFolder()));
        QFile::remove(read);
    }
}

TEST_F(DocumentSaving, UntitledDocumentRunsItsAutosaveFile)
{
    auto document = untitled(QString::fromLatin1(testing::PythonUUID), QStringLiteral("print(3)\n"));
    auto saved = saveForRun(*document, false);
    ASSERT_TRUE(saved);
    // The name is made of the display name and the extension of the document's language.
    EXPECT_EQ(*saved, autosaveFolder + QStringLiteral("/Untitled.py"));
    EXPECT_EQ(readFile(*saved), "print(3)\n");
    EXPECT_TRUE(document->didDoInitialWriteToAutosaveContentsFileURLWithNilFileURL());
    // Writing the autosave file is not a save by the user, so the document stays edited.
    EXPECT_TRUE(document->isDocumentEdited());
    // Nothing new: the file is handed over again without a write.
    QFile::remove(*saved);
    auto again = saveForRun(*document, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *saved);
    // The removed file does not come back, which shows that the second call handed over the path
    // without writing.
    EXPECT_FALSE(QFileInfo::exists(*again));
}

TEST_F(DocumentSaving, FailedRunSaveFallsBackToAPrivateCopy)
{
    const QString path = writeFile(QStringLiteral("gone.py"), "print(1)\n");
    auto document = open(path);
    // A unique name keeps the copy from meeting a file left by another run of the tests, as the
    // folder for copies lies outside the fixture's control.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".py");
    document->setDisplayName(name);
    editorOf(*document).text = QStringLiteral("print(4)\n");
    document->updateChangeCount(DocumentBase::ChangeDone);
    // The file's place is taken by a folder: the save cannot replace it.
    ASSERT_TRUE(QFile::remove(path));
    // A folder cannot be replaced by a file, so the save to the document's own path fails while
    // the text itself can still be encoded.
    ASSERT_TRUE(QDir().mkdir(path));

    auto saved = saveForRun(*document, false);
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    auto folder = Document::temporaryCopyFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(QFileInfo(*saved).absolutePath(), *folder);
    EXPECT_EQ(readFile(*saved), "print(4)\n");
    EXPECT_EQ(modeOf(*saved), 0600u);
    EXPECT_TRUE(document->isDocumentEdited());
    // A second run replaces the copy.
    editorOf(*document).text = QStringLiteral("print(5)\n");
    // The change count needs no second update: the first run saved only a copy, so the document is
    // still edited and the new text is written.
    auto second = saveForRun(*document, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *saved);
    EXPECT_EQ(readFile(*second), "print(5)\n");
    QFile::remove(*saved);
}

// When neither the file nor the copy can be written, no path reaches the runner (the run ends with
// "temporary file not written" instead of running a missing or stale file).
TEST_F(DocumentSaving, RunSaveThatCannotWriteEvenTheCopyHandsOverNoPath)
{
    const QString path = writeFile(QStringLiteral("enc.py"), "old\n");
    auto document = open(path);
    document->setDisplayName(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".py"));
    document->setEncoding(TextEncoding::named(QStringLiteral("ISO-8859-1")));
    // The euro sign cannot be stored in ISO-8859-1 wherever the file lies, so the copy fails for
    // the same reason as the file.
    editorOf(*document).text = QStringLiteral("print('\u20ac')\n");
    document->updateChangeCount(DocumentBase::ChangeDone);
    auto saved = saveForRun(*document, false);
    // The answer has to be an error. A path here would make the runner start the old text still on
    // the disk.
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), "old\n");
}

// The runner's side of it: the run ends with "temporary file not written" and never gets a path.
TEST_F(DocumentSaving, RunWhoseSaveFailsEndsWithoutAFile)
{
    // Passes the runner's request on to the document and notes each path and each final status, so
    // that the test sees both ends of the exchange.
    class Delegate : public RunnerDelegate {
    public:
        void saveForRunner(Runner& runner, bool stealth, std::function<void(const QString&)> completion) override
        {
            saveDocumentForRunner(*document, runner, stealth, [this, completion](const QString& path) {
                paths.append(path);
                completion(path);
            });
        }
        void runnerDidFinishRunning(Runner&, int status, const QString&) override { statuses.append(status); }
        Document* document = nullptr;
        QStringList paths;
        QList<int> statuses;
    };
    const QString path = writeFile(QStringLiteral("runner.py"), "old\n");
    auto document = open(path);
    document->setDisplayName(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".py"));
    document->setEncoding(TextEncoding::named(QStringLiteral("ISO-8859-1")));
    editorOf(*document).text = QStringLiteral("print('\u20ac')\n");
    document->updateChangeCount(DocumentBase::ChangeDone);
    // Declared before the runner and so destroyed after it, which keeps the runner's pointer to
    // its delegate valid throughout.
    Delegate delegate;
    delegate.document = document.get();
    Runner runner;
    runner.setDelegate(&delegate);
    runner.run(Runner::PlainMode);
    // Checked right after run() without waiting, since a save that fails ends the run within the
    // call.
    EXPECT_TRUE(delegate.paths.isEmpty());
    // Exactly one status is expected, so a run that reported its end twice would fail as well.
    EXPECT_EQ(delegate.statuses, QList<int> { int(RunStatus::TemporaryFileNotWritten) });
    EXPECT_FALSE(runner.isRunning());
}

TEST_F(DocumentSaving, RenamingAnUntitledDocumentMovesItsAutosaveFile)
{
    auto document = untitled(QString::fromLatin1(testing::PythonUUID), QStringLiteral("x = 1\n"));
    // The first run save creates Untitled.py, which gives the rename below a file to carry over.
    ASSERT_TRUE(saveForRun(*document, false));
    const QString before = autosaveFolder + QStringLiteral("/Untitled.py");
    const QString after = autosaveFolder + QStringLiteral("/Test.py");
    ASSERT_TRUE(QFileInfo::exists(before));

    document->setDisplayName(QStringLiteral("Test"));
    EXPECT_EQ(document->autosavedContentsFileURL(), after);
    EXPECT_EQ(readFile(after), "x = 1\n"); // copied at once
    // The old file is not deleted at once. It is remembered here until a write to the new place
    // has succeeded, so the text always exists in at least one file.
    EXPECT_EQ(document->invalidatedAutosavedContentsFileURL(), before);

    editorOf(*document).text = QStringLiteral("x = 2\n");
    document->updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(saveForRun(*document, false));
    EXPECT_EQ(readFile(after), "x = 2\n");
    EXPECT_FALSE(QFileInfo::exists(before)); // removed by the write to the new place
    EXPECT_TRUE(document->invalidatedAutosavedContentsFileURL().isEmpty());
}

TEST_F(DocumentSaving, RenamingIntoANameWhoseFileIsNotItsOwnKeepsThatFile)
{
    // Nothing has been autosaved yet, so the folder has to be made before another document's file
    // can be put into it.
    ASSERT_TRUE(QDir().mkpath(autosaveFolder));
    const QString other = autosaveFolder + QStringLiteral("/Test.py");
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another document's text\n");
    }
    auto document = untitled(QString::fromLatin1(testing::PythonUUID), QStringLiteral("x = 1\n"));
    ASSERT_TRUE(saveForRun(*document, false));
    document->setDisplayName(QStringLiteral("Test"));
    // The name is taken by a file this document did not write, so a number is added and the other
    // file is left alone.
    EXPECT_EQ(document->autosavedContentsFileURL(), autosaveFolder + QStringLiteral("/Test 2.py"));
    EXPECT_EQ(readFile(other), "another document's text\n");
    // Back to the first name: its own file, still waiting for removal, is used again.
    document->setDisplayName(QStringLiteral("Untitled"));
    EXPECT_EQ(document->autosavedContentsFileURL(), autosaveFolder + QStringLiteral("/Untitled.py"));
    EXPECT_EQ(readFile(document->autosavedContentsFileURL()), "x = 1\n");
}

TEST_F(DocumentSaving, RenamingASavedFileLeavesNoOldFileAndSwitchesTheLanguage)
{
    const QString old = writeFile(QStringLiteral("a.py"), "puts 1\n");
    auto document = open(old);
    ASSERT_EQ(document->currentLanguageUUID(), QString::fromLatin1(testing::PythonUUID));
    const QString renamed = dir.filePath(QStringLiteral("b.rb"));
    ASSERT_TRUE(document->renameToPath(renamed));
    // A rename must not leave a second copy of the text behind under the old name.
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(readFile(renamed), "puts 1\n");
    // The old language's extension must not be appended to a name that already has one, as in
    // b.rb.py.
    EXPECT_FALSE(QFileInfo::exists(renamed + QStringLiteral(".py")));
    EXPECT_EQ(document->filePath(), renamed);
    EXPECT_EQ(document->currentLanguageUUID(), QStringLiteral("RB-UUID"));
    EXPECT_EQ(editorOf(*document).grammarName, QStringLiteral("source.ruby"));
    EXPECT_FALSE(extendedAttribute(Document::LanguageAttribute, renamed)); // the new name chose it
}

// Save As: the document takes the file's name, and the language of a new extension when one claims it.
// Only a language picked by hand is written into the file's attributes; one that followed a name, and
// the plain-text fallback, would otherwise outrank the file's name at every later opening.
TEST_F(DocumentSaving, SaveAsTakesTheNameAndWritesOnlyALanguagePickedByHand)
{
    if (!attributesSupported())
        GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    struct Case {
        const char* name;
        const char* language; // of the untitled document
        bool pickedByHand;
        const char* target;
        const char* languageAfter;
        // Without a value the attribute must be absent from the file.
        std::optional<QByteArray> languageAttribute;
    };
    // The extension wins wherever a language claims it, even over a choice made by hand: y.py
    // becomes Python and stores nothing. The name "tool" has no extension, so Ruby stays, and
    // because it was picked by hand it is the one case that is written to the attribute.
    const Case cases[] = {
        { "plain text saved as .py", "", false, "greet.py", testing::PythonUUID, std::nullopt },
        { "plain text saved as .txt", "", false, "notes.txt", "", std::nullopt },
        { "Ruby by name saved as .py", "RB-UUID", false, "x.py", testing::PythonUUID, std::nullopt },
        { "Ruby by hand, no extension", "RB-UUID", true, "tool", "RB-UUID", QByteArray("RB-UUID") },
        { "Ruby by hand saved as .py", "RB-UUID", true, "y.py", testing::PythonUUID, std::nullopt },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto document = untitled(QString::fromLatin1(row.language), QStringLiteral("text\n"), QStringLiteral("Untitled 2"));
        // Set after the language, so that the way the language was assigned does not decide the
        // flag for the row.
        document->setLanguageChosenByHand(row.pickedByHand);
        const QString path = dir.filePath(QString::fromLatin1(row.target));
        ASSERT_TRUE(document->saveAsToPath(path));
        EXPECT_EQ(readFile(path), "text\n");
        EXPECT_EQ(document->filePath(), path);
        EXPECT_EQ(document->displayName(), QString::fromLatin1(row.target));
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(document->currentLanguageUUID(), QString::fromLatin1(row.languageAfter));
        const Result<QByteArray> language = extendedAttribute(Document::LanguageAttribute, path);
        // A failed read becomes an empty optional, so an absent attribute can be compared with the
        // table directly.
        EXPECT_EQ(language ? std::optional<QByteArray>(*language) : std::nullopt, row.languageAttribute);
        EXPECT_FALSE(extendedAttribute(Document::GrammarAttribute, path));
    }
}

TEST_F(DocumentSaving, RenameThatCannotSaveKeepsTheOldFile)
{
    const QString old = writeFile(QStringLiteral("keep.py"), "x\n");
    auto document = open(old);
    const QString blocked = dir.filePath(QStringLiteral("folder.py"));
    // The folder blocks the new name. The rename has to fail before the old file is given up, and
    // the document must keep its old path.
    ASSERT_TRUE(QDir().mkdir(blocked));
    EXPECT_FALSE(document->renameToPath(blocked));
    EXPECT_EQ(readFile(old), "x\n");
    EXPECT_EQ(document->filePath(), old);
}

TEST_F(DocumentSaving, MovingTakesTheFileAlong)
{
    const QString old = writeFile(QStringLiteral("m.py"), "x\n");
    auto document = open(old);
    const QString target = dir.filePath(QStringLiteral("sub/n.py"));
    // The target folder is made first, so the test says nothing about a move into a folder that
    // does not exist.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    ASSERT_TRUE(document->moveToPath(target));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(readFile(target), "x\n");
    EXPECT_EQ(document->filePath(), target);
    // The folder proposed for saving follows the file to its new place.
    EXPECT_EQ(document->defaultSaveDirectoryURL(), QFileInfo(target).absolutePath());
    // A taken name is refused, and nothing moves.
    const QString taken = writeFile(QStringLiteral("taken.py"), "other\n");
    EXPECT_FALSE(document->moveToPath(taken));
    EXPECT_EQ(readFile(taken), "other\n");
    EXPECT_EQ(readFile(target), "x\n");
}

TEST_F(DocumentSaving, NameExtensionComesFromFileTemplateLanguageOrType)
{
    auto document = untitled(QString::fromLatin1(testing::PythonUUID), QStringLiteral("x\n"));
    // The checks climb in order of rank: the language gives py, a template's pyw outranks it, and
    // the extension of a saved file outranks both.
    EXPECT_EQ(document->fileNameExtension(), QStringLiteral("py"));
    document->setTemplateExtension(QStringLiteral("pyw"));
    EXPECT_EQ(document->fileNameExtension(), QStringLiteral("pyw"));
    EXPECT_EQ(document->autosavedContentsFileURL(), autosaveFolder + QStringLiteral("/Untitled.pyw"));
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    ASSERT_TRUE(document->saveToPath(path, document->fileType(), DocumentBase::SaveAs));
    EXPECT_EQ(document->fileNameExtension(), QStringLiteral("txt"));
    EXPECT_TRUE(document->templateExtension().isEmpty()); // gone with the file
    // Once the document has a file, a template extension is not accepted, so setting it again has
    // no effect.
    document->setTemplateExtension(QStringLiteral("pyw"));
    EXPECT_TRUE(document->templateExtension().isEmpty());
}

TEST_F(DocumentSaving, SidebarGivesTheFolderAndSeesTheNewFile)
{
    // Claims to list exactly one folder and counts how often it is told to refresh.
    class Browser : public DocumentFileBrowser {
    public:
        bool listsContentsOfFolder(const QString& path) const override { return path == folder; }
        QString directoryPathForNewFiles() const override { return folder; }
        void refresh() override { ++refreshes; }
        QString folder;
        int refreshes = 0;
    };
    Browser browser;
    browser.folder = dir.path();
    Document::setFileBrowserProvider([&](const Document&) { return &browser; });
    auto document = untitled(QString::fromLatin1(testing::PythonUUID), QStringLiteral("x\n"));
    EXPECT_EQ(document->defaultSaveDirectoryURL(), dir.path());
    ASSERT_TRUE(
        document->saveToPath(dir.filePath(QStringLiteral("new.py")), document->fileType(), DocumentBase::SaveAs));
    // Only a new file in the listed folder needs a refresh. Saving over the same file again and
    // writing a copy into a folder below must both leave the count at 1.
    EXPECT_EQ(browser.refreshes, 1);
    document->updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document->save()); // the same file: nothing new to show
    EXPECT_EQ(browser.refreshes, 1);
    QDir().mkdir(dir.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(document->saveToPath(
        dir.filePath(QStringLiteral("elsewhere/other.py")), document->fileType(), DocumentBase::SaveTo));
    EXPECT_EQ(browser.refreshes, 1); // a folder the browser does not list
    // The provider returns the address of a local browser, so it has to be withdrawn before this
    // test ends.
    Document::setFileBrowserProvider({});
}

TEST_F(DocumentSaving, DuplicateIsAnEditedUntitledCopy)
{
    // With autosave in place the duplicate can be made from the document's own file after its
    // unsaved text has been written there.
    UserDefaults::standard().setBool(true, AutosaveKey);
    const QString path = writeFile(QStringLiteral("orig.py"), "print(1)\n");
    auto document = open(path);
    document->setRunArguments(QStringLiteral("-v"));
    editorOf(*document).text = QStringLiteral("print(2)\n");
    document->updateChangeCount(DocumentBase::ChangeDone);

    DocumentControllerBase controller;
    // The controller can create a document only for registered types. Both are registered because
    // a .py file may be given either one.
    controller.registerDocumentType(QStringLiteral("text/plain"), [] { return std::make_unique<Document>(); });
    controller.registerDocumentType(QStringLiteral("text/x-python"), [] { return std::make_unique<Document>(); });
    auto duplicate = document->duplicateDocument(controller);
    ASSERT_TRUE(duplicate) << duplicate.error().message.toStdString();
    Document* copy = *duplicate;
    // The copy has no path of its own and counts as edited, so its text is not taken for saved. It
    // remembers the original only as its source and as the folder to propose for saving.
    EXPECT_TRUE(copy->filePath().isEmpty());
    EXPECT_EQ(editorOf(*copy).text, QStringLiteral("print(2)\n"));
    EXPECT_TRUE(copy->isDocumentEdited());
    EXPECT_EQ(copy->duplicatedFromURL(), path);
    EXPECT_EQ(copy->defaultSaveDirectoryURL(), QFileInfo(path).absolutePath());
    // The copy is made of the file that a stealth save wrote; the original stays edited.
    EXPECT_EQ(readFile(path), "print(2)\n");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(controller.documents().contains(copy));
}

} // namespace
} // namespace qv

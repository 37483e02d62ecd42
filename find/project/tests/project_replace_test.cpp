/*
 * Checks replacing in files at three levels. The first tests hand the matches of a single file
 * straight to the one-file step and look at the bytes, names and error codes it leaves. The next
 * ones run a real search and pass its items to the project-wide replacer, whose renames are
 * reported back to the search. The last pair starts this same program as a child process, kills it
 * during a replace and checks that each file holds its old or its new bytes. Tests work in
 * temporary folders, and matches made by hand carry a range, the matched text and an encoding
 * number.
 */
#include "find/project/file_replace.h"
#include "find/project/project_replace.h"
#include "find/project/search_file.h"
#include "find/project/tests/project_search_fixture.h"
#include "foundation/text_encoding.h"
#include "platform/extended_attributes.h"
#include "platform/document/safe_write.h"
#include "platform/file_operations.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <iostream>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The encoding number given to items made by hand; a file in another encoding needs its item's
// number set afterwards. The message for a changed encoding, checked further down, prints this
// same number.
constexpr quint64 UTF8Number = 4;

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file does not
// compare equal to an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet.
// An existing file is cut to nothing before writing, so shorter bytes leave no old tail behind.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The header has no document set, so the file counts as one that is not open.
SearchResultHeaderPtr makeHeader(const QString& path)
{
    auto header = std::make_shared<DocumentListSearchResultHeaderItem>();
    header->URL = QUrl::fromLocalFile(path);
    return header;
}

// Builds an item the way a search would leave it for a closed file. With no editor set,
// matchRange() gives back exactly the range stored here. The header owns the item while the item
// refers back weakly, so the caller has to keep the header alive for as long as the item's parent
// is needed.
SearchResultItemPtr addItem(const SearchResultHeaderPtr& header, Range range, const QString& matched,
    int mode = ProjectSearchModeContents)
{
    auto item = std::make_shared<DocumentListSearchResultItem>();
    item->parent = header;
    item->searchMode = mode;
    item->matchedCharacters = matched;
    item->encoding = UTF8Number;
    item->setMatchRangeValue(range);
    header->children.append(item);
    return item;
}

// Every match of `word` in the file (or in its name) as items of a new header.
SearchResultHeaderPtr headerWithMatches(const QString& path, const QString& word, int mode = ProjectSearchModeContents)
{
    const SearchResultHeaderPtr header = makeHeader(path);
    // In name mode the positions count from the start of the last path component, and the file
    // itself is not read. In contents mode they are UTF-16 positions in the text decoded as UTF-8.
    const QString text = mode == ProjectSearchModeNames ? QFileInfo(path).fileName() : QString::fromUtf8(readAll(path));
    // The search goes on behind each match, so matches do not overlap: "old" in "old old old\nend
    // old\n" gives 0, 4, 8 and 16. The word must not be empty, since an empty one would be found
    // at the same place for ever.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + word.size()))
        addItem(header, Range(at, word.size()), word, mode);
    return header;
}

// Gives 0 for an item without an error, so a test can check success and failure with one
// comparison.
int errorCode(const SearchResultItemPtr& item)
{
    const std::optional<Error> error = item->replaceError();
    return error ? error->code : 0;
}

// Hands one file's items to the one-file step as the project replace does.
void replaceInFile(const SearchResultHeaderPtr& header, const QString& replacement, FileReplaceContext& context)
{
    // The three lists run parallel to the header's children: entry i of each belongs to child i.
    // The expected text is what the search matched, which lets the step notice that the file has
    // changed since.
    QList<Range> ranges;
    QStringList expected;
    QStringList replacements;
    for (const SearchResultItemPtr& item : header->children) {
        ranges.append(item->matchRange());
        expected.append(item->matchedCharacters);
        replacements.append(replacement);
    }
    FileReplace::perform(header, header->children, ranges, expected, replacements, context);
}

// The context lives as long as one test, so handlers set on it and an "apply to all" answer carry
// over from one replaceInFile call to the next in that test.
class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The canonical path has no links in it, so paths built from it can be compared as plain
        // strings.
        root = QFileInfo(dir.path()).canonicalFilePath();
    }
    QString path(const QString& name) const { return root + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    QString root;
    FileReplaceContext context;
};

// The matches start at 0, 4, 8 and 16. The changed word has the same length as before, so only
// comparing the characters at 16 with the expected "old" can tell that it is no longer the match.
TEST_F(FileReplaceTest, ThreeMatchesOnALineAreWrittenAndAChangedWordFailsAlone)
{
    const QString file = path(QStringLiteral("a.txt"));
    writeAll(file, "old old old\nend old\n");
    const SearchResultHeaderPtr header = headerWithMatches(file, QStringLiteral("old"));
    ASSERT_EQ(header->children.size(), 4);
    // After the search the last word changed on disk.
    writeAll(file, "old old old\nend olx\n");
    replaceInFile(header, QStringLiteral("newer"), context);
    EXPECT_EQ(readAll(file), "newer newer newer\nend olx\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(header->children[i]->replacedString(), QStringLiteral("newer"));
        EXPECT_EQ(errorCode(header->children[i]), 0);
    }
    EXPECT_EQ(errorCode(header->children[3]), ReplaceChangedError);
    // A null replaced string marks a match that was not replaced; the item that failed must not
    // look as if it could be undone.
    EXPECT_TRUE(header->children[3]->replacedString().isNull());
}

// The header has two items, so each list must have two entries. One list of the wrong length fails
// both items with that list's code and leaves the file alone.
TEST_F(FileReplaceTest, ListsOfDifferentLengthsChangeNothing)
{
    const QString file = path(QStringLiteral("a.txt"));
    writeAll(file, "one two\n");
    struct Case {
        int ranges, expected, replacements, code;
    };
    // In the last case all three lists are wrong, and the code for the ranges is expected: their
    // count is looked at before the others.
    for (const Case& c : { Case { 1, 2, 2, ReplaceRangeCountError }, Case { 2, 1, 2, ReplaceExpectedCountError },
             Case { 2, 2, 3, ReplaceReplacementCountError }, Case { 3, 1, 1, ReplaceRangeCountError } }) {
        const SearchResultHeaderPtr header = makeHeader(file);
        addItem(header, Range(0, 3), QStringLiteral("one"));
        addItem(header, Range(4, 3), QStringLiteral("two"));
        // Each list is made one entry longer than needed or equal to the longest case and then cut
        // to the count the case asks for.
        const QList<Range> ranges = QList<Range>({ Range(0, 3), Range(4, 3), Range(4, 3) }).mid(0, c.ranges);
        const QStringList expected = QStringList({ "one", "two", "two" }).mid(0, c.expected);
        const QStringList replacements = QStringList({ "1", "2", "3" }).mid(0, c.replacements);
        FileReplace::perform(header, header->children, ranges, expected, replacements, context);
        for (const SearchResultItemPtr& item : header->children) {
            EXPECT_EQ(errorCode(item), c.code);
            EXPECT_EQ(item->replaceError()->message,
                QStringLiteral("An internal error occurred during the replace operation."));
        }
    }
    EXPECT_EQ(readAll(file), "one two\n");
}

// Replaces through a symbolic link and then looks at everything about the target that writing a
// new file in its place could lose: its mode, its extended attributes, its encoding and the link
// that leads to it.
TEST_F(FileReplaceTest, AClosedFileKeepsItsModeAttributesLinkAndEncoding)
{
    const QString target = path(QStringLiteral("real/run.sh"));
    // Latin-1 text with its encoding recorded in the file's attribute.
    writeAll(target, "#!/bin/sh\necho caf\xE9 old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0750), 0);
    // Not every file system takes user attributes. When this one refuses, the attribute checks
    // below are skipped and the rest of the test still counts.
    const bool attributes = setExtendedAttribute(QStringLiteral("user.charset"), "ISO-8859-1", target).hasValue();
    (void)setExtendedAttribute(QStringLiteral("user.note"), "kept", target);
    const QString link = path(QStringLiteral("link.sh"));
    ASSERT_TRUE(QFile::link(target, link));

    const SearchResultHeaderPtr header = makeHeader(link);
    // The first line takes positions 0 to 9, "echo " 10 to 14, the four letters of the accented
    // word 15 to 18 and the space 19, so "old" starts at 20.
    const SearchResultItemPtr item = addItem(header, Range(20, 3), QStringLiteral("old"));
    // Replaces the UTF-8 number that addItem sets: the lone byte E9 is not valid UTF-8, and the
    // item has to name the encoding in which its range was counted.
    item->encoding = TextEncoding::named(QStringLiteral("ISO-8859-1"))->stringEncodingNumber();
    replaceInFile(header, QStringLiteral("n\u00E9w"), context);

    EXPECT_EQ(errorCode(item), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    // The accented letter of the replacement is one byte, E9, as in the rest of the file; UTF-8
    // would have written two.
    EXPECT_EQ(readAll(target), "#!/bin/sh\necho caf\xE9 n\xE9w\n");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask keeps the permission bits together with the set-user, set-group and sticky bits,
    // and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    if (attributes) {
        EXPECT_EQ(extendedAttribute(QStringLiteral("user.charset"), target).valueOr(QByteArray()), "ISO-8859-1");
        EXPECT_EQ(extendedAttribute(QStringLiteral("user.note"), target).valueOr(QByteArray()), "kept");
    }
    // Hidden entries are listed too, so a temporary file left beside the target would show up
    // here.
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("run.sh") });
}

// Covers both ends of the work: a file that is not there to be read, and text that cannot be
// written back. In both cases an error goes to the items and none of them counts as replaced.
TEST_F(FileReplaceTest, AFileThatCannotBeReadOrWrittenFailsEveryItem)
{
    const SearchResultHeaderPtr missing = makeHeader(path(QStringLiteral("gone.txt")));
    addItem(missing, Range(0, 3), QStringLiteral("old"));
    replaceInFile(missing, QStringLiteral("new"), context);
    EXPECT_EQ(errorCode(missing->children[0]), ReplaceReadError);

    // A replacement the file's encoding cannot hold is a failed write, and the file stays as it was.
    const QString file = path(QStringLiteral("latin.txt"));
    writeAll(file, "caf\xE9 old old");
    const SearchResultHeaderPtr header = makeHeader(file);
    // The word before takes positions 0 to 3 and a space follows, so the two matches start at 5
    // and 9.
    addItem(header, Range(5, 3), QStringLiteral("old"));
    addItem(header, Range(9, 3), QStringLiteral("old"));
    for (const SearchResultItemPtr& item : header->children)
        item->encoding = TextEncoding::named(QStringLiteral("ISO-8859-1"))->stringEncodingNumber();
    // This character does not exist in ISO-8859-1. The file is written as a whole, so both items
    // fail together.
    replaceInFile(header, QStringLiteral("\u65B0"), context);
    for (const SearchResultItemPtr& item : header->children) {
        EXPECT_EQ(errorCode(item), ReplaceWriteError);
        EXPECT_TRUE(item->replacedString().isNull());
        EXPECT_TRUE(item->replaceError()->message.startsWith(QStringLiteral("File could not be written for replace operation.")));
    }
    EXPECT_EQ(readAll(file), "caf\xE9 old old");
}

// First asks the name check directly, then goes through a rename to see that a refused name leaves
// the file, its folder and the header's URL as they were.
TEST_F(FileReplaceTest, NewNamesThatLeaveTheFolderAreRefused)
{
    struct Case {
        const char* name;
        bool folders;
        bool valid;
    };
    // With folders allowed, each part between slashes must be a usable name: "x//b" and "x/" have
    // an empty part, "x/../b" steps upwards and "/etc/b" starts at the root. Three dots are an
    // ordinary name.
    for (const Case& c : { Case { "b.txt", false, true }, Case { "", false, false }, Case { ".", false, false },
             Case { "..", false, false }, Case { "x/b.txt", false, false }, Case { "x/b.txt", true, true },
             Case { "x/../b", true, false }, Case { "/etc/b", true, false }, Case { "x//b", true, false },
             Case { "x/", true, false }, Case { "...", false, true } }) {
        EXPECT_EQ(FileReplace::invalidNameReason(QString::fromUtf8(c.name), c.folders).isEmpty(), c.valid) << c.name;
    }

    // Through the rename: the template's result decides the name.
    const QString file = path(QStringLiteral("sub/old.txt"));
    writeAll(file, "data");
    bool asked = false;
    context.confirmCreatingFolders = [&](const QString&, const QString&) {
        asked = true;
        return true;
    };
    // Checks whether the user was asked since the last check and clears the flag, so each stage
    // below starts afresh.
    const auto expectAsked = [&](bool expected) {
        EXPECT_EQ(asked, expected);
        asked = false;
    };
    // The range covers all seven characters of "old.txt", so the replacement alone becomes the
    // whole new name.
    for (const QString& replacement : { QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("") }) {
        const SearchResultHeaderPtr header = makeHeader(file);
        addItem(header, Range(0, 7), QStringLiteral("old.txt"), ProjectSearchModeNames);
        replaceInFile(header, replacement, context);
        EXPECT_EQ(errorCode(header->children[0]), ReplaceInvalidPathError) << replacement.toStdString();
        EXPECT_EQ(header->URL, QUrl::fromLocalFile(file));
    }
    // "../x" contains a slash, yet no question was asked: a name that cannot be valid is refused
    // before the user is troubled with it.
    expectAsked(false);
    EXPECT_EQ(readAll(file), "data");
    // Nothing new may have appeared beside "sub", which is where "../x" would have landed.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { QStringLiteral("sub") });

    // A "/" the user agreed to makes the folders; declined, it is refused.
    for (const bool agree : { false, true }) {
        context.confirmCreatingFolders = [&](const QString&, const QString&) {
            asked = true;
            return agree;
        };
        // The match is "old" alone, so the extension stays: "old.txt" becomes "deep/er/new.txt",
        // taken from the folder the file is in.
        const SearchResultHeaderPtr header = headerWithMatches(file, QStringLiteral("old"), ProjectSearchModeNames);
        replaceInFile(header, QStringLiteral("deep/er/new"), context);
        expectAsked(true);
        if (!agree) {
            EXPECT_EQ(errorCode(header->children[0]), ReplaceInvalidPathError);
            continue;
        }
        EXPECT_EQ(errorCode(header->children[0]), 0);
        EXPECT_EQ(header->URL, QUrl::fromLocalFile(path(QStringLiteral("sub/deep/er/new.txt"))));
        EXPECT_EQ(readAll(path(QStringLiteral("sub/deep/er/new.txt"))), "data");
    }
}

// Three renames meet a file already in the way: the first is declined, the second is agreed to for
// all, and the third must go through without a further question.
TEST_F(FileReplaceTest, ARenameOntoAnExistingItemAsksAndMovesItToTheTrash)
{
    QDir().mkpath(path(QStringLiteral("data")));
    // The trash lies below this folder by the desktop standard, so the test's files go to its own
    // temporary folder and not to the user's trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
    const QString a = path(QStringLiteral("old1.txt"));
    const QString b = path(QStringLiteral("old2.txt"));
    writeAll(a, "first");
    writeAll(b, "second");
    writeAll(path(QStringLiteral("new1.txt")), "in the way 1");
    writeAll(path(QStringLiteral("new2.txt")), "in the way 2");
    QStringList questions;
    bool answer = false;
    bool tick = false;
    // The handler reads its answer and the tick from the variables above, so the test can change
    // them between renames without setting a new handler.
    context.askOverwrite = [&](const OverwriteQuestion& question, bool& applyToAll) {
        questions << question.message + QLatin1Char('|') + question.informativeText;
        applyToAll = tick;
        return answer;
    };

    // "Don't Replace": both stay and the match keeps the file system's error.
    const SearchResultHeaderPtr first = headerWithMatches(a, QStringLiteral("old"), ProjectSearchModeNames);
    replaceInFile(first, QStringLiteral("new"), context);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
        QStringLiteral("A file with the name \"new1.txt\" already exists in the folder \"%1\", do you want to replace "
                       "it?|You are attempting to rename the file \"old1.txt\" to \"new1.txt\".")
            .arg(QFileInfo(root).fileName()));
    // The refusal shows as an error of the file operations, with their domain and code, and not as
    // one of the replace's own codes.
    EXPECT_EQ(first->children[0]->replaceError()->domain, FileOperationsErrorDomain);
    EXPECT_EQ(first->children[0]->replaceError()->code, TargetExists);
    EXPECT_EQ(readAll(a), "first");
    EXPECT_EQ(readAll(path(QStringLiteral("new1.txt"))), "in the way 1");

    // "Replace" with "Apply to All": this one and the next go through, the old items to the trash.
    answer = true;
    tick = true;
    // A new header is made because the item of the first one still carries the error of the
    // declined rename.
    const SearchResultHeaderPtr again = headerWithMatches(a, QStringLiteral("old"), ProjectSearchModeNames);
    replaceInFile(again, QStringLiteral("new"), context);
    // The tick has been stored in the context, which the next file shares. That is why the
    // question count stays at two below: one for the declined rename and one for the agreed one.
    EXPECT_TRUE(context.allowOverwrite);
    const SearchResultHeaderPtr second = headerWithMatches(b, QStringLiteral("old"), ProjectSearchModeNames);
    replaceInFile(second, QStringLiteral("new"), context);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(readAll(path(QStringLiteral("new1.txt"))), "first");
    EXPECT_EQ(readAll(path(QStringLiteral("new2.txt"))), "second");
    EXPECT_FALSE(QFileInfo::exists(a));
    // Both files that stood in the way must be here; overwriting them directly would give the same
    // names and contents in the folder but leave the trash empty.
    const QStringList trashed = QDir(path(QStringLiteral("data/Trash/files"))).entryList(QDir::Files);
    EXPECT_EQ(trashed.size(), 2) << trashed.join(QLatin1Char(' ')).toStdString();
    // The variable belongs to the whole process, so it is taken back for the tests that follow.
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(FileReplaceTest, ACaseOnlyRenameOfTheSameFileIsAPlainRename)
{
    // Two names of one file stand in for a file system that ignores case.
    const QString upper = path(QStringLiteral("Old.txt"));
    writeAll(upper, "data");
    // A hard link gives "Old.txt" and "old.txt" the same file, so the new name exists already but
    // is the file being renamed.
    ASSERT_EQ(::link(QFile::encodeName(upper).constData(), QFile::encodeName(path(QStringLiteral("old.txt"))).constData()), 0);
    bool asked = false;
    context.askOverwrite = [&](const OverwriteQuestion&, bool&) { return asked = true; };
    // With overwriting allowed beforehand, a target mistaken for another file would be moved away
    // without a question. So the missing question proves little alone, and the read at the end
    // shows that the data is still there.
    context.allowOverwrite = true;
    const SearchResultHeaderPtr header = headerWithMatches(upper, QStringLiteral("Old"), ProjectSearchModeNames);
    replaceInFile(header, QStringLiteral("old"), context);
    EXPECT_FALSE(asked);
    EXPECT_EQ(errorCode(header->children[0]), 0);
    EXPECT_EQ(readAll(path(QStringLiteral("old.txt"))), "data") << "nothing was removed";
}

// ---- The project-wide replace over a real search

class ProjectReplaceTest : public test::ProjectSearchFixture {
protected:
    ProjectReplaceTest()
    {
        // Connects the replacer to the search: when a file or folder has moved, the search updates
        // its headers, which the rename tests below then read through search.items().
        replacer.reflectMove = [this](const QUrl& from, const QUrl& to, const SearchResultHeaderPtr& header,
                                   std::optional<QList<SearchResultHeaderPtr>>& sorted) {
            search.reflectMovedItem(from, to, header, sorted);
        };
    }
    // Runs a replace to its end.
    void replace(const QList<SearchResultItemPtr>& items, const QString& replacement, bool isUndo = false)
    {
        // The signal is connected before the start, so a replace that ends quickly is not missed.
        // The call returns when the replace has finished, and fails the test if start() refuses or
        // 30 seconds pass.
        bool done = false;
        QObject::connect(&replacer, &ProjectReplace::finished, &replacer, [&] { done = true; });
        ASSERT_TRUE(replacer.start(items, replacement, isUndo, false));
        ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
        // The lambda refers to the local flag, so it must not stay connected when a later replace
        // uses the same replacer.
        QObject::disconnect(&replacer, &ProjectReplace::finished, nullptr, nullptr);
    }
    // Gives the matches header by header, each header's in the order they were found.
    QList<SearchResultItemPtr> allItems() const
    {
        QList<SearchResultItemPtr> items;
        for (const SearchResultHeaderPtr& header : search.items())
            items.append(header->children);
        return items;
    }
    // Takes a path relative to the root and gives null when the results have no header for it, so
    // callers check the result before using it where a match might be absent.
    SearchResultHeaderPtr headerFor(const QString& name) const
    {
        for (const SearchResultHeaderPtr& header : search.items()) {
            if (header->URL.toLocalFile() == root + QLatin1Char('/') + name)
                return header;
        }
        return nullptr;
    }

    ProjectReplace replacer;
};

// Follows the ranges of one file through a partial replace, a second replace and an undo of
// everything. The second file matches as well but is not among the items, so it has to stay as it
// is.
TEST_F(ProjectReplaceTest, ClosedFilesAreReplacedAndLaterMatchesMove)
{
    write(QStringLiteral("a.txt"), "old old old\nold\n");
    write(QStringLiteral("b.txt"), "nothing old here\n");
    run(QStringLiteral("old"));
    const SearchResultHeaderPtr a = headerFor(QStringLiteral("a.txt"));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->children.size(), 4);
    // The first three only: the fourth moves by their growth.
    replace(a->children.mid(0, 3), QStringLiteral("newer"));
    EXPECT_EQ(readAll(root + QStringLiteral("/a.txt")), "newer newer newer\nold\n");
    // The matches began at 0, 4, 8 and 12, and each replacement adds two characters. The second
    // moves by the growth of the first, to 6, and the fourth by three times two, to 18.
    EXPECT_EQ(a->children[1]->matchRange(), Range(6, 5));
    EXPECT_EQ(a->children[3]->matchRange(), Range(18, 3));
    EXPECT_EQ(readAll(root + QStringLiteral("/b.txt")), "nothing old here\n");
    // The fourth can still be replaced where it now stands, and undone with the others.
    replace({ a->children[3] }, QStringLiteral("x"));
    EXPECT_EQ(readAll(root + QStringLiteral("/a.txt")), "newer newer newer\nx\n");
    // For an undo the replacement string is left empty: the text to put back comes from the items
    // themselves.
    replace(a->children, QString(), true);
    EXPECT_EQ(readAll(root + QStringLiteral("/a.txt")), "old old old\nold\n");
    for (const SearchResultItemPtr& item : a->children) {
        EXPECT_TRUE(item->replacedString().isNull());
        EXPECT_EQ(item->matchedCharacters, QStringLiteral("old"));
        EXPECT_FALSE(item->replaceInProgress);
    }
    // Undoing the three longer words takes six characters away again, from 18 back to 12.
    EXPECT_EQ(a->children[3]->matchRange(), Range(12, 3));
}

// Both matches begin at 0, so only one can be written. The shorter one stands first in the list,
// which shows that length decides and not the order given.
TEST_F(ProjectReplaceTest, OfTwoMatchesAtOneLocationTheShorterFails)
{
    const QString file = write(QStringLiteral("a.txt"), "foobar\n");
    const SearchResultHeaderPtr header = makeHeader(file);
    const SearchResultItemPtr shorter = addItem(header, Range(0, 3), QStringLiteral("foo"));
    const SearchResultItemPtr longer = addItem(header, Range(0, 6), QStringLiteral("foobar"));
    replace({ shorter, longer }, QStringLiteral("X"));
    EXPECT_EQ(errorCode(shorter), ReplaceOverlapError);
    EXPECT_EQ(errorCode(longer), 0);
    EXPECT_EQ(readAll(file), "X\n");
    // The item that lost is released as well; otherwise it would look busy after the replace has
    // ended.
    EXPECT_FALSE(shorter->replaceInProgress);
}

TEST_F(ProjectReplaceTest, ARegexReplaceUsesTheTemplateAndFailsAfterAnEncodingChange)
{
    write(QStringLiteral("a.txt"), "key=1\nkey=22\n");
    write(QStringLiteral("b.txt"), "key=3\n");
    // One match each for 1, 22 and 3, with the digits as group 1, which the template later names
    // as $1.
    run(QStringLiteral("key=(\\d+)"), TextFinderMatchingType::RegularExpression);
    ASSERT_EQ(allItems().size(), 3);
    // b.txt is now UTF-16: its matches were made in UTF-8.
    const QString b = root + QStringLiteral("/b.txt");
    // The file gets a little-endian byte-order mark, then the low byte and a zero for each
    // character. This is enough here because the text is plain ASCII, whose high bytes are zero.
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QStringLiteral("key=3\n"))
        utf16.append(char(c.unicode())).append('\0');
    QFile::remove(b);
    write(QStringLiteral("b.txt"), utf16);
    // One call covers both files: a.txt is replaced, with each match's own digits put into the
    // template, while b.txt fails without stopping it.
    replace(allItems(), QStringLiteral("v[$1]"));
    EXPECT_EQ(readAll(root + QStringLiteral("/a.txt")), "v[1]\nv[22]\n");
    const SearchResultItemPtr changed = headerFor(QStringLiteral("b.txt"))->children.first();
    EXPECT_EQ(errorCode(changed), ReplaceEncodingError);
    EXPECT_EQ(changed->replaceError()->message,
        QStringLiteral("File could not be read for replace operation using the same encoding (4) as when the search "
                       "was performed. Please restart the search."));
    // The file in the other encoding keeps its bytes exactly, mark included.
    EXPECT_EQ(readAll(b), utf16);

    // A file gone since the search cannot give the template its text.
    write(QStringLiteral("d.txt"), "key=7\n");
    run(QStringLiteral("key=(\\d)"), TextFinderMatchingType::RegularExpression);
    const SearchResultHeaderPtr d = headerFor(QStringLiteral("d.txt"));
    ASSERT_TRUE(d);
    QFile::remove(root + QStringLiteral("/d.txt"));
    // The template needs the text around the match, which has to be read from the file. That read
    // fails first, so the code differs from the one for a plain replace in a missing file.
    replace(d->children, QStringLiteral("$1"));
    EXPECT_EQ(errorCode(d->children.first()), ReplaceRegexReadError);

    // A template naming a group the pattern lacks fails the file's items.
    write(QStringLiteral("c.txt"), "key=5\n");
    run(QStringLiteral("key=\\d"), TextFinderMatchingType::RegularExpression);
    const SearchResultHeaderPtr c = headerFor(QStringLiteral("c.txt"));
    ASSERT_TRUE(c);
    // The pattern has no groups at all, so $3 names nothing. The error lands on the file's item
    // and the replace still runs to its end.
    replace(c->children, QStringLiteral("$3"));
    EXPECT_EQ(errorCode(c->children.first()), ReplaceTemplateError);
    EXPECT_TRUE(c->children.first()->replaceError()->message.startsWith(QStringLiteral("Regex replace error: ")));
}

TEST_F(ProjectReplaceTest, AFolderAndTheFileInsideItAreRenamedFileFirst)
{
    write(QStringLiteral("old/old.txt"), "inside\n");
    search.setSearchMode(ProjectSearchModeNames);
    run(QStringLiteral("old"));
    // The folder and the file inside it are separate matches, each with its own header.
    ASSERT_EQ(counts(), (QMap<QString, int> { { QStringLiteral("name:old"), 1 }, { QStringLiteral("name:old/old.txt"), 1 } }));
    // The file has to go first: once the folder is called "new", the path "old/old.txt" in the
    // file's header leads nowhere.
    replace(allItems(), QStringLiteral("new"));
    EXPECT_EQ(readAll(root + QStringLiteral("/new/new.txt")), "inside\n");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/old")));
    QStringList paths;
    for (const SearchResultHeaderPtr& header : search.items())
        paths << header->URL.toLocalFile().mid(root.size() + 1);
    // Sorted because the check is about which paths the headers hold after both renames, not about
    // their order. The file's header must follow its own rename and then that of its folder.
    paths.sort();
    EXPECT_EQ(paths, (QStringList { QStringLiteral("new"), QStringLiteral("new/new.txt") }));
    for (const SearchResultItemPtr& item : allItems())
        EXPECT_EQ(errorCode(item), 0);
}

TEST_F(ProjectReplaceTest, OnlyEligibleItemsTakePartAndNoneLeftStartsNothing)
{
    write(QStringLiteral("a.txt"), "old old\n");
    run(QStringLiteral("old"));
    const QList<SearchResultItemPtr> items = allItems();
    ASSERT_EQ(items.size(), 2);
    // The item now carries an error from an earlier replace, which keeps it out of the next one.
    items[1]->setReplaceError(replaceError(ReplaceChangedError));
    EXPECT_EQ(ProjectReplace::eligibleItems(items, false).size(), 1);
    // An undo takes items that have been replaced, and neither of these has.
    EXPECT_TRUE(ProjectReplace::eligibleItems(items, true).isEmpty());
    // With no item left over, start() says so by returning false and no run begins, so waiting for
    // the finished signal would be in vain.
    EXPECT_FALSE(replacer.start({ items[1] }, QStringLiteral("x"), false, false));
    EXPECT_FALSE(replacer.isRunning());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// These two variables tell the child process which folder to work on and where to keep its
// journal. The helper test skips itself when the first is not set, as in an ordinary run of all
// tests.
const QByteArray HelperFolderVariable = "QV_REPLACE_HELPER_DIR";
const QByteArray HelperJournalVariable = "QV_REPLACE_HELPER_JOURNAL";

QByteArray oldBytes(int file)
{
    // Sizes from a line to about 100 KB, so that some writes take a while.
    QByteArray bytes;
    // The count depends on the file's number alone, so contents can be made again for comparison
    // and need not be kept. File 0 has one line; file 1 has 1 + 7919 % 2000, which is 1920 lines.
    const int lines = 1 + (file * 7919) % 2000;
    for (int line = 0; line < lines; ++line)
        bytes += "file " + QByteArray::number(file) + " line " + QByteArray::number(line) + ": the old word\n";
    return bytes;
}

// Each line holds "old" once, so the new contents are two bytes longer per line. As there is at
// least one line, old and new contents differ for each file.
QByteArray newBytes(int file)
{
    return oldBytes(file).replace("old", "newer");
}

// The number is padded to three digits, as in f007.txt, so that sorting by name is also sorting by
// number; the killed-writer test relies on this when it compares listings.
QString fileName(int file)
{
    return QStringLiteral("f%1.txt").arg(file, 3, 10, QLatin1Char('0'));
}

// The helper a test kills: replaces "old" by "newer" in every file of the folder it is given.
TEST(ReplaceHelper, ReplacesAcrossTheFolder)
{
    const QString folder = qEnvironmentVariable(HelperFolderVariable.constData());
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ReplaceKilled only";
    // The items refer to their headers weakly, so this list keeps the headers alive until the
    // replace is over.
    QList<SearchResultHeaderPtr> headers;
    QList<SearchResultItemPtr> items;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        headers.append(headerWithMatches(folder + QLatin1Char('/') + name, QStringLiteral("old")));
        items.append(headers.last()->children);
    }
    // Must be set before the replace starts, so that the names of temporary files are recorded
    // where the parent test looks for them after the kill.
    SafeWrite::setJournalFolder(qEnvironmentVariable(HelperJournalVariable.constData()));
    ProjectReplace replacer;
    bool done = false;
    QObject::connect(&replacer, &ProjectReplace::finished, &replacer, [&] { done = true; });
    ASSERT_TRUE(replacer.start(items, QStringLiteral("newer"), false, false));
    // The parent waits for this line before it starts its clock. It is printed after start() and
    // flushed at once, so finding and reading the files does not count towards the measured time.
    std::cout << "replacing" << std::endl;
    ASSERT_TRUE(waitUntil([&] { return done; }, 120000));
    // A failure here makes the helper's exit code differ from zero, which is what the parent
    // checks after the run it lets finish.
    for (const SearchResultItemPtr& item : items)
        ASSERT_FALSE(item->replaceError()) << item->replaceError()->message.toStdString();
}

// Lets one helper finish to learn how long a replace takes, then kills eight more at random
// moments within that time. After each kill it checks the files, the names left beside them and
// the cleaning up.
TEST(ReplaceKilled, EachFileIsOldOrNewAndWhatIsLeftBesideGoesAtTheNextStart)
{
    QTemporaryDir dir;
    QTemporaryDir journals;
    ASSERT_TRUE(dir.isValid() && journals.isValid());
    const QString folder = dir.path();
    // Puts all 200 files back to their old contents, whatever the run before left in them.
    const auto prepare = [&] {
        for (int file = 0; file < 200; ++file)
            writeAll(folder + QLatin1Char('/') + fileName(file), oldBytes(file));
    };
    // Gives true once the helper has said that its replace is under way, and false if it does not
    // start or stays silent for too long.
    const auto startHelper = [&](QProcess& helper) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(HelperFolderVariable), folder);
        environment.insert(QString::fromLatin1(HelperJournalVariable), journals.path());
        // Lets the child run on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        helper.setProcessEnvironment(environment);
        // Errors of the helper go straight to this test's own error output, while its standard
        // output stays readable here for the line awaited below.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test program with a filter that picks the helper alone.
        helper.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=ReplaceHelper.*") });
        if (!helper.waitForStarted(10000))
            return false;
        // Up to the moment the replace has started.
        QByteArray output;
        // Output can arrive in pieces, so it is gathered until the whole line has been seen.
        while (!output.contains("replacing\n")) {
            if (!helper.waitForReadyRead(60000))
                return false;
            output += helper.readAllStandardOutput();
        }
        return true;
    };

    // A run to the end tells how long the replace takes.
    prepare();
    QElapsedTimer clock;
    {
        QProcess helper;
        ASSERT_TRUE(startHelper(helper));
        clock.start();
        ASSERT_TRUE(helper.waitForFinished(120000));
        ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardOutput().toStdString();
    }
    // At least 50 ms, so that the random delays below still have some spread on a very fast
    // machine.
    const qint64 whole = std::max<qint64>(clock.elapsed(), 50);
    // The run that was left alone must have changed each file; otherwise the time measured would
    // not be that of a whole replace.
    for (int file = 0; file < 200; ++file)
        ASSERT_EQ(readAll(folder + QLatin1Char('/') + fileName(file)), newBytes(file)) << file;

    // A fixed seed gives the same random numbers in each run of the test, though the delays made
    // from them still grow with the measured time.
    std::mt19937 random(20261216);
    int mixed = 0;
    int leftoversSeen = 0;
    for (int run = 0; run < 8; ++run) {
        prepare();
        QProcess helper;
        ASSERT_TRUE(startHelper(helper));
        const int delay = std::uniform_int_distribution<int>(0, int(whole))(random);
        // The signal that follows cannot be caught, so the helper gets no chance to finish a file
        // or tidy up.
        QThread::msleep(delay);
        ::kill(pid_t(helper.processId()), SIGKILL);
        // The files are looked at after the helper has ended, so nothing is still being written
        // while they are compared.
        helper.waitForFinished(10000);
        int changed = 0;
        for (int file = 0; file < 200; ++file) {
            const QByteArray bytes = readAll(folder + QLatin1Char('/') + fileName(file));
            const bool isNew = bytes == newBytes(file);
            // Bytes that are neither the old nor the new contents mean that a part-written file
            // was put under the real name.
            ASSERT_TRUE(isNew || bytes == oldBytes(file)) << "run " << run << " after " << delay << " ms: file " << file;
            changed += isNew;
        }
        // Counts the runs in which the kill came with some files done and others not, the case
        // this test is after.
        mixed += changed > 0 && changed < 200;
        QStringList expected;
        for (int file = 0; file < 200; ++file)
            expected << fileName(file);
        // Hidden names have to be listed, since temporary names begin with a dot.
        QStringList entries
            = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // The complete new file gets a name an instant before it is renamed over the old one (Linux has
        // no call that puts an unnamed file in place of a named one). A kill in that instant leaves that
        // name, holding all of the new bytes while the old file is whole; the next start removes it from
        // the killed writer's journal. Files are written by a pool of threads, so each of them may be in
        // that instant at once, each for a different file. Anything else (a part-written file, two
        // leftovers of one file, more than the pool's threads) is a fault.
        const QStringList leftovers = entries.filter(QRegularExpression(QStringLiteral("^\\.")));
        ASSERT_LE(leftovers.size(), QThread::idealThreadCount())
            << "run " << run << ": " << leftovers.join(QLatin1Char(' ')).toStdString();
        QSet<int> filesLeftBeside;
        for (const QString& leftover : leftovers) {
            ASSERT_TRUE(SafeWrite::isTemporaryName(leftover)) << leftover.toStdString();
            // Takes the file's name out of the temporary one: in ".f012.txt.qvsave-" and what
            // follows, the marker begins at 9, so the eight characters from 1 are "f012.txt".
            const QString name = leftover.mid(1, leftover.indexOf(QStringLiteral(".qvsave-")) - 1);
            // The expected names stand in number order, so the position found is the number of the
            // file, from which its contents can be made again.
            const int file = expected.indexOf(name);
            ASSERT_GE(file, 0) << leftover.toStdString();
            EXPECT_FALSE(filesLeftBeside.contains(file)) << "two leftovers of " << name.toStdString();
            filesLeftBeside.insert(file);
            // The two comparisons go together: the temporary name already holds all the new bytes,
            // and the real name still holds all the old ones.
            EXPECT_EQ(readAll(folder + QLatin1Char('/') + leftover), newBytes(file)) << leftover.toStdString();
            EXPECT_EQ(readAll(folder + QLatin1Char('/') + name), oldBytes(file)) << leftover.toStdString();
        }
        leftoversSeen += int(leftovers.size());
        // Done here in the parent, as a later start of the program would do it. It comes after the
        // checks above because it removes the very names they look at.
        SafeWrite::removeTemporariesOfEndedWriters(journals.path());
        entries
            = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        EXPECT_TRUE(QDir(journals.path()).isEmpty()) << "run " << run << ": the killed writer's journal stayed";
        // With the leftovers gone, the folder must list exactly the 200 names, so neither a stray
        // file nor a missing one passes.
        EXPECT_EQ(entries, expected) << "run " << run << ": nothing beside the files";
    }
    // How many kills fall half-way depends on the speed of the machine, so the numbers are printed
    // for the reader and not checked.
    std::cout << "[ NOTE ] " << mixed << " of 8 kills came while the helper was half-way (a whole replace took " << whole
              << " ms); " << leftoversSeen << " came between naming a new file and renaming it\n";
}

} // namespace
} // namespace qv

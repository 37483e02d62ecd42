/*
 * Runs real searches over small folders and compares the matches, their order and positions, and
 * what the pane was told, with values worked out by hand. Most tests write files, set options,
 * call run() and read the results; those about starting, stopping or restarting call the search
 * directly, so that it is caught while still at work. A test that searches again for the same text
 * calls reset() first, since an unchanged search is not begun anew. Shared state, such as the
 * open-document provider and the scopes parser, must be put back before the next test.
 */
#include "find/project/tests/project_search_fixture.h"

#include "documents/text_file_reader.h"
#include "find/project/pane/search_progress.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "testsupport/raw_file_names.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

using Counts = QMap<QString, int>;

// The empty subclass gives these tests a suite name of their own, which GoogleTest takes from the
// class.
class ProjectSearchTest : public ProjectSearchFixture { };

TEST_F(ProjectSearchTest, WithoutSubfoldersOnlyTheRootsChildrenAreSearched)
{
    write(QStringLiteral("top-needle.txt"), "needle");
    write(QStringLiteral("needle/deep-needle.txt"), "needle");
    search.searchSubdirectories = false;
    search.setSearchMode(ProjectSearchModeBoth);
    run(QStringLiteral("needle"));
    // The folder "needle" is a child of the root, so its name counts, but the file inside it gives
    // neither a name nor a contents match.
    const Counts expected { { QStringLiteral("name:top-needle.txt"), 1 }, { QStringLiteral("top-needle.txt"), 1 },
        { QStringLiteral("name:needle"), 1 } };
    EXPECT_EQ(counts(), expected);
}

TEST_F(ProjectSearchTest, FiltersByExtensionAndExcludedFolders)
{
    write(QStringLiteral("needle.html"), "needle");
    write(QStringLiteral("needle.md"), "needle");
    write(QStringLiteral("needle.TXT"), "needle");
    // "vendor" is left out at any depth, while "Vendor" stays: folder names are compared with
    // their case. This needs a file system that tells the two apart.
    write(QStringLiteral("vendor/needle.txt"), "needle");
    write(QStringLiteral("a/vendor/needle.txt"), "needle");
    write(QStringLiteral("Vendor/needle.txt"), "needle");
    write(QStringLiteral(".git/needle.txt"), "needle");
    // With hidden files let in, only the exclusion list can keep .git out.
    search.searchHiddenFiles = true;
    // Extensions are compared without case, and a leading dot or a space after the comma does not
    // matter: ".HTML" lets in needle.html and "txt" lets in needle.TXT. needle.md is on no list
    // and drops out.
    search.searchFileExtensions = QStringLiteral("txt, .HTML");
    search.excludedDirectories = QStringLiteral(".git, vendor");
    search.setSearchMode(ProjectSearchModeBoth);
    run(QStringLiteral("needle"));
    const Counts expected { { QStringLiteral("name:needle.html"), 1 }, { QStringLiteral("needle.html"), 1 },
        { QStringLiteral("name:needle.TXT"), 1 }, { QStringLiteral("needle.TXT"), 1 },
        { QStringLiteral("name:Vendor/needle.txt"), 1 }, { QStringLiteral("Vendor/needle.txt"), 1 } };
    EXPECT_EQ(counts(), expected);

    // An excluded folder gets no name entry either, while a folder of another case does.
    search.searchFileExtensions.clear();
    run(QStringLiteral("endor"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("name:Vendor"), 1 } }));
}

TEST_F(ProjectSearchTest, BinaryKindsAreSearchedOnlyAsRootsOrWhenAsked)
{
    const QString pdf = write(QStringLiteral("doc.pdf"), "%PDF-1.4 needle");
    // Given with its length, 6 letters and 3 more bytes, so that the zero byte does not end the
    // text early.
    write(QStringLiteral("blob.bin"), QByteArray("needle\0\x01\x02", 9));
    write(QStringLiteral("notes"), "needle without an extension");
    run(QStringLiteral("needle"));
    // The PDF is left out although its bytes are readable text; a name without an extension does
    // not count as binary.
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("notes"), 1 } }));

    search.searchBinaryFiles = true;
    search.stopSearching();
    // The search text is the same as before, so only the reset makes the new option take effect in
    // a fresh search.
    search.reset();
    run(QStringLiteral("needle"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("blob.bin"), 1 }, { QStringLiteral("doc.pdf"), 1 }, { QStringLiteral("notes"), 1 } }));

    search.searchBinaryFiles = false;
    // A file chosen as a root is searched whatever its kind, even with binary files switched off
    // again.
    search.setSearchURLs({ QUrl::fromLocalFile(pdf) });
    search.reset();
    run(QStringLiteral("needle"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("doc.pdf"), 1 } }));
}

TEST_F(ProjectSearchTest, FilesAboveTheSizeLimitAreNotSearchedForContents)
{
    // Growing the file by resize leaves a hole instead of writing data, so even files at the limit
    // are made quickly. A failed assertion leaves only this lambda, not the test.
    const auto sparse = [&](const QString& name, qint64 size) {
        QFile file(write(name, "needle"));
        ASSERT_TRUE(file.resize(size));
    };
    // The limit itself is still allowed: a file of exactly that size is searched, one byte more is
    // not.
    sparse(QStringLiteral("exact.txt"), ProjectSearch::FileSizeLimit);
    sparse(QStringLiteral("over.txt"), ProjectSearch::FileSizeLimit + 1);
    search.setSearchMode(ProjectSearchModeBoth);
    run(QStringLiteral("needle"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("exact.txt"), 1 } }));
    search.reset();
    // The size limit holds for contents only, so the file that is too large is still found by its
    // name.
    run(QStringLiteral("over"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("name:over.txt"), 1 } }));
}

TEST_F(ProjectSearchTest, NoMatchSpansTwoFilesAndEntriesComeInSortedBreadthFirstOrder)
{
    // Put end to end, these two files would spell "needle"; neither may show up in the results.
    write(QStringLiteral("a.txt"), "nee");
    write(QStringLiteral("b.txt"), "dle");
    write(QStringLiteral("B/c.txt"), "needle");
    write(QStringLiteral("a/d.txt"), "needle");
    write(QStringLiteral("C.txt"), "needle\nneedle");
    search.batchLimit = 1; // every file a batch of its own
    run(QStringLiteral("needle"));
    QStringList order;
    for (const SearchResultHeaderPtr& header : search.items())
        order << header->URL.toLocalFile().mid(root.size() + 1);
    // The root's files come before those in its folders, hence C.txt first. Folder "a" comes
    // before "B" because the sort ignores case; by byte value "B" would lead.
    EXPECT_EQ(order, (QStringList { QStringLiteral("C.txt"), QStringLiteral("a/d.txt"), QStringLiteral("B/c.txt") }));
    // The second "needle" begins after six letters and a line feed, at 7, counted from the start
    // of C.txt although two other files were read before it.
    EXPECT_EQ(counts().value(QStringLiteral("C.txt")), 2);
    // The ranges lie in each file's own text.
    EXPECT_EQ(search.items().first()->children.last()->matchRange(), Range(7, 6));
}

TEST_F(ProjectSearchTest, BatchesWithoutMatchesDoNotStallTheSearch)
{
    write(QStringLiteral("a.txt"), "nothing");
    write(QStringLiteral("b.txt"), "nothing");
    write(QStringLiteral("c.txt"), "needle");
    // With this limit a.txt and b.txt are batches that end without a match, and the search has to
    // go on by itself to c.txt.
    search.batchLimit = 1;
    run(QStringLiteral("needle"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("c.txt"), 1 } }));
    EXPECT_EQ(search.matchesLabelForFooter(true), QStringLiteral("1 match"));

    search.reset();
    run(QStringLiteral("absent"));
    EXPECT_TRUE(search.items().isEmpty());
    EXPECT_EQ(search.matchesLabelForFooter(true), QStringLiteral("No matches"));
}

TEST_F(ProjectSearchTest, ManyMatchesInABatchShowTheProcessingLabel)
{
    // The two counts stand on either side of the threshold: 9999 matches show no processing label,
    // 10000 do.
    for (const int count : { 9999, 10000 }) {
        SCOPED_TRACE(count);
        // The folder is emptied and made again under the same path, which the search still has as
        // its root.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        write(QStringLiteral("a.txt"), QByteArray("x\n").repeated(count));
        write(QStringLiteral("b.txt"), "y");
        search.batchLimit = 1; // a.txt is a batch that is not the last
        view.labels.clear();
        search.reset();
        run(QStringLiteral("x"));
        EXPECT_EQ(search.matchCount(), count);
        // The number is written as the current locale groups digits, so the expected label is
        // built the same way instead of being spelled out.
        const QString processing = QStringLiteral("Processing %1 matches...").arg(QLocale().toString(count));
        EXPECT_EQ(view.labels.contains(processing), count == 10000) << qPrintable(view.labels.join(QLatin1Char('|')));
    }
}

TEST_F(ProjectSearchTest, StopSearchingAtTheLargeResultQuestionKeepsEarlierResults)
{
    // After a.txt there are 60000 matches and no question yet. b.txt would bring the total to
    // 120000, and that is where the question comes.
    write(QStringLiteral("a.txt"), QByteArray("x").repeated(60000));
    write(QStringLiteral("b.txt"), QByteArray("x").repeated(60000));
    write(QStringLiteral("c.txt"), "x");
    search.batchLimit = 1;
    view.continueLargeSearch = false;
    run(QStringLiteral("x"));
    EXPECT_EQ(view.largeSearchQuestions, 1);
    // Answering no drops the batch that raised the question and whatever follows it, but keeps the
    // 60000 matches already listed.
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("a.txt"), 60000 } }));
    EXPECT_FALSE(search.currentSearch());

    view.continueLargeSearch = true;
    search.reset();
    run(QStringLiteral("x"));
    // With yes, all three files count: 60000 + 60000 + 1.
    EXPECT_EQ(search.matchCount(), 120001);
}

TEST_F(ProjectSearchTest, ChangingTheSearchTextRestarts)
{
    for (int i = 0; i < 200; ++i)
        write(QStringLiteral("f%1.txt").arg(i), "foo bar");
    // One file to a batch makes 200 batches, so the first search is still under way when its text
    // is changed.
    search.batchLimit = 1;
    search.textFinder().setSearchString(QStringLiteral("foo"));
    ASSERT_TRUE(search.startSearchIfNeeded());
    EXPECT_FALSE(search.startSearchIfNeeded()) << "the same search goes on";
    search.textFinder().setSearchString(QStringLiteral("bar"));
    // Telling the search about the change stops the running one at once, without a turn of the
    // event loop, and keeps its settings as the previous search.
    search.searchConfigurationDidChange(search.textFinder(), search.searchState());
    EXPECT_FALSE(search.isSearching());
    EXPECT_EQ(search.previousSearch()->searchString, QStringLiteral("foo"));
    run(QStringLiteral("bar"));
    EXPECT_EQ(search.matchCount(), 200);
    // Each file holds both words, so a result left over from the first search would show here as
    // "foo".
    for (const SearchResultHeaderPtr& header : search.items())
        EXPECT_EQ(header->children.first()->matchedCharacters, QStringLiteral("bar"));
}

TEST_F(ProjectSearchTest, AScopeSelectorRejectsContentsMatchesOfFilesWithoutAGrammarButNeverNameMatches)
{
    write(QStringLiteral("needle.zzq"), "needle needle");
    // The spaces around the selector are part of the case. No grammar knows the extension "zzq",
    // so the two matches in the contents have no scope to satisfy it, while the name match is not
    // put to the selector at all.
    search.scopeSelector = QStringLiteral(" source ");
    search.setSearchMode(ProjectSearchModeBoth);
    run(QStringLiteral("needle"));
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("name:needle.zzq"), 1 } }));
}

// A pane's progress: each report and each label put back, as the bar would read it.
class ProgressRecordingView : public RecordingSearchView {
public:
    // Does not call the base method, so labels and finishedReports stay empty in this view; read
    // shown instead.
    void reportSearchProgress(const QString& label, double value, bool finished) override
    {
        progress.update(value, label, finished);
        // Records what the bar displays after the update, which need not be the label that was
        // just passed in.
        shown << progress.label();
    }
    // Saving changes nothing on display, so it adds no entry to shown.
    void saveProgressLabel() override { progress.saveLabel(); }
    void restoreProgressLabel() override
    {
        progress.restoreLabel();
        shown << progress.label();
    }
    // The callback does nothing, as only the label kept inside is of interest.
    SearchProgress progress { [](bool, double, const QString&) { } };
    QStringList shown;
};

TEST_F(ProjectSearchTest, AFileParsedForTheScopeSelectorShowsItsNameOverTheSearchLabelForTheWhile)
{
    write(QStringLiteral("a.cpp"), "int a; // needle\n");
    // One "needle" here is a variable and the other stands in a comment, so the selector "comment"
    // must keep just one of the two.
    write(QStringLiteral("b.cpp"), "int needle; /* needle */\n");
    // Parsed by the grammars the program ships, as the program parses them.
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    ProgressRecordingView pane;
    search.setView(&pane);
    search.scopeSelector = QStringLiteral("comment");
    run(QStringLiteral("needle"));
    // The pane is a local and is destroyed before the fixture's search, so the search has to let
    // go of it here.
    search.setView(nullptr);
    // The parser is shared by the whole program; left set, it would change the results of later
    // tests.
    ScopesParser::setShared(nullptr);
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("a.cpp"), 1 }, { QStringLiteral("b.cpp"), 1 } }));
    const qsizetype a = pane.shown.indexOf(QStringLiteral("Parsing a.cpp..."));
    const qsizetype b = pane.shown.indexOf(QStringLiteral("Parsing b.cpp..."));
    // At least 1, because the label before this entry is read below.
    ASSERT_GE(a, 1) << pane.shown.join(QLatin1Char('|')).toStdString();
    ASSERT_GT(b, a) << "files are parsed in their order";
    // Each parse ends by putting back the label it stood over.
    EXPECT_EQ(pane.shown.value(a + 1), pane.shown.value(a - 1)) << pane.shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pane.shown.value(b + 1), pane.shown.value(b - 1)) << pane.shown.join(QLatin1Char('|')).toStdString();
    // Guards against a match of two "Parsing" labels, which would satisfy the comparison above
    // without the search label having come back.
    EXPECT_FALSE(pane.shown.value(b + 1).startsWith(QLatin1String("Parsing")));
    EXPECT_EQ(pane.shown.last(), QString()) << "and the end of the search clears it";
}

TEST_F(ProjectSearchTest, RegexResultsLineUpWithTheMatches)
{
    write(QStringLiteral("a.txt"), "ab12 cd345");
    run(QStringLiteral("[a-z]+(\\d+)"), TextFinderMatchingType::RegularExpression);
    // The pattern matches "ab12" at 0 and "cd345" at 5; the checks below take the second, where a
    // result paired with the wrong match would show.
    ASSERT_EQ(search.matchCount(), 2);
    const SearchResultItemPtr second = search.items().first()->children.at(1);
    EXPECT_EQ(second->matchedCharacters, QStringLiteral("cd345"));
    ASSERT_TRUE(second->regexMatch());
    EXPECT_EQ(second->regexMatch()->bodyRange(), Range(5, 5)); // in the batch's joined text

    search.reset();
    run(QStringLiteral("cd"));
    // A plain text search carries no regex result, even after a regex search in the same object.
    EXPECT_FALSE(search.items().first()->children.first()->regexMatch());
    // An invalid pattern starts nothing.
    search.reset();
    search.textFinder().setSearchString(QStringLiteral("(unclosed"));
    search.textFinder().setMatchingType(TextFinderMatchingType::RegularExpression);
    EXPECT_FALSE(search.startSearchIfNeeded());
}

TEST_F(ProjectSearchTest, MatchesInUtf8FilesHaveThePositionsOfTheDecodedText)
{
    // A byte-order mark, a two- and a four-byte character and CRLF lines before the matches.
    write(QStringLiteral("a.txt"), "\xEF\xBB\xBF\xC3\xA9\xF0\x9F\x98\x80\r\nsize_t std::size_t\r\n");
    // Positions count UTF-16 units of the decoded text, without the byte-order mark: 1 for the
    // accented letter, 2 for the emoji and 2 for the line end put the first "size_t" at 5, though
    // it is at byte 11. Seven more units lead to "std::" at 12, and five more to the second
    // "size_t" at 17.
    const QString text = QStringLiteral("\u00E9\U0001F600\r\nsize_t std::size_t\r\n");
    struct Case {
        const char* search;
        TextFinderMatchingType type;
        bool ignoreCase;
        QList<Range> ranges;
    };
    // In the regex case the whole match is "std::size_t", 11 units from 12, and its group holds
    // "size", 4 units from 17. The full-word case finds the second "size_t" too, since a colon is
    // not part of a word.
    const Case cases[] = {
        { "size_t", TextFinderMatchingType::Contains, false, { Range(5, 6), Range(17, 6) } },
        { "SIZE_T", TextFinderMatchingType::Contains, true, { Range(5, 6), Range(17, 6) } },
        { "std::(\\w+)_t", TextFinderMatchingType::RegularExpression, false, { Range(12, 11) } },
        { "size_t", TextFinderMatchingType::FullWord, false, { Range(5, 6), Range(17, 6) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        search.textFinder().setIgnoreCase(c.ignoreCase);
        search.reset();
        run(QString::fromLatin1(c.search), c.type);
        ASSERT_EQ(search.items().size(), 1);
        QList<Range> ranges;
        for (const SearchResultItemPtr& item : search.items().first()->children) {
            // The encoding and the range are read through the concrete item type, which the items
            // of a project search have.
            auto* match = static_cast<DocumentListSearchResultItem*>(item.get());
            ranges.append(match->matchRange());
            EXPECT_EQ(item->matchedCharacters, text.mid(match->matchRange().location, match->matchRange().length));
            // The byte-order mark makes no difference to the reported encoding, which is plain
            // UTF-8.
            EXPECT_EQ(match->encoding, TextEncoding::utf8().stringEncodingNumber());
        }
        EXPECT_EQ(ranges, c.ranges);
        if (c.type == TextFinderMatchingType::RegularExpression) {
            const std::optional<OnigResult> result = search.items().first()->children.first()->regexMatch();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->rangeAt(1), Range(17, 4));
            EXPECT_EQ(result->stringAt(1), QStringLiteral("size"));
        }
        // The finder reads the batch's text at the decoded file's length, each match where it is in the file
        // (read by the search, not again on this thread).
        const std::optional<TextFinderStringPiece> piece = search.stringAtIndex(0);
        // An empty answer must end the test here, as the piece is dereferenced next.
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->range, Range(0, text.size()));
        ASSERT_EQ(piece->string.size(), text.size());
        for (const Range range : c.ranges)
            EXPECT_EQ(piece->string.mid(range.location, range.length), text.mid(range.location, range.length));
    }
}

TEST_F(ProjectSearchTest, AFileWithACharsetAttributeIsReadInThatEncoding)
{
    // Valid UTF-8 bytes, marked as Latin-1: "\xC3\xA9" is two characters there.
    const QString path = write(QStringLiteral("marked.txt"), "\xC3\xA9 size_t");
    if (!setExtendedAttribute(CharsetAttribute, "ISO-8859-1", path))
        GTEST_SKIP() << "the file system keeps no extended attributes";
    // The same bytes without the mark, so any difference in the results comes from the attribute
    // alone.
    write(QStringLiteral("plain.txt"), "\xC3\xA9 size_t");
    run(QStringLiteral("size_t"));
    QMap<QString, QPair<Range, quint64>> found;
    for (const SearchResultHeaderPtr& header : search.items()) {
        auto* item = static_cast<DocumentListSearchResultItem*>(header->children.first().get());
        found[header->URL.fileName()] = { item->matchRange(), item->encoding };
    }
    // As Latin-1 two characters and a space come before the match, which puts it at 3; as UTF-8 it
    // is one character and a space, so 2.
    EXPECT_EQ(found.value(QStringLiteral("marked.txt")),
        qMakePair(Range(3, 6), TextEncoding::named(QStringLiteral("ISO-8859-1"))->stringEncodingNumber()));
    EXPECT_EQ(found.value(QStringLiteral("plain.txt")), qMakePair(Range(2, 6), TextEncoding::utf8().stringEncodingNumber()));
}

TEST_F(ProjectSearchTest, OpenDocumentsAreSearchedInsteadOfTheirFiles)
{
    // The file holds the word once and the open document twice, so the count tells which of them
    // was searched.
    const QString path = write(QStringLiteral("open.txt"), "needle on disk");
    write(QStringLiteral("closed.txt"), "needle");
    QFile::link(path, root + QStringLiteral("/link.txt"));
    OpenDocumentSnapshot::setProvider([path] {
        OpenDocumentSnapshot snapshot;
        // The 5 is the document's encoding number, a value picked to be recognised again in the
        // result item below.
        snapshot.insert(path, OpenDocumentText { QStringLiteral("unsaved needle, needle"), 5, 0, {}, {} });
        return snapshot;
    });
    run(QStringLiteral("needle"));
    // The link leads to the open file, so it too is searched with the unsaved text and counts 2.
    const Counts expected { { QStringLiteral("closed.txt"), 1 }, { QStringLiteral("link.txt"), 2 }, { QStringLiteral("open.txt"), 2 } };
    EXPECT_EQ(counts(), expected);
    // open.txt sorts last of the three, so the last header is the open document's.
    EXPECT_EQ(search.items().last()->children.first()->encoding, 5u);
    // The lookup goes by the file, whatever the spelling.
    EXPECT_TRUE(search.openDocuments()->find(root + QStringLiteral("/./link.txt")));
    EXPECT_EQ(search.searchStringForURL(QUrl::fromLocalFile(path), 0, false)->text, QStringLiteral("unsaved needle, needle"));
}

TEST_F(ProjectSearchTest, TheFileIdentityAWalkSawFindsOpenDocumentsWithoutResolvingOtherPaths)
{
    const QString open = write(QStringLiteral("open.txt"), "text");
    const QString other = write(QStringLiteral("other.txt"), "text");
    const QString link = root + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(open, link));
    const FileIdentity openIdentity = *FileIdentity::ofPath(open);
    OpenDocumentSnapshot snapshot;
    snapshot.insert(open, OpenDocumentText { QStringLiteral("unsaved"), 0, 0, {}, {} });
    // The snapshot knows the document by its file's identity, so the link is found by the same
    // identity under a different path.
    EXPECT_TRUE(snapshot.find(open, openIdentity));
    EXPECT_TRUE(snapshot.find(link, openIdentity));
    EXPECT_FALSE(snapshot.find(other, *FileIdentity::ofPath(other)));
    EXPECT_TRUE(snapshot.find(open, FileIdentity())); // not looked at: by path

    // Saved by renaming a new file over it since: a new identity, the same path.
    const QString saved = write(QStringLiteral("saved.tmp"), "saved");
    // Renaming puts a different file at the old path, so the identity the snapshot took at
    // insertion no longer fits.
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(open).constData()), 0);
    // Without a new identity the lookup below would prove nothing about falling back to the path.
    ASSERT_NE(*FileIdentity::ofPath(open), openIdentity);
    EXPECT_TRUE(snapshot.find(open, *FileIdentity::ofPath(open)));

    // A document whose file is gone has no identity: every lookup goes by the path.
    OpenDocumentSnapshot gone;
    // The file does not exist yet when the document is inserted, so there is no identity to store
    // with it.
    gone.insert(root + QStringLiteral("/gone.txt"), OpenDocumentText {});
    EXPECT_FALSE(gone.find(other, *FileIdentity::ofPath(other)));
    // The file now appears and has an identity, but one the snapshot never saw; the document must
    // still be found by its path.
    write(QStringLiteral("gone.txt"), "back");
    EXPECT_TRUE(gone.find(root + QStringLiteral("/gone.txt"), *FileIdentity::ofPath(root + QStringLiteral("/gone.txt"))));
}

TEST_F(ProjectSearchTest, CountsAgreeWithACommandLineSearcher)
{
    // Hidden files, an excluded folder, a binary file, CRLF and Latin-1 text.
    write(QStringLiteral("src/main.c"), "size_t n; std::size_t m;\nstd::int32_t foo(size_t foo_t);\n");
    write(QStringLiteral("src/crlf.h"), "size_t a;\r\nfoo std::uint8_t\r\nfoo\r\n");
    // The "size_t" inside "size_tt" counts for the plain search, which makes 2 here; the bytes
    // \xe9 and \xef make the file invalid as UTF-8.
    write(QStringLiteral("src/latin1.txt"), "caf\xe9 size_t na\xefve\nfoo std::wint_t size_tt\n");
    // Eleven bytes with two zeros in the middle. It holds both search words, so it would show in
    // the counts if binary files were searched.
    write(QStringLiteral("src/data.bin"), QByteArray("size_t\0\0foo", 11));
    write(QStringLiteral(".hidden/h.c"), "size_t foo");
    write(QStringLiteral(".dot.c"), "foo foo");
    write(QStringLiteral("vendor/v.c"), "size_t foo");
    write(QStringLiteral("deep/a/b/c.cpp"), "foobar foo::bar std::ptrdiff_t size_t*size_t");
    // Larger than the pieces a literal is matched in as it is read (128 KiB and room for the text): the
    // first "size_t" is cut by the first piece's edge; a two-byte character comes before the second.
    const qsizetype piece = 128 * 1024;
    const QByteArray first = QByteArray(piece + 3, 'x') + "size_t\n";
    const QByteArray second = QByteArray(piece - 3, 'y') + "\xC3\xA9" + "size_t\n";
    write(QStringLiteral("src/long.c"), first + second);
    search.excludedDirectories = QStringLiteral("vendor");

    struct Case {
        const char* text;
        TextFinderMatchingType type;
        QStringList rgArguments;
        bool hidden;
        Counts expected;
    };
    const QList<Case> cases {
        { "size_t", TextFinderMatchingType::Contains, { QStringLiteral("-F") }, false,
            { { "src/main.c", 3 }, { "src/crlf.h", 1 }, { "src/latin1.txt", 2 }, { "deep/a/b/c.cpp", 2 },
                { "src/long.c", 2 } } },
        { "\\bstd::\\w+_t\\b", TextFinderMatchingType::RegularExpression, {}, true,
            { { "src/main.c", 2 }, { "src/crlf.h", 1 }, { "src/latin1.txt", 1 }, { "deep/a/b/c.cpp", 1 } } },
        { "foo", TextFinderMatchingType::FullWord, { QStringLiteral("-w"), QStringLiteral("-F") }, true,
            { { "src/main.c", 1 }, { "src/crlf.h", 2 }, { "src/latin1.txt", 1 }, { "deep/a/b/c.cpp", 1 },
                { ".hidden/h.c", 1 }, { ".dot.c", 2 } } },
    };
    // The path is empty where the tool is not installed; the expected table is then the only
    // check.
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        search.searchHiddenFiles = c.hidden;
        search.reset();
        run(QString::fromLatin1(c.text), c.type);
        EXPECT_EQ(counts(), c.expected);
        if (c.type == TextFinderMatchingType::Contains) {
            QList<Range> ranges;
            for (const SearchResultHeaderPtr& header : search.items()) {
                if (header->URL.toLocalFile().endsWith(QStringLiteral("/long.c"))) {
                    for (const SearchResultItemPtr& item : header->children)
                        ranges.append(item->matchRange());
                }
            }
            // The first line is 131082 characters long, then come 131069 letters and one accented
            // character, which gives 262152. In bytes the match lies one further on, because that
            // character takes two.
            const Index second = first.size() + (piece - 3) + 1;
            EXPECT_EQ(ranges, (QList<Range> { Range(piece + 3, 6), Range(second, 6) }));
        }
        if (rg.isEmpty())
            continue;
        QProcess process;
        // These options bring the tool in line with the search settings: it counts matches instead
        // of lines, pays no heed to ignore files and leaves out the same folder.
        QStringList arguments { QStringLiteral("--count-matches"), QStringLiteral("--no-ignore"),
            QStringLiteral("--no-messages"), QStringLiteral("-g"), QStringLiteral("!vendor") };
        if (c.hidden)
            arguments << QStringLiteral("--hidden");
        // The double dash ends the options, so the search text cannot be taken for one.
        arguments << c.rgArguments << QStringLiteral("--") << QString::fromLatin1(c.text) << QStringLiteral(".");
        process.setWorkingDirectory(root);
        process.start(rg, arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        Counts fromRg;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            // Each line reads path:count. The last colon is the one that separates them, as a path
            // may hold colons too, and the empty piece after the final line break has none and is
            // skipped.
            const qsizetype colon = line.lastIndexOf(':');
            if (colon > 0)
                fromRg[QString::fromUtf8(line.left(colon)).remove(0, line.startsWith("./") ? 2 : 0)] = line.mid(colon + 1).toInt();
        }
        EXPECT_EQ(counts(), fromRg) << "rg " << qPrintable(arguments.join(QLatin1Char(' ')));
    }
}

TEST_F(ProjectSearchTest, FilesRuledOutBeforeDecodingAreOnlyThoseWithoutAMatch)
{
    // Files without the text are not decoded; these hold it only once decoded, or only when case is
    // ignored through Unicode folding (the Kelvin sign is a "k").
    write(QStringLiteral("ascii.txt"), "a kelvin b KELVIN\n");
    // The literal is split because the "e" that follows would otherwise be read as another hex
    // digit of the escape.
    write(QStringLiteral("kelvin.txt"), "\xE2\x84\xAA" "elvin\n");
    write(QStringLiteral("latin1.txt"), "caf\xe9 kelvin\n");
    // Fourteen bytes: the byte-order mark and six letters of two bytes each. The zero bytes
    // between the letters mean that the word never stands in the raw bytes as typed.
    write(QStringLiteral("utf16.txt"), QByteArray("\xFF\xFEk\0e\0l\0v\0i\0n\0", 14));
    write(QStringLiteral("none.txt"), "nothing here\n");
    search.textFinder().setIgnoreCase(true);
    run(QStringLiteral("kelvin"));
    // Ignoring case, ascii.txt counts twice, for "kelvin" and "KELVIN", and the Kelvin sign
    // matches as a "k".
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("ascii.txt"), 2 }, { QStringLiteral("kelvin.txt"), 1 },
                            { QStringLiteral("latin1.txt"), 1 }, { QStringLiteral("utf16.txt"), 1 } }));
    search.textFinder().setIgnoreCase(false);
    search.reset();
    run(QStringLiteral("kelvin"));
    // With case kept, the capitals and the Kelvin sign no longer match, while the Latin-1 and
    // UTF-16 files must still be decoded and found.
    EXPECT_EQ(counts(), (Counts { { QStringLiteral("ascii.txt"), 1 }, { QStringLiteral("latin1.txt"), 1 },
                            { QStringLiteral("utf16.txt"), 1 } }));
}

// Names are matched as the walk meets them and only those that may match are kept: the names found, their
// order and the contents beside them are what matching every name would give, for every kind of pattern.
TEST_F(ProjectSearchTest, NamesAreFoundInWalkOrderBesideTheirContents)
{
    write(QStringLiteral("needle/a.txt"), "a needle\n");
    write(QStringLiteral("Needle.c"), "nothing\n");
    write(QStringLiteral("other.txt"), "needle needle\n");
    write(QStringLiteral("sub/needle_x.c"), "needle\n");
    write(QString::fromUtf8("sub/\xE2\x84\xAA" "elvin.txt"), "kelvin\n"); // the Kelvin sign folds onto "k"
    write(QString::fromUtf8("sub/\xC3\xA9needle.txt"), "x\n");
    struct Case {
        const char* text;
        TextFinderMatchingType type;
        bool ignoreCase;
        int mode;
        std::vector<const char*> expected; // each item in the order of the results, "name:" + path for a name
    };
    // A folder's name comes with its siblings, ahead of the files inside it, so "needle" leads
    // while "needle/a.txt" follows other.txt. For a single file the name match comes before its
    // contents matches. An entry listed twice stands for two matches.
    const QList<Case> cases {
        { "needle", TextFinderMatchingType::Contains, false, ProjectSearchModeBoth,
            { "name:needle", "other.txt", "other.txt", "needle/a.txt", "name:sub/needle_x.c", "sub/needle_x.c",
                "name:sub/\xC3\xA9needle.txt" } },
        { "needle", TextFinderMatchingType::Contains, true, ProjectSearchModeNames,
            { "name:needle", "name:Needle.c", "name:sub/needle_x.c", "name:sub/\xC3\xA9needle.txt" } },
        { "kelvin", TextFinderMatchingType::Contains, true, ProjectSearchModeBoth,
            { "name:sub/\xE2\x84\xAA" "elvin.txt", "sub/\xE2\x84\xAA" "elvin.txt" } },
        { "^N\\w+\\.c$", TextFinderMatchingType::RegularExpression, false, ProjectSearchModeBoth,
            { "name:Needle.c" } },
        // "é" is a letter: no word begins at the "n" after it.
        { "needle", TextFinderMatchingType::FullWord, false, ProjectSearchModeNames, { "name:needle" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        search.reset();
        search.setSearchMode(c.mode);
        search.textFinder().setIgnoreCase(c.ignoreCase);
        run(QString::fromUtf8(c.text), c.type);
        // Collected as a list rather than through counts(), whose map would lose the order.
        QStringList found;
        for (const SearchResultHeaderPtr& header : search.items()) {
            const QString path = header->URL.toLocalFile().mid(root.size() + 1);
            for (const SearchResultItemPtr& item : header->children)
                found << (item->searchMode == ProjectSearchModeNames ? QStringLiteral("name:") + path : path);
        }
        QStringList expected;
        for (const char* item : c.expected)
            expected << QString::fromUtf8(item);
        EXPECT_EQ(found, expected);
    }
}

TEST_F(ProjectSearchTest, LinkCyclesFifosAndDevicesNeitherTrapNorStallTheSearch)
{
    write(QStringLiteral("a/needle.txt"), "needle");
    // The first link leads back to its own folder and the second up to the root; a walk that
    // followed them without keeping track would go round for ever.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/a/loop")));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/a/up")));
    // Opening a pipe for reading blocks until someone writes to it, and nobody does here. The
    // device linked below is the opposite trap: reading it never comes to an end.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + QStringLiteral("/a/pipe.txt")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a/pipe.txt"), root + QStringLiteral("/pipe-link.txt")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), root + QStringLiteral("/zero.txt")));
    search.setSearchMode(ProjectSearchModeBoth);
    // Binary files are let in, so that it is not the binary rule that keeps the pipe and the
    // device from being read.
    search.searchBinaryFiles = true;
    // A single letter keeps the sums easy to check: "needle" has three, in the name and again in
    // the contents, while "pipe" and "zero" have one each. The names "loop" and "up" have none, so
    // the two cyclic links leave no entry.
    run(QStringLiteral("e"));
    // Names only for the links, the pipe and the device; contents for the one real file.
    const Counts expected { { QStringLiteral("name:a/needle.txt"), 3 }, { QStringLiteral("a/needle.txt"), 3 },
        { QStringLiteral("name:a/pipe.txt"), 1 }, { QStringLiteral("name:pipe-link.txt"), 1 },
        { QStringLiteral("name:zero.txt"), 1 } };
    Counts found = counts();
    // The temporary folder's own name is random and may or may not contain the letter.
    found.remove(QStringLiteral("name:."));
    EXPECT_EQ(found, expected);

    // Chosen directly, a pipe or a device is not opened either.
    search.setSearchURLs({ QUrl::fromLocalFile(root + QStringLiteral("/a/pipe.txt")), QUrl::fromLocalFile(QStringLiteral("/dev/zero")) });
    search.setSearchMode(ProjectSearchModeContents);
    search.reset();
    run(QStringLiteral("e"));
    EXPECT_TRUE(search.items().isEmpty());
}

// Whatever bytes a name holds, its file is searched under that name and no other: a name that is not
// UTF-8 beside the name its replacement characters would spell, control characters, a leading dash, the
// longest name, names that differ only in composition or case, a folder of such a name. A socket, a
// dangling link and a sparse file far past the size limit are passed over without a stall.
TEST_F(ProjectSearchTest, EveryNameIsSearchedAsItsOwnBytes)
{
    // 251 letters and the extension make 255 bytes, the usual limit for one name on Linux file
    // systems.
    const QByteArray longest = QByteArray(251, 'n') + ".txt";
    const QList<QByteArray> withNeedle { "bad\xff.txt", "new\nline.txt", "tab\tname.txt", "-rf.txt", longest,
        "caf\xc3\xa9.txt", "cafe\xcc\x81.txt", "Case.txt", "case.txt", "dir\xfe/inside\x80.txt" };
    // The name has the UTF-8 bytes of the replacement character where its neighbour has \xff. If
    // names were converted with loss, this file would be read in the other's place, and it holds
    // no match.
    ASSERT_TRUE(writeEntry(root, "bad\xef\xbf\xbd.txt", "not here\n"));
    // Calls the system function by its global name, since the fixture has a mkdir of its own that
    // takes a QString.
    ASSERT_EQ(::mkdir(QByteArray(QFile::encodeName(root) + "/dir\xfe").constData(), 0755), 0);
    // Removes the entries by their raw bytes, also when an assertion ends the test early, because
    // names that are not UTF-8 may not survive a conversion to QString. The inner file goes before
    // its folder, as rmdir takes only empty folders.
    const auto cleanUp = qScopeGuard([&] {
        const QByteArray folder = QFile::encodeName(root);
        ::unlink(QByteArray(folder + "/dir\xfe/inside\x80.txt").constData());
        ::rmdir(QByteArray(folder + "/dir\xfe").constData());
        for (const QByteArray& name : entryNames(root))
            ::unlink(QByteArray(folder + '/' + name).constData());
    });
    // Each file's needle is at a place of its own, which tells which file a match was read from.
    for (qsizetype i = 0; i < withNeedle.size(); ++i)
        ASSERT_TRUE(writeEntry(root, withNeedle[i], QByteArray(i, '-') + "needle\n")) << withNeedle[i].toHex().toStdString();

    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    const auto closeSocket = qScopeGuard([&] { ::close(listening); });
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(root) + "/needle.sock";
    // A socket path must fit the small fixed array of the address. Strictly less leaves room for
    // the closing zero, which the zeroed struct supplies.
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    ASSERT_EQ(::symlink("/nowhere/needle.txt", QByteArray(QFile::encodeName(root) + "/dangling.txt").constData()), 0);
    {
        // The block closes the file before the search begins. Its size is set to 64 GiB without
        // that much being written; the match at its start must not be reported, as the file is
        // over the size limit.
        QFile huge(root + QStringLiteral("/huge.txt"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write("needle\n");
        ASSERT_TRUE(huge.resize(qint64(64) << 30));
    }

    search.setSearchMode(ProjectSearchModeContents);
    run(QStringLiteral("needle"));
    QList<QByteArray> found;
    for (const SearchResultHeaderPtr& header : search.items()) {
        const QByteArray path = encodeFileName(header->URL.toLocalFile());
        found.append(path.mid(QFile::encodeName(root).size() + 1));
        ASSERT_EQ(header->children.size(), 1) << path.toHex().toStdString();
        // The file at place i begins with i dashes, so its match must lie at i: for the tab name,
        // third in the list, at 2. A name that is not in the list gives -1 and fails too.
        EXPECT_EQ(header->children.first()->matchRange().location, withNeedle.indexOf(found.last()))
            << path.toHex().toStdString();
    }
    QList<QByteArray> expected = withNeedle;
    // Only the set of names matters here, so both lists are sorted to take the walk order out of
    // the comparison.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(ProjectSearchTest, StartingAndStoppingWhileFilesAreReadNeverDeadlocks)
{
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), QByteArray("needle ").repeated(2000));
    const QString open = root + QStringLiteral("/d0/f0.txt");
    int snapshots = 0;
    OpenDocumentSnapshot::setProvider([&] {
        ++snapshots;
        OpenDocumentSnapshot snapshot;
        snapshot.insert(open, OpenDocumentText { QStringLiteral("needle"), 4, 0, {}, {} });
        return snapshot;
    });
    // Each file is 14000 bytes, so a batch fills up after about five of them and a search has many
    // batches to be interrupted in.
    search.batchLimit = 64 * 1024;
    // A deadlock would hold the test up to its own time limit.
    for (int i = 0; i < 1000; ++i) {
        // The text alternates, so each round differs from the one just stopped and has to start a
        // new search.
        search.textFinder().setSearchString(i % 2 ? QStringLiteral("needle") : QStringLiteral("need"));
        ASSERT_TRUE(search.startSearchIfNeeded());
        // Lets events run for up to 0 to 6 milliseconds, so that the stop falls at a different
        // stage of the work from round to round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, i % 7);
        search.stopSearching();
    }
    // The open documents are captured once for each start, not once per file or batch.
    EXPECT_EQ(snapshots, 1000);
    run(QStringLiteral("needle"));
    // 299 files with 2000 matches each, and one match from the open document that stands in for
    // d0/f0.txt: 598001.
    EXPECT_EQ(search.matchCount(), 299 * 2000 + 1);
}

TEST_F(ProjectSearchTest, AFileReadForDisplayIsKeptForASecond)
{
    const QString path = write(QStringLiteral("shown.txt"), "caf\xe9");
    const QUrl url = QUrl::fromLocalFile(path);
    const std::optional<ProjectFileText> first = search.searchStringForURL(url, 0, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, QStringLiteral("caf\u00e9")); // not UTF-8: the 8-bit fallback
    write(QStringLiteral("shown.txt"), "changed");
    // With true as the last argument the text read before is given again, although the file has
    // changed; with false, as on the next line, the file itself is read.
    EXPECT_EQ(search.searchStringForURL(url, 0, true)->text, first->text);
    EXPECT_EQ(search.searchStringForURL(url, 0, false)->text, QStringLiteral("changed"));
    // A little over the second for which the text is kept, so the next call has to read the file
    // again.
    QThread::msleep(1100);
    EXPECT_EQ(search.searchStringForURL(url, 0, true)->text, QStringLiteral("changed"));
    // A preferred encoding that decodes the file wins; one that does not falls back to detection.
    write(QStringLiteral("shown.txt"), QByteArray("\xff\xfe" "a\0", 4));
    // The four bytes are a little-endian UTF-16 mark and one letter, so detection gives back the
    // single "a" without the mark.
    EXPECT_EQ(search.searchStringForURL(url, 0, false)->text, QStringLiteral("a"));
    // A URL that does not name a local file gives no text at all.
    EXPECT_FALSE(search.searchStringForURL(QUrl(QStringLiteral("https://example.invalid/x")), 0, false));
}

TEST_F(ProjectSearchTest, NothingToSearchBeeps)
{
    search.setSearchURLs({});
    search.textFinder().setSearchString(QStringLiteral("x"));
    // The text is valid, so the empty list of places is what refuses the start, and the user hears
    // one beep for it.
    EXPECT_FALSE(search.startSearchIfNeeded());
    EXPECT_EQ(view.beeps, 1);
}

} // namespace

namespace {

// The finder reads the search's text on the main thread: it gets what the search threads read, with the
// matches in their places, and no file is opened for it (the files are gone by then).
TEST_F(ProjectSearchTest, TheMainThreadReadsTheTextFromTheSearchNotFromTheFiles)
{
    write(QStringLiteral("a.txt"), "one needle two needle\n");
    write(QStringLiteral("b.txt"), "needle\n");
    run(QStringLiteral("needle"));
    ASSERT_EQ(search.matchCount(), 3);
    // From here on the text can come only from what the search has kept in memory.
    ASSERT_TRUE(QDir(root).removeRecursively());
    const TextFinderClient& client = search;
    const std::optional<Index> length = client.stringLength();
    ASSERT_TRUE(length && *length > 0);
    QString text;
    // Walks the text piece by piece, each time from the end of the last one. The assertion that a
    // piece ends beyond the index also keeps the loop from running for ever.
    for (Index index = 0; index < *length;) {
        const std::optional<TextFinderStringPiece> piece = client.stringAtIndex(index);
        ASSERT_TRUE(piece && piece->range.end() > index);
        text += piece->string;
        index = piece->range.end();
    }
    // The pieces together must be exactly as long as announced, with no gap or overlap between
    // them.
    EXPECT_EQ(text.size(), *length);
    EXPECT_EQ(text.count(QStringLiteral("needle")), 3) << text.toStdString();
    EXPECT_FALSE(search.isSearching()) << "the read starts no search";
}

// A search the user stopped is not started again by the finder's next read of the text; a changed
// search is.
TEST_F(ProjectSearchTest, AStoppedSearchStartsAgainOnlyWhenItChanges)
{
    for (int i = 0; i < 200; ++i)
        write(QStringLiteral("d/f%1.txt").arg(i), "needle\n");
    search.textFinder().setSearchString(QStringLiteral("needle"));
    ASSERT_TRUE(search.startSearchIfNeeded());
    // This is the user's stop, which the search has to remember: the same settings must not start
    // it again on a later read.
    search.cancelSearching();
    EXPECT_FALSE(search.isSearching());
    // Called for its effect alone, since asking for the length is a read that may start a search.
    static_cast<const TextFinderClient&>(search).stringLength();
    EXPECT_FALSE(search.isSearching()) << "the read restarted the stopped search";
    search.textFinder().setSearchString(QStringLiteral("needles"));
    static_cast<const TextFinderClient&>(search).stringLength();
    // Either sign will do, whether the new search is still running or has already come to its end.
    EXPECT_TRUE(search.isSearching() || search.currentSearch()) << "a changed search starts";
    // Lets the new search finish before the fixture takes its folder and its view away.
    ASSERT_TRUE(waitUntil([&] { return !search.isSearching(); }, 60000));
}

} // namespace

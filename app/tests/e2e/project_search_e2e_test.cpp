// The project search engine in the assembled program: it searches a real folder, and the open documents'
// unsaved text takes the place of their files on disk.
#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "find/project/project_search.h"

#include <QFileInfo>
#include <QMap>

namespace qv::e2e {
namespace {

class ProjectSearchE2E : public E2ETest {
protected:
    ProjectSearch& engine() { return *Program::shared().services().projectSearch; }

    void search(const QString& folder, const QString& text)
    {
        ProjectSearch& search = engine();
        search.reset();
        search.setSearchMode(ProjectSearchModeBoth);
        search.setSearchURLs({ QUrl::fromLocalFile(folder) });
        search.textFinder().setIgnoreCase(false);
        search.textFinder().setSearchString(text);
        ASSERT_TRUE(search.startSearchIfNeeded());
        ASSERT_TRUE(waitUntil([&] { return !search.isSearching(); }, 30000));
    }

    SearchResultHeaderPtr header(const QString& name)
    {
        for (const SearchResultHeaderPtr& h : engine().items()) {
            if (h->URL.fileName() == name)
                return h;
        }
        return nullptr;
    }
};

TEST_F(ProjectSearchE2E, UnsavedTextOfOpenDocumentsIsSearchedAndMatchesFollowEdits)
{
    const QString edited = writeFile(QStringLiteral("project/src/edited.txt"), "nothing on disk\n");
    const QString closed = writeFile(QStringLiteral("project/src/closed.txt"), "a needle here\n");
    const QString folder = QFileInfo(edited).absolutePath().section(QLatin1Char('/'), 0, -2);

    Editor& e = open(edited);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("needle typed, not saved"));
    ASSERT_TRUE(text().contains(QLatin1String("needle typed")));

    search(folder, QStringLiteral("needle"));
    ASSERT_TRUE(header(QStringLiteral("edited.txt")));
    ASSERT_TRUE(header(QStringLiteral("closed.txt")));
    EXPECT_EQ(engine().matchesLabelForFooter(true), QStringLiteral("2 matches (in 2 files)"));

    const SearchResultItemPtr typed = header(QStringLiteral("edited.txt"))->children.first();
    EXPECT_EQ(typed->matchedCharacters, QStringLiteral("needle"));
    EXPECT_EQ(typed->matchRange(), Range(16, 6));
    EXPECT_EQ(header(QStringLiteral("edited.txt"))->document.data(), static_cast<QObject*>(program().document()));
    EXPECT_EQ(typed->editor.data(), &e);

    // Typing before the match moves it; the closed file's match stays.
    press(QStringLiteral("Ctrl+Home"));
    type(QStringLiteral(">> "));
    EXPECT_EQ(typed->matchRange(), Range(19, 6));
    EXPECT_EQ(e.text().mid(typed->matchRange().location, 6), QStringLiteral("needle"));
    const SearchResultItemPtr onDisk = header(QStringLiteral("closed.txt"))->children.first();
    EXPECT_TRUE(onDisk->editor.isNull());
    EXPECT_EQ(onDisk->matchRange(), Range(2, 6));

    // Nothing was written: the search reads.
    EXPECT_EQ(fileBytes(edited), QByteArray("nothing on disk\n"));
    EXPECT_EQ(fileBytes(closed), QByteArray("a needle here\n"));

    // A match whose text was replaced covers the new text: deleted, it is empty where it was.
    e.setSelectedRanges({ Range(19, 6) });
    press(QStringLiteral("Backspace"));
    EXPECT_EQ(typed->matchRange(), Range(19, 0));

}

TEST_F(ProjectSearchE2E, AFileNameMatchOfAnOpenDocumentDoesNotMoveWithItsText)
{
    const QString path = writeFile(QStringLiteral("names/needle.txt"), "text\n");
    open(path);
    search(QFileInfo(path).absolutePath(), QStringLiteral("needle"));
    const SearchResultHeaderPtr h = header(QStringLiteral("needle.txt"));
    ASSERT_TRUE(h);
    ASSERT_EQ(h->children.size(), 1);
    type(QStringLiteral("more "));
    EXPECT_EQ(h->children.first()->matchRange(), Range(0, 6));
}

TEST_F(ProjectSearchE2E, AScopeSelectorKeepsOnlyMatchesItCoversInTheFilesGrammar)
{
    const QString path = writeFile(QStringLiteral("scoped/needle.py"), "needle = 1  # needle here\nprint('needle')\n");
    writeFile(QStringLiteral("scoped/plain.qqq"), "needle\n");
    engine().scopeSelector = QStringLiteral("comment");
    search(QFileInfo(path).absolutePath(), QStringLiteral("needle"));
    engine().scopeSelector.clear();
    const SearchResultHeaderPtr python = header(QStringLiteral("needle.py"));
    ASSERT_TRUE(python);
    QList<QPair<int, Range>> found;
    for (const SearchResultItemPtr& item : python->children)
        found.append({ item->searchMode, item->matchRange() });
    // The file's name, and the one match inside the comment.
    EXPECT_EQ(found, (QList<QPair<int, Range>> { { ProjectSearchModeNames, Range(0, 6) }, { ProjectSearchModeContents, Range(14, 6) } }));
    EXPECT_FALSE(header(QStringLiteral("plain.qqq"))) << "a file without a grammar has no comments";
}

TEST_F(ProjectSearchE2E, MatchesAfterMultibyteCharactersAndCRLFLinesLandOnTheMatchedTextOnceOpened)
{
    // Multibyte characters and CRLF lines before the matches; a Latin-1 file is read by a fallback encoding.
    const QString path = writeFile(QStringLiteral("bytes/utf8.txt"),
        "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\r\nint size_t;\r\n\xE2\x82\xAC std::size_t x;\r\n");
    const QString latin1 = writeFile(QStringLiteral("bytes/latin1.txt"), "caf\xE9 size_t\n");
    // A literal is matched as a file is read, 128 KiB at a time with room for the text: this match is cut
    // by the first piece's edge, after a two-byte character.
    const QByteArray lines = QByteArray(99, 'x').append('\n').repeated(1310) + QByteArray(72, 'y');
    const QString large = writeFile(QStringLiteral("bytes/large.txt"), lines + "\xC3\xA9 size_t\n");
    const QString folder = QFileInfo(path).absolutePath();
    // Each file's contents matches, as (range, matched characters).
    using Found = QMap<QString, QList<QPair<Range, QString>>>;
    const auto found = [&] {
        Found result;
        for (const SearchResultHeaderPtr& h : engine().items()) {
            for (const SearchResultItemPtr& item : h->children) {
                if (item->searchMode == ProjectSearchModeContents)
                    result[h->URL.toLocalFile()].append({ item->matchRange(), item->matchedCharacters });
            }
        }
        return result;
    };
    search(folder, QStringLiteral("size_t"));
    const Found literal = found();
    engine().textFinder().setMatchingType(TextFinderMatchingType::RegularExpression);
    search(folder, QStringLiteral("\\bsize_t\\b"));
    engine().textFinder().setMatchingType(TextFinderMatchingType::Contains);
    const Found regex = found();
    EXPECT_EQ(literal, regex);
    ASSERT_EQ(literal.value(path).size(), 2);
    ASSERT_EQ(literal.value(latin1).size(), 1);
    ASSERT_EQ(literal.value(large).size(), 1);

    // Opened, the files hold the matched characters at the matches' ranges.
    for (const QString& file : { path, latin1, large }) {
        Editor& e = open(file);
        for (const auto& [range, characters] : literal.value(file)) {
            EXPECT_EQ(characters, QStringLiteral("size_t"));
            EXPECT_EQ(e.text().mid(range.location, range.length), characters) << file.toStdString();
        }
    }
}

} // namespace
} // namespace qv::e2e

/*
 * Runs PathCompletionModule against a real folder tree in a temporary directory and checks which
 * folders and files it lists for the path before the caret. Many tests put the path into a C
 * string literal and let the module find it there through the parsed scopes. The command line test
 * instead sets the search, void, unescape and ignored ranges itself, and these stay on the module
 * until they are set again. Relative paths start from the folder of the document path handed in,
 * here the project's doc.c. The last test covers the cap on entries and a request cancelled on its
 * own thread.
 */
#include "completion/modules/path_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "platform/background_thread.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <thread>

namespace qv::test {
namespace {

class PathModule : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        ShippedGrammarScopes::SetUp();
        ASSERT_TRUE(folder.isValid());
        project = folder.path() + "/p";
        // Folders come first, because opening a file for writing does not create its parent
        // folder. "p/src/sub" stays empty on purpose: one test lists it.
        for (const char* dir : { "p/src/sub", "p/src/my-folder", "p/a b", "p/lib" })
            QDir(folder.path()).mkpath(QString::fromLatin1(dir));
        for (const char* file : { "p/doc.c", "p/src/main.c", "p/src/my-file.h", "p/src/.hidden", "p/a b/inner.txt",
                 "p/My File(1).txt" })
            touch(folder.path() + u'/' + QString::fromLatin1(file));
    }
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SortFoldersOnTop"));
        ShippedGrammarScopes::TearDown();
    }
    // Creates an empty file. A failed ASSERT_TRUE leaves this helper only; the caller goes on,
    // with the failure recorded.
    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    }
    // Completes in a C string literal holding `path`, the caret at its end and the completion range over
    // the word characters before it.
    std::optional<CompletionEntryList> inCString(PathCompletionModule& module, const QString& path)
    {
        const QString text = "const char *p = \"" + path + "\";";
        // The text ends in a quote and a semicolon, so two characters back is just inside the
        // literal, after the path.
        const Index caret = text.size() - 2;
        Index start = caret;
        // Stops at any character that is no letter, digit or underscore. For "./src/my-fi" the
        // range covers just "fi", and the "my-" before it is what the module has to report as an
        // extra length of 3.
        while (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == u'_'))
            --start;
        return module.dynamicCompletions(Range(start, caret - start), *parsed(text, "source.c"), project + "/doc.c",
            std::nullopt, context);
    }
    // A set, so the comparison ignores the order of the listing and would not notice a name listed
    // twice.
    static QSet<QString> names(const std::optional<CompletionEntryList>& entries)
    {
        const QStringList list = strings(entries);
        return QSet<QString>(list.begin(), list.end());
    }
    // Gives the first match or null, so callers that cannot be sure of the entry assert it before
    // use.
    static CompletionPtr itemNamed(const std::optional<CompletionEntryList>& entries, const QString& name)
    {
        for (const CompletionPtr& item : items(entries))
            if (item->string == name)
                return item;
        return nullptr;
    }

    QTemporaryDir folder;
    QString project;
    CompletionContext context;
};

TEST_F(PathModule, AStringThatStartsLikeAPathListsItsFolder)
{
    PathCompletionModule module;
    // The whole folder is expected whatever has been typed of the last name: "./src/ma" lists
    // "sub" and ".hidden" too. "../p/l" goes up from the project and back into it, so it equals
    // "./". The empty folder still answers with an entry, just without items.
    const struct {
        const char* path;
        QSet<QString> names;
        uint extra;
    } cases[] = {
        { "./src/ma", { "sub", "my-folder", "main.c", "my-file.h", ".hidden" }, 0 },
        { "./src/my-fi", { "sub", "my-folder", "main.c", "my-file.h", ".hidden" }, 3 },
        { "./", { "src", "a b", "lib", "doc.c", "My File(1).txt" }, 0 },
        { "../p/l", { "src", "a b", "lib", "doc.c", "My File(1).txt" }, 0 },
        { "./src/sub/", {}, 0 },
    };
    for (const auto& c : cases) {
        const auto answer = inCString(module, QString::fromLatin1(c.path));
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(names(answer), c.names) << c.path;
        EXPECT_EQ(answer->first()->scope(), QStringLiteral("- comment"));
        for (const CompletionPtr& item : items(answer)) {
            EXPECT_EQ(item->extraCompletionRangeLength, c.extra) << c.path;
            EXPECT_TRUE(item->customExtraCompletionRangeLength && item->dynamic);
        }
    }

    const auto listed = inCString(module, "./src/ma");
    const CompletionPtr sub = itemNamed(listed, "sub");
    const CompletionPtr main = itemNamed(listed, "main.c");
    ASSERT_TRUE(sub && main);
    EXPECT_EQ(sub->kind, "folder");
    EXPECT_EQ(sub->insertion, "/");
    EXPECT_EQ(main->kind, "file");
    EXPECT_TRUE(main->insertion.isEmpty());
    EXPECT_TRUE(main->display.isEmpty()) << "only rows of the root folder get a display";
    // The description: the full path, a blank, and the link to the entry.
    const AttributedStringValue description = sub->description.value<AttributedStringValue>();
    const QString subPath = project + "/src/sub";
    EXPECT_EQ(description.qString(), subPath + "/ " + QChar(AttachmentCharacter));
    // The last character is the attachment, and it carries both the link and the attachment
    // attribute.
    const QVariant link = description.attribute(LinkAttributeName, description.length() - 1, nullptr);
    EXPECT_EQ(link.toUrl(), QUrl("quorvel://" + QUrl::fromLocalFile(subPath).path()));
    EXPECT_TRUE(description.attribute(AttachmentAttributeName, description.length() - 1, nullptr).isValid());
}

TEST_F(PathModule, OutsideAPathNothingIsOffered)
{
    PathCompletionModule module;
    // "lib" and "src" are existing folders, but without a leading "./" the text does not count as
    // a path. "./nosuch/x" and "./doc.c/x" do start like paths, yet the part before the last slash
    // is missing or is a file.
    for (const char* path : { "lib/x", "src", "", "./nosuch/x", "./doc.c/x" })
        EXPECT_FALSE(inCString(module, QString::fromLatin1(path))) << path;
    // Not in a string at all.
    const QString code = "int x = ./sr";
    EXPECT_FALSE(module.dynamicCompletions(Range(code.size() - 2, 2), *parsed(code, "source.c"), project + "/doc.c",
        std::nullopt, context));
    // Without a file, only absolute and home paths.
    const QString relative = "\"./s\"";
    EXPECT_FALSE(module.dynamicCompletions(Range(3, 1), *parsed(relative, "source.c"), "Untitled", std::nullopt, context));
}

TEST_F(PathModule, HomeAndRootFolders)
{
    PathCompletionModule module;
    // A marker file makes the check independent of whatever else the home folder holds.
    touch(QDir::homePath() + "/home-marker.txt");
    EXPECT_TRUE(names(inCString(module, "~/")).contains("home-marker.txt"));
    const auto root = inCString(module, "/");
    const CompletionPtr usr = itemNamed(root, "usr");
    ASSERT_TRUE(usr);
    EXPECT_EQ(usr->display, "/usr/") << "rows of the root folder show the leading slash";
}

TEST_F(PathModule, FoldersRankFirstWithSortFoldersOnTop)
{
    PathCompletionModule module;
    for (const bool onTop : { true, false }) {
        // The same module serves both passes, so the default has to be read at each request and
        // not once when the module is made.
        UserDefaults::standard().setBool(onTop, QStringLiteral("SortFoldersOnTop"));
        const auto answer = inCString(module, "./");
        EXPECT_EQ(itemNamed(answer, "src")->priority, onTop ? 1 : 0);
        EXPECT_EQ(itemNamed(answer, "doc.c")->priority, 0);
    }
}

TEST_F(PathModule, ExplicitRangesEscapesAndFileTypes)
{
    // A command line as a configuring module sets it up: the whole line may hold paths, backslash escapes
    // apply, names are escaped in the result.
    const QString line = "cat " + project + "/a\\ b/../M";
    const auto scopes = parsed(line, "source.shell");
    PathCompletionModule module;
    // With an explicit search range the path need not stand in a string literal, as it must in the
    // C tests.
    module.setPathSearchRanges(QList<Range> { Range(0, line.size()) });
    module.setVoidRanges(QList<Range> {});
    module.setUnescapeMetaCharactersInRanges({ Range(0, line.size()) });
    module.setEscapeMetaCharactersInResult(true);
    const auto answer = module.dynamicCompletions(Range(line.size() - 1, 1), *scopes, {}, std::nullopt, context);
    EXPECT_TRUE(names(answer).contains("My\\ File\\(1\\).txt")) << "read as \"a b\", then up: the project folder";
    EXPECT_TRUE(names(answer).contains("a\\ b"));

    // An unescaped blank ends the path: "cat" is not part of it, so the path is absolute.
    module.setEscapeMetaCharactersInResult(false);
    // Of the files in src, "main.c" passes, while "my-file.h" and ".hidden" drop out.
    module.setAllowedFileTypes(QStringList { "c" });
    // The search range set for `line` stays in force. It still covers this text, which is five
    // characters shorter, and `quoted` below, which is three shorter.
    const QString plain = "cat " + project + "/src/";
    const auto filtered = module.dynamicCompletions(Range(plain.size(), 0), *parsed(plain, "source.shell"), {}, std::nullopt, context);
    EXPECT_EQ(names(filtered), QSet<QString>({ "sub", "my-folder", "main.c" })) << "folders always, files of the types";

    // Void ranges stop the completion; ignored characters are skipped.
    module.setAllowedFileTypes(std::nullopt);
    // The void range has no length; lying within the path is enough to stop the completion.
    module.setVoidRanges(QList<Range> { Range(plain.indexOf("src"), 0) });
    EXPECT_FALSE(module.dynamicCompletions(Range(plain.size(), 0), *parsed(plain, "source.shell"), {}, std::nullopt, context));
    const QString quoted = "cat '" + project + "/s'rc/";
    // The void range from the step before would fall inside this path as well, so it has to be
    // cleared first.
    module.setVoidRanges(QList<Range> {});
    // Index 4 is the opening quote after "cat ", and the second range is the quote inside "s'rc".
    // With both skipped, the path reads as the project's "/src/".
    module.setIgnoredCharacterRanges({ Range(4, 1), Range(quoted.indexOf("'rc"), 1) });
    EXPECT_TRUE(names(module.dynamicCompletions(Range(quoted.size(), 0), *parsed(quoted, "source.shell"), {}, std::nullopt, context))
                    .contains("main.c"));
}

TEST_F(PathModule, AHugeFolderIsCappedAndACancelledListingAnswersNothing)
{
    const QString huge = folder.path() + "/huge";
    QDir().mkpath(huge);
    // Twenty more files than the module may return, so a listing without the cap would give a
    // larger count.
    for (int i = 0; i < PathCompletionModule::MaxEntries + 20; ++i)
        touch(huge + QStringLiteral("/f%1").arg(i));
    PathCompletionModule module;
    const auto answer = inCString(module, huge + "/");
    EXPECT_EQ(items(answer).size(), PathCompletionModule::MaxEntries);

    const QString text = "\"" + huge + "/\"";
    const auto scopes = parsed(text, "source.c");
    std::stop_source stop;
    std::optional<CompletionEntryList> cancelled;
    std::thread worker([&] {
        const CurrentThreadStopTokenScope token(stop.get_token());
        // Stopping before the request makes the outcome independent of how fast the folder is
        // listed. The token is installed for the worker thread, and `cancelled` is read after the
        // join, so the two threads do not touch it at once.
        stop.request_stop();
        cancelled = module.dynamicCompletions(Range(text.size() - 1, 0), *scopes, {}, std::nullopt, context);
    });
    worker.join();
    EXPECT_FALSE(cancelled);
}

} // namespace
} // namespace qv::test

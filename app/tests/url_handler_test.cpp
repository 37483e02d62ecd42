/*
 * Covers the way from a link or command line argument to an opened, revealed or newly created
 * document. UrlHandler::parse() splits a link into scheme, target and fragment, and
 * UrlLocation::locate() turns the fragment into a range of the document's text. The fixture
 * connects a handler to fake windows that record what was asked of them, and counts beeps and
 * large-file questions. Whether a link comes from outside or inside changes what it may open and
 * how strictly names must match.
 */
#include "app/url_handler.h"
#include "app/url_location.h"
#include "fake_document_windows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv {
namespace {

// A fragment with the range, as start and length in UTF-16 units, that it has to select; flash is
// set for fragments ending in "!".
struct LocationCase {
    const char* fragment;
    Range expected;
    bool flash = false;
};

std::optional<UrlLocation> locate(
    const char* fragment, const QString& text, TextEncoding encoding = TextEncoding::utf8())
{
    return UrlLocation::locate(QString::fromUtf8(fragment), text, encoding);
}

TEST(UrlLocation, LinesColumnsAndRangesOfAShortText)
{
    const QString text = QStringLiteral("ab\ncd\nef");
    // Lines start at 0, 3 and 6 and the text ends at 8. Numbers count from 1, so "2:2" is 3 + 1 =
    // 4, and "1:2-2:2" runs from 1 to 4, a length of 3. Positions beyond the text are cut to its
    // end instead of being refused.
    const LocationCase cases[] = {
        { "2", { 3, 3 } }, // the line with its newline
        { "2:2", { 4, 0 } },
        { "1-3", { 0, 6 } }, // up to the start of line 3
        { "1:2-2:2", { 1, 3 } },
        { "3", { 6, 2 } }, // the last line runs to the end of the text
        { "9", { 8, 0 } },
        { "(2,3)", { 2, 3 } },
        { "1", { 0, 3 } },
        { "0", { 0, 0 } },
        { "3:0", { 6, 0 } },
        { "3:1", { 6, 0 } },
        { "3-2", { 6, 0 } }, // end before start
        { "2:9", { 5, 0 } }, // column cut at the line's end
        { "2:2!", { 4, 0 }, true },
        { "(100,4)", { 8, 0 } },
    };
    for (const LocationCase& c : cases) {
        const std::optional<UrlLocation> location = locate(c.fragment, text);
        ASSERT_TRUE(location) << c.fragment;
        EXPECT_EQ(location->range, c.expected) << c.fragment;
        EXPECT_EQ(location->flashAnnotations, c.flash) << c.fragment;
    }
}

TEST(UrlLocation, FragmentsNotOfTheFormSelectNothing)
{
    // Malformed fragments give no location at all, unlike numbers out of range, which still give
    // one. The caller can thus open a file without jumping.
    for (const char* fragment : { "", "x", "2:", "-3", "(1,2", "2!!", "@", "1:2:3", "(a,b)" })
        EXPECT_FALSE(locate(fragment, QStringLiteral("ab\ncd"))) << fragment;
}

TEST(UrlLocation, ByteFormsCountBytesOfTheDocumentsEncoding)
{
    // "é" and "ü" take two bytes in UTF-8, one in Latin-1.
    const QString text = QStringLiteral("l1\nl2\n\u00e9\u00fcxyz\n\u00e9\u00e9\u00e9\u00e9\u00e9abc");
    const Index line3 = 6;
    // Without "@" the column counts characters: column 5 is 4 places into the line, whatever the
    // encoding.
    EXPECT_EQ(locate("3:5", text)->range, Range(line3 + 4, 0));
    EXPECT_EQ(locate("@3:5", text)->range, Range(line3 + 2, 0)); // byte 4 follows "éü": two characters
    // In Latin-1 a character is one byte here, so four bytes are four characters and the result
    // equals that of the plain "3:5".
    EXPECT_EQ(locate("@3:5", text, *TextEncoding::named(QStringLiteral("ISO-8859-1")))->range, Range(line3 + 4, 0));

    const Index line4 = 12;
    EXPECT_EQ(locate("(10,4)", text)->range, Range(10, 4));
    // Bytes 10..14 of UTF-8: "l1\nl2\n" is 6 bytes, "éü" 4 more, so byte 10 is "x", and 4 bytes reach "\n".
    EXPECT_EQ(locate("@(10,4)", text)->range, Range(8, 4));
    EXPECT_EQ(locate("@4:3", text)->range, Range(line4 + 1, 0));
    EXPECT_EQ(locate("@3:5-4:3", text)->range, Range(line3 + 2, line4 + 1 - (line3 + 2)));
}

TEST(UrlLocation, NumbersInsideASurrogatePairTakeTheWholeCharacter)
{
    // Mend: columns count UTF-16 units, so "2:2" falls between the halves of the emoji.
    const QString text = QStringLiteral("ab\n\U0001F600x\U0001F600");
    // The emoji take indexes 3 to 4 and 6 to 7, with "x" at 5. A start inside a pair moves back
    // and an end inside one moves forward: "(4,3)" covers 4 to 7 and widens to 3 to 8, a length of
    // 5. An empty selection moves back and stays empty.
    const LocationCase cases[] = {
        { "2:2", { 3, 0 } },
        { "2:3", { 5, 0 } }, // after the emoji
        { "2:1-2:2", { 3, 2 } },
        { "2:2-2:5", { 3, 5 } },
        { "(4,3)", { 3, 5 } },
        { "(6,1)", { 6, 2 } },
    };
    for (const LocationCase& c : cases)
        EXPECT_EQ(locate(c.fragment, text)->range, c.expected) << c.fragment;
}

TEST(UrlLocation, EveryKindOfLineTerminatorEndsALine)
{
    const QString text = QStringLiteral("a\r\nb\rc\u2028d\u0085e");
    EXPECT_EQ(locate("2", text)->range, Range(3, 2));
    EXPECT_EQ(locate("3:1", text)->range, Range(5, 0));
    EXPECT_EQ(locate("4:1", text)->range, Range(7, 0));
    EXPECT_EQ(locate("5:1", text)->range, Range(9, 0));
}

TEST(UrlHandlerParse, KeepsTheCaseAndBlanksOfDocumentNames)
{
    // The name sits where a URL has its host, which QUrl would turn to lower case; parsing the
    // string itself keeps "Untitled 2.Py" intact.
    const auto parts = UrlHandler::parse(QStringLiteral("quorvel://Untitled%202.Py#3"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, QStringLiteral("quorvel"));
    EXPECT_EQ(parts->target, QStringLiteral("Untitled 2.Py"));
    EXPECT_EQ(parts->fragment, QStringLiteral("3"));
    const auto file = UrlHandler::parse(QStringLiteral("quorvel:///tmp/a%20b/%C3%A9.py#10:5!"));
    ASSERT_TRUE(file);
    // With three slashes the host is empty and the target is an absolute path, decoded from
    // percent signs as UTF-8.
    EXPECT_EQ(file->target, QStringLiteral("/tmp/a b/\u00e9.py"));
    EXPECT_EQ(file->fragment, QStringLiteral("10:5!"));
    EXPECT_FALSE(UrlHandler::parse(QStringLiteral("no scheme here")));
}

// Replaces the handler's questions to the outside by counters and fixed answers. Only "py" is
// claimed, and large files are refused until a test sets confirmLarge.
class UrlHandlerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        handler.setBeep([this] { ++beeps; });
        handler.setExtensionClaim([](const QString& extension, const QString&) { return extension == "py"; });
        handler.setLargeFileConfirmation([this](const QString&, qint64) {
            ++confirmations;
            return confirmLarge;
        });
    }
    // Creates missing parent folders as well, so names such as "t/a.py" work, and returns the full
    // path for use in links.
    QString write(const QString& name, const QByteArray& content = "x\n")
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    void handle(const QString& url, UrlHandler::Source source = UrlHandler::Source::Outside)
    {
        handler.handle(url, source);
    }

    QTemporaryDir folder;
    FakeDocumentWindows windows;
    // Built from windows, so it has to be declared after it.
    UrlHandler handler { windows };
    int beeps = 0;
    int confirmations = 0;
    bool confirmLarge = false;
};

TEST_F(UrlHandlerFixture, ALinkWithAPlaceOpensTheFileAndJumpsThere)
{
    QString text;
    for (int line = 1; line <= 20; ++line)
        text += QStringLiteral("line %1 text\n").arg(line, 2, 10, QLatin1Char('0'));
    const QString path = write(QStringLiteral("t/a.py"), text.toUtf8());
    windows.fileTexts.insert(path, text);

    handle(QStringLiteral("quorvel://") + path + QStringLiteral("#10:5!"));
    ASSERT_EQ(windows.jumps.size(), 1);
    // This reference must not be used after the next handle() call, which appends to jumps and may
    // move its elements; the checks further down therefore ask for jumps.last().
    const FakeDocumentWindows::Jump& jump = windows.jumps[0];
    EXPECT_EQ(jump.range, Range(9 * 13 + 4, 0)); // line 10, column 5
    EXPECT_TRUE(jump.center);
    EXPECT_FALSE(jump.highlight);
    EXPECT_TRUE(jump.flash);
    EXPECT_EQ(windows.activations, 1);
    // A newly opened file leaves no back step onto itself; one open before keeps its history.
    EXPECT_TRUE(windows.backEntries.isEmpty());
    windows.backEntries = { QStringLiteral("file:") + path };
    handle(QStringLiteral("quorvel://") + path + QStringLiteral("#2"));
    EXPECT_EQ(windows.backEntries.size(), 1);
    EXPECT_EQ(windows.jumps.last().range, Range(13, 13));
    EXPECT_FALSE(windows.jumps.last().flash);
    EXPECT_EQ(beeps, 0);
}

TEST_F(UrlHandlerFixture, FilesWithoutPlaceOpenWhenClaimedAndAreRevealedOtherwise)
{
    const QString python = write(QStringLiteral("a.py"));
    const QString text = write(QStringLiteral("notes.TXT"));
    const QString other = write(QStringLiteral("data.xyz"));
    const QString bare = write(QStringLiteral("Makefile"));
    const QString dotted = write(QStringLiteral(".bashrc"));
    for (const QString& path : { python, text, other, bare, dotted })
        handle(QStringLiteral("quorvel://") + path);
    // notes.TXT opens although the claim accepts nothing but "py", so plain text is recognised
    // apart from the claim and in upper case too. A missing extension, as in Makefile or .bashrc,
    // leads to revealing.
    EXPECT_EQ(windows.opened, QStringList({ python, text }));
    const QList<QPair<QString, bool>> revealed { { other, false }, { bare, false }, { dotted, false } };
    EXPECT_EQ(windows.revealed, revealed);

    // With any place the unclaimed file opens, even when the place is not of the form.
    handle(QStringLiteral("quorvel://") + other + QStringLiteral("#nonsense"));
    EXPECT_EQ(windows.opened.last(), other);
    EXPECT_EQ(windows.jumps.size(), 0);

    handle(QStringLiteral("quorvel://") + folder.path());
    // The flag is true for a folder and false for the files revealed above.
    EXPECT_EQ(windows.revealed.last(), qMakePair(folder.path(), true));
    EXPECT_EQ(beeps, 0);
}

TEST_F(UrlHandlerFixture, OpenDocumentsAreFoundByTheirFullDisplayName)
{
    windows.addDocument(QStringLiteral("untitled.py"), QStringLiteral("x\n"));
    const QString wanted = windows.addDocument(QStringLiteral("Untitled 2.py"), QStringLiteral("1\n2\n3\n4\n"));
    handle(QStringLiteral("quorvel://Untitled%202.py#3"), UrlHandler::Source::Inside);
    EXPECT_EQ(windows.shown, QStringList { wanted });
    ASSERT_EQ(windows.jumps.size(), 1);
    EXPECT_EQ(windows.jumps[0].range, Range(4, 2));

    // From outside, the case has to match exactly; a beep and no further jump show that no
    // document was found.
    handle(QStringLiteral("quorvel://UNTITLED%202.py#3"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(windows.jumps.size(), 1);

    // Links from inside that came as a QUrl have their host lower-cased; the name matches anyway.
    const QString notes = windows.addDocument(QStringLiteral("Notes.PY"), QStringLiteral("n1\nn2\n"));
    const QUrl url(QStringLiteral("quorvel://Notes.PY#2"));
    // States the premise of this part: the capitals are already lost in the QUrl before the
    // handler sees it.
    ASSERT_EQ(url.host(), QStringLiteral("notes.py"));
    handler.handle(url, UrlHandler::Source::Inside);
    EXPECT_EQ(windows.shown.last(), notes);
    ASSERT_EQ(windows.jumps.size(), 2);
    EXPECT_EQ(windows.jumps[1].range, Range(3, 3));
    EXPECT_EQ(beeps, 1);
}

TEST_F(UrlHandlerFixture, WhatCannotBeOpenedBeepsAndForeignSchemesAreIgnored)
{
    const QString fifo = folder.filePath(QStringLiteral("pipe.py"));
    // Opening a FIFO that has no writer blocks, so the handler has to look at the kind of file
    // first; otherwise this test would hang.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString missing = folder.filePath(QStringLiteral("missing.py"));
    const QString link = QStringLiteral("quorvel://");
    for (const QString& url : QStringList { link + QStringLiteral("/dev/zero#1"), link + fifo + QStringLiteral("#1"),
             link + fifo, link + missing, link + QStringLiteral("/proc/self/status#1"), QStringLiteral("not a url") })
        handle(url);
    // One beep for each of the six: a device, the FIFO with and without a place, a missing file, a
    // /proc file from outside, and text without a scheme.
    EXPECT_EQ(beeps, 6);
    // Inside links from the console may name /proc files; a FIFO still beeps.
    handle(QStringLiteral("quorvel:///proc/self/status#1"), UrlHandler::Source::Inside);
    handle(QStringLiteral("quorvel://") + fifo + "#1", UrlHandler::Source::Inside);
    EXPECT_EQ(beeps, 7);
    EXPECT_EQ(windows.opened, QStringList { QStringLiteral("/proc/self/status") });

    // Another scheme is passed over without a sound. The comparison is case-sensitive, so
    // "Quorvel" counts as foreign too.
    handle(QStringLiteral("https://example.invalid/a.py#3"));
    handle(QStringLiteral("Quorvel:///etc/hostname#1"));
    EXPECT_EQ(beeps, 7);
    EXPECT_EQ(windows.opened.size(), 1);
}

TEST_F(UrlHandlerFixture, LargeFilesFromOutsideOpenOnlyWhenConfirmed)
{
    const QString path = folder.filePath(QStringLiteral("big.py"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte above the limit is the smallest size that must bring up the question.
    ASSERT_TRUE(file.resize(UrlHandler::LargeFileSize + 1)); // sparse: no disk used
    file.close();
    handle(QStringLiteral("quorvel://") + path + QStringLiteral("#1"));
    EXPECT_EQ(confirmations, 1);
    EXPECT_TRUE(windows.opened.isEmpty());
    confirmLarge = true;
    handle(QStringLiteral("quorvel://") + path + QStringLiteral("#1"));
    EXPECT_EQ(windows.opened, QStringList { path });
    handle(QStringLiteral("quorvel://") + path + QStringLiteral("#1"), UrlHandler::Source::Inside);
    // The count stays at 2 after three links: one refused, one confirmed, and the one from inside,
    // which is not asked about.
    EXPECT_EQ(confirmations, 2);
}

TEST_F(UrlHandlerFixture, CommandLineArgumentsOpenPathsFileUrlsAndLinks)
{
    const QString a = write(QStringLiteral("sub/a.data"));
    const QString b = write(QStringLiteral("b.py"));
    // Relative names are resolved against the folder given last, so "a.data" and "." refer to sub.
    // An unclaimed extension opens here, unlike in a link without a place, and "--flag" is skipped
    // as an option.
    handler.openArguments({ QStringLiteral("a.data"), QUrl::fromLocalFile(b).toString(), QStringLiteral("--flag"),
                              QStringLiteral("quorvel://") + b + QStringLiteral("#1"), QStringLiteral(".") },
        folder.filePath(QStringLiteral("sub")));
    EXPECT_EQ(windows.opened, QStringList({ a, b, b }));
    EXPECT_EQ(windows.revealed, (QList<QPair<QString, bool>> { { folder.filePath(QStringLiteral("sub")), true } }));
    EXPECT_EQ(windows.jumps.size(), 1);
    // Starting without arguments still brings the application forward. A lower bound suffices, as
    // the number of activations from the first call is not at issue.
    handler.openArguments({}, folder.path());
    EXPECT_GE(windows.activations, 2);
}

// Names a shell passes as they are: after "--" one that begins with "-" is a file too, and quotes and a
// newline are part of the name.
TEST_F(UrlHandlerFixture, AfterTwoDashesEveryArgumentIsAFile)
{
    const QString dashed = write(QStringLiteral("-we\"ird 'q'\nname.txt"));
    const QString plain = write(QStringLiteral("plain.txt"));
    // "-flag" comes before the first "--" and is dropped as an option. That first "--" is a
    // separator and no file, while the second one is a name like any other; as nothing has that
    // name, a new document is created for it.
    handler.openArguments({ QStringLiteral("-flag"), QStringLiteral("plain.txt"), QStringLiteral("--"),
                              QStringLiteral("-we\"ird 'q'\nname.txt"), QStringLiteral("--") },
        folder.path());
    EXPECT_EQ(windows.opened, QStringList({ plain, dashed }));
    EXPECT_EQ(windows.created, QStringList { folder.filePath(QStringLiteral("--")) });
}

TEST_F(UrlHandlerFixture, CommandLinePathsWhereNothingIsYetOpenNewDocumentsOfThoseFiles)
{
    const QString existing = write(QStringLiteral("here.txt"));
    // A link that leads nowhere is something, not a name to create.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(QStringLiteral("dangling.txt"))));
    // A new document results for a plain path or file URL whose file does not exist yet. The other
    // three missing targets create nothing: the dangling link, the name in /proc, and the quorvel
    // link, which may only lead to what is there. QFile::exists() follows links and would report
    // dangling.txt as absent, so that test alone cannot tell it from a free name.
    handler.openArguments({ QStringLiteral("new.txt"), QUrl::fromLocalFile(folder.filePath(QStringLiteral("n.py"))).toString(),
                              QStringLiteral("here.txt"), QStringLiteral("dangling.txt"), QStringLiteral("/proc/new.txt"),
                              QStringLiteral("quorvel://") + folder.filePath(QStringLiteral("link.txt")) },
        folder.path());
    EXPECT_EQ(windows.created, QStringList({ folder.filePath(QStringLiteral("new.txt")), folder.filePath(QStringLiteral("n.py")) }));
    EXPECT_EQ(windows.opened, QStringList { existing });
}

} // namespace
} // namespace qv

/*
 * Checks line reading, UTF-8 and UTF-16 conversion, regex searches and private file handling
 * against small fixed inputs. The line tests run strings through the lines helper, and the tests
 * that touch the disk work in a fresh TempDir, whose destructor removes what they leave. The
 * folder test also changes QV_TMPDIR for the whole process, so it unsets the variable before it
 * ends.
 */
#include "tools/common/icu_regex.h"
#include "tools/common/line_reader.h"
#include "tools/common/private_files.h"
#include "tools/common/text_encoding.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv::tools;

namespace {

std::vector<std::string> lines(const std::string& input, LineEnd end)
{
    std::istringstream in(input);
    std::vector<std::string> out;
    // The condition asks whether the optional holds a value, not whether the line has text, so
    // blank lines are collected too.
    while (auto line = readLine(in, end))
        out.push_back(*line);
    return out;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtool.XXXXXX").string();
        // mkdtemp writes the unique name over the X's, which is why pattern is a modifiable
        // string.
        m_path = ::mkdtemp(pattern.data());
    }
    // remove_all deletes a symbolic link without following it, so a link back to this folder
    // causes no loop.
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

TEST(LineReader, SplitsKeepsOrRemovesLineEnds)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("a\nb\r\nc", LineEnd::Keep), (V { "a\n", "b\r\n", "c" }));
    EXPECT_EQ(lines("a\nb\r\nc", LineEnd::Remove), (V { "a", "b", "c" }));
    EXPECT_EQ(lines("a\n\n", LineEnd::Remove), (V { "a", "" }));
    // A carriage return is dropped only together with a line feed.
    EXPECT_EQ(lines("x\r", LineEnd::Remove), (V { "x\r" }));
    EXPECT_EQ(lines("", LineEnd::Keep), V {});
    EXPECT_EQ(lines("\xFF\n", LineEnd::Remove), (V { "\xEF\xBF\xBD" }));
}

TEST(TextEncoding, ReplacesEachInvalidSequence)
{
    EXPECT_EQ(sanitizeUtf8("ok é 😀"), "ok é 😀");
    EXPECT_EQ(sanitizeUtf8("a\xC3"), "a\xEF\xBF\xBD");
    // ED allows no second byte above 9F, so ED, A0 and 80 count as three separate invalid parts.
    EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
    EXPECT_EQ(sanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong "/"
    EXPECT_EQ(toUtf8(toUtf16("añ😀")), "añ😀");
    EXPECT_EQ(toUtf16("😀").size(), 2u);
}

TEST(IcuRegex, SearchesARegionWithAnchorsAtItsBounds)
{
    auto re = IcuRegex::compile(std::string_view("^(\\w+)=(x)?"));
    ASSERT_TRUE(re);
    const std::u16string text = u"ab=1 cd=x";
    // Index 5 is the "c" of "cd"; ^ matches there because the region begins there.
    auto m = re->find(text, 5);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(text, 1), u"cd");
    EXPECT_EQ(m->text(text, 2), u"x");
    auto first = re->find(text);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->groups[2].matched());
    // From index 3 the region is "1 cd=x": ^ holds only before the "1", and no "=" follows that
    // word.
    EXPECT_FALSE(re->find(text, 3));
    EXPECT_FALSE(IcuRegex::compile(std::string_view("(")));
    EXPECT_THROW(IcuRegex::compileBuiltIn("("), std::logic_error);
    EXPECT_TRUE(IcuRegex::compileBuiltIn(u"^A$", IcuRegex::MultiLine | IcuRegex::CaseInsensitive).find(u"x\na"));
}

TEST(PrivateFiles, OnlyAPrivateFolderOfOurOwnIsAccepted)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EXPECT_TRUE(isPrivateDirectory(dir.path()));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0770), 0);
    EXPECT_FALSE(isPrivateDirectory(dir.path()));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);

    // The link leads to a folder that has just been made private again, so a refusal can only come
    // from judging the link itself.
    const std::string link = dir.path() + "/link";
    ASSERT_EQ(::symlink(dir.path().c_str(), link.c_str()), 0);
    EXPECT_FALSE(isPrivateDirectory(link));
    EXPECT_FALSE(isPrivateDirectory(dir.path() + "/missing"));
    EXPECT_FALSE(isPrivateDirectory(""));

    ::setenv("QV_TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(privateTempDirectory(), dir.path());
    ::setenv("QV_TMPDIR", "/tmp", 1); // sticky, but writable by everyone
    EXPECT_FALSE(privateTempDirectory());
    ::unsetenv("QV_TMPDIR");
    EXPECT_FALSE(privateTempDirectory());
}

TEST(PrivateFiles, WritesAtomicallyAndNeverFollowsALink)
{
    TempDir dir;
    const std::string file = dir.path() + "/answer.json";
    EXPECT_FALSE(readPrivateFile(file));
    ASSERT_TRUE(writeFileAtomically(file, "one"));
    ASSERT_TRUE(writeFileAtomically(file, "two"));
    EXPECT_EQ(readPrivateFile(file), "two");
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // A link planted at the name is neither read through nor written through.
    const std::string target = dir.path() + "/target";
    ASSERT_TRUE(writeFileAtomically(target, "secret"));
    const std::string link = dir.path() + "/planted";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(readPrivateFile(link));
    // The rename puts a regular file where the link was, so reading the same name succeeds
    // afterwards and the old target keeps its text.
    ASSERT_TRUE(writeFileAtomically(link, "mine"));
    EXPECT_EQ(readPrivateFile(target), "secret");
    EXPECT_EQ(readPrivateFile(link), "mine");

    // Opening a folder read-only succeeds; it is the file type check after fstat that refuses it.
    EXPECT_FALSE(readPrivateFile(dir.path())); // not a regular file
    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(removeFile(file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
        2); // target and planted; no temporaries left
}

TEST(PrivateFiles, RunIdsAreDigitsOnly)
{
    EXPECT_TRUE(isDecimalDigits("0123"));
    // The last entry is a full-width digit, three UTF-8 bytes that all lie outside '0' to '9'.
    for (const char* bad : { "", "12a", "../1", "-1", " 1", "１" })
        EXPECT_FALSE(isDecimalDigits(bad)) << bad;
}

TEST(IcuRegex, RunawayBacktrackingGivesUpAsNoMatch)
{
    auto re = IcuRegex::compile(std::string_view("^(a+)+b"));
    ASSERT_TRUE(re);
    // Forty letters can be split into runs in 2 to the power 39 ways, and each one fails at the
    // "c", so the search must stop at a limit.
    const std::u16string text = std::u16string(40, u'a') + u"c";
    EXPECT_FALSE(re->find(text));
    EXPECT_TRUE(re->find(u"aaab"));
}

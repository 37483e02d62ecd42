/*
 * Checks how empty Python blocks are filled with pass, then runs the tokenizer both with the real
 * script under python3 and with small shell scripts in its place that print fixed JSON or fail.
 * Each run takes a FakeText whose scopes mark the Python part, and a job that names the
 * interpreter and the file. The resulting tokens are compared as text through describeTokens, so a
 * mismatch shows the whole list.
 */
#include "syntax/tokenizers/python_tokenizer.h"
#include "syntax/tokenizers/tests/tokenizer_test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeText;

// FakeText answers only for keys that had scopes added, so a selector for another key would find
// nothing.
const QString Syntax = QStringLiteral("syntax");

TEST(PythonTokenizer, PaddingFillsEmptyBlocks)
{
    // In these cases the word goes at the end of an existing line and adds no line, so the line
    // and column of the surrounding code stay as they were. The line endings are kept as well.
    const struct {
        const char* text;
        const char* padded;
    } cases[] = {
        { "if x:\n    ", "if x:\n    pass" }, // header, then indentation at the end
        { "if x:", "if x:pass" },
        { "if x:\n    \ny = 1\n", "if x:\n    pass\ny = 1\n" }, // blank deeper line, then the outer level
        { "if x:\n    \n    y = 1\n", "if x:\n    \n    y = 1\n" }, // the block goes on with code
        { "if x:\n    \n    # note\n", "if x:\n    pass\n    # note\n" }, // a comment is no statement
        { "if x:\ny = 1\n", "if x:\ny = 1\n" }, // no blank indented line
        { "def f():\r\n  \r\nz\r\n", "def f():\r\n  pass\r\nz\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PythonTokenizer::paddedText(QString::fromUtf8(c.text)), QString::fromUtf8(c.padded)) << c.text;
}

// The real script over Python embedded after other text: positions count from the range's start.
TEST(PythonTokenizer, ScriptTokensLandOnTheirCharactersInAnEmbeddedRange)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "no python3";
    const QString text
        = QStringLiteral("<p>ñañá</p>\n<?py\nérté = 1\ndef f(ä):\n    return ä + érté\nprint(f(érté))\n?>\n");
    FakeText scoped(text);
    // Three letters before this point take two bytes each in UTF-8, so the range starts at 17 in
    // UTF-16 units but at byte 20. Mixing up the two would shift the tokens.
    const Index start = text.indexOf("érté");
    const Index end = text.indexOf("?>\n");
    scoped.add(Syntax, "text.html", Range { 0, text.size() });
    scoped.add(Syntax, "source.python", Range { start, end - start }, { test::N("text.html") });
    scoped.finish();

    const PythonTokenizer tokenizer(
        QDir::cleanPath(QStringLiteral(QV_TEST_DATA_DIR "/../../../resources/python_tokenizer.py")));
    // Starting python can take seconds on a loaded machine.
    const auto tokens = tokenizer.tokensForText(scoped, { python, QStringLiteral("untitled.py"), 120 });
    ASSERT_TRUE(tokens);
    // Gives the position of occurrence n, counted from 0: the first search begins at 0 and each
    // later one just past the start of the last hit. Looking for "f(" instead of "f" passes over
    // the f in def.
    auto at = [&](const char* word, int n) {
        Index location = -1;
        for (int i = 0; i <= n; ++i)
            location = text.indexOf(QString::fromUtf8(word), location + 1);
        return QString::number(location);
    };
    // The érté used inside f keeps the identifier of the outer assignment, while the parameter ä
    // and its use share one of their own.
    EXPECT_EQ(test::describeTokens(*tokens, text),
        QStringList({ "érté variable érté@0 @" + at("érté", 0), // the range's first character
                        "f entity.name.function f@0 @" + at("f(", 0), "ä variable.parameter ä@1 @" + at("ä", 0),
                        "ä variable.parameter ä@1 @" + at("ä", 1), "érté variable érté@0 @" + at("érté", 1),
                        "f entity.name.function f@0 @" + at("f(", 1), "érté variable érté@0 @" + at("érté", 2) })
            .join(u'\n'));
}

// A stand-in interpreter: a shell script that checks its arguments and prints what it is told to.
class StandIn {
public:
    // The file is closed when the constructor ends, so the script is complete before a run. It
    // drains its input before acting, so the source can be written to it in full. As /bin/sh is
    // given the path, the script needs no execute permission.
    explicit StandIn(const QByteArray& behaviour)
    {
        QFile script(m_dir.filePath("tokenizer.sh"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "[ \"$1\" = \"untitled.py\" ] || { echo \"bad argument $1\" >&2; exit 3; }\ncat > /dev/null\n" + behaviour);
    }
    QString scriptPath() const { return m_dir.filePath("tokenizer.sh"); }

private:
    // Deletes the script on destruction, so a StandIn must live through the run.
    QTemporaryDir m_dir;
};

TEST(PythonTokenizer, ScriptAnswersAndFailures)
{
    const QString text = QStringLiteral("a = b\nf(a)\n");
    FakeText scoped(text);
    scoped.add(Syntax, "source.python", Range { 0, text.size() });
    scoped.add(Syntax, "variable.parameter.python", Range { 4, 1 }, { test::N("source.python") });
    scoped.finish();
    const PythonTokenizer::Job job { QStringLiteral("/bin/sh"), QStringLiteral("untitled.py"), 120 };

    StandIn answers(R"(printf '%s' '[{"location":"2:0,1","id":"F","type":"function"},)"
                    R"({"location":"1:0,1","id":7},{"location":"2:2,1","id":7,"type":"other"},)"
                    R"({"location":"1:4,1","id":[1],"type":"variable"},{"location":"2:2,1","id":[1]},)"
                    R"({"location":"0:1,1","id":1},{"location":"1:2","id":1},{"location":5,"id":1},3]'
)");
    const auto tokens = PythonTokenizer(answers.scriptPath()).tokensForText(scoped, job);
    ASSERT_TRUE(tokens);
    // Two tokens share offset 8. The sort is stable, so they appear in the order of the
    // tokenizer's list.
    EXPECT_EQ(test::describeTokens(*tokens, text),
        "a variable 7 @0\n"
        "b variable.parameter [1] @4\n" // the first of its id lies in a parameter scope
        "f entity.name.function F @6\n"
        "a variable 7 @8\n" // the first entry of the id decided
        "a variable.parameter [1] @8");

    // A nonzero exit or no output gives an absent list, while output that holds no token list
    // gives an empty one. Tokenizer::performJob asks to keep the old scopes for the first but not
    // for the second.
    const struct {
        const char* behaviour;
        bool fails;
    } runs[] = { { "exit 1\n", true }, { "true\n", true }, { "echo '{}'\n", false }, { "echo 'not json'\n", false } };
    for (const auto& run : runs) {
        StandIn standIn(run.behaviour);
        const auto answer = PythonTokenizer(standIn.scriptPath()).tokensForText(scoped, job);
        EXPECT_EQ(!answer, run.fails) << run.behaviour;
        if (answer)
            EXPECT_TRUE(answer->isEmpty());
    }
    // Without an interpreter the answer is an empty list, although the same script gave five
    // tokens above.
    EXPECT_TRUE(PythonTokenizer(answers.scriptPath()).tokensForText(scoped, { QString(), "untitled.py" })->isEmpty());
}

} // namespace
} // namespace qv

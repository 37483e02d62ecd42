/*
 * Runs the Swift tokenizer against a shell script that plays the tool, so the tests need no Swift
 * installation. The script answers a syntax request with a flat list of identifiers and a
 * structure request with nested declarations, and the expected tokens link each use to its
 * declaration. One test does this for Swift embedded in other text and also checks the file handed
 * to the tool. The other checks that a tool that fails or does not exist leaves an empty list.
 */
#include "syntax/tokenizers/swift_tokenizer.h"
#include "syntax/tokenizers/tests/tokenizer_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeText;

// Recorded answers of the tool for the Swift text below.
const char* const SyntaxMap = R"json([{"type": "source.lang.swift.syntaxtype.identifier", "offset": 5, "length": 3},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 9, "length": 1},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 34, "length": 1},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 38, "length": 1},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 55, "length": 1},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 63, "length": 1},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 67, "length": 3},
{"type": "source.lang.swift.syntaxtype.identifier", "offset": 500, "length": 3},
{"type": "source.lang.swift.syntaxtype.typeidentifier", "offset": 12, "length": 3}])json";
// The name offsets of the declarations are what the expected identifiers are built from: 5 for
// add, 9 for a, 34 for b and 63 for r. The argument label at 71 has no entry in SyntaxMap, and no
// token is expected for it.
const char* const Structure = R"json({"key.offset": 0, "key.length": 77, "key.substructure": [
{"key.kind": "source.lang.swift.decl.function.free", "key.name": "add(a:)", "key.offset": 0, "key.length": 58,
 "key.nameoffset": 5, "key.namelength": 11, "key.substructure": [
  {"key.kind": "source.lang.swift.decl.var.parameter", "key.name": "a", "key.offset": 9, "key.length": 6,
   "key.nameoffset": 9, "key.namelength": 1},
  {"key.kind": "source.lang.swift.decl.var.local", "key.name": "b", "key.offset": 30, "key.length": 13,
   "key.nameoffset": 34, "key.namelength": 1}]},
{"key.kind": "source.lang.swift.decl.var.global", "key.name": "r", "key.offset": 59, "key.length": 17,
 "key.nameoffset": 63, "key.namelength": 1},
{"key.kind": "source.lang.swift.expr.call", "key.name": "add", "key.offset": 67, "key.length": 9,
 "key.nameoffset": 67, "key.namelength": 3, "key.substructure": [
  {"key.kind": "source.lang.swift.expr.argument", "key.name": "a", "key.offset": 71, "key.length": 4,
   "key.nameoffset": 71, "key.namelength": 1}]}]})json";

// A stand-in for the tool: checks its arguments and that the text came in a private file holding the
// editor's text, notes the file and prints the recorded answer.
class StandInTool {
public:
    // Each check in the script has its own exit code from 2 to 5, which tells a failed run's cause
    // when the script is run by hand. The path is noted only after all checks pass, so a refused
    // run leaves no line in "files". The script finds its data beside itself through $0, so
    // everything must be in one directory.
    StandInTool(const QByteArray& expectedText)
    {
        write("syntax.json", SyntaxMap);
        write("structure.json", Structure);
        write("expected.swift", expectedText);
        write("tool.sh",
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "case \"$1\" in syntax|structure) ;; *) exit 2;; esac\n"
            "[ \"$2\" = --file ] || exit 3\n"
            "[ \"$(stat -c %a \"$3\")\" = 600 ] || exit 4\n"
            "cmp -s \"$3\" \"$dir/expected.swift\" || exit 5\n"
            "echo \"$3\" >> \"$dir/files\"\n"
            "cat \"$dir/$1.json\"\n");
        // The tool is started by its own path, not through a shell, so it needs the execute bit as
        // well as the #! line.
        QFile::setPermissions(path("tool.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // One path for each accepted run, in order. The file does not exist until a run is accepted,
    // and then the list is empty; skipping empty parts drops the piece after the last newline.
    QStringList files() const
    {
        QFile file(path("files"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

private:
    // ASSERT_TRUE returns from the function it stands in and so cannot be used in a constructor. A
    // failure here leaves only this call, and the constructor goes on.
    void write(const char* name, const QByteArray& contents)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Holds the script, its data and its notes, and deletes them on destruction, so files() must
    // be read while the tool object lives.
    QTemporaryDir m_dir;
};

TEST(SwiftTokenizer, DeclarationsClaimTheirReferencesInAnEmbeddedRange)
{
    const QString swift
        = QStringLiteral("func add(a: Int) -> Int {\n    let b = a + 1\n    return b\n}\nlet r = add(a: 2)\n");
    const QString text = QStringLiteral("Notes ñé\n```swift\n") + swift + QStringLiteral("```\n");
    // The Swift part starts at 18 in UTF-16 units but at byte 20 in UTF-8, because of the two
    // accented letters before it. The Swift text itself is ASCII, so the tool's offsets need just
    // the base added.
    const Index base = text.indexOf(swift);
    FakeText scoped(text);
    scoped.add(QStringLiteral("syntax"), "text.md", Range { 0, text.size() });
    scoped.add(QStringLiteral("syntax"), "source.swift", Range { base, swift.size() }, { test::N("text.md") });
    scoped.finish();

    StandInTool tool(swift.toUtf8());
    const auto tokens = SwiftTokenizer(tool.path("tool.sh")).tokensForText(scoped, 120);
    ASSERT_TRUE(tokens);
    auto at = [&](Index offset) { return QStringLiteral(" @%1").arg(base + offset); };
    // An identifier is the position and length of the declared name in the whole text: with base
    // 18, add gives 23-3 and the parameter gives 27-1.
    const QString add = QStringLiteral("%1-3").arg(base + 5), a = QStringLiteral("%1-1").arg(base + 9),
                  b = QStringLiteral("%1-1").arg(base + 34), r = QStringLiteral("%1-1").arg(base + 63);
    // No scope names are set, so the type numbers show. Declarations and uses differ in type but
    // share the identifier: a is 5 where declared and 8 where used, b is 3 and then 6, add is 10
    // and then 11. The entry at 500 lies past the 77 characters of Swift and gives nothing, nor
    // does the type name at 12.
    EXPECT_EQ(test::describeTokens(*tokens, text),
        QStringList({ "add 10 " + add + at(5), "a 5 " + a + at(9), "b 3 " + b + at(34), "a 8 " + a + at(38),
                        "b 6 " + b + at(55), "r 2 " + r + at(63), "add 11 " + add + at(67) })
            .join(u'\n'));
    // Both runs read one private file, which is gone afterwards.
    const QStringList files = tool.files();
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_FALSE(QFile::exists(files[0]));
}

TEST(SwiftTokenizer, AFailingToolGivesNoTokensForItsRange)
{
    const QString text = QStringLiteral("let x = 1\n");
    FakeText scoped(text);
    scoped.add(QStringLiteral("syntax"), "source.swift", Range { 0, text.size() });
    scoped.finish();
    StandInTool tool("something else"); // the tool refuses the text
    const auto tokens = SwiftTokenizer(tool.path("tool.sh")).tokensForText(scoped, 120);
    // The list is present but empty, so performJob would not ask to keep the old scopes.
    ASSERT_TRUE(tokens);
    EXPECT_TRUE(tokens->isEmpty());
    const auto missing = SwiftTokenizer(tool.path("none")).tokensForText(scoped, 120);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
}

} // namespace
} // namespace qv

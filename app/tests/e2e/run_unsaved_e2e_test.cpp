#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"
#include "run/console.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>

#include <sys/stat.h>

namespace qv::e2e {
namespace {

using RunUnsaved = E2ETest;

// The file's bytes and its modification time to the nanosecond.
std::pair<QByteArray, qint64> stateOf(const QString& path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    struct stat info { };
    qint64 modified = 0;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return { bytes, modified };
}

QString shownText(QWidget* window, const QString& name)
{
    for (QWidget* child : window->findChildren<QWidget*>(name)) {
        if (child->isVisible() && child->height() > 0)
            return Document::itemString(qobject_cast<EditorBarItem*>(child));
    }
    return QString();
}

} // namespace

// Run on a file with unsaved edits runs what the editor shows and leaves the file as the user last saved
// it: its bytes and its time stay, the document stays edited. The program starts in the file's folder,
// so that it finds what it opens by a relative name, and the modules and headers beside the file are
// found as from the file. A compiled language runs the unsaved text too.
TEST_F(RunUnsaved, RunReadsTheUnsavedTextAndLeavesTheFileAsSaved)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray saved;
        QString typed;
        QString output;
        QStringList statuses;
    };
    const Case cases[] = {
        { "python", "prog.py", "print('saved text')\n",
            // Both on standard error, whose order the terminal's output cannot overtake.
            QStringLiteral("import sys, helper\nprint(open('data.txt').read().strip(), helper.WORD, file=sys.stderr)\n1/0\n"),
            QStringLiteral("from the data file and its neighbour"),
            // The traceback's line is marked in the document, and the run's status counts it, also when the
            // run follows the edit closely enough to meet the edit's lint pass.
            { QStringLiteral("1 Error") } },
        { "c", "prog.c",
            "#include <stdio.h>\nint main(void) {\n#ifdef UNSAVED\n    puts(\"unsaved text\" NEIGHBOUR);\n#else\n"
            "    puts(\"saved text\");\n#endif\n    return 0;\n}\n",
            QStringLiteral("#define UNSAVED\n#include \"helper.h\"\n"), QStringLiteral("unsaved text and its neighbour"),
            { QStringLiteral("Run Succeeded") } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("data.txt"), "from the data file\n");
        // What the file finds beside it by the language's own search: a module, a local header.
        writeFile(QStringLiteral("helper.py"), "WORD = 'and its neighbour'\n");
        writeFile(QStringLiteral("helper.h"), "#define NEIGHBOUR \" and its neighbour\"\n");
        const QString path = writeFile(QString::fromLatin1(row.file), row.saved);
        const auto before = stateOf(path);
        open(path);
        press(QStringLiteral("Ctrl+Home"));
        type(row.typed);
        ASSERT_TRUE(program().document()->isDocumentEdited());
        press(QStringLiteral("Ctrl+R"));
        ASSERT_TRUE(waitUntil([&] { return row.statuses.contains(shownText(window(), QStringLiteral("runStatusItem"))); }, 60000))
            << shownText(window(), QStringLiteral("runStatusItem")).toStdString() << "\n"
            << program().document()->console().string().toStdString();
        EXPECT_TRUE(program().document()->console().string().contains(row.output))
            << program().document()->console().string().toStdString();
        if (row.statuses.contains(QStringLiteral("1 Error"))) {
            const QList<EditorAnnotationPtr> marks = editor().annotations();
            ASSERT_EQ(marks.size(), 1);
            EXPECT_EQ(marks.first()->plainString(), QStringLiteral("ZeroDivisionError: division by zero"));
            EXPECT_EQ(text().left(marks.first()->range().location).count(QLatin1Char('\n')), 2);
        }
        EXPECT_TRUE(stateOf(path) == before) << "the file was written by a run";
        EXPECT_TRUE(program().document()->isDocumentEdited());
        program().closeAllWindows();
    }
}

// What a program finds by its own folder, not by the search paths, is found from the unsaved text as
// from the saved file: a module required by a relative path in Node, require_relative in Ruby, the other
// sources of a C program that its header names, a script sourced from the script's own folder. Neither the
// file nor its folder is written, and the run's copy keeps only links beside it.
TEST_F(RunUnsaved, TheUnsavedTextFindsTheFilesNeighboursByItsOwnFolder)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray saved;
        QString typed;
        std::vector<std::pair<QString, QByteArray>> neighbours;
        QString output;
    };
    const Case cases[] = {
        { "node", "prog.js", "console.log('saved text');\n",
            QStringLiteral("console.log('unsaved text', require('./helper').word);\n"),
            { { QStringLiteral("helper.js"), "exports.word = require('./words/word.js');\n" },
                { QStringLiteral("words/word.js"), "module.exports = 'and its neighbour';\n" } },
            QStringLiteral("unsaved text and its neighbour") },
        { "ruby", "prog.rb", "puts 'saved text'\n",
            QStringLiteral("require_relative 'helper'\nputs \"unsaved text #{WORD}\"\n"),
            { { QStringLiteral("helper.rb"), "WORD = 'and its neighbour'\n" } },
            QStringLiteral("unsaved text and its neighbour") },
        { "c", "prog.c",
            "#include <stdio.h>\n#include \"helper.h\"\nint main(void) {\n#ifdef UNSAVED\n"
            "    printf(\"unsaved text %s\\n\", neighbour());\n#else\n    puts(\"saved text\");\n#endif\n    return 0;\n}\n",
            QStringLiteral("#define UNSAVED\n"),
            { { QStringLiteral("helper.h"), "const char* neighbour(void);\n" },
                { QStringLiteral("helper.c"), "#include \"helper.h\"\nconst char* neighbour(void) { return \"and its neighbour\"; }\n" } },
            QStringLiteral("unsaved text and its neighbour") },
        { "bash", "prog.sh", "echo saved text\n",
            QStringLiteral(". \"$(dirname \"$0\")/lib.sh\"\necho unsaved text \"$WORD\"\n"),
            { { QStringLiteral("lib.sh"), "WORD='and its neighbour'\n" } }, QStringLiteral("unsaved text and its neighbour") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (const auto& [name, bytes] : row.neighbours)
            writeFile(name, bytes);
        const QString path = writeFile(QString::fromLatin1(row.file), row.saved);
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const auto before = stateOf(path);
        open(path);
        press(QStringLiteral("Ctrl+Home"));
        type(row.typed);
        press(QStringLiteral("Ctrl+R"));
        ASSERT_TRUE(waitUntil([&] {
            const QString status = shownText(window(), QStringLiteral("runStatusItem"));
            return !program().document()->isProcessing() && !status.isEmpty() && status != QStringLiteral("Running...");
        }, 60000));
        EXPECT_EQ(shownText(window(), QStringLiteral("runStatusItem")), QStringLiteral("Run Succeeded"));
        EXPECT_TRUE(program().document()->console().string().contains(row.output))
            << program().document()->console().string().toStdString();
        EXPECT_TRUE(stateOf(path) == before) << "the file was written by a run";
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
        program().closeAllWindows();
    }
}

} // namespace qv::e2e

// What another local user can do to a run: make the fixed temporary folder first, open to everyone, or
// hand the user a file whose name reads as an option. The run still runs the user's own program.
#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"
#include "platform/file_name_encoding.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_editor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::e2e {
namespace {

using RunSafety = E2ETest;

QString consoleText(Program& program)
{
    return program.document()->console().textView()->string().toQString();
}

QString runStatus(QWidget* window)
{
    for (QWidget* child : window->findChildren<QWidget*>(QStringLiteral("runStatusItem"))) {
        if (child->isVisible() && child->height() > 0)
            return Document::itemString(qobject_cast<EditorBarItem*>(child));
    }
    return QString();
}

// The fixed temporary folder made first by someone else, open to everyone, with a compiled program of
// theirs waiting in it: the compile and the run use a folder of this user elsewhere and print the
// user's own output.
TEST_F(RunSafety, ACompiledRunNeverUsesATemporaryFolderSomeoneElseMadeFirst)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray source;
        const char* tool;
        bool outputToTemporaryFolder;
    };
    const Case cases[] = {
        { "TypeScript", "hello.ts", "const where: string = __dirname;\nconsole.log('OWN PROGRAM in ' + where);\n", "tsc",
            false },
        { "C with compiled programs in the temporary folder", "hello.c",
            "#include <stdio.h>\nint main(int argc, char** argv) { (void)argc; printf(\"OWN PROGRAM in %s\\n\", argv[0]); "
            "return 0; }\n",
            "cc", true },
    };
    UserDefaults& defaults = UserDefaults::standard();
    const bool wasOn = defaults.boolForKey(QStringLiteral("WriteCompilerOutputFilesToTemporaryDirectory"));
    const auto restore = qScopeGuard(
        [&] { defaults.setBool(wasOn, QStringLiteral("WriteCompilerOutputFilesToTemporaryDirectory")); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QStandardPaths::findExecutable(QString::fromLatin1(c.tool)).isEmpty()) {
            ADD_FAILURE() << c.tool << " is not installed (scripts/setup installs it)";
            continue;
        }
        QTemporaryDir shared;
        ASSERT_TRUE(shared.isValid());
        const QByteArray savedTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        const auto restoreTmpdir = qScopeGuard([&] { qputenv("TMPDIR", savedTmpdir); });
        const QString fixed = shared.path() + QStringLiteral("/quorvel-") + QString::number(geteuid());
        ASSERT_TRUE(QDir().mkdir(fixed));
        ASSERT_EQ(chmod(QFile::encodeName(fixed).constData(), 0777), 0);
        // What the other user left there for the program to pick up.
        QFile planted(fixed + QStringLiteral("/hello"));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("#!/bin/sh\necho THEIR PROGRAM\n");
        planted.close();
        planted.setPermissions(QFileDevice::Permissions(0x7777));
        defaults.setBool(c.outputToTemporaryFolder, QStringLiteral("WriteCompilerOutputFilesToTemporaryDirectory"));

        open(writeFile(QString::fromLatin1(c.file), c.source));
        menu(QStringLiteral("Run/Run"));
        ASSERT_TRUE(waitUntil([&] { return consoleText(program()).contains(QStringLiteral("OWN PROGRAM in /")); }, 120000))
            << consoleText(program()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
        const QString shown = consoleText(program());
        EXPECT_FALSE(shown.contains(QStringLiteral("THEIR PROGRAM"))) << shown.toStdString();
        const QRegularExpressionMatch where
            = QRegularExpression(QStringLiteral("OWN PROGRAM in (/[^\\n]*)")).match(shown);
        ASSERT_TRUE(where.hasMatch());
        const QString ran = QDir::cleanPath(where.captured(1));
        EXPECT_FALSE(ran == fixed || ran.startsWith(fixed + u'/')) << ran.toStdString();
        // The program was written in a folder of this user that no one else can enter.
        const QString folder = QFileInfo(ran).isDir() ? ran : QFileInfo(ran).path();
        const QString parent = QFileInfo(folder).path() == shared.path() ? folder : QFileInfo(folder).path();
        struct stat st { };
        ASSERT_EQ(lstat(QFile::encodeName(parent).constData(), &st), 0) << parent.toStdString();
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u) << parent.toStdString();
        EXPECT_TRUE(parent.startsWith(shared.path() + u'/')) << parent.toStdString();
        program().closeAllWindows();
    }
}

// A file named like an option runs its content: the name reaches the interpreter as "./-c...".
TEST_F(RunSafety, AFileNamedLikeAnOptionRunsItsContent)
{
    const QString path = writeFile(QStringLiteral("-cprint('NAME RAN AS CODE')#.py"), "print('CONTENT RAN')\n");
    open(path);
    menu(QStringLiteral("Run/Run"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return consoleText(program()).contains(QStringLiteral("CONTENT RAN")); }, 30000))
        << consoleText(program()).toStdString();
    EXPECT_FALSE(consoleText(program()).contains(QStringLiteral("NAME RAN AS CODE")));
}


// Files named with what a shell or a tool would read as something else: an option, quotes, blanks, a
// command substitution, a newline, bytes that are not UTF-8. Run runs the file, saved and with unsaved
// edits, and the traceback of a Python one marks the document's line, its place read from the console
// (a name with quotes in it too).
TEST_F(RunSafety, AFileWithAHostileNameRunsItsContent)
{
    const QByteArray names[] = {
        "-x.py",
        "--help.sh",
        "it's \"quoted\".py",
        "two  blanks and $(touch pwned) `touch pwned`.sh",
        "new\nline.py",
        "not utf-8 \xff\xfe.sh",
        "not utf-8 \xff.py",
        "-e.js",
    };
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        const bool python = name.endsWith(".py");
        // Python's line goes to standard error with its traceback: the program's terminal and the pipe of
        // its standard error keep no order between them on a busy machine.
        const QByteArray source = python ? "import sys; print('CONTENT RAN', file=sys.stderr)\n1/0\n"
            : name.endsWith(".js")       ? "console.log('CONTENT RAN');\n"
                                         : "echo CONTENT RAN\n";
        const QByteArray bytes = QFile::encodeName(folder.path()) + '/' + name;
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, source.constData(), size_t(source.size())), source.size());
        ::close(fd);
        const QString path = decodeFileName(bytes);
        open(path);
        for (const bool edited : { false, true }) {
            SCOPED_TRACE(edited ? "edited" : "saved");
            if (edited) {
                press(QStringLiteral("Ctrl+End"));
                type(QStringLiteral("\n"));
                ASSERT_TRUE(program().document()->isDocumentEdited());
            }
            menu(QStringLiteral("Run/Run"));
            // A newline in the name breaks the traceback's line, and Python writes a byte that is not
            // UTF-8 as the text "\udcff": of those only the run is asked.
            const bool marked = python && !name.contains('\n') && QUtf8StringView(name).isValidUtf8();
            const QString ended = marked ? QStringLiteral("1 Error")
                : python                 ? QStringLiteral("Run Ended")
                                         : QStringLiteral("Run Succeeded");
            ASSERT_TRUE(waitUntil([&] {
                return !program().document()->isProcessing() && runStatus(window()) == ended;
            }, 60000)) << runStatus(window()).toStdString() << "\n" << consoleText(program()).toStdString();
            EXPECT_TRUE(consoleText(program()).contains(QStringLiteral("CONTENT RAN"))) << consoleText(program()).toStdString();
            if (marked) {
                // What the editor shows: the last run's mark, taken away by the edit, leaves at the next paint.
                QList<EditorAnnotationPtr> marks = editor().annotations();
                marks.removeIf([](const EditorAnnotationPtr& mark) { return mark->isMarkedForRemoval(); });
                QStringList shown;
                for (const EditorAnnotationPtr& mark : marks)
                    shown << QStringLiteral("%1 at %2").arg(mark->plainString()).arg(mark->range().location);
                ASSERT_EQ(marks.size(), 1) << shown.join(u'\n').toStdString() << "\n" << consoleText(program()).toStdString();
                EXPECT_EQ(marks.first()->plainString(), QStringLiteral("ZeroDivisionError: division by zero"));
                EXPECT_EQ(text().left(marks.first()->range().location).count(QLatin1Char('\n')), 1);
            }
        }
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("pwned"))));
        QFile written;
        ASSERT_TRUE(openFileForReading(written, path));
        EXPECT_EQ(written.readAll(), source) << "the run wrote the file";
        program().closeAllWindows();
        // By its bytes: the temporary folder cannot remove a name that is not UTF-8.
        ::unlink(bytes.constData());
    }
}

} // namespace
} // namespace qv::e2e

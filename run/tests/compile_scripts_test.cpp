/*
 * Runs five shipped compile scripts through bash, once for each temporary folder that fails the
 * privacy rule, and expects all of them to refuse. A table of folders, each with a function that
 * builds it, is crossed with a table of scripts. Each run gets its folder, source and output path
 * through the environment, and is judged by exit code, error text, silence on standard output and
 * a folder left empty.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// The shipped compile scripts write only into a QV_TMPDIR that is a private folder of this user: one that
// is a symbolic link, open to others, another user's or missing is refused before anything is written.
TEST(CompileScripts, AQvTmpdirThatIsNotPrivateIsRefused)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString source = scratch.filePath(QStringLiteral("hello"));
    ASSERT_TRUE(QDir().mkdir(source));

    // The make function runs inside the loop below, so a row that is skipped for lack of root
    // rights creates nothing on disk.
    struct Folder {
        const char* name;
        std::function<QString()> make;
        bool needsRoot = false;
    };
    int made = 0;
    // The chmod is needed because the mode given to mkdir is narrowed by the umask, while chmod
    // sets exactly these bits. The counter gives each folder a fresh name.
    const auto folder = [&](mode_t mode) {
        const QString path = scratch.filePath(QStringLiteral("tmp%1").arg(made++));
        QDir().mkdir(path);
        chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const Folder folders[] = {
        { "open to everyone", [&] { return folder(0777); } },
        { "readable by others", [&] { return folder(0755); } },
        { "a symbolic link to a private folder",
            [&] {
                // The counter is read before folder() advances it, so link and target share a
                // number: as the third row, link2 points to tmp2.
                const QString link = scratch.filePath(QStringLiteral("link%1").arg(made));
                QFile::link(folder(0700), link);
                return link;
            } },
        { "another user's", [&] {
             const QString path = folder(0700);
             // Giving a folder away needs root, hence the flag on this row.
             return chown(QFile::encodeName(path).constData(), 65534, 65534) == 0 ? path : QString();
         },
            true },
        { "missing", [] { return QString(); } },
    };
    const struct {
        const char* language;
        const char* file;
    } scripts[] = { { "C", "hello.c" }, { "C++", "hello.cpp" }, { "Rust", "hello.rs" }, { "TypeScript", "hello.ts" },
        { "Java", "Hello.java" } };
    for (const Folder& f : folders) {
        if (f.needsRoot && geteuid() != 0)
            continue;
        const QString tmpdir = f.make();
        for (const auto& script : scripts) {
            SCOPED_TRACE(std::string(script.language) + ", QV_TMPDIR " + f.name);
            QFile(source + u'/' + QLatin1String(script.file)).open(QIODevice::WriteOnly);
            QProcess compile;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // In the missing case the variable is set to an empty value, which also hides one
            // inherited from the system environment.
            environment.insert(QStringLiteral("QV_TMPDIR"), tmpdir);
            environment.insert(QStringLiteral("QV_DEVELOPER_DIR"), Paths::sharedSupportFolder() + QStringLiteral("/Developer"));
            environment.insert(QStringLiteral("QV_FILE"), source + u'/' + QLatin1String(script.file));
            environment.insert(QStringLiteral("filename"), QLatin1String(script.file));
            // With compiled programs in the temporary folder; without one, where the script itself puts them.
            if (tmpdir.isEmpty())
                environment.remove(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE"));
            else
                environment.insert(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE"), tmpdir + QStringLiteral("/hello"));
            compile.setProcessEnvironment(environment);
            compile.setWorkingDirectory(source);
            compile.start(QStringLiteral("/bin/bash"),
                { Paths::sharedSupportFolder() + QStringLiteral("/Languages/%1.qvLanguage/Scripts/compile.sh")
                        .arg(QLatin1String(script.language)) });
            ASSERT_TRUE(compile.waitForFinished(60000));
            EXPECT_NE(compile.exitCode(), 0);
            EXPECT_TRUE(compile.readAllStandardError().contains("QV_TMPDIR is not a private folder of this user"));
            EXPECT_TRUE(compile.readAllStandardOutput().isEmpty());
            // Hidden entries count too. An empty path is left out because QDir would take it for
            // the current directory.
            if (!tmpdir.isEmpty())
                EXPECT_TRUE(QDir(tmpdir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        }
    }
}

} // namespace
} // namespace qv

#include "app/tests/program_environment.h"
#include "platform/property_list.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace qv {
namespace {

QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

// The program started as a user starts it, in a throw-away home of its own, and ended by a signal.
class ProgramRestart : public ::testing::Test {
protected:
    QString config() const { return home.filePath(QStringLiteral("config/Quorvel")); }
    QString state() const { return home.filePath(QStringLiteral("state/Quorvel")); }
    QString support() const { return home.filePath(QStringLiteral("data/Quorvel")); }

    void start(QProcess& program, const QStringList& arguments = {})
    {
        program.setProcessEnvironment(programEnvironment(home));
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(QV_PROGRAM_PATH), arguments);
        ASSERT_TRUE(program.waitForStarted(15000));
    }
    static void end(QProcess& program, int signal)
    {
        ::kill(pid_t(program.processId()), signal);
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished();
        }
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The tab of that file in the stored window state; empty when none.
    QVariantMap storedTabOf(const QString& path) const
    {
        const Result<QVariant> stored = PropertyList::readFile(state() + QStringLiteral("/Restoration.plist"));
        if (!stored)
            return {};
        for (const QVariant& window : stored->toMap().value(QStringLiteral("windows")).toList()) {
            const QVariantMap windowState = window.toMap().value(QStringLiteral("windowState")).toMap();
            for (const QVariant& tab : windowState.value(QStringLiteral("tabs")).toList()) {
                if (tab.toMap().value(QStringLiteral("fileURL")).toString() == path)
                    return tab.toMap();
            }
        }
        return {};
    }

    QTemporaryDir home;
};

// A kill -9 leaves an edited file's autosave file and the window state naming it (as a run that typed
// into the file and was killed leaves them); each start after a kill brings the document back with that
// text, edited, from that same autosave file, and no other autosave file appears.
TEST_F(ProgramRestart, AKilledProgramBringsBackAnEditedFileFromItsAutosaveFile)
{
    const QString file = home.filePath(QStringLiteral("notes.txt"));
    write(file, "saved\n");
    const QString autosave = state() + QStringLiteral("/Autosave/notes (Autosaved).txt");
    write(autosave, "saved\nunsaved");
    QDir(state()).mkpath(QStringLiteral("."));
    const QVariantMap tab { { QStringLiteral("identifier"), QStringLiteral("1234") },
        { QStringLiteral("fileURL"), file }, { QStringLiteral("autosavedContentsFileURL"), autosave },
        { QStringLiteral("filename"), QStringLiteral("notes.txt") }, { QStringLiteral("selected"), 1 } };
    const QVariantMap window { { QStringLiteral("windowNumber"), 1 }, { QStringLiteral("tabs"), QVariantList { tab } },
        { QStringLiteral("windowOrder"), 0 } };
    ASSERT_TRUE(PropertyList::writeFile(
        QVariantMap { { QStringLiteral("windows"),
            QVariantList { QVariantMap { { QStringLiteral("windowState"), window } } } } },
        state() + QStringLiteral("/Restoration.plist")));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        this->start(program);
        // The restored document is edited and keeps its changes in the autosave file: the window state the
        // program stores (with the keys it writes itself) says so.
        EXPECT_TRUE(waitUntil(
            [&] {
                const QVariantMap stored = storedTabOf(file);
                return stored.contains(QStringLiteral("liveConsole"))
                    && stored.value(QStringLiteral("autosavedContentsFileURL")).toString() == autosave;
            },
            60000));
        end(program, SIGKILL);
        EXPECT_EQ(read(file), "saved\n");
        EXPECT_EQ(read(autosave), "saved\nunsaved");
        EXPECT_EQ(QDir(state() + QStringLiteral("/Autosave")).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("notes (Autosaved).txt") });
    }
}

// "quorvel a.py" start after start, each ended as a user quits: the session it stores has one window
// with a.py, however often the file was both restored and named on the command line.
TEST_F(ProgramRestart, AFileOpenedAtEveryStartStaysInOneWindow)
{
    const QString file = home.filePath(QStringLiteral("a.py"));
    write(file, "print('a')\n");
    const auto storedWindows = [&] {
        QList<QStringList> windows;
        const Result<QVariant> stored = PropertyList::readFile(state() + QStringLiteral("/Restoration.plist"));
        if (!stored)
            return windows;
        for (const QVariant& window : stored->toMap().value(QStringLiteral("windows")).toList()) {
            QStringList files;
            const QVariantMap windowState = window.toMap().value(QStringLiteral("windowState")).toMap();
            for (const QVariant& tab : windowState.value(QStringLiteral("tabs")).toList())
                files.append(tab.toMap().value(QStringLiteral("fileURL")).toString());
            windows.append(files);
        }
        return windows;
    };
    const QList<QStringList> one { { file } };
    // A returning user, whose starts open no welcome document.
    ASSERT_TRUE(QDir().mkpath(support() + QStringLiteral("/Languages")));
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        this->start(program, { file });
        EXPECT_TRUE(waitUntil([&] { return storedWindows() == one; }, 60000));
        waitUntil([] { return false; }, 1500); // a second window would be stored by now
        end(program, SIGTERM);
        EXPECT_EQ(storedWindows(), one);
    }
}

// A settings file cut short is no sign of older data: the start after it changes no language, says once
// that the settings were reset, and keeps the damaged file aside.
TEST_F(ProgramRestart, ATruncatedSettingsFileStartsOnDefaultsAndChangesNoLanguage)
{
    {
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start(first);
        ASSERT_TRUE(waitUntil(
            [&] {
                return QFileInfo::exists(config() + QStringLiteral("/UserDefaults.plist"))
                    && !filesBelow(support() + QStringLiteral("/Languages")).isEmpty();
            },
            60000));
        waitUntil([] { return false; }, 2000); // the languages' files are complete
        end(first, SIGTERM);
    }
    const QString settings = config() + QStringLiteral("/UserDefaults.plist");
    const QByteArray stored = read(settings);
    ASSERT_GT(stored.size(), 40);
    write(settings, stored.left(stored.size() / 2));
    const QMap<QString, QByteArray> languages = filesBelow(support() + QStringLiteral("/Languages"));
    ASSERT_FALSE(languages.isEmpty());

    QProcess second;
    second.setProcessChannelMode(QProcess::SeparateChannels);
    start(second);
    QByteArray errors;
    const QByteArray notice = "Your settings could not be read";
    EXPECT_TRUE(waitUntil(
        [&] {
            errors += second.readAllStandardError();
            return errors.contains(notice);
        },
        60000))
        << errors.toStdString();
    end(second, SIGKILL);
    errors += second.readAllStandardError();
    EXPECT_EQ(errors.count(notice), 1);
    EXPECT_EQ(filesBelow(support() + QStringLiteral("/Languages")), languages);
    EXPECT_EQ(read(settings + QStringLiteral(".corrupt")), stored.left(stored.size() / 2));
}

} // namespace
} // namespace qv

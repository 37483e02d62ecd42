#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "browser/file_view_controller.h"
#include "documents/document.h"
#include "documents/windows/window_registry.h"
#include "platform/document/document_base.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>

#include <csignal>
#include <iostream>

// A kill -9 at any moment after an autosave file holds an edit loses nothing: the next start shows the
// edit. Each round starts this test program twice in one home: the first start types (through the
// window system, as a user) and is killed the moment its autosave file holds the text; the second start
// reports the documents it brought back. The starts are the steps of CrashRecoveryStart, which run only
// when a round starts them.

namespace qv::e2e {
namespace {

const QByteArray Marker = "EDITED";

QString step()
{
    return qEnvironmentVariable("QV_E2E_CRASH_STEP");
}

// ---- The steps of one round, each in a program of its own

class CrashRecoveryStart : public E2ETest {
protected:
    void SetUp() override
    {
        if (step().isEmpty())
            GTEST_SKIP() << "a step of CrashRecovery's rounds";
        // The autosave comes a moment after the last key, as it does after the usual pause.
        DocumentBase::setAutosaveDelays(600, 3000);
    }
    void TearDown() override { }
};

// Types into the document the round names and waits to be killed.
TEST_F(CrashRecoveryStart, TypeAndWaitForTheKill)
{
    const QString kind = qEnvironmentVariable("QV_E2E_CRASH_KIND");
    const QString file = qEnvironmentVariable("QV_E2E_CRASH_FILE");
    program().closeAllWindows();
    if (kind == QLatin1String("untitled")) {
        newDocument();
    } else {
        open(file);
        press(QStringLiteral("Ctrl+End"));
    }
    if (kind != QLatin1String("clean then deleted"))
        type(QString::fromLatin1(Marker));
    if (kind.endsWith(QLatin1String("deleted")))
        ASSERT_TRUE(QFile::remove(file));
    if (kind.endsWith(QLatin1String("renamed"))) {
        // Renamed in the file browser once the edit is in its autosave file: the kill comes after that.
        Document* document = program().document();
        ASSERT_TRUE(waitUntil([&] { return !document->autosavedContentsPath().isEmpty() && !document->hasUnautosavedChanges(); }, 60000));
        menu(QStringLiteral("View/Show File Navigator"));
        auto* browser = window()->findChild<FileViewController*>();
        ASSERT_TRUE(browser);
        ASSERT_TRUE(waitUntil([&] { return browser->allRowPaths().contains(file); }, 30000));
        ASSERT_TRUE(browser->renameItem(file, QFileInfo(file).fileName() + QStringLiteral(".renamed")));
        ASSERT_EQ(document->filePath(), file + QStringLiteral(".renamed"));
    }
    std::cout << "typed" << std::endl;
    waitUntil([] { return false; }, 60000);
    FAIL() << "not killed";
}

// Prints each document brought back: its file, whether it is edited, its text (line feeds as "\n").
TEST_F(CrashRecoveryStart, ReportTheDocumentsBroughtBack)
{
    WindowRegistry& registry = program().services().documents->registry();
    waitUntil([&] {
        for (Document* document : registry.allDocuments()) {
            const QString text = document->editor() ? document->editor()->string() : QString();
            if (text.contains(QStringLiteral("saved")) || text.contains(QString::fromLatin1(Marker)))
                return true;
        }
        return false;
    });
    for (Document* document : registry.allDocuments()) {
        if (!document->editor())
            continue;
        std::cout << "document|" << document->filePath().toStdString() << '|'
                  << (document->isDocumentEdited() ? "edited" : "clean") << '|'
                  << document->editor()->string().replace(QLatin1Char('\n'), QStringLiteral("\\n")).toStdString()
                  << std::endl;
    }
}

// ---- The rounds

class CrashRecovery : public E2ETest {
protected:
    struct Start {
        QByteArray output;
        int exitCode = -1;
    };

    // Starts this test program on one step in the round's home.
    static void startStep(QProcess& process, const QString& name, const QString& home,
        const QMap<QString, QString>& variables = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_E2E_HOME"), home);
        environment.insert(QStringLiteral("QV_E2E_CRASH_STEP"), name);
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=CrashRecoveryStart.") + name });
    }

    // The autosave file that holds the text, polled every few milliseconds; empty when none did in time.
    static QString autosaveHolding(const QString& home, const QByteArray& text, QProcess& running)
    {
        const QDir folder(home + QStringLiteral("/state/Quorvel/Autosave"));
        QElapsedTimer waited;
        waited.start();
        if (!running.waitForStarted(30000))
            return {};
        while (waited.elapsed() < 90000) {
            for (const QString& name : folder.entryList(QDir::Files)) {
                QFile file(folder.filePath(name));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                    return file.fileName();
            }
            if (running.waitForFinished(5))
                return {};
        }
        return {};
    }

    // One round: the text typed, the kill once the autosave file holds it, the report of the next start.
    QStringList killAndRestart(const QString& kind, const QString& file, const QByteArray& autosavedText)
    {
        QTemporaryDir home;
        QProcess typing;
        startStep(typing, QStringLiteral("TypeAndWaitForTheKill"), home.path(),
            { { QStringLiteral("QV_E2E_CRASH_KIND"), kind }, { QStringLiteral("QV_E2E_CRASH_FILE"), file } });
        QString autosave = autosaveHolding(home.path(), autosavedText, typing);
        // A rename comes after the autosave: the kill waits for it.
        if (kind.endsWith(QLatin1String("renamed"))) {
            QByteArray output;
            while (!output.contains("typed\n") && typing.state() == QProcess::Running) {
                typing.waitForReadyRead(100);
                output += typing.readAllStandardOutput();
            }
            if (!output.contains("typed\n"))
                autosave.clear();
        }
        if (!autosave.isEmpty())
            ::kill(pid_t(typing.processId()), SIGKILL);
        if (!typing.waitForFinished(30000))
            typing.kill();
        EXPECT_FALSE(autosave.isEmpty()) << "no autosave file held the text: "
                                         << typing.readAllStandardError().right(2000).toStdString();
        if (autosave.isEmpty())
            return {};

        QProcess restarted;
        startStep(restarted, QStringLiteral("ReportTheDocumentsBroughtBack"), home.path());
        EXPECT_TRUE(restarted.waitForFinished(120000));
        const QString output = QString::fromUtf8(restarted.readAllStandardOutput());
        EXPECT_EQ(restarted.exitCode(), 0) << output.toStdString();
        QStringList documents;
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("document|")))
                documents.append(line.mid(9));
        }
        return documents;
    }
};

TEST_F(CrashRecovery, AKillRightAfterTheAutosaveLosesNoEdit)
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("QV_CRASH_ROUNDS", &ok);
    const QByteArray saved = "saved\n";
    struct Case {
        QString kind;
        QByteArray autosaved; // what the autosave file holds before the kill
        bool hasFile;
        bool fileStays;
    };
    const Case cases[] = {
        { QStringLiteral("saved file"), saved + Marker, true, true },
        { QStringLiteral("untitled"), Marker, false, false },
        { QStringLiteral("edited then deleted"), saved + Marker, true, false },
        { QStringLiteral("clean then deleted"), saved, true, false },
        { QStringLiteral("edited then renamed"), saved + Marker, true, false },
    };
    for (const Case& test : cases) {
        for (int round = 0; round < (ok && rounds > 0 ? rounds : 5); ++round) {
            SCOPED_TRACE(QString(test.kind + QStringLiteral(", round %1").arg(round)).toStdString());
            const QString file = test.hasFile ? writeFile(QStringLiteral("k.txt"), saved) : QString();
            const QStringList documents = killAndRestart(test.kind, file, test.autosaved);
            // The document comes back once, edited, with its file (none for an untitled one) and its text
            // (an untitled document's begins with its template's).
            const QString text = QString::fromUtf8(test.autosaved).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            const QStringList back = documents.filter(text);
            EXPECT_EQ(back.size(), 1) << documents.join(QLatin1Char('\n')).toStdString();
            // A renamed file's document comes back under the new name.
            const QString now = test.kind.endsWith(QLatin1String("renamed")) ? file + QStringLiteral(".renamed") : file;
            if (!back.isEmpty()) {
                EXPECT_TRUE(back.first().startsWith(now + QStringLiteral("|edited|"))) << back.first().toStdString();
                if (test.hasFile)
                    EXPECT_TRUE(back.first().endsWith(QLatin1Char('|') + text)) << back.first().toStdString();
            }
            if (test.fileStays)
                EXPECT_EQ(fileBytes(file), saved); // the user's file waits for the user's Save
            else if (test.hasFile)
                EXPECT_FALSE(QFileInfo::exists(file));
            if (now != file) {
                EXPECT_EQ(fileBytes(now), saved);
                QFile::remove(now);
            }
        }
    }
}

} // namespace
} // namespace qv::e2e

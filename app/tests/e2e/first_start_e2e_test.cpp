#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

namespace qv::e2e {
namespace {

// The very first start (a fresh home), with a file named on the command line and without one.
constexpr const char* WithAFileSuite = "FirstStartWithAFile";
constexpr const char* WithoutFilesSuite = "FirstStartWithoutFiles";

QString& startFile()
{
    static QString path;
    return path;
}

const bool withAFile = launchArgumentsOfSuite(QString::fromLatin1(WithAFileSuite), [] {
    static QTemporaryDir folder;
    startFile() = folder.filePath(QStringLiteral("hello.c"));
    QFile file(startFile());
    if (file.open(QIODevice::WriteOnly))
        file.write("int main(void) { return 0; }\n");
    return QStringList { startFile() };
});
const bool withoutFiles = launchArgumentsOfSuite(QString::fromLatin1(WithoutFilesSuite), [] { return QStringList(); });

// The document windows on screen: the program's top-level main windows that show.
QList<QMainWindow*> shownDocumentWindows()
{
    QList<QMainWindow*> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(top); window && window->isVisible())
            windows.append(window);
    }
    return windows;
}

// The text of the one editor a window shows with the keys' focus or first.
QString windowText(QMainWindow* window)
{
    for (Editor* editor : window->findChildren<Editor*>()) {
        if (editor->isVisible())
            return editor->text();
    }
    return {};
}

class FirstStart : public E2ETest {
protected:
    void skipUnlessLaunchedFor(const char* suite)
    {
        if (!launchPreparedFor(QString::fromLatin1(suite)))
            GTEST_SKIP() << "starts a program of its own: select this suite's tests alone";
    }
    // Every window the start makes has shown once the first one has painted its text and the loop has
    // run a while longer.
    QList<QMainWindow*> windowsOnceSettled(const QString& expectedText)
    {
        EXPECT_TRUE(waitUntil([&] {
            const QList<QMainWindow*> windows = shownDocumentWindows();
            return std::any_of(windows.cbegin(), windows.cend(),
                [&](QMainWindow* window) { return windowText(window) == expectedText; });
        }, 15000));
        processEvents(1500);
        return shownDocumentWindows();
    }
};

class FirstStartWithAFile : public FirstStart { };
class FirstStartWithoutFiles : public FirstStart { };

TEST_F(FirstStartWithAFile, OpensOnlyTheFilesWindow)
{
    skipUnlessLaunchedFor(WithAFileSuite);
    const QList<QMainWindow*> windows = windowsOnceSettled(QStringLiteral("int main(void) { return 0; }\n"));
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows.first()->windowTitle().contains(QStringLiteral("hello.c")))
        << windows.first()->windowTitle().toStdString();
}

TEST_F(FirstStartWithoutFiles, OpensTheWelcomeDocumentInTheOnlyWindow)
{
    skipUnlessLaunchedFor(WithoutFilesSuite);
    const QList<QMainWindow*> windows = windowsOnceSettled(QStringLiteral("#!/bin/bash\n\necho \"Welcome to Quorvel!\"\n"));
    ASSERT_EQ(windows.size(), 1);
}

} // namespace
} // namespace qv::e2e

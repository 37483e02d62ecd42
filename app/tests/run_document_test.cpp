/*
 * Drives a document window from end to end with real key presses: a file is opened, typed into,
 * saved and run by the python3 or C compiler found on the machine. The fixture's open functions
 * return a document whose editor has the focus, because the key helpers send to whichever widget
 * has it at that moment. Saving, running and focus changes finish in the event loop, so the tests
 * poll with waitUntil before they go on. The results are read from the file on disk, the run
 * status item and the console text.
 */
#include "app/app_delegate.h"
#include "app/document_layer.h"
#include "app/tests/document_layer_fixture.h"
#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/run_command.h"
#include "run/runner.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The program's own window: a file is opened (with Ctrl+O), edited, saved with Ctrl+S and run with Ctrl+R; the output
// shows in the console beside the editor.
struct RunDocumentFixture : DocumentLayerFixture {
    // An unreadable file gives an empty array, so a condition that polls the content just stays
    // false until the file can be read.
    QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the file in a shown, active window with the focus in the editor.
    Document* open(const QString& path)
    {
        layer.openPaths({ path });
        // No window means the file did not open; the callers assert on the null pointer.
        if (layer.registry().windowControllers().isEmpty())
            return nullptr;
        WindowController* window = layer.registry().windowControllers().first();
        Document* document = window->document();
        QMainWindow* main = window->mainWindow();
        main->resize(900, 700);
        main->show();
        main->activateWindow();
        // Key presses go to the application's focus widget, and there is none until the window is
        // active.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == main; }));
        document->editor()->widget()->setFocus();
        // The editor's widget hands the focus to its proxy, so the proxy is what the application
        // reports as focused.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == document->editor()->widget()->focusProxy(); }));
        return document;
    }

    // Shows a window with a first file, then opens `path` with Ctrl+O through the open dialog, as a user
    // would, and answers the front document.
    Document* openWithDialog(const QString& path)
    {
        // Ctrl+O needs a focused widget to arrive at, so a window with another file has to be
        // there first.
        Document* first = open(writeFile(QStringLiteral("notes.txt"), "notes\n"));
        if (!first)
            return nullptr;
        bool answered = false;
        int pollsSinceAnswer = 0;
        QTimer poll;
        // The dialog is answered from a timer because the key press may not return while a modal
        // dialog is open. The timer keeps firing inside the dialog's own event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (answered) {
                // A dialog that refuses the answer fails the test instead of hanging it.
                if (++pollsSinceAnswer == 500)
                    dialog->reject();
                return;
            }
            // Set before the answer is given, so later ticks count polls and do not answer a
            // second time.
            answered = true;
            dialog->selectFile(path);
            // selectFile leaves the name field alone while it has the focus, as it has in a shown dialog:
            // type the path there, as a user would.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            // Queued, so the dialog closes after this callback has returned and not in the middle
            // of it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        poll.start(20);
        // The program's delegate ends every responder chain, as it does in the running program.
        Responder::setApplicationDelegate(&delegate);
        key(Qt::Key_O);
        // The setting is shared by the whole process, so it is taken back as soon as the key press
        // is done.
        Responder::setApplicationDelegate(nullptr);
        EXPECT_TRUE(waitUntil([&] { return answered; })) << "the open dialog did not come up";
        WindowController* window = layer.registry().windowControllers().first();
        // Looks at the first window, so the file has to become the current document there; opening
        // it in another window would not do.
        EXPECT_TRUE(waitUntil([&] { return window->document() && window->document()->filePath() == path; }));
        Document* document = window->document();
        // A failed EXPECT does not stop the function, so the outcome is tested again before the
        // document is used.
        if (!document || document->filePath() != path)
            return nullptr;
        document->editor()->widget()->setFocus();
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == document->editor()->widget()->focusProxy(); }));
        return document;
    }

    void keys(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // Control is the default modifier; a plain key such as Return has to pass NoModifier.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // A test that ends early can leave its program running, for instance one waiting for input.
    // Each document's run is stopped here, before the layer goes away.
    void TearDown() override
    {
        for (WindowController* window : layer.registry().windowControllers()) {
            for (Document* document : window->documents())
                document->runner().stopRunningWithStatus(int(RunStatus::Replaced));
        }
    }
};

TEST_F(RunDocumentFixture, APythonFileIsEditedSavedAndRunWithOneKey)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString path = writeFile(QStringLiteral("hello.py"), "print(\"hello\")\n");
    Document* document = openWithDialog(path);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->runCommand().isEmpty()) << "no run command for Python";

    // The text lands before the existing line, so the file becomes "x = 1" followed by the print
    // call and is still valid Python.
    keys(QStringLiteral("x = 1"));
    key(Qt::Key_Return, Qt::NoModifier);
    key(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return readFile(path).startsWith("x = 1\n"); })) << readFile(path).constData();
    EXPECT_FALSE(document->isDocumentEdited());

    key(Qt::Key_R);
    // The status is the signal that the run is over; the console and the processing state are read
    // after it. On failure the message shows both the status and the output.
    ASSERT_TRUE(waitUntil(
        [&] { return Document::itemString(document->runStatusItem()) == QStringLiteral("Run Succeeded"); }, 30000))
        << Document::itemString(document->runStatusItem()).toStdString() << "\n"
        << document->console().text().toStdString();
    EXPECT_TRUE(document->console().text().contains(QStringLiteral("hello")))
        << document->console().text().toStdString();
    EXPECT_TRUE(document->isConsoleVisible());
    EXPECT_TRUE(document->console().isVisible());
    EXPECT_FALSE(document->isProcessing());
    EXPECT_FALSE(layer.registry().windowControllers().first()->mainWindow()->grab().isNull());
}

TEST_F(RunDocumentFixture, ACFileReadsALineTypedIntoTheConsole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler";
    // Without input the program returns 1, so a successful run already needs the typed line. The
    // "got " prefix tells the program's answer from the typed text itself.
    const QString path = writeFile(QStringLiteral("echo.c"),
        "#include <stdio.h>\n"
        "int main(void) {\n"
        "    char line[64];\n"
        "    if (!fgets(line, sizeof line, stdin)) return 1;\n"
        "    printf(\"got %s\", line);\n"
        "    return 0;\n"
        "}\n");
    Document* document = open(path);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->runCommand().isEmpty()) << "no run command for C";
    // A C comment, so the edited file still compiles.
    keys(QStringLiteral("// typed"));
    key(Qt::Key_Return, Qt::NoModifier);
    key(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return readFile(path).startsWith("// typed\n"); }));

    key(Qt::Key_R);
    // A C file is compiled before it runs. Waiting for all three conditions keeps the typed line
    // from being sent during compilation, and the 60 seconds cover both stages.
    ASSERT_TRUE(waitUntil(
        [&] {
            return document->runner().isRunning() && !document->runner().isCompiling()
                && Document::itemString(document->runStatusItem()) == QStringLiteral("Running...");
        },
        60000))
        << Document::itemString(document->runStatusItem()).toStdString() << "\n"
        << document->console().text().toStdString();
    document->console().makeTextViewFirstResponder();
    // Until the console's text view has the focus, the keys would go into the source file.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == document->console().textView(); }));
    keys(QStringLiteral("quorvel"));
    // fgets returns at the end of the line, so Return is what lets the program go on.
    key(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(waitUntil(
        [&] { return Document::itemString(document->runStatusItem()) == QStringLiteral("Run Succeeded"); }, 30000))
        << document->console().text().toStdString();
    EXPECT_TRUE(document->console().text().contains(QStringLiteral("got quorvel")))
        << document->console().text().toStdString();
}

} // namespace
} // namespace qv

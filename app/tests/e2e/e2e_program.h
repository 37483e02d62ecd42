#pragma once

#include "platform/range.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QWidget;
class QWindow;

namespace qv {

class Document;
class Editor;
class PromptWindow;
struct AppServices;

namespace e2e {

// Builds and launches the program, runs the tests inside its event loop and quits; the test program's
// main after it has set up the environment.
int runEndToEndTests(int argc, char** argv);

// Work done in the fresh home before the program is built: what a user had before the start (grammar
// files, settings). Test files register it during static initialisation; it returns true so that
// `static const bool x = beforeLaunch(...);` reads naturally.
bool beforeLaunch(std::function<void()> work);
// The same for work that would change what the other tests see (damaged data): it runs only when the
// test filter selects tests of that suite alone, as the test runner runs each test in a process of its
// own. A test of the suite asks launchPreparedFor() and skips when it did not run.
bool beforeLaunchOfSuite(const QString& suite, std::function<void()> work);
bool launchPreparedFor(const QString& suite);
// The suite's tests run on a screen of this size, with window frames, on Qt's offscreen platform: on the
// same terms as beforeLaunchOfSuite (its tests alone selected), and launchPreparedFor then answers true.
bool onScreenOfSuite(const QString& suite, QSize screen);
// The suite's tests run in a program started with these command-line arguments (made once the home is
// ready, say by writing the files they name), on the same terms as beforeLaunchOfSuite.
bool launchArgumentsOfSuite(const QString& suite, std::function<QStringList()> arguments);

// The assembled program as the end-to-end tests drive it: built by the test program's main exactly as
// the program's main builds it (the same installers, in a throw-away HOME), with its real menus, windows
// and documents. Tests act as a user does: keys go through the window system (so key bindings and menu
// shortcuts apply), menu items are validated and triggered by their titles, files are real.
class Program {
public:
    static Program& shared();
    AppServices& services() const;
    // The throw-away home of this run.
    QString home() const;

    // Opens a file as the command line does, waits for its window and gives its editor the focus.
    Editor& open(const QString& path);
    // File > New File: a new untitled document, its editor focused.
    Editor& newDocument();

    // The front document window, its document and its editor (the test fails when there is none).
    QMainWindow* window() const;
    Document* document() const;
    Editor& editor() const;

    // A key with modifiers in the notation of QKeySequence ("Ctrl+Shift+Z", "Return", "Alt+Up"),
    // pressed and released on the front window through the window system.
    void press(const QString& keys);
    // The same on another window, such as a dialog.
    void press(const QString& keys, QWindow* target);
    // Each character typed as a key of its own, on the front window or on another one.
    void type(const QString& text, QWindow* target = nullptr);

    // Mouse buttons on the front editor at a character's place (the left edge of its first line, half a
    // line down), through the window system.
    QPoint windowPointOfCharacter(Index index) const;
    void click(Index index, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses at from, moves in steps to to and releases there.
    void drag(Index from, Index to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A left click at a point of a widget (its centre when none is given), with the modifier keys held,
    // through the window system of the widget's window.
    void clickWidget(QWidget* widget, std::optional<QPoint> point = std::nullopt,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // A main-menu item by its titles ("Edit/Undo"), null when there is none. Titles are compared without
    // their "&" mnemonics; a trailing "..." also matches "…".
    QAction* menuItem(const QString& path) const;
    // Validates the item as its menu would when opened and tells whether it is enabled.
    bool menuItemEnabled(const QString& path) const;
    // Validates and triggers the item; fails the test when it is missing or disabled.
    void menu(const QString& path);

    QString text() const;
    QList<Range> selections() const;

    // What the window system shows of a rectangle of a widget: the picture its window last put on the
    // screen, not a fresh rendering, so that a part that was never repainted shows as it was.
    QImage shownPicture(QWidget* widget, const QRect& rect) const;

    // Runs the event loop for ms milliseconds (at least once).
    void processEvents(int ms = 0);
    // Runs the event loop until the predicate holds; false after ms milliseconds times the time scale.
    // A wait only ends early on success, so the scale costs a passing test nothing; it keeps a test that
    // waits for a tool (a debugger, a linter, a language server) from failing on a loaded machine.
    // QV_E2E_TIME_SCALE sets it (default 3). A wait ends in time for the test to fail by its own
    // message before its time limit (QV_E2E_TEST_TIMEOUT) would end it.
    bool waitUntil(const std::function<bool()>& predicate, int ms = 5000);

    // Closes every document window and its documents without saving (between tests).
    void closeAllWindows();

private:
    // Activates the front window and focuses its editor.
    Editor& focusFront();

    friend int runEndToEndTests(int argc, char** argv);
    explicit Program(AppServices& services);
    QWindow* frontWindowHandle() const;

    AppServices& m_services;
};

// Answers the next modal file dialog with the path, as a user types it and accepts.
void answerNextFileDialog(const QString& path);
// Closes the next modal message box with its button of that index (buttons ordered by role: accepting
// first), putting its text and informative text, a line apart, into *texts.
void answerNextMessageBox(QString* texts, int button = 0);
// Records and dismisses (rejects) every modal dialog shown while it exists: its title, and a message box's
// text after a "|".
class ModalDialogWatch {
public:
    ModalDialogWatch();
    QStringList seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};
// The commonest colour of a picture: its background.
QRgb commonestColor(const QImage& picture);
// The pixels of a picture that differ clearly from its commonest colour (its background): the ink.
int inkPixels(const QImage& picture);

// The fixture of every end-to-end test: the program, a folder for the test's files, and every window
// closed unsaved at the end.
class E2ETest : public ::testing::Test {
protected:
    void TearDown() override;

    Program& program() const { return Program::shared(); }
    // A real file in the test's folder; answers its path.
    QString writeFile(const QString& name, const QByteArray& bytes);
    QByteArray fileBytes(const QString& path) const;

    Editor& open(const QString& path) { return program().open(path); }
    Editor& newDocument() { return program().newDocument(); }
    Editor& editor() const { return program().editor(); }
    QMainWindow* window() const { return program().window(); }
    void press(const QString& keys, QWindow* target = nullptr) { program().press(keys, target); }
    void type(const QString& text, QWindow* target = nullptr) { program().type(text, target); }
    void click(Index index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { program().click(index, modifiers); }
    void drag(Index from, Index to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        program().drag(from, to, modifiers);
    }
    void clickWidget(QWidget* widget, std::optional<QPoint> point = std::nullopt,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        program().clickWidget(widget, point, modifiers);
    }
    QAction* menuItem(const QString& path) const { return program().menuItem(path); }
    bool menuItemEnabled(const QString& path) const { return program().menuItemEnabled(path); }
    void menu(const QString& path) { program().menu(path); }
    QString text() const { return program().text(); }
    QImage shownPicture(QWidget* widget, const QRect& rect) const { return program().shownPicture(widget, rect); }
    QList<Range> selections() const { return program().selections(); }
    void processEvents(int ms = 0) { program().processEvents(ms); }
    bool waitUntil(const std::function<bool()>& predicate, int ms = 5000) { return program().waitUntil(predicate, ms); }
    // The prompt window that shows, once one does (null after the wait).
    PromptWindow* prompt();

    // Inside the home a restarting test gives (QV_E2E_HOME): a start that is killed leaves no folder behind.
    QTemporaryDir folder { filesFolderTemplate() };

private:
    static QString filesFolderTemplate();
};

} // namespace e2e
} // namespace qv

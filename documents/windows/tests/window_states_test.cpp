/*
 * Checks that a session survives a quit: WindowStates turns windows and their tabs into nested
 * lists and maps, and restore builds them again through the DocumentController. The tests open
 * files as tabs, take the state, sometimes alter it, close everything and compare what comes back,
 * from tab order and identifiers to frames, history and console settings. Closing is followed by
 * sending the deferred deletes, so a test carries names, numbers and identifiers across a
 * relaunch, not pointers. The exception is a document left open, which must come back as the same
 * object.
 */
#include "controls/text_fields.h"
#include "documents/document_controller.h"
#include "documents/windows/tests/window_test_support.h"
#include "documents/windows/window_states.h"
#include "run/console.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <gtest/gtest.h>

namespace qv::testing {
namespace {

class WindowStatesTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Built on the registry, so it can be made just after the base has set that up.
        controller = std::make_unique<DocumentController>(*registry, UserDefaults::standard());
    }
    void TearDown() override
    {
        // The reverse of SetUp: windows close while the controller is still there, and the
        // controller goes before the base takes down what it was built on.
        for (WindowController* window : registry->windowControllers())
            window->close();
        controller.reset();
        WindowTest::TearDown();
    }
    // Opens the files as tabs of one window.
    WindowController* openWindow(const QStringList& names)
    {
        WindowController* window = nullptr;
        for (const QString& name : names) {
            const QString path = writeFile(name, name.toUtf8() + "\n");
            // The first file asks for a window of its own, so windows left from earlier calls are
            // not joined; the later files ask for a tab. An empty list of names gives null.
            if (window)
                registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Tab);
            else
                registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
            const Result<Document*> opened = controller->openDocumentWithPath(path);
            EXPECT_TRUE(opened);
            window = windowOf(*opened);
        }
        return window;
    }
    // Closes every window and document, then restores the states.
    // (Closing removes autosave files, which a quit keeps: beforeRestore puts them back.)
    void relaunch(const QVariantList& states, const std::function<void()>& beforeRestore = {})
    {
        for (DocumentBase* document : controller->documents())
            document->close();
        // Objects given to deleteLater stay until an event loop gets to them. Sending those events
        // now makes sure the old documents and windows are destroyed before the states are
        // restored.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(registry->windowControllers().isEmpty());
        if (beforeRestore)
            beforeRestore();
        WindowStates::restore(states, *controller);
    }
    static QStringList tabNames(const WindowController* window)
    {
        // A document without a file gives an empty string, so it still counts as a tab in a
        // comparison.
        QStringList list;
        for (const Document* document : window->documents())
            list.append(QFileInfo(document->filePath()).fileName());
        return list;
    }

    std::unique_ptr<DocumentController> controller;
};

TEST_F(WindowStatesTest, TabsComeBackInOrderWithTheSelectedOneAndTheirIdentifiers)
{
    WindowController* window = openWindow({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    ASSERT_EQ(tabNames(window), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    // The middle tab is chosen because it is neither the first nor the last opened: a restore that
    // forgot the selection would not end on it by chance.
    window->selectTabForDocument(window->documents().at(1));
    const QString identifier = window->documents().at(1)->identifier();
    const QVariantList states = WindowStates::sessionState(*registry);
    // A state is a list of window maps; each has a list under "tabs" with one map per tab in tab
    // order, so index 1 is b.
    const QVariantMap tab = states.first().toMap().value(QStringLiteral("tabs")).toList().at(1).toMap();
    EXPECT_FALSE(tab.contains(QStringLiteral("runCommand"))); // an unchanged run command is stored as absent

    relaunch(states);
    ASSERT_EQ(registry->windowControllers().size(), 1);
    WindowController* back = registry->windowControllers().first();
    EXPECT_EQ(tabNames(back), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(QFileInfo(back->document()->filePath()).fileName(), QStringLiteral("b"));
    EXPECT_EQ(back->document()->identifier(), identifier);
}

TEST_F(WindowStatesTest, AnEditedUntitledDocumentComesBackFromItsAutosaveFileAndAnUneditedOneDoesNot)
{
    WindowController* window = openWindow({ QStringLiteral("a") });
    registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Tab);
    Result<Document*> edited = controller->openUntitledDocument(true);
    ASSERT_TRUE(edited);
    (*edited)->editor()->setString(QStringLiteral("draft"), true);
    (*edited)->updateChangeCount(DocumentBase::ChangeDone);
    // Three things make this document worth bringing back: its text, its change count and the path
    // of its autosave file. The second untitled document below gets none of them.
    const QString autosaved = QDir(DocumentController::autosaveFolder()).filePath(QStringLiteral("Untitled.txt"));
    // Used twice: now, so the file exists when the state is taken, and again inside relaunch after
    // the close has removed it. A failed assertion in here leaves the lambda, not the test.
    const auto writeAutosaved = [&autosaved] {
        QFile file(autosaved);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("draft");
    };
    writeAutosaved();
    (*edited)->setAutosavedContentsPath(autosaved);
    registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Tab);
    Result<Document*> unedited = controller->openUntitledDocument(true);
    ASSERT_TRUE(unedited);
    ASSERT_EQ(window->documents().size(), 3);
    const QString name = (*edited)->fullDisplayName();

    relaunch(WindowStates::sessionState(*registry), writeAutosaved);
    ASSERT_EQ(registry->windowControllers().size(), 1);
    const QList<Document*> back = registry->windowControllers().first()->documents();
    // Three tabs were open and two return: the file a and the draft. The unedited untitled
    // document is dropped.
    ASSERT_EQ(back.size(), 2);
    // The autosave file supplies the text but does not become the document's own file: the
    // document is still untitled, keeps its name and counts as edited, so closing it still has
    // something to ask about.
    EXPECT_TRUE(back.at(1)->filePath().isEmpty());
    EXPECT_EQ(back.at(1)->editor()->string(), QStringLiteral("draft"));
    EXPECT_EQ(back.at(1)->fullDisplayName(), name);
    EXPECT_TRUE(back.at(1)->isDocumentEdited());
    back.at(1)->close();
    // No draft may stay in the autosave folder for a later test to find.
    QFile::remove(autosaved);
}

TEST_F(WindowStatesTest, WindowsKeepTheirNumbersAndOrderAndAGoneFileIsSkipped)
{
    QVariantList states;
    for (int i = 0; i < 3; ++i) {
        WindowController* window = openWindow({ QStringLiteral("w%1").arg(i) });
        // The last argument runs against the list: w0 gets 2, w1 gets 1 and w2 gets 0.
        QVariantMap state = WindowStates::restorableWindowState(*window, 2 - i);
        states.append(state);
    }
    // Variant maps and lists are copied when taken out, so each altered level has to be put back
    // into the one above it; changing the copy alone would leave states as it was.
    QVariantMap gone = states.first().toMap();
    QVariantList tabs = gone.value(QStringLiteral("tabs")).toList();
    // A copy of a real tab with nothing but its path changed, so the absent file is the sole
    // reason it cannot open. It goes in front of w0, which must still be opened after the failure.
    QVariantMap missing = tabs.first().toMap();
    missing.insert(QStringLiteral("fileURL"), dir.filePath(QStringLiteral("nowhere")));
    tabs.prepend(missing);
    gone.insert(QStringLiteral("tabs"), tabs);
    states.replace(0, gone);
    // Kept in the order of states, so the position of a number is also the digit in the file's
    // name.
    QList<quint64> numbers;
    for (const QVariant& state : states)
        numbers.append(state.toMap().value(QStringLiteral("windowNumber")).toULongLong());

    // Done by hand and not with relaunch, which drops the result of restore that is checked here.
    for (DocumentBase* document : controller->documents())
        document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One file that cannot be opened makes the result false, yet all three windows come back with
    // the files that exist.
    EXPECT_FALSE(WindowStates::restore(states, *controller));
    ASSERT_EQ(registry->windowControllers().size(), 3);
    for (WindowController* window : registry->windowControllers()) {
        // Windows are matched by number, so the check does not lean on the order of the registry's
        // list: the window with the second number must show w1. A number that was not restored
        // gives -1, which the assertion stops.
        const int index = int(numbers.indexOf(window->windowNumber()));
        ASSERT_GE(index, 0);
        EXPECT_EQ(tabNames(window), QStringList { QStringLiteral("w%1").arg(index) });
    }
    // The reopening state has to end even when a file failed; while it lasts, windows do not show
    // themselves or record places.
    EXPECT_FALSE(DocumentController::isReopeningWindows());
}

// A file opened before the session comes back (from the command line) moves into the window the session
// gives it: one window shows it, with its editor, and the window it was opened in closes.
TEST_F(WindowStatesTest, ADocumentAlreadyOpenMovesIntoItsRestoredWindow)
{
    WindowController* opened = openWindow({ QStringLiteral("early") });
    Document* document = opened->documents().first();
    QVariantMap state = WindowStates::restorableWindowState(*opened, 0);
    // Five more than the number of the window already open, so finding this number proves that the
    // window left is the restored one and not the one the file was opened in.
    const quint64 number = opened->windowNumber() + 5;
    state.insert(QStringLiteral("windowNumber"), number);

    EXPECT_TRUE(WindowStates::restore({ state }, *controller));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(registry->windowControllers().size(), 1);
    WindowController* restored = registry->windowControllers().first();
    EXPECT_EQ(restored->windowNumber(), number);
    // Compared by pointer: the open document itself is moved, not opened a second time from its
    // file.
    EXPECT_EQ(restored->documents(), QList<Document*> { document });
    // window() gives the top-level widget a view sits in, so this shows that the editor was moved
    // along with the document.
    EXPECT_EQ(document->documentView()->window(), restored->mainWindow());
    EXPECT_EQ(registry->windowControllerForDocument(document, false), restored);
}

// A window comes back at its stored frame, unless no screen shows any of it any more (or the frame is not
// one): then it keeps the place a new window gets.
TEST_F(WindowStatesTest, AWindowComesBackAtItsFrameWhenAScreenShowsIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Offset from the corner of the available area, which need not be at 0, 0 when a panel or menu
    // bar takes up room.
    const QRect onScreen(screen.x() + 30, screen.y() + 40, 300, 200);
    struct Case {
        const char* name;
        QString frameString;
        bool kept;
    };
    // The strings hold x, y, width and height. If the available area starts at 0, 0, the first row
    // reads "30 40 300 200". The second starts 5000 past the right edge, where no part of it shows
    // on this screen, and the third has no width, so it is not a frame at all.
    const Case cases[] = {
        { "on a screen", QStringLiteral("%1 %2 300 200").arg(onScreen.x()).arg(onScreen.y()), true },
        { "on a screen that is gone", QStringLiteral("%1 40 300 200").arg(screen.right() + 5000), false },
        { "not a frame", QStringLiteral("30 40 0 200"), false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WindowController* window = openWindow({ QStringLiteral("framed") });
        QVariantMap state = WindowStates::restorableWindowState(*window, 0);
        // The entry is the window's own saved frame string, so replacing it feeds restore the same
        // kind of value that a real session holds.
        EXPECT_EQ(state.value(QStringLiteral("frameString")).toString(), window->stringWithSavedFrame());
        state.insert(QStringLiteral("frameString"), row.frameString);
        relaunch({ state });
        ASSERT_EQ(registry->windowControllers().size(), 1);
        const QRect frame = registry->windowControllers().first()->mainWindow()->geometry();
        // Where a new window goes is not fixed, so the other rows ask just that it overlaps the
        // screen and has a size.
        if (row.kept)
            EXPECT_EQ(frame, onScreen);
        else
            EXPECT_TRUE(screen.intersects(frame) && !frame.isEmpty()) << frame.x() << "," << frame.y();
        // The next row expects a single window again, so this one and its documents are closed and
        // destroyed before the loop goes on.
        registry->windowControllers().first()->close();
        for (DocumentBase* document : controller->documents())
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowStatesTest, TheBackHistoryAndAChangedRunCommandComeBack)
{
    WindowController* window = openWindow({ QStringLiteral("a"), QStringLiteral("b") });
    Document* a = window->documents().at(0);
    Document* b = window->documents().at(1);
    // Places name documents by identifier. The first one can lead to the reopened a just because
    // that document gets its old identifier back.
    window->setNavigationBackStack({ std::make_shared<NavigationItem>(registry.get(), a->identifier()),
        std::make_shared<NavigationItem>(registry.get(), b->identifier()) });
    b->setCurrentLanguageUUID(QString::fromLatin1(PythonUUID));
    b->setRunCommand(QStringLiteral("python3 -u \"$filename\""));
    // An unchanged run command is left out of the state, so without a real change the check at the
    // end would prove nothing.
    ASSERT_TRUE(b->didChangeRunCommand());

    relaunch(WindowStates::sessionState(*registry));
    WindowController* back = registry->windowControllers().first();
    ASSERT_EQ(back->navigationBackStack().size(), 2);
    EXPECT_EQ(back->navigationBackStack().first()->document(), back->documents().at(0));
    EXPECT_EQ(back->documents().at(1)->runCommand(), QStringLiteral("python3 -u \"$filename\""));
}

TEST_F(WindowStatesTest, ConsoleFiltersSplitsTypeAndPositionComeBack)
{
    // Set before the file is opened, so that the document made for a.py can already find it; the
    // assertion below confirms that it did.
    languages.languages[QString::fromLatin1(PythonUUID)].values.insert(QStringLiteral("ConsoleTypeSwitchable"), true);
    WindowController* window = openWindow({ QStringLiteral("a.py"), QStringLiteral("b") });
    Document* a = window->documents().at(0);
    ASSERT_TRUE(a->consoleTypeSwitchable());
    // Calling console() is what makes a console. It is called for a and never for b, so b has no
    // console state to store.
    Console& console = a->console();
    console.filter()->setText(QStringLiteral("needle"));
    // Called by hand after setting the text, so that the filter takes effect and does not just
    // stand in the field.
    console.filterChanged();
    console.splitView()->setConsoleViewSuppressed(true);
    console.setConsoleType(ConsoleTypeHTML);
    a->setConsolePosition(1);
    const QVariantList states = WindowStates::sessionState(*registry);
    const QVariantList tabs = states.first().toMap().value(QStringLiteral("tabs")).toList();
    EXPECT_EQ(tabs.at(0).toMap().value(QStringLiteral("consoleType")), QVariant(int(ConsoleTypeHTML)));
    EXPECT_FALSE(tabs.at(1).toMap().contains(QStringLiteral("consoleState"))) << "no console was made for b";

    relaunch(states);
    Document* back = registry->windowControllers().first()->documents().at(0);
    // consoleIfMade does not create a console, so a result that is not null shows that restore
    // made one.
    ASSERT_NE(back->consoleIfMade(), nullptr);
    Console& restored = *back->consoleIfMade();
    EXPECT_EQ(restored.filter()->text(), QStringLiteral("needle"));
    // The field and the text view are checked apart: a restore that just filled in the field would
    // show the filter without applying it.
    EXPECT_EQ(restored.textView()->lineFilter(), QStringLiteral("needle"));
    EXPECT_TRUE(restored.splitView()->isConsoleViewSuppressed());
    EXPECT_FALSE(restored.splitView()->isDebuggerViewSuppressed());
    EXPECT_EQ(restored.wantedConsoleType(), int(ConsoleTypeHTML));
    EXPECT_EQ(back->consolePosition(), 1);
    // Restoring must not make a console for a tab that had none.
    EXPECT_EQ(registry->windowControllers().first()->documents().at(1)->consoleIfMade(), nullptr);
}

} // namespace
} // namespace qv::testing

/*
 * Checks how WindowRegistry decides which window shows a document and how it keeps track of both.
 * A mode set for the next document comes before the "PreferTabs" preference, is used up by the
 * document it applies to, and lapses after a while if none comes. Other tests cover moving
 * documents between windows, the order of lists, the front window and lookup by identifier. Two
 * further fixtures override configureServices to steer hooks the windows call, one telling whether
 * a session is being reopened and one carrying out a close.
 */
#include "documents/windows/tests/window_test_support.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>

namespace qv {
namespace {

using testing::WindowTest;
using Mode = WindowRegistry::OpeningMode;

using WindowRegistryTest = WindowTest;

void serveEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The clock is what ends the wait. The limit is ten times as long, so a slow machine does not
    // cut it short.
    waitUntil([&] { return timer.elapsed() >= milliseconds; }, milliseconds * 10);
}

TEST_F(WindowRegistryTest, PreferTabsDecidesBetweenATabAndAWindow)
{
    for (const bool preferTabs : { false, true }) {
        SCOPED_TRACE(preferTabs ? "tabs" : "windows");
        TearDown();
        SetUp();
        UserDefaults::standard().setBool(preferTabs, QStringLiteral("PreferTabs"));
        Document* a = open(QStringLiteral("A"));
        Document* b = open(QStringLiteral("B"));
        // The same two documents give two windows with the preference off and one with it on. B,
        // opened last, is the current document of its window either way.
        EXPECT_EQ(registry->windowControllers().size(), preferTabs ? 1 : 2);
        EXPECT_EQ(windowOf(a) == windowOf(b), preferTabs);
        EXPECT_EQ(windowOf(b)->document(), b);
    }
}

TEST_F(WindowRegistryTest, AnExplicitModeAppliesToTheNextDocumentOnly)
{
    Document* a = open(QStringLiteral("A"));
    registry->setModeForOpeningNextDocument(Mode::Tab);
    Document* b = open(QStringLiteral("B"));
    EXPECT_EQ(windowOf(b), windowOf(a));
    EXPECT_EQ(registry->modeForOpeningNextDocument(), Mode::Default); // consumed

    open(QStringLiteral("C")); // "PreferTabs" is off
    EXPECT_EQ(registry->windowControllers().size(), 2);
}

TEST_F(WindowRegistryTest, ANewTabRequestLapsesAfterOneSecond)
{
    open(QStringLiteral("A"));
    QElapsedTimer timer;
    // Started before the request, so the time measured cannot come out shorter than the request
    // really lasted.
    timer.start();
    registry->setModeForOpeningNextDocument(Mode::Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry->effectiveModeForOpeningNextDocument(), Mode::Tab);
    ASSERT_TRUE(waitUntil([&] { return registry->modeForOpeningNextDocument() == Mode::Default; }));
    // The 50 milliseconds leave room for a timer that fires slightly early.
    EXPECT_GE(timer.elapsed(), WindowRegistry::OpeningModeLapse - 50);
    open(QStringLiteral("B"));
    EXPECT_EQ(registry->windowControllers().size(), 2);

    // A later request outlives the reset pending for an earlier one.
    registry->setModeForOpeningNextDocument(Mode::Tab);
    // Half the lapse goes by before the second request, so the reset of the first would come half
    // a lapse after it. The clock restarts at the second request: a reset left over from the first
    // would show up as about half the expected time.
    serveEvents(WindowRegistry::OpeningModeLapse / 2);
    timer.restart();
    registry->setModeForOpeningNextDocument(Mode::Window);
    ASSERT_TRUE(waitUntil([&] { return registry->modeForOpeningNextDocument() == Mode::Default; }));
    EXPECT_GE(timer.elapsed(), WindowRegistry::OpeningModeLapse - 50);
}

TEST_F(WindowRegistryTest, ModeWindowMovesADocumentOutOfASharedWindowOnly)
{
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* shared = windowOf(a);
    ASSERT_EQ(shared->documents().size(), 2);

    registry->setModeForOpeningNextDocument(Mode::Window);
    // Asking for the window is what carries out the move: b leaves for a window of its own, a
    // keeps the shared one, and the request is used up.
    EXPECT_NE(registry->windowControllerForDocument(b, true), nullptr);
    EXPECT_EQ(registry->modeForOpeningNextDocument(), Mode::Default);
    ASSERT_EQ(registry->windowControllers().size(), 2);
    EXPECT_NE(windowOf(b), shared);
    EXPECT_EQ(windowOf(b)->documents(), QList<Document*> { b });
    EXPECT_EQ(shared->documents(), QList<Document*> { a });

    // Alone in its window, the document stays, and the request stays for the next one.
    registry->setModeForOpeningNextDocument(Mode::Window);
    EXPECT_EQ(registry->windowControllerForDocument(a, true), shared);
    EXPECT_EQ(registry->modeForOpeningNextDocument(), Mode::Window);
}

TEST_F(WindowRegistryTest, AllDocumentsListsTheNewestWindowFirstAndTabsLeftToRight)
{
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    registry->setModeForOpeningNextDocument(Mode::Tab);
    Document* c = open(QStringLiteral("C"));
    // C joins the window of B, the newer of the two, which gives windows {B, C} and {A}; newest
    // first, that reads b, c, a.
    EXPECT_EQ(windowOf(c), windowOf(b));
    EXPECT_EQ(registry->allDocuments(), (QList<Document*> { b, c, a }));
}

TEST_F(WindowRegistryTest, MovingAWindowsOnlyDocumentOutClosesThatWindow)
{
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* source = windowOf(a);
    WindowController* target = windowOf(b);
    registry->moveDocument(a, target);
    // a was the only tab there, so moving it out empties the window, which closes and leaves the
    // registry's list. In the target the tab is added after b.
    EXPECT_TRUE(source->isClosed());
    EXPECT_FALSE(registry->windowControllers().contains(source));
    EXPECT_EQ(target->documents(), (QList<Document*> { b, a }));
    EXPECT_EQ(target->tabView()->selectedDocument(), b); // the moved tab is not selected

    // Into an empty window: the window makes the tab itself and selects it.
    WindowController* empty = registry->makeWindowController();
    // The target keeps a, so unlike the source above it stays open after losing b.
    registry->moveDocument(b, empty);
    EXPECT_EQ(empty->documents(), QList<Document*> { b });
    EXPECT_EQ(empty->tabView()->selectedDocument(), b);
    EXPECT_EQ(empty->document(), b);
    EXPECT_EQ(target->documents(), QList<Document*> { a });
}

TEST_F(WindowRegistryTest, CurrentWindowControllerOpensAnUntitledWindowWhenThereIsNone)
{
    untitledFails = true;
    // When no untitled document can be made the answer is null, so callers have to check it; the
    // failed attempt must not leave an empty window in the list either.
    EXPECT_EQ(registry->currentWindowController(), nullptr);
    EXPECT_TRUE(registry->windowControllers().isEmpty());

    untitledFails = false;
    WindowController* current = registry->currentWindowController();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(names(current->documents()), QStringList { QStringLiteral("Untitled") });
    // The second lookup finds the window the first one made.
    EXPECT_EQ(registry->currentWindowController(false), current);
}

TEST_F(WindowRegistryTest, TheFrontWindowIsTheMostRecentlyActivatedOne)
{
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    EXPECT_EQ(registry->currentWindowController(false), windowOf(b)); // never activated: the list's order
    // The signal is emitted by hand, so the result does not depend on whether the platform really
    // activates windows during a test.
    Q_EMIT windowOf(a)->windowActivated();
    EXPECT_EQ(registry->currentWindowController(false), windowOf(a));
    Q_EMIT windowOf(b)->windowActivated();
    EXPECT_EQ(registry->currentWindowController(false), windowOf(b));
}

TEST_F(WindowRegistryTest, ClosingDocumentsRemovesTheirTabsAndTheirIdentifiers)
{
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* window = windowOf(a);
    // Copied while a is open, because the lookup after the close still needs it.
    const QString identifier = a->identifier();
    EXPECT_EQ(registry->documentWithIdentifier(identifier), a);

    a->close();
    EXPECT_EQ(window->documents(), QList<Document*> { b });
    EXPECT_EQ(registry->documentWithIdentifier(identifier), nullptr);
    EXPECT_FALSE(window->isClosed());

    // Closing a left the window with b; closing the last document takes the window and its
    // registry entry along.
    b->close();
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(registry->windowControllers().isEmpty());
    EXPECT_TRUE(registry->allDocuments().isEmpty());
}

TEST_F(WindowRegistryTest, AnUnregisteredDocumentIsNotFoundByIdentifier)
{
    Document* a = open(QStringLiteral("A"));
    registry->unregisterDocument(a);
    EXPECT_EQ(registry->documentWithIdentifier(a->identifier()), nullptr);
    // Leaving the registry also ends the link from the document to the window it was opened in, so
    // there is nothing to find.
    EXPECT_EQ(registry->windowControllerForDocument(a, false), nullptr); // "PreferTabs" is off
}

} // namespace
} // namespace qv

namespace qv {
namespace {

class ReopeningWindowsTest : public testing::WindowTest {
protected:
    void configureServices(WindowServices& services) override
    {
        // The hook reads the member at each call, so a test can end the reopening halfway through.
        services.isReopeningWindows = [this] { return reopening; };
    }
    bool reopening = false;
};

TEST_F(ReopeningWindowsTest, WindowsAreNumberedAndStayQuietWhileReopening)
{
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    reopening = true;
    WindowController* first = registry->newWindowForStateRestoration();
    WindowController* second = registry->newWindowForStateRestoration();
    EXPECT_EQ(second->windowNumber(), first->windowNumber() + 1);
    // A number set by hand moves the count on: after 10 the next window gets 11, so a number
    // brought back from a session is not handed out twice.
    first->setWindowNumber(10);
    EXPECT_EQ(registry->makeWindowController()->windowNumber(), 11u);

    // Reopened tabs neither show the window nor record places.
    Document* a = newDocument(QStringLiteral("A"));
    Document* b = newDocument(QStringLiteral("B"));
    registry->moveDocument(a, first);
    registry->moveDocument(b, first);
    first->selectTabForDocument(b);
    EXPECT_TRUE(first->navigationBackStack().isEmpty());
    EXPECT_FALSE(first->window()->isVisible());

    reopening = false;
    // The same kind of call that recorded nothing a moment ago now records one place, which shows
    // that the reopening state made the difference.
    first->selectTabForDocument(a);
    EXPECT_EQ(first->navigationBackStack().size(), 1);
    first->showWindow();
    EXPECT_TRUE(first->window()->isVisible());
}

// Quitting closes every window in turn: a window that closes at once must say so, or the closing stops
// at the first window and the program keeps running.
class ClosingAtOnceTest : public testing::WindowTest {
protected:
    void configureServices(WindowServices& services) override
    {
        // With atOnce off the hook does nothing, which to the window looks like a close that still
        // waits for answers; with it on, the window has closed before the hook returns.
        services.closeWindow = [this](WindowController& window) {
            if (atOnce)
                window.close();
        };
    }
    bool atOnce = true;
};

TEST_F(ClosingAtOnceTest, AWindowThatClosesAtOnceAcceptsTheCloseAndOneThatAsksDoesNot)
{
    // Set before each document, since a request serves just one; the test needs two separate
    // windows.
    registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
    Document* a = open(QStringLiteral("A"));
    registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
    Document* b = open(QStringLiteral("B"));
    ASSERT_NE(windowOf(a), windowOf(b));
    QWidget* first = windowOf(a)->window();
    QWidget* second = windowOf(b)->window();
    // Both are shown so that the visibility check after the refused close means something.
    first->show();
    second->show();

    atOnce = false;
    // QWidget::close returns false when the close event is not accepted, and the widget then stays
    // visible.
    EXPECT_FALSE(first->close()) << "the close waits for the documents' answers";
    EXPECT_TRUE(first->isVisible());
    atOnce = true;
    // The event has to be accepted although the window was closed from inside its own close
    // handling; otherwise close would return false and a quit would stop at this window.
    EXPECT_TRUE(first->close());
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(registry->windowControllers().isEmpty());
}

} // namespace
} // namespace qv

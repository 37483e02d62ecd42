/*
 * Checks how a Document deals with the window that holds it: being placed and set up, shown, made
 * active, recoloured and closed. Each test acts on the document, then compares what the fake
 * registry and fake editor recorded, or which widget has the focus. Most are tables of cases whose
 * rows build fresh documents. A registry is a local of the test, so it is detached from Document
 * before it goes out of scope.
 */
#include "documents/tests/document_test_support.h"
#include "platform/appearance.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "testsupport/wait_until.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

namespace qv {
namespace {

using testing::DocumentTest;
using testing::FakeEditor;
using testing::FakeRegistry;

// A shown window holding the document's editor view and another field that has the focus.
struct TestWindow {
    // The layout makes both widgets children of the window, which deletes them. Focus starts on
    // the other field, so a later move to the editor view must come from the document.
    // focusWidget() reports the window's own focus child, so the checks do not need the window to
    // be active.
    explicit TestWindow(FakeEditor& editor)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editorView);
        layout->addWidget(otherField);
        editorView->setFocusPolicy(Qt::StrongFocus);
        editor.view = editorView;
        window.show();
        otherField->setFocus();
    }
    QWidget window;
    QWidget* editorView = new QWidget;
    QLineEdit* otherField = new QLineEdit;
};

using DocumentWindows = DocumentTest;

TEST_F(DocumentWindows, MakingWindowControllersPlacesTheDocumentBeforeItsSetUp)
{
    FakeRegistry registry;
    Document::setWindowRegistry(&registry);
    Document untitled;
    // The window starts with only an empty untitled document, the kind that an opened file
    // replaces.
    registry.window = { &untitled };
    const QString path = writeFile(QStringLiteral("placed.py"), "print(1)\n");
    Document opened;
    ASSERT_TRUE(opened.readFromFile(path, QStringLiteral("text/x-python")));
    opened.setFilePath(path);
    // The bytes read may still wait in the document or already be in the editor; either is
    // accepted before set-up.
    ASSERT_TRUE(opened.fileContents().has_value() || !editorOf(opened).text.isEmpty());

    opened.makeWindowControllers();
    EXPECT_EQ(registry.window, QList<Document*> { &opened });
    EXPECT_EQ(registry.closed, QList<Document*> { &untitled }); // replaced once both shared the window
    EXPECT_EQ(editorOf(opened).text, QStringLiteral("print(1)\n"));
    // Set-up hands the contents to the editor, and the document keeps no second copy.
    EXPECT_FALSE(opened.fileContents().has_value());
    EXPECT_EQ(opened.currentLanguageUUID(), QString::fromLatin1(testing::PythonUUID));

    // Puts the untitled document back as bait: if set-up ran again, it would be closed a second
    // time and the count would be 2.
    registry.window.prepend(&untitled); // the set-up runs once only
    opened.makeWindowControllers();
    EXPECT_EQ(registry.closed.size(), 1);
    // TearDown would clear the pointer too, but only after this local registry is gone.
    Document::setWindowRegistry(nullptr);
}

TEST_F(DocumentWindows, ShowingTakesTheFocusOnlyFromAnotherTab)
{
    // The columns are the starting state, except editorFocused, which is the expected result.
    struct Case {
        const char* name;
        bool inWindow;
        bool otherSelected;
        bool editorFocused;
    };
    const Case cases[] = {
        { "another tab was selected", true, true, true },
        { "its own tab was selected", true, false, false },
        { "no window holds it", false, true, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeRegistry registry;
        Document::setWindowRegistry(&registry);
        Document other;
        Document document;
        TestWindow window(editorOf(document));
        if (row.inWindow)
            registry.window = { &other, &document };
        registry.selected = row.otherSelected ? &other : &document;

        document.showWindows();
        // Inside the window the document ends up selected. Outside it the selection must stay as
        // it was, which is the other document in the third row.
        EXPECT_EQ(registry.selected, row.inWindow ? &document : (row.otherSelected ? &other : &document));
        // Comparing the test with the expected flag covers both outcomes, including that the focus
        // was left alone.
        EXPECT_EQ(window.window.focusWidget() == window.editorView, row.editorFocused);
        Document::setWindowRegistry(nullptr);
    }
}

TEST_F(DocumentWindows, BecomingActiveNotifiesLintsAndFocusesAfterTheSwitch)
{
    for (const bool processing : { false, true }) {
        SCOPED_TRACE(processing ? "processing" : "idle");
        Document document;
        document.setProcessing(processing);
        FakeEditor& editor = editorOf(document);
        TestWindow window(editor);
        QList<const void*> senders;
        ObserverToken observer = NotificationCenter::defaultCenter().addObserver(Document::WillBecomeActiveNotification,
            nullptr, [&](const Notification& notification) { senders.append(notification.sender); });

        document.documentWillBecomeActiveInWindowController();
        EXPECT_EQ(senders, QList<const void*> { &document });
        // Linting is requested once whether or not the document is processing; only the focus
        // differs between the two runs.
        EXPECT_EQ(editor.lintRequests, 1);
        EXPECT_NE(window.window.focusWidget(), window.editorView); // not during the tab switch
        if (processing) {
            // There is no event to wait for when nothing should happen, so a few turns of the
            // event loop give a wrongly queued focus change the chance to show.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(window.window.focusWidget(), window.otherField);
        } else {
            EXPECT_TRUE(waitUntil([&] { return window.window.focusWidget() == window.editorView; }));
        }
    }
}

TEST_F(DocumentWindows, FocusRequestOutlivingItsDocumentDoesNothing)
{
    auto document = std::make_unique<Document>();
    document->documentWillBecomeActiveInWindowController();
    // The document goes while its delayed focus request may still be queued. Nothing is compared
    // afterwards: the test passes if handling the events does not touch the destroyed document.
    document.reset();
    QCoreApplication::processEvents();
}

TEST_F(DocumentWindows, ThemeDarknessReachesTheEditorAndTheWindowShowingIt)
{
    struct Case {
        const char* name;
        bool selected;
        bool matchAppearance;
        // The mode the window should be given; empty means that it is told to use no mode of its
        // own.
        std::optional<bool> windowMode;
    };
    const Case cases[] = {
        { "shown, matching", true, true, true },
        { "shown, not matching", true, false, std::nullopt },
        { "another tab shown", false, true, true },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().setBool(row.matchAppearance, QStringLiteral("MatchAppearanceToTheme"));
        FakeRegistry registry;
        Document::setWindowRegistry(&registry);
        // The previous row left this true, and the check before the change needs a light start.
        darkTheme = false;
        Document other;
        Document document;
        QWidget editorView;
        editorOf(document).view = &editorView;
        registry.window = { &other, &document };
        registry.selected = row.selected ? &document : &other;
        EXPECT_FALSE(Appearance::darkMode(document.editorBar()));

        darkTheme = true;
        // The notification makes the documents ask the darkness provider again, so darkTheme has
        // to change first.
        NotificationCenter::defaultCenter().post(ColorController::ColorsChangedNotification);
        EXPECT_TRUE(Appearance::darkMode(document.editorBar()));
        EXPECT_TRUE(Appearance::darkMode(&editorView));
        // Only the document the window shows sets the window's look.
        const Document* shown = row.selected ? &document : &other;
        // Both documents hear the notification, yet exactly one record is expected. In the third
        // row it belongs to the other document, since that is the one selected.
        EXPECT_EQ(registry.windowDarkModes,
            (QList<QPair<const Document*, std::optional<bool>>> { { shown, row.windowMode } }));
        Document::setWindowRegistry(nullptr);
    }
    // The defaults are shared by the whole process, so the key is removed to keep it from later
    // tests. EXPECT failures do not leave the loop early, so this line is still reached.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("MatchAppearanceToTheme"));
}

// A running document whose user keeps it running.
class RunningDocument : public Document {
public:
    // Processing makes the close ask for confirmation, and the override answers no at once, so the
    // test needs no dialog.
    RunningDocument() { setProcessing(true); }
    bool confirmCloseWhileRunning() override { return false; }
};

TEST_F(DocumentWindows, TabCloseButtonReviewsInTheWindowAndTellsIt)
{
    struct Case {
        const char* name;
        bool inWindow;
        bool running;
        bool closed;
    };
    const Case cases[] = {
        { "no window", false, false, true },
        { "untitled and empty", true, false, true },
        { "running, kept", true, true, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeRegistry registry;
        Document::setWindowRegistry(&registry);
        Document other;
        std::unique_ptr<Document> document
            = row.running ? std::make_unique<RunningDocument>() : std::make_unique<Document>();
        if (row.inWindow)
            registry.window = { &other, document.get() };
        // Another tab is selected at first, so finding the document selected later proves that
        // closeAction() brought it forward.
        registry.selected = &other;
        QSignalSpy closes(document.get(), &Document::willClose);

        document->closeAction();
        // willClose is expected once for a close that goes ahead, window or not, and not at all
        // when the user keeps the document running.
        EXPECT_EQ(closes.count(), row.closed ? 1 : 0);
        if (row.inWindow) {
            EXPECT_EQ(registry.selected, document.get());
            // The window is told the answer in both cases, a refusal included. Without a window
            // there is nobody to tell, so the list stays empty.
            EXPECT_EQ(registry.closeAnswers, (QList<QPair<Document*, bool>> { { document.get(), row.closed } }));
        } else {
            EXPECT_TRUE(registry.closeAnswers.isEmpty());
        }
        Document::setWindowRegistry(nullptr);
    }
}

} // namespace
} // namespace qv

/*
 * Checks how a document lays out its text, console and documentation panel: what the splitters
 * hold, where the dividers land and which autosave name is current. The fixture opens a small
 * shell script in a shown 1600 by 1200 view and erases stored divider places before and after, so
 * default places can be measured. The panel comes from a factory set on Document, and the fake
 * made there counts the calls it gets.
 */
#include "controls/thin_divider_split_view.h"
#include "documents/documentation_panel.h"
#include "documents/tests/document_test_support.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QTest>

#include <cmath>

namespace qv::testing {
namespace {

class FakePanel : public DocumentationPanel {
public:
    // The panel object keeps ownership of the widget; callers get a borrowed pointer.
    QWidget* view() const override { return panel.get(); }
    void makeSearchFieldFirstResponder() override { ++focused; }
    void updateDocs() override { ++updates; }

    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();
    int focused = 0;
    int updates = 0;
};

class DocumentLayoutTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Erased before the document opens: a place stored by an earlier run would otherwise stand
        // in for the default that the tests measure.
        forgetFrames();
        document = open(writeFile(QStringLiteral("layout.sh"), "echo\n"));
        QWidget* view = document->documentView();
        view->resize(1600, 1200);
        view->show();
        // Splitter sizes can be relied on once the window is really shown. A failure here skips
        // the test body, while TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    void TearDown() override
    {
        // The document goes first, so that anything it stores while closing is erased below as
        // well.
        document.reset();
        // The factory is static and outlives the test. The one set by the panel test captures a
        // local variable by reference, so it must not stay installed.
        Document::setDocumentationPanelFactory({});
        forgetFrames();
        DocumentTest::TearDown();
    }
    static void forgetFrames()
    {
        UserDefaults& defaults = UserDefaults::standard();
        for (const char* name : { "SplitViewHorizontal", "SplitViewVertical", "SplitViewLargeHorizontal",
                 "RightSplitView", "RightSplitViewExpanded" }) {
            // Two keys go for each name, for example "NSSplitView Subview Frames RightSplitView"
            // and the same text with " DidSetDefault" after it.
            const QString key = QStringLiteral("NSSplitView Subview Frames ") + QLatin1String(name);
            defaults.removeObjectForKey(key);
            defaults.removeObjectForKey(key + QStringLiteral(" DidSetDefault"));
        }
    }
    // Size of the first child along the splitter's direction: a height when the children are
    // stacked, a width when they are side by side. An empty splitter gives 0.
    int divider() const { return document->splitView()->sizes().value(0); }

    std::unique_ptr<Document> document;
};

TEST_F(DocumentLayoutTest, ShowingAShownConsoleChangesNothingAndHidingTwiceLeavesTheButton)
{
    Document& doc = *document;
    EXPECT_FALSE(doc.isConsoleVisible());
    EXPECT_EQ(doc.splitViewAutosaveName(), QStringLiteral("SplitViewHidden"));
    doc.setConsoleVisible(true, false);
    EXPECT_TRUE(doc.isConsoleVisible());
    EXPECT_EQ(doc.console().parentWidget(), doc.splitView());
    EXPECT_TRUE(doc.showConsoleItem()->isHidden());
    const QList<int> sizes = doc.splitView()->sizes();
    // The second argument marks a showing as automatic. The console is already there, so this call
    // must neither set that mark nor move the divider.
    doc.setConsoleVisible(true, true);
    EXPECT_FALSE(doc.consoleBecameVisibleAutomatically());
    EXPECT_EQ(doc.splitView()->sizes(), sizes);

    doc.setConsoleVisible(false, false);
    // A second hiding must leave one child in the splitter and the button on view, and one toggle
    // must still be enough to bring the console back.
    doc.setConsoleVisible(false, false);
    EXPECT_FALSE(doc.isConsoleVisible());
    EXPECT_EQ(doc.splitView()->count(), 1);
    EXPECT_FALSE(doc.showConsoleItem()->isHidden());
    EXPECT_EQ(doc.splitViewAutosaveName(), QStringLiteral("SplitViewHidden"));
    doc.toggleConsole();
    EXPECT_TRUE(doc.isConsoleVisible());
}

TEST_F(DocumentLayoutTest, TheFirstConsolePlacesAreSixtyPercentAndHalfThenTheSavedPlace)
{
    Document& doc = *document;
    doc.setConsoleVisible(true, false);
    EXPECT_EQ(doc.splitViewAutosaveName(), QStringLiteral("SplitViewHorizontal"));
    // The product is rounded down: a splitter 1001 high puts the divider at 600, not 601.
    EXPECT_EQ(divider(), int(std::floor(doc.splitView()->height() * 0.6)));

    doc.setConsoleVisible(false, false);
    doc.setConsolePosition(1);
    doc.setConsoleVisible(true, false);
    EXPECT_EQ(doc.splitViewAutosaveName(), QStringLiteral("SplitViewVertical"));
    // Qt::Horizontal lines the children up side by side with an upright divider between them,
    // which is the arrangement stored under SplitViewVertical.
    EXPECT_EQ(doc.splitView()->orientation(), Qt::Horizontal);
    EXPECT_EQ(divider(), int(std::floor(doc.splitView()->width() / 2.0)));

    // A moved divider is the place the next showing uses.
    const int total = doc.splitView()->sizes().value(0) + doc.splitView()->sizes().value(1);
    // The two sizes add up to the old total, so the splitter has no space to share out and keeps
    // the 300 exactly.
    doc.splitView()->setSizes({ 300, total - 300 });
    // setSizes does not emit this signal, which Qt sends for a dragged handle, so the test sends
    // it to play the user's move. Handle 1 lies between the first two children.
    Q_EMIT doc.splitView()->splitterMoved(300, 1);
    doc.setConsoleVisible(false, false);
    doc.setConsoleVisible(true, false);
    EXPECT_EQ(divider(), 300);
}

TEST_F(DocumentLayoutTest, APositionChangeKeepsVisibilityAndTheAutomaticFlag)
{
    Document& doc = *document;
    // With the console hidden, the new position turns the splitter at once but must not bring the
    // console up.
    doc.setConsolePosition(1);
    EXPECT_FALSE(doc.isConsoleVisible());
    EXPECT_EQ(doc.splitView()->orientation(), Qt::Horizontal);

    doc.setConsoleVisible(true, true);
    doc.consolePositionMenuItemClicked(0);
    EXPECT_FALSE(doc.usingDefaultConsolePosition());
    // The wait allows for a console that comes back through the event loop after the move. The
    // automatic mark from before the move must survive it.
    ASSERT_TRUE(waitUntil([&] { return doc.isConsoleVisible(); }));
    EXPECT_TRUE(doc.consoleBecameVisibleAutomatically());
    EXPECT_EQ(doc.splitView()->orientation(), Qt::Vertical);
}

TEST_F(DocumentLayoutTest, TheDocumentationPanelKeepsItsWidthAndTheDividerIsEasyToGrab)
{
    FakePanel* made = nullptr;
    Document::setDocumentationPanelFactory([&made](Document&) {
        auto panel = std::make_unique<FakePanel>();
        // The document takes ownership of the panel, so this borrowed pointer is good just as long
        // as the document keeps it.
        made = panel.get();
        return panel;
    });
    Document& doc = *document;
    doc.setRightViewVisible(true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(doc.isRightViewVisible());
    EXPECT_EQ(doc.rightSplitViewAutosaveName(), QStringLiteral("RightSplitView"));
    EXPECT_EQ(made->focused, 1);
    EXPECT_EQ(made->updates, 1);

    ThinDividerSplitView* split = doc.rightSplitView();
    // Tries to squeeze the panel to 40 pixels. After the move is announced, its width must be back
    // at the minimum or above.
    split->setSizes({ split->width() - 40, 40 });
    Q_EMIT split->splitterMoved(split->width() - 40, 1);
    EXPECT_GE(made->view()->width(), Document::MinimumPanelWidth);
    EXPECT_GE(split->handleWidth(), Document::MinimumDividerGrab);
    // Of 800 pixels the divider may take at most 550 here, leaving 250 to its right; 300.7 is
    // within the limit and just loses its fraction.
    EXPECT_EQ(Document::constrainRightSplitPosition(700.7, 800), 550);
    EXPECT_EQ(Document::constrainRightSplitPosition(300.7, 800), 300);

    // A divider 1 thick grows by 2 on both sides of its thin direction: 100 - 2 = 98, with a
    // thickness of 5. One that is already 8 thick stays as it is.
    EXPECT_EQ(Document::effectiveDividerRect(QRectF(100, 0, 1, 500)), QRectF(98, 0, 5, 500));
    EXPECT_EQ(Document::effectiveDividerRect(QRectF(0, 100, 500, 1)), QRectF(0, 98, 500, 5));
    EXPECT_EQ(Document::effectiveDividerRect(QRectF(0, 100, 500, 8)), QRectF(0, 100, 500, 8));

    doc.toggleRightView();
    EXPECT_FALSE(doc.isRightViewVisible());
    EXPECT_EQ(doc.rightSplitViewAutosaveName(), QStringLiteral("RightSplitViewHidden"));
}

} // namespace
} // namespace qv::testing

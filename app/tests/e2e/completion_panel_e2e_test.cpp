// The completion panel in the assembled program: typing and Show Completions open it under the caret of a
// real Python document; its keys move, insert and dismiss; clicks and menus outside end it; the keyboard
// focus stays in the editor throughout.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/panel/completion_cell_view.h"
#include "completion/panel/completion_panel_window.h"
#include "completion/panel/completion_table_view.h"
#include "documents/document.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QWheelEvent>
#include <QWindow>

#include <tuple>

namespace qv::e2e {
namespace {

class CompletionPanelE2E : public CompletionPanelE2ETest {
protected:
    Editor& openPython(const QByteArray& bytes) { return openAtEnd(QStringLiteral("panel.py"), bytes); }
    // Ctrl+Space, then the shown panel.
    void request()
    {
        press(QStringLiteral("Ctrl+Space"));
        ASSERT_TRUE(panelShown());
    }
    int selectedRow() const { return panel()->selectedCompletionRow(); }
    // Keys typed faster than the program handles them: every key event is queued at the window before
    // the first is handled.
    void typeQuickly(const QString& characters)
    {
        QWindow* target = window()->windowHandle();
        for (const QChar c : characters) {
            const int key = c.toUpper().unicode();
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
        }
        processEvents();
    }
    void expectFocusInEditor()
    {
        EXPECT_EQ(QApplication::focusWidget(), &editor()) << "the editor keeps the keyboard";
        EXPECT_TRUE(window()->isActiveWindow());
        EXPECT_FALSE(panel()->isActiveWindow());
    }
};

const QByteArray Source = "def check(value):\n    istanbul = 1\n    return is";

TEST_F(CompletionPanelE2E, ShowCompletionsOpensThePanelUnderTheCaretAndReturnInsertsTheSelectedCandidate)
{
    Editor& e = openPython(Source);
    request();
    CompletionPanelWindow& p = *panel();
    expectFocusInEditor();
    EXPECT_EQ(controller().mode(), CompletionModePanelShown);
    EXPECT_GE(p.rowCount(), 4);
    EXPECT_EQ(p.visibleRows(), std::min(p.rowCount(), 8));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_FALSE(p.isAboveText());

    // Under the typed word: the panel's top is the line's bottom, and the rows' text starts where the word does.
    const QRectF word = e.firstRectForCharacterRange(Range(Source.size() - 2, 2), nullptr);
    EXPECT_NEAR(p.geometry().top(), word.bottom(), 1.5);
    const QRectF row(0, 0, p.width(), p.rowHeight());
    const double lead = CompletionCellView::imageRectForBounds(row).right() + CompletionCellView::xMarginForBounds(row)
        + (p.typeWidth() > 0 ? p.typeWidth() + CompletionCellView::xMarginForBounds(row) : 0);
    EXPECT_NEAR(p.geometry().left() + lead, word.left(), 2);
    EXPECT_EQ(p.windowHandle()->transientParent(), window()->windowHandle());

    const QString second = p.rowValue(1)->string;
    press(QStringLiteral("Down"));
    EXPECT_EQ(selectedRow(), 1);
    expectFocusInEditor();
    press(QStringLiteral("Return"));
    EXPECT_FALSE(p.isVisible());
    EXPECT_FALSE(p.QWidget::isVisible());
    EXPECT_EQ(text(), QString::fromUtf8(Source.left(Source.size() - 2)) + second) << "the editor saw no Return";
    EXPECT_EQ(e.selectedRanges(), QList<Range>({ Range(text().size(), 0) }));
    menu(QStringLiteral("Edit/Undo Insert Completion"));
    EXPECT_EQ(text(), QString::fromUtf8(Source));
}

// The request a typed letter starts waits for the paint that shows the letter: the key's frame holds the
// edit and its paint, and the request reads the text and starts its modules right after.
TEST_F(CompletionPanelE2E, ATypedLettersRequestRunsAfterThePaintThatShowsIt)
{
    class FirstPaintAfterTheKey : public QObject {
    public:
        FirstPaintAfterTheKey(Editor& editor, EditorCompletion& completion)
            : m_editor(editor)
            , m_completion(completion)
            , m_length(editor.string().length())
        {
            editor.installEventFilter(this);
        }
        ~FirstPaintAfterTheKey() override { m_editor.removeEventFilter(this); }
        // The requests run by the first paint that shows the letter, or -1 before it.
        int requestsAtPaint = -1;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && requestsAtPaint < 0 && m_editor.string().length() != m_length)
                requestsAtPaint = m_completion.requestsRun();
            return false;
        }

    private:
        Editor& m_editor;
        EditorCompletion& m_completion;
        Index m_length;
    };
    Editor& e = openPython("def check(value):\n    istanbul = 1\n    return ");
    const int before = completion()->requestsRun();
    FirstPaintAfterTheKey paint(e, *completion());
    press(QStringLiteral("i"));
    ASSERT_TRUE(waitUntil([&] { return paint.requestsAtPaint >= 0 && completion()->requestsRun() > before; }));
    EXPECT_EQ(paint.requestsAtPaint, before) << "the request ran before the letter was painted";
    // The panel the request opens still comes, with the document's word.
    press(QStringLiteral("s"));
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(find(controller().displayedCompletions().elements(), QStringLiteral("istanbul")));
}

TEST_F(CompletionPanelE2E, TypingOpensThePanelOnceAfterTheLastOfQuickKeys)
{
    openPython("def check(value):\n    istanbul = 1\n    return ");
    const int before = completion()->requestsRun();
    typeQuickly(QStringLiteral("ist"));
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(text().endsWith(QStringLiteral("return ist")));
    EXPECT_EQ(completion()->requestsRun(), before + 1) << "one request for three keys";
    EXPECT_EQ(controller().currentCompletionRange(), Range(text().size() - 3, 3)) << "for the selection after the last key";
    EXPECT_TRUE(find(controller().displayedCompletions().elements(), QStringLiteral("istanbul")));
    expectFocusInEditor();

    // A plain letter goes to the editor and the list follows it.
    type(QStringLiteral("a"));
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(text().endsWith(QStringLiteral("ista")));
    EXPECT_EQ(panel()->rowValue(0)->string, QStringLiteral("istanbul"));
}

TEST_F(CompletionPanelE2E, AListOfTheDocumentsWordsShowsWithoutMakingTheDocumentationPanel)
{
    // Whether a row offers its docs is asked only of rows that could: the answer makes the document's
    // documentation panel, and with it the browser, which cost the first list of a session 150 ms.
    openPython("def check(value):\n    istanbul = 1\n    return ");
    ASSERT_FALSE(program().document()->hasDocumentationPanel());
    typeQuickly(QStringLiteral("istanb"));
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(panel()->rowValue(0)->string, QStringLiteral("istanbul"));
    EXPECT_FALSE(program().document()->hasDocumentationPanel());
}

TEST_F(CompletionPanelE2E, AnAutomaticRequestIsDroppedWhenTheCaretMovedBeforeItRan)
{
    Editor& e = openPython("x = 1\nistanbul = 2\nis");
    const Index end = text().size();
    completion()->scheduleCompletionCancelIfSelectionChanges(true);
    e.setSelectedRanges({ Range(2, 0) });
    processEvents(100);
    EXPECT_FALSE(completion()->isCompletePending());
    EXPECT_EQ(controller().mode(), CompletionModeIdle);
    EXPECT_FALSE(controller().isGeneratingCompletions());
    EXPECT_FALSE(panel()->isVisible());

    // Without the flag the request runs for wherever the caret is then.
    e.setSelectedRanges({ Range(end - 1, 0) });
    completion()->scheduleCompletionCancelIfSelectionChanges(false);
    e.setSelectedRanges({ Range(end, 0) });
    processEvents(50);
    EXPECT_EQ(controller().currentCompletionRange(), Range(end - 2, 2));
}

TEST_F(CompletionPanelE2E, CtrlSpaceIsNotLostWhenAnAutomaticRequestStillWaitsForAMovedCaret)
{
    openPython("x = 1\nistanbul = 2\nis");
    // The keys reach the window before the loop runs again: typing queues an automatic request for the
    // caret after "x", the arrow moves the caret back, and Ctrl+Space asks while that request still waits.
    QWindow* target = window()->windowHandle();
    for (const auto& [key, text, modifiers] : { std::tuple { Qt::Key_X, QStringLiteral("x"), Qt::NoModifier },
             std::tuple { Qt::Key_Left, QString(), Qt::NoModifier },
             std::tuple { Qt::Key_Space, QString(), Qt::ControlModifier } }) {
        QTest::sendKeyEvent(QTest::Press, target, key, text, modifiers);
        QTest::sendKeyEvent(QTest::Release, target, key, text, modifiers);
    }
    // What a loaded machine's rare failure needs to be told apart: a window that was not active for the
    // keys, a request that never ran, or one that ran and showed nothing.
    const bool activeAtKeys = window()->isActiveWindow();
    const int requestsAtKeys = completion()->requestsRun();
    ASSERT_TRUE(panelShown()) << "the explicit request ran (window active at the keys: " << activeAtKeys
                              << ", requests run by then: " << requestsAtKeys << ", mode now: " << int(controller().mode())
                              << ", completion range: " << controller().currentCompletionRange().location << ")";
    EXPECT_EQ(controller().currentCompletionRange().location, 19) << "for the caret where the user asked";
    expectFocusInEditor();
}

TEST_F(CompletionPanelE2E, UpAndDownMoveAndWrapAndUpOnAFreshListGoesToTheEditor)
{
    openPython(Source);
    request();
    CompletionPanelWindow& p = *panel();
    const int rows = p.rowCount();
    ASSERT_GE(rows, 2);

    // Up on the first row of a fresh list closes the panel and moves the caret a line up.
    press(QStringLiteral("Up"));
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(controller().mode(), CompletionModeIdle);
    EXPECT_LT(selections().first().location, Source.lastIndexOf('\n'));
    expectFocusInEditor();

    editor().setSelectedRanges({ Range(Source.size(), 0) });
    request();
    press(QStringLiteral("Down"));
    EXPECT_EQ(selectedRow(), 1);
    press(QStringLiteral("Up"));
    EXPECT_EQ(selectedRow(), 0);
    press(QStringLiteral("Up"));
    EXPECT_EQ(selectedRow(), rows - 1) << "once moved, Up on the first row wraps";
    press(QStringLiteral("Down"));
    EXPECT_EQ(selectedRow(), 0) << "Down on the last row wraps";
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(text(), QString::fromUtf8(Source));
}

TEST_F(CompletionPanelE2E, EscapeAndCtrlSpaceEndTheCompletionShiftReturnAndCtrlKeysPassOn)
{
    openPython(Source);
    request();
    press(QStringLiteral("Escape"));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(controller().mode(), CompletionModeSuppressed);
    EXPECT_EQ(text(), QString::fromUtf8(Source));

    controller().setMode(CompletionModeIdle);
    request();
    press(QStringLiteral("Ctrl+Space"));
    EXPECT_FALSE(panel()->isVisible()) << "the completion key ends the completion it started";
    EXPECT_EQ(controller().mode(), CompletionModeSuppressed);
    EXPECT_EQ(text(), QString::fromUtf8(Source));

    controller().setMode(CompletionModeIdle);
    request();
    press(QStringLiteral("Shift+Return"));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(text().startsWith(QString::fromUtf8(Source) + u'\n')) << "the editor got the Return: " << text().toStdString();

    editor().setSelectedRanges({ Range(0, text().size()) });
    type(QString::fromUtf8(Source));
    controller().setMode(CompletionModeIdle);
    request();
    press(QStringLiteral("Ctrl+A"));
    EXPECT_FALSE(panel()->isVisible()) << "a key with Ctrl closes the panel";
    EXPECT_EQ(selections(), QList<Range>({ Range(0, text().size()) })) << "and reaches the editor";
    expectFocusInEditor();
}

TEST_F(CompletionPanelE2E, AClickOutsideClosesThePanelAClickOrScrollInsideKeepsIt)
{
    openPython(Source);
    request();
    CompletionPanelWindow& p = *panel();
    CompletionTableView& table = *p.tableView();
    const QPoint thirdRow = table.visualRect(table.model()->index(2, 0)).center();
    clickWidget(table.viewport(), thirdRow);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(selectedRow(), 2);
    QTest::mouseMove(table.viewport(), thirdRow);
    QWheelEvent wheel(thirdRow, table.viewport()->mapToGlobal(thirdRow), QPoint(), QPoint(0, -120), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &wheel);
    EXPECT_TRUE(p.isVisible()) << "scrolling the list keeps it";
    expectFocusInEditor();

    click(0);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(controller().mode(), CompletionModeIdle);
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 0) })) << "the click reached the editor";
}

TEST_F(CompletionPanelE2E, AMenuItemOutsideEndsTheCompletionExceptLookingUpInTheDocs)
{
    Editor& e = openPython(Source);
    request();
    QMenu docsMenu;
    QAction* lookUp = docsMenu.addAction(QStringLiteral("Look Up in the Docs"));
    Responder::setItemAction(lookUp, QStringLiteral("lookUpSymbolInDocs:"), &e);
    lookUp->trigger();
    processEvents();
    // The menu rule leaves the completion to the look-up, which turns it into a documentation look-up of
    // the word and shows the documentation beside the editor.
    ASSERT_TRUE(waitUntil([&] { return program().document()->isRightViewVisible(); }));

    request();
    menu(QStringLiteral("View/Show File Navigator"));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(controller().mode(), CompletionModeIdle);
}

TEST_F(CompletionPanelE2E, AnEmptyFinishedListSaysNoCompletionsAndClosesAfterThreeSeconds)
{
    openPython("value = 1\nqqzzyx");
    // Started before the panel shows: the three seconds cannot have passed before this clock's.
    QElapsedTimer shown;
    shown.start();
    request();
    CompletionPanelWindow& p = *panel();
    EXPECT_EQ(p.rowCount(), 0);
    EXPECT_EQ(p.descriptionText(), CompletionPanelWindow::noCompletionsString());
    EXPECT_EQ(p.descriptionView()->document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    processEvents(2500);
    EXPECT_TRUE(p.isVisible());
    ASSERT_TRUE(waitUntil([&] { return !p.isVisible(); }, 30000)) << "gone after it showed";
    EXPECT_GE(shown.elapsed(), 2850) << "not before 3 s (a coarse timer may fire up to 5 % early)";
    EXPECT_EQ(controller().mode(), CompletionModeIdle);
}

TEST_F(CompletionPanelE2E, ThreeCaretsAfterTheSameWordGetTheCompletionInOneStep)
{
    Editor& e = openPython("istanbul = 1\nis\nis\nis");
    e.setSelectedRanges({ Range(15, 0), Range(18, 0), Range(21, 0) });
    request();
    ASSERT_TRUE(selectRow(QStringLiteral("istanbul")));
    press(QStringLiteral("Return"));
    EXPECT_EQ(text(), QStringLiteral("istanbul = 1\nistanbul\nistanbul\nistanbul"));
    menu(QStringLiteral("Edit/Undo Insert Completion"));
    EXPECT_EQ(text(), QStringLiteral("istanbul = 1\nis\nis\nis"));
}

} // namespace
} // namespace qv::e2e

/*
 * Tests how the debugger shows variables and stack frames, from the text of a single row to
 * hovering, clicking and editing in a live view, and also the split view's divider, the depth of
 * expanded variables and the arguments of variable actions. Variables are built from JSON by the
 * merge code, then go straight into the text and expression functions or into a model that an
 * outline view displays. The view tests share a fixture with a fixed row height, from which they
 * compute where to point. They also need their window to be shown and active before any event is
 * sent.
 */
#include "debugger/debug_controller.h"
#include "debugger/debugger_split_view.h"
#include "debugger/debugger_variable_actions.h"
#include "debugger/debugger_variables_merge.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/stack_cell.h"
#include "debugger/theme_selection_outline_view.h"
#include "debugger/variable_cell.h"

#include <QApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Merges into an empty list, so the result reflects this JSON alone and no earlier values take
// part.
DebuggerVariables merged(const QByteArray& json, quint64 depth = 5)
{
    DebuggerVariables variables;
    mergeDebuggerVariables(QJsonDocument::fromJson(json).array(), variables, depth);
    return variables;
}

// Joins the runs that pick accepts, so a test can check one style at a time. As pick is a plain
// function pointer, only lambdas without captures can be passed.
QString runsText(const QList<VariableRowText::Run>& runs, bool (*pick)(const VariableRowText::Run&))
{
    QString text;
    for (const VariableRowText::Run& run : runs) {
        if (pick(run))
            text += run.text;
    }
    return text;
}

// ---- Row text

TEST(VariableRowText, RowsReadAsNameTypeAndValueWithSummariesDim)
{
    // The lone member named "..." makes l a container whose members were not listed; c has two
    // real members and is counted as 2 items.
    const DebuggerVariables members = merged(R"([{"name":"c","value":[{"name":"0","value":"1"},{"name":"1","value":"2"}]},
        {"name":"l","value":[{"name":"...","value":"x"}]}])", 0);
    const DebuggerVariables none;
    struct Case {
        QString name, type;
        DebuggerVariable::Value value;
        QString description;
        QString text;
        QString dim;
        bool clearOnEdit;
    };
    // Line breaks in names and values appear as escapes, which keeps a row on one line. A
    // description takes the place of the item count: "No items" stays dim and is cleared on edit
    // like a count, while "4 elements" is treated as a real value.
    const Case cases[] = {
        { "a\nb", "", QStringLiteral("1\r2"), "", "a\\nb = 1\\r2", "", false },
        { "x", "", {}, "", "x", "", false },
        { "x", "int", QStringLiteral("5"), "", "x = (int) 5", "(int) ", false },
        { "v", "", members[0]->value, "", "v = 2 items", "2 items", true },
        { "v", "", members[0]->value, "No items", "v = No items", "No items", true },
        { "v", "", members[0]->value, "4 elements", "v = 4 elements", "", false },
        { "v", "", DebuggerVariable::Value(none), "", "v = 0 items", "0 items", true },
        // A container whose members were not listed shows only its name (and type).
        { "l", "", members[1]->value, "", "l", "", true },
        { "l", "list", members[1]->value, "", "l = (list) ", "(list) ", true },
    };
    for (const Case& c : cases) {
        const VariableRowText row = VariableRowText::make(c.name, c.type, c.value, c.description);
        EXPECT_EQ(row.text(), c.text) << c.text.toStdString();
        EXPECT_EQ(runsText(row.runs, [](const VariableRowText::Run& run) { return run.dim; }), c.dim) << c.text.toStdString();
        EXPECT_EQ(row.clearOnEdit, c.clearOnEdit) << c.text.toStdString();
    }
    // An empty variant is no value at all, unlike an empty container, which reads as 0 items.
    EXPECT_FALSE(VariableRowText::make("x", "", {}, "").hasValue());
    // The value text leaves out the type, although the row as a whole reads "x = (int) 5".
    EXPECT_EQ(VariableRowText::make("x", "int", QStringLiteral("5"), "").valueText(), QStringLiteral("5"));
}

TEST(VariableRowText, ALeadingSigilIsRegularAndTheRestOfTheNameBold)
{
    const VariableRowText row = VariableRowText::make("$count", "", QStringLiteral("3"), "");
    const auto bold = [](const VariableRowText::Run& run) { return run.bold; };
    // Only "count" comes back, so the dollar sign must sit in a run of its own that is not bold.
    EXPECT_EQ(runsText(row.runs, bold), QStringLiteral("count"));
    EXPECT_EQ(VariableRowText::make("total", "", QStringLiteral("3"), "").runs.first().text, QStringLiteral("total"));
    EXPECT_TRUE(VariableRowText::make("total", "", QStringLiteral("3"), "").runs.first().bold);
}

TEST(StackCell, FrameAndThreadRowsWithTheFileAndLineLightAndDim)
{
    const QJsonObject frame { { "frame_number", 0 }, { "name", "main" }, { "file", "/tmp/a/b.c" }, { "line", 12 } };
    EXPECT_EQ(StackCell::rowText(frame), QStringLiteral("0 main b.c:12"));
    const auto light = [](const VariableRowText::Run& run) { return run.light && run.dim; };
    // The space before the file belongs to the light run, not to the name.
    EXPECT_EQ(runsText(StackCell::rowRuns(frame), light), QStringLiteral(" b.c:12"));
    // A missing name leaves no gap and a missing line leaves no colon.
    EXPECT_EQ(StackCell::rowText({ { "frame_number", 3 }, { "file", "/x/y.py" } }), QStringLiteral("3 y.py"));
    EXPECT_EQ(StackCell::rowText({ { "threadDisplayName", "Thread 2" }, { "threadDescription", "stopped" } }),
        QStringLiteral("Thread 2 stopped"));
}

// ---- Cells in a view

class OutlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(400, 300);
        view.setModel(&model);
        view.header()->hideSection(DebuggerVariablesModel::ValueColumn);
        view.header()->hideSection(DebuggerVariablesModel::TypeColumn);
        view.setItemDelegate(&cell);
        // rowPoint relies on this height: the middle of row 3 is at y = 3 * 20 + 10 = 70.
        view.setRowHeight(20);
        cell.addButton({ nullptr, QStringLiteral("Print Description"), {} });
        cell.addButton({ nullptr, QStringLiteral("Actions..."), {} });
        // The rows are a, b, c, s and e, numbered 0 to 4. Only s in row 3 can be expanded, b in
        // row 1 has a quoted value, and everything below y = 100 is empty space.
        variables = merged(R"([{"name":"a","value":"1"},{"name":"b","value":"\"hello\""},{"name":"c","value":"3"},
            {"name":"s","value":[{"name":"m","value":"4"}]},{"name":"e","value":"5"}])");
        model.apply(variables, { true, {} });
        view.show();
        QApplication::setActiveWindow(&view);
        // Showing and activating the window take effect through the event loop, so it gets time to
        // run before a test sends events.
        QTest::qWait(20);
    }
    QPoint rowPoint(int row) const { return QPoint(100, row * 20 + 10); }
    // Sends the move straight to the viewport, so the result does not depend on where the real
    // pointer is.
    void moveTo(const QPoint& point)
    {
        QMouseEvent move(QEvent::MouseMove, point, view.viewport()->mapToGlobal(point), Qt::NoButton, {}, {});
        QApplication::sendEvent(view.viewport(), &move);
    }

    DebuggerVariablesModel model;
    ThemeSelectionOutlineView view;
    // Built from view and model, so it must stay declared after them: members are initialized in
    // order of declaration.
    VariableCell cell { view, model };
    DebuggerVariables variables;
};

TEST_F(OutlineTest, ButtonsAtRowHeightTwentyCoverTheLastThirtyPointsAndTheValueStopsAtTheFirst)
{
    VariableCell::Layout layout;
    layout.buttonsVisible = true;
    const QRectF frame(10, 0, 300, 20);
    // The cell runs from 10 to 310 and each button is 15 wide, so the two begin at 280 and 295.
    EXPECT_EQ(cell.buttonRect(0, frame, layout), QRectF(280, 0, 15, 20));
    EXPECT_EQ(cell.buttonRect(1, frame, layout), QRectF(295, 0, 15, 20));
    const VariableRowText row = VariableRowText::make("a", "", QStringLiteral("1"), "");
    // The value gives way to the buttons and ends at 280 instead of 310.
    EXPECT_EQ(cell.valueRect(frame, layout, row).right(), 280);
    layout.buttonsAtLeftEdge = true;
    EXPECT_EQ(cell.buttonRect(0, frame, layout), QRectF(10, 0, 15, 20));
    // With the buttons moved to the left edge the value gets the full right side back.
    EXPECT_EQ(cell.valueRect(frame, layout, row).right(), 310);
    layout.buttonsVisible = false;
    EXPECT_EQ(cell.buttonRect(1, frame, layout).width(), 0);

    // A value with too little room is widened to the left to 40 points, else it takes the whole cell.
    VariableCell::Layout plain;
    const VariableRowText longName = VariableRowText::make(QString(30, QLatin1Char('n')), "", QStringLiteral("1"), "");
    // The cell is 19 points wider than its runs: too little room for the value after the long
    // name, but more than 40 points in total, so the value can be widened over the name with its
    // right edge unchanged.
    const QRectF narrow(0, 0, DebuggerRowMetrics::runsWidth(longName.runs) - 1 + 20, 20);
    const QRectF widened = cell.valueRect(narrow, plain, longName);
    EXPECT_NEAR(widened.width(), 40, 0.01);
    EXPECT_NEAR(widened.right(), narrow.right(), 0.01);
    // This cell is itself narrower than 40 points, so widening is impossible and the value fills
    // it.
    EXPECT_EQ(cell.valueRect(QRectF(0, 0, 30, 20), plain, longName), QRectF(0, 0, 30, 20));
}

TEST_F(OutlineTest, HoverFollowsRowsAndEndsWhenThePointerLeavesOrTheWindowIsDeactivated)
{
    ASSERT_TRUE(view.isActiveWindow());
    QSignalSpy entered(&view, &ThemeSelectionOutlineView::mouseEnteredRow);
    QSignalSpy exited(&view, &ThemeSelectionOutlineView::mouseExitedRow);
    moveTo(rowPoint(2));
    moveTo(rowPoint(3));
    EXPECT_EQ(view.mouseInRow(), 3);
    // Only the row under the pointer shows its buttons.
    EXPECT_TRUE(cell.layoutFor(model.index(3, 0)).buttonsVisible);
    EXPECT_FALSE(cell.layoutFor(model.index(2, 0)).buttonsVisible);
    // The five rows end at y = 100, so this point lies below them: row 3 is left and no row is
    // entered, which makes two entries and two exits.
    moveTo(QPoint(100, 290));
    ASSERT_EQ(entered.size(), 2);
    EXPECT_EQ(entered[0][0].toInt(), 2);
    EXPECT_EQ(entered[1][0].toInt(), 3);
    ASSERT_EQ(exited.size(), 2);
    EXPECT_EQ(exited[0][0].toInt(), 2);
    EXPECT_EQ(exited[1][0].toInt(), 3);

    moveTo(rowPoint(1));
    // The pointer stays over row 1, so the third exit can only come from this event.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&view, &deactivate);
    EXPECT_EQ(exited.size(), 3);
    EXPECT_EQ(view.mouseInRow(), -1);
}

TEST_F(OutlineTest, PressesAnnounceTheSoleSelectedRowAndAnExpansionBeforeItHappens)
{
    QSignalSpy clickedSelected(&view, &ThemeSelectionOutlineView::didClickSelectedRow);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowPoint(0));
    // The first click merely selects row 0. Only a click on a row that was selected before the
    // press is announced, as the second one is.
    EXPECT_EQ(clickedSelected.size(), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowPoint(0));
    EXPECT_EQ(clickedSelected.size(), 1);
    // With row 1 selected as well, row 0 is no longer the sole selection, so the next click on it
    // is not announced.
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowPoint(0));
    EXPECT_EQ(clickedSelected.size(), 1);

    const QModelIndex s = model.index(3, 0);
    // Starts as true so that the check fails when the signal never comes, not only when it comes
    // too late.
    bool expandedWhenAnnounced = true;
    QObject::connect(&view, &ThemeSelectionOutlineView::willUserExpandItem, &view,
        [&](const QModelIndex& index) { expandedWhenAnnounced = view.isExpanded(index); });
    QSignalSpy didExpand(&view, &ThemeSelectionOutlineView::didExpandSingleItem);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.branchRect(s).center());
    EXPECT_FALSE(expandedWhenAnnounced);
    EXPECT_TRUE(view.isExpanded(s));
    EXPECT_EQ(didExpand.size(), 1);
    // A leaf cannot be expanded: nothing is announced.
    view.expandItem(model.index(0, 0));
    EXPECT_EQ(didExpand.size(), 1);
}

TEST_F(OutlineTest, EditingAQuotedValueSelectsWithinTheQuotesAndEscapeStoresNothing)
{
    int commits = 0;
    // The first function lets any variable be edited; the second only counts, so a commit would
    // show as a number above 0.
    cell.setEditing([](const DebuggerVariable&) { return true; }, [&](DebuggerVariable&, const QString&) { ++commits; });
    const QModelIndex b = model.index(1, 0);
    view.setCurrentIndex(b);
    view.edit(b);
    auto* field = view.findChild<QLineEdit*>(QStringLiteral("debuggerValueEditor"));
    ASSERT_TRUE(field);
    QTest::qWait(10);
    EXPECT_EQ(field->text(), QStringLiteral("\"hello\""));
    // The field holds the quotes too, but only the five letters between them are selected, so
    // typing replaces the content and keeps the quotes.
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
    // The text under edit is also kept on the variable itself; index 1 is b.
    EXPECT_EQ(variables[1]->editString, QStringLiteral("\"hello\""));
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_FALSE(view.isEditing());
    EXPECT_EQ(commits, 0);
}

TEST(DebuggerSplitView, AHairlineDividerCanBeGrabbedOverTenPoints)
{
    DebuggerSplitView split;
    // The splitter becomes the parent of both widgets and deletes them with itself.
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(400, 100);
    split.show();
    QTest::qWait(10);
    // Handle 1 lies between the two widgets; QSplitter keeps handle 0 hidden.
    QSplitterHandle* handle = split.handle(1);
    EXPECT_EQ(handle->width(), DebuggerSplitView::GrabWidth);
    // The line is drawn in the handle's middle: presses 4.5 points to either side of it still move it.
    for (double offset : { -4.5, 4.5 }) {
        // In a handle 10 wide the middle is 5, so the offsets give 0.5 and 9.5, cut to 0 and 9:
        // the outermost points at both ends.
        const QPoint at(int(handle->width() / 2.0 + offset), 50);
        ASSERT_TRUE(handle->rect().contains(at)) << offset;
        // Read anew for each offset, because the first drag has already moved the divider.
        const int before = split.sizes()[0];
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        // Built by hand because a drag needs the left button reported as held during the move.
        QMouseEvent move(QEvent::MouseMove, at + QPoint(30, 0), handle->mapToGlobal(at + QPoint(30, 0)), Qt::LeftButton,
            Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(30, 0));
        EXPECT_GT(split.sizes()[0], before) << offset;
    }
}

// ---- Depth and action arguments

TEST(DebuggerVariablesDepth, OnlyContainersWhoseAncestorsAreExpandedCount)
{
    EXPECT_EQ(DebugController::depthNeeded({}), 0u);
    EXPECT_EQ(DebugController::depthNeeded({ "s" }), 1u);
    // The depth is the number of parts in the deepest key whose ancestors are all in the set: s,
    // s/a and s/a/b give 3.
    EXPECT_EQ(DebugController::depthNeeded({ "s", "s/a", "s/a/b" }), 3u);
    // s/a is remembered, but s is collapsed: its members are not shown.
    EXPECT_EQ(DebugController::depthNeeded({ "t", "s/a" }), 1u);
}

TEST(DebuggerVariableActions, ExpressionsQuoteMemberNamesAndIndexArrays)
{
    const DebuggerVariables variables = merged(R"([{"name":"a","raw_value":"0x1","value":[{"name":"b","value":"1","bundle":7}]},
        {"name":"v","value":[{"name":"0","value":"1"},{"name":"3","value":"4"}]},
        {"name":"m","value":[{"name":"k\"e\\y\n","value":"1"},{"name":"3","value":"2"}]}])");
    // A variable is passed as the chain from the top-level one down to the member, and the
    // expression is built along it.
    const DebuggerVariables member { variables[0], variables[0]->children()[0] };
    EXPECT_EQ(variableExpression(member), QStringLiteral("a[\"b\"]"));
    // The members of v are all named by numbers, so it is indexed like an array, by the member's
    // name 3 and not by its position 1.
    EXPECT_EQ(variableExpression({ variables[1], variables[1]->children()[1] }), QStringLiteral("v[3]"));
    // The quote, the backslash and the line break in the name are each escaped, so the key stays
    // one valid string.
    EXPECT_EQ(variableExpression({ variables[2], variables[2]->children()[0] }), QStringLiteral("m[\"k\\\"e\\\\y\\n\"]"));
    // One name in m is not a number, so even the member named 3 is quoted as a key.
    EXPECT_EQ(variableExpression({ variables[2], variables[2]->children()[1] }), QStringLiteral("m[\"3\"]"));

    const QStringList print = variableActionArguments(QStringLiteral("print"), member);
    ASSERT_EQ(print.size(), 4);
    // The member b has no raw value of its own, and its parent's 0x1 is not used in its place.
    EXPECT_EQ(print[2], QStringLiteral("<no raw value available>"));
    const QJsonArray path = QJsonDocument::fromJson(print[3].toUtf8()).array();
    // The last argument describes the whole chain as JSON, outermost first, and fields such as
    // bundle pass through unchanged.
    ASSERT_EQ(path.size(), 2);
    EXPECT_EQ(path[0].toObject().value("raw_value").toString(), QStringLiteral("0x1"));
    EXPECT_EQ(path[1].toObject().value("identifier").toString(), QStringLiteral("a/b"));
    EXPECT_EQ(path[1].toObject().value("bundle").toInt(), 7);
    const QStringList set = variableActionArguments(QStringLiteral("set"), { variables[0] }, QStringLiteral("42"));
    // Setting puts the new value third, which moves the raw value to fourth place.
    EXPECT_EQ(set.mid(0, 4), (QStringList { "set", "a", "42", "0x1" }));
}

} // namespace
} // namespace qv

#include "editor/annotations/editor_annotation.h"
#include "editor/margins/breakpoint_view.h"
#include "editor/margins/editor_ruler_view.h"
#include "editor/view/tests/editor_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>

#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace {

// Counts the paints of a widget: each one lays the gutter's markers out first.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until `done` holds (or a generous limit passes, for a loaded machine).
bool processUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The gutter of a shown editor with ten lines, reading the editor's own breakpoint list.
class EditorGutter : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor().preferences()->setPreference(QStringLiteral("lineNumbersEnabled"), true, true);
        fixture.container->show();
        fixture.settle();
        editor().layoutManager()->ensureLayoutForBoundingRect(QRectF(0, 0, 2000, 1000), editor().textContainer());
        ruler().installEventFilter(&paints);
    }
    Editor& editor() { return *fixture.editor; }
    EditorRulerView& ruler() { return *fixture.manager()->rulerView(); }
    QList<quint64> lines()
    {
        QList<quint64> result;
        for (const Breakpoint& breakpoint : editor().breakpoints().value_or(QList<Breakpoint>()))
            result.append(breakpoint.line);
        return result;
    }
    QPointF pointOnLine(Index line)
    {
        QPointF point;
        ruler().enumerateLineRectsForLines(line, 1, [&](Index, Range, QRectF r, QRectF) { point = r.center(); });
        point.setX(2);
        return point;
    }
    // Whether the next paint of the gutter shows a real marker on exactly these lines.
    bool markersShow(const QList<Index>& expected)
    {
        return processUntil([&] {
            QList<Index> shown;
            for (BreakpointView* view : ruler().breakpointViews()) {
                if (!view->isGhostBreakpoint())
                    shown.append(view->line());
            }
            std::sort(shown.begin(), shown.end());
            return shown == expected;
        });
    }

    EditorInContainer fixture { QSize(500, 400),
        QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten") };
    PaintCounter paints;
};

TEST_F(EditorGutter, TheGutterShowsAndChangesTheEditorsBreakpoints)
{
    ASSERT_TRUE(ruler().breakpoints()) << "every editor's gutter reads its editor's list";
    // No list: no markers, no menu, clicks change nothing.
    EXPECT_FALSE(ruler().menuForPoint(pointOnLine(3)));
    ruler().clickAtPoint(pointOnLine(3), Qt::NoModifier);
    EXPECT_FALSE(editor().breakpoints());

    editor().setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(2) });
    EXPECT_TRUE(markersShow({ 2 })) << "a list set by the document shows without any call to the gutter";

    // A click adds, the context menu removes, Ctrl adds a temporary one.
    ruler().clickAtPoint(pointOnLine(5), Qt::NoModifier);
    EXPECT_EQ(lines(), (QList<quint64> { 2, 5 }));
    std::unique_ptr<QMenu> menu = ruler().menuForPoint(pointOnLine(2));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Remove Breakpoint"));
    menu->actions().first()->trigger();
    EXPECT_EQ(lines(), QList<quint64> { 5 });
    menu = ruler().menuForPoint(pointOnLine(7));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Set Breakpoint"));
    ruler().clickAtPoint(pointOnLine(9), Qt::ControlModifier);
    ASSERT_EQ(editor().breakpoints()->size(), 2);
    EXPECT_EQ(editor().breakpoints()->last(), Breakpoint::withLine(9, true));
    EXPECT_TRUE(markersShow({ 5, 9 }));

    // Edits move the breakpoints and the markers follow; a cleared list takes them away.
    editor().performTextChangeInRange({ 0, 0 }, QStringLiteral("zero\n"));
    editor().endEditorEventGrouping();
    EXPECT_EQ(lines(), (QList<quint64> { 6, 10 }));
    EXPECT_TRUE(markersShow({ 6, 10 }));
    editor().setBreakpoints(QList<Breakpoint> {});
    EXPECT_TRUE(markersShow({}));
}

TEST_F(EditorGutter, ThePausedLineIsAnAnnotationWithTheHeadMarkerInTheGutter)
{
    EditorBreakpoints& list = editor().breakpointList();
    list.setHighlightedLine(4, false, false);
    EXPECT_TRUE(processUntil([&] { return ruler().debuggerHeadView() != nullptr; }));
    const EditorAnnotationPtr paused = editor().highlightedLineAnnotation();
    ASSERT_TRUE(paused);
    EXPECT_TRUE(editor().annotations().contains(paused));
    EXPECT_EQ(paused->type(), EditorAnnotationType::Paused);
    EXPECT_EQ(paused->plainString(), QStringLiteral("Paused"));
    EXPECT_EQ(paused->range(), Range(editor().lineLocationForLineIndex(3), 0));

    list.setHighlightedLine(0, false, false);
    EXPECT_TRUE(processUntil([&] { return ruler().debuggerHeadView() == nullptr; }));
    EXPECT_FALSE(editor().highlightedLineAnnotation());
    EXPECT_TRUE(paused->isMarkedForRemoval() || !editor().annotations().contains(paused));
}

TEST_F(EditorGutter, WithNumbersHiddenTheGutterMakesRoomOnceTheEditorKeepsBreakpoints)
{
    fixture.manager()->setShowsLineNumbers(false);
    fixture.settle();
    EXPECT_EQ(ruler().width(), 0);
    editor().setBreakpoints(QList<Breakpoint> {});
    EXPECT_TRUE(processUntil([&] {
        fixture.manager()->updateViewsImmediatelyIfNeeded();
        return ruler().width() > 0;
    })) << "the next layout of the markers notices the list";
    editor().setBreakpoints(std::nullopt);
    EXPECT_TRUE(processUntil([&] {
        fixture.manager()->updateViewsImmediatelyIfNeeded();
        return ruler().width() == 0;
    }));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The markers as they are drawn: consecutive lines keep a half-point gap (the upper marker's last row
// is only partly covered), and while the document runs without the debugger they are grey.
TEST_F(EditorGutter, MarkersKeepAGapBetweenConsecutiveLinesAndGreyWhenDisabled)
{
    editor().setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(2), Breakpoint::withLine(3) });
    ASSERT_TRUE(markersShow({ 2, 3 }));
    // Drawn at the line's full height, or centred at the marker's maximum height (no cut then).
    const auto image = [&](Index line, bool atMaxHeight) {
        for (BreakpointView* view : ruler().breakpointViews()) {
            if (view->line() == line && !view->isGhostBreakpoint()) {
                view->setUsingMaxHeight(atMaxHeight);
                return view->grab().toImage();
            }
        }
        return QImage();
    };
    const QImage upper = image(2, false);
    const QImage lower = image(3, false);
    ASSERT_FALSE(upper.isNull());
    ASSERT_EQ(upper.size(), lower.size());
    const int x = 3;
    const int bottom = upper.height() - 1;
    EXPECT_EQ(lower.pixelColor(x, bottom), lower.pixelColor(x, upper.height() / 2)) << "a lone marker fills its bottom row";
    EXPECT_NE(upper.pixelColor(x, bottom), upper.pixelColor(x, upper.height() / 2)) << "no gap above the next marker";
    const QImage centred = image(2, true);
    EXPECT_EQ(centred.pixelColor(x, bottom), centred.pixelColor(x, upper.height() / 2));
    const QColor normal = lower.pixelColor(x, lower.height() / 2);
    EXPECT_GT(normal.blue() - normal.red(), 100);

    editor().breakpointList().setBreakpointsEnabled(false);
    const QColor grey = image(3, false).pixelColor(x, lower.height() / 2);
    EXPECT_LT(std::abs(grey.blue() - grey.red()), 40) << grey.name().toStdString();
}

} // namespace
} // namespace qv

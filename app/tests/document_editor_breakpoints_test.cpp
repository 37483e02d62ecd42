#include "app/document_editor_adapter.h"
#include "editor/margins/gutter_breakpoints.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using DocumentBreakpoint = DocumentEditorInterface::Breakpoint;

TEST(DocumentEditorBreakpoints, TheDocumentsBreakpointsAreTheEditorsAndItsGutterShowsThem)
{
    DocumentEditorAdapter adapter;
    Editor& editor = adapter.editor();
    adapter.setString(QStringLiteral("a\nb\nc\nd\n"), true);
    EXPECT_EQ(adapter.widget()->focusProxy(), &editor);
    ASSERT_TRUE(editor.viewManager());
    EditorRulerView* gutter = editor.viewManager()->rulerView();
    ASSERT_TRUE(gutter);
    ASSERT_TRUE(gutter->breakpoints());

    // A language without a debugger keeps no list; one with a debugger keeps what is there.
    adapter.setKeepsBreakpoints(false);
    EXPECT_FALSE(editor.breakpoints());
    EXPECT_FALSE(gutter->breakpoints()->keepsBreakpoints());
    adapter.setKeepsBreakpoints(true);
    EXPECT_EQ(editor.breakpoints(), QList<Breakpoint> {});

    // A stored list: lines 0 and past the end go.
    adapter.setBreakpoints({ { 3, false }, { 0, false }, { 2, true }, { 40, false } });
    EXPECT_EQ(editor.breakpoints(), (QList<Breakpoint> { Breakpoint::withLine(3), Breakpoint::withLine(2, true) }));
    EXPECT_EQ(adapter.breakpoints(), (QList<DocumentBreakpoint> { { 3, false }, { 2, true } }));
    adapter.setKeepsBreakpoints(true);
    EXPECT_EQ(adapter.breakpoints().size(), 2);

    // What the gutter changes is what the document stores.
    gutter->breakpoints()->toggleBreakpointAtLine(1);
    EXPECT_EQ(adapter.breakpoints(), (QList<DocumentBreakpoint> { { 3, false }, { 2, true }, { 1, false } }));
    adapter.setKeepsBreakpoints(false);
    EXPECT_TRUE(adapter.breakpoints().isEmpty());
    EXPECT_FALSE(editor.breakpoints());
}

} // namespace
} // namespace qv

/*
 * Checks the scopes panel, which lists the syntax scopes at the caret in their theme colours, with
 * a button per line to set or edit the colour. The fixture supplies four nested scopes and an
 * editor that merely stores its selection. showScopesPanelWithScopes opens the panel or, if it is
 * open, closes it. Hovering a line selects that scope's range in the editor, and a button press
 * goes on to the themes pane. The expected colours come from the theme that the shared fixture has
 * selected.
 */
#include "preferences/colors_preferences_view_controller.h"
#include "preferences/scopes_panel.h"
#include "preferences/tests/theme_test_support.h"
#include "syntax/scope_name.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

class FakeEditor : public ScopesPanelEditor {
public:
    FakeEditor()
    {
        window.resize(400, 300);
        window.show();
    }
    // The interface wants a changeable widget from a const method, hence the cast.
    QWidget* widget() const override { return const_cast<QWidget*>(&window); }
    QFont font() const override { return QFont(QStringLiteral("monospace"), 12); }
    QList<Range> selectedRanges() const override { return selection; }
    void setSelectedRanges(const QList<Range>& ranges) override { selection = ranges; }

    QWidget window;
    // A caret at 5 with nothing selected, which the hover test expects to get back.
    QList<Range> selection { Range { 5, 0 } };
};

// Counts the key presses that reach a widget.
struct KeyCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++keys;
        // False lets the event go on to the widget, so counting does not change what happens to
        // the key.
        return false;
    }
    int keys = 0;
};

// Ancestors are given from the outermost inwards.
ScopeDescriptor scope(const QString& name, Range range, const QStringList& ancestors)
{
    ScopeNameList names;
    for (const QString& ancestor : ancestors)
        names.append(ScopeName::scopeNameWithString(ancestor));
    return ScopeDescriptor::scopeDescriptorWithName(ScopeName::scopeNameWithString(name), range, names);
}

class ScopesPanelTest : public testing_themes::ThemeFixture {
protected:
    ScopesPanelTest()
        : panel(controller->scopesPanelController())
    {
        // Ranges are start and length, each inside the one before: the keyword covers 12 to 13,
        // within the string at 10 to 17.
        scopes = { scope("syntax", { 0, 40 }, {}), scope("source.c", { 0, 40 }, { "syntax" }),
            scope("string.quoted", { 10, 8 }, { "syntax", "source.c" }),
            scope("keyword.inner", { 12, 2 }, { "syntax", "source.c", "string.quoted" }) };
    }
    QStringList texts() const
    {
        QStringList lines;
        for (const ScopesPanelLine& line : panel.lines())
            lines.append(line.indentation + line.text);
        return lines;
    }
    // Belongs to the theme controller, so theme changes and the panel under test share one state.
    ScopesPanelController& panel;
    FakeEditor editor;
    QList<ScopeDescriptor> scopes;
};

TEST_F(ScopesPanelTest, ListsTheScopesOutermostFirstInTheirThemeColours)
{
    panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
    ASSERT_NE(panel.scopesPanel(), nullptr);
    // Each named ancestor adds two spaces, so the keyword with its three ancestors gets six.
    EXPECT_EQ(texts(), QStringList({ "syntax", "  source.c", "    string.quoted", "      keyword.inner" }));
    const QList<ScopesPanelLine> lines = panel.lines();
    // No rule matches "syntax", so its line falls back to the theme's plain foreground.
    EXPECT_EQ(lines[0].foreground, controller->currentForegroundColor());
    EXPECT_EQ(lines[2].foreground, QColor("#00FF00"));
    EXPECT_EQ(lines[3].foreground, QColor("#FF0000")); // a more specific rule than the enclosing line's
    ASSERT_EQ(panel.buttons().size(), 4);
    EXPECT_EQ(panel.buttons()[0]->text(), "Set Color");
    // "Edit Color" stands where the theme already has a rule for the scope, "Set Color" where it
    // has none.
    EXPECT_EQ(panel.buttons()[2]->text(), "Edit Color");
    // Below the caret's rectangle, left-aligned with it.
    EXPECT_EQ(panel.scopesPanel()->geometry().topLeft(), QPoint(50, 66));

    // Drawn: the theme's background, the green of the string line, the border in 80 % foreground.
    const QImage image = panel.scopesPanel()->grab().toImage();
    if (const QString folder = qEnvironmentVariable("QV_SAVE_SCREENSHOTS"); !folder.isEmpty())
        image.save(folder + "/scopes-panel.png");
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 3), QColor(0, 0, 0));
    EXPECT_GT(image.pixelColor(0, 0).lightness(), 150);
    // Looks for a single greenish pixel in the lower left quarter, where the third of four lines
    // falls. Limits are used instead of pure green because smoothed text mixes with the
    // background.
    bool green = false;
    for (int y = image.height() / 2; y < image.height() && !green; ++y)
        for (int x = 0; x < image.width() / 2 && !green; ++x)
            green = image.pixelColor(x, y).green() > 150 && image.pixelColor(x, y).red() < 100;
    EXPECT_TRUE(green);
}

TEST_F(ScopesPanelTest, EqualRankedNestedLineAndUnnamedAncestorsAndNoScopes)
{
    const QList<ScopeDescriptor> nested { scope("string.quoted", { 0, 9 }, { "!u" }),
        scope("constant.character.escape", { 1, 3 }, { "!u", "string.quoted" }) };
    // Works out the lines without opening a panel, so just the indentation and colour rules are
    // tested here.
    const QList<ScopesPanelLine> lines = panel.linesForScopes(nested, {}, editor.font(), true);
    EXPECT_EQ(lines[0].indentation, ""); // "!u" adds no indentation
    EXPECT_EQ(lines[1].indentation, "  ");
    EXPECT_EQ(lines[0].foreground, QColor("#00FF00"));
    EXPECT_EQ(lines[1].foreground, controller->currentForegroundColor()); // the same rule colours only once

    panel.showScopesPanelWithScopes({}, {}, QRect(10, 10, 8, 16), &editor);
    EXPECT_TRUE(panel.lines().isEmpty());
    EXPECT_TRUE(panel.buttons().isEmpty());
}

TEST_F(ScopesPanelTest, TheCommandTogglesAndKeysInTheEditorCloseIt)
{
    panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
    ASSERT_NE(panel.scopesPanel(), nullptr);
    // The same call on an open panel closes it, which makes the command a toggle.
    panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
    EXPECT_EQ(panel.scopesPanel(), nullptr);

    struct Case {
        // Both keys close the panel, but Escape is used up while A still reaches the editor.
        Qt::Key key;
        bool reachesEditor;
    } const cases[] = { { Qt::Key_Escape, false }, { Qt::Key_A, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
        ASSERT_NE(panel.scopesPanel(), nullptr);
        KeyCounter counter;
        // Qt calls the filter last installed on a widget first, so a count of 0 means that the key
        // was taken before it came to the widget's own filters.
        editor.window.installEventFilter(&counter);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(&editor.window, &press);
        editor.window.removeEventFilter(&counter);
        EXPECT_EQ(panel.scopesPanel(), nullptr);
        EXPECT_EQ(counter.keys, c.reachesEditor ? 1 : 0);
        // The key that closed the panel does not reopen it through the command it triggers.
        panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
        EXPECT_EQ(panel.scopesPanel(), nullptr);
        // One turn of the event loop ends the block on reopening, so the next round can open the
        // panel. The close by command above sets no such block: the first round opens at once.
        QTest::qWait(1);
    }
}

TEST_F(ScopesPanelTest, HoverSelectsTheScopeAndLeavingRestoresTheSelection)
{
    panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
    // Index 2 is the string scope, start 10 and length 8.
    panel.hoverLine(2);
    EXPECT_EQ(editor.selection, QList<Range>({ Range { 10, 8 } }));
    // -1 stands for no line and brings back the selection from before the hover.
    panel.hoverLine(-1);
    EXPECT_EQ(editor.selection, QList<Range>({ Range { 5, 0 } }));
}

TEST_F(ScopesPanelTest, PanelNearTheBottomOpensAboveAndRebuildsOnThemeChanges)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The caret starts 10 pixels above the bottom and is 16 high, so there is no room below it. It
    // also reaches past the right edge, which the panel must not do.
    const QRect caret(screen.right() - 4, screen.bottom() - 10, 8, 16);
    panel.showScopesPanelWithScopes(scopes, {}, caret, &editor);
    ASSERT_NE(panel.scopesPanel(), nullptr);
    const QRect frame = panel.scopesPanel()->geometry();
    EXPECT_LE(frame.bottom(), caret.top());
    EXPECT_LE(frame.right(), QGuiApplication::primaryScreen()->geometry().right());

    controller->setListedItemValue(1, "foreground", "#0000FF"); // "String"
    // Sends the theme change without delay, so the open panel has to be rebuilt before the next
    // line looks at it.
    controller->postNotificationNow();
    ASSERT_NE(panel.scopesPanel(), nullptr);
    EXPECT_EQ(panel.lines()[2].foreground, QColor("#0000FF"));
}

TEST_F(ScopesPanelTest, SetColorAddsARuleNamedAfterTheScope)
{
    ColorsPreferencesViewController pane(*controller);
    // The provider refers to the local pane, so it may be called only while this test body runs.
    panel.setThemesPaneProvider([&] { return &pane; });
    panel.showScopesPanelWithScopes(scopes, {}, QRect(50, 50, 8, 16), &editor);
    // Button indices match the line indices. The new rule goes to the end of the theme's settings
    // and takes the scope as both name and selector.
    panel.scopesPanelButtonClicked(1); // "source.c" has no rule
    const QVariantList items = controller->currentTheme().value("settings").toList();
    const QVariantMap added = items.last().toMap();
    EXPECT_EQ(added.value("scope"), "source.c");
    EXPECT_EQ(added.value("name"), "source.c");
    ASSERT_NE(pane.colorPanel(), nullptr);
    EXPECT_TRUE(pane.colorPanel()->isVisible());
    // Closed by hand, as the colour panel stays open after the button press has returned.
    pane.colorPanel()->close();

    // The string scope already has the rule at index 1, so its row is selected.
    panel.scopesPanelButtonClicked(2); // "Edit Color" selects the rule
    EXPECT_EQ(pane.settingsTableView()->currentRow(), 1);
}

} // namespace
} // namespace qv

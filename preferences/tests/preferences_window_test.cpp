/*
 * Drives the preferences window with simple recording panes, then checks a real settings pane and
 * the reset button. Switching to a pane of known size takes time for the resize, so tests wait on
 * shownViewController() before they look at the result; a pane without a size appears at once. The
 * recording panes write to a log owned by the fixture, which shows which of them were told that
 * they appeared. Each fixture test has its own defaults file in a temporary folder, so a stored
 * pane identifier can't pass from one test to another.
 */
#include "platform/user_defaults.h"
#include "platform/user_defaults_controller.h"
#include "preferences/preferences_window.h"
#include "preferences/reset_key_equivalent_button.h"
#include "preferences/settings_item.h"
#include "preferences/settings_view_preferences_view_controller.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A pane that records what the window tells it.
class FakePane : public PreferencesViewControllerProtocol {
public:
    FakePane(QString identifier, QStringList* log, std::optional<QSize> size = QSize(300, 200))
        : m_identifier(std::move(identifier))
        , m_log(log)
        , m_size(size)
    {
    }
    // The pane owns its view. Deleting a widget takes it out of its parent, but a parent deleted
    // first would take the view with it, so the pane has to go before any widget that still holds
    // the view.
    ~FakePane() override { delete m_view; }
    QString identifier() const override { return m_identifier; }
    QIcon toolbarItemImage() const override { return {}; }
    QString toolbarItemLabel() const override { return m_identifier; }
    QWidget* view() override
    {
        // Made on first request and kept, so repeated calls return the same widget and its parent
        // can be checked later.
        if (!m_view)
            m_view = new QWidget;
        return m_view;
    }
    void preferencesViewDidAppear() override { m_log->append(m_identifier + " did appear"); }
    void preferencesViewDidDisappear() override { m_log->append(m_identifier + " did disappear"); }
    // An empty optional means that the pane asks for no size of its own.
    std::optional<QSize> minimumViewSize() const override { return m_size; }

private:
    QString m_identifier;
    QStringList* m_log;
    std::optional<QSize> m_size;
    QWidget* m_view = nullptr;
};

class PreferencesWindowTest : public ::testing::Test {
protected:
    PreferencesWindowTest()
        : defaults(dir.filePath("defaults.plist"))
    {
    }
    Preferences::Panes panes(const QStringList& identifiers)
    {
        Preferences::Panes made;
        for (const QString& identifier : identifiers)
            made.push_back(std::make_unique<FakePane>(identifier, &log));
        return made;
    }
    // dir comes before defaults, whose file lies in it. The panes point into log, which outlives
    // them because the window is local to each test body.
    QTemporaryDir dir;
    UserDefaults defaults;
    QStringList log;
};

TEST_F(PreferencesWindowTest, OpensOnTheStoredPaneWithItsTitle)
{
    // Stored before the window is made, since the window picks its first pane from this key.
    defaults.setObject("Shell", Preferences::SelectedIdentifierKey);
    Preferences preferences(panes({ "General", "Themes", "Shell" }), defaults);
    preferences.showWindow();
    ASSERT_TRUE(waitUntil([&] { return preferences.shownViewController() != nullptr; }));
    EXPECT_EQ(preferences.shownViewController()->identifier(), "Shell");
    EXPECT_EQ(preferences.window()->windowTitle(), QStringLiteral("Preferences \u2013 Shell"));
    EXPECT_EQ(preferences.toolbar()->actions().size(), 3);
}

TEST_F(PreferencesWindowTest, UnknownStoredPaneFallsBackToTheFirst)
{
    defaults.setObject("Gone", Preferences::SelectedIdentifierKey);
    Preferences preferences(panes({ "General", "Shell" }), defaults);
    // Asking for the window is enough to start the first switch; showWindow() is not needed.
    preferences.window();
    ASSERT_TRUE(waitUntil([&] { return preferences.shownViewController() != nullptr; }));
    EXPECT_EQ(preferences.shownViewController()->identifier(), "General");
}

TEST_F(PreferencesWindowTest, TwoQuickSwitchesEndOnTheSecondPane)
{
    Preferences preferences(panes({ "General", "Themes", "Shell" }), defaults);
    preferences.showWindow();
    ASSERT_TRUE(waitUntil([&] { return preferences.shownViewController() != nullptr; }));
    log.clear();
    // Both clicks come before the event loop runs again, so the second arrives while the first
    // switch is still under way.
    preferences.toolbarItemClicked("Themes");
    preferences.toolbarItemClicked("Shell");
    ASSERT_TRUE(waitUntil([&] { return preferences.shownViewController()->identifier() == "Shell"; }));
    // Waits well past the end of one resize, so that a late finish of the dropped switch would
    // show up in the checks below.
    QTest::qWait(3 * Preferences::ResizeMilliseconds);
    EXPECT_EQ(preferences.shownViewController()->identifier(), "Shell");
    EXPECT_FALSE(log.contains("Themes did appear"));
    // No parent means that the view of the skipped pane was not left behind in the window.
    EXPECT_EQ(preferences.viewControllerWithIdentifier("Themes")->view()->parent(), nullptr);
    EXPECT_EQ(defaults.stringForKey(Preferences::SelectedIdentifierKey), "Shell");
}

TEST_F(PreferencesWindowTest, PaneWithoutSizeTakesTheScreenWithoutAnimation)
{
    Preferences::Panes made;
    made.push_back(std::make_unique<FakePane>("Free", &log, std::nullopt));
    Preferences preferences(std::move(made), defaults);
    bool uncertain = false;
    // The flag reports that the pane gave no size; the size returned is usable all the same.
    const QSize size = preferences.windowSizeForViewController(preferences.viewControllers().first(), &uncertain);
    EXPECT_TRUE(uncertain);
    EXPECT_GT(size.width(), 0);
    preferences.window();
    EXPECT_NE(preferences.shownViewController(), nullptr); // switched at once
}

// A pane taller than the screen scrolls in a window whose frame, title bar included, stays on the screen.
TEST_F(PreferencesWindowTest, APaneTallerThanTheScreenKeepsTheWholeFrameOnIt)
{
    Preferences::Panes made;
    // 5000 is meant to exceed the height of the screen, which forces the window to limit itself.
    made.push_back(std::make_unique<FakePane>("Tall", &log, QSize(300, 5000)));
    Preferences preferences(std::move(made), defaults);
    preferences.showWindow();
    ASSERT_TRUE(waitUntil([&] { return preferences.shownViewController() != nullptr; }));
    QMainWindow* window = preferences.window();
    const QRect screen = window->screen()->availableGeometry();
    // The frame differs from the geometry once the title bar is added. The result is not checked,
    // because without window decorations the two stay equal.
    waitUntil([&] { return window->frameGeometry() != window->geometry(); });
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.y() << " " << frame.height() << " on " << screen.height();
    EXPECT_EQ(frame.top(), screen.top());
}

TEST_F(PreferencesWindowTest, EmptyPaneListThrows)
{
    EXPECT_THROW(Preferences(Preferences::Panes(), defaults), std::invalid_argument);
}

TEST_F(PreferencesWindowTest, SettingsPaneWritesItsDefaultAtOnceAndFollowsOutsideChanges)
{
    defaults.registerDefaults({ { "SetAsDefaultEditor", false } });
    UserDefaultsController controller(defaults);
    // The pane is built for "general", so it takes the first item and leaves out the one whose
    // identifier starts with "text".
    const QVariantList dictionaries { QVariantMap { { "identifier", "general/Files/SetAsDefaultEditor" },
                                          { "title", "Default editor" }, { "type", "boolean" }, { "value", false } },
        QVariantMap { { "identifier", "text/Other/Key" }, { "type", "boolean" }, { "value", false } } };
    SettingsViewPreferencesViewController pane("General", "General", {}, "general", false, dictionaries, controller);
    // Items are made when view() is first called, so the list is empty until then.
    ASSERT_EQ(pane.items().size(), 0);
    pane.view();
    ASSERT_EQ(pane.items().size(), 1);
    auto* box = qobject_cast<QCheckBox*>(pane.settingsView()->viewForItem(pane.items().first()));
    ASSERT_NE(box, nullptr);
    // The click turns false into true and writes it straight to the key named by the last part of
    // the identifier, with no separate save.
    box->click();
    EXPECT_TRUE(defaults.boolForKey("SetAsDefaultEditor"));

    defaults.setBool(false, "SetAsDefaultEditor");
    EXPECT_FALSE(box->isChecked());
    // Without categories the pane asks for this fixed size, although it holds a single item.
    EXPECT_EQ(pane.minimumViewSize(), QSize(560, 692));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(ResetKeyEquivalentButton, OutlineFollowsTheAppearanceAndPressingFillsIt)
{
    // Emphasis changes the outline in the light palette alone, from the text colour at alpha 128
    // to white at 191. The dark row is emphasized too but keeps its text colour at 128.
    struct Case {
        const char* name;
        QColor window;
        QColor text;
        bool emphasized;
        QColor outline;
    } const cases[] = {
        { "light", QColor(236, 236, 236), QColor(20, 20, 20), false, QColor(20, 20, 20, 128) },
        { "light emphasized", QColor(236, 236, 236), QColor(20, 20, 20), true, QColor(255, 255, 255, 191) },
        { "dark", QColor(40, 40, 40), QColor(230, 230, 230), true, QColor(230, 230, 230, 128) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetKeyEquivalentButton button;
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::WindowText, c.text);
        button.setPalette(palette);
        button.setText("Reset");
        button.setEmphasized(c.emphasized);
        button.resize(60, 20);
        // rgb() reports colours as opaque, so alpha is compared by itself. In rgba() it fills the
        // top 8 bits, which the shift by 24 brings down to 0 to 255.
        EXPECT_EQ(button.outlineColor().rgba() >> 24, c.outline.rgba() >> 24);
        EXPECT_EQ(button.outlineColor().rgb(), c.outline.rgb());
    }
    ResetKeyEquivalentButton button;
    button.resize(60, 20);
    const QImage up = button.grab().toImage();
    // Sets the pressed look directly, without a click, so the two grabs differ only in that state.
    button.setDown(true);
    const QImage down = button.grab().toImage();
    EXPECT_NE(up.pixelColor(6, 10), down.pixelColor(6, 10)); // inside the outline, away from the title
}

} // namespace
} // namespace qv

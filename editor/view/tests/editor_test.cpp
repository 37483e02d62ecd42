/*
 * Tests the editor's life cycle, its event groups, and the effect of text, grammar, theme and font
 * changes. Work is collected while a group is open and runs in phases when the group ends:
 * selection and state, then scrolling, then display. A new editor already has a group open, so
 * tests that need a clean start end it first and then count hooks and notifications. Groups are
 * ended by hand, by the application's event notifications, or by the next pass of the event loop.
 * Theme colours come from a provider that the fixture installs, and the tests can change them and
 * count how often they are read.
 */
#include "editor/view/editor.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Activity = EditorEventGroupingActivity;

// Hands out a reference to one static set, so that a test can change a colour before the provider
// is next asked. A test that does so has to put it back.
EditorThemeColors& testColors()
{
    static EditorThemeColors colors { Qt::white, Qt::black, Qt::black, Qt::lightGray, Qt::gray };
    return colors;
}

// Counts calls of the provider and is not reset between tests, so compare it with an earlier
// reading and not with a fixed number.
int& themeReads()
{
    static int reads = 0;
    return reads;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The provider belongs to the class and not to one editor, which is why TearDown clears it
        // again.
        Editor::setThemeColorsProvider([] {
            ++themeReads();
            return testColors();
        });
    }
    void TearDown() override { Editor::setThemeColorsProvider({}); }
};

// Counts how often the hook before the end of a group is called, from the editor's construction
// on.
class RecordingEditor : public Editor {
public:
    int willEndCount = 0;
    void willEndEditorEventGrouping() override { ++willEndCount; }
};

// Ends the first group so that a test starts between events.
void finishFirstEvent(Editor& editor)
{
    editor.endEditorEventGrouping();
    // A fatal assertion leaves this helper only; the calling test would still go on.
    ASSERT_EQ(editor.eventGroupingActivity(), Activity::None);
}

TEST_F(EditorTest, NewEditorHasItsDocumentedStateAndRunsInitBlocksInOrder)
{
    // Static because the init blocks stay registered after this test and write to it whenever an
    // editor is built, in later tests too. The guard keeps a repeated run from registering them
    // twice.
    static std::vector<std::pair<const Editor*, int>> calls;
    static bool registered = false;
    if (!registered) {
        registered = true;
        Editor::addInitBlock([](Editor& e) { calls.push_back({ &e, 1 }); });
        Editor::addInitBlock([](Editor& e) { calls.push_back({ &e, 2 }); });
    }
    // Drops entries left by editors built earlier, so that the list holds the next construction
    // alone.
    calls.clear();
    Editor editor;
    const std::vector<std::pair<const Editor*, int>> expected { { &editor, 1 }, { &editor, 2 } };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(0, 0) });
    EXPECT_EQ(editor.grammar(), QStringLiteral("text.plain"));
    EXPECT_EQ(editor.tabMode(), (TabMode { false, 4 }));
    EXPECT_EQ(editor.numberOfLines(), 1);
    EXPECT_TRUE(editor.showsRulerView());
    EXPECT_EQ(editor.historyItemPropertiesToSave().size(), 5);
    EXPECT_EQ(editor.eventGroupingActivity(), Activity::Event); // set-up opened the first group
    const QStringList keys = editor.scopedTextStorage()->scopesKeys();
    EXPECT_EQ(keys, (QStringList { "syntax", "indentation", "token" }));
}

TEST_F(EditorTest, FirstFullGroupPostsFinishedInstantiatingOnce)
{
    int posted = 0;
    Editor editor;
    // Registering after construction is early enough, because the notification comes when the
    // first group ends.
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        EditorDidFinishInstantiatingNotification, &editor, [&](const Notification&) { ++posted; });
    std::vector<QString> order;
    editor.performBlockAfterEvent(QStringLiteral("scroll"), Activity::Scrolling, [&] {
        order.push_back(QStringLiteral("phase 3"));
        // The notification falls between two phases: the scrolling block still finds the editor
        // unfinished, while the display block finds it already posted.
        EXPECT_FALSE(editor.isFinishedInstantiating());
    });
    editor.performBlockAfterEvent(QStringLiteral("display"), Activity::Display, [&] {
        order.push_back(QStringLiteral("phase 4"));
        EXPECT_EQ(posted, 1);
    });
    editor.endEditorEventGrouping();
    EXPECT_EQ(order, (std::vector<QString> { "phase 3", "phase 4" }));
    EXPECT_TRUE(editor.isFinishedInstantiating());
    // Further groups must not announce it again.
    for (int i = 0; i < 3; ++i) {
        editor.ensureEditorEventGrouping();
        editor.endEditorEventGrouping();
    }
    EXPECT_EQ(posted, 1);
}

TEST_F(EditorTest, AfterEventBlocksRunInTheirPhasesOnce)
{
    RecordingEditor editor;
    finishFirstEvent(editor);
    std::vector<QString> order;
    // Returns a block that notes its label. The list is captured by reference, so it must outlive
    // the group in which the block runs.
    const auto record = [&](const char* what) { return [&order, what] { order.push_back(QString::fromUtf8(what)); }; };

    // No group open: the block runs before the call returns.
    editor.performBlockAfterEvent(QStringLiteral("now"), Activity::SelectionAndState, record("at once"));
    EXPECT_EQ(order, std::vector<QString> { "at once" });
    EXPECT_FALSE(editor.hasAfterEventBlockForName(QStringLiteral("now")));
    order.clear();

    editor.beginEditorEventGrouping();
    editor.performBlockAfterEvent(QStringLiteral("twice"), Activity::SelectionAndState, record("first"));
    editor.performBlockAfterEvent(QStringLiteral("other"), Activity::SelectionAndState, record("other"));
    // A name holds one block: this replaces the one registered above and moves it to the scrolling
    // phase, so "first" never runs.
    editor.performBlockAfterEvent(QStringLiteral("twice"), Activity::Scrolling, record("second"));
    editor.performBlockAfterEvent(QStringLiteral("cancelled"), Activity::Display, record("cancelled"));
    // An empty block under a known name removes the waiting one.
    editor.performBlockAfterEvent(QStringLiteral("cancelled"), Activity::Display, {});
    EXPECT_FALSE(editor.hasAfterEventBlockForName(QStringLiteral("cancelled")));
    editor.performBlockAfterEvent(QStringLiteral("late"), Activity::SelectionAndState, [&] {
        order.push_back(QStringLiteral("phase 2"));
        // A block still counts as present under its name while it runs.
        EXPECT_TRUE(editor.hasAfterEventBlockForName(QStringLiteral("late")));
        editor.performBlockAfterEvent(QStringLiteral("display"), Activity::Display, record("phase 4"));
        // Added while its own phase is running, and still run in that phase, before the scrolling
        // block "second" that was registered earlier.
        editor.performBlockAfterEvent(QStringLiteral("same phase"), Activity::SelectionAndState, record("same phase"));
    });
    editor.endEditorEventGrouping();
    EXPECT_EQ(order, (std::vector<QString> { "other", "phase 2", "same phase", "second", "phase 4" }));
    EXPECT_EQ(editor.willEndCount, 1);
    EXPECT_EQ(editor.eventGroupingActivity(), Activity::None);
}

TEST_F(EditorTest, QuietEventCallsNoHookAndPostsNothing)
{
    RecordingEditor editor;
    finishFirstEvent(editor);
    editor.willEndCount = 0;
    int posted = 0;
    const ObserverToken token
        = NotificationCenter::defaultCenter().addObserver(QString(), &editor, [&](const Notification&) { ++posted; });
    const std::uint64_t counter = editor.eventCounter();
    editor.beginEditorEventGrouping();
    editor.endEditorEventGrouping();
    EXPECT_EQ(editor.willEndCount, 0);
    EXPECT_EQ(posted, 0);
    // An event in which nothing happened is still counted, although the hook was not called and
    // nothing was posted.
    EXPECT_EQ(editor.eventCounter(), counter + 1);
}

TEST_F(EditorTest, TextChangeEndsItsGroupInFullAndAnnouncesOnce)
{
    RecordingEditor editor;
    finishFirstEvent(editor);
    int changed = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        EditorDidChangeTextNotification, &editor, [&](const Notification&) { ++changed; });
    // No group is begun by hand: the change opens one itself, and the second change joins it, so
    // both are announced together.
    editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("ab"));
    editor.performTextChangeInRange({ 2, 0 }, QStringLiteral("\ncd"));
    EXPECT_EQ(editor.eventGroupingActivity(), Activity::Event);
    editor.endEditorEventGrouping();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(editor.willEndCount, 1);
    EXPECT_EQ(editor.numberOfLines(), 2);
    // The text is "ab", a line break and "cd", so the second line starts at 3 and has two units.
    EXPECT_EQ(editor.lineRangeForLineIndex(1), Range(3, 2));
}

// A group opened outside event dispatch by an editor that observes no event loop (not in a window, or
// the application inactive) still ends, on the next pass of the event loop.
TEST_F(EditorTest, Issue31_GroupOpenedWhileNotObservingEndsOnTheNextLoopPass)
{
    Editor editor;
    ASSERT_FALSE(editor.isObservingEventGrouping());
    bool ran = false;
    // The group from construction is still open, so the block waits; nothing in this test ends the
    // group by hand.
    editor.performBlockAfterEvent(QStringLiteral("work"), Activity::Display, [&] { ran = true; });
    QEventLoop loop;
    // The zero timer leaves the loop early so that the condition below is looked at again. The ten
    // second timer ends a second run if the work has still not been done.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    while (!ran && editor.eventGroupingActivity() != Activity::None)
        loop.exec();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(editor.isFinishedInstantiating());
}

TEST_F(EditorTest, TeardownStopsNotificationsAndCompanions)
{
    auto editor = std::make_unique<Editor>();
    // Registers the editor with the hub, so that its removal by prepareForDealloc can be observed.
    editor->addEventGroupingObservers();
    EXPECT_TRUE(EditorEventGroupingHub::shared().contains(editor.get()));
    editor->prepareForDealloc();
    EXPECT_FALSE(EditorEventGroupingHub::shared().contains(editor.get()));
    EXPECT_EQ(editor->scopedTextStorage(), nullptr);
    const int reads = themeReads();
    NotificationCenter::defaultCenter().post(ColorController::ColorsChangedNotification);
    // An editor that still listened would ask the provider for colours again, and the count would
    // rise.
    EXPECT_EQ(themeReads(), reads);
    bool ran = false;
    editor->ensureEditorEventGrouping();
    editor->performBlockAfterEvent(QStringLiteral("x"), Activity::Display, [&] { ran = true; });
    // After teardown a request for a group opens none, so no later event will find this editor
    // busy.
    EXPECT_EQ(editor->eventGroupingActivity(), Activity::None);
    editor.reset(); // destroying after an early teardown is safe
    SUCCEED();
}

TEST_F(EditorTest, TabModeWidthZeroTakesTheUserDefault)
{
    UserDefaults::standard().setInteger(3, QStringLiteral("DefaultTabModeWidth"));
    Editor editor;
    // Width 0 stands for the user's default, here the 3 stored above; the soft tab flag is kept as
    // given.
    editor.setTabMode({ true, 0 });
    EXPECT_EQ(editor.tabMode(), (TabMode { true, 3 }));
}

TEST_F(EditorTest, SetStringClearsOrRecordsTheUserHistory)
{
    Editor editor;
    // The second argument says whether to clear the history. With false the new text is recorded
    // as a user change, and with true nothing is left to undo. The caret goes to the start either
    // way.
    editor.setString(QStringLiteral("one\ntwo"), false);
    ASSERT_FALSE(editor.history().userHistory().empty());
    EXPECT_TRUE(editor.history().userHistory().back()->hasFlag(UserChange));
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(0, 0) });

    editor.setString(QStringLiteral("fresh"), true);
    EXPECT_TRUE(editor.history().userHistory().empty());
    EXPECT_EQ(editor.text(), QStringLiteral("fresh"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(0, 0) });

    editor.setString(QString());
    EXPECT_EQ(editor.text(), QString());
    // An empty text still has one line.
    EXPECT_EQ(editor.numberOfLines(), 1);
}

TEST_F(EditorTest, LoadPresetKeepsTheSnippetSelectionOnlyForTrailingTokens)
{
    // Placeholders stay in the text as tokens; only selection tokens select.
    struct Case {
        const char* preset;
        // The placeholder in "x = <#value#>" ends the text, so the caret goes behind it, at 4 + 9
        // = 13. In the print case a bracket follows, and the caret returns to 0.
        Range selection;
    };
    const Case cases[] = {
        { "print(<#value#>)", Range(0, 0) },
        { "x = <#value#>", Range(13, 0) },
        { "a <|b|>", Range(2, 1) },
        { "plain text", Range(0, 0) },
    };
    Editor editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        // Gives each case an earlier text, so that the preset has something to replace and the
        // history check means something.
        editor.setString(QStringLiteral("old"));
        editor.loadPreset(QString::fromUtf8(c.preset));
        EXPECT_EQ(editor.selectedRanges(), QList<Range> { c.selection });
        EXPECT_TRUE(editor.history().userHistory().empty());
    }
}

TEST_F(EditorTest, SettingTheSameGrammarChangesNothing)
{
    Editor editor;
    int invalidations = 0;
    QObject::connect(&editor, &Editor::scopesInvalidated, [&] { ++invalidations; });
    editor.setGrammar(QString());
    // This is the grammar a new editor starts with, so setting it must not invalidate any scopes.
    editor.setGrammar(QStringLiteral("text.plain"));
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(editor.grammar(), QStringLiteral("text.plain"));
    editor.setGrammar(QStringLiteral("source.python"));
    EXPECT_EQ(editor.grammar(), QStringLiteral("source.python"));
}

TEST_F(EditorTest, BrightnessOneHalfCountsAsDarkForTheFindBar)
{
    Editor editor;
    // A grey exactly on the limit. As a dark colour it is returned unchanged, whereas white comes
    // back darker than it was.
    const QColor middle = QColor::fromHsvF(0, 0, 0.5);
    editor.setBackgroundColor(middle);
    EXPECT_EQ(editor.findBarBackgroundColor(), middle);
    editor.setBackgroundColor(Qt::white);
    EXPECT_LT(editor.findBarBackgroundColor().lightnessF(), 1.0);
}

TEST_F(EditorTest, ThemeChangeRecoloursTheWholeText)
{
    Editor editor;
    QString text;
    // Makes the text long, so that the check on its last character shows that recolouring reaches
    // the far end.
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    editor.setString(text);
    // Must be set before the notification, since that is when the editor reads the colours.
    testColors().foreground = Qt::darkRed;
    NotificationCenter::defaultCenter().post(ColorController::ColorsChangedNotification);
    // Put back at once, as the set is shared with other tests. The text keeps the colour it was
    // given during the notification.
    testColors().foreground = Qt::black;
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    EXPECT_EQ(storage.attribute(ForegroundColorAttributeName, storage.length() - 1, nullptr).value<QColor>(),
        QColor(Qt::darkRed));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(EditorTest, ObservingEditorsFollowTheApplicationEventNotifications)
{
    Editor observing;
    Editor idle;
    // Both editors end their first group, so that an open group later on can come only from the
    // notification.
    observing.endEditorEventGrouping();
    idle.endEditorEventGrouping();
    observing.addEventGroupingObservers();
    observing.addEventGroupingObservers(); // once only
    // One entry although the observers were added twice; the idle editor is not counted because it
    // never registered.
    EXPECT_EQ(EditorEventGroupingHub::shared().count(), 1u);

    NotificationCenter::defaultCenter().post(ApplicationWillSendEventNotification);
    EXPECT_EQ(observing.eventGroupingActivity(), Activity::Event);
    EXPECT_EQ(idle.eventGroupingActivity(), Activity::None);
    bool ran = false;
    observing.performBlockAfterEvent(QStringLiteral("work"), Activity::Display, [&] { ran = true; });
    // The notification after the event ends the group that the one before it opened, and this runs
    // the waiting block.
    NotificationCenter::defaultCenter().post(ApplicationDidSendEventNotification);
    EXPECT_TRUE(ran);
    EXPECT_EQ(observing.eventGroupingActivity(), Activity::None);

    observing.removeEventGroupingObservers();
    EXPECT_EQ(EditorEventGroupingHub::shared().count(), 0u);
    // After removal the same notification no longer opens a group.
    NotificationCenter::defaultCenter().post(ApplicationWillSendEventNotification);
    EXPECT_EQ(observing.eventGroupingActivity(), Activity::None);
}

TEST_F(EditorTest, LigatureSettingAndFontSizeSteps)
{
    Editor editor;
    editor.preferenceChanged(QStringLiteral("fontLigatures"), false);
    ASSERT_TRUE(editor.scopedTextStorage()->persistentAttributes().has_value());
    EXPECT_EQ(editor.scopedTextStorage()->persistentAttributes()->value(LigatureAttributeName).toInt(), 0);
    editor.preferenceChanged(QStringLiteral("fontLigatures"), true);
    // Switching ligatures on removes the persistent attributes altogether instead of storing a 1.
    EXPECT_FALSE(editor.scopedTextStorage()->persistentAttributes().has_value());

    QFont font = editor.preferences()->font();
    // Starts from a fixed size, so that the steps do not depend on the preferred font: 12 goes up
    // to 13, then down twice to 11.
    font.setPointSizeF(12);
    editor.setFont(font);
    EXPECT_EQ(editor.font().pointSizeF(), 12);
    editor.increaseFontSize(nullptr);
    EXPECT_EQ(editor.font().pointSizeF(), 13);
    editor.decreaseFontSize(nullptr);
    editor.decreaseFontSize(nullptr);
    EXPECT_EQ(editor.font().pointSizeF(), 11);
}

} // namespace
} // namespace qv

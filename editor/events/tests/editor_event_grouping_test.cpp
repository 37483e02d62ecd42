/*
 * Exercises the after-event blocks by letting them log their names and comparing the log with the
 * expected order. Group holds the grouping under test and the log, and its end() plays the three
 * end phases as an owner would. The tests cover waiting and replacing, changes made from inside
 * running blocks, and registration with no group open.
 */
#include "editor/events/editor_event_grouping.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using Activity = EditorEventGroupingActivity;

struct Group {
    EditorEventGrouping grouping;
    std::vector<QString> ran;

    // The block keeps this and the bare pointer, so the Group and the text must outlive it; the
    // tests pass literals.
    EditorEventGrouping::Block record(const char* what)
    {
        return [this, what] { ran.push_back(QString::fromUtf8(what)); };
    }
    void end()
    {
        // The activity has to be set before each run, since the grouping runs the blocks of
        // whatever phase is current.
        for (const Activity phase : { Activity::SelectionAndState, Activity::Scrolling, Activity::Display }) {
            grouping.setActivity(phase);
            grouping.runBlocksOfCurrentActivity();
        }
        grouping.setActivity(Activity::None);
    }
};

TEST(EventGrouping, NamesWaitInRegistrationOrderAndALaterRegistrationMovesThem)
{
    Group g;
    g.grouping.setActivity(Activity::Event);
    g.grouping.performBlockAfterEvent(QStringLiteral("a"), Activity::Display, g.record("a"));
    g.grouping.performBlockAfterEvent(QStringLiteral("b"), Activity::Display, g.record("b"));
    g.grouping.performBlockAfterEvent(QStringLiteral("c"), Activity::SelectionAndState, g.record("c"));
    // fromUtf8() builds a string with its own storage, so finding the entry depends on comparing
    // contents and not on the pointer test.
    g.grouping.performBlockAfterEvent(QString::fromUtf8("a"), Activity::Display, g.record("a again"));
    // The second registration gave "a" a higher order number than "b".
    EXPECT_EQ(g.grouping.namesForActivity(Activity::Display), (QStringList { "b", "a" }));
    EXPECT_EQ(g.grouping.namesForActivity(Activity::SelectionAndState), QStringList { "c" });
    EXPECT_TRUE(g.grouping.hasPendingBlocks());
    g.end();
    EXPECT_EQ(g.ran, (std::vector<QString> { "c", "b", "a again" }));
    EXPECT_FALSE(g.grouping.hasPendingBlocks());
    EXPECT_TRUE(g.grouping.namesForActivity(Activity::Display).isEmpty());
}

// What blocks do to names while a phase runs: their own name counts as pending, registering it again from
// inside is dropped when they return, a name of the same phase runs at once (and takes a pending later
// registration of it along), and a cancelled name of the running batch is skipped.
TEST(EventGrouping, BlocksThatRegisterOrCancelWhileTheirPhaseRuns)
{
    Group g;
    g.grouping.setActivity(Activity::Event);
    g.grouping.performBlockAfterEvent(QStringLiteral("later"), Activity::Display, g.record("later"));
    g.grouping.performBlockAfterEvent(QStringLiteral("first"), Activity::SelectionAndState, [&] {
        g.ran.push_back(QStringLiteral("first"));
        EXPECT_TRUE(g.grouping.hasBlockForName(QStringLiteral("first")));
        // Display is still ahead, so this waits, but the block is dropped when the outer one
        // returns. The entry left with a phase and no block is removed in the Display phase.
        g.grouping.performBlockAfterEvent(QStringLiteral("first"), Activity::Display, g.record("first again"));
        g.grouping.performBlockAfterEvent(QStringLiteral("skipped"), Activity::SelectionAndState, {});
        // The phase is already running, so "now" is logged before this call returns, and the
        // cancel that follows removes the Display registration of the same name.
        g.grouping.performBlockAfterEvent(QStringLiteral("later"), Activity::SelectionAndState, g.record("now"));
        EXPECT_FALSE(g.grouping.hasBlockForName(QStringLiteral("later")));
    });
    g.grouping.performBlockAfterEvent(QStringLiteral("skipped"), Activity::SelectionAndState, g.record("skipped"));
    g.grouping.performBlockAfterEvent(QStringLiteral("scroll"), Activity::Scrolling, [&] {
        g.ran.push_back(QStringLiteral("scroll"));
        g.grouping.performBlockAfterEvent(QStringLiteral("shown"), Activity::Display, g.record("shown"));
    });
    g.end();
    EXPECT_EQ(g.ran, (std::vector<QString> { "first", "now", "scroll", "shown" }));
    EXPECT_FALSE(g.grouping.hasPendingBlocks());
    EXPECT_FALSE(g.grouping.hasBlockForName(QStringLiteral("first")));
}

TEST(EventGrouping, WithoutAGroupABlockRunsAtOnceAndAnEmptyBlockCancels)
{
    Group g;
    // With no group open no phase counts as ahead, yet the name is pending while the block runs.
    g.grouping.performBlockAfterEvent(QStringLiteral("x"), Activity::Scrolling, [&] {
        EXPECT_TRUE(g.grouping.hasBlockForName(QStringLiteral("x")));
        g.ran.push_back(QStringLiteral("x"));
    });
    EXPECT_EQ(g.ran, std::vector<QString> { "x" });
    EXPECT_FALSE(g.grouping.hasPendingBlocks());
    g.grouping.setActivity(Activity::Event);
    g.grouping.performBlockAfterEvent(QStringLiteral("y"), Activity::Scrolling, g.record("y"));
    g.grouping.performBlockAfterEvent(QStringLiteral("y"), Activity::Scrolling, {});
    EXPECT_FALSE(g.grouping.hasPendingBlocks());
    // The phase is checked before anything is stored, so "z" leaves no entry behind.
    EXPECT_THROW(g.grouping.performBlockAfterEvent(QStringLiteral("z"), Activity::Event, g.record("z")),
        std::invalid_argument);
    g.end();
    EXPECT_EQ(g.ran, std::vector<QString> { "x" });
}

} // namespace
} // namespace qv
